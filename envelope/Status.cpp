// Messages for the status codes, one table indexed by code.
#include "envelope/Status.h"

#include <array>

namespace qx::envelope {
namespace {

// Messages sit in Status order, so a code indexes its own text. Fewer initializers would still
// compile, leaving empty views at the end.
constexpr std::array<std::string_view, kStatusCount> kMessages = {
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

}  // namespace

std::string_view status_message(int code) noexcept {
  // The check comes before the cast, so a negative code never becomes a huge index: -1 and 13 both
  // give "unknown error".
  if (code < 0 || code >= kStatusCount) return "unknown error";
  return kMessages[static_cast<std::size_t>(code)];
}

}  // namespace qx::envelope
