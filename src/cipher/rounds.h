// The round function and the interleaved block transforms, written once for the single-block path, the
// portable kernels and the key schedule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"

namespace qx::cipher {

// Box order is reversed against published Blowfish (the high byte indexes S3), and S2, S0 enter reduced mod
// 232; the reduced copies hold those remainders already, so there is no division per lookup.
[[nodiscard, gnu::always_inline]] inline std::uint32_t round_function(const Engine& engine, std::uint32_t x) noexcept {
  const auto& S = engine.key_state().S;
  const auto& Z = engine.reduced_boxes();
  // Indexes taken from a 64-bit copy: the compiler then needs no extra zero extension per lookup.
  const std::uint64_t w = x;
  return ((Z.S2[(w >> 16) & 0xFF] + S[3][w >> 24]) ^ S[1][(w >> 8) & 0xFF]) + Z.S0[w & 0xFF];
}

// Enciphers N independent blocks at once. Lanes share no data, so their lookups overlap and the load latency
// of one round is hidden behind the others. Each half-round is written as x[n+1] = (x[n-1] ^ P[n+1]) ^ F(x[n])
// so that only F and one XOR lie on the serial chain.
template <std::size_t N>
[[gnu::always_inline]] inline void encipher_lanes(const Engine& engine, std::uint32_t (&l)[N],
                                                  std::uint32_t (&r)[N]) noexcept {
  const auto& P = engine.key_state().P;
  for (std::size_t k = 0; k < N; ++k) l[k] ^= P[0];
#pragma GCC unroll 8
  for (int i = 0; i < kRounds; i += 2) {
    for (std::size_t k = 0; k < N; ++k) r[k] = (r[k] ^ P[i + 1]) ^ round_function(engine, l[k]);
    for (std::size_t k = 0; k < N; ++k) l[k] = (l[k] ^ P[i + 2]) ^ round_function(engine, r[k]);
  }
  // l now carries P[16]; the halves leave exchanged, the left one whitened with P[17].
  for (std::size_t k = 0; k < N; ++k) {
    const std::uint32_t left = r[k] ^ P[kPWords - 1];
    r[k] = l[k];
    l[k] = left;
  }
}

// The inverse of encipher_lanes: the same structure with the P-array taken from the end.
template <std::size_t N>
[[gnu::always_inline]] inline void decipher_lanes(const Engine& engine, std::uint32_t (&l)[N],
                                                  std::uint32_t (&r)[N]) noexcept {
  const auto& P = engine.key_state().P;
  for (std::size_t k = 0; k < N; ++k) l[k] ^= P[17];
#pragma GCC unroll 8
  for (int i = 17; i > 1; i -= 2) {
    for (std::size_t k = 0; k < N; ++k) r[k] = (r[k] ^ P[i - 1]) ^ round_function(engine, l[k]);
    for (std::size_t k = 0; k < N; ++k) l[k] = (l[k] ^ P[i - 2]) ^ round_function(engine, r[k]);
  }
  // l now carries P[1].
  for (std::size_t k = 0; k < N; ++k) {
    const std::uint32_t left = r[k] ^ P[0];
    r[k] = l[k];
    l[k] = left;
  }
}

}  // namespace qx::cipher
