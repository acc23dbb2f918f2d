// Block transform over a whole body and the key schedule.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Blowfish.h"
#include "bench_data.h"
#include "envelope/body_kernels.h"
#include "platform/cpu_features.h"

namespace {

using qx::bench::kBodySize;

enum class KernelSet { kChosen, kPortable, kLanes };

// The body transform with the given kernels; the figure of record uses the library's own choice.
template <KernelSet set, auto transform>
void body_transform(benchmark::State& state) {
  TBlowfish bf(nullptr);
  bf.Key = qx::bench::kKeyText;
  if (!bf.InitializeKey()) state.SkipWithError("key schedule refused the key");
  const qx::envelope::BodyKernels portable = qx::envelope::choose_body_kernels(0);
  qx::envelope::BodyKernels kernels = qx::envelope::chosen_body_kernels();
  if (set == KernelSet::kPortable) kernels = portable;
  if (set == KernelSet::kLanes) {
    kernels = qx::envelope::choose_body_kernels(qx::cpu::detected() & qx::cpu::kBmi1);
    if (kernels.lanes == portable.lanes) state.SkipWithError("no x86-64 four-block kernels on this machine");
  }
  std::vector<unsigned char> buf = qx::bench::random_bytes();
  for (auto _ : state) {
    transform(bf.GetEngine(), kernels, buf.data(), buf.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodySize);
  state.SetLabel(kernels.name);
}

void BodyTransform_encipher(benchmark::State& state) {
  body_transform<KernelSet::kChosen, qx::envelope::encipher_body_with>(state);
}
BENCHMARK(BodyTransform_encipher);

void BodyTransform_decipher(benchmark::State& state) {
  body_transform<KernelSet::kChosen, qx::envelope::decipher_body_with>(state);
}
BENCHMARK(BodyTransform_decipher);

// The four-block x86-64 kernels alone, where the library would pick the sliced ones.
void BodyTransform_encipher_lanes(benchmark::State& state) {
  body_transform<KernelSet::kLanes, qx::envelope::encipher_body_with>(state);
}
BENCHMARK(BodyTransform_encipher_lanes);

void BodyTransform_decipher_lanes(benchmark::State& state) {
  body_transform<KernelSet::kLanes, qx::envelope::decipher_body_with>(state);
}
BENCHMARK(BodyTransform_decipher_lanes);

// The compiler-scheduled kernels, for comparison with the hand-scheduled ones.
void BodyTransform_encipher_portable(benchmark::State& state) {
  body_transform<KernelSet::kPortable, qx::envelope::encipher_body_with>(state);
}
BENCHMARK(BodyTransform_encipher_portable);

void BodyTransform_decipher_portable(benchmark::State& state) {
  body_transform<KernelSet::kPortable, qx::envelope::decipher_body_with>(state);
}
BENCHMARK(BodyTransform_decipher_portable);

// The schedule alone, from the same key text as OpenSSL_BF_set_key gets.
void KeySchedule(benchmark::State& state) {
  TBlowfish bf(nullptr);
  const auto len = static_cast<short>(std::strlen(qx::bench::kKeyText));
  for (auto _ : state) {
    bf.IniitializeBlowfish(qx::bench::kKeyText, len);
    benchmark::DoNotOptimize(bf.GetKeyState());
  }
}
BENCHMARK(KeySchedule);

}  // namespace
