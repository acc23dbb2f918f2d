// Four-block kernels: hand-scheduled ones for x86-64 and compiler-scheduled ones for everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/engine.h"

namespace qx::cipher {

// Blocks are independent (no chaining), so several go through the rounds together and the table loads of one
// hide the latency of the others. Four keep all eight halves in registers beside the table bases; AVX2 gathers,
// alone or beside scalar lanes, measured slower than scalar loads on the target machine.
inline constexpr std::size_t kLanes = 4;

// Enciphers or deciphers four independent blocks (l[k], r[k]) under the engine's key state, with the results of
// Engine::encipher / Engine::decipher on each.
using LaneKernel = void (*)(const Engine& engine, std::uint32_t (&l)[kLanes], std::uint32_t (&r)[kLanes]) noexcept;

struct LaneKernels {
  LaneKernel encipher;
  LaneKernel decipher;

  bool operator==(const LaneKernels&) const = default;
};

// The compiler-scheduled kernels, valid everywhere.
[[nodiscard]] LaneKernels portable_lane_kernels() noexcept;
// The hand-scheduled kernels, for processors with BMI1 (cpu::kBmi1); nulls where this build has none.
[[nodiscard]] LaneKernels x86_lane_kernels() noexcept;

}  // namespace qx::cipher
