// Fuzz harness for key ring files: a user's file of secrets, parsed without ever quoting it.
#include <qxenvelope/key.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.h"
#include "cli/key_ring_file.h"
#include "fuzz/check.h"
#include "fuzz/harnesses.h"

namespace qx::fuzz {
namespace {

// The ring written back as a file: names for the named keys, one more backslash before a text that needs it, one
// more carriage return after a text that ends in one.
std::string write_ring(const std::vector<qxenv::RingKey>& ring) {
  std::string file;
  for (const qxenv::RingKey& entry : ring) {
    const std::string_view text = entry.key.key_text();
    if (entry.key.is_unkeyed()) {
      file += "\\unkeyed";
    } else if (text.empty()) {
      file += "\\empty";
    } else {
      if (text.front() == '#' || text.front() == '\\') file += '\\';
      file += text;
      // One carriage return before the line end is taken for part of it (a CRLF file): a key ending in one
      // keeps it only with another after it.
      if (text.back() == '\r') file += '\r';
    }
    file += '\n';
  }
  return file;
}

}  // namespace

void parse_key_ring(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<qxenv::RingKey> ring;
  try {
    ring = qxenv::parse_key_ring(text, "ring");
  } catch (const qxenv::UsageError& e) {
    // Messages are plain ASCII of our own: a byte that is not could only have come from the file, a key's line.
    const std::string_view message = e.what();
    QX_FUZZ_CHECK(!message.empty());
    QX_FUZZ_CHECK(std::ranges::all_of(message, [](char c) { return c >= 0x20 && c < 0x7F; }));
    return;
  }
  QX_FUZZ_CHECK(!ring.empty() && ring.size() <= qxenv::kMaxRingKeys);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    QX_FUZZ_CHECK(ring[i].key.has_key());
    QX_FUZZ_CHECK(ring[i].key.key_text().size() <= 56);
    QX_FUZZ_CHECK(ring[i].key.key_text().find('\0') == std::string_view::npos);
    for (std::size_t j = 0; j < i; ++j) {
      QX_FUZZ_CHECK(ring[i].label != ring[j].label);
      QX_FUZZ_CHECK(ring[i].key.is_unkeyed() != ring[j].key.is_unkeyed() ||
                    ring[i].key.key_text() != ring[j].key.key_text());
    }
  }
  // What parses, written back, parses to the same keys.
  const std::vector<qxenv::RingKey> again = qxenv::parse_key_ring(write_ring(ring), "ring");
  QX_FUZZ_CHECK(again.size() == ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    QX_FUZZ_CHECK(again[i].key.is_unkeyed() == ring[i].key.is_unkeyed());
    QX_FUZZ_CHECK(again[i].key.key_text() == ring[i].key.key_text());
  }
}

}  // namespace qx::fuzz
