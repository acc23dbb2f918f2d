// Straightforward one-shot inflate, the yardstick the harnesses hold the compression stage against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::fuzz {

enum class InflateEnd {
  kStreamEnd,       // the zlib stream ended properly
  kInputExhausted,  // the input ran out before the stream ended
  kError,           // zlib reported a damaged stream (or one that needs a preset dictionary)
  kOverflow,        // the stream yields more than `limit` bytes
};

struct InflateReference {
  InflateEnd end;
  std::vector<std::uint8_t> output;  // what was produced, at most `limit` bytes
  std::size_t unused_input = 0;      // bytes left over after the stream ended or the output overflowed
  std::string message;               // zlib's reason when it reported a damaged stream
};

// Whether zlib's reason for refusing a stream is one of the forms libdeflate reads instead of refusing: the
// reserved length and distance codes, more than 286 length or 30 distance codes, an incomplete code-length code,
// the unused half of a one-symbol code, a length repeat running past the last code. No compressor writes them.
[[nodiscard]] bool libdeflate_reads_instead(const std::string& zlib_message);

// Inflates the zlib stream of `len` bytes at `stream`, producing at most `limit` bytes. Any input that follows
// the end of the stream is ignored.
[[nodiscard]] InflateReference reference_inflate(const std::uint8_t* stream, std::size_t len, std::size_t limit);

// What libdeflate's one-shot read makes of the zlib stream of `len` bytes at `stream`: its `out_len` bytes when it
// takes the whole stream and yields exactly that many, else nothing. The yardstick for the forms zlib refuses
// and libdeflate reads, where the reference inflate has no bytes to offer.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> libdeflate_read(const std::uint8_t* stream, std::size_t len,
                                                                        std::size_t out_len);

}  // namespace qx::fuzz
