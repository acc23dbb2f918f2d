// The CPU-feature switch and the implementations chosen from it (also run with QXENVELOPE_CPU=portable, no-avx512).
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "envelope/body_kernels.h"
#include "envelope/crc.h"

namespace {

using qx::cpu::kAllFeatures;
using qx::cpu::kAvx2;
using qx::cpu::kAvx512Vbmi;
using qx::cpu::kBmi1;
using qx::envelope::BodyKernels;
using qx::envelope::SummedCrcFn;

bool SameKernels(const BodyKernels& a, const BodyKernels& b) { return a.lanes == b.lanes && a.sliced == b.sliced; }

// The features the given choices rely on.
std::uint32_t FeaturesUsed(const BodyKernels& body, SummedCrcFn crc) {
  std::uint32_t used = 0;
  if (body.lanes != qx::cipher::portable_lane_kernels()) used |= kBmi1;
  if (body.sliced.encipher != nullptr) used |= kAvx512Vbmi;
  if (crc != &qx::envelope::summed_crc_portable) used |= kAvx2;
  return used;
}

TEST(CpuFeatures, SettingTurnsFeaturesOff) {
  struct Case {
    const char* setting;
    std::uint32_t available;
    std::uint32_t left;
  };
  const Case cases[] = {
      {nullptr, kAllFeatures, kAllFeatures},
      {"", kAllFeatures, kAllFeatures},
      {"native", kAllFeatures, kAllFeatures},  // not a word it knows
      {"portable", kAllFeatures, 0},
      {"portable", 0, 0},
      {"no-bmi1", kAllFeatures, kAvx2 | kAvx512Vbmi},
      {"no-avx2", kAllFeatures, kBmi1 | kAvx512Vbmi},
      {"no-avx512", kAllFeatures, kBmi1 | kAvx2},
      {"no-avx2,no-bmi1", kAllFeatures, kAvx512Vbmi},
      {" no-avx512 ,\tNO-AVX2 ", kAllFeatures, kBmi1},
      {"no-avx2,,", kAllFeatures, kBmi1 | kAvx512Vbmi},
      {"no-avx2,portable", kAllFeatures, 0},
      {"no-sse4,no-avx2,avx2", kAllFeatures, kBmi1 | kAvx512Vbmi},  // unknown words change nothing
      {"no-avx", kAllFeatures, kAllFeatures},                       // a word is matched whole
      {"no-avx2 no-bmi1", kAllFeatures, kAllFeatures},              // words are separated by commas only
      {"no-avx512", kBmi1, kBmi1},                                  // nothing is turned on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qx::cpu::apply_setting(c.setting, c.available), c.left)
        << (c.setting != nullptr ? c.setting : "(unset)") << " on 0x" << std::hex << c.available;
  }
}

// A word takes out the implementations of its feature and keeps every other one.
TEST(CpuFeatures, EachWordRemovesExactlyItsFeaturesImplementations) {
  const BodyKernels all_body = qx::envelope::choose_body_kernels(kAllFeatures);
  const SummedCrcFn all_crc = qx::envelope::choose_summed_crc(kAllFeatures);
#if defined(__x86_64__)
  // This build has an implementation for every feature, so each word has something to take out.
  EXPECT_EQ(FeaturesUsed(all_body, all_crc), kAllFeatures);
#endif
  const qx::cipher::SlicedKernels no_sliced = {nullptr, nullptr};
  struct Case {
    const char* setting;
    std::uint32_t off;
  };
  for (const Case& c : {Case{"no-bmi1", kBmi1}, Case{"no-avx2", kAvx2}, Case{"no-avx512", kAvx512Vbmi},
                        Case{"portable", kAllFeatures}}) {
    SCOPED_TRACE(c.setting);
    const std::uint32_t left = qx::cpu::apply_setting(c.setting, kAllFeatures);
    EXPECT_EQ(left, kAllFeatures & ~c.off);
    const BodyKernels body = qx::envelope::choose_body_kernels(left);
    EXPECT_TRUE(body.lanes == ((c.off & kBmi1) != 0 ? qx::cipher::portable_lane_kernels() : all_body.lanes));
    EXPECT_TRUE(body.sliced == ((c.off & kAvx512Vbmi) != 0 ? no_sliced : all_body.sliced));
    EXPECT_EQ(qx::envelope::choose_summed_crc(left),
              (c.off & kAvx2) != 0 ? &qx::envelope::summed_crc_portable : all_crc);
  }
}

// Tests run every set this processor can, whatever the environment says: the choice for each combination of the
// features it has, once each.
TEST(CpuFeatures, RunnableSetsAreTheChoicesTheProcessorAllows) {
  const std::vector<BodyKernels> runnable = qx::envelope::runnable_body_kernels();
  ASSERT_FALSE(runnable.empty());
  EXPECT_STREQ(runnable.front().name, "portable");
  for (std::size_t i = 0; i < runnable.size(); ++i) {
    EXPECT_EQ(FeaturesUsed(runnable[i], &qx::envelope::summed_crc_portable) & ~qx::cpu::detected(), 0u)
        << runnable[i].name;
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(SameKernels(runnable[i], runnable[j])) << runnable[i].name;
  }
  const std::uint32_t body_features[] = {0, kBmi1, kAvx512Vbmi, kBmi1 | kAvx512Vbmi};
  for (const std::uint32_t features : body_features) {
    if ((features & ~qx::cpu::detected()) != 0) continue;
    const BodyKernels set = qx::envelope::choose_body_kernels(features);
    EXPECT_TRUE(std::any_of(runnable.begin(), runnable.end(), [&set](const BodyKernels& other) {
      return SameKernels(set, other);
    })) << set.name;
  }
}

// The implementations in use are the choices for what the environment leaves of the processor's features.
TEST(CpuFeatures, ChoicesFollowTheEnvironment) {
  const char* setting = std::getenv("QXENVELOPE_CPU");
  const std::uint32_t enabled = qx::cpu::enabled();
  EXPECT_EQ(enabled, qx::cpu::apply_setting(setting, qx::cpu::detected()));
  const BodyKernels& body = qx::envelope::chosen_body_kernels();
  const SummedCrcFn crc = qx::envelope::chosen_summed_crc();
  const BodyKernels expected = qx::envelope::choose_body_kernels(enabled);
  EXPECT_STREQ(body.name, expected.name);
  EXPECT_TRUE(SameKernels(body, expected));
  EXPECT_EQ(crc, qx::envelope::choose_summed_crc(enabled));
  EXPECT_EQ(FeaturesUsed(body, crc) & ~enabled, 0u);
  if (setting == nullptr) {
    EXPECT_EQ(enabled, qx::cpu::detected());
    EXPECT_STREQ(body.name, qx::envelope::runnable_body_kernels().back().name);
  } else if (std::string(setting) == "portable") {
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(FeaturesUsed(body, crc), 0u);
  }
  std::printf("detected features 0x%x, enabled 0x%x, body kernels in use: %s, checksum: %s\n", qx::cpu::detected(),
              enabled, body.name, crc == &qx::envelope::summed_crc_portable ? "portable" : "avx2");
}

}  // namespace
