// Every known answer of tests/vectors through every implementation that should give it: the engine and the
// component's members, each kernel set this machine runs, each checksum variant, the legacy entry points and a
// modern session.
#include <gtest/gtest.h>
#include <qxenvelope/qx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Blowfish.h"
#include "envelope/body_kernels.h"
#include "envelope/crc.h"
#include "envelope/format.h"
#include "support/vector_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qx::test::read_vectors;
using qx::test::Vector;

// Reads whitespace-separated hex words, so "0a 1F" gives {10, 31}; stoul throws on a word that
// isn't hex.
std::vector<std::uint32_t> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::uint32_t> out;
  std::string word;
  while (in >> word) out.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
  return out;
}

Bytes hex_bytes(const std::string& text) {
  const auto bytes = qx::from_hex(text);
  // A bad hex field records a test failure and yields empty bytes, so the remaining vectors still
  // run.
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(Bytes{});
}

// "zeros:N" or hex.
Bytes data_bytes(const std::string& text) {
  // rfind with position 0 is a starts-with test; "zeros:16" gives sixteen zero bytes.
  if (text.rfind("zeros:", 0) == 0) return Bytes(std::stoul(text.substr(6)), 0);
  return hex_bytes(text);
}

// A component in the key condition a vector names.
std::unique_ptr<TBlowfish> component_in(const std::string& state) {
  // "initial" resets the tables, "key:<text>" runs the key schedule on that text, and any other
  // state must be "zero", leaving the component as constructed.
  auto bf = std::make_unique<TBlowfish>(nullptr);
  if (state == "initial") {
    bf->ResetBox();
  } else if (state.rfind("key:", 0) == 0) {
    bf->Key = state.substr(4);
    EXPECT_TRUE(bf->InitializeKey()) << state;
  } else {
    EXPECT_EQ(state, "zero");
  }
  return bf;
}

// The engine made directly, for the same condition.
qx::cipher::Engine engine_in(const std::string& state) {
  if (state == "initial") return qx::cipher::Engine::initial_tables();
  // value() throws if the key text is refused, which fails the test instead of building an engine
  // from nothing.
  if (state.rfind("key:", 0) == 0) return qx::cipher::Engine::from_key_text(state.substr(4)).value();
  return qx::cipher::Engine{};
}

// Every failure message names the section and the line in the vector file where the vector starts.
std::string where(const Vector& v) { return "[" + v.section + "] vector at line " + std::to_string(v.line); }

TEST(KnownAnswers, RoundFunction) {
  for (const Vector& v : read_vectors("cipher.vec")) {
    if (v.section != "round_function") continue;
    // at(0) throws on an empty field instead of reading past the end.
    const std::uint32_t x = words(v["X"]).at(0);
    const std::uint32_t f = words(v["F"]).at(0);
    EXPECT_EQ(component_in(v["State"])->F(x), f) << where(v);
    EXPECT_EQ(engine_in(v["State"]).F(x), f) << where(v);
  }
}

// Each block through the single-block members of the component and the engine, and, with the format's word
// mixing around it, through every kernel set in bodies long enough for each of its paths.
TEST(KnownAnswers, Blocks) {
  const auto kernel_sets = qx::envelope::runnable_body_kernels();
  int checked = 0;
  for (const Vector& v : read_vectors("cipher.vec")) {
    if (v.section != "block") continue;
    const std::vector<std::uint32_t> in = words(v["In"]);
    const std::vector<std::uint32_t> out = words(v["Out"]);
    // Any direction other than "encipher" is treated as decipher.
    const bool encipher = v["Direction"] == "encipher";
    const auto bf = component_in(v["State"]);
    const qx::cipher::Engine engine = engine_in(v["State"]);
    std::uint32_t l = in.at(0);
    std::uint32_t r = in.at(1);
    encipher ? bf->Blowfish_encipher(&l, &r) : bf->Blowfish_decipher(&l, &r);
    EXPECT_EQ(l, out.at(0)) << where(v);
    EXPECT_EQ(r, out.at(1)) << where(v);
    l = in.at(0);
    r = in.at(1);
    encipher ? engine.encipher(l, r) : engine.decipher(l, r);
    EXPECT_EQ(l, out.at(0)) << where(v);
    EXPECT_EQ(r, out.at(1)) << where(v);
    // Body checks run only for encipher vectors, because the expected body block is built from
    // their plain to enciphered pair.
    if (!encipher) continue;

    unsigned char plain[8];
    unsigned char enciphered[8];
    // Blocks are stored little-endian; the expected output for {A, B} holds A ^ B and then A ^
    // kBlockWordKey, which is the format's word mixing.
    qx::envelope::store_le32(plain, in[0]);
    qx::envelope::store_le32(plain + 4, in[1]);
    qx::envelope::store_le32(enciphered, out[0] ^ out[1]);
    qx::envelope::store_le32(enciphered + 4, out[0] ^ qx::envelope::kBlockWordKey);
    for (const auto& kernels : kernel_sets) {
      // One block; a few (four-block lanes and single blocks); a group of 64 and a tail in a padded group.
      for (const std::size_t blocks : {1, 7, 100}) {
        // Every block of the body holds the same plaintext and must encipher to the same eight
        // bytes, so nothing may carry over from one block to the next.
        Bytes body(blocks * 8);
        for (std::size_t b = 0; b < blocks; ++b) std::memcpy(body.data() + 8 * b, plain, 8);
        // The kernel set is passed explicitly, so each set this machine runs is checked against
        // the component's engine.
        qx::envelope::encipher_body_with(bf->GetEngine(), kernels, body.data(), body.size());
        for (std::size_t b = 0; b < blocks; ++b) {
          ASSERT_EQ(std::memcmp(body.data() + 8 * b, enciphered, 8), 0)
              << where(v) << ", " << kernels.name << " kernels, block " << b << " of " << blocks;
        }
        qx::envelope::decipher_body_with(bf->GetEngine(), kernels, body.data(), body.size());
        for (std::size_t b = 0; b < blocks; ++b) ASSERT_EQ(std::memcmp(body.data() + 8 * b, plain, 8), 0);
        // The count rises once per kernel set and block count, and the check after the loop fails
        // if no encipher vector or kernel set was exercised at all.
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(KnownAnswers, KeySchedule) {
  for (const Vector& v : read_vectors("cipher.vec")) {
    if (v.section != "key_schedule") continue;
    const std::vector<std::uint32_t> w = words(v["Words"]);
    for (const qx::cipher::KeyState& ks :
         {component_in(v["State"])->GetKeyState(), engine_in(v["State"]).key_state()}) {
      EXPECT_EQ(ks.P[0], w.at(0)) << where(v);
      EXPECT_EQ(ks.P[17], w.at(1)) << where(v);
      EXPECT_EQ(ks.S[0][0], w.at(2)) << where(v);
      EXPECT_EQ(ks.S[3][255], w.at(3)) << where(v);
    }
  }
}

TEST(KnownAnswers, Bodies) {
  for (const Vector& v : read_vectors("envelope.vec")) {
    if (v.section != "body") continue;
    const Bytes plain = hex_bytes(v["Plain"]);
    const Bytes enciphered = hex_bytes(v["Enciphered"]);
    const auto bf = component_in(v["State"]);
    for (const auto& kernels : qx::envelope::runnable_body_kernels()) {
      // Each vector's plain and enciphered bytes are repeated for 1, 7 and 100 copies, so every
      // kernel path sees the same data.
      for (const std::size_t blocks : {1, 7, 100}) {
        Bytes body;
        Bytes expected;
        for (std::size_t b = 0; b < blocks; ++b) {
          body.insert(body.end(), plain.begin(), plain.end());
          expected.insert(expected.end(), enciphered.begin(), enciphered.end());
        }
        qx::envelope::encipher_body_with(bf->GetEngine(), kernels, body.data(), body.size());
        EXPECT_EQ(body, expected) << where(v) << ", " << kernels.name << " kernels, " << blocks << " blocks";
        qx::envelope::decipher_body_with(bf->GetEngine(), kernels, body.data(), body.size());
        for (std::size_t b = 0; b < blocks; ++b) {
          // Each copy must come back as the original plain bytes after deciphering.
          EXPECT_TRUE(std::equal(plain.begin(), plain.end(), body.begin() + static_cast<std::ptrdiff_t>(8 * b)));
        }
      }
    }
  }
}

// The component's CRC and crcupdate, and each checksum variant this machine runs.
TEST(KnownAnswers, Checksums) {
  // One component serves every checksum vector; CRC is given the data and length, and the register
  // for crcupdate starts at zero for each vector.
  TBlowfish bf(nullptr);
  for (const Vector& v : read_vectors("envelope.vec")) {
    if (v.section != "checksum") continue;
    const Bytes data = data_bytes(v["Data"]);
    const std::uint32_t sum = words(v["Sum"]).at(0);
    const auto n = static_cast<std::uint32_t>(data.size());
    EXPECT_EQ(bf.CRC(data.data(), n), sum) << where(v);
    EXPECT_EQ(qx::envelope::summed_crc_portable(data.data(), n), sum) << where(v);
    // The AVX2 variant is checked only where it reports being available, so the test still runs on
    // other machines.
    if (qx::envelope::summed_crc_avx2_available()) {
      EXPECT_EQ(qx::envelope::summed_crc_avx2(data.data(), n), sum) << where(v);
    }
    // Registers is optional and lists the 16-bit register after each byte in turn; at() stops the
    // test if it lists more entries than there are bytes.
    if (v.fields.count("Registers") != 0) {
      std::uint16_t reg = 0;
      const std::vector<std::uint32_t> registers = words(v["Registers"]);
      for (std::size_t i = 0; i < registers.size(); ++i) {
        bf.crcupdate(&data.at(i), &reg);
        EXPECT_EQ(reg, registers[i]) << where(v) << ", byte " << i;
      }
    }
  }
}

// Envelopes through the legacy writer and all four reader entry points, and through a modern session.
TEST(KnownAnswers, Envelopes) {
  for (const Vector& v : read_vectors("envelope.vec")) {
    if (v.section != "envelope") continue;
    const std::string& key = v["Key"];
    const std::string& text = v["Data"];
    // Data after "hex:" is decoded from hex; anything else is used as its own bytes.
    const Bytes data = text.rfind("hex:", 0) == 0 ? hex_bytes(text.substr(4)) : Bytes(text.begin(), text.end());
    const Bytes envelope = hex_bytes(v["Envelope"]);
    const bool checksum = v["Checksum"] == "yes";
    const auto n = static_cast<std::uint32_t>(data.size());
    const auto en = static_cast<std::uint32_t>(envelope.size());

    TBlowfish writer(nullptr);
    writer.Crc_Check = checksum;
    // "unkeyed", "default" and "text:<key>" are the three key forms; only the last sets Key, so
    // "default" keeps the constructed key.
    if (key.rfind("text:", 0) == 0) writer.Key = key.substr(5);
    std::uint32_t length = 0;
    unsigned char* raw =
        key == "unkeyed" ? writer.Encipher(data.data(), n, &length) : writer.Auto_Encipher(data.data(), n, &length);
    ASSERT_NE(raw, nullptr) << where(v);
    EXPECT_EQ(Bytes(raw, raw + length), envelope) << where(v);
    std::free(raw);

    TBlowfish reader(nullptr);
    if (key.rfind("text:", 0) == 0) reader.Key = key.substr(5);
    if (key != "unkeyed") {
      // The key is set up once, before all four reader modes decode the same envelope.
      ASSERT_TRUE(reader.InitializeKey());
    }
    // All four combinations of text mode and auto mode are tried, with auto mode left out for
    // unkeyed envelopes.
    for (const bool text_mode : {false, true}) {
      for (const bool auto_mode : {false, true}) {
        if (auto_mode && key == "unkeyed") continue;
        std::uint32_t out_len = 0;
        unsigned char* out = reader.Decipher_Core(envelope.data(), en, &out_len, auto_mode, text_mode);
        ASSERT_NE(out, nullptr) << where(v) << " code " << reader.GetErrorCode();
        EXPECT_EQ(Bytes(out, out + out_len), data) << where(v);
        if (text_mode) {
          // Text mode adds a zero byte after the data, at out[out_len], outside the reported
          // length.
          EXPECT_EQ(out[out_len], 0);
        }
        std::free(out);
      }
    }

    // Maps the same three key forms onto the modern API, taking the key text after "text:".
    const qx::Key modern_key = key == "unkeyed"   ? qx::Key::unkeyed()
                               : key == "default" ? qx::Key::factory_default()
                                                  : qx::Key::text(key.substr(5));
    const qx::Session session(modern_key);
    // Sealing must reproduce the vector's exact bytes, so a session's output for a given key, data
    // and checksum option is fixed.
    EXPECT_EQ(session.seal(data, {.checksum = checksum}), envelope) << where(v);
    EXPECT_TRUE(std::ranges::equal(session.open(envelope), data)) << where(v);
  }
}

}  // namespace
