// What qxenv says on standard error as it goes: failures, and notices that -q silences.
#pragma once

#include <cstddef>
#include <string>

#include "cli/options.h"

namespace qxenv {

// "qxenv: FILE: MESSAGE" (without newline), control bytes escaped.
[[nodiscard]] std::string failure_line(const std::string& file, const std::string& message);

// The failure line on standard error.
void print_failure(const std::string& file, const std::string& message);

// "1 file", "3 files": a count and its noun, plural from two on. `noun` is singular and takes an "s".
[[nodiscard]] std::string count_of(std::size_t n, const char* noun);

// Notices say what the tool did on the user's behalf or could not check; -q silences them.
void notice(const Options& options, const std::string& text);

}  // namespace qxenv
