// The one place that knows the processor: its features, detected once, less those QXENVELOPE_CPU turns off.
#pragma once

#include <cstdint>

namespace qx::cpu {

enum Feature : std::uint32_t {
  kBmi1 = 1u << 0,        // BEXTR, for the four-block x86-64 kernels
  kAvx2 = 1u << 1,        // with the OS saving ymm state, for the summed checksum
  kAvx512Vbmi = 1u << 2,  // AVX-512 F, BW and VBMI with the OS saving zmm state, for the byte-sliced kernels
};

inline constexpr std::uint32_t kAllFeatures = kBmi1 | kAvx2 | kAvx512Vbmi;

// The features the fast paths may use: those of detected() that QXENVELOPE_CPU leaves on. Read once, on first
// use. Every choice of an implementation starts here.
[[nodiscard]] std::uint32_t enabled() noexcept;

[[nodiscard]] inline bool enabled(Feature feature) noexcept { return (enabled() & feature) != 0; }

// The features this processor and OS offer, whatever the environment says. Detected once. Only for asking what
// the machine can run at all, so that tests and benchmarks reach every implementation; code choosing what to run
// asks enabled().
[[nodiscard]] std::uint32_t detected() noexcept;

// What a value of QXENVELOPE_CPU (null when unset) leaves of `available`. The value is a comma-separated list of
// words, case and surrounding blanks aside: "portable" turns every feature off, "no-bmi1", "no-avx2" and
// "no-avx512" one each. Other words are ignored: the setting only ever trades speed (every implementation gives
// the same bytes), so a word meant for another version must not stop the library.
[[nodiscard]] std::uint32_t apply_setting(const char* setting, std::uint32_t available) noexcept;

}  // namespace qx::cpu
