// Envelope reader: text mode, refusals with their codes, and what a wrong key gives (the known envelopes are in
// tests/vectors).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Blowfish.h"
#include "envelope/format.h"
#include "support/envelope_test_support.h"
#include "support/malformed_envelopes.h"

namespace {

using qx::test::Bytes;
using qx::test::FromHex;
using qx::test::Owned;

// Sentinel that shows whether a call wrote the length slot at all.
constexpr std::uint32_t kUnwritten = 0xDEADBEEF;

TEST(Reader, EmptyEnvelopeGivesEmptyDataOrAnEmptyString) {
  const Bytes e = qx::test::WriteEnvelope({}, true, true);
  ASSERT_EQ(e.size(), 28u);
  TBlowfish bf(nullptr);
  std::uint32_t len = kUnwritten;
  // An empty envelope must still give a non-null buffer with length 0, and the text form a buffer
  // whose first byte is the terminating zero.
  Owned data(bf.Auto_Decipher(e.data(), 28, &len));
  ASSERT_NE(data, nullptr) << "an empty result is still a result";
  EXPECT_EQ(len, 0u);
  Owned text(bf.Auto_Decipher_Text(e.data(), 28, &len));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text.get()[0], 0);
}

TEST(Reader, RefusesMalformedEnvelopesWithTheirCode) {
  for (const qx::test::MalformedCase& c : qx::test::MalformedCases()) {
    const unsigned char* src = c.null_source ? nullptr : c.envelope.data();
    // What the header's length field holds, when at least 8 bytes are present; cases marked
    // slot_written expect this value in the slot even though no data is returned.
    const std::uint32_t header_len =
        c.envelope.size() >= 8 ? qx::envelope::load_le32(c.envelope.data() + 4) : kUnwritten;
    for (bool text : {false, true}) {
      TBlowfish bf(nullptr);
      bf.Key = c.key;
      std::uint32_t len = kUnwritten;
      Owned out(text ? bf.Auto_Decipher_Text(src, c.length, &len) : bf.Auto_Decipher(src, c.length, &len));
      EXPECT_EQ(out, nullptr) << c.name;
      EXPECT_EQ(bf.GetErrorCode(), c.code) << c.name;
      EXPECT_EQ(len, c.slot_written ? header_len : kUnwritten) << c.name;
    }
    // Only cases keyed with the default key are run again through explicit keying, where
    // InitializeKey builds the same state; explicit keying never looks at the key, so a too-long
    // key has no verdict there.
    if (c.key != TBlowfish::DefaultKey || c.code == TBlowfish::ErrKeyTooLong) continue;
    // Explicit keying, same key state: same verdict.
    TBlowfish bf(nullptr);
    ASSERT_TRUE(bf.InitializeKey());
    std::uint32_t len = kUnwritten;
    Owned out(bf.Decipher(src, c.length, &len));
    EXPECT_EQ(out, nullptr) << c.name;
    EXPECT_EQ(bf.GetErrorCode(), c.code) << c.name << " (explicit keying)";
  }
}

// Every prefix of a valid envelope is refused: cuts inside the header or a block by the length rules, cuts at a
// block boundary by the plain-body rule or, for a compressed body, by the decompressor.
TEST(Reader, EveryTruncationIsRefused) {
  struct Case {
    const char* name;
    bool compress;
    int code_at_block_boundary;
  };
  const Case cases[] = {{"plain", false, TBlowfish::ErrBadLength}, {"compressed", true, TBlowfish::ErrDecompress}};
  for (const Case& c : cases) {
    const Bytes e = qx::test::WriteEnvelope(qx::test::CompressibleBytes(5000), false, c.compress);
    TBlowfish bf(nullptr);
    // The key is scheduled once, and every prefix is deciphered with that same state.
    ASSERT_TRUE(bf.InitializeKey());
    for (std::uint32_t len = 0; len < e.size(); ++len) {
      std::uint32_t out_len = kUnwritten;
      Owned out(bf.Decipher(e.data(), len, &out_len));
      EXPECT_EQ(out, nullptr) << c.name << " cut to " << len;
      // A compressed marker over an empty body is a contradictory header, refused before deciphering.
      const bool structural = len <= 28 || (len - 28) % 8 != 0;
      EXPECT_EQ(bf.GetErrorCode(), structural ? TBlowfish::ErrBadLength : c.code_at_block_boundary)
          << c.name << " cut to " << len;
    }
  }
}

TEST(Reader, AutoModeLeavesTheKeyStateRebuiltEvenWhenTheReadFails) {
  const Bytes e = qx::test::WriteEnvelope(qx::test::FromText("checked data"), true, false);
  TBlowfish expected(nullptr);
  expected.Key = "wrong key";
  ASSERT_TRUE(expected.InitializeKey());
  TBlowfish bf(nullptr);
  bf.Key = "wrong key";
  std::uint32_t len = 0;
  // The wrong key garbles the data, so its summed CRC no longer matches the stored checksum and
  // the read fails.
  EXPECT_EQ(bf.Auto_Decipher(e.data(), static_cast<std::uint32_t>(e.size()), &len), nullptr);
  EXPECT_EQ(bf.GetErrorCode(), TBlowfish::ErrChecksum);
  // Raw byte comparison: the failed auto read must leave exactly the schedule that InitializeKey
  // builds for the same key.
  EXPECT_EQ(std::memcmp(&bf.GetKeyState(), &expected.GetKeyState(), sizeof(qx::cipher::KeyState)), 0);
}

TEST(Reader, WithoutAChecksumAWrongKeyGivesWrongDataOfTheRightLength) {
  const Bytes data = qx::test::FromText("no checksum here, twenty-nine");
  const Bytes e = qx::test::WriteEnvelope(data, false, false);
  TBlowfish bf(nullptr);
  bf.Key = "wrong key";
  std::uint32_t len = 0;
  // With no checksum nothing detects the wrong key; the length still comes from the header, so it
  // matches the original 29 bytes.
  Owned out(bf.Auto_Decipher(e.data(), static_cast<std::uint32_t>(e.size()), &len));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(bf.GetErrorCode(), 0);
  EXPECT_EQ(len, data.size());
  EXPECT_NE(qx::test::Copy(out.get(), len), data);
}

TEST(Reader, IgnoresReservedBytesAndAcceptsNewerVersions) {
  const Bytes data = qx::test::CompressibleBytes(300);
  for (bool compress : {false, true}) {
    Bytes e = qx::test::WriteEnvelope(data, true, compress);
    for (std::size_t reserved : {3u, 9u, 10u, 11u, 20u, 23u, 27u}) e[reserved] = 0xC3;
    // Version 6 at offset 8 is newer than what the writer stores and must be read the same way.
    e[8] = 6;
    TBlowfish bf(nullptr);
    std::uint32_t len = 0;
    Owned out(bf.Auto_Decipher(e.data(), static_cast<std::uint32_t>(e.size()), &len));
    ASSERT_NE(out, nullptr) << "code " << bf.GetErrorCode();
    EXPECT_EQ(qx::test::Copy(out.get(), len), data);
  }
}

}  // namespace
