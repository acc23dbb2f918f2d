// Envelopes the reader must refuse, one row per refusal rule and error code, shared by the reader tests and
// the allocation-failure binary (which checks that none of them leaks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Blowfish.h"
#include "support/envelope_test_support.h"

namespace qx::test {

// One row per refusal: the envelope bytes, the length and key passed with them, and the error code
// the read must return. When null_source is set, envelope stays empty and only length reaches the
// reader.
struct MalformedCase {
  std::string name;
  Bytes envelope;
  std::uint32_t length;  // passed as the envelope length; may exceed envelope.size() only with null_source
  bool null_source;
  std::string key;  // Key at the time of the (Auto mode) read
  int code;
  bool slot_written;  // the data length slot receives the header's length before the failure
};

// Returns a genuine envelope, or no bytes when Auto_Encipher returns null. Owned frees the
// library's buffer after the copy. For empty data, the address of a local zero byte is passed so
// the source pointer is never null.
inline Bytes WriteEnvelope(const Bytes& data, bool crc, bool compress) {
  TBlowfish bf(nullptr);
  bf.Crc_Check = crc;
  bf.Compression = compress;
  std::uint32_t len = 0;
  const unsigned char empty = 0;
  Owned e(bf.Auto_Encipher(data.empty() ? &empty : data.data(), static_cast<std::uint32_t>(data.size()), &len));
  return e ? Copy(e.get(), len) : Bytes{};
}

// Writes v least significant byte first: for example, 0x01020304 at offset 4 gives bytes 04 03 02
// 01 at offsets 4 to 7.
inline void SetLe32(Bytes& b, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Every row except the null-source ones starts from one of two real envelopes: a 40-byte text with
// a checksum, or 2000 compressible bytes with compression. Each row changes one byte, one 32-bit
// field, the length or the key, so that change alone causes the refusal.
inline std::vector<MalformedCase> MalformedCases() {
  const std::string key = TBlowfish::DefaultKey;
  const Bytes text = FromText("forty bytes of text, checksum stored....");
  const Bytes plain_crc = WriteEnvelope(text, true, false);
  const Bytes compressed = WriteEnvelope(CompressibleBytes(2000), false, true);

  std::vector<MalformedCase> cases;
  // The length comes from the edited bytes themselves, the source is never null, and the key
  // defaults to the default key unless a row gives one.
  const auto add = [&](std::string name, Bytes e, int code, bool slot, std::string k = TBlowfish::DefaultKey) {
    const auto len = static_cast<std::uint32_t>(e.size());
    cases.push_back({std::move(name), std::move(e), len, false, std::move(k), code, slot});
  };
  const auto edited = [](Bytes e, std::size_t at, unsigned char value) {
    e[at] = value;
    return e;
  };
  const auto with_le32 = [](Bytes e, std::size_t at, std::uint32_t value) {
    SetLe32(e, at, value);
    return e;
  };

  // These rows build the struct directly because the length they pass has no bytes behind it.
  cases.push_back({"longer than 51228 bytes, null source", {}, 51229, true, key, TBlowfish::ErrTooLong, false});
  add("longer than 51228 bytes", Bytes(51229, 0), TBlowfish::ErrTooLong, false);
  cases.push_back({"null source", {}, 28, true, key, TBlowfish::ErrNullSource, false});
  add("key of 57 bytes", plain_crc, TBlowfish::ErrKeyTooLong, false, std::string(57, 'k'));
  // Twenty bytes is also shorter than the header, so getting ErrKeyTooLong rather than
  // ErrBadLength shows the key is checked first.
  add("key checked before the envelope's length", Bytes(20, 0), TBlowfish::ErrKeyTooLong, false, std::string(57, 'k'));
  add("shorter than a header", Bytes(plain_crc.begin(), plain_crc.begin() + 20), TBlowfish::ErrBadLength, false);
  // Dropping 3 bytes leaves a body that is not a whole number of 8-byte blocks.
  add("body not whole blocks", Bytes(plain_crc.begin(), plain_crc.end() - 3), TBlowfish::ErrBadLength, false);
  add("magic missing", edited(plain_crc, 1, 'x'), TBlowfish::ErrNoMagic, false);
  add("version 4", edited(plain_crc, 8, 4), TBlowfish::ErrOldVersion, false);
  add("version 0x80", edited(plain_crc, 8, 0x80), TBlowfish::ErrOldVersion, false);
  add("data length above 51200", with_le32(compressed, 4, 51201), TBlowfish::ErrBadLength, false);
  // The text is 40 bytes, so 41 claims one byte more than was stored.
  add("plain data length above the body", with_le32(plain_crc, 4, 41), TBlowfish::ErrBadLength, false);
  {
    Bytes e = plain_crc;
    // Appends one extra 8-byte block of zeros.
    e.insert(e.end(), 8, 0);
    add("plain body longer than the padded data", std::move(e), TBlowfish::ErrBadLength, false);
  }
  add("marker 8", with_le32(compressed, 16, 8), TBlowfish::ErrBadLength, false);
  add("marker -2", with_le32(compressed, 16, 0xFFFFFFFEu), TBlowfish::ErrBadLength, false);
  add("compressed marker, empty body", Bytes(compressed.begin(), compressed.begin() + 28), TBlowfish::ErrBadLength,
      false);
  // From here on the header is accepted, so slot_written is true: the length slot is filled before
  // the body check fails.
  add("body byte changed under a checksum", edited(plain_crc, 30, plain_crc[30] ^ 0x10), TBlowfish::ErrChecksum, true);
  add("checksum field changed", edited(plain_crc, 12, plain_crc[12] ^ 0x01), TBlowfish::ErrChecksum, true);
  add("wrong key under a checksum", plain_crc, TBlowfish::ErrChecksum, true, "wrong key");
  add("compressed body byte changed", edited(compressed, 28, compressed[28] ^ 0x01), TBlowfish::ErrDecompress, true);
  add("compressed, wrong key", compressed, TBlowfish::ErrDecompress, true, "wrong key");
  // 2008 and 1992 are the real 2000 plus or minus one block.
  add("compressed, data length 8 more", with_le32(compressed, 4, 2008), TBlowfish::ErrDecompress, true);
  add("compressed, data length 8 less", with_le32(compressed, 4, 1992), TBlowfish::ErrDecompress, true);
  // Only the low byte of the field at 16 is read. The "% 8" keeps the edited count within 0 to 7:
  // for example, a count of 7 becomes 0 and 6.
  const std::uint32_t filler = compressed[16];
  add("compressed, filler count one more", with_le32(compressed, 16, (filler + 1) % 8), TBlowfish::ErrDecompress, true);
  add("compressed, filler count one less", with_le32(compressed, 16, (filler + 7) % 8), TBlowfish::ErrDecompress, true);
  {
    Bytes e = compressed;
    e.insert(e.end(), 8, 0);
    add("compressed, a block after the stream", std::move(e), TBlowfish::ErrDecompress, true);
  }
  return cases;
}

}  // namespace qx::test
