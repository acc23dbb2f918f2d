// Recipient parsing: Bech32 first, then the type and the key it carries.
#include "age/recipients.h"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <utility>

#include "age/age_error.h"
#include "age/bech32.h"
#include "age/secret.h"
#include "age/sodium.h"

namespace qx::age {
namespace {

// The start of `text` in quotes: long enough to show which recipient is meant, short enough for one line of a
// message, control bytes shown as '?'. (Built by appending: g++ 12 warns wrongly on "..." + std::string&&.)
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::string out = "\"";
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 32 && byte < 127 ? c : '?');
  }
  if (text.size() > kShown) out.append("...");
  out.push_back('"');
  return out;
}

// A low-order point gives the all-zero shared secret with every scalar, which X25519 reports as a failure.
bool is_usable_point(const std::array<std::uint8_t, kX25519KeySize>& key) {
  Secret<crypto_scalarmult_SCALARBYTES> scalar;
  Secret<crypto_scalarmult_BYTES> product;
  randombytes_buf(scalar.data(), scalar.size());
  return crypto_scalarmult(product.data(), scalar.data(), key.data()) == 0;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// `quote` names the text in messages ("\"age1...\"" or, in a file, "this line"); the identity check comes first so that
// a secret key is never quoted.
X25519Recipient parse(std::string_view text, bool echo) {
  ensure_sodium();
  if (starts_with_ignoring_case(text, "AGE-SECRET-KEY-")) {
    throw AgeError(
        "an identity (a secret key) where a recipient belongs: give the recipient age-keygen -y prints "
        "for it");
  }
  const std::string quote = echo ? quoted(text) : std::string("this line");
  if (text.starts_with("ssh-") || text.starts_with("ecdsa-")) {
    throw AgeError(quote + ": SSH recipients are not supported: give an age1... recipient");
  }
  // Said precisely: a quote cut at its start would not show a stray space or tab, and "not printable" misleads.
  for (const auto& [at_end, where] : {std::pair{false, "start"}, std::pair{true, "end"}}) {
    if (text.empty()) break;
    const char c = at_end ? text.back() : text.front();
    if (c == ' ' || c == '\t') {
      throw AgeError(quote + " has " + (c == ' ' ? "a space" : "a tab") + " at the " + where +
                     ": a recipient holds none");
    }
  }
  std::string why;
  const auto decoded = bech32_decode(text, why);
  if (!decoded) throw AgeError(quote + " is not a valid recipient: " + why);
  if (decoded->hrp != "age") {
    std::string message = quote;
    message.append(": recipients of type ");
    if (echo) message.append(quoted(decoded->hrp)).append(" ");
    message.append("are not supported: give an X25519 recipient (age1...)");
    throw AgeError(message);
  }
  X25519Recipient recipient;
  if (decoded->data.size() != recipient.key.size()) {
    throw AgeError(quote + " is not a valid recipient: a key of " + std::to_string(decoded->data.size()) +
                   " bytes, not 32");
  }
  std::ranges::copy(decoded->data, recipient.key.begin());
  if (!is_usable_point(recipient.key)) {
    throw AgeError(quote + " is not a valid recipient: its key is a point of low order");
  }
  return recipient;
}

}  // namespace

X25519Recipient parse_recipient(std::string_view text) { return parse(text, true); }

std::vector<X25519Recipient> parse_recipients_file(std::string_view text) {
  std::vector<X25519Recipient> recipients;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    try {
      recipients.push_back(parse(line, false));
    } catch (const AgeError& e) {
      throw AgeError("line " + std::to_string(number) + ": " + e.what());
    }
  }
  if (recipients.empty()) throw AgeError("no recipients in the file");
  return recipients;
}

}  // namespace qx::age
