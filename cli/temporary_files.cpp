// Temporary output files: registered while written, wiped and removed when a run is cut short.
#include "cli/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace qxenv {

TemporaryFiles& TemporaryFiles::instance() {
  static TemporaryFiles files;
  return files;
}

void TemporaryFiles::add(const std::string& path) {
  const std::lock_guard lock(mutex_);
  paths_.insert(path);
}

int TemporaryFiles::publish(const std::string& path, const std::function<int()>& rename) {
  const std::lock_guard lock(mutex_);
  if (closed_) return EINTR;  // the run is ending: nothing more takes its final name
  const int err = rename();
  if (err == 0) paths_.erase(path);
  return err;
}

void TemporaryFiles::discard(const std::string& path) {
  const std::lock_guard lock(mutex_);
  if (paths_.erase(path) != 0) wipe_and_remove(path);
}

void TemporaryFiles::discard_all() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const std::string& path : paths_) wipe_and_remove(path);
  paths_.clear();
}

void wipe_and_remove(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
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
    ::close(fd);
  }
  ::unlink(path.c_str());
}

}  // namespace qxenv
