// CPUID and XGETBV read once; QXENVELOPE_CPU turns features off, all of them or one at a time.
#include "platform/cpu_features.h"

#include <cstddef>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qx::cpu {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The state components the OS saves on a context switch (XCR0); without them the registers are not usable.
std::uint64_t saved_state() noexcept {
  // XGETBV with ECX 0 returns XCR0, high half in EDX and low half in EAX; detect calls it only
  // once OSXSAVE is set.
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

std::uint32_t detect() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Every feature here comes from leaf 7, so a processor without that leaf reports none, BMI1
  // included.
  if (__get_cpuid_max(0, nullptr) < 7) return 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  // Without OSXSAVE, XCR0 is taken as 0, so neither AVX2 nor AVX-512 can be enabled.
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
  // The one kAvx512Vbmi flag stands for F, BW and VBMI together, so it is set only when all three
  // are present.
  if (zmm_state && avx512f && avx512bw && avx512vbmi) features |= kAvx512Vbmi;
  return features;
}

#else

std::uint32_t detect() noexcept { return 0; }

#endif

// The words of QXENVELOPE_CPU and the features each turns off.
struct Switch {
  std::string_view word;
  std::uint32_t off;
};
constexpr Switch kSwitches[] = {
    {"portable", kAllFeatures},
    {"no-bmi1", kBmi1},
    {"no-avx2", kAvx2},
    {"no-avx512", kAvx512Vbmi},
};

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// Only ASCII letters are folded. The known words are already lower case, so only the given word
// needs folding.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view given, std::string_view known) noexcept {
  if (given.size() != known.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (lower(given[i]) != known[i]) return false;
  }
  return true;
}

// Blanks are only spaces and tabs. An unknown or empty word turns nothing off.
std::uint32_t switched_off(std::string_view word) noexcept {
  while (!word.empty() && is_blank(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_blank(word.back())) word.remove_suffix(1);
  for (const Switch& s : kSwitches) {
    if (same_word(word, s.word)) return s.off;
  }
  return 0;
}

}  // namespace

// Each comma-separated piece is looked up on its own and the bits are ORed, so "No-AVX2, portable"
// turns every feature off. An empty piece, as between two commas, turns nothing off.
std::uint32_t apply_setting(const char* setting, std::uint32_t available) noexcept {
  if (setting == nullptr) return available;
  std::string_view rest = setting;
  std::uint32_t off = 0;
  while (true) {
    const std::size_t comma = rest.find(',');
    off |= switched_off(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return available & ~off;
}

std::uint32_t detected() noexcept {
  static const std::uint32_t features = detect();
  return features;
}

std::uint32_t enabled() noexcept {
  // The environment is read on first use only, so later changes to QXENVELOPE_CPU have no effect.
  // The static is initialised once even when threads race to it.
  static const std::uint32_t features = apply_setting(std::getenv("QXENVELOPE_CPU"), detected());
  return features;
}

}  // namespace qx::cpu
