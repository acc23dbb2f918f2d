// inspect: the header fields of an envelope and the reader's verdict on its structure, without a key.
#include <qxenvelope/envelope.h>

#include <cstring>

#include "envelope/format.h"
#include "envelope/header.h"

namespace qx {

// check_envelope runs before the length test, so even an envelope shorter than the header gets
// structure_code and envelope_length. Such an envelope returns with the other fields left at their
// defaults.
EnvelopeInfo inspect(ByteView envelope) noexcept {
  const unsigned char* src = envelope.data();
  // The size_t length is brought into the uint32_t range the checker takes.
  const std::uint32_t length = envelope::clamp_length(envelope.size());

  EnvelopeInfo info;
  info.envelope_length = envelope.size();
  envelope::Header header{};
  info.structure_code = static_cast<int>(envelope::check_envelope(src, length, &header));
  if (envelope.size() < envelope::kHeaderSize) {
    return info;
  }
  // The header is read again regardless of the verdict, so a refused envelope still shows its
  // stored magic, version, length, checksum and marker.
  header = envelope::read_header(src);
  info.header_complete = true;
  std::memcpy(info.magic, src + envelope::kMagicOffset, sizeof info.magic);
  info.magic_ok = std::memcmp(info.magic, envelope::kMagic, sizeof info.magic) == 0;
  info.version = header.version;
  info.data_length = header.data_length;
  info.checksum = header.checksum;
  info.marker = header.marker;
  info.body_length = envelope.size() - envelope::kHeaderSize;
  return info;
}

}  // namespace qx
