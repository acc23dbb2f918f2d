// The block transform applied to an envelope body, and its inverse.
#pragma once

#include <cstddef>

#include "cipher/engine.h"

namespace qx::envelope {

// Transforms `len` bytes (a multiple of 8) from `src` to `dst` as independent 8-byte blocks under the engine's
// key state, with the fastest kernels the processor runs. `src` and `dst` are the same buffer or do not overlap.
void encipher_body(const qx::cipher::Engine& engine, const unsigned char* src, unsigned char* dst,
                   std::size_t len) noexcept;
void decipher_body(const qx::cipher::Engine& engine, const unsigned char* src, unsigned char* dst,
                   std::size_t len) noexcept;

// In place.
inline void encipher_body(const qx::cipher::Engine& engine, unsigned char* body, std::size_t len) noexcept {
  encipher_body(engine, body, body, len);
}
inline void decipher_body(const qx::cipher::Engine& engine, unsigned char* body, std::size_t len) noexcept {
  decipher_body(engine, body, body, len);
}

}  // namespace qx::envelope
