// The key state of the cipher: P-array followed by the four S-boxes, and the derived reduced boxes.
#pragma once

#include <qxenvelope/format.h>

#include <cstddef>
#include <cstdint>

namespace qx::cipher {

inline constexpr int kRounds = 16;
inline constexpr int kPWords = kRounds + 2;
inline constexpr int kBoxes = 4;
inline constexpr int kBoxWords = 256;

// Longest key text the key schedule takes; the byte after it (its zero terminator) is mixed in as well.
inline constexpr std::size_t kMaxKeyTextLength = qx::kMaxKeyLength;

// F reduces S0 and S2 entries modulo this decimal number (not 2^32).
inline constexpr std::uint32_t kBoxModulus = 232;

struct KeyState {
  std::uint32_t P[kPWords];
  std::uint32_t S[kBoxes][kBoxWords];
};

static_assert(sizeof(KeyState) == 4 * (kPWords + kBoxes * kBoxWords), "P and S must be packed words");

// S0 and S2 already reduced modulo kBoxModulus, so that no division is left in the round function. Derived
// from a KeyState and rebuilt with it; never part of what a key-state view shows.
struct ReducedBoxes {
  std::uint32_t S0[kBoxWords];
  std::uint32_t S2[kBoxWords];
};

// The tables of the byte-sliced kernels, which hold the bytes of many blocks in byte planes: each S-box the
// round function uses whole (S1, S3) as four planes of its entries' bytes (plane k holds byte k, least significant
// first), the reduced boxes (below 232, so one byte) as one plane each, and each P-array word's bytes repeated
// over a 32-bit word, ready for a broadcast. Derived from a KeyState and rebuilt with it.
static_assert(kBoxModulus <= 256, "reduced entries must fit in one byte plane");

struct SlicedTables {
  alignas(64) std::uint8_t S1[4][kBoxWords];
  alignas(64) std::uint8_t S3[4][kBoxWords];
  alignas(64) std::uint8_t Z0[kBoxWords];
  alignas(64) std::uint8_t Z2[kBoxWords];
  std::uint32_t P[kPWords][4];
};

}  // namespace qx::cipher
