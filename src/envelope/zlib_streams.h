// zlib streams kept between calls: made on first use, reset rather than rebuilt, wiped when destroyed.
#pragma once

#include <qxenvelope/error.h>
#include <zlib.h>

namespace qx::envelope {

// A deflate stream at level 6 (zlib's default window, memory level and strategy), made on first use and reset
// rather than rebuilt afterwards, so a stream that is reused costs no allocations. zlib's blocks come from the
// wiping allocator; what a stream still holds of the last data is wiped when the stream is destroyed.
class DeflateStream {
 public:
  DeflateStream() noexcept = default;
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Makes the stream ready for new input; compress_init when zlib cannot set it up.
  [[nodiscard]] errc begin() noexcept;
  [[nodiscard]] z_stream& get() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The inflate counterpart; decompress_init when zlib cannot set it up.
class InflateStream {
 public:
  InflateStream() noexcept = default;
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  [[nodiscard]] errc begin() noexcept;
  [[nodiscard]] z_stream& get() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace qx::envelope
