// qx::Session: a key scheduled once, then any number of envelopes sealed and opened with it, from any thread.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/export.h>
#include <qxenvelope/key.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace qx {

// Holds the key schedule's result and reusable zlib streams. Every member is const and may be called from many
// threads at once on one session. Each operation comes in two forms: one that throws qx::Error, and one that
// takes a std::error_code (values 0..12 of envelope_category(), or std::errc::no_buffer_space when an output
// buffer is too small) and never throws, for bulk loops. The key state and the streams' memory are wiped when
// the session is destroyed.
class QXENVELOPE_EXPORT Session {
 public:
  // Runs the key schedule. Throws Error code 1 when the key text is longer than 56 bytes.
  explicit Session(const Key& key);
  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The envelope of `data` (at most 51200 bytes).
  [[nodiscard]] std::vector<std::uint8_t> seal(ByteView data, const SealOptions& options = {}) const;
  [[nodiscard]] std::vector<std::uint8_t> seal(ByteView data, const SealOptions& options, std::error_code& ec) const;

  // The data of `envelope`, in a container that wipes itself.
  [[nodiscard]] SecureBytes open(ByteView envelope, const OpenOptions& options = {}) const;
  [[nodiscard]] SecureBytes open(ByteView envelope, const OpenOptions& options, std::error_code& ec) const;

  // Writes the envelope into `out` (at least sealed_size_max(data.size()) bytes) and returns its length.
  std::size_t seal_into(ByteView data, MutableByteView out, const SealOptions& options = {}) const;
  std::size_t seal_into(ByteView data, MutableByteView out, const SealOptions& options,
                        std::error_code& ec) const noexcept;

  // Writes the data into `out` (at least opened_size(envelope, options) bytes) and returns its length (the
  // data length, plus one in text mode). On failure nothing of the data is left in `out`.
  std::size_t open_into(ByteView envelope, MutableByteView out, const OpenOptions& options = {}) const;
  std::size_t open_into(ByteView envelope, MutableByteView out, const OpenOptions& options,
                        std::error_code& ec) const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx
