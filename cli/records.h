// Record streams: lines in, lines out in the same order, the chosen field of each sealed, opened or migrated.
#pragma once

#include <string>
#include <vector>

#include "cli/credentials.h"
#include "cli/options.h"

namespace qxenv {

// Reads lines from `inputs` in order ("-" is standard input), seals, opens or migrates the chosen field of each
// with one key schedule for the run (unlocking `credentials`) and `-j` workers, and writes the lines in input order to
// standard output or -o. Memory stays bounded: a window of records is in flight, whatever the stream's length. Returns
// the exit status.
[[nodiscard]] int run_records(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs);

}  // namespace qxenv
