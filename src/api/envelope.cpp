// One-shot seal and open over a session made for the call, and the size helpers.
#include <qxenvelope/envelope.h>
#include <qxenvelope/session.h>

#include "envelope/header.h"

namespace qx {

std::size_t opened_size(ByteView envelope, const OpenOptions& options) noexcept {
  envelope::Header header{};
  if (envelope::check_envelope(envelope.data(), envelope::clamp_length(envelope.size()), &header) != errc::success)
    return 0;
  return std::size_t{header.data_length} + (options.text ? 1 : 0);
}

std::vector<std::uint8_t> seal(ByteView data, const Key& key, const SealOptions& options) {
  return Session(key).seal(data, options);
}

SecureBytes open(ByteView envelope, const Key& key, const OpenOptions& options) {
  return Session(key).open(envelope, options);
}

}  // namespace qx
