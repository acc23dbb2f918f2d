// Body transform: the round trip over many blocks (the known-answer bodies are in tests/vectors).
#include "envelope/body_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "Blowfish.h"

namespace {

TEST(BodyTransform, BlocksAreIndependentAndInvertible) {
  TBlowfish bf(nullptr);
  ASSERT_TRUE(bf.InitializeKey());
  std::mt19937 rng(7);
  std::vector<unsigned char> plain(8 * 1000);
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  std::memcpy(plain.data() + 64, plain.data(), 8);  // a repeated block

  std::vector<unsigned char> body = plain;
  qx::envelope::encipher_body(bf.GetEngine(), body.data(), body.size());
  EXPECT_EQ(std::memcmp(body.data(), body.data() + 64, 8), 0) << "no chaining between blocks";
  EXPECT_NE(body, plain);
  qx::envelope::decipher_body(bf.GetEngine(), body.data(), body.size());
  EXPECT_EQ(body, plain);
}

}  // namespace
