// Batch runs: one output per input under --out-dir, the inputs named, listed (--files-from) or found (-r).
#pragma once

#include "cli/credentials.h"
#include "cli/options.h"

namespace qxenv {

// Finds the inputs, checks everything that can be known to fail before the key is asked for, then works through
// them with -j workers, publishing the outputs in durable groups. Failures are reported as they happen, and a
// summary at the end. Returns the exit status; throws UsageError (an output that is an input) or Failure (the
// --files-from list cannot be read).
[[nodiscard]] int run_batch(const Options& options, Credentials& credentials);

}  // namespace qxenv
