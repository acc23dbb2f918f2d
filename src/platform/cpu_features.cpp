// CPUID and XGETBV read once; QXENVELOPE_CPU=portable turns every fast path off.
#include "platform/cpu_features.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qx::cpu {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The state components the OS saves on a context switch (XCR0); without them the registers are not usable.
std::uint64_t saved_state() noexcept {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

std::uint32_t detect() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  const std::uint64_t xcr0 = osxsave ? saved_state() : 0;
  const bool ymm_state = (xcr0 & 0x6) == 0x6;                 // SSE and AVX state
  const bool zmm_state = ymm_state && (xcr0 & 0xE0) == 0xE0;  // opmask, upper ZMM0-15, ZMM16-31

  __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
  std::uint32_t features = 0;
  if ((ebx & (1u << 3)) != 0) features |= kBmi1;
  if (avx && ymm_state && (ebx & (1u << 5)) != 0) features |= kAvx2;
  const bool avx512f = (ebx & (1u << 16)) != 0;
  const bool avx512bw = (ebx & (1u << 30)) != 0;
  const bool avx512vbmi = (ecx & (1u << 1)) != 0;
  if (zmm_state && avx512f && avx512bw && avx512vbmi) features |= kAvx512Vbmi;
  return features;
}

#else

std::uint32_t detect() noexcept { return 0; }

#endif

}  // namespace

std::uint32_t apply_setting(const char* setting, std::uint32_t available) noexcept {
  if (setting != nullptr && std::strcmp(setting, "portable") == 0) return 0;
  return available;
}

std::uint32_t detected() noexcept {
  static const std::uint32_t features = detect();
  return features;
}

std::uint32_t enabled() noexcept {
  static const std::uint32_t features = apply_setting(std::getenv("QXENVELOPE_CPU"), detected());
  return features;
}

}  // namespace qx::cpu
