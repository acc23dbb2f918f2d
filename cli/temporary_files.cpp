// Temporary output files: unnamed where the file system allows, registered from before their first byte, wiped
// and removed when a run is cut short, and recognised as leftovers when a killed run left them.
#include "cli/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/path_identity.h"

namespace qxenv {
namespace {

constexpr std::string_view kMarker = ".qxenv-";
constexpr std::size_t kRandomChars = 6;

// The longest file name most file systems take.
constexpr std::size_t kNameMax = 255;

// ".NAME.qxenv-XXXXXX" beside the target, with NAME shortened as needed to stay within kNameMax.
std::string temporary_pattern(const std::string& target) {
  const std::filesystem::path path(target);
  std::string name = path.filename().string();
  name.resize(std::min(name.size(), kNameMax - kMarker.size() - kRandomChars - 1));
  return (std::filesystem::path(folder_of(target)) /
          ("." + name + std::string(kMarker) + std::string(kRandomChars, 'X')))
      .string();
}

// The pattern with its X's replaced by random letters and digits, as mkstemp does.
std::string random_temporary_name(const std::string& target) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = temporary_pattern(target);
  std::array<unsigned char, kRandomChars> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Not secret, only unlikely to be taken: the clock will do.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(now >> (8 * i));
  }
  for (std::size_t i = 0; i < kRandomChars; ++i) {
    name[name.size() - kRandomChars + i] = kAlphabet[random[i] % kAlphabet.size()];
  }
  return name;
}

// Whether descriptors can be named through /proc/self/fd, which giving an unnamed file its name needs.
bool can_name_descriptors() noexcept {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Gives the unnamed file `fd` the name `path`; EEXIST when something is there. 0 or the errno.
int link_unnamed(int fd, const std::string& path) noexcept {
  std::array<char, 32> proc{};
  std::snprintf(proc.data(), proc.size(), "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc.data(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Moves temp onto path without replacing an existing path; link + unlink where the file system lacks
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

struct flock whole_file(short type) noexcept {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// Takes the file's lock, which says "a live qxenv is writing this" for as long as the descriptor is open. A run
// cleaning up leftovers may hold it for a moment: then this waits, and false says that run removed the file
// meanwhile. Where the file system has no such locks, the file goes unlocked (and a cleaning run leaves it alone).
bool hold_lock(int fd) noexcept {
  struct flock lock = whole_file(F_WRLCK);
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return true;
  }
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink != 0;
}

// Overwrites the file's bytes with zeros (it may hold plaintext) and puts that on disk. A file that has another
// name as well is left as it is: those bytes are that name's.
void wipe(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink > 1 || st.st_size == 0) return;
  static constexpr std::array<unsigned char, 4096> kZeros{};
  off_t done = 0;
  while (done < st.st_size) {
    const auto chunk = static_cast<std::size_t>(std::min<off_t>(st.st_size - done, kZeros.size()));
    const ssize_t n = ::pwrite(fd, kZeros.data(), chunk, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::fdatasync(fd);
}

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFiles* registry, std::uint64_t id, int fd, std::string temp,
                             std::string label) noexcept
    : registry_(registry), id_(id), fd_(fd), temp_(std::move(temp)), label_(std::move(label)) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      id_(other.id_),
      fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      label_(std::move(other.label_)) {}

TemporaryFile::~TemporaryFile() {
  if (registry_ != nullptr) registry_->discard(*this);
}

void TemporaryFile::write_all(std::span<const std::uint8_t> bytes) { FileStream::borrow(fd_, label_).write_all(bytes); }

void TemporaryFile::set_mode(mode_t mode) { FileStream::borrow(fd_, label_).set_mode(mode); }

void TemporaryFile::sync() { FileStream::borrow(fd_, label_).sync(); }

int TemporaryFile::take_name(const std::string& path, bool replace) {
  if (named()) {
    if (replace) return ::rename(temp_.c_str(), path.c_str()) == 0 ? 0 : errno;
    return move_no_replace(temp_, path);
  }
  if (!replace) return link_unnamed(fd_, path);
  // rename is what replaces, and it needs a name to move: one that holds the file only until the rename.
  for (int tries = 0;; ++tries) {
    const std::string temp = random_temporary_name(path);
    const int err = link_unnamed(fd_, temp);
    if (err == EEXIST && tries < 100) continue;
    if (err != 0) return err;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      const int rename_err = errno;
      ::unlink(temp.c_str());
      return rename_err;
    }
    return 0;
  }
}

TemporaryFiles& TemporaryFiles::instance() {
  // Never destroyed: the signal path may use it while the main thread ends the process.
  static TemporaryFiles* const files = new TemporaryFiles;
  return *files;
}

TemporaryFile TemporaryFiles::create(const std::string& target, const std::string& label) {
  return make(target, label, true);
}

TemporaryFile TemporaryFiles::create_named(const std::string& target, const std::string& label) {
  return make(target, label, false);
}

TemporaryFile TemporaryFiles::make(const std::string& target, const std::string& label, bool allow_unnamed) {
  const std::string folder = folder_of(target);
  const auto cannot_create = [&label](int err) {
    return Failure(label, "cannot create a temporary file beside it: " + std::string(std::strerror(err)));
  };
  int fd = -1;
  std::string temp;
  // An unnamed file is made before the lock is taken: until it is registered it holds no byte, and if the registry
  // closes meanwhile it goes with the process, never having had a name. Creating files is most of a small output's
  // cost, and workers would otherwise queue for it behind each other and behind a group's publication.
  if (allow_unnamed && can_name_descriptors()) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR, EINVAL: the kernel has none.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw cannot_create(errno);
    // For the moment a replacement holds a temporary name.
    if (fd >= 0) static_cast<void>(hold_lock(fd));
  }
  // A named file is made under the lock: an interruption finds every one that exists registered, and none is made
  // after it.
  std::unique_lock lock(mutex_);
  if (closed_) {
    if (fd >= 0) ::close(fd);
    wait_for_the_end(lock);
  }
  while (fd < 0) {
    temp = temporary_pattern(target);
    fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) throw cannot_create(errno);
    if (!hold_lock(fd)) {  // another run took it for a leftover and removed it
      ::close(fd);
      fd = -1;
    }
  }
  const std::uint64_t id = next_id_++;
  files_.emplace(id, Entry{fd, temp});
  return {this, id, fd, std::move(temp), label};
}

void TemporaryFiles::unregister_locked(TemporaryFile& file) noexcept {
  files_.erase(file.id_);
  ::close(file.fd_);
  file.fd_ = -1;
  file.registry_ = nullptr;
}

int TemporaryFiles::publish(TemporaryFile& file, const std::function<int(TemporaryFile&)>& name_it) {
  std::unique_lock lock(mutex_);
  if (closed_) wait_for_the_end(lock);
  const int err = name_it(file);
  if (err == 0) unregister_locked(file);
  return err;
}

std::vector<int> TemporaryFiles::publish_all(std::span<TemporaryFile* const> files,
                                             const std::function<int(std::size_t)>& name_it) {
  std::vector<int> results;
  results.reserve(files.size());
  std::unique_lock lock(mutex_);
  if (closed_) wait_for_the_end(lock);
  for (std::size_t i = 0; i < files.size(); ++i) {
    results.push_back(name_it(i));
    if (results.back() == 0) unregister_locked(*files[i]);
  }
  return results;
}

void TemporaryFiles::discard(TemporaryFile& file) noexcept {
  const std::lock_guard lock(mutex_);
  // Once closed, discard_all has wiped and removed it already; only the descriptor is left.
  if (!closed_) {
    wipe(file.fd_);
    if (file.named()) ::unlink(file.temp_.c_str());
  }
  unregister_locked(file);
}

void TemporaryFiles::discard_all() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  // The descriptors stay open: their owners may be writing into them, and a closed number could be reused.
  for (const auto& [id, entry] : files_) {
    wipe(entry.fd);
    if (!entry.temp.empty()) ::unlink(entry.temp.c_str());
  }
}

std::size_t TemporaryFiles::size() {
  const std::lock_guard lock(mutex_);
  return files_.size();
}

void TemporaryFiles::wait_for_the_end(std::unique_lock<std::mutex>& lock) noexcept {
  lock.unlock();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool is_temporary_name(const std::string& name) noexcept {
  const std::size_t tail = kMarker.size() + kRandomChars;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  if (std::string_view(name).substr(name.size() - tail, kMarker.size()) != kMarker) return false;
  return std::all_of(name.end() - kRandomChars, name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

namespace {

// Removes one leftover `name` in the folder `dir` if it is one: ours, regular, and locked by nobody. Whether it was.
bool remove_if_left_behind(int dir, const char* name) noexcept {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir, name, O_RDWR | kFlags);
  if (fd < 0 && errno == EACCES) {
    // A leftover of a replacement may have taken a read-only mode. Made writable again, if it is ours and unlocked
    // (a live run's file is locked before it ever takes that mode).
    const int read_fd = ::openat(dir, name, O_RDONLY | kFlags);
    if (read_fd < 0) return false;
    struct stat st {};
    struct flock lock = whole_file(F_WRLCK);
    if (::fstat(read_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::fcntl(read_fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK &&
        ::fchmod(read_fd, (st.st_mode & 07777) | S_IWUSR) == 0) {
      fd = ::openat(dir, name, O_RDWR | kFlags);
    }
    ::close(read_fd);
  }
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  struct stat named {};
  struct flock lock = whole_file(F_WRLCK);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::fcntl(fd, F_OFD_SETLK, &lock) == 0 && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
    wipe(fd);  // not when the file has another name as well
    removed = ::unlinkat(dir, name, 0) == 0;
  }
  ::close(fd);  // and with it the lock
  return removed;
}

}  // namespace

std::size_t remove_left_behind(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  std::vector<std::string> candidates;
  const int listing = ::dup(dir);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
  } else {
    while (const dirent* entry = ::readdir(entries)) {
      if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && is_temporary_name(entry->d_name)) {
        candidates.emplace_back(entry->d_name);
      }
    }
    ::closedir(entries);
  }
  std::size_t removed = 0;
  for (const std::string& name : candidates) {
    if (remove_if_left_behind(dir, name.c_str())) ++removed;
  }
  ::close(dir);
  return removed;
}

}  // namespace qxenv
