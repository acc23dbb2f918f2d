// Reading one secret line (a key, a passphrase) from a descriptor, leaving no copy behind.
#pragma once

#include <cstddef>
#include <string>

namespace qxenv {

// The first line read from `fd` without its line ending ("\n", "\r\n" or a lone "\r" at the end); at most the
// first kMaxSecretLine bytes are read, so an endless stream cannot hold the run, and `cut` (when given) says
// whether the line went on past them. Closes `fd` when `close_after`. Throws Failure naming `name` on a read
// error. The caller wipes the result.
inline constexpr std::size_t kMaxSecretLine = 4096;
[[nodiscard]] std::string first_line_from(int fd, bool close_after, const std::string& name, bool* cut = nullptr);

// Zeroes a secret string's whole buffer, then empties it.
void wipe(std::string& text) noexcept;

// Wipes a secret string when the scope ends, whichever way it ends.
class ScopedWipe {
 public:
  explicit ScopedWipe(std::string& text) noexcept : text_(text) {}
  ~ScopedWipe() { wipe(text_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  std::string& text_;
};

}  // namespace qxenv
