// HKDF-SHA-256 (RFC 5869) over libsodium's HMAC-SHA-256: the key derivation of every age key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qx::age {

// Writes HKDF-Expand(HKDF-Extract(salt, ikm), info) into `out` (at most 255 * 32 bytes). The intermediate
// pseudo-random key is wiped.
void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                 std::span<std::uint8_t> out);

}  // namespace qx::age
