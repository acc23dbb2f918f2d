// Batch inputs and outputs: the inputs named, listed (--files-from) or found (-r), and the name of each output.
#include "cli/batch_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"

namespace qxenv {
namespace {

namespace fs = std::filesystem;

// No path is longer; a longer "name" means the list is not one name a line (or a zero-separated list without -0).
constexpr std::size_t kMaxListedName = 4096;

constexpr std::array<std::string_view, 3> kSuffixes = {".qx.hex", ".qx.b64", ".qx"};

std::string_view format_suffix(EnvelopeFormat format) {
  switch (format) {
    case EnvelopeFormat::kHex:
      return kSuffixes[0];
    case EnvelopeFormat::kBase64:
      return kSuffixes[1];
    case EnvelopeFormat::kRaw:
      break;
  }
  return kSuffixes[2];
}

// The envelope suffix of `name` that open removes: the one of the form asked for, or with forms recognised, any.
std::optional<std::string_view> read_suffix(const Options& options, const std::string& name) {
  const auto has = [&name](std::string_view suffix) { return name.size() > suffix.size() && name.ends_with(suffix); };
  if (options.format_given) {
    const std::string_view suffix = format_suffix(options.format);
    return has(suffix) ? std::optional(suffix) : std::nullopt;
  }
  for (const std::string_view suffix : kSuffixes) {
    if (has(suffix)) return suffix;
  }
  return std::nullopt;
}

// Walks `folder` and adds its regular files to `found`, and every folder below it that cannot be read (which
// then fails as an input of its own, named, while the rest goes on). Symbolic links to files are taken; links to
// folders are not followed, so that a link to an ancestor cannot loop and a tree is taken as it is. `seen` holds
// the folders walked, against loops that links do not make (bind mounts).
void walk(const fs::path& folder, std::vector<std::string>& found, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && !seen.emplace(st.st_dev, st.st_ino).second) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> subfolders;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    const fs::file_status own = it->symlink_status(status_ec);
    if (status_ec) continue;
    if (fs::is_directory(own)) {
      subfolders.push_back(it->path());
    } else if (fs::is_regular_file(own) || (fs::is_symlink(own) && fs::is_regular_file(it->status(status_ec)))) {
      found.push_back(it->path().string());
    }
  }
  if (ec) {
    found.push_back(folder.string());  // fails when opened, with the system's reason
    return;
  }
  for (const fs::path& sub : subfolders) walk(sub, found, seen);
}

// `name` as the batch's input, or with -r and a folder, the files below it.
void add_input(const Options& options, std::string name, std::vector<BatchInput>& inputs) {
  std::error_code ec;
  if (options.recursive && fs::is_directory(name, ec)) {
    std::vector<std::string> found;
    std::set<std::pair<dev_t, ino_t>> seen;
    walk(name, found, seen);
    std::ranges::sort(found);  // directory order is arbitrary; the run's order is not
    for (std::string& file : found) {
      std::string relative = fs::path(file).lexically_relative(name).string();
      if (relative == ".") relative = fs::path(name).filename().string();  // the folder itself failed
      inputs.push_back({std::move(file), batch_output(options, relative)});
    }
  } else {
    std::string output = batch_output(options, fs::path(name).filename().string());
    inputs.push_back({std::move(name), std::move(output)});
  }
}

// The names --files-from lists, one a line or ending with a zero byte (-0), added to `inputs`; empty names are
// skipped. Read a piece at a time, so that a list of millions of names holds the inputs and not the list too.
void add_listed_names(const Options& options, std::vector<BatchInput>& inputs) {
  const std::string shown = display_name(input_name(options.files_from));
  std::optional<FileStream> stream;
  try {
    stream.emplace(FileStream::open_for_read(options.files_from));
  } catch (const Failure& f) {
    throw UsageError(shown + ": cannot read the file list: " + f.what());
  }
  const char separator = options.null_separated ? '\0' : '\n';
  const char* const unit = options.null_separated ? "name " : "line ";
  std::size_t number = 0;  // of the name being read, for messages
  std::string name;
  const auto finish = [&] {
    ++number;
    if (!name.empty()) add_input(options, std::move(name), inputs);
    name = std::string();
  };
  std::array<char, 65536> buffer{};
  for (;;) {
    std::size_t n = 0;
    try {
      n = stream->read_some(buffer);
    } catch (const Failure& f) {
      throw UsageError(shown + ": cannot read the file list: " + f.what());
    }
    if (n == 0) break;
    std::string_view piece(buffer.data(), n);
    while (!piece.empty()) {
      const std::size_t end = piece.find(separator);
      const std::string_view part = piece.substr(0, end);
      // A zero byte in a name would end the path early and name another file.
      if (part.find('\0') != std::string_view::npos) {
        throw UsageError(shown + ": " + unit + std::to_string(number + 1) +
                         " holds a zero byte: for a list of zero-separated names use -0");
      }
      if (name.size() + part.size() > kMaxListedName) {
        throw UsageError(shown + ": " + unit + std::to_string(number + 1) + " is longer than " +
                         std::to_string(kMaxListedName) + " bytes: not a list of file names" +
                         (options.null_separated ? " separated by zero bytes" : " one a line (-0 for zero bytes)"));
      }
      name.append(part);
      if (end == std::string_view::npos) break;
      finish();
      piece.remove_prefix(end + 1);
    }
  }
  if (!name.empty()) finish();
}

}  // namespace

std::string batch_output(const Options& options, const std::string& relative) {
  const fs::path relative_path(relative);
  const std::string name = relative_path.filename().string();
  std::string out;
  if (options.command == Command::kSeal) {
    out = name + std::string(format_suffix(options.format));
  } else {
    const std::optional<std::string_view> suffix = read_suffix(options, name);
    out = suffix ? name.substr(0, name.size() - suffix->size()) : name + ".out";
  }
  if (options.command == Command::kMigrate) out += ".age";
  return (fs::path(options.out_dir) / relative_path.parent_path() / out).string();
}

std::vector<BatchInput> batch_inputs(const Options& options) {
  std::vector<BatchInput> inputs;
  for (const std::string& name : options.inputs) add_input(options, name, inputs);
  if (!options.files_from.empty()) add_listed_names(options, inputs);
  return inputs;
}

}  // namespace qxenv
