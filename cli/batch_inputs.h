// Batch inputs and outputs: the inputs named, listed (--files-from) or found (-r), and the name of each output.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace qxenv {

// One input of a batch: its path, and its output's.
struct BatchInput {
  std::string path;
  std::string output;
};

// The INs, the names --files-from lists, and with -r the files below each folder, in order, each with its output
// (batch_output); a folder below that cannot be read is an input of its own, which fails when opened. Throws UsageError
// when the --files-from list cannot be read or is no list of names.
[[nodiscard]] std::vector<BatchInput> batch_inputs(const Options& options);

// The output of an input in --out-dir: seal appends the format's suffix; open removes the suffix of the form it
// reads (any of the three when --format is not given), or appends ".out" when there is none; migrate names its
// output as open would, with ".age" appended. `relative` is the input's file name, or
// with -r its path below the folder given.
[[nodiscard]] std::string batch_output(const Options& options, const std::string& relative);

}  // namespace qxenv
