// Text from file names and other input made safe to show: no control byte reaches a terminal or splits a line.
#pragma once

#include <cstdio>
#include <string>

namespace qxenv {

// Control bytes (below 0x20, and 0x7F) as \xHH, and the C1 controls in UTF-8 (U+0080..U+009F, C2 80..C2 9F),
// which terminals also act on, as \xC2\xHH; everything else as it is.
[[nodiscard]] inline std::string display_name(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](unsigned char b) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(b));
    shown += escaped;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      escape(b);
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(b);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace qxenv
