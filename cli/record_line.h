// One line of a record stream: tab-separated fields, one of which holds an envelope or data in a text form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qxenv {

// Longest record line taken: the longest envelope in hex with room for the other fields.
inline constexpr std::size_t kMaxRecordLine = std::size_t{1} << 20;

// NULL as the database tools write it; passed through unchanged.
inline constexpr std::string_view kNullField = "\\N";

// The fields of `line` (without its line ending), split at tabs.
[[nodiscard]] std::vector<std::string_view> split_fields(std::string_view line);

// `fields` joined with tabs, field `index` replaced by `value`.
[[nodiscard]] std::string join_with(const std::vector<std::string_view>& fields, std::size_t index,
                                    std::string_view value);

}  // namespace qxenv
