// zlib stage of the envelope codec: zero-filled data to a block-padded zlib stream and back.
#pragma once

#include <qxenvelope/error.h>

#include <cstdint>

#include "envelope/workspace.h"

namespace qx::envelope {

struct CompressedBody {
  std::uint32_t length;  // bytes of the padded stream, or of the input when marker is kPlainMarker
  std::int32_t marker;   // filler bytes after the stream (0..7), or kPlainMarker: compression does not pay off
};

// Compresses data_len bytes at `data` followed by zero_fill (0..7) zero bytes into `out`, which has room for
// data_len + zero_fill bytes, and pads the stream with zero bytes to whole blocks. When the padded stream would
// not be shorter than the input, stops as soon as that is certain (never writing past the room it has) and
// reports kPlainMarker; `out` then holds nothing of use. The stream is what zlib's one-shot compression at
// level 6 gives. compress_init or compress_failed when zlib fails.
[[nodiscard]] errc compress_body(const unsigned char* data, std::uint32_t data_len, std::uint32_t zero_fill,
                                 unsigned char* out, DeflateStream& stream, CompressedBody* result) noexcept;

// Inflates the stream in the first body_len - marker bytes of `body` into exactly out_len bytes at `out`, with
// zlib. decompress_failed when the stream is damaged, ends early, has input after its end, or yields more or
// fewer than out_len bytes; no_memory or decompress_init when zlib cannot allocate.
[[nodiscard]] errc inflate_body(const unsigned char* body, std::uint32_t body_len, std::int32_t marker,
                                unsigned char* out, std::uint32_t out_len, InflateStream& stream) noexcept;

// The same verdicts and output, several times faster: libdeflate inflates, and whatever it refuses goes to zlib
// for the verdict (so failures carry zlib's code, memory exhaustion included); decompress_init when libdeflate's
// decompressor cannot be allocated. libdeflate also accepts a few
// forms no compressor writes and zlib refuses (the reserved length and distance codes, more than 286 length
// or 30 distance codes, an incomplete code-length code); such a stream is inflated as libdeflate reads it.
[[nodiscard]] errc inflate_body_fast(const unsigned char* body, std::uint32_t body_len, std::int32_t marker,
                                     unsigned char* out, std::uint32_t out_len, Workspace& work) noexcept;

}  // namespace qx::envelope
