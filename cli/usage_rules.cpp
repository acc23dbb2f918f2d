// The usage rules that depend on more than one option, or on where the inputs and outputs lead.
#include "cli/usage_rules.h"

#include <algorithm>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/path_identity.h"
#include "cli/terminal.h"

namespace qxenv {
namespace {

// Refusals run in order, so only the first conflict is reported; the batch option named is the
// first one set among skip-existing, fail-fast, files-from and recursive, spelled as the command
// spells it.
void check_records(const Options& options, const std::vector<std::string>& inputs) {
  if (options.age_armor) throw UsageError("--records writes age files in base64 in their field: -a does not apply");
  if (options.out_dir_given) throw UsageError("--records writes one stream: use -o, not --out-dir");
  // Batch options would otherwise be taken and do nothing.
  const char* batch_option = options.skip_existing         ? "--skip-existing"
                             : options.fail_fast           ? "--fail-fast"
                             : !options.files_from.empty() ? "--files-from"
                             : options.recursive ? (options.command == Command::kMigrate ? "--recursive" : "-r")
                                                 : nullptr;
  if (batch_option != nullptr) {
    throw UsageError(std::string("--records reads lines, not files: ") + batch_option +
                     " goes with --out-dir (a batch)");
  }
  // A kRaw that was not asked for (format_given false) passes here; only an explicit raw format is
  // refused.
  if (options.format_given && options.format == EnvelopeFormat::kRaw) {
    throw UsageError("--records carries envelopes as text: use --format hex or base64");
  }
  // Inputs are compared with the output by file identity, skipping "-", which is standard input;
  // when the output is standard output nothing is compared.
  if (!is_standard_output(options.output)) {
    for (const std::string& input : inputs) {
      if (input != "-" && same_file(input, options.output)) {
        throw UsageError(display_name(options.output) + " is both an input and the output: nothing was done");
      }
    }
  }
}

// Whether the run is a batch; what only a batch takes is refused without --out-dir.
bool check_batch(const Options& options) {
  if (options.out_dir_given && options.out_dir.empty()) throw UsageError("--out-dir needs a directory name");
  // A jobs value of 0 is the unset default, so only a nonzero -j is refused.
  if (!options.out_dir_given && options.jobs != 0) throw UsageError("-j goes with --out-dir (a batch)");
  const bool batch_only =
      options.skip_existing || options.fail_fast || options.recursive || !options.files_from.empty();
  if (batch_only && !options.out_dir_given) {
    throw UsageError("--skip-existing, --fail-fast, -r and --files-from go with --out-dir (a batch)");
  }
  if (!options.out_dir_given) return false;
  // This reads options.inputs, the names actually given: a "-" among them, or neither names nor a
  // file list, leaves no file name to name an output after.
  if (std::ranges::count(options.inputs, std::string("-")) != 0 ||
      (options.inputs.empty() && options.files_from.empty())) {
    throw UsageError("standard input has no file name to use in --out-dir");
  }
  return true;
}

void check_single(const Options& options, const std::vector<std::string>& inputs) {
  if (inputs.size() > 1) {
    throw UsageError("several inputs need --out-dir DIR");
  }
  // front() needs at least one entry; the inputs passed here hold "-" when none was given.
  const std::string& input = inputs.front();
  const bool to_stdout = is_standard_output(options.output);
  // Both refusals apply only when standard output is a terminal, so a pipe or a redirection still
  // takes raw or binary bytes.
  if (to_stdout && options.command == Command::kSeal && options.format == EnvelopeFormat::kRaw &&
      stdout_is_terminal()) {
    throw UsageError("refusing to write a raw envelope to a terminal: use -o FILE or --format hex|base64");
  }
  if (to_stdout && options.command == Command::kMigrate && !options.age_armor && stdout_is_terminal()) {
    throw UsageError("refusing to write a binary age file to a terminal: use -o FILE or -a");
  }
  if (!to_stdout && input != "-" && same_file(input, options.output)) {
    throw UsageError(display_name(options.output) + " is both the input and the output: nothing was done");
  }
}

}  // namespace

bool data_from_standard_input(const Options& options, const std::vector<std::string>& inputs) {
  // A batch, and a survey of a file list, read only the files named: none given means none.
  const bool named_only = options.out_dir_given || (options.command == Command::kSurvey && !options.files_from.empty());
  return std::ranges::any_of(named_only ? options.inputs : inputs, is_standard_input);
}

// A survey reads files (named, listed, found below folders) or records, and writes only its report.
void check_survey(const Options& options) {
  // Records and file-finding options exclude each other; when both -r and --files-from are set, -r
  // is the one named.
  if (options.records && (options.recursive || !options.files_from.empty())) {
    throw UsageError(std::string("--records reads lines, not files: ") + (options.recursive ? "-r" : "--files-from") +
                     " does not apply");
  }
  if (options.records && options.format_given && options.format == EnvelopeFormat::kRaw) {
    throw UsageError("--records carries envelopes as text: use --format hex or base64");
  }
}

RunMode choose_run_mode(const Options& options, const std::vector<std::string>& inputs) {
  // Check and survey return before the records and batch rules, so those rules never apply to
  // them; records comes before batch, so --records with --out-dir gets check_records' message.
  if (options.command == Command::kCheck) return RunMode::kCheck;
  if (options.command == Command::kSurvey) {
    check_survey(options);
    return RunMode::kSurvey;
  }
  if (options.records) {
    check_records(options, inputs);
    return RunMode::kRecords;
  }
  // check_batch returns false only after refusing batch-only options, so a single run reaches
  // check_single without them.
  if (check_batch(options)) return RunMode::kBatch;
  check_single(options, inputs);
  return RunMode::kSingle;
}

}  // namespace qxenv
