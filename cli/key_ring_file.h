// Key ring files: the keys an archive was written under over the years, one key text a line.
#pragma once

#include <qxenvelope/key.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qxenv {

// The most keys a ring holds: an envelope without checksum is tried under each of them.
inline constexpr std::size_t kMaxRingKeys = 256;

// One key of a ring and how messages name it, without showing it: "key 2 (line 3)", "factory default (line 1)".
struct RingKey {
  qx::Key key;
  std::string label;
};

// Reads a key ring file. Each line is one key text, as a key file's first line is (its line ending, \n or \r\n,
// not included). Empty lines and lines starting with '#' are skipped. Three lines are names rather than texts:
// "\default" (the factory default key), "\empty" (the empty key text) and "\unkeyed" (the unkeyed state); a key
// text that starts with '#' or '\' is written with one more '\' before it. `source` names the file in messages,
// which give line numbers and never quote a line. Throws UsageError for a line over 56 bytes, a zero byte, an
// unknown name, a key given twice (a compressed envelope without checksum could then never be told apart), more
// than kMaxRingKeys keys, or none.
[[nodiscard]] std::vector<RingKey> parse_key_ring(std::string_view text, const std::string& source);

}  // namespace qxenv
