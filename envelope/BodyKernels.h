// The kernel sets behind the body transform, for tests, benchmarks and fuzzing to run each one this machine can.
#pragma once

#include <qxenvelope/export.h>

#include <cstddef>
#include <vector>

#include "cipher/Engine.h"
#include "cipher/LanesX86.h"
#include "cipher/SlicedAvx512.h"

namespace qx::envelope {

struct BodyKernels {
  const char* name;
  qx::cipher::LaneKernels lanes;     // four blocks at a time
  qx::cipher::SlicedKernels sliced;  // 64 blocks at a time, or nulls where the set has none
};

// Every set this build and processor can run, whatever the environment allows; the portable set first.
[[nodiscard]] QXENVELOPE_EXPORT std::vector<BodyKernels> runnable_body_kernels();
// The set encipher_body and decipher_body use: the fastest the processor runs and the environment allows.
[[nodiscard]] QXENVELOPE_EXPORT const BodyKernels& chosen_body_kernels() noexcept;

// The body transform in place with the set given.
QXENVELOPE_EXPORT void encipher_body_with(const qx::cipher::Engine& engine, const BodyKernels& kernels,
                                          unsigned char* body, std::size_t len) noexcept;
QXENVELOPE_EXPORT void decipher_body_with(const qx::cipher::Engine& engine, const BodyKernels& kernels,
                                          unsigned char* body, std::size_t len) noexcept;

}  // namespace qx::envelope
