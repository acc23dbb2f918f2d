// Publishing outputs so that no half-written or clobbered file is left: one at a time, streamed, or in durable
// groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/file_stream.h"

namespace qxenv {

enum class Overwrite { kRefuse, kAllow };
enum class Visibility { kPrivate, kNormal };  // kPrivate: mode 0600, for plaintext; else 0666 less the umask

// What --force asks for.
[[nodiscard]] constexpr Overwrite overwrite_if(bool force) noexcept {
  return force ? Overwrite::kAllow : Overwrite::kRefuse;
}

// Fails early, before any work, when `path` exists and must not be overwritten.
void check_can_create(const std::string& path, Overwrite overwrite);

// Writes `bytes` to a temporary file beside `path` and renames it into place only once it is complete. Refuses
// (Failure) an existing `path` unless overwriting is allowed, also when it appears while we write. Throws
// Failure on I/O errors, having removed the temporary file.
void publish_file(const std::string& path, std::span<const std::uint8_t> bytes, Overwrite overwrite,
                  Visibility visibility);

// An output written piece by piece (a record stream): into a temporary file beside `path` that takes its name
// on commit(), with publish_file's rules; straight into a device or FIFO. Without commit() the temporary file is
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
  std::string temp_;  // empty when writing straight into the target
  Overwrite overwrite_;
  FileStream file_;
  bool committed_ = false;
};

// The outputs of a batch, made durable in groups rather than one sync per file. Each output is written to its
// temporary file at once; a group's temporary files are synced together (one syncfs), then take their names, then
// their folders are synced. A crash leaves old files or complete new ones, as with a sync per file, at a fraction
// of the cost. Devices and FIFOs are written straight away. Thread-safe.
class GroupPublisher {
 public:
  explicit GroupPublisher(std::size_t group_size) : group_size_(group_size) {}
  ~GroupPublisher();  // what was never published is wiped and removed
  GroupPublisher(const GroupPublisher&) = delete;
  GroupPublisher& operator=(const GroupPublisher&) = delete;

  // Writes `bytes` for `path` (creating its folder when missing); throws Failure as publish_file does. When this
  // completes a group, the group is published, and the failures of its files (an output that appeared meanwhile)
  // are returned.
  [[nodiscard]] std::vector<Failure> add(const std::string& path, std::span<const std::uint8_t> bytes,
                                         Overwrite overwrite, Visibility visibility);
  // Publishes what is pending; the failures of its files are returned.
  [[nodiscard]] std::vector<Failure> flush();

 private:
  struct Pending {
    std::string path;
    std::string temp;
    Overwrite overwrite;
  };
  [[nodiscard]] std::vector<Failure> flush_locked();

  std::mutex mutex_;
  std::vector<Pending> pending_;
  std::size_t group_size_;
};

}  // namespace qxenv
