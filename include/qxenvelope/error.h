// Errors of the API: codes 0..12 as an error_code category, and the exception that carries them.
#pragma once

#include <qxenvelope/export.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qx {

// The codes the legacy component's error register holds; what every failure of the API reports.
enum class errc {
  success = 0,
  key_too_long = 1,        // key text longer than 56 bytes
  no_memory = 2,           // an allocation failed
  null_source = 3,         // no input buffer
  bad_length = 4,          // length or header fields not acceptable
  no_magic = 5,            // envelope magic missing
  too_long = 6,            // input longer than the limit
  old_version = 7,         // envelope format version below 5
  checksum_mismatch = 8,   // stored checksum differs
  compress_init = 9,       // compressor cannot be initialised
  compress_failed = 10,    // compression failed
  decompress_init = 11,    // decompressor cannot be initialised
  decompress_failed = 12,  // decompression failed
};

// How many codes there are: every value of errc is below this.
inline constexpr std::size_t kErrcCount = static_cast<std::size_t>(errc::decompress_failed) + 1;

// Clear English text for a code; every other value gives "unknown error".
[[nodiscard]] QXENVELOPE_EXPORT std::string_view error_message(int code) noexcept;
[[nodiscard]] inline std::string_view error_message(errc e) noexcept { return error_message(static_cast<int>(e)); }

// The category of those codes ("qxenvelope"); its messages are error_message's. Codes 1 and 3 compare equal to
// std::errc::invalid_argument, 2 to std::errc::not_enough_memory and 6 to std::errc::value_too_large.
[[nodiscard]] QXENVELOPE_EXPORT const std::error_category& envelope_category() noexcept;

[[nodiscard]] inline std::error_code make_error_code(errc e) noexcept {
  return {static_cast<int>(e), envelope_category()};
}

// Thrown by the API on failure. code() is the code 0..12, what() says what was wrong in the case at hand
// ("27 bytes: an envelope has at least 28"), or the code's message where there is nothing more to say.
class QXENVELOPE_EXPORT Error : public std::runtime_error {
 public:
  explicit Error(int code);
  Error(int code, const std::string& detail);

  [[nodiscard]] int code() const noexcept { return code_; }
  [[nodiscard]] std::error_code error_code() const noexcept { return {code_, envelope_category()}; }

 private:
  int code_;
};

}  // namespace qx

template <>
struct std::is_error_code_enum<qx::errc> : std::true_type {};
