// Bech32 strings (BIP 173, without its length limit, as age uses them): decoding with every check, and encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::age {

struct Bech32 {
  std::string hrp;                 // the human-readable part, lower case
  std::vector<std::uint8_t> data;  // the data part as bytes (5-bit groups regrouped to 8)
};

// Decodes `text`: printable ASCII in one case, a separator '1', data characters, a valid checksum, and 5-bit
// groups that regroup to whole bytes with zero padding. nullopt with `why` set to the reason otherwise.
[[nodiscard]] std::optional<Bech32> bech32_decode(std::string_view text, std::string& why);

// The lower-case Bech32 string of `data` under `hrp` (lower case, printable ASCII).
[[nodiscard]] std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data);

// The same from 5-bit groups (each below 32) as they are, padding included: for strings that are valid Bech32
// but not the canonical form of any bytes.
[[nodiscard]] std::string bech32_encode_groups(std::string_view hrp, std::span<const std::uint8_t> groups);

}  // namespace qx::age
