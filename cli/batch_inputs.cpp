// Batch inputs and outputs: the inputs named, listed (--files-from) or found (-r), and the name of each output.
#include "cli/batch_inputs.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/file_stream.h"

namespace qxenv {
namespace {

// A list of names for --files-from is long, but not without end.
constexpr std::size_t kFileListLimit = std::size_t{64} << 20;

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

}  // namespace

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

}  // namespace qxenv
