// The ASCII armour of an age file: strict PEM, padded base64 in lines of 64 columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx::age {

[[nodiscard]] std::string armor(std::span<const std::uint8_t> file);

// `text` in lines of kColumns characters, each ending in "\n": every line full but the last, which is never empty
// (so empty text gives no line). Other base64 text written beside age files is wrapped the same way.
[[nodiscard]] std::string wrap_lines(std::string_view text);

}  // namespace qx::age
