// TBlowfish's envelope members: the legacy contract (error register, Auto_ modes, malloc'd results, which
// checks come first) around the codec.
#include <cstdlib>
#include <cstring>

#include "Blowfish.h"
#include "envelope/codec.h"
#include "envelope/compression.h"
#include "envelope/workspace.h"
#include "platform/wiped_buffer.h"

using qx::errc;
using qx::envelope::kHeaderSize;
using qx::envelope::WipedBuffer;

// When compress_body reports the plain marker, src itself comes back with size and the plain
// marker. Otherwise the result is a new malloc'd copy of body.length bytes. Callers can tell the
// two apart by the marker, not by the pointer.
unsigned char* TBlowfish::Compress(unsigned char* src, std::uint32_t size, std::uint32_t* result_len, int* marker) {
  FErrorCode = ErrNone;
  if (src == nullptr) {
    FErrorCode = ErrNullSource;
    return nullptr;
  }
  WipedBuffer work = WipedBuffer::allocate(size);
  if (!work) {
    FErrorCode = ErrNoMemory;
    return nullptr;
  }
  qx::envelope::DeflateStream stream;
  qx::envelope::CompressedBody body{};
  if (const errc status = qx::envelope::compress_body(src, size, 0, work.get(), stream, &body);
      status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  if (body.marker == qx::envelope::kPlainMarker) {
    *result_len = size;
    *marker = qx::envelope::kPlainMarker;
    return src;
  }
  // Copied out of the work buffer because results are handed out as malloc'd memory. The work
  // buffer is released when the function returns.
  auto* result = static_cast<unsigned char*>(std::malloc(body.length));
  if (result == nullptr) {
    FErrorCode = ErrNoMemory;
    return nullptr;
  }
  std::memcpy(result, work.get(), body.length);
  *result_len = body.length;
  *marker = body.marker;
  return result;
}

// Every check runs before allocation, and each failure returns null with FErrorCode set.
unsigned char* TBlowfish::Decompress(unsigned char* src, std::uint32_t len, int marker, std::uint32_t data_len) {
  FErrorCode = ErrNone;
  if (src == nullptr) {
    FErrorCode = ErrNullSource;
    return nullptr;
  }
  // Checked before anything is allocated: a direct call must not be able to ask for gigabytes or a stream
  // that does not exist.
  if (len % qx::envelope::kBlockSize != 0 || data_len > MaxData || marker < 0 ||
      marker > qx::envelope::kMaxFillerMarker || len == 0) {
    FErrorCode = ErrBadLength;
    return nullptr;
  }
  // The output is sized to the padded length of data_len rather than data_len itself. That padded
  // size is also the capacity handed to inflate_body_fast as `expected`.
  const auto expected = static_cast<std::uint32_t>(qx::envelope::padded_length(data_len));
  WipedBuffer output = WipedBuffer::allocate(expected);
  if (!output) {
    FErrorCode = ErrNoMemory;
    return nullptr;
  }
  qx::envelope::Workspace work;
  if (const errc status = qx::envelope::inflate_body_fast(src, len, marker, output.get(), expected, work);
      status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  // release passes ownership to the caller, so the buffer is not freed here.
  return output.release();
}

// The checks run in this order, so a len above MaxData reports ErrTooLong even when src is null. A
// null src reports ErrNullSource before any key-length check.
unsigned char* TBlowfish::Encipher_Core(const unsigned char* src, std::uint32_t len, std::uint32_t* out_len,
                                        bool auto_mode) {
  FErrorCode = ErrNone;
  if (len > MaxData) {
    FErrorCode = ErrTooLong;
    return nullptr;
  }
  if (src == nullptr) {
    FErrorCode = ErrNullSource;
    return nullptr;
  }
  // In auto mode the key text is scheduled before sealing, so its length is refused here, before
  // anything is allocated. In non-auto mode FEngine keeps whatever schedule it already holds.
  if (auto_mode && KeyTextLength() > MaxKeyLength) {
    FErrorCode = ErrKeyTooLong;
    return nullptr;
  }
  const std::size_t capacity = qx::sealed_size_max(len);
  // Allocated before the key schedule runs, so that running out of memory leaves the key state as it was.
  WipedBuffer envelope = WipedBuffer::allocate(capacity);
  if (!envelope) {
    FErrorCode = ErrNoMemory;
    return nullptr;
  }
  if (auto_mode) ScheduleKeyText();

  std::size_t written = 0;
  // The published properties Crc_Check and Compression choose the envelope options on each call.
  // seal_into reports the bytes it used in written.
  const errc status = qx::envelope::seal_into(FEngine, src, len, {.checksum = Crc_Check, .compress = Compression},
                                              envelope.get(), capacity, &written, nullptr);
  if (status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  // The allocation is sized for an uncompressed body; zero what compression left unused so that no
  // uninitialised bytes are handed out.
  std::memset(envelope.get() + written, 0, capacity - written);
  *out_len = static_cast<std::uint32_t>(written);
  return envelope.release();
}

// Seals under the schedule FEngine holds now. Auto_Encipher first schedules the Key text.
unsigned char* TBlowfish::Encipher(const unsigned char* src, std::uint32_t len, std::uint32_t* out_len) {
  return Encipher_Core(src, len, out_len, false);
}

unsigned char* TBlowfish::Auto_Encipher(const unsigned char* src, std::uint32_t len, std::uint32_t* out_len) {
  return Encipher_Core(src, len, out_len, true);
}

// The size check comes before the key-length check, and the structure check after it. So a
// truncated envelope reports its size error even in auto mode with an over-long key.
unsigned char* TBlowfish::Decipher_Core(const unsigned char* src, std::uint32_t src_len, std::uint32_t* out_len,
                                        bool auto_mode, bool text_mode) {
  FErrorCode = ErrNone;
  if (const errc status = qx::envelope::check_envelope_size(src, src_len); status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  if (auto_mode && KeyTextLength() > MaxKeyLength) {
    FErrorCode = ErrKeyTooLong;
    return nullptr;
  }
  if (const errc status = qx::envelope::check_envelope_structure(src, src_len); status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  // From here the header is consistent: data length <= MaxData, and a plain body is exactly its padded length.
  const qx::envelope::Header header = qx::envelope::read_header(src);
  const std::uint32_t data_len = header.data_length;

  // Callers rely on the length being reported even when a later step fails.
  *out_len = data_len;
  // Text mode adds one byte for a terminating zero. For example, data_len 10 gives capacity 11
  // with result[10] = 0, while out_len still reports 10.
  const std::size_t capacity = std::size_t{data_len} + (text_mode ? 1 : 0);
  WipedBuffer result = WipedBuffer::allocate(capacity);
  if (!result) {
    FErrorCode = ErrNoMemory;
    return nullptr;
  }
  // The key is scheduled only after the allocation succeeded, as in Encipher_Core. Any failure
  // before this point leaves FEngine as it was.
  if (auto_mode) ScheduleKeyText();
  const errc status =
      qx::envelope::open_body(FEngine, header, src + kHeaderSize, src_len - static_cast<std::uint32_t>(kHeaderSize),
                              result.get(), capacity, nullptr);
  if (status != errc::success) {
    FErrorCode = static_cast<int>(status);
    return nullptr;
  }
  // Only in text mode is there room at data_len for the zero.
  if (text_mode) result.get()[data_len] = 0;
  return result.release();
}

// The four entry points differ only in the two flags. Auto_ schedules the Key text first, and
// _Text appends a zero byte after the data.
unsigned char* TBlowfish::Decipher(const unsigned char* src, std::uint32_t src_len, std::uint32_t* out_len) {
  return Decipher_Core(src, src_len, out_len, false, false);
}

unsigned char* TBlowfish::Auto_Decipher(const unsigned char* src, std::uint32_t src_len, std::uint32_t* out_len) {
  return Decipher_Core(src, src_len, out_len, true, false);
}

unsigned char* TBlowfish::Decipher_Text(const unsigned char* src, std::uint32_t src_len, std::uint32_t* out_len) {
  return Decipher_Core(src, src_len, out_len, false, true);
}

unsigned char* TBlowfish::Auto_Decipher_Text(const unsigned char* src, std::uint32_t src_len, std::uint32_t* out_len) {
  return Decipher_Core(src, src_len, out_len, true, true);
}
