// Wiping secrets in a way the optimiser may not elide.
#pragma once

#include <qxenvelope/export.h>

#include <cstddef>

namespace qx {

// Zeroes `size` bytes at `data` (null allowed when size is 0); used for keys, key state and plaintext.
QXENVELOPE_EXPORT void secure_wipe(void* data, std::size_t size) noexcept;

}  // namespace qx
