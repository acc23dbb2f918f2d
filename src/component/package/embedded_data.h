// Files embedded into the library at build time (see embed_binary.cmake); read them through package_resources.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::package::generated {

extern const std::uint8_t kPaletteBitmap[];
extern const std::size_t kPaletteBitmapSize;

}  // namespace qx::package::generated
