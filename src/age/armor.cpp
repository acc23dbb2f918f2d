// Armour as readers check it strictly: every line full but the last, which is never empty.
#include "age/armor.h"

#include "age/base64.h"
#include "age/format.h"

namespace qx::age {

std::string armor(std::span<const std::uint8_t> file) {
  const std::string text = base64_padded(file);
  std::string out(kArmorBegin);
  out.reserve(kArmorBegin.size() + text.size() + text.size() / kColumns + 1 + kArmorEnd.size());
  for (std::size_t at = 0; at < text.size(); at += kColumns) out.append(text, at, kColumns).push_back('\n');
  out += kArmorEnd;
  return out;
}

}  // namespace qx::age
