// The kernel sets behind the body transform, for tests, benchmarks and fuzzing to run each one this machine can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cipher/engine.h"
#include "cipher/lanes_x86.h"
#include "cipher/sliced_avx512.h"

namespace qx::envelope {

struct BodyKernels {
  const char* name;
  qx::cipher::LaneKernels lanes;     // four blocks at a time
  qx::cipher::SlicedKernels sliced;  // 64 blocks at a time, or nulls where the set has none
};

// The set for `features` (cpu::Feature bits): the sliced kernels where kAvx512Vbmi is among them, the
// hand-scheduled four-block kernels where kBmi1 is, each where this build has it; portable code for the rest.
// Run it only where the processor has those features.
[[nodiscard]] BodyKernels choose_body_kernels(std::uint32_t features) noexcept;
// The set encipher_body and decipher_body use: the choice for cpu::enabled(), made once.
[[nodiscard]] const BodyKernels& chosen_body_kernels() noexcept;
// Every distinct set this build and processor can run, whatever the environment allows: the choices for the
// subsets of cpu::detected(), the portable set first.
[[nodiscard]] std::vector<BodyKernels> runnable_body_kernels();

// The body transform in place with the set given.
void encipher_body_with(const qx::cipher::Engine& engine, const BodyKernels& kernels, unsigned char* body,
                        std::size_t len) noexcept;
void decipher_body_with(const qx::cipher::Engine& engine, const BodyKernels& kernels, unsigned char* body,
                        std::size_t len) noexcept;

}  // namespace qx::envelope
