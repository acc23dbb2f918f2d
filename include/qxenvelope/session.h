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
// threads at once on one session. Each operation comes in two forms: one that throws, and one that takes a
// std::error_code and never throws, for bulk loops. The key state and the streams' memory are wiped when the
// session is destroyed.
//
// What each form reports:
//   the envelope's or data's fault   qx::Error with its code 1..12     envelope_category() value 1..12
//   an output buffer too small       std::length_error                 std::errc::no_buffer_space
//   input and output overlapping     std::invalid_argument             std::errc::invalid_argument
//   a session that was moved from    std::logic_error                  std::errc::operation_not_permitted
//   memory exhausted                 std::bad_alloc or qx::Error 2     value 2 (errc::no_memory)
// The *_into forms never work in place: any byte shared by the input and the output is refused before either is
// touched (the body is written while the input is still being read). A session that was moved from holds no key;
// it refuses every call until a session is assigned to it.
class QXENVELOPE_EXPORT Session {
 public:
  // Runs the key schedule. Throws std::invalid_argument for a Key that was moved from.
  explicit Session(const Key& key);
  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The envelope of `data` (at most 51200 bytes).
  [[nodiscard]] std::vector<std::uint8_t> seal(ByteView data, const SealOptions& options = {}) const;
  [[nodiscard]] std::vector<std::uint8_t> seal(ByteView data, const SealOptions& options,
                                               std::error_code& ec) const noexcept;

  // The data of `envelope`, in a container that wipes itself.
  [[nodiscard]] SecureBytes open(ByteView envelope, const OpenOptions& options = {}) const;
  [[nodiscard]] SecureBytes open(ByteView envelope, const OpenOptions& options, std::error_code& ec) const noexcept;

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
