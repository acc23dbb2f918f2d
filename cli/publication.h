// Publishing outputs so that no half-written or clobbered file is left: one at a time, streamed, or in durable
// groups.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/temporary_files.h"

namespace qxenv {

enum class Overwrite { kRefuse, kAllow };
enum class Visibility { kPrivate, kNormal };  // kPrivate: mode 0600, for plaintext; else 0666 less the umask

// What --force asks for.
[[nodiscard]] constexpr Overwrite overwrite_if(bool force) noexcept {
  return force ? Overwrite::kAllow : Overwrite::kRefuse;
}

// An output that is there already and may not be replaced: a failure of its own kind, so that a resumed batch
// (--skip-existing) can count it as skipped when another run published it meanwhile.
class AlreadyExists : public Failure {
 public:
  explicit AlreadyExists(const std::string& path) : Failure(path, "already exists (use --force to replace it)") {}
};

// Fails early, before any work, when `path` exists and must not be overwritten (AlreadyExists), or is a directory
// or a symbolic link to nothing.
void check_can_create(const std::string& path, Overwrite overwrite);

// Whether --skip-existing leaves the output `path` alone: something other than a directory is there (a directory
// is a failure, as without the option).
[[nodiscard]] bool already_there(const std::string& path);

// Writes `bytes` into a temporary file for `path` (TemporaryFile: unnamed where the file system allows), puts it
// on disk, and only then gives it the name. Refuses (AlreadyExists) an existing `path` unless overwriting is
// allowed, also when it appears while we write. Throws Failure on I/O errors, having wiped and removed the
// temporary file. A replaced file keeps its permissions, less setuid and setgid.
void publish_file(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                  Visibility visibility);

// An output written piece by piece (a record stream): into a temporary file that takes the name `path` on
// commit(), with publish_file's rules; straight into a device or FIFO. Without commit() the temporary file is
// wiped and removed.
class StreamingFile {
 public:
  StreamingFile(const std::string& path, Overwrite overwrite, Visibility visibility);
  ~StreamingFile();
  StreamingFile(const StreamingFile&) = delete;
  StreamingFile& operator=(const StreamingFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void commit();

 private:
  std::string path_;
  Overwrite overwrite_;
  std::optional<FileStream> stream_;   // a device or FIFO, written into as it is
  std::optional<TemporaryFile> temp_;  // otherwise
};

// The outputs of a batch, made durable in groups rather than one sync per file. Each output is written to its
// temporary file at once; a group's files are synced together (one syncfs), then all take their names under one
// hold of the registry's lock (an interruption finds the group published whole or not at all), and are told as
// published once their names are on disk too. A crash leaves old files or complete new ones, as with a sync per
// file, at a fraction of the cost. Devices and FIFOs are written straight away.
// While groups follow each other closely, one syncfs serves two: it puts the next group's bytes on disk and the
// names the last group took. A group with none after it soon has its folders synced on their own.
// Groups are published on a thread of the publisher's own, so the workers go on while the disk syncs: a group
// goes once `group_size` files wait or its first has waited `max_wait`, whichever comes first (an interrupted run
// keeps all but the last moments of its work), and takes every file waiting by then. Workers wait only when
// `2 * group_size` files are pending, which bounds the files held open. Thread-safe.
class GroupPublisher {
 public:
  // What became of one output: published (`failure` null) or not, and why (an AlreadyExists among others). Told
  // on the publisher's thread, or on the adding thread for a device or FIFO.
  using Outcome = std::function<void(const std::string& path, const Failure* failure)>;

  // Before any worker starts: the umask is read here.
  GroupPublisher(std::size_t group_size, std::chrono::milliseconds max_wait, Outcome outcome);
  ~GroupPublisher();  // what was never published is wiped and removed
  GroupPublisher(const GroupPublisher&) = delete;
  GroupPublisher& operator=(const GroupPublisher&) = delete;

  // Writes `bytes` for `path` (creating its folder when missing); throws Failure as publish_file does. Its
  // outcome is told once its group is published (at once for a device or FIFO).
  void add(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite, Visibility visibility);
  // Publishes what is pending, and returns once every outcome is told.
  void finish();

 private:
  struct Pending {
    std::string path;
    std::string folder;
    TemporaryFile file;
    Overwrite overwrite;
  };
  // A group whose files have their names, not yet known to be on disk: told as published once they are.
  struct Named {
    std::vector<std::string> folders;
    std::vector<std::string> paths;
    std::chrono::steady_clock::time_point since{};
  };
  void publish_groups();
  void publish(std::vector<Pending>& group);
  void settle_named();

  std::mutex mutex_;
  std::condition_variable wake_;  // the publisher: files to publish, or time to stop
  std::condition_variable room_;  // the workers: fewer files pending
  std::vector<Pending> pending_;
  std::chrono::steady_clock::time_point first_pending_{};
  std::size_t group_size_;
  std::chrono::milliseconds max_wait_;
  Named named_;  // the publisher thread's own
  Outcome outcome_;
  bool finishing_ = false;  // publish what is pending, then stop
  bool stopping_ = false;   // stop after the group in hand; the rest is discarded
  std::thread publisher_;
};

}  // namespace qxenv
