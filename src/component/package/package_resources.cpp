// Looking up the package's resources by name.
#include "package/package_resources.h"

#include <algorithm>

#include "component/package/embedded_data.h"
#include "package/package_info.h"

namespace qx::package {

namespace {

// Only a..z are mapped. Every other byte, including non-ASCII ones, compares unchanged, whatever
// the locale.
constexpr char ToUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names are compared case-insensitively, so a request in any letter case finds the resource. Sizes
// must be equal first.
bool SameName(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToUpper(x) == ToUpper(y); });
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name) noexcept {
  if (SameName(name, kPaletteBitmapResource)) {
    return std::span<const std::uint8_t>(generated::kPaletteBitmap, generated::kPaletteBitmapSize);
  }
  if (SameName(name, kDescriptionResource)) {
    const std::string_view text = Description().Description;
    // The bytes are the description text without a terminator. The view points into constant data,
    // so the span stays valid after the call.
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  return std::nullopt;
}

}  // namespace qx::package
