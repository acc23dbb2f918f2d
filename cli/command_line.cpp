// The command line: every command's flags, and the options they give once parsed.
#include "cli/command_line.h"

#include <qxenvelope/version.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"

namespace qxenv {
namespace {

// A whole number from `low` to `high` for an option that counts or names something (`what`): said plainly, where
// CLI11 would only say that "abc" is "not in range".
CLI::Validator number_from(long low, long high, const std::string& what) {
  // The check returns an empty string to accept the text and a message to refuse it; CLI11 shows
  // that message for the option.
  return {[low, high, what](std::string& text) -> std::string {
            long value = -1;
            // Digits only, so a sign, space or plus is refused, and nine at most, so std::stol
            // stays below 1,000,000,000 and cannot throw out_of_range on any platform's long.
            const bool digits =
                !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
            if (digits) value = std::stol(text);
            // Example: "0042" with a range of 1 to 1024 is read as 42 and accepted; "2000" or "-1"
            // get the message, with the text passed through display_name.
            if (digits && value >= low && value <= high) return {};
            return "takes " + what + ", a number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + display_name(text) + "'";
          },
          "", ""};
}

// Options whose presence matters even with an empty value, looked at after parsing.
struct GivenOptions {
  // Each pointer stays null where the command adds no such option (inspect has no key options,
  // check no --out-dir), and every count test after parsing checks for null first.
  CLI::Option* key_file = nullptr;
  CLI::Option* key_ring = nullptr;
  CLI::Option* key_env = nullptr;
  CLI::Option* out_dir = nullptr;
  CLI::Option* format = nullptr;
  CLI::Option* armor = nullptr;
  // Set by add_output_options and, for survey, by its own --files-from, so the -0 slip check below
  // covers both.
  CLI::Option* files_from = nullptr;
};

// `ring`: the command opens, so it may be given several keys to try (--key-ring, --key-ring-fd).
void add_key_options(CLI::App& command, Options& options, GivenOptions& given, bool ring = false) {
  auto* file = command
                   .add_option("--key-file", options.key.file,
                               "Key: the first line of FILE (without its line ending); - is standard input")
                   ->type_name("FILE");
  auto* fd = command.add_option("--key-fd", options.key.fd, "Key: the first line read from open descriptor N")
                 ->check(number_from(0, 1 << 20, "an open descriptor"))
                 ->type_name("N");
  auto* env = command.add_option("--key-env", options.key.environment, "Key: the value of environment variable NAME")
                  ->type_name("NAME");
  auto* factory =
      command.add_flag("--default-key", options.key.factory_default, "Key: the component's factory default key");
  auto* empty = command.add_flag("--empty-key", options.key.empty_key,
                                 "Key: the empty key text (refused from every other source unless asked for)");
  auto* unkeyed = command.add_flag("--unkeyed", options.key.unkeyed,
                                   "No key: the all-zero key state of a component that was never given a key");
  // The single-key sources; with `ring` the two ring sources join them, so every way of naming a
  // key is in one list.
  std::vector<CLI::Option*> sources = {file, fd, env, factory, empty, unkeyed};
  if (ring) {
    given.key_ring = command
                         .add_option("--key-ring", options.key.ring_file,
                                     "Keys: several, one key text a line in FILE (\\default, \\empty, \\unkeyed "
                                     "name those keys); each envelope is opened by the key it was written with")
                         ->type_name("FILE");
    sources.push_back(given.key_ring);
    sources.push_back(
        command.add_option("--key-ring-fd", options.key.ring_fd, "Keys: a key ring read from descriptor N")
            ->check(number_from(0, 1 << 20, "an open descriptor"))
            ->type_name("N"));
  }
  // Each source excludes every other, so naming two key sources is a parse error; with the ring,
  // eight sources make 56 exclusions.
  for (CLI::Option* a : sources) {
    for (CLI::Option* b : sources) {
      if (a != b) a->excludes(b);
    }
  }
  // Kept so that parse_command_line can tell --key-file or --key-env given with an empty value
  // from not given at all.
  given.key_file = file;
  given.key_env = env;
}

// migrate's -a is the age armour, so its --format has no short form.
void add_format_option(CLI::App& command, std::string& format_name, GivenOptions& given, bool short_form = true) {
  // The validator's own description is emptied, so help lists the three forms once, through the
  // type name.
  given.format = command
                     .add_option("--format", format_name,
                                 "Envelope form: raw bytes, hex text or base64 text (default raw; when reading, hex "
                                 "and base64 text are recognised unless --format is given)")
                     ->check(CLI::IsMember({"raw", "hex", "base64"}).description(""))
                     ->type_name("raw|hex|base64");
  if (short_form) {
    // No variable is bound: -a is found after parsing through given.armor's count, which then sets
    // the format to base64.
    given.armor = command.add_flag("-a,--armor")->description("Short for --format base64")->excludes(given.format);
  }
}

// Any other name means raw; IsMember limits --format to raw, hex and base64, and the caller's
// default is "raw".
EnvelopeFormat parse_format(const std::string& name) {
  if (name == "hex") return EnvelopeFormat::kHex;
  if (name == "base64") return EnvelopeFormat::kBase64;
  return EnvelopeFormat::kRaw;
}

// migrate's -r is a recipient, as in age, so -r for folders is spelled out there.
void add_output_options(CLI::App& command, Options& options, GivenOptions& given, bool short_recursive = true) {
  auto* output =
      command.add_option("-o,--output", options.output, "Write to OUT instead of standard output")->type_name("OUT");
  auto* out_dir =
      command
          .add_option("--out-dir", options.out_dir, "Batch: write one output per input into DIR (created if missing)")
          ->type_name("DIR");
  // Both directions are set, so -o with --out-dir is refused whichever comes first.
  output->excludes(out_dir);
  out_dir->excludes(output);
  given.out_dir = out_dir;
  // From 1 to 1024; when -j is not given, options.jobs keeps whatever value it already had.
  command.add_option("-j,--jobs", options.jobs, "Batch: files processed in parallel (default: number of cores)")
      ->check(number_from(1, 1024, "how many files to work on at once"))
      ->type_name("N");
  command.add_flag("-f,--force", options.force, "Replace an existing output file");
  command.add_flag("-q,--quiet", options.quiet, "Only errors on standard error, no notices or summary");
  command.add_flag("--skip-existing", options.skip_existing,
                   "Batch: leave an output that is already there alone (to resume an interrupted run)");
  command.add_flag("--fail-fast", options.fail_fast, "Batch: stop at the first failure");
  given.files_from =
      command.add_option("--files-from", options.files_from, "Batch: also the input files listed in FILE, one a line")
          ->type_name("FILE");
  // Meaningful only with --files-from; -0 given without it is refused after parsing, not silently
  // ignored.
  command.add_flag("-0,--null", options.null_separated, "Batch: names in --files-from end with a zero byte");
  // migrate passes false because its -r is taken by --recipient, so there only --recursive is
  // accepted.
  command.add_flag(short_recursive ? "-r,--recursive" : "--recursive", options.recursive,
                   "Batch: a folder among the inputs gives all its files, their structure kept under --out-dir");
}

// Record streams: lines of tab-separated fields in, the same lines with one field sealed or opened out.
// `data_format_name` is null where the data side has one form (migrate's age files, always base64).
void add_record_options(CLI::App& command, Options& options, std::string* data_format_name) {
  auto* records = command.add_flag("--records", options.records,
                                   "Each line of the input is a record; lines out in the same order (text forms)");
  // needs(records) makes --field without --records a parse error; the same holds for --data-format
  // and --keep-going.
  command.add_option("--field", options.field, "Records: the tab-separated field holding the value (1-based)")
      ->check(number_from(1, 1000000, "the field's number"))
      ->type_name("N")
      ->needs(records);
  // seal and open share one data_format_name string, which is safe because only one command is
  // parsed; migrate passes null and gets no --data-format.
  if (data_format_name != nullptr) {
    command
        .add_option("--data-format", *data_format_name,
                    "Records: the form of the data side (default: the envelope's form)")
        ->check(CLI::IsMember({"hex", "base64", "text"}).description(""))
        ->type_name("hex|base64|text")
        ->needs(records);
  }
  command
      .add_flag("--keep-going", options.keep_going,
                "Records: a failed record's field becomes \\N and the run goes on (exit 1 at the end)")
      ->needs(records);
}

// Must name the same commands as the add_subcommand calls below, or a real command would be
// refused as unknown before CLI11 sees it.
constexpr const char* kCommands[] = {"seal", "open", "check", "inspect", "migrate", "survey"};

// A first word that is no command is named, with the ones there are (CLI11 would only call it unexpected).
std::optional<std::string> unknown_command(int argc, char** argv) {
  // A first word starting with '-' is an option such as --help or -V and is left to CLI11, as is a
  // missing command, which require_subcommand reports.
  if (argc < 2 || argv[1][0] == '-') return std::nullopt;
  const std::string word = argv[1];
  for (const char* command : kCommands) {
    if (word == command) return std::nullopt;
  }
  return "unknown command '" + display_name(word) +
         "': the commands are seal, open, check, inspect, migrate and survey";
}

// Installed as the app's failure message, so every parse error CLI11 reports passes through here.
std::string failure_message(const CLI::App*, const CLI::Error& e) {
  std::string text = e.what();
  // CLI11 says "--key-file: At Most 1 required but received 2" for an option given twice.
  if (const auto at = text.find(": At Most 1 required but received"); at != std::string::npos) {
    text = text.substr(0, at) + " given more than once";
  }
  // The whole text goes through display_name, since it may quote what was typed on the command
  // line.
  return "qxenv: " + display_name(text) + "\nRun with --help for more information.\n";
}

}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, Options& options) {
  // One format name for every command, filled only by the one that is parsed; "raw" is what
  // remains when --format is not given.
  std::string format_name = "raw";
  CLI::App app(
      "Seals, opens, checks, inspects and surveys QX envelopes, and migrates them to age.\n"
      "Exit status: 0 success, 1 the operation failed, 2 usage error (an option, or a key, passphrase,\n"
      "recipient or file list it names, missing or unusable; nothing was done).",
      "qxenv");
  app.set_version_flag("-V,--version", "qxenv " + std::string(qx::version()));
  // Exactly one command must be given, which the choice of command after parsing relies on.
  app.require_subcommand(1);
  app.failure_message(failure_message);

  CLI::App* seal = app.add_subcommand("seal", "Write the envelope of IN (at most 51200 bytes)");
  GivenOptions given_seal;
  add_key_options(*seal, options, given_seal);
  seal->add_flag("--crc", options.checksum, "Store a checksum, so that a wrong key or damage is detected on opening");
  seal->add_flag("--compress", options.compress, "Compress the body with zlib when that makes it shorter");
  add_format_option(*seal, format_name, given_seal);
  add_output_options(*seal, options, given_seal);
  // Declared once for seal and open alike; left empty when --data-format is not given, so the
  // records form follows the envelope's.
  std::string data_format_name;
  add_record_options(*seal, options, &data_format_name);
  seal->add_option("IN", options.inputs, "Input files; - or none is standard input")->type_name("FILE");

  CLI::App* open = app.add_subcommand("open", "Read the data back out of the envelope IN");
  GivenOptions given_open;
  add_key_options(*open, options, given_open, true);
  add_format_option(*open, format_name, given_open);
  add_output_options(*open, options, given_open);
  add_record_options(*open, options, &data_format_name);
  open->add_option("IN", options.inputs, "Envelope files; - or none is standard input")->type_name("FILE");

  CLI::App* check =
      app.add_subcommand("check", "Open each envelope IN with the key and say whether it opens; writes no data");
  GivenOptions given_check;
  add_key_options(*check, options, given_check, true);
  add_format_option(*check, format_name, given_check);
  check->add_flag("-q,--quiet", options.quiet, "Only failures on standard error");
  check->add_option("IN", options.inputs, "Envelope files; - or none is standard input")->type_name("FILE");

  CLI::App* inspect =
      app.add_subcommand("inspect", "Show the header of each envelope IN and whether its structure is readable");
  GivenOptions given_inspect;
  // inspect gets no key options: it reads headers only, so its GivenOptions keeps null key
  // pointers.
  add_format_option(*inspect, format_name, given_inspect);
  inspect->add_flag("-q,--quiet", options.quiet, "Only errors on standard error");
  inspect->add_flag("--json", options.json, "One JSON object per envelope, on a line of its own, for scripts");
  inspect->add_option("IN", options.inputs, "Envelope files; - or none is standard input")->type_name("FILE");

  CLI::App* migrate = app.add_subcommand(
      "migrate", "Open each envelope IN and write its data into an age file, never to disk in the clear");
  GivenOptions given_migrate;
  add_key_options(*migrate, options, given_migrate, true);
  // No -a here: migrate's -a is the age armour, bound to options.age_armor below, so given.armor
  // stays null for migrate.
  add_format_option(*migrate, format_name, given_migrate, false);
  auto* recipient =
      migrate->add_option("-r,--recipient", options.recipients, "Encrypt to the X25519 recipient age1... (repeatable)")
          ->type_name("RECIPIENT")
          ->allow_extra_args(false);
  auto* recipients_file =
      migrate
          ->add_option("-R,--recipients-file", options.recipient_files,
                       "Encrypt to the recipients listed in FILE, one a line, # comments (repeatable)")
          ->type_name("FILE")
          ->allow_extra_args(false);
  auto* passphrase = migrate->add_flag("-p,--passphrase", options.passphrase,
                                       "Encrypt with a passphrase (scrypt), asked for twice on the terminal");
  // A passphrase and recipients cannot be mixed in one run.
  passphrase->excludes(recipient)->excludes(recipients_file);
  migrate
      ->add_option("--passphrase-fd", options.passphrase_fd, "-p: read the passphrase's first line from descriptor N")
      ->check(number_from(0, 1 << 20, "an open descriptor"))
      ->type_name("N")
      ->needs(passphrase);
  // The range comes from the age limits in qx::age, and needs(passphrase) refuses --work-factor
  // without -p.
  migrate
      ->add_option("--work-factor", options.work_factor,
                   "-p: scrypt work factor, log2 N (default 18, as age; lower is faster and weaker)")
      ->check(number_from(qx::age::kMinWorkFactor, qx::age::kMaxWorkFactor, "scrypt's work factor"))
      ->type_name("N")
      ->needs(passphrase);
  migrate->add_flag("-a,--armor", options.age_armor, "Write the ASCII-armoured form (PEM, 64 columns)");
  add_output_options(*migrate, options, given_migrate, false);
  // Null: migrate's data side has a single form, so it takes --records, --field and --keep-going
  // but no --data-format.
  add_record_options(*migrate, options, nullptr);
  migrate->add_option("IN", options.inputs, "Envelope files; - or none is standard input")->type_name("FILE");

  CLI::App* survey = app.add_subcommand(
      "survey", "Count what an archive holds: outcomes, keys, forms, sizes, copies; with no key, structure only");
  GivenOptions given_survey;
  add_key_options(*survey, options, given_survey, true);
  add_format_option(*survey, format_name, given_survey);
  survey->add_flag("-r,--recursive", options.recursive, "A folder among the inputs gives all its files");
  // survey sets files_from itself, as it does not call add_output_options.
  given_survey.files_from =
      survey->add_option("--files-from", options.files_from, "Also the files listed in FILE, one a line")
          ->type_name("FILE");
  survey->add_flag("-0,--null", options.null_separated, "Names in --files-from end with a zero byte");
  auto* survey_records =
      survey->add_flag("--records", options.records, "Each line of the input is a record holding an envelope as text");
  survey->add_option("--field", options.field, "Records: the tab-separated field holding the envelope (1-based)")
      ->check(number_from(1, 1000000, "the field's number"))
      ->type_name("N")
      ->needs(survey_records);
  survey->add_flag("--json", options.json, "One JSON object per item, then a summary object, for scripts");
  survey->add_option("--html", options.html, "Also write a report page with charts to FILE")->type_name("FILE");
  survey->add_flag("-f,--force", options.force, "Replace an existing --html file");
  survey->add_flag("-q,--quiet", options.quiet, "No summary on standard output (the --html report is still written)");
  survey->add_option("IN", options.inputs, "Envelope files or folders; - or none is standard input")->type_name("FILE");

  // Checked before parsing so that the message can list the commands; nothing is parsed and the
  // status is a usage error.
  if (const auto unknown = unknown_command(argc, argv)) {
    std::fprintf(stderr, "qxenv: %s\nRun with --help for more information.\n", unknown->c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end with status 0; every real parse error is a usage error.
    // Help and version text that could not be written is a failure too.
    return finish_standard_output(app.exit(e) == 0 ? kExitOk : kExitUsage);
  }
  // With one command required, exactly one is parsed; inspect is the last left, so it is the
  // fallback of the chain.
  options.command = seal->parsed()      ? Command::kSeal
                    : open->parsed()    ? Command::kOpen
                    : check->parsed()   ? Command::kCheck
                    : migrate->parsed() ? Command::kMigrate
                    : survey->parsed()  ? Command::kSurvey
                                        : Command::kInspect;
  // The same order as the command choice above, so the GivenOptions picked always belong to the
  // command picked.
  const GivenOptions& given = seal->parsed()      ? given_seal
                              : open->parsed()    ? given_open
                              : check->parsed()   ? given_check
                              : migrate->parsed() ? given_migrate
                              : survey->parsed()  ? given_survey
                                                  : given_inspect;
  // True only for seal, open, check and survey with -a given; migrate and inspect never set
  // given.armor... inspect does, through add_format_option's default.
  const bool armor = given.armor != nullptr && given.armor->count() != 0;
  // Example: seal -a gives kBase64; seal --format hex gives kHex; seal alone gives kRaw from the
  // "raw" default.
  options.format = armor ? EnvelopeFormat::kBase64 : parse_format(format_name);
  // Also true for an explicit --format raw, which makes reading take only the ".qx" suffix instead
  // of recognising all three.
  options.format_given = armor || (given.format != nullptr && given.format->count() != 0);
  // count() tells presence even for an empty value, so --key-file "" is told apart from no
  // --key-file at all.
  options.key.file_given = given.key_file != nullptr && given.key_file->count() != 0;
  options.key.environment_given = given.key_env != nullptr && given.key_env->count() != 0;
  options.key.ring_file_given = given.key_ring != nullptr && given.key_ring->count() != 0;
  options.out_dir_given = given.out_dir != nullptr && given.out_dir->count() != 0;
  const bool files_from_given = given.files_from != nullptr && given.files_from->count() != 0;
  // -0 alone would be ignored, and an empty list name would be taken as no list: both are slips to point out.
  if (const char* slip =
          files_from_given && options.files_from.empty() ? "--files-from needs a file name"
          : options.null_separated && !files_from_given
              ? "-0 goes with --files-from FILE: it says that the names listed there end with a zero byte"
              : nullptr) {
    std::fprintf(stderr, "qxenv: %s\nRun with --help for more information.\n", slip);
    return kExitUsage;
  }
  // Also reached for survey, which has no --data-format, so its data side always follows the
  // envelope's form.
  if (options.records && options.command != Command::kMigrate) {
    // Lines carry text: hex unless base64 is asked for; the data side follows unless given.
    const FieldForm envelope_form = options.format == EnvelopeFormat::kBase64 ? FieldForm::kBase64 : FieldForm::kHex;
    // An empty data_format_name, meaning --data-format was not given, falls through to the
    // envelope's form.
    options.data_form = data_format_name == "text"     ? FieldForm::kText
                        : data_format_name == "base64" ? FieldForm::kBase64
                        : data_format_name == "hex"    ? FieldForm::kHex
                                                       : envelope_form;
  }
  // No status means the options are ready and the command should run; a status means the process
  // ends with it.
  return std::nullopt;
}

}  // namespace qxenv
