// The legacy component alone, included as code ported unchanged includes it; exits 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Blowfish.h"

int main() {
  static const char kText[] = "ported unchanged";
  TBlowfish cipher(nullptr);
  cipher.Key = "consumer key";
  cipher.Crc_Check = true;
  std::uint32_t env_len = 0;
  // The length passed is sizeof minus one, so the trailing NUL of kText is not enciphered; env_len
  // receives the envelope size.
  unsigned char* envelope =
      cipher.Auto_Encipher(reinterpret_cast<const unsigned char*>(kText), sizeof kText - 1, &env_len);
  std::uint32_t length = 0;
  // Deciphering is skipped when enciphering returned null, leaving text null so the comparison
  // below fails.
  unsigned char* text = envelope == nullptr ? nullptr : cipher.Auto_Decipher_Text(envelope, env_len, &length);
  // strcmp treats the deciphered buffer as NUL-terminated text.
  const bool same = text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), kText) == 0;
  // std::free does nothing when given null, so both buffers are released on every path.
  std::free(text);
  std::free(envelope);
  if (!same) {
    std::fprintf(stderr, "consumer (component): round trip failed (code %d)\n", cipher.GetErrorCode());
    return 1;
  }
  std::printf("consumer (component): TBlowfish round trip ok\n");
  return 0;
}
