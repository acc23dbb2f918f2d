// Which file a path names: standard input and output in their several spellings, and two paths that are one file.
#pragma once

#include <cstdint>
#include <string>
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
// without comparing every pair. It keeps pointers to the paths, not copies: they must outlive the set.
class FileSet {
 public:
  // The paths `path_of` gives for each of `items`.
  template <class Range, class PathOf>
  FileSet(const Range& items, PathOf path_of) {
    for (const auto& item : items) add(path_of(item));
    index();
  }
  // The member that `path` names, or null. A path that does not exist names no existing file.
  [[nodiscard]] const std::string* find(const std::string& path) const;

 private:
  struct File {
    std::uint64_t device;
    std::uint64_t inode;
    const std::string* path;
  };
  void add(const std::string& path);
  void index();

  std::vector<File> files_;  // sorted by device and inode once made
};

}  // namespace qxenv
