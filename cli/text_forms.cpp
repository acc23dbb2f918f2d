// Text forms over the library's hex and base64 coders, which are the only ones the tool's own forms use.
#include "cli/text_forms.h"

#include <qxenvelope/text.h>

#include <algorithm>

#include "age/armor.h"
#include "cli/failure.h"

namespace qxenv {
namespace {

bool starts_with_magic(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 'Q' && bytes[1] == 'X' && bytes[2] == 0;
}

std::optional<std::vector<std::uint8_t>> decode_text(std::string_view text, EnvelopeFormat format) {
  if (format == EnvelopeFormat::kBase64) return qx::from_base64(text);
  // A file's text may start with blank lines or spaces before the prefix; hex takes them anywhere.
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  return qx::from_hex(start == std::string_view::npos ? text : without_bytea_prefix(text.substr(start)));
}

}  // namespace

const char* form_name(EnvelopeFormat format) noexcept {
  return format == EnvelopeFormat::kHex ? "hex" : format == EnvelopeFormat::kBase64 ? "base64" : "raw";
}

const char* form_name(FieldForm form) noexcept {
  return form == FieldForm::kHex ? "hex" : form == FieldForm::kBase64 ? "base64" : "text";
}

std::string_view without_bytea_prefix(std::string_view text) noexcept {
  if (text.starts_with("\\x")) text.remove_prefix(2);
  return text;
}

std::vector<std::uint8_t> encode_envelope(std::vector<std::uint8_t> envelope, EnvelopeFormat format) {
  if (format == EnvelopeFormat::kRaw) {
    return envelope;
  }
  std::string text;
  if (format == EnvelopeFormat::kHex) {
    text = qx::to_hex(envelope) + "\n";
  } else {
    // Lines as in age's armour (and PEM); readers take any line breaks.
    text = qx::age::wrap_lines(qx::to_base64(envelope));
    if (text.empty()) text.push_back('\n');
  }
  return {text.begin(), text.end()};
}

std::optional<EnvelopeFormat> text_form_of(const std::vector<std::uint8_t>& input) {
  if (starts_with_magic(input)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  for (const EnvelopeFormat format : {EnvelopeFormat::kHex, EnvelopeFormat::kBase64}) {
    const auto bytes = decode_text(text, format);
    if (bytes && starts_with_magic(*bytes)) return format;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> decode_envelope(std::vector<std::uint8_t> input, EnvelopeFormat format, bool given,
                                          const std::string& name) {
  if (format == EnvelopeFormat::kRaw) {
    const std::optional<EnvelopeFormat> text_form = text_form_of(input);
    if (!text_form) return input;
    // Read as asked for, a text form would only give "length or header fields do not fit together".
    if (given) {
      throw Failure(name, std::string("not a raw envelope but ") + form_name(*text_form) +
                              " text of one: use --format " + form_name(*text_form));
    }
    format = *text_form;
  }
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto bytes = decode_text(text, format);
  if (!bytes) {
    throw Failure(name, std::string("not valid ") + form_name(format) + " text");
  }
  return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> decode_field(std::string_view field, FieldForm form) {
  switch (form) {
    case FieldForm::kHex:
      return qx::from_hex(without_bytea_prefix(field));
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

}  // namespace qxenv
