// The batch runner: naming outputs, finding inputs, early checks, the workers, and the summary.
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/messages.h"
#include "cli/operations.h"
#include "cli/path_identity.h"
#include "cli/progress.h"
#include "cli/publication.h"
#include "cli/terminal.h"
#include "cli/worker_pool.h"

namespace qxenv {
namespace {

// A list of names for --files-from is long, but not without end.
constexpr std::size_t kFileListLimit = std::size_t{64} << 20;

// Outputs of a batch are published in groups of this many (one file-system sync each).
constexpr std::size_t kPublishGroup = 64;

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

// The names --files-from lists, one a line or ending with a zero byte (-0); empty names are skipped.
std::vector<std::string> listed_names(const Options& options) {
  const std::vector<std::uint8_t> list = read_input(options.files_from, kFileListLimit);
  const char separator = options.null_separated ? '\0' : '\n';
  std::vector<std::string> names;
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
  return names;
}

// The INs, the names --files-from lists, and with -r the files below each folder, in order.
std::vector<BatchInput> batch_inputs(const Options& options) {
  std::vector<std::string> names = options.inputs;
  if (!options.files_from.empty()) {
    for (std::string& name : listed_names(options)) names.push_back(std::move(name));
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

}  // namespace

int run_batch(const Options& options, Credentials& credentials) {
  const std::vector<BatchInput> batch = batch_inputs(options);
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
  const Overwrite overwrite = overwrite_if(options.force);
  // Everything that can be known to fail is found before the key is asked for.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (early[i]) continue;
    try {
      FileStream::check_readable(inputs[i]);
      if (options.skip_existing && std::filesystem::exists(outputs[i])) {
        skip[i] = true;
        continue;
      }
      check_can_create(outputs[i], overwrite);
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
  const std::size_t wanted = std::min(workers_wanted(options.jobs), batch.size());
  const std::size_t workers = credentials.parallel_limit(wanted);
  if (workers < wanted) {
    notice(options, std::to_string(workers) + " files at a time, not " + std::to_string(wanted) +
                        ": that is what free memory allows for scrypt's " +
                        std::to_string(std::size_t{1} << options.work_factor >> 10) + " MiB per file");
  }

  Progress progress = Progress::bar(batch.size(), stderr_is_terminal() && !options.quiet);
  GroupPublisher publisher(kPublishGroup);
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> skipped{0};
  const auto report = [&](const Failure& f) {
    progress.print(failure_line(f.file(), f.what()));
    ++failed;
  };
  const Deliver to_group = [&](const std::string& output, std::span<const std::uint8_t> bytes, Visibility visibility) {
    if (is_standard_output(output)) return FileStream::standard_output().write_all(bytes);
    for (const Failure& f : publisher.add(output, bytes, overwrite, visibility)) report(f);
  };
  const std::size_t taken = share_work(batch.size(), workers, [&](std::size_t i) {
    if (options.fail_fast && failed.load() != 0) return false;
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
    return true;
  });
  for (const Failure& f : publisher.flush()) report(f);

  // Reported only now: every output counted as done is durable.
  const std::size_t bad = failed.load();
  const std::size_t left_alone = skipped.load();
  const std::size_t attempted = options.fail_fast && bad != 0 ? taken : batch.size();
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

}  // namespace qxenv
