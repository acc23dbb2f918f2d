// A UTF-8 check by the table of well-formed byte sequences (Unicode, table 3-7).
#include "utf8.h"

#include <cstddef>

namespace qxsqlite {

bool is_utf8(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  // Whether bytes[at] lies within [low, high].
  const auto in = [&](std::size_t at, std::uint8_t low, std::uint8_t high) {
    return at < n && bytes[at] >= low && bytes[at] <= high;
  };
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (!in(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
      const std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
      const std::uint8_t high = b == 0xED ? 0x9F : 0xBF;
      if (!in(i + 1, low, high) || !in(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      // F0 needs 90..BF (no overlong form), F4 needs 80..8F (nothing past U+10FFFF).
      const std::uint8_t low = b == 0xF0 ? 0x90 : 0x80;
      const std::uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
      if (!in(i + 1, low, high) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace qxsqlite
