// Which combinations of options a run can carry out, and what kind of run they make.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace qxenv {

// check: each envelope opened and reported; survey: every input looked at and counted; records: one stream of lines;
// batch: one output per input under
// --out-dir; single: one input to -o or standard output.
enum class RunMode { kCheck, kSurvey, kRecords, kBatch, kSingle };

// Whether the data comes from standard input: a batch reads only the files it names (and --files-from), a single
// run its input. `inputs` are the inputs with "-" for none given.
[[nodiscard]] bool data_from_standard_input(const Options& options, const std::vector<std::string>& inputs);

// The kind of run the options make (for any command but inspect, which takes them all alike). Throws UsageError
// when the options cannot work together: nothing has been done then.
[[nodiscard]] RunMode choose_run_mode(const Options& options, const std::vector<std::string>& inputs);

}  // namespace qxenv
