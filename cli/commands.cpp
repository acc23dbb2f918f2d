// The dispatch of a command to the kind of run its options make.
#include "cli/commands.h"

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/check_inspect.h"
#include "cli/credentials.h"
#include "cli/failure.h"
#include "cli/messages.h"
#include "cli/operations.h"
#include "cli/records.h"
#include "cli/survey.h"
#include "cli/usage_rules.h"

namespace qxenv {
namespace {

// The run, once the credentials are known to be usable; failures of the operation propagate as Failure.
int dispatch(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  switch (choose_run_mode(options, inputs)) {
    case RunMode::kCheck:
      return run_check(options, credentials, inputs);
    case RunMode::kSurvey:
      return run_survey(options, credentials, inputs);
    case RunMode::kRecords:
      return run_records(options, credentials, inputs);
    case RunMode::kBatch:
      return run_batch(options, credentials);
    case RunMode::kSingle:
      break;
  }
  return run_single(options, credentials, inputs.front());
}

}  // namespace

int run_command(const Options& options) {
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.emplace_back("-");
  if (options.command == Command::kInspect) {
    return run_inspect(options, inputs);
  }
  Credentials credentials(options, data_from_standard_input(options, inputs));
  try {
    return dispatch(options, credentials, inputs);
  } catch (const Failure& f) {
    print_failure(f.file(), f.what());
    return kExitFailed;
  }
}

}  // namespace qxenv
