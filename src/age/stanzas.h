// Recipient stanzas: the file key wrapped for an X25519 recipient or a passphrase.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "age/format.h"
#include "age/recipients.h"

namespace qx::age {

struct Stanza {
  std::vector<std::string> arguments;  // the type first
  std::vector<std::uint8_t> body;
};

using FileKey = std::span<const std::uint8_t, kFileKeySize>;

// "-> X25519 <ephemeral share>", the file key under a key agreed with a fresh ephemeral secret (wiped).
[[nodiscard]] Stanza x25519_stanza(FileKey file_key, const X25519Recipient& recipient);

// "-> scrypt <salt> <work factor>", the file key under a key that scrypt derives from the passphrase and a
// fresh salt. Takes 2^work_factor * 1 KiB of memory and about as much time as that suggests.
[[nodiscard]] Stanza scrypt_stanza(FileKey file_key, std::span<const std::uint8_t> passphrase, unsigned work_factor);

}  // namespace qx::age
