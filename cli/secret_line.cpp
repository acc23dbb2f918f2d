// One line from a stream into a string the caller wipes; the read buffer is wiped here.
#include "cli/secret_line.h"

#include <qxenvelope/wipe.h>

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "cli/file_stream.h"

namespace qxenv {

std::string first_line_from(FileStream& stream, bool* cut) {
  std::array<char, kMaxSecretLine> buffer;
  std::size_t filled = 0;
  try {
    while (filled < buffer.size()) {
      const std::size_t n = stream.read_some(std::span(buffer).subspan(filled));
      if (n == 0) break;
      filled += n;
      if (std::memchr(buffer.data(), '\n', filled) != nullptr) break;
    }
  } catch (...) {
    qx::secure_wipe(buffer.data(), buffer.size());
    throw;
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
