// qxenv: seals, opens and inspects QX envelopes, and migrates them to age, from the command line.
#include <cstdio>
#include <exception>
#include <optional>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/options.h"
#include "cli/signals.h"

int main(int argc, char** argv) {
  qxenv::Options options;
  if (const std::optional<int> status = qxenv::parse_command_line(argc, argv, options)) return *status;
  qxenv::end_cleanly_on_signals();

  try {
    return qxenv::run_command(options);
  } catch (const qxenv::UsageError& e) {
    std::fprintf(stderr, "qxenv: %s\n", e.what());
    return qxenv::kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxenv: %s\n", e.what());
    return qxenv::kExitFailed;
  }
}
