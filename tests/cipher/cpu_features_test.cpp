// The CPU-feature switch: what QXENVELOPE_CPU leaves, and that every fast path follows it (this suite also runs
// with QXENVELOPE_CPU=portable).
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "envelope/body_kernels.h"

namespace {

TEST(CpuFeatures, SettingTurnsFastPathsOff) {
  const std::uint32_t all = qx::cpu::kBmi1 | qx::cpu::kAvx2 | qx::cpu::kAvx512Vbmi;
  EXPECT_EQ(qx::cpu::apply_setting(nullptr, all), all);
  EXPECT_EQ(qx::cpu::apply_setting("", all), all);
  EXPECT_EQ(qx::cpu::apply_setting("native", all), all);
  EXPECT_EQ(qx::cpu::apply_setting("portable", all), 0u);
  EXPECT_EQ(qx::cpu::apply_setting("portable", 0), 0u);
}

// The kernels in use are the fastest the environment allows, and portable ones when it says so.
TEST(CpuFeatures, ChoicesFollowTheEnvironment) {
  const char* setting = std::getenv("QXENVELOPE_CPU");
  const bool portable = setting != nullptr && std::string(setting) == "portable";
  EXPECT_EQ(qx::cpu::enabled(), portable ? 0u : qx::cpu::detected());
  const auto runnable = qx::envelope::runnable_body_kernels();
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(std::string(runnable.front().name), "portable");
  const std::string expected = portable ? "portable" : runnable.back().name;
  EXPECT_EQ(std::string(qx::envelope::chosen_body_kernels().name), expected);
  std::printf("detected features 0x%x, enabled 0x%x, body kernels in use: %s\n", qx::cpu::detected(),
              qx::cpu::enabled(), qx::envelope::chosen_body_kernels().name);
}

}  // namespace
