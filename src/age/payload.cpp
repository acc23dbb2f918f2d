// STREAM chunking: a big-endian chunk counter and a last-chunk flag in each nonce, so that chunks can be neither
// reordered nor dropped, nor the stream cut short.
#include "age/payload.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "age/hkdf.h"
#include "age/secret.h"

namespace qx::age {

std::size_t payload_size(std::size_t plaintext_size) noexcept {
  const std::size_t chunks = plaintext_size == 0 ? 1 : (plaintext_size + kChunkSize - 1) / kChunkSize;
  return kPayloadNonceSize + plaintext_size + chunks * kTagSize;
}

void append_payload(FileKey file_key, std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, kPayloadNonceSize> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  Secret<crypto_aead_chacha20poly1305_ietf_KEYBYTES> key;
  hkdf_sha256(file_key, nonce, kPayloadLabel, {key.data(), key.size()});

  const std::size_t start = out.size();
  out.resize(start + payload_size(plaintext.size()));
  std::uint8_t* at = out.data() + start;
  at = std::ranges::copy(nonce, at).out;

  std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> chunk_nonce{};
  std::uint64_t counter = 0;
  std::size_t offset = 0;
  do {
    const std::size_t take = std::min(kChunkSize, plaintext.size() - offset);
    const bool last = offset + take == plaintext.size();
    // 11 bytes of big-endian counter (the top three stay zero: 2^64 chunks are out of reach), then the flag.
    for (int i = 0; i < 8; ++i) chunk_nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    chunk_nonce[11] = last ? 1 : 0;
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(at, &written, plaintext.data() + offset, take, nullptr, 0, nullptr,
                                              chunk_nonce.data(), key.data());
    at += written;
    offset += take;
    ++counter;
  } while (offset < plaintext.size());
}

}  // namespace qx::age
