// A preloaded library that logs, to the file named by QXENV_DURABILITY_LOG, the calls that decide what a crash can
// leave: each write (its descriptor), syncfs and fsync (their descriptors), and each linkat (the path it links
// from and the name it makes), one line per call, after the call has returned. The tests read the log to check
// the order qxenv publishes in, with the binary users run and no switch in the tool itself.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The log's descriptor, opened on first use; lines go out with one append each, so threads do not mix them.
int log_fd() {
  static const int fd = [] {
    const char* path = std::getenv("QXENV_DURABILITY_LOG");
    if (path == nullptr) return -1;
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  }();
  return fd;
}

[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...) {
  const int saved = errno;
  char line[4200];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0 && log_fd() >= 0) {
    static_cast<void>(
        ::syscall(SYS_write, log_fd(), line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1));
  }
  errno = saved;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The project builds with hidden symbols; these must be seen to take the place of the C library's.
#define QX_INTERPOSED __attribute__((visibility("default")))

extern "C" {

QX_INTERPOSED ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t n = next(fd, buf, count);
  if (fd > 2 && n > 0) log_line("write %d\n", fd);
  return n;
}

QX_INTERPOSED int syncfs(int fd) {
  static const auto next = real<int (*)(int)>("syncfs");
  const int result = next(fd);
  log_line("syncfs %d %d\n", fd, result);
  return result;
}

QX_INTERPOSED int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  const int result = next(fd);
  log_line("fsync %d %d\n", fd, result);
  return result;
}

QX_INTERPOSED int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const int result = next(olddirfd, oldpath, newdirfd, newpath, flags);
  log_line("linkat %d %s %s\n", result, oldpath, newpath);
  return result;
}

}  // extern "C"
