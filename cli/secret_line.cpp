// One line from a descriptor into a string the caller wipes; the read buffer is wiped here.
#include "cli/secret_line.h"

#include <qxenvelope/wipe.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/failure.h"

namespace qxenv {

std::string first_line_from(int fd, bool close_after, const std::string& name, bool* cut) {
  std::array<char, kMaxSecretLine> buffer;
  std::size_t filled = 0;
  int read_errno = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_errno = errno;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
    if (std::memchr(buffer.data(), '\n', filled) != nullptr) break;
  }
  if (close_after) ::close(fd);
  if (read_errno != 0) {
    qx::secure_wipe(buffer.data(), buffer.size());
    throw Failure(name, std::strerror(read_errno));
  }
  std::string_view line(buffer.data(), filled);
  if (cut != nullptr) *cut = filled == buffer.size() && line.find('\n') == std::string_view::npos;
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string result;
  result.reserve(buffer.size());  // one allocation, so no smaller copy is left in freed memory
  result.assign(line);
  qx::secure_wipe(buffer.data(), buffer.size());
  return result;
}

void wipe(std::string& text) noexcept {
  text.resize(text.capacity());
  qx::secure_wipe(text.data(), text.size());
  text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  qx::secure_wipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace qxenv
