// The cipher engine: one key state with the tables derived from it, and the single-block transforms over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cipher/key_state.h"

namespace qx::cipher {

// A value that owns a key state and everything derived from it. It never changes after it is made, so any
// number of threads may use one engine at once. Its memory is wiped when it is destroyed or overwritten by
// assignment (the source of a copy or move keeps its own copy until it is destroyed in turn).
class Engine {
 public:
  // The all-zero state a fresh component enciphers with before any key schedule has run.
  Engine() noexcept = default;
  // The published initial tables alone, as after ResetBox.
  [[nodiscard]] static Engine initial_tables() noexcept;
  // The key schedule over `cycle_length` bytes at `cycle`: a key text followed by the byte after it (normally
  // its zero terminator), cycled over the P-array. 1 <= cycle_length <= kMaxKeyTextLength + 1.
  [[nodiscard]] static Engine from_key_cycle(const unsigned char* cycle, std::size_t cycle_length) noexcept;
  // The key schedule of a key text, cut at its first zero byte; nullopt when what is left is longer than
  // kMaxKeyTextLength.
  [[nodiscard]] static std::optional<Engine> from_key_text(std::string_view text) noexcept;

  Engine(const Engine&) noexcept = default;
  Engine& operator=(const Engine&) noexcept = default;
  ~Engine();

  [[nodiscard]] std::uint32_t F(std::uint32_t x) const noexcept;
  void encipher(std::uint32_t& xl, std::uint32_t& xr) const noexcept;
  void decipher(std::uint32_t& xl, std::uint32_t& xr) const noexcept;

  [[nodiscard]] const KeyState& key_state() const noexcept { return state_; }
  [[nodiscard]] const ReducedBoxes& reduced_boxes() const noexcept { return reduced_; }
  [[nodiscard]] const SlicedTables& sliced_tables() const noexcept { return sliced_; }

 private:
  void derive_reduced_boxes() noexcept;
  void derive_sliced_tables() noexcept;

  alignas(64) KeyState state_{};
  alignas(64) ReducedBoxes reduced_{};
  alignas(64) SlicedTables sliced_{};
};

// Length of a key text: its bytes before the first zero byte.
[[nodiscard]] constexpr std::size_t key_text_length(std::string_view text) noexcept {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text.size() : zero;
}

}  // namespace qx::cipher
