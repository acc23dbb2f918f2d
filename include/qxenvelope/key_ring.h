// qx::KeyRing: several keys, each scheduled once, and the rule that says which of them opens an envelope.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/export.h>
#include <qxenvelope/key.h>
#include <qxenvelope/session.h>

#include <atomic>
#include <cstddef>
#include <system_error>
#include <type_traits>
#include <vector>

namespace qx {

// What only a key ring can fail with; its category is key_ring_category().
enum class key_ring_errc {
  // More than one key of the ring could have written the envelope, and nothing in it says which: no checksum,
  // and a body that is not compressed or that several keys inflate. Never opened with a guess.
  cannot_tell = 1,
};

[[nodiscard]] QXENVELOPE_EXPORT const std::error_category& key_ring_category() noexcept;
[[nodiscard]] inline std::error_code make_error_code(key_ring_errc e) noexcept {
  return {static_cast<int>(e), key_ring_category()};
}

// How the ring decided which key opens an envelope, strongest evidence first.
enum class Attribution {
  checksum,       // the stored checksum verifies under this key (another key verifying too: about 2^-32)
  only_inflater,  // no checksum; of all the keys only this one inflates the body to exactly the announced length
  only_key,       // no checksum and nothing else to go by, but the ring holds this one key: unverified
};

// "checksum", "only inflater", "only key": how reports and bindings name the rule.
[[nodiscard]] QXENVELOPE_EXPORT const char* attribution_name(Attribution attribution) noexcept;

// Which key of the ring opened an envelope, and why that one.
struct RingMatch {
  std::size_t key = 0;  // its index in the ring
  Attribution attribution = Attribution::checksum;
  std::size_t size = 0;  // bytes written (open_into) or the data's length (check)
};

// The keys of an archive written over years, each made once into a session. An envelope with a checksum is opened
// by the key whose checksum verifies, trying the key that last succeeded first, so an archive under one key costs
// one decipher per envelope; a compressed one without a checksum by the only key that inflates it (every key is
// tried); one with neither only when the ring holds a single key. Every member is const and may be called from
// many threads at once. The non-throwing forms report the envelope's codes (envelope_category()),
// key_ring_errc::cannot_tell, and the call's own faults as Session does; the throwing forms throw qx::Error, or
// std::system_error with key_ring_errc::cannot_tell, or as Session does.
class QXENVELOPE_EXPORT KeyRing {
 public:
  // Schedules every key. Throws std::invalid_argument for an empty ring or a Key that was moved from.
  explicit KeyRing(const std::vector<Key>& keys);
  KeyRing(KeyRing&& other) noexcept;
  KeyRing& operator=(KeyRing&&) = delete;
  KeyRing(const KeyRing&) = delete;
  KeyRing& operator=(const KeyRing&) = delete;
  ~KeyRing();

  [[nodiscard]] std::size_t size() const noexcept { return sessions_.size(); }
  // The session of key `index`, for sealing with it.
  [[nodiscard]] const Session& session(std::size_t index) const { return sessions_.at(index); }

  // The data of `envelope` and the key that opened it.
  struct Opened {
    SecureBytes data;
    RingMatch match;
  };
  [[nodiscard]] Opened open(ByteView envelope, const OpenOptions& options = {}) const;
  [[nodiscard]] Opened open(ByteView envelope, const OpenOptions& options, std::error_code& ec) const noexcept;

  // Writes the data into `out` (at least opened_size(envelope, options) bytes). On failure nothing of the data is
  // left in `out`.
  RingMatch open_into(ByteView envelope, MutableByteView out, const OpenOptions& options = {}) const;
  RingMatch open_into(ByteView envelope, MutableByteView out, const OpenOptions& options,
                      std::error_code& ec) const noexcept;

  // Which key opens `envelope`, as open would decide, without giving the data (wiped at once).
  [[nodiscard]] RingMatch check(ByteView envelope, std::error_code& ec) const noexcept;

 private:
  std::vector<Session> sessions_;
  mutable std::atomic<std::size_t> last_{0};  // the key that last opened an envelope
};

}  // namespace qx

template <>
struct std::is_error_code_enum<qx::key_ring_errc> : std::true_type {};
