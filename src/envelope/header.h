// Envelope header codec and the structural checks that decide whether an envelope can be read.
#pragma once

#include <qxenvelope/error.h>

#include <cstdint>

#include "envelope/format.h"

namespace qx::envelope {

// Longest data the writer accepts and the longest data length a header may announce.
inline constexpr std::uint32_t kMaxDataLength = qx::kMaxData;
// Longest envelope the reader accepts: a header plus the body of kMaxDataLength bytes that did not compress,
// so that every envelope the writer produces can be read back.
inline constexpr std::uint32_t kMaxEnvelopeLength = qx::kMaxEnvelope;

struct Header {
  std::uint32_t data_length;
  std::int8_t version;
  std::uint32_t checksum;
  std::int32_t marker;
};

// Writes the kHeaderSize bytes of `h` at `out`: magic, fields little-endian, reserved bytes zero.
void write_header(unsigned char* out, const Header& h) noexcept;

// Decodes the fields of the kHeaderSize bytes at `in` without judging them (magic and reserved bytes ignored).
[[nodiscard]] Header read_header(const unsigned char* in) noexcept;

// What is wrong with an envelope's structure, in the order the reader looks; each maps to one status code.
enum class StructureFault {
  none,
  too_long,                // 6: longer than kMaxEnvelopeLength
  null_source,             // 3
  short_header,            // 4: fewer than kHeaderSize bytes
  partial_block,           // 4: the body is not whole blocks
  no_magic,                // 5
  old_version,             // 7: version byte, read signed, below 5
  data_length_over_limit,  // 4: announced data length above kMaxDataLength
  plain_body_length,       // 4: a plain body that is not the padded data length
  bad_marker,              // 4: marker neither -1 nor 0..7
  empty_compressed_body,   // 4: a compressed marker over an empty body
};

[[nodiscard]] errc status_of(StructureFault fault) noexcept;

// The first fault of an envelope of src_len bytes at src (src_len readable bytes), or none.
[[nodiscard]] StructureFault find_structure_fault(const unsigned char* src, std::uint32_t src_len) noexcept;

// The checks the reader makes before it allocates anything, split where the reader checks the key length:
// check_envelope_size gives 6 (longer than kMaxEnvelopeLength) or 3 (null source); check_envelope_structure,
// for a non-null source of at most kMaxEnvelopeLength bytes, gives 4 (header missing, body not whole blocks),
// 5 (magic), 7 (version below 5), then 4 for a header that contradicts its body: data length above
// kMaxDataLength, marker outside -1 and 0..7, a plain body whose length is not the padded data length, or a
// compressed marker with an empty body. Both return ok when the envelope passes.
[[nodiscard]] errc check_envelope_size(const unsigned char* src, std::uint32_t src_len) noexcept;
[[nodiscard]] errc check_envelope_structure(const unsigned char* src, std::uint32_t src_len) noexcept;

// Both checks in the reader's order (without the key-length check): ok when the reader would accept the
// envelope's structure, else the code it would report. `src` must have src_len readable bytes. Fills *out
// (when non-null) whenever the header bytes were readable, whatever the verdict.
[[nodiscard]] errc check_envelope(const unsigned char* src, std::uint32_t src_len, Header* out) noexcept;

}  // namespace qx::envelope
