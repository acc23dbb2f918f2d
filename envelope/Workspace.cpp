// zlib stream and libdeflate decompressor set-up and reuse, and the growing scratch area.
#include "envelope/Workspace.h"

#include "envelope/ZlibAllocator.h"

namespace qx::envelope {

// Only a stream that begin set up is ended.
DeflateStream::~DeflateStream() {
  if (ready_) (void)deflateEnd(&stream_);
}

Status DeflateStream::begin() noexcept {
  // On reuse the stream is reset instead of rebuilt, keeping zlib's allocations; a failed reset
  // reports compress_init.
  if (ready_) return deflateReset(&stream_) == Z_OK ? Status::ok : Status::compress_init;
  // The stream is zeroed first, so deflateInit sees only the allocator hooks set next.
  stream_ = z_stream{};
  use_wiping_allocator(stream_);
  if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) return Status::compress_init;
  ready_ = true;
  return Status::ok;
}

InflateStream::~InflateStream() {
  if (ready_) (void)inflateEnd(&stream_);
}

Status InflateStream::begin() noexcept {
  if (ready_) return inflateReset(&stream_) == Z_OK ? Status::ok : Status::decompress_init;
  stream_ = z_stream{};
  use_wiping_allocator(stream_);
  if (inflateInit(&stream_) != Z_OK) return Status::decompress_init;
  ready_ = true;
  return Status::ok;
}

FastInflater::~FastInflater() { libdeflate_free_decompressor(decompressor_); }

libdeflate_decompressor* FastInflater::get() noexcept {
  // A failed allocation stays null, so the next call tries again.
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  return decompressor_;
}

unsigned char* Workspace::scratch(std::size_t size) noexcept {
  // A buffer that is too small or was never allocated is replaced outright, and its old contents
  // are not copied, so a larger request loses earlier scratch data.
  if (scratch_.size() < size || !scratch_) {
    scratch_.reset();
    scratch_ = WipedBuffer::allocate(size);
  }
  return scratch_.get();
}

}  // namespace qx::envelope
