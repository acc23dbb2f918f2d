// The constants of the age v1 file format: header lines, labels, sizes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
inline constexpr std::string_view kStanzaPrefix = "-> ";
inline constexpr std::string_view kMacPrefix = "---";

// HKDF labels and the scrypt salt label.
inline constexpr std::string_view kHeaderLabel = "header";
inline constexpr std::string_view kPayloadLabel = "payload";
inline constexpr std::string_view kX25519Label = "age-encryption.org/v1/X25519";
inline constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";

inline constexpr std::size_t kFileKeySize = 16;
inline constexpr std::size_t kX25519KeySize = 32;
inline constexpr std::size_t kScryptSaltSize = 16;
inline constexpr std::size_t kPayloadNonceSize = 16;
inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kWrappedKeySize = kFileKeySize + kTagSize;

// Stanza bodies and armour are wrapped at this many columns.
inline constexpr std::size_t kColumns = 64;

// scrypt work factors (log2 N): age writes 18 by default; readers refuse what is far above it (age takes up to
// 22, the TypeScript implementation up to 20).
inline constexpr unsigned kDefaultWorkFactor = 18;
inline constexpr unsigned kMinWorkFactor = 10;
inline constexpr unsigned kMaxWorkFactor = 20;

inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----\n";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----\n";

}  // namespace qx::age
