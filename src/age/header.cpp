// Header text and its HMAC-SHA-256, keyed from the file key so that no stanza can be swapped without the key.
#include "age/header.h"

#include <sodium.h>

#include <array>

#include "age/age_error.h"
#include "age/base64.h"
#include "age/hkdf.h"
#include "age/secret.h"

namespace qx::age {
namespace {

void check_argument(const std::string& argument) {
  if (argument.empty()) throw AgeError("empty stanza argument");
  for (const char c : argument) {
    if (c <= ' ' || c > '~') throw AgeError("stanza argument with a byte that is not visible ASCII");
  }
}

// The body in lines of 64 columns; the last line is always shorter, so a body of a multiple of 48 bytes ends
// with an empty line.
void append_body(std::string& header, const std::vector<std::uint8_t>& body) {
  const std::string text = base64_unpadded(body);
  std::size_t at = 0;
  for (; text.size() - at >= kColumns; at += kColumns) header.append(text, at, kColumns).push_back('\n');
  header.append(text, at).push_back('\n');
}

}  // namespace

std::string encode_header(const std::vector<Stanza>& stanzas, FileKey file_key) {
  if (stanzas.empty()) throw AgeError("a header needs at least one stanza");
  std::string header(kVersionLine);
  for (const Stanza& stanza : stanzas) {
    if (stanza.arguments.empty()) throw AgeError("stanza without a type");
    header += "->";
    for (const std::string& argument : stanza.arguments) {
      check_argument(argument);
      header += ' ';
      header += argument;
    }
    header += '\n';
    append_body(header, stanza.body);
  }
  header += kMacPrefix;

  Secret<crypto_auth_hmacsha256_KEYBYTES> mac_key;
  hkdf_sha256(file_key, {}, kHeaderLabel, {mac_key.data(), mac_key.size()});
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, mac_key.data(), mac_key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(header.data()), header.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);

  header += ' ';
  header += base64_unpadded(mac);
  header += '\n';
  return header;
}

}  // namespace qx::age
