// The ASCII armour of an age file: strict PEM, padded base64 in lines of 64 columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qx::age {

[[nodiscard]] std::string armor(std::span<const std::uint8_t> file);

}  // namespace qx::age
