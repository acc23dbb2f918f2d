// Wiping secrets in a way the optimiser may not elide.
#pragma once

#include <qxenvelope/export.h>

#include <cstddef>

namespace qx {

// Zeroes `size` bytes at `data` (null allowed when size is 0); used for keys, key state and plaintext.
QXENVELOPE_EXPORT void secure_wipe(void* data, std::size_t size) noexcept;

// Wipes `size` bytes at `data`, a buffer the scope does not own (a stack scratch area, a key copy), when the scope
// ends, whichever way it ends.
class WipeOnExit {
 public:
  WipeOnExit(void* data, std::size_t size) noexcept : data_(data), size_(size) {}
  ~WipeOnExit() { secure_wipe(data_, size_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* data_;
  std::size_t size_;
};

}  // namespace qx
