// libdeflate's decompressor, kept between calls.
#pragma once

#include <libdeflate.h>

namespace qx::envelope {

// libdeflate's whole-buffer decompressor, made on first use and kept. It holds decode tables, never data.
class FastInflater {
 public:
  FastInflater() noexcept = default;
  ~FastInflater();
  FastInflater(const FastInflater&) = delete;
  FastInflater& operator=(const FastInflater&) = delete;

  // Null when it cannot be allocated.
  [[nodiscard]] libdeflate_decompressor* get() noexcept;

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

}  // namespace qx::envelope
