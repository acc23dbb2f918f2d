// zlib stage: deflate straight into the caller's room with an early stop; inflate straight into the result, by
// libdeflate with zlib as the judge of what it refuses.
#include "envelope/compression.h"

#include <cstring>

#include "envelope/format.h"

namespace qx::envelope {

errc compress_body(const unsigned char* data, std::uint32_t data_len, std::uint32_t zero_fill, unsigned char* out,
                   DeflateStream& stream, CompressedBody* result) noexcept {
  static constexpr unsigned char kZeros[kBlockSize] = {};
  const std::uint64_t limit = std::uint64_t{data_len} + zero_fill;
  // The largest stream whose padded length is still below the input: any output beyond it means "not worth it",
  // so deflate is given exactly that much room and the output can never overrun.
  const std::uint64_t room = limit == 0 ? 0 : (limit - 1) / kBlockSize * kBlockSize;
  const auto not_worth_it = [&] {
    *result = {static_cast<std::uint32_t>(limit), kPlainMarker};
    return errc::success;
  };

  if (const errc status = stream.begin(); status != errc::success) return status;
  z_stream& z = stream.get();
  // deflate's output does not depend on how its input is split, so the data and its zero fill go in as two
  // pieces and nothing is staged through a copy.
  z.next_in = const_cast<unsigned char*>(data);  // zlib's interface is not const-correct; it only reads input
  z.avail_in = data_len;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(room);
  if (zero_fill != 0) {
    const int ret = deflate(&z, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_BUF_ERROR) return errc::compress_failed;
    // The end of the stream is still to come, so a full output area means it cannot fit.
    if (z.avail_out == 0) return not_worth_it();
    // deflate takes all its input whenever it leaves output space unused; anything else would spin.
    if (z.avail_in != 0) return errc::compress_failed;
    z.next_in = const_cast<unsigned char*>(kZeros);
    z.avail_in = zero_fill;
  }
  const int ret = deflate(&z, Z_FINISH);
  if (ret != Z_STREAM_END) {
    // An unfinished stream would be written as an envelope that can never be read.
    if ((ret == Z_OK || ret == Z_BUF_ERROR) && z.avail_out == 0) return not_worth_it();
    return errc::compress_failed;
  }
  const std::uint64_t produced = room - z.avail_out;
  const std::uint64_t filler = padded_length(static_cast<std::uint32_t>(produced)) - produced;
  std::memset(out + produced, 0, filler);  // in bounds: the padded stream is at most `room` bytes
  *result = {static_cast<std::uint32_t>(produced + filler), static_cast<std::int32_t>(filler)};
  return errc::success;
}

errc inflate_body(const unsigned char* body, std::uint32_t body_len, std::int32_t marker, unsigned char* out,
                  std::uint32_t out_len, InflateStream& stream) noexcept {
  if (const errc status = stream.begin(); status != errc::success) return status;
  z_stream& z = stream.get();
  // One call straight into the result: the whole stream is at hand and its length is known, so zlib needs no
  // window of its own (Z_FINISH) and nothing passes through a copy. The filler after the stream is never shown
  // to zlib; the output space is exactly the announced length, so a stream yielding more cannot end.
  z.next_in = const_cast<unsigned char*>(body);  // only read
  z.avail_in = body_len - static_cast<std::uint32_t>(marker);
  z.next_out = out;
  z.avail_out = out_len;
  const int ret = inflate(&z, Z_FINISH);
  if (ret == Z_MEM_ERROR) return errc::no_memory;
  // Input after the end of the stream means the body is not what the writer made; a stream cut short, or one
  // that yields fewer or more bytes than the header announced, is damaged.
  if (ret != Z_STREAM_END || z.avail_in != 0 || z.avail_out != 0) return errc::decompress_failed;
  return errc::success;
}

errc inflate_body_fast(const unsigned char* body, std::uint32_t body_len, std::int32_t marker, unsigned char* out,
                       std::uint32_t out_len, Workspace& work) noexcept {
  // A decompressor that cannot be made is reported as zlib's would be.
  libdeflate_decompressor* const decompressor = work.fast_inflate.get();
  if (decompressor == nullptr) return errc::decompress_init;
  const std::size_t stream_len = body_len - static_cast<std::uint32_t>(marker);
  std::size_t used = 0;
  std::size_t produced = 0;
  // Exactly the announced length, all of the stream consumed: what zlib's one call accepts.
  if (libdeflate_zlib_decompress_ex(decompressor, body, stream_len, out, out_len, &used, &produced) ==
          LIBDEFLATE_SUCCESS &&
      used == stream_len && produced == out_len) {
    return errc::success;
  }
  return inflate_body(body, body_len, marker, out, out_len, work.inflate);
}

}  // namespace qx::envelope
