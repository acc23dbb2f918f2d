// Path identity by device and inode, with stat.
#include "cli/path_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace qxenv {

// The listed spellings answer without a system call. Any other path counts only if it has the same
// device and inode as descriptor 0 and is not a character device.
bool is_standard_input(const std::string& path) {
  if (path == "-" || path == "/dev/stdin" || path == "/proc/self/fd/0" || path == "/dev/fd/0") return true;
  struct stat named {};
  struct stat input {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino && !S_ISCHR(named.st_mode);
}

bool is_standard_output(const std::string& path) {
  return path.empty() || path == "-" || path == "/dev/stdout" || path == "/proc/self/fd/1" || path == "/dev/fd/1";
}

// Paths that both exist are compared by device and inode. If either cannot be stat'ed, both are
// normalised and compared as paths, and any error in normalising gives false.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ec;
  const auto na = std::filesystem::weakly_canonical(a, ec);
  const auto nb = std::filesystem::weakly_canonical(b, ec);
  return !ec && na == nb;
}

// For example, "out/a.txt" gives "out" and "a.txt" gives ".".
std::string folder_of(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// "-" and paths that cannot be stat'ed are left out. The set keeps the address of the caller's
// string.
void FileSet::add(const std::string& path) {
  struct stat st {};
  if (path != "-" && ::stat(path.c_str(), &st) == 0) files_.push_back({st.st_dev, st.st_ino, &path});
}

// Sorting by the (device, inode) pair is what lets find use lower_bound, so index must run after
// every add.
void FileSet::index() {
  std::ranges::sort(files_, {}, [](const File& f) { return std::pair{f.device, f.inode}; });
}

const std::string* FileSet::find(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  const std::pair<std::uint64_t, std::uint64_t> wanted{st.st_dev, st.st_ino};
  const auto it = std::ranges::lower_bound(files_, wanted, {}, [](const File& f) {
    return std::pair{f.device, f.inode};
  });
  // When several members name one file, the unstable sort leaves unfixed which of their paths is
  // returned.
  return it != files_.end() && it->device == wanted.first && it->inode == wanted.second ? it->path : nullptr;
}

}  // namespace qxenv
