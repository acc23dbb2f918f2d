// The messages of the codes 0..12, the error category over them and qx::Error.
#include <qxenvelope/error.h>

#include <array>

namespace qx {
namespace {

constexpr std::array<std::string_view, kErrcCount> kMessages = {
    "success",
    "key longer than 56 bytes",
    "out of memory",
    "no input buffer given",
    "not an envelope: length or header fields do not fit together",
    "not an envelope: the QX magic is missing",
    "too long: the limit is 51200 bytes of data (28 more for an envelope)",
    "envelope format version older than 5 is not supported",
    "checksum mismatch: wrong key or damaged data",
    "compressor cannot be initialised",
    "compression failed",
    "decompressor cannot be initialised",
    "decompression failed: wrong key or damaged data",
};

class EnvelopeCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "qxenvelope"; }
  [[nodiscard]] std::string message(int code) const override { return std::string(error_message(code)); }
  // The codes that have a portable counterpart compare equal to it (errc::too_long == std::errc::value_too_large);
  // the envelope's own faults have none and stay in this category.
  [[nodiscard]] std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<errc>(code)) {
      case errc::key_too_long:
      case errc::null_source:
        return std::errc::invalid_argument;
      case errc::no_memory:
        return std::errc::not_enough_memory;
      case errc::too_long:
        return std::errc::value_too_large;
      default:
        return {code, *this};
    }
  }
};

}  // namespace

const std::error_category& envelope_category() noexcept {
  static const EnvelopeCategory category;
  return category;
}

std::string_view error_message(int code) noexcept {
  if (code < 0 || code >= static_cast<int>(kErrcCount)) return "unknown error";
  return kMessages[static_cast<std::size_t>(code)];
}

Error::Error(int code) : std::runtime_error(std::string(error_message(code))), code_(code) {}

Error::Error(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}

}  // namespace qx
