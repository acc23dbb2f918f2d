// Text forms over the library's hex and base64 coders, and the COPY text format of record fields.
#include "cli/text_forms.h"

#include <qxenvelope/text.h>
#include <qxenvelope/wipe.h>

#include <algorithm>
#include <iterator>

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

// The bytes COPY's text format names by a letter after a backslash, both ways.
struct CopyEscape {
  char letter;
  std::uint8_t byte;
};
constexpr CopyEscape kCopyEscapes[] = {{'\\', '\\'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                       {'r', '\r'},  {'t', '\t'}, {'v', '\v'}};

// COPY's text format, as PostgreSQL reads it: after a backslash, b f n r t v name control characters, one to three
// octal digits or x and one or two hex digits give a byte (octal above 0377 keeps its low eight bits, as COPY
// does), and any other character stands for itself (\\ for a backslash). \x without a hex digit is "x", as in COPY.
// COPY takes a backslash before the line end as an escaped line break, which a record line cannot hold: refused.
std::optional<std::vector<std::uint8_t>> decode_copy_text(std::string_view field) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(field.size());
  const auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\') {
      bytes.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (++i == field.size()) {
      qx::secure_wipe(bytes.data(), bytes.size());
      return std::nullopt;
    }
    const char e = field[i];
    if (e >= '0' && e <= '7') {
      unsigned value = static_cast<unsigned>(e - '0');
      for (int more = 0; more < 2 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'; ++more) {
        value = value * 8 + static_cast<unsigned>(field[++i] - '0');
      }
      bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    } else if (e == 'x' && i + 1 < field.size() && hex_value(field[i + 1]) >= 0) {
      int value = hex_value(field[++i]);
      if (i + 1 < field.size() && hex_value(field[i + 1]) >= 0) value = value * 16 + hex_value(field[++i]);
      bytes.push_back(static_cast<std::uint8_t>(value));
    } else {
      const auto named = std::ranges::find(kCopyEscapes, e, &CopyEscape::letter);
      const std::uint8_t b = named != std::end(kCopyEscapes) ? named->byte : static_cast<std::uint8_t>(e);
      bytes.push_back(b);
    }
  }
  return bytes;
}

// As COPY writes text: a backslash and the control characters it names escaped, the rest as it is. A zero byte,
// which COPY never writes since text cannot hold one, is \000 so the line stays text.
char copy_escape(std::uint8_t b) noexcept {
  const auto named = std::ranges::find(kCopyEscapes, b, &CopyEscape::byte);
  return named != std::end(kCopyEscapes) ? named->letter : 0;
}

std::string encode_copy_text(std::span<const std::uint8_t> bytes) {
  // Sized once: the text is the data, and a grown buffer would leave copies in released memory.
  std::size_t size = 0;
  for (const std::uint8_t b : bytes) size += copy_escape(b) != 0 ? 2 : b == 0 ? 4 : 1;
  std::string text;
  text.reserve(size);
  for (const std::uint8_t b : bytes) {
    const char escape = copy_escape(b);
    if (escape != 0) {
      text += '\\';
      text += escape;
    } else if (b == 0) {
      text += "\\000";
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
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
  return decode_copy_text(field);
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
  return encode_copy_text(bytes);
}

}  // namespace qxenv
