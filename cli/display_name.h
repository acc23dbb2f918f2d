// Text from file names and other input made safe to show: no control byte reaches a terminal or splits a line.
#pragma once

#include <cstdio>
#include <string>

namespace qxenv {

// Control bytes (below 0x20, and 0x7F) as \xHH; everything else as it is.
[[nodiscard]] inline std::string display_name(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(b));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace qxenv
