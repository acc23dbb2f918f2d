// Which file a path names: standard input and output in their several spellings, and two paths that are one file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qxenv {

// Whether `path` names standard input: "-", one of its names, or the file standard input was opened on.
[[nodiscard]] bool is_standard_input(const std::string& path);

// Whether an output path means standard output: empty, "-", or one of standard output's own names, which are
// written to as they are (never replaced, so no --force is needed).
[[nodiscard]] bool is_standard_output(const std::string& path);

// Whether two paths name the same file: the same device and inode, or, for what does not exist yet, the same
// path once normalised.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// The folder a file at `path` is in: its parent, or "." for a bare name.
[[nodiscard]] std::string folder_of(const std::string& path);

// The files a set of paths names (device and inode), to ask of many other paths whether they name one of them
// without comparing every pair.
class FileSet {
 public:
  explicit FileSet(const std::vector<std::string>& paths);
  // The member that `path` names, or null. A path that does not exist names no existing file.
  [[nodiscard]] const std::string* find(const std::string& path) const;

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_;
};

}  // namespace qxenv
