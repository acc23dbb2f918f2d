// Atomic publication: a temporary file (unnamed where the file system allows), synced, then given its name over
// nothing or a regular file.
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

#include "cli/path_identity.h"

namespace qxenv {
namespace {

// Why `path` could not take its name, from the errno of the attempt: EEXIST when something else took it meanwhile,
// EISDIR when that something is a directory.
[[noreturn]] void throw_not_published(const std::string& path, int err) {
  if (err == EEXIST) throw AlreadyExists(path);
  if (err == EISDIR) throw Failure(path, "is a directory");
  throw Failure(path, std::strerror(err));
}

// The umask, read without changing it where Linux shows it (/proc/self/status, since 4.7); elsewhere it can only
// be read by setting it, which is why this runs once before any worker thread does (see GroupPublisher's
// constructor): a folder made meanwhile would otherwise be made under the umask 0.
mode_t read_umask() noexcept {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line + 6, &end, 8);
        if (end != line + 6) {
          std::fclose(status);
          return static_cast<mode_t>(mask & 0777);
        }
      }
    }
    std::fclose(status);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t normal_file_mode() noexcept {
  static const mode_t mask = read_umask();
  return static_cast<mode_t>(0666 & ~mask);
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
  // The name itself first: most outputs do not exist yet, and one look says so (a batch looks at each twice).
  if (::lstat(path.c_str(), &st) != 0) return {TargetKind::kAbsent, path, 0};
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    return {errno == ENOENT ? TargetKind::kDanglingLink : TargetKind::kAbsent, path, 0};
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

// The output's mode: a replaced file keeps its permissions, less setuid and setgid (the new content is not what
// they were granted to), and plaintext is never readable by more than its owner.
mode_t output_mode(const Target& target, Visibility visibility) noexcept {
  mode_t mode = visibility == Visibility::kNormal ? normal_file_mode() : mode_t{0600};
  if (target.kind == TargetKind::kRegular) {
    mode = target.mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    if (visibility == Visibility::kPrivate) mode &= 0600;
  }
  return mode;
}

// A temporary file for the output `path`, registered for clean-up and given the output's mode; its failures are
// the output's.
TemporaryFile new_temporary(const std::string& path, const Target& target, Visibility visibility) {
  TemporaryFile file = TemporaryFiles::instance().create(target.path, path);
  file.set_mode(output_mode(target, visibility));
  return file;
}

// Gives the file the output's name; 0 or an errno. What the path names is looked at again: it may have changed
// while we wrote, and only a regular file (or nothing) is ever replaced.
int take_name(TemporaryFile& file, const std::string& path, Overwrite overwrite) {
  if (overwrite == Overwrite::kRefuse) {
    // Only where nothing is: the link itself refuses any name that exists, and only then is it worth asking what
    // took the name (a directory is a failure of its own).
    const int err = file.take_name(path, false);
    if (err != EEXIST) return err;
    return examine(path).kind == TargetKind::kDirectory ? EISDIR : EEXIST;
  }
  const Target target = examine(path);
  if (target.kind == TargetKind::kDirectory) return EISDIR;
  if (target.kind == TargetKind::kStream) return EEXIST;
  return file.take_name(target.path, true);
}

// publish for one file: take_name under the registry's lock.
int publish_temporary(TemporaryFile& file, const std::string& path, Overwrite overwrite) {
  return TemporaryFiles::instance().publish(file, [&](TemporaryFile& f) { return take_name(f, path, overwrite); });
}

// check_can_create for what `path` was found to be.
void check_target(const std::string& path, const Target& target, Overwrite overwrite) {
  switch (target.kind) {
    case TargetKind::kDirectory:
      throw Failure(path, "is a directory");
    case TargetKind::kDanglingLink:
      throw Failure(path, "is a symbolic link to nothing");
    case TargetKind::kRegular:
      if (overwrite == Overwrite::kRefuse) throw AlreadyExists(path);
      break;
    case TargetKind::kAbsent:
    case TargetKind::kStream:
      break;
  }
}

}  // namespace

void check_can_create(const std::string& path, Overwrite overwrite) { check_target(path, examine(path), overwrite); }

bool already_there(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void publish_file(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                  Visibility visibility) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) return write_into(path, bytes);
  check_target(path, target, overwrite);
  TemporaryFile file = new_temporary(path, target, visibility);
  file.write_all(bytes);
  // On disk before it takes the name: a crash then leaves the old file or the new one, never a torn one.
  file.sync();
  if (const int err = publish_temporary(file, path, overwrite); err != 0) throw_not_published(path, err);
}

StreamingFile::StreamingFile(const std::string& path, Overwrite overwrite, Visibility visibility)
    : path_(path), overwrite_(overwrite) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) {
    stream_.emplace(FileStream::open_for_write(path));
    return;
  }
  check_target(path, target, overwrite);
  temp_.emplace(new_temporary(path, target, visibility));
}

StreamingFile::~StreamingFile() = default;  // an uncommitted temporary file is wiped and removed

void StreamingFile::write(std::span<const std::uint8_t> bytes) {
  if (stream_) {
    stream_->write_all(bytes);
  } else {
    temp_->write_all(bytes);
  }
}

void StreamingFile::commit() {
  if (stream_) return stream_->close();
  temp_->sync();
  if (const int err = publish_temporary(*temp_, path_, overwrite_); err != 0) throw_not_published(path_, err);
}

GroupPublisher::GroupPublisher(std::size_t group_size, std::chrono::milliseconds max_wait, Outcome outcome)
    : group_size_(group_size), max_wait_(max_wait), outcome_(std::move(outcome)) {
  static_cast<void>(normal_file_mode());  // the umask, read before any worker runs
  publisher_ = std::thread([this] { publish_groups(); });
}

GroupPublisher::~GroupPublisher() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  // pending_ goes with the object: each file wiped and removed.
}

void GroupPublisher::add(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                         Visibility visibility) {
  const Target target = examine(path);
  if (target.kind == TargetKind::kStream) {
    write_into(path, bytes);
    outcome_(path, nullptr);
    return;
  }
  check_target(path, target, overwrite);
  const std::string folder = folder_of(target.path);
  // A batch writes file after file into one folder: each worker makes sure of a folder once.
  thread_local std::string made;
  if (folder != made) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    made = folder;
  }
  TemporaryFile file = new_temporary(path, target, visibility);
  file.write_all(bytes);  // the group's sync comes later
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return pending_.size() < 2 * group_size_ || stopping_; });
  pending_.push_back({path, folder, std::move(file), overwrite});
  if (pending_.size() == 1) first_pending_ = std::chrono::steady_clock::now();
  if (pending_.size() == 1 || pending_.size() == group_size_) wake_.notify_all();
}

void GroupPublisher::finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
}

void GroupPublisher::publish_groups() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    const bool group_due =
        !pending_.empty() && (pending_.size() >= group_size_ || finishing_ || now >= first_pending_ + max_wait_);
    if (group_due) {
      std::vector<Pending> group = std::move(pending_);
      pending_.clear();
      room_.notify_all();
      lock.unlock();
      publish(group);
      group.clear();  // the files not published are wiped and removed here, outside the lock
      lock.lock();
      continue;
    }
    // Named files wait for the next group's syncfs only as long as a group waits for its files.
    if (!named_.paths.empty() && ((finishing_ && pending_.empty()) || now >= named_.since + max_wait_)) {
      lock.unlock();
      settle_named();
      lock.lock();
      continue;
    }
    if (pending_.empty() && named_.paths.empty()) {
      if (finishing_) return;
      wake_.wait(lock);
      continue;
    }
    // Until the pending group or the named files are due, whichever comes first.
    auto until = std::chrono::steady_clock::time_point::max();
    if (!pending_.empty()) until = first_pending_ + max_wait_;
    if (!named_.paths.empty()) until = std::min(until, named_.since + max_wait_);
    wake_.wait_until(lock, until);
  }
  lock.unlock();
  // Stopped early: what took its name is told all the same.
  settle_named();
}

namespace {

// Syncs each folder's file system (`whole_file_system`) or the folder itself; returns why each that failed did.
std::map<std::string, std::string> sync_folders(const std::vector<std::string>& folders, bool whole_file_system) {
  std::map<std::string, std::string> failures;
  for (const std::string& folder : folders) {
    try {
      FileStream dir = FileStream::open_folder(folder);
      if (whole_file_system) {
        dir.sync_file_system();
      } else {
        dir.sync();
      }
    } catch (const Failure& f) {
      failures[folder] = f.what();
    }
  }
  return failures;
}

void add_folder(std::vector<std::string>& folders, const std::string& folder) {
  if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
}

}  // namespace

void GroupPublisher::publish(std::vector<Pending>& group) {
  // One syncfs per folder puts every file's bytes on disk, and the names the last group took.
  std::vector<std::string> folders = named_.folders;
  for (const Pending& p : group) add_folder(folders, p.folder);
  const std::map<std::string, std::string> sync_failures = sync_folders(folders, true);
  // The last group's names are on disk now, but where that syncfs failed: those folders are synced on their own.
  std::erase_if(named_.folders, [&](const std::string& folder) { return !sync_failures.contains(folder); });
  settle_named();
  std::vector<Pending*> ready;
  std::vector<TemporaryFile*> files;
  for (Pending& p : group) {
    if (!sync_failures.contains(p.folder)) {
      ready.push_back(&p);
      files.push_back(&p.file);
    }
  }
  const std::vector<int> results = TemporaryFiles::instance().publish_all(
      files, [&](std::size_t i) { return take_name(ready[i]->file, ready[i]->path, ready[i]->overwrite); });
  named_.since = std::chrono::steady_clock::now();
  std::size_t next = 0;
  for (Pending& p : group) {
    const auto sync_failure = sync_failures.find(p.folder);
    if (sync_failure != sync_failures.end()) {
      const Failure failure(p.path, sync_failure->second);
      outcome_(p.path, &failure);
      continue;
    }
    const int err = results[next++];
    if (err == 0) {
      add_folder(named_.folders, p.folder);
      named_.paths.push_back(p.path);
      continue;
    }
    try {
      throw_not_published(p.path, err);
    } catch (const Failure& failure) {
      outcome_(p.path, &failure);
    }
  }
}

void GroupPublisher::settle_named() {
  if (named_.paths.empty()) return;
  // The new names on disk, before any is told as done.
  static_cast<void>(sync_folders(named_.folders, false));
  for (const std::string& path : named_.paths) outcome_(path, nullptr);
  named_ = {};
}

}  // namespace qxenv
