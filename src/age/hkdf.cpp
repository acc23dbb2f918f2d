// HKDF from HMAC-SHA-256: extract once, then expand block by block.
#include "age/hkdf.h"

#include <sodium.h>

#include <algorithm>

#include "age/age_error.h"
#include "age/secret.h"

namespace qx::age {

void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                 std::span<std::uint8_t> out) {
  constexpr std::size_t kHash = crypto_auth_hmacsha256_BYTES;
  if (out.size() > 255 * kHash) throw AgeError("HKDF output too long");
  Secret<kHash> prk;
  crypto_auth_hmacsha256_state state;
  // An empty salt (the header key's) may come without a pointer; HMAC's key pointer must not be null.
  static constexpr std::uint8_t kNoSalt = 0;
  crypto_auth_hmacsha256_init(&state, salt.empty() ? &kNoSalt : salt.data(), salt.size());
  crypto_auth_hmacsha256_update(&state, ikm.data(), ikm.size());
  crypto_auth_hmacsha256_final(&state, prk.data());

  Secret<kHash> block;
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    if (counter > 1) crypto_auth_hmacsha256_update(&state, block.data(), block.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(info.data()), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    const std::size_t take = std::min(kHash, out.size() - done);
    std::copy_n(block.data(), take, out.data() + done);
    done += take;
  }
  sodium_memzero(&state, sizeof state);
}

}  // namespace qx::age
