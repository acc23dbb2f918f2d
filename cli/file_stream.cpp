// File streams over POSIX descriptors.
#include "cli/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/failure.h"
#include "cli/secret_line.h"

namespace qxenv {

// Opens with the given flags and reports a failed open under `name` rather than `path`, so each
// caller chooses what messages show. errno is saved before the Failure is built, since building it
// may change errno. The returned stream owns the descriptor.
FileStream FileStream::open_path(const std::string& path, int flags, std::string name) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int err = errno;
    throw Failure(std::move(name), std::strerror(err));
  }
  return {fd, std::move(name), true};
}

FileStream FileStream::open_for_read(const std::string& path) {
  // "-" borrows descriptor 0 without any open call, so this case cannot fail, and the stream's end
  // leaves standard input open.
  if (path == "-") return {STDIN_FILENO, input_name(path), false};
  return open_path(path, O_RDONLY | O_CLOEXEC, input_name(path));
}

FileStream FileStream::open_for_write(const std::string& path) {
  // No O_CREAT or O_TRUNC, so the path must already exist and is written as it is; O_NOCTTY keeps
  // a terminal device from becoming the controlling terminal.
  return open_path(path, O_WRONLY | O_NOCTTY | O_CLOEXEC, path);
}

FileStream FileStream::open_folder(const std::string& path) {
  return open_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, path);
}

void FileStream::check_readable(const std::string& path) {
  if (path == "-") return;
  // Non-blocking, so that a FIFO nobody writes yet is not waited for here.
  static_cast<void>(open_path(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, path));
}

FileStream FileStream::standard_output() { return {STDOUT_FILENO, "<stdout>", false}; }

FileStream FileStream::adopt(int fd, std::string name) { return {fd, std::move(name), true}; }

FileStream FileStream::borrow(int fd, std::string name) { return {fd, std::move(name), false}; }

FileStream::~FileStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

// The moved-from stream keeps descriptor -1, so its destructor closes nothing, and only the new
// stream can close the descriptor.
FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), owned_(other.owned_) {}

void FileStream::fail(int err) const { throw Failure(name_, std::strerror(err)); }

std::size_t FileStream::read_some(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR repeats the read; any other error throws, so the loop leaves only with a count of 0 or
    // more.
    if (errno != EINTR) fail(errno);
  }
}

std::size_t FileStream::read_some(std::span<char> into) {
  return read_some(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(into.data()), into.size()));
}

std::vector<std::uint8_t> FileStream::read_all(std::size_t limit) {
  // One byte past `limit` shows an over-long input without reading further: with limit 10 and a
  // 50-byte input, the loop stops after 11 bytes, and the caller sees a size above 10.
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t filled = 0;
  try {
    while (filled < bytes.size()) {
      const std::size_t n = read_some(std::span(bytes).subspan(filled));
      if (n == 0) break;
      filled += n;
    }
  } catch (...) {
    wipe(bytes);
    throw;
  }
  bytes.resize(filled);  // shrinking keeps the buffer
  return bytes;
}

void FileStream::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // Partial writes are followed by writing the rest, since the span is advanced by the count
    // actually written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void FileStream::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) fail(errno);
}

void FileStream::sync() {
  if (::fsync(fd_) != 0) fail(errno);
}

void FileStream::sync_file_system() {
  if (::syncfs(fd_) != 0) fail(errno);
}

void FileStream::close() {
  const int rc = owned_ ? ::close(fd_) : 0;
  // fd_ is cleared before a failed close throws, so the destructor never closes the same
  // descriptor again; a borrowed descriptor is left open and reports success.
  fd_ = -1;
  if (rc != 0) fail(errno);
}

std::vector<std::uint8_t> read_input(const std::string& path, std::size_t limit) {
  return FileStream::open_for_read(path).read_all(limit);
}

int finish_standard_output(int status) {
  // fflush reports a failure to write what is still buffered, and ferror reports a failure from an
  // earlier write. EIO stands in when errno holds no code.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "qxenv: <stdout>: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return kExitFailed;
  }
  return status;
}

}  // namespace qxenv
