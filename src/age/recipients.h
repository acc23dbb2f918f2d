// Recipients as users give them: "age1..." strings on the command line and recipients files. Untrusted input.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "age/format.h"

namespace qx::age {

// An X25519 recipient: a public key that is a usable curve point (not one of low order).
struct X25519Recipient {
  std::array<std::uint8_t, kX25519KeySize> key{};
};

// Parses one "age1..." recipient (Bech32, either case), as given on a command line. Throws AgeError naming what
// is wrong: a mistyped character, a key of the wrong size, a recipient type this tool cannot write to (SSH keys,
// plugins, post-quantum recipients), an identity given in place of its recipient. The message quotes the start
// of the text, except for an identity, which is secret.
[[nodiscard]] X25519Recipient parse_recipient(std::string_view text);

// Parses a recipients file as age reads one: a recipient a line; lines starting with '#' and empty lines are
// skipped; "\r\n" endings are taken. Throws AgeError naming the line of the first bad recipient (never quoting it:
// such a file may be an identity file or hold a passphrase by mistake), or when the file names none.
[[nodiscard]] std::vector<X25519Recipient> parse_recipients_file(std::string_view text);

}  // namespace qx::age
