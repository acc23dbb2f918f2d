// Reading one secret line (a key, a passphrase) from a descriptor, leaving no copy behind.
#pragma once

#include <string>

namespace qxenv {

// The first line read from `fd` without its line ending ("\n", "\r\n" or a lone "\r" at the end); at most the
// first 4096 bytes are read, so an endless stream cannot hold the run. Closes `fd` when `close_after`. Throws
// Failure naming `name` on a read error. The caller wipes the result.
[[nodiscard]] std::string first_line_from(int fd, bool close_after, const std::string& name);

// Zeroes a secret string's whole buffer, then empties it.
void wipe(std::string& text) noexcept;

}  // namespace qxenv
