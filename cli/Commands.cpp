// seal, open and inspect over files: reading, the modern API, text forms, and safe publication of the result.
#include "cli/Commands.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

#include <qxenvelope/envelope.h>
#include <qxenvelope/session.h>
#include <qxenvelope/text.h>
#include "cli/Failure.h"
#include "cli/FileIo.h"
#include "cli/InspectReport.h"
#include "cli/ProgressBar.h"
#include "cli/Terminal.h"

namespace qxenv {
namespace {

// Envelopes are at most a few tens of kilobytes even as text; anything far beyond is not one.
constexpr std::size_t kEnvelopeInputLimit = std::size_t{1} << 20;

// Every failure line has the same form, "qxenv: FILE: MESSAGE", on standard error.
void print_failure(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "qxenv: %s: %s\n", file.c_str(), message.c_str());
}

// Raw and any value not listed fall through to the plain ".qx" suffix.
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

// Envelope bytes in the chosen form; text forms end with a newline, as text files do.
std::vector<std::uint8_t> encode_envelope(std::vector<std::uint8_t> envelope, EnvelopeFormat format) {
  // A raw envelope is returned unchanged, with no trailing newline.
  if (format == EnvelopeFormat::kRaw) {
    return envelope;
  }
  std::string text = format == EnvelopeFormat::kHex ? qx::to_hex(envelope) : qx::to_base64(envelope);
  text.push_back('\n');
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> decode_envelope(std::vector<std::uint8_t> input, EnvelopeFormat format,
                                          const std::string& name) {
  if (format == EnvelopeFormat::kRaw) {
    return input;
  }
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // An empty result means the text was not valid in the chosen form; the error names the form that
  // was expected.
  auto bytes = format == EnvelopeFormat::kHex ? qx::from_hex(text) : qx::from_base64(text);
  if (!bytes) {
    throw Failure(name, format == EnvelopeFormat::kHex ? "not valid hex text" : "not valid base64 text");
  }
  return std::move(*bytes);
}

std::vector<std::uint8_t> read_envelope(const std::string& path, EnvelopeFormat format) {
  // Input longer than the limit is refused as too long before any decoding is tried.
  std::vector<std::uint8_t> input = read_input(path, kEnvelopeInputLimit);
  if (input.size() > kEnvelopeInputLimit) {
    throw Failure(input_name(path), std::string(qx::error_message(static_cast<int>(qx::errc::too_long))));
  }
  return decode_envelope(std::move(input), format, input_name(path));
}

// Zeroes a plaintext vector on every way out of a scope.
class WipeGuard {
 public:
  // Only a reference is held, so the vector must outlive the guard; whatever the vector holds when
  // the guard is destroyed is wiped.
  explicit WipeGuard(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  ~WipeGuard() { wipe(bytes_); }
  WipeGuard(const WipeGuard&) = delete;
  WipeGuard& operator=(const WipeGuard&) = delete;

 private:
  std::vector<std::uint8_t>& bytes_;
};

void deliver(const std::string& output, std::span<const std::uint8_t> bytes, const Options& options,
             Visibility visibility) {
  // An empty output name and "-" both mean standard output.
  if (output.empty() || output == "-") {
    write_stdout(bytes);
  } else {
    publish_file(output, bytes, options.force ? Overwrite::kAllow : Overwrite::kRefuse, visibility);
  }
}

void seal_one(const Options& options, const qx::Session& session, const std::string& input, const std::string& output) {
  std::vector<std::uint8_t> data = read_input(input, qx::kMaxData);
  // Placed right after reading, so the plaintext is wiped even when the size check or seal throws.
  const WipeGuard wipe_data(data);
  // Oversized data is refused here with the library's too_long message, under the input's name.
  if (data.size() > qx::kMaxData) {
    throw Failure(input_name(input), std::string(qx::error_message(static_cast<int>(qx::errc::too_long))));
  }
  std::vector<std::uint8_t> envelope;
  try {
    envelope = session.seal(data, {.checksum = options.checksum, .compress = options.compress});
  } catch (const qx::Error& e) {
    throw Failure(input_name(input), e.what());
  }
  // The envelope is published with normal visibility, while opened plaintext below uses
  // Visibility::kPrivate.
  deliver(output, encode_envelope(std::move(envelope), options.format), options, Visibility::kNormal);
}

void open_one(const Options& options, const qx::Session& session, const std::string& input,
              const std::string& output) {
  const std::vector<std::uint8_t> envelope = read_envelope(input, options.format);
  qx::SecureBytes data;
  try {
    data = session.open(envelope);
  } catch (const qx::Error& e) {
    throw Failure(input_name(input), e.what());
  }
  deliver(output, data, options, Visibility::kPrivate);
}

// One key schedule per run, shared by every worker; the key text itself is wiped once the session is made.
qx::Session open_session(const Options& options) {
  // Called once per command run, so a batch asks for the key and builds its schedule only once.
  return qx::Session(obtain_key(options.key, options.command == Command::kSeal));
}

void process_one(const Options& options, const qx::Session& session, const std::string& input, const std::string& output) {
  if (options.command == Command::kSeal) {
    seal_one(options, session, input, output);
  } else {
    open_one(options, session, input, output);
  }
}

// Batch output name: seal appends the format's suffix; open removes it, or appends ".out" when it is missing.
std::string batch_output(const Options& options, const std::string& input) {
  // Only the file name is kept, so inputs with the same name in different directories map to the
  // same output.
  const std::string name = std::filesystem::path(input).filename().string();
  const std::string_view suffix = format_suffix(options.format);
  std::string out;
  if (options.command == Command::kSeal) {
    out = name + std::string(suffix);
  } else if (name.size() > suffix.size() && name.ends_with(suffix)) {
    out = name.substr(0, name.size() - suffix.size());
  } else {
    out = name + ".out";
  }
  return (std::filesystem::path(options.out_dir) / out).string();
}

const char* verb(Command command) { return command == Command::kSeal ? "sealed" : "opened"; }

int run_batch(const Options& options, const std::vector<std::string>& inputs) {
  std::error_code ec;
  std::filesystem::create_directories(options.out_dir, ec);
  if (ec || !std::filesystem::is_directory(options.out_dir)) {
    print_failure(options.out_dir, ec ? ec.message() : "not a directory");
    return kExitFailed;
  }
  // Two inputs with one file name would race for one output; the later ones fail instead.
  std::vector<std::string> outputs;
  // clash[i] names the earlier input that claimed the same output; it stays empty when there is no
  // clash.
  std::vector<std::string> clash(inputs.size());
  std::map<std::string, std::string> first_claim;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    outputs.push_back(batch_output(options, inputs[i]));
    const auto [it, fresh] = first_claim.emplace(outputs[i], inputs[i]);
    // The first input in list order keeps the name, whichever thread reaches it first.
    if (!fresh) clash[i] = it->second;
  }

  // The session is made only after the directory and name checks pass, then shared read-only by
  // all workers.
  const qx::Session session = open_session(options);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // hardware_concurrency may return 0, hence the floor of 1; jobs 0 means one worker per core, and
  // there are never more workers than inputs.
  const std::size_t workers = std::min<std::size_t>(options.jobs == 0 ? cores : options.jobs, inputs.size());

  ProgressBar progress(inputs.size(), stderr_is_terminal());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};
  auto work = [&] {
    // Each fetch of next hands out a distinct index, so every input is processed exactly once
    // across the threads.
    for (std::size_t i = next++; i < inputs.size(); i = next++) {
      try {
        // A clash is thrown inside the loop so that it is counted as failed and still advances the
        // progress bar.
        if (!clash[i].empty()) {
          throw Failure(inputs[i], "gives the same output name as " + clash[i]);
        }
        // Checked before reading, so an output that may not be overwritten is refused before any
        // work is done.
        check_can_create(outputs[i], options.force ? Overwrite::kAllow : Overwrite::kRefuse);
        process_one(options, session, inputs[i], outputs[i]);
      } catch (const Failure& f) {
        progress.print("qxenv: " + f.file() + ": " + f.what());
        ++failed;
      } catch (const std::exception& e) {
        progress.print("qxenv: " + inputs[i] + ": " + e.what());
        ++failed;
      }
      progress.advance();
    }
  };
  std::vector<std::jthread> pool;
  // Counting starts at 1 because the calling thread also runs work, so one worker means no extra
  // thread.
  for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  work();
  // Destroying the jthreads joins them, so every count in failed is final before it is read.
  pool.clear();  // joins

  const std::size_t bad = failed.load();
  // snprintf truncates the summary to 255 characters if the directory name is long.
  char summary[256];
  if (bad == 0) {
    std::snprintf(summary, sizeof summary, "qxenv: %s %zu of %zu files into %s", verb(options.command), inputs.size(),
                  inputs.size(), options.out_dir.c_str());
  } else {
    std::snprintf(summary, sizeof summary, "qxenv: %s %zu of %zu files into %s; %zu failed", verb(options.command),
                  inputs.size() - bad, inputs.size(), options.out_dir.c_str(), bad);
  }
  progress.print(summary);
  return bad == 0 ? kExitOk : kExitFailed;
}

// Each input is handled on its own, so a failure on one does not stop the rest; the status is
// failed if any input failed.
int run_inspect(const Options& options, const std::vector<std::string>& inputs) {
  int status = kExitOk;
  bool first = true;
  for (const std::string& input : inputs) {
    try {
      const std::vector<std::uint8_t> envelope = read_envelope(input, options.format);
      const qx::EnvelopeInfo info = qx::inspect(envelope);
      const std::string report = describe_envelope(input_name(input), info);
      // A blank line separates consecutive reports.
      std::fputs(first ? "" : "\n", stdout);
      std::fputs(report.c_str(), stdout);
      std::fflush(stdout);
      first = false;
      // The report is printed even for a malformed envelope; the structure error is then reported
      // as well, and the run fails.
      if (!info.structure_ok()) {
        print_failure(input_name(input), std::string(qx::error_message(info.structure_code)));
        status = kExitFailed;
      }
    } catch (const Failure& f) {
      print_failure(f.file(), f.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace

int run_command(const Options& options) {
  std::vector<std::string> inputs = options.inputs;
  // With no inputs, the command reads standard input.
  if (inputs.empty()) inputs.emplace_back("-");
  if (options.command == Command::kInspect) {
    return run_inspect(options, inputs);
  }

  if (!options.out_dir.empty()) {
    // Standard input has no name to build a batch output name from, so it is refused together with
    // --out-dir.
    if (std::ranges::count(inputs, std::string("-")) != 0) {
      throw UsageError("standard input has no file name to use in --out-dir");
    }
    try {
      return run_batch(options, inputs);
    } catch (const Failure& f) {
      print_failure(f.file(), f.what());
      return kExitFailed;
    }
  }
  if (inputs.size() > 1) {
    throw UsageError("several inputs need --out-dir DIR");
  }
  const std::string& input = inputs.front();
  const bool to_stdout = options.output.empty() || options.output == "-";
  // Only sealing in raw form is refused on a terminal; opened data and text forms may still go to
  // one.
  if (to_stdout && options.command == Command::kSeal && options.format == EnvelopeFormat::kRaw &&
      stdout_is_terminal()) {
    throw UsageError("refusing to write a raw envelope to a terminal: use -o FILE or --format hex|base64");
  }
  try {
    // Before asking for a key, so that nobody types one for nothing.
    if (!to_stdout) check_can_create(options.output, options.force ? Overwrite::kAllow : Overwrite::kRefuse);
    // The session is built inside the try block, so a key failure thrown as a Failure is reported
    // like any other.
    process_one(options, open_session(options), input, options.output);
  } catch (const Failure& f) {
    print_failure(f.file(), f.what());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace qxenv
