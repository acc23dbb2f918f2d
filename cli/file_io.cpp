// File reading and atomic publication with POSIX calls.
#include "cli/file_io.h"

#include <fcntl.h>
#include <qxenvelope/wipe.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/failure.h"
#include "cli/secret_line.h"
#include "cli/temporary_files.h"

namespace qxenv {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Closes now and reports the close error, which for a written file may be the first sign of a failed write.
  [[nodiscard]] int close_reporting() noexcept {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void release() noexcept { fd_ = -1; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// 0 or the errno of the failed write.
int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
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

}  // namespace

std::vector<std::uint8_t> read_input(const std::string& path, std::size_t limit) {
  const bool from_stdin = path == "-";
  Fd fd(from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw Failure(path, errno_text(errno));
  }
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t filled = 0;
  int err = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (from_stdin) {
    fd.release();  // standard input stays open
  }
  bytes.resize(filled);  // shrinking keeps the buffer
  if (err != 0) {
    wipe(bytes);
    throw Failure(input_name(path), errno_text(err));
  }
  return bytes;
}

namespace {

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
void write_stream(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw Failure(path, errno_text(errno));
  int err = write_all(fd.get(), bytes);
  const int close_err = fd.close_reporting();
  if (err == 0) err = close_err;
  if (err != 0) throw Failure(path, errno_text(err));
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
int create_temporary(const std::string& path, const Target& target, Visibility visibility, std::string& temp) {
  temp = temporary_name(std::filesystem::path(target.path));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) throw Failure(path, "cannot create a temporary file beside it: " + errno_text(errno));
  TemporaryFiles::instance().add(temp);
  const mode_t mode = output_mode(target, visibility);
  if (mode != 0600 && ::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    TemporaryFiles::instance().discard(temp);
    throw Failure(path, errno_text(err));
  }
  return fd;
}

// Gives the temporary file the output's name; 0 or an errno. What the path names is looked at again: it may have
// changed while we wrote, and only a regular file (or nothing) is ever renamed over.
int take_name(const std::string& temp, const std::string& path, Overwrite overwrite) noexcept {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream || target.kind == TargetKind::kDirectory) return EEXIST;
  if (overwrite == Overwrite::kAllow) return ::rename(temp.c_str(), target.path.c_str()) == 0 ? 0 : errno;
  return move_no_replace(temp, target.path);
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
      if (overwrite == Overwrite::kRefuse) throw Failure(path, "already exists (use --force to replace it)");
      break;
    case TargetKind::kAbsent:
    case TargetKind::kStream:
      break;
  }
}

void publish_file(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                  Visibility visibility) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) {
    write_stream(path, bytes);
    return;
  }
  check_can_create(path, overwrite);
  std::string temp;
  Fd fd(create_temporary(path, target, visibility, temp));
  int err = write_all(fd.get(), bytes);
  // On disk before it takes the name: a crash then leaves the old file or the new one, never a torn one.
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  const int close_err = fd.close_reporting();
  if (err == 0) err = close_err;
  if (err == 0) {
    err = TemporaryFiles::instance().publish(temp, [&] { return take_name(temp, path, overwrite); });
  }
  if (err != 0) {
    TemporaryFiles::instance().discard(temp);
    if (err == EEXIST) {
      throw Failure(path, "already exists (use --force to replace it)");
    }
    throw Failure(path, errno_text(err));
  }
}

StreamingFile::StreamingFile(const std::string& path, Overwrite overwrite, Visibility visibility)
    : path_(path), overwrite_(overwrite) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw Failure(path, errno_text(errno));
    return;
  }
  check_can_create(path, overwrite);
  fd_ = create_temporary(path, target, visibility, temp_);
}

StreamingFile::~StreamingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) TemporaryFiles::instance().discard(temp_);
}

void StreamingFile::write(std::span<const std::uint8_t> bytes) {
  if (const int err = write_all(fd_, bytes); err != 0) throw Failure(path_, errno_text(err));
}

void StreamingFile::commit() {
  int err = 0;
  if (!temp_.empty() && ::fsync(fd_) != 0) err = errno;
  const int close_err = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (err == 0) err = close_err;
  if (err == 0 && !temp_.empty()) {
    err = TemporaryFiles::instance().publish(temp_, [&] { return take_name(temp_, path_, overwrite_); });
  }
  if (err != 0) {
    if (err == EEXIST) throw Failure(path_, "already exists (use --force to replace it)");
    throw Failure(path_, errno_text(err));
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
    write_stream(path, bytes);
    return {};
  }
  check_can_create(path, overwrite);
  const std::filesystem::path parent = std::filesystem::path(target.path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::string temp;
  Fd fd(create_temporary(path, target, visibility, temp));
  int err = write_all(fd.get(), bytes);
  const int close_err = fd.close_reporting();
  if (err == 0) err = close_err;
  if (err != 0) {
    TemporaryFiles::instance().discard(temp);
    throw Failure(path, errno_text(err));
  }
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
  // 0, or the errno of a folder whose file system could not be synced (nothing in it is then published).
  std::map<std::string, int> sync_errors;
  const auto sync_folders = [&](bool whole_file_system) {
    for (const std::string& folder : folders) {
      Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const int rc = dir.get() < 0 ? -1 : whole_file_system ? ::syncfs(dir.get()) : ::fsync(dir.get());
      if (rc != 0 && whole_file_system) sync_errors[folder] = errno;
    }
  };
  sync_folders(true);
  for (const Pending& p : pending_) {
    const auto sync_error = sync_errors.find(std::filesystem::path(p.temp).parent_path().string());
    const int err =
        sync_error != sync_errors.end()
            ? sync_error->second
            : TemporaryFiles::instance().publish(p.temp, [&] { return take_name(p.temp, p.path, p.overwrite); });
    if (err != 0) {
      TemporaryFiles::instance().discard(p.temp);
      failures.emplace_back(p.path, err == EEXIST ? "already exists (use --force to replace it)" : errno_text(err));
    }
  }
  // The new names on disk too.
  sync_folders(false);
  pending_.clear();
  return failures;
}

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

FileSet::FileSet(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st {};
    if (path != "-" && ::stat(path.c_str(), &st) == 0) files_.emplace(std::pair{st.st_dev, st.st_ino}, path);
  }
}

const std::string* FileSet::find(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  const auto it = files_.find(std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino});
  return it == files_.end() ? nullptr : &it->second;
}

void check_readable(const std::string& path) {
  if (path == "-") return;
  // Non-blocking, so that a FIFO nobody writes yet is not waited for here.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw Failure(path, errno_text(errno));
}

int finish_standard_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "qxenv: <stdout>: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return kExitFailed;
  }
  return status;
}

void write_stdout(std::span<const std::uint8_t> bytes) {
  const int err = write_all(STDOUT_FILENO, bytes);
  if (err != 0) {
    throw Failure("<stdout>", errno_text(err));
  }
}

}  // namespace qxenv
