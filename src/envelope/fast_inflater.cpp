// libdeflate's decompressor, made on first use.
#include "envelope/fast_inflater.h"

namespace qx::envelope {

FastInflater::~FastInflater() { libdeflate_free_decompressor(decompressor_); }

libdeflate_decompressor* FastInflater::get() noexcept {
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  return decompressor_;
}

}  // namespace qx::envelope
