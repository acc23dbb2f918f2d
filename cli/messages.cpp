// Failure lines and notices, escaped so that no file name or message can take over the terminal.
#include "cli/messages.h"

#include <cstdio>

#include "cli/display_name.h"

namespace qxenv {

std::string failure_line(const std::string& file, const std::string& message) {
  return "qxenv: " + display_name(file) + ": " + display_name(message);
}

void print_failure(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "%s\n", failure_line(file, message).c_str());
}

std::string count_of(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

void notice(const Options& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "qxenv: %s\n", display_name(text).c_str());
}

}  // namespace qxenv
