// Fuzz harness for record lines: field splitting and the text forms a migration's record streams carry.
#include <qxenvelope/text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/record_line.h"
#include "cli/text_forms.h"
#include "fuzz/check.h"
#include "fuzz/harnesses.h"

namespace qx::fuzz {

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
      if (form == qxenv::FieldForm::kText) QX_FUZZ_CHECK(bytes.has_value() && bytes->size() == field.size());
      if (!bytes) continue;
      // What a field decodes to encodes to a field that decodes to the same bytes.
      const auto again = qxenv::encode_field(*bytes, form);
      const bool carriable = std::none_of(bytes->begin(), bytes->end(), [](std::uint8_t b) {
        return b == '\t' || b == '\n' || b == '\r' || b == '\\';
      });
      QX_FUZZ_CHECK(again.has_value() == (form != qxenv::FieldForm::kText || carriable));
      if (!again) continue;
      QX_FUZZ_CHECK(again->find_first_of("\t\n\r") == std::string::npos);
      const auto back = qxenv::decode_field(*again, form);
      QX_FUZZ_CHECK(back.has_value() && *back == *bytes);
    }
  }
  // Hex with PostgreSQL's prefix reads as the same bytes as without it (one prefix is taken, not two).
  if (line.starts_with("\\x")) return;
  const auto plain = qxenv::decode_field(line, qxenv::FieldForm::kHex);
  const auto prefixed = qxenv::decode_field("\\x" + std::string(line), qxenv::FieldForm::kHex);
  QX_FUZZ_CHECK(plain.has_value() == prefixed.has_value());
  if (plain) QX_FUZZ_CHECK(*plain == *prefixed);
}

}  // namespace qx::fuzz
