// Fuzz harness for record lines: field splitting and the text forms a migration's record streams carry, COPY's
// text escapes among them.
#include <qxenvelope/text.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cli/record_line.h"
#include "cli/text_forms.h"
#include "fuzz/check.h"
#include "fuzz/harnesses.h"

namespace qx::fuzz {
namespace {

// Whether COPY text refuses `field`: only a backslash left over at its end, with nothing to escape. No escape takes
// a backslash as its second character other than "\\", so the parity of the last run of backslashes decides.
bool ends_in_lone_backslash(std::string_view field) {
  const std::size_t last = field.find_last_not_of('\\');
  const std::size_t run = field.size() - (last == std::string_view::npos ? 0 : last + 1);
  return run % 2 == 1;
}

}  // namespace

void parse_record_line(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), std::min(size, qxenv::kMaxRecordLine));
  const std::vector<std::string_view> fields = qxenv::split_fields(line);
  QX_FUZZ_CHECK(!fields.empty());
  QX_FUZZ_CHECK(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1 == fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    QX_FUZZ_CHECK(field.find('\t') == std::string_view::npos);
    // Putting a field back unchanged gives the line back.
    QX_FUZZ_CHECK(qxenv::join_with(fields, i, field) == line);
    for (const qxenv::FieldForm form : {qxenv::FieldForm::kHex, qxenv::FieldForm::kBase64, qxenv::FieldForm::kText}) {
      const auto bytes = qxenv::decode_field(field, form);
      if (form == qxenv::FieldForm::kText) {
        QX_FUZZ_CHECK(bytes.has_value() == !ends_in_lone_backslash(field));
        // An escape is never shorter than its byte, and text without one is its own bytes.
        if (bytes) QX_FUZZ_CHECK(bytes->size() <= field.size());
        if (field.find('\\') == std::string_view::npos) {
          QX_FUZZ_CHECK(bytes &&
                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == field);
        }
      }
      if (!bytes) continue;
      // What a field decodes to encodes to a field that decodes to the same bytes.
      const auto again = qxenv::encode_field(*bytes, form);
      QX_FUZZ_CHECK(again.has_value());
      QX_FUZZ_CHECK(again->find_first_of("\t\n\r") == std::string::npos);
      const auto back = qxenv::decode_field(*again, form);
      QX_FUZZ_CHECK(back.has_value() && *back == *bytes);
    }
  }
  // Any bytes at all, tabs and line breaks among them, are carried by COPY text: one field of a line, read back
  // as themselves.
  const std::span<const std::uint8_t> raw(data, line.size());
  const auto text = qxenv::encode_field(raw, qxenv::FieldForm::kText);
  QX_FUZZ_CHECK(text.has_value() && text->find_first_of(std::string_view("\t\n\r\0", 4)) == std::string::npos);
  const auto decoded = qxenv::decode_field(*text, qxenv::FieldForm::kText);
  QX_FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), raw.begin(), raw.end()));
  QX_FUZZ_CHECK(*text != qxenv::kNullField);  // data is never written as NULL, "\\N" as data least of all

  // Hex with PostgreSQL's prefix reads as the same bytes as without it (one prefix is taken, not two).
  if (line.starts_with("\\x")) return;
  const auto plain = qxenv::decode_field(line, qxenv::FieldForm::kHex);
  const auto prefixed = qxenv::decode_field("\\x" + std::string(line), qxenv::FieldForm::kHex);
  QX_FUZZ_CHECK(plain.has_value() == prefixed.has_value());
  if (plain) QX_FUZZ_CHECK(*plain == *prefixed);
}

}  // namespace qx::fuzz
