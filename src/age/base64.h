// Base64 as age writes it: canonical and unpadded in the header, padded in the armour (libsodium's coders).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qx::age {

[[nodiscard]] std::string base64_unpadded(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64_padded(std::span<const std::uint8_t> bytes);

}  // namespace qx::age
