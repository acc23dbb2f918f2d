// Reading inputs with a size limit and publishing outputs so that no half-written or clobbered file is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "cli/failure.h"

namespace qxenv {

// Reads the whole of `path` ("-" is standard input), at most limit + 1 bytes: a result longer than `limit`
// means the input is too long and the rest was not read. The buffer is sized once, so a secret input leaves no
// copies behind in released memory. Throws Failure on I/O errors.
[[nodiscard]] std::vector<std::uint8_t> read_input(const std::string& path, std::size_t limit);

enum class Overwrite { kRefuse, kAllow };
enum class Visibility { kPrivate, kNormal };  // kPrivate: mode 0600, for plaintext; else 0666 less the umask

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
  int fd_ = -1;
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

// Fails early, before any work, when `path` exists and must not be overwritten.
void check_can_create(const std::string& path, Overwrite overwrite);

// Whether `path` names standard input: "-", one of its names, or the file standard input was opened on.
[[nodiscard]] bool is_standard_input(const std::string& path);

// Whether an output path means standard output: empty, "-", or one of standard output's own names, which are
// written to as they are (never replaced, so no --force is needed).
[[nodiscard]] bool is_standard_output(const std::string& path);

// Whether two paths name the same file: the same device and inode, or, for what does not exist yet, the same
// path once normalised.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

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

// Fails when `path` cannot be opened for reading ("-" always can).
void check_readable(const std::string& path);

// `status`, or kExitFailed (with a message) when what was printed on standard output could not be written.
[[nodiscard]] int finish_standard_output(int status);

// Writes all of `bytes` to standard output. Throws Failure on I/O errors.
void write_stdout(std::span<const std::uint8_t> bytes);

}  // namespace qxenv
