// The one place that knows the processor: features detected once, an environment switch to turn them off, and
// every fast path asking here before it is chosen.
#pragma once

#include <cstdint>

namespace qx::cpu {

enum Feature : std::uint32_t {
  kBmi1 = 1u << 0,        // BEXTR, for the four-block x86-64 kernels
  kAvx2 = 1u << 1,        // with the OS saving ymm state, for the summed checksum
  kAvx512Vbmi = 1u << 2,  // AVX-512 F, BW and VBMI with the OS saving zmm state, for the byte-sliced kernels
};

// The features this processor and OS offer, whatever the environment says. Detected once.
[[nodiscard]] std::uint32_t detected() noexcept;

// The features the fast paths may use: detected(), or none when the environment variable QXENVELOPE_CPU is
// "portable". Read once, on first use.
[[nodiscard]] std::uint32_t enabled() noexcept;

[[nodiscard]] inline bool enabled(Feature feature) noexcept { return (enabled() & feature) != 0; }

// What a value of QXENVELOPE_CPU (null when unset) leaves of `available`.
[[nodiscard]] std::uint32_t apply_setting(const char* setting, std::uint32_t available) noexcept;

}  // namespace qx::cpu
