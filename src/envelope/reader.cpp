// Envelope reader: checks the header, deciphers the body, undoes compression and verifies the checksum.
#include <qxenvelope/wipe.h>

#include <algorithm>
#include <cstring>

#include "envelope/body_transform.h"
#include "envelope/codec.h"
#include "envelope/compression.h"
#include "envelope/crc.h"
#include "envelope/workspace.h"

namespace qx::envelope {
namespace {

// Deciphers a plain body straight into `out`; only the last, partial block passes through a copy, so that
// nothing is written past the data length.
void decipher_plain(const qx::cipher::Engine& engine, const unsigned char* body, std::uint32_t len,
                    unsigned char* out) noexcept {
  const std::size_t whole = len / kBlockSize * kBlockSize;
  decipher_body(engine, body, out, whole);
  if (whole == len) return;
  unsigned char last[kBlockSize];
  decipher_body(engine, body + whole, last, kBlockSize);
  std::memcpy(out + whole, last, len - whole);
  qx::secure_wipe(last, sizeof last);
}

errc decipher_compressed(const qx::cipher::Engine& engine, const Header& header, const unsigned char* body,
                         std::uint32_t body_len, unsigned char* out, std::size_t capacity, Workspace& work) noexcept {
  const auto padded = static_cast<std::uint32_t>(padded_length(header.data_length));
  // The stream inflates to whole blocks; straight into `out` when it has the room, else through scratch.
  const bool direct = capacity >= padded && out != nullptr;
  const std::size_t scratch_size = body_len + (direct ? 0 : padded);
  unsigned char* const scratch = work.scratch(scratch_size);
  if (scratch == nullptr) return errc::no_memory;
  decipher_body(engine, body, scratch, body_len);
  unsigned char* const target = direct ? out : scratch + body_len;
  errc status = inflate_body_fast(scratch, body_len, header.marker, target, padded, work);
  if (status == errc::success && !direct) std::memcpy(out, target, header.data_length);
  // Whatever the stream held beyond the data length is not the caller's data; leave none of it behind.
  if (status == errc::success && direct) qx::secure_wipe(out + header.data_length, padded - header.data_length);
  qx::secure_wipe(scratch, scratch_size);
  return status;
}

}  // namespace

errc open_body(const qx::cipher::Engine& engine, const Header& header, const unsigned char* body,
               std::uint32_t body_len, unsigned char* out, std::size_t capacity, Workspace* workspace) noexcept {
  const std::uint32_t len = header.data_length;
  if (capacity < len) return errc::bad_length;
  errc status = errc::success;
  if (header.marker == kPlainMarker) {
    decipher_plain(engine, body, len, out);
  } else {
    Workspace local;
    status =
        decipher_compressed(engine, header, body, body_len, out, capacity, workspace != nullptr ? *workspace : local);
  }
  if (status == errc::success && header.checksum != 0 && summed_crc(out, len) != header.checksum) {
    status = errc::checksum_mismatch;
  }
  if (status != errc::success && out != nullptr) {
    qx::secure_wipe(out, std::min<std::size_t>(capacity, padded_length(len)));
  }
  return status;
}

}  // namespace qx::envelope
