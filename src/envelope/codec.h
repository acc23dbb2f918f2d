// Sealing and opening envelopes over a cipher engine: the whole codec as free functions.
#pragma once

#include <qxenvelope/error.h>
#include <qxenvelope/format.h>

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"
#include "envelope/format.h"
#include "envelope/header.h"

namespace qx::envelope {

class Workspace;

// Writes the envelope of the len bytes at `data` into `out` (capacity bytes, at least qx::sealed_size_max(len)) and
// stores its length in *out_len. too_long above kMaxDataLength, null_source for a null `data`, bad_length for
// too little room; compress_init, compress_failed or no_memory from the zlib stage. `workspace` may be null;
// with one, its zlib stream is reused. Never changes `out` past the envelope; on failure wipes what it wrote.
[[nodiscard]] errc seal_into(const qx::cipher::Engine& engine, const unsigned char* data, std::uint32_t len,
                             const qx::SealOptions& options, unsigned char* out, std::size_t capacity,
                             std::size_t* out_len, Workspace* workspace) noexcept;

// Opens the body of an envelope whose header has passed the structural checks (find_structure_fault or
// check_envelope): deciphers, inflates and verifies body_len bytes at `body` into `out` (capacity bytes, at least
// header.data_length; bad_length otherwise). checksum_mismatch, decompress_failed, decompress_init or no_memory
// from the body. On failure, nothing of the data is left in `out`.
[[nodiscard]] errc open_body(const qx::cipher::Engine& engine, const Header& header, const unsigned char* body,
                             std::uint32_t body_len, unsigned char* out, std::size_t capacity,
                             Workspace* workspace) noexcept;

}  // namespace qx::envelope
