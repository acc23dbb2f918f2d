// Working state of the codec that is worth keeping between calls: the zlib streams, libdeflate's decompressor
// and a scratch area.
#pragma once

#include <cstddef>

#include "envelope/fast_inflater.h"
#include "envelope/zlib_streams.h"
#include "platform/wiped_buffer.h"

namespace qx::envelope {

// Everything the codec may reuse from one call to the next. One workspace serves one call at a time; it must
// not move once used (zlib's state points back at its stream).
class Workspace {
 public:
  Workspace() noexcept = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  DeflateStream deflate;
  InflateStream inflate;
  FastInflater fast_inflate;

  // At least `size` bytes of scratch (grown as needed), or null when that cannot be allocated. The caller
  // wipes what it used before it returns.
  [[nodiscard]] unsigned char* scratch(std::size_t size) noexcept;

 private:
  WipedBuffer scratch_;
};

}  // namespace qx::envelope
