// The key ring file's lines, read without ever quoting one: a line may be a key.
#include "cli/key_ring_file.h"

#include <qxenvelope/format.h>

#include <optional>

#include "cli/display_name.h"
#include "cli/failure.h"

namespace qxenv {
namespace {

// What one line means: a key text, a named key, or nothing.
struct Line {
  // A default-built Line is skip, which read_line returns for blank and comment lines.
  enum class Kind { skip, text, factory_default, empty, unkeyed } kind = Kind::skip;
  // A view into the caller's ring text, valid only while that text is.
  std::string_view text;  // for Kind::text
};

Line read_line(std::string_view line, const std::string& where) {
  if (line.empty() || line.front() == '#') return {};
  if (line.front() != '\\') return {Line::Kind::text, line};
  const std::string_view rest = line.substr(1);
  if (rest == "default") return {Line::Kind::factory_default, {}};
  if (rest == "empty") return {Line::Kind::empty, {}};
  if (rest == "unkeyed") return {Line::Kind::unkeyed, {}};
  // Only one backslash is removed: "\#x" gives the key text "#x", and "\\a" gives "\a". A lone "\"
  // has an empty rest and falls through to the error.
  if (!rest.empty() && (rest.front() == '\\' || rest.front() == '#')) return {Line::Kind::text, rest};
  // The message names the file and line number but never the line, which may hold a key.
  throw UsageError(where +
                   " starts with a backslash but is none of \\default, \\empty and \\unkeyed (a key text starting "
                   "with \\ or # is written with one more \\ before it)");
}

}  // namespace

std::vector<RingKey> parse_key_ring(std::string_view text, const std::string& source) {
  const std::string shown = display_name(source);
  std::vector<RingKey> ring;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left, the last line is taken whole and the text emptied. A final newline
    // adds no empty line, because the loop stops on empty text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string where = shown + ": line " + std::to_string(number);
    // Checked before anything else, because a key text ends at its first zero byte, and a line
    // holding one would not be the key it looks like.
    if (line.find('\0') != std::string_view::npos) {
      throw UsageError(where + " holds a zero byte, where a key would end: not a key ring of text lines");
    }
    const Line read = read_line(line, where);
    if (read.kind == Line::Kind::skip) continue;
    // Named entries have empty text, so only key texts, measured after unescaping, meet this
    // limit.
    if (read.text.size() > qx::kMaxKeyLength) {
      throw UsageError(where + " is longer than a key can be (" + std::to_string(qx::kMaxKeyLength) + " bytes)");
    }
    // Checked before adding, so the 257th key line throws, while comments past it do not.
    if (ring.size() == kMaxRingKeys) {
      throw UsageError(where + ": a key ring holds at most " + std::to_string(kMaxRingKeys) + " keys");
    }
    const auto label_of = [&](const std::string& name) { return name + " (line " + std::to_string(number) + ")"; };
    std::optional<RingKey> entry;
    switch (read.kind) {
      case Line::Kind::factory_default:
        entry.emplace(RingKey{qx::Key::factory_default(), label_of("factory default")});
        break;
      case Line::Kind::empty:
        entry.emplace(RingKey{qx::Key::text(""), label_of("empty key")});
        break;
      case Line::Kind::unkeyed:
        entry.emplace(RingKey{qx::Key::unkeyed(), label_of("unkeyed")});
        break;
      default:
        entry.emplace(RingKey{qx::Key::text(read.text), label_of("key " + std::to_string(ring.size() + 1))});
        break;
    }
    for (const RingKey& earlier : ring) {
      // Two entries match when both are unkeyed or not, and their texts are equal. The ring holds
      // at most 256 entries, so comparing each new entry with every earlier one stays small.
      if (earlier.key.is_unkeyed() == entry->key.is_unkeyed() && earlier.key.key_text() == entry->key.key_text()) {
        throw UsageError(where + " gives the same key as " + earlier.label +
                         ": a compressed envelope without checksum could not be told apart");
      }
    }
    ring.push_back(std::move(*entry));
  }
  // A file of only blank and comment lines reaches here and is refused.
  if (ring.empty()) throw UsageError(shown + ": the key ring names no key");
  return ring;
}

}  // namespace qxenv
