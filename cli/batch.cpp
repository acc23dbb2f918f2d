// The batch runner: naming outputs, finding inputs, early checks, the workers, and the summary.
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_inputs.h"
#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/messages.h"
#include "cli/operations.h"
#include "cli/path_identity.h"
#include "cli/progress.h"
#include "cli/publication.h"
#include "cli/temporary_files.h"
#include "cli/terminal.h"
#include "cli/worker_pool.h"

namespace qxenv {
namespace {

// Outputs of a batch are published in groups of this many (one file-system sync each), or sooner, once the first of
// a group has waited kPublishWait: an interrupted run then loses at most the last moments of its work.
constexpr std::size_t kPublishGroup = 64;
constexpr std::chrono::milliseconds kPublishWait{1000};

const char* verb(Command command) {
  return command == Command::kSeal ? "sealed" : command == Command::kMigrate ? "migrated" : "opened";
}

// The folders the outputs go into, each once, in order.
std::vector<std::string> output_folders(const std::vector<BatchInput>& batch) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const BatchInput& input : batch) {
    std::string folder = folder_of(input.output);
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace

int run_batch(const Options& options, Credentials& credentials) {
  // Per input only what a batch of millions needs: its two names and a flag. Failures known before any work are
  // few, and kept aside.
  const std::vector<BatchInput> batch = batch_inputs(options);
  std::map<std::size_t, Failure> early;         // a failure known before any work, by input
  std::vector<bool> skip(batch.size(), false);  // --skip-existing: an output that is there already
  // Two inputs with one output name would race for one output; the later ones fail instead.
  {
    std::vector<std::size_t> by_output(batch.size());
    std::iota(by_output.begin(), by_output.end(), std::size_t{0});
    std::ranges::stable_sort(by_output, {}, [&](std::size_t i) -> const std::string& { return batch[i].output; });
    for (std::size_t k = 1; k < by_output.size(); ++k) {
      const BatchInput& first = batch[by_output[k - 1]];
      const std::size_t later = by_output[k];
      if (batch[later].output != first.output) continue;
      // Equal outputs sort by input order, so the first of a run claims the name.
      std::size_t claimer = k - 1;
      while (early.contains(by_output[claimer])) --claimer;
      early.emplace(later,
                    Failure(batch[later].path, "gives the same output name as " + batch[by_output[claimer]].path));
    }
  }
  // An output that is one of the inputs would be overwritten before it is read. (An output that does not exist
  // yet cannot be an input that does; one that does not exist fails as an input.)
  const FileSet input_files(batch, [](const BatchInput& b) -> const std::string& { return b.path; });
  for (const BatchInput& b : batch) {
    if (const std::string* input = input_files.find(b.output)) {
      throw UsageError(b.output + " is both an output and the input " + *input + ": nothing was done");
    }
  }
  const Overwrite overwrite = overwrite_if(options.force);
  // Everything that can be known to fail is found before the key is asked for.
  std::size_t to_do = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (early.contains(i)) continue;
    try {
      FileStream::check_readable(batch[i].path);
      if (options.skip_existing && already_there(batch[i].output)) {
        skip[i] = true;
        continue;
      }
      check_can_create(batch[i].output, overwrite);
      ++to_do;
    } catch (const AlreadyExists& f) {
      if (options.skip_existing) {
        skip[i] = true;  // there now, though not a moment ago
      } else {
        early.emplace(i, f);
      }
    } catch (const Failure& f) {
      early.emplace(i, f);
    }
  }

  std::atomic<std::size_t> published{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> skipped{0};
  const auto summarise = [&](Progress& progress) {
    // Reported only now: every output counted as done is durable.
    const std::size_t done = published.load();
    const std::size_t bad = failed.load();
    const std::size_t left_alone = skipped.load();
    std::string summary = "qxenv: " + std::string(verb(options.command)) + " ";
    summary += bad == 0 && left_alone == 0 && done == batch.size()
                   ? count_of(done, "file")
                   : std::to_string(done) + " of " + count_of(batch.size(), "file");
    summary += " into " + display_name(options.out_dir);
    if (left_alone != 0) summary += "; " + std::to_string(left_alone) + " skipped (already there)";
    if (bad != 0) summary += "; " + std::to_string(bad) + " failed";
    if (options.fail_fast && bad != 0 && done + bad + left_alone < batch.size()) {
      summary += "; stopped at the first failure";
    }
    if (!options.quiet || bad != 0) progress.print(summary);
    return bad == 0 ? kExitOk : kExitFailed;
  };

  // Nothing left to do: no key asked for and no folder made, as a single run refuses before either.
  if (to_do == 0) {
    Progress quiet = Progress::bar(0, false);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (options.fail_fast && failed.load() != 0) break;
      if (const auto it = early.find(i); it != early.end()) {
        print_failure(it->second.file(), it->second.what());
        ++failed;
      } else {
        ++skipped;
      }
    }
    return summarise(quiet);
  }

  credentials.unlock();
  // Created only once the key is good, so that a refused key leaves nothing behind.
  std::error_code ec;
  std::filesystem::create_directories(options.out_dir, ec);
  if (ec || !std::filesystem::is_directory(options.out_dir)) {
    print_failure(options.out_dir, ec ? ec.message() : "not a directory");
    return kExitFailed;
  }
  // What a killed run left where this one writes: its temporary files, wiped and removed.
  std::size_t left_behind = 0;
  for (const std::string& folder : output_folders(batch)) left_behind += remove_left_behind(folder);
  if (left_behind != 0) {
    notice(options, "wiped and removed " + count_of(left_behind, "temporary file") +
                        " that an interrupted run left in " + options.out_dir);
  }
  const std::size_t wanted = std::min(workers_wanted(options.jobs), batch.size());
  const std::size_t workers = credentials.parallel_limit(wanted);
  if (workers < wanted) {
    notice(options, std::to_string(workers) + " files at a time, not " + std::to_string(wanted) +
                        ": that is what free memory allows for scrypt's " +
                        std::to_string(std::size_t{1} << options.work_factor >> 10) + " MiB per file");
  }

  Progress progress = Progress::bar(batch.size(), stderr_is_terminal() && !options.quiet);
  const auto report = [&](const Failure& f) {
    progress.print(failure_line(f.file(), f.what()));
    ++failed;
  };
  // An output another run published meanwhile is skipped, as if it had been there from the start.
  const auto refused = [&](const Failure& f) {
    if (options.skip_existing && dynamic_cast<const AlreadyExists*>(&f) != nullptr) {
      ++skipped;
    } else {
      report(f);
    }
  };
  GroupPublisher publisher(kPublishGroup, kPublishWait, [&](const std::string&, const Failure* failure) {
    if (failure == nullptr) {
      ++published;
    } else {
      refused(*failure);
    }
  });
  const Deliver to_group = [&](const std::string& output, std::span<const std::uint8_t> bytes, Visibility visibility) {
    if (!is_standard_output(output)) return publisher.add(output, bytes, overwrite, visibility);
    FileStream::standard_output().write_all(bytes);
    ++published;
  };
  share_work(batch.size(), workers, [&](std::size_t i) {
    if (options.fail_fast && failed.load() != 0) return false;
    try {
      if (const auto it = early.find(i); it != early.end()) throw it->second;
      if (skip[i] || (options.skip_existing && already_there(batch[i].output))) {
        ++skipped;
      } else {
        process_one(options, credentials, batch[i].path, batch[i].output, to_group);
      }
    } catch (const Failure& f) {
      refused(f);
    } catch (const std::exception& e) {
      report(Failure(batch[i].path, e.what()));
    }
    progress.advance();
    return true;
  });
  publisher.finish();
  return summarise(progress);
}

}  // namespace qxenv
