// Working state of the codec that is worth keeping between calls: the zlib streams and a scratch area.
#pragma once

#include <libdeflate.h>
#include <qxenvelope/export.h>
#include <zlib.h>

#include <cstddef>

#include "envelope/Scratch.h"
#include "envelope/Status.h"

namespace qx::envelope {

// A deflate stream at level 6 (zlib's default window, memory level and strategy), made on first use and reset
// rather than rebuilt afterwards, so a stream that is reused costs no allocations. zlib's blocks come from the
// wiping allocator; what a stream still holds of the last data is wiped when the stream is destroyed.
class QXENVELOPE_EXPORT DeflateStream {
 public:
  DeflateStream() noexcept = default;
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Makes the stream ready for new input; compress_init when zlib cannot set it up.
  [[nodiscard]] Status begin() noexcept;
  [[nodiscard]] z_stream& get() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The inflate counterpart; decompress_init when zlib cannot set it up.
class QXENVELOPE_EXPORT InflateStream {
 public:
  InflateStream() noexcept = default;
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  [[nodiscard]] Status begin() noexcept;
  [[nodiscard]] z_stream& get() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// libdeflate's whole-buffer decompressor, made on first use and kept. It holds decode tables, never data.
class QXENVELOPE_EXPORT FastInflater {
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

// Everything the codec may reuse from one call to the next. One workspace serves one call at a time; it must
// not move once used (zlib's state points back at its stream).
class QXENVELOPE_EXPORT Workspace {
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
