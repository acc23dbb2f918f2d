// Running a parsed qxenv command: inspect, check, a record stream, a batch, or one input to one output.
#pragma once

#include "cli/options.h"

namespace qxenv {

// Returns the exit status (kExitOk, kExitFailed); failures are reported on standard error as they happen.
// Throws UsageError when the options cannot work together.
[[nodiscard]] int run_command(const Options& options);

}  // namespace qxenv
