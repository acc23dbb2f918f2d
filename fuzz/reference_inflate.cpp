// One-shot inflate with an output limit, written plainly on purpose: it has to be obviously right.
#include "fuzz/reference_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace qx::fuzz {

namespace {
// Deflate never expands data by more than a factor of about 1032, so a bigger output buffer is never needed.
constexpr std::size_t kMaxInflateRatio = 1100;
}  // namespace

InflateReference reference_inflate(const std::uint8_t* stream, std::size_t len, std::size_t limit) {
  InflateReference result{InflateEnd::kError, {}, len, {}};
  // One byte beyond the limit tells an overflow from an exact fit.
  const std::size_t capacity = std::min(limit, len * kMaxInflateRatio + 1024) + 1;
  if (len > UINT_MAX || capacity > UINT_MAX) return result;  // never the case for envelope-sized inputs
  result.output.resize(capacity);

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return result;
  zs.next_in = const_cast<Bytef*>(stream);
  zs.avail_in = static_cast<uInt>(len);
  zs.next_out = result.output.data();
  zs.avail_out = static_cast<uInt>(capacity);
  for (;;) {
    const uInt before_in = zs.avail_in;
    const uInt before_out = zs.avail_out;
    const int ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      // A stream that ends in the byte beyond the limit still yields more than the limit.
      result.end = capacity - zs.avail_out > limit ? InflateEnd::kOverflow : InflateEnd::kStreamEnd;
      break;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      result.end = InflateEnd::kError;
      if (zs.msg != nullptr) result.message = zs.msg;
      break;
    }
    if (zs.avail_out == 0) {
      result.end = InflateEnd::kOverflow;
      break;
    }
    if (zs.avail_in == 0 || (zs.avail_in == before_in && zs.avail_out == before_out)) {
      result.end = InflateEnd::kInputExhausted;
      break;
    }
  }
  result.output.resize(std::min<std::size_t>(capacity - zs.avail_out, limit));
  result.unused_input = zs.avail_in;
  inflateEnd(&zs);
  return result;
}

std::optional<std::vector<std::uint8_t>> libdeflate_read(const std::uint8_t* stream, std::size_t len,
                                                        std::size_t out_len) {
  // No stream that short yields that much: nothing to allocate for.
  if (out_len > len * kMaxInflateRatio + 1024) return std::nullopt;
  // A decompressor of its own, so that nothing is shared with the library's read path.
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (decompressor == nullptr) return std::nullopt;
  std::vector<std::uint8_t> output(out_len);
  std::size_t used = 0;
  std::size_t produced = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), stream, len, output.data(), out_len, &used, &produced) !=
          LIBDEFLATE_SUCCESS ||
      used != len || produced != out_len) {
    return std::nullopt;
  }
  return output;
}

bool libdeflate_reads_instead(const std::string& zlib_message) {
  for (const char* reason :
       {"invalid literal/length code", "invalid distance code", "too many length or distance symbols",
        "invalid code lengths set", "invalid bit length repeat"}) {
    if (zlib_message == reason) return true;
  }
  return false;
}

}  // namespace qx::fuzz
