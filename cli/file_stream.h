// The one way qxenv reads and writes files and descriptors: an open descriptor with the name its messages use.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qxenv {

// Every operation retries on EINTR and throws Failure naming name() with the system's message. A stream closes its
// descriptor when it ends, unless it is a standard stream it only borrows.
class FileStream {
 public:
  // `path` for reading; "-" is standard input (named <stdin>), which stays open.
  [[nodiscard]] static FileStream open_for_read(const std::string& path);
  // An existing device, FIFO or socket for writing into as it is.
  [[nodiscard]] static FileStream open_for_write(const std::string& path);
  // A folder, to sync what was written into it.
  [[nodiscard]] static FileStream open_folder(const std::string& path);
  // Standard output, named <stdout>, which stays open.
  [[nodiscard]] static FileStream standard_output();
  // A descriptor given to us (by number, or just created): closed when the stream ends.
  [[nodiscard]] static FileStream adopt(int fd, std::string name);
  // A descriptor that something else owns and closes (a temporary file, whose registry must reach it from the
  // signal path): used, never closed.
  [[nodiscard]] static FileStream borrow(int fd, std::string name);
  // Fails when `path` cannot be opened for reading ("-" always can); nothing is read.
  static void check_readable(const std::string& path);

  ~FileStream();
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&&) = delete;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // One read of at most `into.size()` bytes; 0 at the end.
  [[nodiscard]] std::size_t read_some(std::span<std::uint8_t> into);
  [[nodiscard]] std::size_t read_some(std::span<char> into);
  // The whole rest, at most limit + 1 bytes: a result longer than `limit` means the input is too long and the rest
  // was not read. The buffer is sized once and wiped on failure, so a secret input leaves no copies behind in
  // released memory.
  [[nodiscard]] std::vector<std::uint8_t> read_all(std::size_t limit);

  void write_all(std::span<const std::uint8_t> bytes);
  void set_mode(mode_t mode);
  void sync();              // this file's bytes on disk
  void sync_file_system();  // every file's bytes on the file system this one is on
  // Closes now and reports the close error, which for a written file may be the first sign of a failed write.
  void close();

  [[nodiscard]] const std::string& name() const noexcept { return name_; }

 private:
  FileStream(int fd, std::string name, bool owned) noexcept : fd_(fd), name_(std::move(name)), owned_(owned) {}
  [[nodiscard]] static FileStream open_path(const std::string& path, int flags, std::string name);
  [[noreturn]] void fail(int err) const;

  int fd_;
  std::string name_;
  bool owned_;
};

// Reads the whole of `path` ("-" is standard input): FileStream::read_all.
[[nodiscard]] std::vector<std::uint8_t> read_input(const std::string& path, std::size_t limit);

// `status`, or kExitFailed (with a message) when what was printed on standard output could not be written.
[[nodiscard]] int finish_standard_output(int status);

}  // namespace qxenv
