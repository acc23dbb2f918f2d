// Secrets in the tool (keys, passphrases, plaintext): reading one line from a descriptor, and wiping buffers on
// every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxenv {

class FileStream;

// The first line read from `stream` without its line ending ("\n", "\r\n" or a lone "\r" at the end); at most the
// first kMaxSecretLine bytes are read, so an endless stream cannot hold the run, and `cut` (when given) says
// whether the line went on past them. Throws Failure naming the stream on a read error. The caller wipes the
// result.
inline constexpr std::size_t kMaxSecretLine = 4096;
[[nodiscard]] std::string first_line_from(FileStream& stream, bool* cut = nullptr);

// Zeroes a secret buffer's whole capacity, including bytes past its size, then empties it.
void wipe(std::string& text) noexcept;
void wipe(std::vector<std::uint8_t>& bytes) noexcept;

// Wipes a secret string or byte vector when the scope ends, whichever way it ends.
template <class Buffer>
class ScopedWipe {
 public:
  explicit ScopedWipe(Buffer& buffer) noexcept : buffer_(buffer) {}
  ~ScopedWipe() { wipe(buffer_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  Buffer& buffer_;
};

}  // namespace qxenv
