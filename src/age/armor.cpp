// Armour as readers check it strictly: every line full but the last, which is never empty.
#include "age/armor.h"

#include "age/base64.h"
#include "age/format.h"

namespace qx::age {

std::string wrap_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / kColumns + 1);
  for (std::size_t at = 0; at < text.size(); at += kColumns) out.append(text.substr(at, kColumns)).push_back('\n');
  return out;
}

std::string armor(std::span<const std::uint8_t> file) {
  const std::string lines = wrap_lines(base64_padded(file));
  std::string out;
  out.reserve(kArmorBegin.size() + lines.size() + kArmorEnd.size());
  out += kArmorBegin;
  out += lines;
  out += kArmorEnd;
  return out;
}

}  // namespace qx::age
