// Byte-sliced kernels for AVX-512 VBMI: 64 envelope blocks at a time, held as eight byte planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"

namespace qx::cipher {

inline constexpr std::size_t kSlicedBlocks = 64;
inline constexpr std::size_t kSlicedGroupBytes = kSlicedBlocks * 8;

// Transforms `groups` groups of 64 consecutive 8-byte blocks from `src` to `dst` (the same buffer, or buffers
// that do not overlap), with the envelope's word mixing around each block: enciphering block (a, b) (two
// little-endian words) gives (l ^ r, l ^ word_key) for (l, r) = encipher(a, b); deciphering inverts that.
// The results are those of Engine::encipher / Engine::decipher on every block.
using SlicedKernel = void (*)(const Engine& engine, const unsigned char* src, unsigned char* dst, std::size_t groups,
                              std::uint32_t word_key) noexcept;

struct SlicedKernels {
  SlicedKernel encipher;
  SlicedKernel decipher;

  bool operator==(const SlicedKernels&) const = default;
};

// The kernels, for processors with AVX-512 F, BW and VBMI and the OS saving zmm state (cpu::kAvx512Vbmi); nulls
// where this build has none.
[[nodiscard]] SlicedKernels sliced_kernels() noexcept;

}  // namespace qx::cipher
