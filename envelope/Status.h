// The codec's status codes (0..12, the values of the component's error register) and their messages.
#pragma once

#include <qxenvelope/export.h>

#include <cstdint>
#include <string_view>

namespace qx::envelope {

enum class Status : int {
  ok = 0,
  key_too_long = 1,       // key text longer than 56 bytes
  no_memory = 2,          // an allocation failed
  null_source = 3,        // no input buffer
  bad_length = 4,         // length or header fields not acceptable
  no_magic = 5,           // envelope magic missing
  too_long = 6,           // input longer than the limit
  old_version = 7,        // envelope format version below 5
  checksum_mismatch = 8,  // stored checksum differs
  compress_init = 9,      // compressor cannot be initialised
  compress_failed = 10,   // compression failed
  decompress_init = 11,   // decompressor cannot be initialised
  decompress_failed = 12  // decompression failed
};

inline constexpr int kStatusCount = 13;

// Clear English text for a code 0..12; any other value gives "unknown error".
[[nodiscard]] QXENVELOPE_EXPORT std::string_view status_message(int code) noexcept;
[[nodiscard]] inline std::string_view status_message(Status status) noexcept {
  return status_message(static_cast<int>(status));
}

}  // namespace qx::envelope
