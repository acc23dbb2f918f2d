// One-shot sealing and opening, sizes, and reading an envelope's header without a key.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/error.h>
#include <qxenvelope/export.h>
#include <qxenvelope/format.h>
#include <qxenvelope/key.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qx {

// Room open_into needs for `envelope`: the data length its header announces, plus one in text mode; 0 when the
// header cannot be read (open_into then fails with the reason).
[[nodiscard]] QXENVELOPE_EXPORT std::size_t opened_size(ByteView envelope, const OpenOptions& options = {}) noexcept;

// Writes the envelope of `data` (at most 51200 bytes), running the key schedule for this call alone; a
// qx::Session keys once for many calls. Throws qx::Error: 1 key text too long, 6 data too long, 2/9/10 memory
// or compression failures.
[[nodiscard]] QXENVELOPE_EXPORT std::vector<std::uint8_t> seal(ByteView data, const Key& key,
                                                               const SealOptions& options = {});

// Reads an envelope back into its data. Throws qx::Error on failure (codes 1, 2, 4..8, 11, 12). A wrong key is
// detected only when the envelope stores a checksum (code 8) or is compressed (usually code 12); otherwise the
// result is meaningless data of the right length. The result wipes itself when it lets go of its memory.
[[nodiscard]] QXENVELOPE_EXPORT SecureBytes open(ByteView envelope, const Key& key, const OpenOptions& options = {});

// What the header of an envelope says, read without a key.
struct EnvelopeInfo {
  std::size_t envelope_length = 0;
  bool header_complete = false;  // the 28 header bytes are present; the fields below are valid only then
  std::uint8_t magic[3] = {};    // bytes 0..2, "QX" and a zero byte in an envelope
  bool magic_ok = false;
  std::int8_t version = 0;
  std::uint32_t data_length = 0;
  std::uint32_t checksum = 0;  // 0 means no checksum is stored
  std::int32_t marker = 0;     // -1 plain body, else the compressed stream's filler count
  std::size_t body_length = 0;
  // 0 when the reader accepts the envelope's structure, else the code it would fail with. Key-dependent
  // failures (checksum, decompression) cannot be known without the key.
  int structure_code = 0;

  [[nodiscard]] bool has_checksum() const noexcept { return checksum != 0; }
  [[nodiscard]] bool compressed() const noexcept { return marker != -1; }
  [[nodiscard]] bool structure_ok() const noexcept { return structure_code == 0; }
};

// Reads the header of `envelope` without a key. Never throws for any input.
[[nodiscard]] QXENVELOPE_EXPORT EnvelopeInfo inspect(ByteView envelope) noexcept;

}  // namespace qx
