// The error category of the codes 0..12 and qx::Error.
#include <qxenvelope/error.h>

#include "envelope/Status.h"

namespace qx {
namespace {

class EnvelopeCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "qxenvelope"; }
  // This returns the same text as error_message, so std::error_code::message and qx::Error agree
  // for a code.
  [[nodiscard]] std::string message(int code) const override { return std::string(error_message(code)); }
};

}  // namespace

const std::error_category& envelope_category() noexcept {
  // std::error_category compares categories by address, so every call must return this one object.
  static const EnvelopeCategory category;
  return category;
}

std::string_view error_message(int code) noexcept { return envelope::status_message(code); }

Error::Error(int code) : std::runtime_error(std::string(error_message(code))), code_(code) {}

// With a detail, what() returns the detail instead of the standard text, but the code is kept.
Error::Error(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}

}  // namespace qx
