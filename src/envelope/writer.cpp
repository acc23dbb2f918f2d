// Envelope writer: data to header and enciphered body, optionally checksummed and compressed first.
#include <qxenvelope/wipe.h>

#include <cstring>

#include "envelope/body_transform.h"
#include "envelope/codec.h"
#include "envelope/compression.h"
#include "envelope/crc.h"
#include "envelope/workspace.h"

namespace qx::envelope {
namespace {

// Enciphers the data zero-filled to whole blocks straight from the caller's buffer; only the last, partial
// block passes through a copy.
void encipher_zero_filled(const qx::cipher::Engine& engine, const unsigned char* data, std::uint32_t len,
                          unsigned char* body) noexcept {
  const std::size_t whole = len / kBlockSize * kBlockSize;
  encipher_body(engine, data, body, whole);
  if (whole == len) return;
  unsigned char last[kBlockSize] = {};
  std::memcpy(last, data + whole, len - whole);
  encipher_body(engine, last, body + whole, kBlockSize);
  qx::secure_wipe(last, sizeof last);
}

}  // namespace

errc seal_into(const qx::cipher::Engine& engine, const unsigned char* data, std::uint32_t len,
               const qx::SealOptions& options, unsigned char* out, std::size_t capacity, std::size_t* out_len,
               Workspace* workspace) noexcept {
  if (len > kMaxDataLength) return errc::too_long;
  if (data == nullptr) return errc::null_source;
  const auto padded = static_cast<std::uint32_t>(padded_length(len));
  if (out == nullptr || capacity < qx::sealed_size_max(len)) return errc::bad_length;

  Header header{len, kVersion, 0, kPlainMarker};
  if (options.checksum) header.checksum = summed_crc(data, len);

  unsigned char* const body = out + kHeaderSize;
  CompressedBody compressed{padded, kPlainMarker};
  if (options.compress) {
    Workspace local;
    Workspace& work = workspace != nullptr ? *workspace : local;
    // Straight into the envelope's body: a stream worth keeping is shorter than the plain body.
    if (const errc status = compress_body(data, len, padded - len, body, work.deflate, &compressed);
        status != errc::success) {
      qx::secure_wipe(body, padded);
      return status;
    }
  }
  if (compressed.marker == kPlainMarker) {
    encipher_zero_filled(engine, data, len, body);
  } else {
    header.marker = compressed.marker;
    encipher_body(engine, body, compressed.length);
  }
  write_header(out, header);
  *out_len = kHeaderSize + compressed.length;
  return errc::success;
}

}  // namespace qx::envelope
