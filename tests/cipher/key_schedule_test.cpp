// InitializeKey: key-text rules and the 56-byte limit (the keyed known answers are in tests/vectors).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "Blowfish.h"

namespace {

bool SameKeyState(const TBlowfish& a, const TBlowfish& b) {
  return std::memcmp(&a.GetKeyState(), &b.GetKeyState(), sizeof(qx::cipher::KeyState)) == 0;
}

TEST(InitializeKey, FreshObjectDefaults) {
  TBlowfish bf(nullptr);
  EXPECT_EQ(bf.GetErrorCode(), 0);
  EXPECT_FALSE(bf.Crc_Check);
  EXPECT_FALSE(bf.Compression);
  EXPECT_EQ(bf.Key, "5820316497");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&bf.GetKeyState());
  for (std::size_t i = 0; i < sizeof(qx::cipher::KeyState); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(InitializeKey, OverlongKeyRefusedAndEarlierStateKept) {
  TBlowfish bf(nullptr);
  bf.Key = "earlier";
  ASSERT_TRUE(bf.InitializeKey());
  TBlowfish reference(nullptr);
  reference.Key = "earlier";
  ASSERT_TRUE(reference.InitializeKey());

  for (std::size_t length : {57u, 58u, 70000u}) {
    bf.Key = std::string(length, 'k');
    EXPECT_FALSE(bf.InitializeKey()) << length;
    EXPECT_EQ(bf.GetErrorCode(), TBlowfish::ErrKeyTooLong);
    EXPECT_TRUE(SameKeyState(bf, reference));
  }
  // The register is cleared by the next operation that succeeds.
  bf.Key = "ok";
  EXPECT_TRUE(bf.InitializeKey());
  EXPECT_EQ(bf.GetErrorCode(), 0);
}

TEST(InitializeKey, KeyTextEndsAtFirstZeroByte) {
  TBlowfish embedded(nullptr);
  embedded.Key = std::string("abc\0def", 7);
  ASSERT_TRUE(embedded.InitializeKey());
  TBlowfish plain(nullptr);
  plain.Key = "abc";
  ASSERT_TRUE(plain.InitializeKey());
  EXPECT_TRUE(SameKeyState(embedded, plain));

  // Only the key text counts towards the limit: 56 bytes, a zero, then more is accepted.
  TBlowfish padded(nullptr);
  padded.Key = std::string(56, 'k') + std::string(1, '\0') + "tail";
  EXPECT_TRUE(padded.InitializeKey());
}

TEST(InitializeKey, AssigningKeyHasNoEffectUntilNextSchedule) {
  TBlowfish bf(nullptr);
  ASSERT_TRUE(bf.InitializeKey());
  TBlowfish reference(nullptr);
  ASSERT_TRUE(reference.InitializeKey());
  bf.Key = "something else";
  EXPECT_TRUE(SameKeyState(bf, reference));
  ASSERT_TRUE(bf.InitializeKey());
  EXPECT_FALSE(SameKeyState(bf, reference));
}

// The cycle covers len + 1 bytes: the terminating zero is part of it, so "abc" (len 3) and "abc\0" counted as
// len 4 feed different sequences.
TEST(IniitializeBlowfish, CycleLengthFollowsLenArgument) {
  const char text[] = "abc\0";  // five readable bytes, zero at indexes 3 and 4
  TBlowfish three(nullptr);
  three.IniitializeBlowfish(text, 3);
  TBlowfish four(nullptr);
  four.IniitializeBlowfish(text, 4);
  EXPECT_FALSE(SameKeyState(three, four));

  TBlowfish via_key(nullptr);
  via_key.Key = "abc";
  ASSERT_TRUE(via_key.InitializeKey());
  EXPECT_TRUE(SameKeyState(three, via_key));
}

}  // namespace
