// The command line: each command's flags and the rules between them that the parser enforces.
#pragma once

#include <optional>

#include "cli/options.h"

namespace qxenv {

// Parses argv into `options`. nullopt when the run is to go ahead; otherwise the exit status to end with: help
// or version was printed, or a usage error was reported.
[[nodiscard]] std::optional<int> parse_command_line(int argc, char** argv, Options& options);

}  // namespace qxenv
