// Atomic publication: a temporary file beside the target, synced, then renamed over nothing or a regular file.
#include "cli/publication.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "cli/temporary_files.h"

namespace qxenv {
namespace {

Failure already_exists(const std::string& path) { return {path, "already exists (use --force to replace it)"}; }

// Why `path` could not take its name: `err` from the rename, EEXIST when something else took it meanwhile.
Failure not_published(const std::string& path, int err) {
  return err == EEXIST ? already_exists(path) : Failure(path, std::strerror(err));
}

mode_t normal_file_mode() noexcept {
  // umask can only be read by setting it; done once, before any worker thread runs.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return static_cast<mode_t>(0666 & ~mask);
}

// Moves temp onto path without replacing an existing path; link + unlink where the filesystem lacks
// RENAME_NOREPLACE. 0 or the errno.
int move_no_replace(const std::string& temp, const std::string& path) noexcept {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  if (::link(temp.c_str(), path.c_str()) != 0) {
    return errno;
  }
  ::unlink(temp.c_str());
  return 0;
}

// What an output path names, following symbolic links.
enum class TargetKind { kAbsent, kRegular, kStream, kDirectory, kDanglingLink };

struct Target {
  TargetKind kind = TargetKind::kAbsent;
  std::string path;  // where a regular file is written: the file a symbolic link names, else the path itself
  mode_t mode = 0;   // of an existing regular file
};

Target examine(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    struct stat link {};
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return {TargetKind::kDanglingLink, path, 0};
    }
    return {TargetKind::kAbsent, path, 0};
  }
  if (S_ISDIR(st.st_mode)) return {TargetKind::kDirectory, path, 0};
  if (!S_ISREG(st.st_mode)) return {TargetKind::kStream, path, 0};
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  return {TargetKind::kRegular, ec ? path : resolved.string(), st.st_mode};
}

// A device, FIFO or socket is written into as it is (as openssl, age and gpg do); renaming a file over it would
// replace the device node with a file.
void write_into(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileStream stream = FileStream::open_for_write(path);
  stream.write_all(bytes);
  stream.close();
}

// The longest file name most filesystems take.
constexpr std::size_t kNameMax = 255;

// ".NAME.qxenv-XXXXXX" beside the target, with NAME shortened as needed to stay within kNameMax.
std::string temporary_name(const std::filesystem::path& target) {
  static constexpr std::string_view kSuffix = ".qxenv-XXXXXX";
  std::string name = target.filename().string();
  name.resize(std::min(name.size(), kNameMax - kSuffix.size() - 1));
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return (dir / ("." + name + std::string(kSuffix))).string();
}

// The output's mode: a replaced file keeps its permissions, but plaintext is never readable by more than its
// owner.
mode_t output_mode(const Target& target, Visibility visibility) noexcept {
  mode_t mode = visibility == Visibility::kNormal ? normal_file_mode() : mode_t{0600};
  if (target.kind == TargetKind::kRegular) {
    mode = target.mode & 07777;
    if (visibility == Visibility::kPrivate) mode &= 0600;
  }
  return mode;
}

// A temporary file beside the target, registered for clean-up and given the output's mode; `temp` gets its name.
// The stream is named after `path`: its failures are the output's.
FileStream create_temporary(const std::string& path, const Target& target, Visibility visibility, std::string& temp) {
  temp = temporary_name(std::filesystem::path(target.path));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) throw Failure(path, "cannot create a temporary file beside it: " + std::string(std::strerror(errno)));
  TemporaryFiles::instance().add(temp);
  FileStream stream = FileStream::adopt(fd, path);
  const mode_t mode = output_mode(target, visibility);
  try {
    if (mode != 0600) stream.set_mode(mode);
  } catch (const Failure&) {
    TemporaryFiles::instance().discard(temp);
    throw;
  }
  return stream;
}

// Writes `bytes` into a new temporary file for `path` and closes it, synced first when `sync`; the temporary file
// is wiped and removed when that fails.
void write_temporary(const std::string& path, const Target& target, Visibility visibility,
                     std::span<const std::uint8_t> bytes, bool sync, std::string& temp) {
  FileStream stream = create_temporary(path, target, visibility, temp);
  try {
    stream.write_all(bytes);
    if (sync) stream.sync();
    stream.close();
  } catch (const Failure&) {
    TemporaryFiles::instance().discard(temp);
    throw;
  }
}

// Gives the temporary file the output's name; 0 or an errno. What the path names is looked at again: it may have
// changed while we wrote, and only a regular file (or nothing) is ever renamed over.
int take_name(const std::string& temp, const std::string& path, Overwrite overwrite) noexcept {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream || target.kind == TargetKind::kDirectory) return EEXIST;
  if (overwrite == Overwrite::kAllow) return ::rename(temp.c_str(), target.path.c_str()) == 0 ? 0 : errno;
  return move_no_replace(temp, target.path);
}

// take_name under the registry's lock; 0 or an errno, the temporary file wiped and removed on failure.
int publish_temporary(const std::string& temp, const std::string& path, Overwrite overwrite) {
  const int err = TemporaryFiles::instance().publish(temp, [&] { return take_name(temp, path, overwrite); });
  if (err != 0) TemporaryFiles::instance().discard(temp);
  return err;
}

// The target, opened: a device or FIFO as it is, anything else as a temporary file beside it (`temp`).
FileStream open_streaming_target(const std::string& path, Overwrite overwrite, Visibility visibility,
                                 std::string& temp) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) return FileStream::open_for_write(path);
  check_can_create(path, overwrite);
  return create_temporary(path, target, visibility, temp);
}

}  // namespace

void check_can_create(const std::string& path, Overwrite overwrite) {
  const Target target = examine(path);
  switch (target.kind) {
    case TargetKind::kDirectory:
      throw Failure(path, "is a directory");
    case TargetKind::kDanglingLink:
      throw Failure(path, "is a symbolic link to nothing");
    case TargetKind::kRegular:
      if (overwrite == Overwrite::kRefuse) throw already_exists(path);
      break;
    case TargetKind::kAbsent:
    case TargetKind::kStream:
      break;
  }
}

void publish_file(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                  Visibility visibility) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) return write_into(path, bytes);
  check_can_create(path, overwrite);
  std::string temp;
  // On disk before it takes the name: a crash then leaves the old file or the new one, never a torn one.
  write_temporary(path, target, visibility, bytes, true, temp);
  if (const int err = publish_temporary(temp, path, overwrite); err != 0) throw not_published(path, err);
}

StreamingFile::StreamingFile(const std::string& path, Overwrite overwrite, Visibility visibility)
    : path_(path), overwrite_(overwrite), file_(open_streaming_target(path, overwrite, visibility, temp_)) {}

StreamingFile::~StreamingFile() {
  if (!committed_ && !temp_.empty()) TemporaryFiles::instance().discard(temp_);
}

void StreamingFile::write(std::span<const std::uint8_t> bytes) { file_.write_all(bytes); }

void StreamingFile::commit() {
  if (!temp_.empty()) file_.sync();
  file_.close();
  if (!temp_.empty()) {
    if (const int err = publish_temporary(temp_, path_, overwrite_); err != 0) throw not_published(path_, err);
  }
  committed_ = true;
}

GroupPublisher::~GroupPublisher() {
  for (const Pending& p : pending_) TemporaryFiles::instance().discard(p.temp);
}

std::vector<Failure> GroupPublisher::add(const std::string& path, std::span<const std::uint8_t> bytes,
                                         Overwrite overwrite, Visibility visibility) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) {
    write_into(path, bytes);
    return {};
  }
  check_can_create(path, overwrite);
  const std::filesystem::path parent = std::filesystem::path(target.path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::string temp;
  write_temporary(path, target, visibility, bytes, false, temp);  // the group's sync comes later
  const std::lock_guard lock(mutex_);
  pending_.push_back({path, temp, overwrite});
  return pending_.size() >= group_size_ ? flush_locked() : std::vector<Failure>{};
}

std::vector<Failure> GroupPublisher::flush() {
  const std::lock_guard lock(mutex_);
  return flush_locked();
}

std::vector<Failure> GroupPublisher::flush_locked() {
  std::vector<Failure> failures;
  if (pending_.empty()) return failures;
  // The folders the group writes into; one syncfs each puts every temporary file's bytes on disk.
  std::vector<std::string> folders;
  for (const Pending& p : pending_) {
    std::string folder = std::filesystem::path(p.temp).parent_path().string();
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  }
  // Why a folder's file system could not be synced (nothing in it is then published).
  std::map<std::string, std::string> sync_failures;
  const auto sync_folders = [&](bool whole_file_system) {
    for (const std::string& folder : folders) {
      try {
        FileStream dir = FileStream::open_folder(folder);
        if (whole_file_system) {
          dir.sync_file_system();
        } else {
          dir.sync();
        }
      } catch (const Failure& f) {
        if (whole_file_system) sync_failures[folder] = f.what();
      }
    }
  };
  sync_folders(true);
  for (const Pending& p : pending_) {
    const auto sync_failure = sync_failures.find(std::filesystem::path(p.temp).parent_path().string());
    if (sync_failure != sync_failures.end()) {
      TemporaryFiles::instance().discard(p.temp);
      failures.emplace_back(p.path, sync_failure->second);
    } else if (const int err = publish_temporary(p.temp, p.path, p.overwrite); err != 0) {
      failures.push_back(not_published(p.path, err));
    }
  }
  // The new names on disk too.
  sync_folders(false);
  pending_.clear();
  return failures;
}

}  // namespace qxenv
