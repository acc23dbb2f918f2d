// Envelope writer: compressed envelopes built from their parts, settings, limits and the order of its checks (the
// known envelopes are in tests/vectors).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Blowfish.h"
#include "envelope/body_transform.h"
#include "support/envelope_test_support.h"

namespace {

using qx::test::Bytes;
using qx::test::FromHex;
using qx::test::Owned;

Bytes Write(TBlowfish& bf, const Bytes& data, bool auto_mode = true) {
  std::uint32_t len = 0;
  const unsigned char dummy = 0;
  // An empty vector may give a null data pointer, which the writer refuses as a null source, so a
  // dummy byte stands in.
  const unsigned char* src = data.empty() ? &dummy : data.data();
  Owned out(auto_mode ? bf.Auto_Encipher(src, static_cast<std::uint32_t>(data.size()), &len)
                      : bf.Encipher(src, static_cast<std::uint32_t>(data.size()), &len));
  EXPECT_NE(out, nullptr) << "code " << bf.GetErrorCode();
  EXPECT_EQ(bf.GetErrorCode(), 0);
  // On failure the expectations above have already recorded it, and an empty result lets the
  // caller's comparison fail as well.
  return out ? qx::test::Copy(out.get(), len) : Bytes{};
}

// Header bytes spelled out field by field from the layout: magic, reserved, length, version, reserved,
// checksum, marker, reserved.
Bytes HeaderBytes(std::uint32_t data_len, std::uint32_t checksum, std::int32_t marker) {
  // Magic 'Q' 'X' 0, then reserved byte 3.
  Bytes h = {'Q', 'X', 0, 0};
  const auto le32 = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  le32(data_len);
  // Version 5 at offset 8, then three reserved zeros.
  h.insert(h.end(), {5, 0, 0, 0});
  le32(checksum);
  le32(static_cast<std::uint32_t>(marker));
  // Eight reserved zeros bring the header to 28 bytes.
  h.insert(h.end(), 8, 0);
  return h;
}

// Compressed fixtures assembled from their parts: header by hand, zlib's one-shot stream of the zero-filled
// data plus zero filler, enciphered block by block under the default key.
Bytes CompressedFixture(const Bytes& data, std::uint32_t checksum) {
  Bytes plain = data;
  // The data is zero-filled to whole blocks before compression, so the stream holds the fill as
  // well.
  plain.resize((plain.size() + 7) / 8 * 8, 0);
  // compress2 shrinks stream_len from compressBound's upper limit to the real stream size.
  uLongf stream_len = compressBound(static_cast<uLong>(plain.size()));
  Bytes body(stream_len);
  EXPECT_EQ(compress2(body.data(), &stream_len, plain.data(), static_cast<uLong>(plain.size()), 6), Z_OK);
  // The stream is zero-filled to whole blocks, and the fill count becomes the marker: a 45-byte
  // stream pads to 48 with marker 3.
  const std::size_t padded = (stream_len + 7) / 8 * 8;
  body.resize(stream_len);
  body.resize(padded, 0);
  TBlowfish keyed(nullptr);
  EXPECT_TRUE(keyed.InitializeKey());
  // The body is enciphered under the default key state that InitializeKey builds, matching a
  // writer whose Key was never changed.
  qx::envelope::encipher_body(keyed.GetEngine(), body.data(), body.size());
  // The header's length is the unpadded data length, not the stream's.
  Bytes envelope =
      HeaderBytes(static_cast<std::uint32_t>(data.size()), checksum, static_cast<std::int32_t>(padded - stream_len));
  envelope.insert(envelope.end(), body.begin(), body.end());
  return envelope;
}

TEST(Writer, CompressedEnvelopesMatchFixturesBuiltFromTheirParts) {
  struct Case {
    const char* name;
    Bytes data;
    bool crc;
  };
  // Every kCrcTable[0] step keeps the register at 0, so the summed CRC of all-zero data is 0.
  const Case cases[] = {
      {"51200 zero bytes (checksum 0 even when asked for)", Bytes(51200, 0), true},
      {"1001 text bytes with checksum", qx::test::CompressibleBytes(1001), true},
      {"4097 text bytes without checksum", qx::test::CompressibleBytes(4097), false},
  };
  for (const Case& c : cases) {
    TBlowfish bf(nullptr);
    bf.Compression = true;
    bf.Crc_Check = c.crc;
    const std::uint32_t checksum = c.crc ? bf.CRC(c.data.data(), static_cast<std::uint32_t>(c.data.size())) : 0;
    const Bytes envelope = Write(bf, c.data);
    EXPECT_EQ(envelope, CompressedFixture(c.data, checksum)) << c.name;
    // Each fixture must come out smaller than a plain envelope of the same data.
    EXPECT_LT(envelope.size(), 28 + c.data.size()) << c.name;
  }
}

TEST(Writer, LengthsAndSettings) {
  TBlowfish bf(nullptr);
  // Empty data is a header alone: checksum 0 and the plain marker -1.
  EXPECT_EQ(Write(bf, {}), HeaderBytes(0, 0, -1)) << "empty data is a header alone";

  const Bytes longest = qx::test::RandomBytes(51200, 5);
  EXPECT_EQ(Write(bf, longest).size(), 51228u);
  for (std::uint32_t len : {1u, 7u, 8u, 9u}) {
    // The body is the data rounded up to 8: for example, 9 bytes give 28 + 16 = 44.
    EXPECT_EQ(Write(bf, Bytes(len, 0x41)).size(), 28 + (len + 7) / 8 * 8) << len;
  }

  // Checksum field: 0 unless asked for, then the summed CRC of the data alone (not the fill).
  const Bytes text = qx::test::FromText("checksum me");
  // Offsets 12 to 15 hold the checksum, zero because Crc_Check is still off.
  EXPECT_EQ(qx::test::Copy(Write(bf, text).data() + 12, 4), Bytes(4, 0));
  bf.Crc_Check = true;
  const std::uint32_t crc = bf.CRC(text.data(), 11);
  const Bytes e = Write(bf, text);
  EXPECT_EQ(e[12] | e[13] << 8 | e[14] << 16 | static_cast<std::uint32_t>(e[15]) << 24, crc);

  // Incompressible data gives the same envelope whether or not compression is asked for.
  const Bytes noise = qx::test::RandomBytes(3000, 6);
  bf.Compression = false;
  const Bytes plain = Write(bf, noise);
  bf.Compression = true;
  // Random data does not compress, so the writer stores it plain and the envelope is byte for byte
  // the same.
  EXPECT_EQ(Write(bf, noise), plain);
}

TEST(Writer, ExplicitKeyingUsesTheStateTheLastScheduleLeft) {
  TBlowfish bf(nullptr);
  bf.Key = "another key";
  const Bytes data = qx::test::RandomBytes(100, 8);
  const Bytes automatic = Write(bf, data, true);
  // Encipher uses the schedule the last Auto_Encipher built; changing Key alone does not touch it,
  // while the next Auto_Encipher reschedules with the new key.
  EXPECT_EQ(Write(bf, data, false), automatic);
  bf.Key = "changed without a schedule";
  EXPECT_EQ(Write(bf, data, false), automatic);
  EXPECT_NE(Write(bf, data, true), automatic);
}

TEST(Writer, RefusesInOrderAndLeavesTheLengthSlotAlone) {
  struct Case {
    const char* name;
    bool null_source;
    std::uint32_t len;
    std::string key;
    int code;
  };
  const std::string long_key(57, 'k');
  // 51201 bytes with a null source gives ErrTooLong and 16 bytes gives ErrNullSource, so the
  // length is checked first, then the source, then the key.
  const Case cases[] = {
      {"too long, even with a null source", true, 51201, long_key, TBlowfish::ErrTooLong},
      {"2^32-1 bytes", false, UINT32_MAX, "k", TBlowfish::ErrTooLong},
      {"null source before the key", true, 16, long_key, TBlowfish::ErrNullSource},
      {"key of 57 bytes", false, 16, long_key, TBlowfish::ErrKeyTooLong},
  };
  const Bytes data(16, 1);
  for (const Case& c : cases) {
    TBlowfish bf(nullptr);
    ASSERT_TRUE(bf.InitializeKey());
    const qx::cipher::KeyState before = bf.GetKeyState();
    bf.Key = c.key;
    std::uint32_t len = 777;
    EXPECT_EQ(bf.Auto_Encipher(c.null_source ? nullptr : data.data(), c.len, &len), nullptr) << c.name;
    EXPECT_EQ(bf.GetErrorCode(), c.code) << c.name;
    EXPECT_EQ(len, 777u) << c.name;
    // A refused call must not have rebuilt the schedule, compared as raw bytes.
    EXPECT_EQ(std::memcmp(&before, &bf.GetKeyState(), sizeof before), 0) << c.name << ": key state unchanged";
    // Explicit keying never looks at the key; the next success clears the register.
    Owned ok(bf.Encipher(data.data(), 16, &len));
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(bf.GetErrorCode(), 0);
  }
  TBlowfish bf(nullptr);
  bf.Key = std::string(56, 'k');
  std::uint32_t len = 0;
  Owned ok(bf.Auto_Encipher(data.data(), 16, &len));
  // 56 bytes passes where 57 gave ErrKeyTooLong.
  EXPECT_NE(ok, nullptr) << "56 bytes is the longest key";
}

}  // namespace
