// Body transform: known-answer bodies and the round trip over many blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "Blowfish.h"
#include "envelope/BodyTransform.h"

namespace {

using Bytes8 = std::array<unsigned char, 8>;

// Copies exactly eight bytes from plain8, so embedded zero bytes count as data, and enciphers that
// single block in place with the object's engine.
Bytes8 EncipheredBlock(const TBlowfish& bf, const char* plain8) {
  Bytes8 block;
  std::memcpy(block.data(), plain8, 8);
  qx::envelope::encipher_body(bf.GetEngine(), block.data(), block.size());
  return block;
}

// Known answers derived by hand from the block-transform description (word key 1801976).
TEST(BodyTransform, KnownAnswers) {
  TBlowfish fresh(nullptr);
  TBlowfish initial(nullptr);
  // One object is left as constructed and one is put through ResetBox, so the expected blocks show
  // that the two states encipher differently.
  initial.ResetBox();
  EXPECT_EQ(EncipheredBlock(initial, "abcdefgh"), (Bytes8{0x39, 0xCB, 0x00, 0x4F, 0xEB, 0x7E, 0x81, 0x27}));
  EXPECT_EQ(EncipheredBlock(initial, "\0\0\0\0\0\0\0\0"), (Bytes8{0xCB, 0x4E, 0xEF, 0x18, 0x56, 0x7E, 0x9F, 0x53}));
  EXPECT_EQ(EncipheredBlock(fresh, "abcdefgh"), (Bytes8{0x04, 0x04, 0x04, 0x0C, 0x9D, 0x18, 0x7C, 0x68}));
}

TEST(BodyTransform, BlocksAreIndependentAndInvertible) {
  TBlowfish bf(nullptr);
  ASSERT_TRUE(bf.InitializeKey());
  // A fixed seed keeps the 8000 random bytes, and so any failure, reproducible.
  std::mt19937 rng(7);
  std::vector<unsigned char> plain(8 * 1000);
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  std::memcpy(plain.data() + 64, plain.data(), 8);  // a repeated block

  std::vector<unsigned char> body = plain;
  qx::envelope::encipher_body(bf.GetEngine(), body.data(), body.size());
  EXPECT_EQ(std::memcmp(body.data(), body.data() + 64, 8), 0) << "no chaining between blocks";
  EXPECT_NE(body, plain);
  // Deciphering the whole buffer in place must restore every byte, the repeated block included.
  qx::envelope::decipher_body(bf.GetEngine(), body.data(), body.size());
  EXPECT_EQ(body, plain);
}

}  // namespace
