// The age payload: a fresh nonce, then the plaintext in ChaCha20-Poly1305 chunks of 64 KiB (STREAM).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "age/stanzas.h"

namespace qx::age {

// The payload's size for `plaintext_size` bytes: the nonce, the data, and a tag per chunk (one for empty data).
[[nodiscard]] std::size_t payload_size(std::size_t plaintext_size) noexcept;

// Appends the payload of `plaintext` to `out`. The payload key is wiped.
void append_payload(FileKey file_key, std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out);

}  // namespace qx::age
