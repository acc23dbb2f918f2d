// Fuzz harness for what migrate takes from users and writes for them: Bech32 strings, recipients files, and the
// armour's line breaking.
#include <sodium.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_error.h"
#include "age/armor.h"
#include "age/bech32.h"
#include "age/format.h"
#include "age/recipients.h"
#include "fuzz/check.h"
#include "fuzz/harnesses.h"

namespace qx::fuzz {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Only canonical strings decode, so what decodes encodes back to the same string (in lower case).
void check_bech32(std::string_view text) {
  std::string why;
  const auto decoded = age::bech32_decode(text, why);
  if (!decoded) {
    QX_FUZZ_CHECK(!why.empty());
    return;
  }
  QX_FUZZ_CHECK(age::bech32_encode(decoded->hrp, decoded->data) == lower(text));
}

// A parsed file's recipients are keys that parse again from their own encoding.
void check_recipients_file(std::string_view text) {
  std::vector<age::X25519Recipient> recipients;
  try {
    recipients = age::parse_recipients_file(text);
  } catch (const age::AgeError& e) {
    QX_FUZZ_CHECK(e.what()[0] != '\0');
    return;
  }
  QX_FUZZ_CHECK(!recipients.empty());
  for (const auto& recipient : recipients) {
    QX_FUZZ_CHECK(age::parse_recipient(age::bech32_encode("age", recipient.key)).key == recipient.key);
  }
}

// Every line full but the last, which is never empty, and the base64 decodes to the input.
void check_armor(const std::uint8_t* data, std::size_t size) {
  const std::string text = age::armor({data, size});
  QX_FUZZ_CHECK(text.starts_with(age::kArmorBegin) && text.ends_with(age::kArmorEnd));
  const std::string_view body = std::string_view(text).substr(
      age::kArmorBegin.size(), text.size() - age::kArmorBegin.size() - age::kArmorEnd.size());
  std::string base64;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find('\n', at);
    QX_FUZZ_CHECK(end != std::string_view::npos);
    const std::size_t length = end - at;
    const bool last = end + 1 == body.size();
    QX_FUZZ_CHECK(last ? length > 0 && length <= age::kColumns : length == age::kColumns);
    base64.append(body.substr(at, length));
    at = end + 1;
  }
  std::vector<std::uint8_t> decoded(size + 3);
  std::size_t decoded_size = 0;
  QX_FUZZ_CHECK(sodium_base642bin(decoded.data(), decoded.size(), base64.data(), base64.size(), nullptr, &decoded_size,
                                  nullptr, sodium_base64_VARIANT_ORIGINAL) == 0);
  QX_FUZZ_CHECK(decoded_size == size && std::equal(data, data + size, decoded.begin()));
}

}  // namespace

void parse_recipients(const std::uint8_t* data, std::size_t size) {
  // Recipients files are read up to 1 MiB; a fuzzer's inputs are far smaller, so nothing is cut but the extreme.
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1 << 16));
  check_bech32(text);
  check_recipients_file(text);
  check_armor(data, text.size());
}

}  // namespace qx::fuzz
