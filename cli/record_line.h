// One line of a record stream: tab-separated fields, one of which holds an envelope or data in a text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qxenv {

// Longest record line taken: the longest envelope in hex with room for the other fields.
inline constexpr std::size_t kMaxRecordLine = std::size_t{1} << 20;

// How a field carries bytes. kText carries them as they are, so it cannot carry a tab, a line break or a
// backslash (the escape character of the database tools' formats).
enum class FieldForm { kHex, kBase64, kText };

// NULL as the database tools write it; passed through unchanged.
inline constexpr std::string_view kNullField = "\\N";

// The fields of `line` (without its line ending), split at tabs.
[[nodiscard]] std::vector<std::string_view> split_fields(std::string_view line);

// The bytes a field holds: hex (either case, PostgreSQL's "\x" prefix allowed), base64, or the text itself;
// nullopt when the field is not valid in that form.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_field(std::string_view field, FieldForm form);

// The field for `bytes`: lower-case hex, one-line base64, or the bytes as text; nullopt when text cannot carry
// them.
[[nodiscard]] std::optional<std::string> encode_field(std::span<const std::uint8_t> bytes, FieldForm form);

// `fields` joined with tabs, field `index` replaced by `value`.
[[nodiscard]] std::string join_with(const std::vector<std::string_view>& fields, std::size_t index,
                                    std::string_view value);

}  // namespace qxenv
