// seal, open and inspect over files: reading, the modern API, text forms, and safe publication of the result.
#include "cli/commands.h"

#include <qxenvelope/envelope.h>
#include <qxenvelope/session.h>
#include <qxenvelope/text.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "age/armor.h"
#include "cli/credentials.h"
#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_io.h"
#include "cli/inspect_report.h"
#include "cli/progress_bar.h"
#include "cli/records.h"
#include "cli/secret_line.h"
#include "cli/terminal.h"

namespace qxenv {
namespace {

// Envelopes are at most a few tens of kilobytes even as text; anything far beyond is not one.
constexpr std::size_t kEnvelopeInputLimit = std::size_t{1} << 20;

void print_failure(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "qxenv: %s: %s\n", display_name(file).c_str(), display_name(message).c_str());
}

// Notices say what the tool did on the user's behalf or could not check; -q silences them.
void notice(const Options& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "qxenv: %s\n", display_name(text).c_str());
}

std::string_view format_suffix(EnvelopeFormat format) {
  switch (format) {
    case EnvelopeFormat::kHex:
      return ".qx.hex";
    case EnvelopeFormat::kBase64:
      return ".qx.b64";
    case EnvelopeFormat::kRaw:
      break;
  }
  return ".qx";
}

// Base64 lines are this long, as in PEM and age's armour; readers take any line breaks.
constexpr std::size_t kBase64Columns = 64;

// Envelope bytes in the chosen form; text forms end with a newline, as text files do, and base64 is wrapped.
std::vector<std::uint8_t> encode_envelope(std::vector<std::uint8_t> envelope, EnvelopeFormat format) {
  if (format == EnvelopeFormat::kRaw) {
    return envelope;
  }
  std::string text;
  if (format == EnvelopeFormat::kHex) {
    text = qx::to_hex(envelope) + "\n";
  } else {
    const std::string line = qx::to_base64(envelope);
    for (std::size_t at = 0; at < line.size(); at += kBase64Columns) {
      text.append(line, at, kBase64Columns).push_back('\n');
    }
    if (line.empty()) text.push_back('\n');
  }
  return {text.begin(), text.end()};
}

// Hex text as PostgreSQL prints bytea ("\\x" before the digits) is hex text too.
std::string_view without_bytea_prefix(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text.substr(start, 2) == "\\x") text.remove_prefix(start + 2);
  return text;
}

std::optional<std::vector<std::uint8_t>> decode_text(std::string_view text, EnvelopeFormat format) {
  return format == EnvelopeFormat::kHex ? qx::from_hex(without_bytea_prefix(text)) : qx::from_base64(text);
}

bool starts_with_magic(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 'Q' && bytes[1] == 'X' && bytes[2] == 0;
}

// The text form the input is in, when it is not a raw envelope but hex or base64 text of one.
std::optional<EnvelopeFormat> text_form_of(const std::vector<std::uint8_t>& input) {
  if (starts_with_magic(input)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  for (const EnvelopeFormat format : {EnvelopeFormat::kHex, EnvelopeFormat::kBase64}) {
    const auto bytes = decode_text(text, format);
    if (bytes && starts_with_magic(*bytes)) return format;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> decode_envelope(std::vector<std::uint8_t> input, const Options& options,
                                          const std::string& name) {
  EnvelopeFormat format = options.format;
  if (format == EnvelopeFormat::kRaw) {
    const std::optional<EnvelopeFormat> text_form = text_form_of(input);
    if (!text_form) return input;
    // Read as asked for, a text form would only give "length or header fields do not fit together".
    if (options.format_given) {
      throw Failure(name, std::string("not a raw envelope but ") +
                              (*text_form == EnvelopeFormat::kHex ? "hex" : "base64") + " text of one: use --format " +
                              (*text_form == EnvelopeFormat::kHex ? "hex" : "base64"));
    }
    format = *text_form;
  }
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto bytes = decode_text(text, format);
  if (!bytes) {
    throw Failure(name, format == EnvelopeFormat::kHex ? "not valid hex text" : "not valid base64 text");
  }
  return std::move(*bytes);
}

std::vector<std::uint8_t> read_envelope(const std::string& path, const Options& options) {
  std::vector<std::uint8_t> input = read_input(path, kEnvelopeInputLimit);
  if (input.size() > kEnvelopeInputLimit) {
    throw Failure(input_name(path), std::string(qx::error_message(static_cast<int>(qx::errc::too_long))));
  }
  return decode_envelope(std::move(input), options, input_name(path));
}

// Where a finished output goes: published at once (single runs), or to a batch's group publisher.
using Deliver = std::function<void(const std::string& output, std::span<const std::uint8_t> bytes, Visibility)>;

Deliver deliver_now(const Options& options) {
  return [&options](const std::string& output, std::span<const std::uint8_t> bytes, Visibility visibility) {
    if (is_standard_output(output)) {
      write_stdout(bytes);
    } else {
      publish_file(output, bytes, options.force ? Overwrite::kAllow : Overwrite::kRefuse, visibility);
    }
  };
}

void seal_one(const Options& options, const qx::Session& session, const std::string& input, const std::string& output,
              const Deliver& deliver) {
  std::vector<std::uint8_t> data = read_input(input, qx::kMaxData);
  const ScopedWipe wipe_data(data);
  if (data.size() > qx::kMaxData) {
    throw Failure(input_name(input), std::string(qx::error_message(static_cast<int>(qx::errc::too_long))));
  }
  std::vector<std::uint8_t> envelope;
  try {
    envelope = session.seal(data, {.checksum = options.checksum, .compress = options.compress});
  } catch (const qx::Error& e) {
    throw Failure(input_name(input), e.what());
  }
  if (options.checksum && !qx::inspect(envelope).has_checksum()) {
    notice(options, input_name(input) + ": the checksum of this data is 0, which means none: no checksum stored");
  }
  deliver(output, encode_envelope(std::move(envelope), options.format), Visibility::kNormal);
}

// The data of the envelope in `input`; open and migrate fail alike, with the same messages.
qx::SecureBytes open_envelope(const Options& options, const qx::Session& session, const std::string& input) {
  const std::vector<std::uint8_t> envelope = read_envelope(input, options);
  qx::SecureBytes data;
  try {
    data = session.open(envelope);
  } catch (const qx::Error& e) {
    throw Failure(input_name(input), e.what());
  }
  // Without a checksum a wrong key gives data of the right length that is not the data.
  static std::once_flag said;
  if (!qx::inspect(envelope).has_checksum()) {
    std::call_once(said, [&] { notice(options, "no checksum stored: the key was not verified"); });
  }
  return data;
}

// The data goes from the envelope into the age file without touching the disk.
void migrate_one(const Options& options, const Credentials& credentials, const std::string& input,
                 const std::string& output, const Deliver& deliver) {
  const qx::SecureBytes data = open_envelope(options, credentials.session(), input);
  const std::vector<std::uint8_t> file = credentials.age()->encrypt(data);
  if (!options.age_armor) return deliver(output, file, Visibility::kNormal);
  const std::string armoured = qx::age::armor(file);
  deliver(output, {reinterpret_cast<const std::uint8_t*>(armoured.data()), armoured.size()}, Visibility::kNormal);
}

void process_one(const Options& options, const Credentials& credentials, const std::string& input,
                 const std::string& output, const Deliver& deliver) {
  switch (options.command) {
    case Command::kSeal:
      return seal_one(options, credentials.session(), input, output, deliver);
    case Command::kMigrate:
      return migrate_one(options, credentials, input, output, deliver);
    default:
      return deliver(output, open_envelope(options, credentials.session(), input), Visibility::kPrivate);
  }
}

// Batch output name: seal appends the format's suffix; open removes it, or appends ".out" when it is missing;
// migrate names its output as open would, with ".age" appended. `relative` is the input's file name, or with -r
// its path below the folder given.
std::string batch_output(const Options& options, const std::string& relative) {
  const std::filesystem::path relative_path(relative);
  const std::string name = relative_path.filename().string();
  const std::string_view suffix = format_suffix(options.format);
  std::string out;
  if (options.command == Command::kSeal) {
    out = name + std::string(suffix);
  } else if (name.size() > suffix.size() && name.ends_with(suffix)) {
    out = name.substr(0, name.size() - suffix.size());
  } else {
    out = name + ".out";
  }
  if (options.command == Command::kMigrate) out += ".age";
  return (std::filesystem::path(options.out_dir) / relative_path.parent_path() / out).string();
}

// One input of a batch: its path, and the name its output is made from.
struct BatchInput {
  std::string path;
  std::string relative;
};

// The INs, the names --files-from lists, and with -r the files below each folder, in order.
std::vector<BatchInput> batch_inputs(const Options& options, const std::vector<std::string>& given) {
  std::vector<std::string> names = given;
  if (!options.files_from.empty()) {
    const std::vector<std::uint8_t> list = read_input(options.files_from, std::size_t{64} << 20);
    const char separator = options.null_separated ? '\0' : '\n';
    std::string name;
    for (const std::uint8_t byte : list) {
      if (static_cast<char>(byte) == separator) {
        if (!name.empty()) names.push_back(name);
        name.clear();
      } else {
        name += static_cast<char>(byte);
      }
    }
    if (!name.empty()) names.push_back(name);
  }
  std::vector<BatchInput> inputs;
  for (const std::string& name : names) {
    std::error_code ec;
    if (options.recursive && std::filesystem::is_directory(name, ec)) {
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(name, ec)) {
        if (entry.is_regular_file()) found.push_back(entry.path().string());
      }
      std::ranges::sort(found);  // directory order is arbitrary; the run's order is not
      for (const std::string& file : found) {
        inputs.push_back({file, std::filesystem::path(file).lexically_relative(name).string()});
      }
    } else {
      inputs.push_back({name, std::filesystem::path(name).filename().string()});
    }
  }
  return inputs;
}

const char* verb(Command command) {
  return command == Command::kSeal ? "sealed" : command == Command::kMigrate ? "migrated" : "opened";
}

// "1 file", "3 files".
std::string files(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// Outputs of a batch are published in groups of this many (one file-system sync each).
constexpr std::size_t kPublishGroup = 64;

int run_batch(const Options& options, Credentials& credentials, const std::vector<BatchInput>& batch) {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<std::optional<Failure>> early(batch.size());  // a failure known before any work
  std::vector<bool> skip(batch.size(), false);              // --skip-existing: an output that is there already
  // Two inputs with one output name would race for one output; the later ones fail instead.
  std::map<std::string, std::string> first_claim;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    inputs.push_back(batch[i].path);
    outputs.push_back(batch_output(options, batch[i].relative));
    const auto [it, fresh] = first_claim.emplace(outputs[i], inputs[i]);
    if (!fresh) early[i] = Failure(inputs[i], "gives the same output name as " + it->second);
  }
  // An output that is one of the inputs would be overwritten before it is read. (An output that does not exist
  // yet cannot be an input that does; one that does not exist fails as an input.)
  const FileSet input_files(inputs);
  for (const std::string& output : outputs) {
    if (const std::string* input = input_files.find(output)) {
      throw UsageError(output + " is both an output and the input " + *input + ": nothing was done");
    }
  }
  // Everything that can be known to fail is found before the key is asked for.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (early[i]) continue;
    try {
      check_readable(inputs[i]);
      if (options.skip_existing && std::filesystem::exists(outputs[i])) {
        skip[i] = true;
        continue;
      }
      check_can_create(outputs[i], options.force ? Overwrite::kAllow : Overwrite::kRefuse);
    } catch (const Failure& f) {
      early[i] = f;
    }
  }

  credentials.unlock();
  // Created only once the key is good, so that a refused key leaves nothing behind.
  std::error_code ec;
  std::filesystem::create_directories(options.out_dir, ec);
  if (ec || !std::filesystem::is_directory(options.out_dir)) {
    print_failure(options.out_dir, ec ? ec.message() : "not a directory");
    return kExitFailed;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = std::min<std::size_t>(options.jobs == 0 ? cores : options.jobs, batch.size());
  const std::size_t workers = credentials.parallel_limit(wanted);
  if (workers < wanted) {
    notice(options, std::to_string(workers) + " files at a time, not " + std::to_string(wanted) +
                        ": that is what free memory allows for scrypt's " +
                        std::to_string(std::size_t{1} << options.work_factor >> 10) + " MiB per file");
  }

  ProgressBar progress(batch.size(), stderr_is_terminal() && !options.quiet);
  GroupPublisher publisher(kPublishGroup);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> skipped{0};
  const auto report = [&](const Failure& f) {
    progress.print("qxenv: " + display_name(f.file()) + ": " + display_name(f.what()));
    ++failed;
  };
  const Overwrite overwrite = options.force ? Overwrite::kAllow : Overwrite::kRefuse;
  const Deliver to_group = [&](const std::string& output, std::span<const std::uint8_t> bytes, Visibility visibility) {
    if (is_standard_output(output)) return write_stdout(bytes);
    for (const Failure& f : publisher.add(output, bytes, overwrite, visibility)) report(f);
  };
  auto work = [&] {
    for (std::size_t i = next++; i < batch.size(); i = next++) {
      if (options.fail_fast && failed.load() != 0) break;
      try {
        if (early[i]) throw *early[i];
        if (skip[i]) {
          ++skipped;
        } else {
          process_one(options, credentials, inputs[i], outputs[i], to_group);
        }
      } catch (const Failure& f) {
        report(f);
      } catch (const std::exception& e) {
        report(Failure(inputs[i], e.what()));
      }
      progress.advance();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
  }
  for (const Failure& f : publisher.flush()) report(f);

  // Reported only now: every output counted as done is durable.
  const std::size_t bad = failed.load();
  const std::size_t left_alone = skipped.load();
  const std::size_t attempted = options.fail_fast && bad != 0 ? std::min(next.load(), batch.size()) : batch.size();
  const std::size_t done = attempted - bad - left_alone;
  std::string summary = "qxenv: " + std::string(verb(options.command)) + " ";
  summary += bad == 0 && left_alone == 0 && attempted == batch.size()
                 ? files(done)
                 : std::to_string(done) + " of " + files(batch.size());
  summary += " into " + display_name(options.out_dir);
  if (left_alone != 0) summary += "; " + std::to_string(left_alone) + " skipped (already there)";
  if (bad != 0) summary += "; " + std::to_string(bad) + " failed";
  if (options.fail_fast && bad != 0 && attempted < batch.size()) summary += "; stopped at the first failure";
  if (!options.quiet || bad != 0) progress.print(summary);
  return bad == 0 ? kExitOk : kExitFailed;
}

// Opens every envelope with the key and throws the data away: whether the key is the right one, without writing
// a byte of plaintext anywhere.
int run_check(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) check_readable(input);
  credentials.unlock();
  const qx::Session& session = credentials.session();
  int status = kExitOk;
  for (const std::string& input : inputs) {
    try {
      const std::vector<std::uint8_t> envelope = read_envelope(input, options);
      try {
        static_cast<void>(session.open(envelope));
      } catch (const qx::Error& e) {
        throw Failure(input_name(input), e.what());
      }
      if (!options.quiet) {
        const bool verified = qx::inspect(envelope).has_checksum();
        std::printf("%s: %s\n", display_name(input_name(input)).c_str(),
                    verified ? "opens, checksum verified" : "opens, but stores no checksum: the key was not verified");
      }
    } catch (const Failure& f) {
      print_failure(f.file(), f.what());
      status = kExitFailed;
    }
  }
  return finish_standard_output(status);
}

int run_inspect(const Options& options, const std::vector<std::string>& inputs) {
  int status = kExitOk;
  bool first = true;
  for (const std::string& input : inputs) {
    try {
      const std::vector<std::uint8_t> envelope = read_envelope(input, options);
      const qx::EnvelopeInfo info = qx::inspect(envelope);
      const std::string report =
          options.json ? describe_envelope_json(input_name(input), info) : describe_envelope(input_name(input), info);
      std::fputs(first || options.json ? "" : "\n", stdout);
      std::fputs(report.c_str(), stdout);
      std::fflush(stdout);
      first = false;
      if (!info.structure_ok()) {
        print_failure(input_name(input), std::string(qx::error_message(info.structure_code)));
        status = kExitFailed;
      }
    } catch (const Failure& f) {
      print_failure(f.file(), f.what());
      status = kExitFailed;
    }
  }
  // A report that did not arrive is a failure like any other.
  return finish_standard_output(status);
}

// The run, once the command line is known to be usable; failures of the operation propagate as Failure.
int dispatch(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  if (options.command == Command::kCheck) return run_check(options, credentials, inputs);
  if (options.records) {
    if (options.age_armor) throw UsageError("--records writes age files in base64 in their field: -a does not apply");
    if (options.out_dir_given) throw UsageError("--records writes one stream: use -o, not --out-dir");
    if (options.format_given && options.format == EnvelopeFormat::kRaw) {
      throw UsageError("--records carries envelopes as text: use --format hex or base64");
    }
    if (!is_standard_output(options.output)) {
      for (const std::string& input : inputs) {
        if (input != "-" && same_file(input, options.output)) {
          throw UsageError(options.output + " is both an input and the output: nothing was done");
        }
      }
    }
    return run_records(options, credentials, inputs);
  }
  if (options.out_dir_given && options.out_dir.empty()) throw UsageError("--out-dir needs a directory name");
  if (!options.out_dir_given && options.jobs != 0) throw UsageError("-j goes with --out-dir (a batch)");
  const bool batch_only =
      options.skip_existing || options.fail_fast || options.recursive || !options.files_from.empty();
  if (batch_only && !options.out_dir_given) {
    throw UsageError("--skip-existing, --fail-fast, -r and --files-from go with --out-dir (a batch)");
  }
  if (options.out_dir_given) {
    if (std::ranges::count(options.inputs, std::string("-")) != 0 ||
        (options.inputs.empty() && options.files_from.empty())) {
      throw UsageError("standard input has no file name to use in --out-dir");
    }
    return run_batch(options, credentials, batch_inputs(options, options.inputs));
  }
  if (inputs.size() > 1) {
    throw UsageError("several inputs need --out-dir DIR");
  }
  const std::string& input = inputs.front();
  const bool to_stdout = is_standard_output(options.output);
  if (to_stdout && options.command == Command::kSeal && options.format == EnvelopeFormat::kRaw &&
      stdout_is_terminal()) {
    throw UsageError("refusing to write a raw envelope to a terminal: use -o FILE or --format hex|base64");
  }
  if (to_stdout && options.command == Command::kMigrate && !options.age_armor && stdout_is_terminal()) {
    throw UsageError("refusing to write a binary age file to a terminal: use -o FILE or -a");
  }
  if (!to_stdout && input != "-" && same_file(input, options.output)) {
    throw UsageError(options.output + " is both the input and the output: nothing was done");
  }
  // Before asking for a key, so that nobody types one for nothing.
  check_readable(input);
  if (!to_stdout) check_can_create(options.output, options.force ? Overwrite::kAllow : Overwrite::kRefuse);
  credentials.unlock();
  process_one(options, credentials, input, options.output, deliver_now(options));
  return kExitOk;
}

}  // namespace

int run_command(const Options& options) {
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.emplace_back("-");
  if (options.command == Command::kInspect) {
    return run_inspect(options, inputs);
  }
  // A batch reads only the files it names (and --files-from); a single run reads its input, standard input by default.
  const bool data_from_stdin = std::ranges::any_of(options.out_dir_given ? options.inputs : inputs, is_standard_input);
  Credentials credentials(options, data_from_stdin);
  try {
    return dispatch(options, credentials, inputs);
  } catch (const Failure& f) {
    print_failure(f.file(), f.what());
    return kExitFailed;
  }
}

}  // namespace qxenv
