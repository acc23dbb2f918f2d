// Block transforms: decipher inverts encipher in every key condition (the known answers are in tests/vectors).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "Blowfish.h"

namespace {

struct Block {
  // The two 32-bit halves of one 64-bit block, passed to the cipher by pointer.
  std::uint32_t l, r;
};

// `b` is taken by value, so the transform changes only the copy, and the caller's block survives
// for comparison.
Block Encipher(const TBlowfish& bf, Block b) {
  bf.Blowfish_encipher(&b.l, &b.r);
  return b;
}

Block Decipher(const TBlowfish& bf, Block b) {
  bf.Blowfish_decipher(&b.l, &b.r);
  return b;
}

TEST(BlockTransform, DecipherInvertsEncipherInEveryKeyCondition) {
  // There are three key states: whatever the constructor leaves, the tables after ResetBox, and a
  // scheduled key.
  TBlowfish fresh(nullptr);
  TBlowfish initial(nullptr);
  initial.ResetBox();
  TBlowfish keyed(nullptr);
  keyed.Key = "an example key";
  ASSERT_TRUE(keyed.InitializeKey());

  // A fixed seed makes the 2000 blocks per state repeatable, so a failing block can be reproduced.
  std::mt19937 rng(20261211);
  for (const TBlowfish* bf : {&fresh, &initial, &keyed}) {
    for (int i = 0; i < 2000; ++i) {
      const Block b{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
      const Block back = Decipher(*bf, Encipher(*bf, b));
      ASSERT_EQ(back.l, b.l);
      ASSERT_EQ(back.r, b.r);
    }
  }
}

}  // namespace
