// Field splitting and the text forms of record fields.
#include "cli/record_line.h"

#include <qxenvelope/text.h>

#include <algorithm>

namespace qxenv {

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<std::vector<std::uint8_t>> decode_field(std::string_view field, FieldForm form) {
  switch (form) {
    case FieldForm::kHex:
      if (field.starts_with("\\x")) field.remove_prefix(2);
      return qx::from_hex(field);
    case FieldForm::kBase64:
      return qx::from_base64(field);
    case FieldForm::kText:
      break;
  }
  return std::vector<std::uint8_t>(field.begin(), field.end());
}

std::optional<std::string> encode_field(std::span<const std::uint8_t> bytes, FieldForm form) {
  switch (form) {
    case FieldForm::kHex:
      return qx::to_hex(bytes);
    case FieldForm::kBase64:
      return qx::to_base64(bytes);
    case FieldForm::kText:
      break;
  }
  if (std::ranges::any_of(bytes, [](std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == '\\'; })) {
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

std::string join_with(const std::vector<std::string_view>& fields, std::size_t index, std::string_view value) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += '\t';
    line += i == index ? value : fields[i];
  }
  return line;
}

}  // namespace qxenv
