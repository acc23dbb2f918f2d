// Recipients are untrusted input: Bech32 strings and recipients files, checked to the last bit.
#include "age/recipients.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "age/age_error.h"
#include "age/bech32.h"

namespace qx::age {
namespace {

// The recipient of the identity AGE-SECRET-KEY-1GFPYYSJZ..., from the age format's own description.
constexpr const char* kExampleIdentity = "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX";
constexpr const char* kExampleRecipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

// BIP 173's valid checksums: each decodes (the data parts are whatever their bits give).
TEST(Bech32, ValidStringsOfBip173Decode) {
  for (const char* text :
       {"A12UEL5L", "a12uel5l",
        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
        "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j"}) {
    std::string why;
    EXPECT_TRUE(bech32_decode(text, why).has_value()) << text << ": " << why;
  }
}

// "qpzry9x8..." lists the alphabet in order, so its data part is the groups 0..31: 20 bytes that are the numbers
// 0..31 in five bits each. This pins every letter's value, not just the checksum.
TEST(Bech32, AlphabetInOrderGivesGroupsZeroToThirtyOne) {
  std::string why;
  const auto decoded = bech32_decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->hrp, "abcdef");
  std::vector<std::uint8_t> expected;
  std::uint64_t bits = 0;
  int count = 0;
  for (std::uint64_t group = 0; group < 32; ++group) {
    bits = (bits << 5) | group;
    count += 5;
    while (count >= 8) {
      count -= 8;
      expected.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  EXPECT_EQ(decoded->data, expected);
}

TEST(Bech32, InvalidStringsAreRefusedWithTheirReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {std::string("\x20") + "1nwldj5", "printable"},  // space in the human-readable part
      {"\x7f"
       "1axkwrx",
       "printable"},
      {"pzry9x0s0muk", "separator"},                 // no separator
      {"1pzry9x0s0muk", "separator"},                // empty human-readable part
      {"x1b4n0q5v", "outside the Bech32 alphabet"},  // 'b' is not in it
      {"li1dgmt3", "too short"},                     // checksum too short
      {"A1G7SGD8", "checksum"},                      // checksum over the upper-case form
      {"a12UEL5L", "case"},                          // mixed case
      {"age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwJ", "case"},
      {"age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk", "checksum"},  // last letter changed
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(bech32_decode(c.text, why).has_value()) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
  }
}

// Padding bits that are not zero, or a whole spare group, would let two strings carry one key.
TEST(Bech32, NonCanonicalPaddingIsRefused) {
  // 0xff is 11111 111(00): groups {31, 28}. Valid strings with a padding bit set or a spare zero group:
  const std::vector<std::vector<std::uint8_t>> non_canonical = {{31, 29}, {31, 28, 0}};
  std::string why;
  ASSERT_TRUE(bech32_decode(bech32_encode_groups("test", std::vector<std::uint8_t>{31, 28}), why)) << why;
  for (const auto& groups : non_canonical) {
    const std::string text = bech32_encode_groups("test", groups);
    EXPECT_FALSE(bech32_decode(text, why).has_value()) << text;
    EXPECT_NE(why.find("whole byte"), std::string::npos) << text << ": " << why;
  }
}

TEST(Bech32, EncodeThenDecodeGivesTheBytesBack) {
  std::mt19937 random(173);
  for (std::size_t size = 0; size < 80; ++size) {
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    const std::string text = bech32_encode("age", data);
    std::string why;
    const auto decoded = bech32_decode(text, why);
    ASSERT_TRUE(decoded) << size << ": " << why;
    EXPECT_EQ(decoded->hrp, "age");
    EXPECT_EQ(decoded->data, data) << size;
  }
}

// The published identity and recipient belong together: X25519 of the identity, Bech32 under "age", is the
// recipient, and parse_recipient reads the same 32 bytes back.
TEST(Recipients, PublishedExamplePairMatches) {
  ASSERT_GE(sodium_init(), 0);
  std::string why;
  const auto identity = bech32_decode(kExampleIdentity, why);
  ASSERT_TRUE(identity) << why;
  EXPECT_EQ(identity->hrp, "age-secret-key-");
  ASSERT_EQ(identity->data.size(), 32u);
  std::array<std::uint8_t, 32> public_key{};
  ASSERT_EQ(crypto_scalarmult_base(public_key.data(), identity->data.data()), 0);
  EXPECT_EQ(bech32_encode("age", public_key), kExampleRecipient);
  EXPECT_EQ(parse_recipient(kExampleRecipient).key, public_key);
  // Bech32 in capitals is the same recipient.
  std::string upper = kExampleRecipient;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parse_recipient(upper).key, public_key);
}

TEST(Recipients, UnusableRecipientsAreRefusedByName) {
  const std::vector<std::uint8_t> zero_key(32, 0);
  const std::vector<std::uint8_t> short_key(31, 7);
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk", "checksum"},
      {"age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujw", "checksum"},
      {bech32_encode("age", zero_key), "low order"},
      {bech32_encode("age", short_key), "31 bytes"},
      {bech32_encode("age1pq", std::vector<std::uint8_t>(64, 1)), "\"age1pq\" are not supported"},
      {kExampleIdentity, "an identity (a secret key) where a recipient belongs"},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEXAMPLE user@host", "SSH recipients are not supported"},
      {"", "separator"},
      {"age1", "too short"},
      {bech32_encode(std::string(300, 'x'), std::vector<std::uint8_t>(32, 1)), "\"xxxxxxxxxxxxxxxxxxxxxxxx...\" are"},
  };
  for (const Case& c : cases) {
    try {
      static_cast<void>(parse_recipient(c.text));
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const AgeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

TEST(Recipients, FileTakesCommentsBlankLinesAndCrLf) {
  const std::string other = bech32_encode("age", std::vector<std::uint8_t>(32, 9));
  const std::string file = std::string("# team keys\n\n") + kExampleRecipient + "\r\n# old key below\n" + other;
  const auto recipients = parse_recipients_file(file);
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(recipients[0].key, parse_recipient(kExampleRecipient).key);
  EXPECT_EQ(recipients[1].key, parse_recipient(other).key);
}

// A recipients file given by mistake may be an identity file or hold a passphrase: its lines are never quoted.
TEST(Recipients, FileErrorsNeverQuoteTheFile) {
  const std::string identity_file =
      std::string("# created: today\n# public key: ") + kExampleRecipient + "\n" + kExampleIdentity + "\n";
  const std::string secret_file = "hunter2-my-secret-passphrase\n";
  for (const std::string& file : {identity_file, secret_file}) {
    try {
      static_cast<void>(parse_recipients_file(file));
      ADD_FAILURE() << "accepted";
    } catch (const AgeError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.find("GFPYYSJZ"), std::string::npos) << message;
      EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
      EXPECT_EQ(message.find("AGE-SECRET"), std::string::npos) << message;
      EXPECT_TRUE(message.starts_with(file == identity_file ? "line 3: an identity" : "line 1: this line")) << message;
    }
  }
}

TEST(Recipients, FileErrorsNameTheLine) {
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {std::string(kExampleRecipient) + "\n\n  " + kExampleRecipient + "\n", "line 3: "},  // indented
      {std::string("# only comments\n\n"), "no recipients"},
      {std::string(""), "no recipients"},
      {std::string(kExampleRecipient) + " # trailing comment\n", "line 1: "},
  };
  for (const Case& c : cases) {
    try {
      static_cast<void>(parse_recipients_file(c.file));
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const AgeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace qx::age
