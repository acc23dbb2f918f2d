// The forms bytes take in qxenv's files and record fields: raw envelopes, hex and base64 text, and text as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qxenv {

// How envelopes are written and read: bytes as they are, or as text for text columns and channels.
enum class EnvelopeFormat { kRaw, kHex, kBase64 };

// How a record field carries bytes. kText is PostgreSQL's COPY text format: bytes as they are, except that a
// backslash starts an escape (\\, \b, \f, \n, \r, \t, \v, \NNN in octal, \xHH), so tabs and line breaks
// can be carried.
enum class FieldForm { kHex, kBase64, kText };

// "raw", "hex", "base64", "text": as the options spell them.
[[nodiscard]] const char* form_name(EnvelopeFormat format) noexcept;
[[nodiscard]] const char* form_name(FieldForm form) noexcept;

// Hex text as PostgreSQL prints bytea ("\x" before the digits) is hex text too: `text` without that prefix.
[[nodiscard]] std::string_view without_bytea_prefix(std::string_view text) noexcept;

// Envelope bytes in `format`; text forms end with a newline, as text files do, and base64 is wrapped.
[[nodiscard]] std::vector<std::uint8_t> encode_envelope(std::vector<std::uint8_t> envelope, EnvelopeFormat format);

// The text form `input` is in when it is not a raw envelope but hex or base64 text of one.
[[nodiscard]] std::optional<EnvelopeFormat> text_form_of(const std::vector<std::uint8_t>& input);

// The envelope `input` holds in `format`; with kRaw not `given` on the command line, hex and base64 text are
// recognised too. Throws Failure naming `name` for text that does not decode, or text read as raw on request.
[[nodiscard]] std::vector<std::uint8_t> decode_envelope(std::vector<std::uint8_t> input, EnvelopeFormat format,
                                                        bool given, const std::string& name);

// The bytes a field holds: hex (either case, PostgreSQL's "\x" prefix allowed), base64, or COPY text with its
// escapes decoded as COPY decodes them; nullopt when the field is not valid in that form (for text: a backslash
// that ends the field).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_field(std::string_view field, FieldForm form);

// The field for `bytes`: lower-case hex, one-line base64, or COPY text (a backslash, the control characters COPY
// escapes, and a zero byte, which text cannot hold, written as escapes). Never nullopt today; kept optional for
// forms that cannot carry every byte.
[[nodiscard]] std::optional<std::string> encode_field(std::span<const std::uint8_t> bytes, FieldForm form);

}  // namespace qxenv
