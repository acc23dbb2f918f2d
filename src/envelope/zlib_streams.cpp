// zlib stream set-up and reuse, with zlib's blocks from the wiping allocator.
#include "envelope/zlib_streams.h"

#include "envelope/zlib_allocator.h"

namespace qx::envelope {

// Only a stream whose deflateInit succeeded is ended; deflateEnd hands zlib's blocks to
// wiping_zfree, which wipes each one before freeing it.
DeflateStream::~DeflateStream() {
  if (ready_) (void)deflateEnd(&stream_);
}

// A ready stream is reset in place and keeps its blocks. On a failed init, ready_ stays false, so
// the next call tries again and the destructor skips deflateEnd.
errc DeflateStream::begin() noexcept {
  if (ready_) return deflateReset(&stream_) == Z_OK ? errc::success : errc::compress_init;
  stream_ = z_stream{};
  use_wiping_allocator(stream_);
  if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) return errc::compress_init;
  ready_ = true;
  return errc::success;
}

InflateStream::~InflateStream() {
  if (ready_) (void)inflateEnd(&stream_);
}

// Same pattern as the deflate stream; the z_stream is zeroed first so its allocation functions are
// set from a known state.
errc InflateStream::begin() noexcept {
  if (ready_) return inflateReset(&stream_) == Z_OK ? errc::success : errc::decompress_init;
  stream_ = z_stream{};
  use_wiping_allocator(stream_);
  if (inflateInit(&stream_) != Z_OK) return errc::decompress_init;
  ready_ = true;
  return errc::success;
}

}  // namespace qx::envelope
