// Engine construction (initial tables, key schedule), wiping, and the single-block transforms.
#include "cipher/engine.h"

#include <qxenvelope/wipe.h>

#include <cstring>

#include "cipher/initial_tables.h"
#include "cipher/rounds.h"

namespace qx::cipher {

Engine::~Engine() { secure_wipe(this, sizeof *this); }

void Engine::derive_reduced_boxes() noexcept {
  for (int i = 0; i < kBoxWords; ++i) {
    reduced_.S0[i] = state_.S[0][i] % kBoxModulus;
    reduced_.S2[i] = state_.S[2][i] % kBoxModulus;
  }
}

void Engine::derive_sliced_tables() noexcept {
  for (int i = 0; i < kBoxWords; ++i) {
    for (int k = 0; k < 4; ++k) {
      sliced_.S1[k][i] = static_cast<std::uint8_t>(state_.S[1][i] >> (8 * k));
      sliced_.S3[k][i] = static_cast<std::uint8_t>(state_.S[3][i] >> (8 * k));
    }
    sliced_.Z0[i] = static_cast<std::uint8_t>(reduced_.S0[i]);
    sliced_.Z2[i] = static_cast<std::uint8_t>(reduced_.S2[i]);
  }
  for (int i = 0; i < kPWords; ++i) {
    for (int k = 0; k < 4; ++k) sliced_.P[i][k] = ((state_.P[i] >> (8 * k)) & 0xFF) * 0x01010101u;
  }
}

Engine Engine::initial_tables() noexcept {
  Engine engine;
  std::memcpy(engine.state_.P, kInitialP, sizeof engine.state_.P);
  std::memcpy(engine.state_.S, kInitialS, sizeof engine.state_.S);
  engine.derive_reduced_boxes();
  engine.derive_sliced_tables();
  return engine;
}

Engine Engine::from_key_cycle(const unsigned char* cycle, std::size_t cycle_length) noexcept {
  Engine engine = initial_tables();
  KeyState& ks = engine.state_;

  std::size_t j = 0;
  for (auto& p : ks.P) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      w = (w << 8) | cycle[j];
      if (++j == cycle_length) j = 0;
    }
    p ^= w;
  }

  // Each encipherment already sees the entries written before it, so the order of writes is part of the cipher;
  // the reduced copy of S0 and S2 is therefore updated with each entry, not once at the end.
  std::uint32_t l[1] = {0};
  std::uint32_t r[1] = {0};
  for (int i = 0; i < kPWords; i += 2) {
    encipher_lanes(engine, l, r);
    ks.P[i] = l[0];
    ks.P[i + 1] = r[0];
  }
  std::uint32_t* const reduced[kBoxes] = {engine.reduced_.S0, nullptr, engine.reduced_.S2, nullptr};
  for (int b = 0; b < kBoxes; ++b) {
    std::uint32_t* const box = ks.S[b];
    for (int i = 0; i < kBoxWords; i += 2) {
      encipher_lanes(engine, l, r);
      box[i] = l[0];
      box[i + 1] = r[0];
      if (reduced[b] != nullptr) {
        reduced[b][i] = l[0] % kBoxModulus;
        reduced[b][i + 1] = r[0] % kBoxModulus;
      }
    }
  }
  engine.derive_sliced_tables();
  // The chaining halves are derived from the key; do not leave them on the stack.
  secure_wipe(l, sizeof l);
  secure_wipe(r, sizeof r);
  return engine;
}

std::optional<Engine> Engine::from_key_text(std::string_view text) noexcept {
  const std::size_t length = key_text_length(text);
  if (length > kMaxKeyTextLength) return std::nullopt;
  // The key text and its terminator, in a buffer that is wiped afterwards.
  unsigned char cycle[kMaxKeyTextLength + 1] = {};
  std::memcpy(cycle, text.data(), length);
  std::optional<Engine> engine(from_key_cycle(cycle, length + 1));
  secure_wipe(cycle, sizeof cycle);
  return engine;
}

std::uint32_t Engine::F(std::uint32_t x) const noexcept { return round_function(*this, x); }

void Engine::encipher(std::uint32_t& xl, std::uint32_t& xr) const noexcept {
  std::uint32_t l[1] = {xl};
  std::uint32_t r[1] = {xr};
  encipher_lanes(*this, l, r);
  xl = l[0];
  xr = r[0];
}

void Engine::decipher(std::uint32_t& xl, std::uint32_t& xr) const noexcept {
  std::uint32_t l[1] = {xl};
  std::uint32_t r[1] = {xr};
  decipher_lanes(*this, l, r);
  xl = l[0];
  xr = r[0];
}

}  // namespace qx::cipher
