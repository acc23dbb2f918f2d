// Whether bytes are UTF-8, as SQLite's text values must be.
#pragma once

#include <cstdint>
#include <span>

namespace qxsqlite {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
[[nodiscard]] bool is_utf8(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace qxsqlite
