// Sealing and opening envelopes over a cipher engine: the whole codec as free functions.
#pragma once

#include <qxenvelope/error.h>

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"
#include "envelope/format.h"
#include "envelope/header.h"

namespace qx::envelope {

class Workspace;

struct SealSettings {
  bool checksum = false;  // store the summed CRC of the data
  bool compress = false;  // zlib-compress the body when that makes it shorter
};

// Room an envelope of len bytes of data may need: the header and the zero-filled data.
[[nodiscard]] constexpr std::uint64_t sealed_capacity(std::uint32_t len) noexcept {
  return kHeaderSize + padded_length(len);
}

// Writes the envelope of the len bytes at `data` into `out` (capacity bytes, at least sealed_capacity(len)) and
// stores its length in *out_len. too_long above kMaxDataLength, null_source for a null `data`, bad_length for
// too little room; compress_init, compress_failed or no_memory from the zlib stage. `workspace` may be null;
// with one, its zlib stream is reused. Never changes `out` past the envelope; on failure wipes what it wrote.
[[nodiscard]] errc seal_into(const qx::cipher::Engine& engine, const unsigned char* data, std::uint32_t len,
                             const SealSettings& settings, unsigned char* out, std::size_t capacity,
                             std::size_t* out_len, Workspace* workspace) noexcept;

// Reads the envelope of src_len bytes at `src` into `out` (capacity bytes, at least the data length in its
// header). The data length is stored in *data_len (when non-null) as soon as the header has passed the
// structural checks, even if a later step fails. Structural codes as check_envelope; bad_length for too little
// room; checksum_mismatch, decompress_failed, decompress_init or no_memory from the body. On failure, nothing
// of the data is left in `out`.
[[nodiscard]] errc open_into(const qx::cipher::Engine& engine, const unsigned char* src, std::uint32_t src_len,
                             unsigned char* out, std::size_t capacity, std::uint32_t* data_len,
                             Workspace* workspace) noexcept;

// The body step of open_into for a header that has passed check_envelope: deciphers, inflates and verifies
// body_len bytes at `body` into `out` (capacity >= header.data_length).
[[nodiscard]] errc open_body(const qx::cipher::Engine& engine, const Header& header, const unsigned char* body,
                             std::uint32_t body_len, unsigned char* out, std::size_t capacity,
                             Workspace* workspace) noexcept;

}  // namespace qx::envelope
