// Wrapping the file key: a key per stanza from X25519 and HKDF or from scrypt, then ChaCha20-Poly1305 with the
// all-zero nonce, which is safe because every wrap key is used once.
#include "age/stanzas.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "age/age_error.h"
#include "age/base64.h"
#include "age/hkdf.h"
#include "age/secret.h"

namespace qx::age {
namespace {

using WrapKey = Secret<crypto_aead_chacha20poly1305_ietf_KEYBYTES>;

// Encrypts the file key with no additional data into a fresh body. The cipher writes
// file_key.size() bytes plus its 16-byte Poly1305 tag, so kWrappedKeySize has to cover both.
// `written` is not checked.
std::vector<std::uint8_t> wrap(FileKey file_key, const WrapKey& key) {
  std::vector<std::uint8_t> body(kWrappedKeySize);
  const std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(body.data(), &written, file_key.data(), file_key.size(), nullptr, 0,
                                            nullptr, nonce.data(), key.data());
  return body;
}

// Views the string's own bytes as unsigned bytes without copying, so the view is valid only while
// `text` lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// share is ephemeral·G and goes into the stanza; shared is ephemeral·recipient, which the
// recipient recomputes from the share with their secret scalar.
Stanza x25519_stanza(FileKey file_key, const X25519Recipient& recipient) {
  Secret<crypto_scalarmult_SCALARBYTES> ephemeral;
  randombytes_buf(ephemeral.data(), ephemeral.size());
  std::array<std::uint8_t, kX25519KeySize> share{};
  crypto_scalarmult_base(share.data(), ephemeral.data());
  Secret<crypto_scalarmult_BYTES> shared;
  // crypto_scalarmult fails when the product is all zero. parse_recipient already rejects such
  // keys, but an X25519Recipient filled in by hand reaches here unchecked.
  if (crypto_scalarmult(shared.data(), ephemeral.data(), recipient.key.data()) != 0) {
    throw AgeError("the recipient's key is a point of low order");
  }
  // The HKDF salt is 64 bytes: the ephemeral share, then the recipient's key. Swapping the two
  // would derive a different wrap key from the same shared secret.
  std::array<std::uint8_t, 2 * kX25519KeySize> salt{};
  std::ranges::copy(share, salt.begin());
  std::ranges::copy(recipient.key, salt.begin() + kX25519KeySize);
  WrapKey key;
  hkdf_sha256({shared.data(), shared.size()}, salt, kX25519Label, {key.data(), key.size()});
  return {{"X25519", base64_unpadded(share)}, wrap(file_key, key)};
}

// The cost is N = 2^work_factor. For example, 18 gives N = 262144 and 128·r·N = 256 MiB with r =
// 8.
Stanza scrypt_stanza(FileKey file_key, std::span<const std::uint8_t> passphrase, unsigned work_factor) {
  // 63 is the highest shift that 1 << work_factor can take in a uint64_t.
  if (work_factor < 1 || work_factor > 63) throw AgeError("scrypt work factor out of range");
  std::array<std::uint8_t, kScryptSaltSize> salt{};
  randombytes_buf(salt.data(), salt.size());
  // scrypt's salt is the label followed by the random salt. Only the random part goes into the
  // stanza.
  std::vector<std::uint8_t> labelled_salt(kScryptLabel.size() + salt.size());
  std::ranges::copy(bytes_of(kScryptLabel), labelled_salt.begin());
  std::ranges::copy(salt, labelled_salt.begin() + static_cast<std::ptrdiff_t>(kScryptLabel.size()));
  WrapKey key;
  // The stanza records only the salt and the work factor, so r and p stay fixed at these values.
  constexpr std::uint32_t kBlockSize = 8;    // r
  constexpr std::uint32_t kParallelism = 1;  // p
  if (crypto_pwhash_scryptsalsa208sha256_ll(passphrase.data(), passphrase.size(), labelled_salt.data(),
                                            labelled_salt.size(), std::uint64_t{1} << work_factor, kBlockSize,
                                            kParallelism, key.data(), key.size()) != 0) {
    throw AgeError("scrypt failed (out of memory?)");
  }
  return {{"scrypt", base64_unpadded(salt), std::to_string(work_factor)}, wrap(file_key, key)};
}

}  // namespace qx::age
