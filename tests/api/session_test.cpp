// qx::Session: agreement with the component, the non-throwing and into-buffer forms, input types, messages that
// name the fault, and one session shared by many threads.
#include <gtest/gtest.h>
#include <qxenvelope/qx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Blowfish.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Same generator and seeding as in the envelope tests, so a given seed gives the same bytes.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Picks words from the seeded generator until at least n bytes are collected, then cuts to exactly
// n, so the last word may be partial.
Bytes text_like(std::size_t n, std::uint32_t seed) {
  static constexpr std::string_view kWords[] = {"record ", "stored ", "customer ", "note ", "42 ", "migrated "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const std::string_view w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// What the component writes for the same data, key and properties.
Bytes component_envelope(const Bytes& data, const char* key_text, bool checksum, bool compress) {
  // A fresh component with only the two properties set, so the API is compared against default
  // component state.
  TBlowfish bf(nullptr);
  bf.Crc_Check = checksum;
  bf.Compression = compress;
  std::uint32_t length = 0;
  unsigned char* raw = nullptr;
  static constexpr unsigned char kNoByte = 0;
  // An empty vector may return a null data(), so the component gets the address of a static byte
  // instead; the length passed is still 0.
  const unsigned char* src = data.empty() ? &kNoByte : data.data();
  // A null key text picks Encipher, which runs without a key schedule; otherwise the Key is set
  // and Auto_Encipher is used.
  if (key_text == nullptr) {
    raw = bf.Encipher(src, static_cast<std::uint32_t>(data.size()), &length);
  } else {
    bf.Key = key_text;
    raw = bf.Auto_Encipher(src, static_cast<std::uint32_t>(data.size()), &length);
  }
  // On a null result the component's error code is printed with the failure.
  EXPECT_NE(raw, nullptr) << bf.GetErrorCode();
  Bytes envelope(raw, raw + length);
  // The component allocates its result with malloc, so it is released with std::free.
  std::free(raw);
  return envelope;
}

bool same_bytes(const qx::SecureBytes& a, const Bytes& b) { return std::ranges::equal(a, b); }

// Sizes around the block size, the 4096-byte pieces zlib was once fed in, and the limit; text and random data.
std::vector<Bytes> sample_inputs() {
  std::vector<Bytes> inputs;
  for (const std::size_t n : {0, 1, 7, 8, 9, 63, 64, 100, 1000, 1024, 4095, 4097, 20000, 51199, 51200}) {
    // Each size gets a text-like and a random input; the seeds differ by one, so the two are not
    // the same bytes.
    inputs.push_back(text_like(n, static_cast<std::uint32_t>(n)));
    inputs.push_back(random_bytes(n, static_cast<std::uint32_t>(n) + 1));
  }
  return inputs;
}

// Envelopes byte for byte as the component writes them, through every form, with the zlib streams of one session
// reused from call to call.
TEST(Session, WritesAndReadsWhatTheComponentDoes) {
  // The unkeyed case has no component key text and so takes the Encipher path.
  struct KeyCase {
    const char* name;
    qx::Key key;
    const char* component_key;  // null: the unkeyed all-zero state
  };
  const KeyCase keys[] = {{"text", qx::Key::text("key once, open millions"), "key once, open millions"},
                          {"factory default", qx::Key::factory_default(), TBlowfish::DefaultKey},
                          {"unkeyed", qx::Key::unkeyed(), nullptr}};
  const std::vector<Bytes> inputs = sample_inputs();
  for (const KeyCase& k : keys) {
    // One session serves all sizes and options, so state kept between calls must not change any
    // result.
    const qx::Session session(k.key);
    for (const bool checksum : {false, true}) {
      for (const bool compress : {false, true}) {
        const qx::SealOptions options{.checksum = checksum, .compress = compress};
        for (const Bytes& data : inputs) {
          SCOPED_TRACE(std::string(k.name) + " checksum=" + std::to_string(checksum) +
                       " compress=" + std::to_string(compress) + " length=" + std::to_string(data.size()));
          const Bytes expected = component_envelope(data, k.component_key, checksum, compress);
          ASSERT_EQ(session.seal(data, options), expected);

          // The 0xEE filler marks every byte that seal_into leaves unwritten.
          Bytes room(qx::sealed_size_max(data.size()), 0xEE);
          const std::size_t written = session.seal_into(data, room, options);
          ASSERT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(written)), expected);
          EXPECT_TRUE(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(written), room.end(), [](std::uint8_t b) {
            return b == 0xEE;
          })) << "wrote past the envelope";

          // Opening what the component wrote shows that the session reads stored envelopes, not
          // only its own.
          EXPECT_TRUE(same_bytes(session.open(expected), data));
          const qx::SecureBytes text = session.open(expected, {.text = true});
          ASSERT_EQ(text.size(), data.size() + 1);
          EXPECT_EQ(text.back(), 0);

          // Exactly the data length: compressed bodies then inflate through scratch, plain ones end in a copy.
          Bytes exact(qx::opened_size(expected), 0xEE);
          ASSERT_EQ(exact.size(), data.size());
          // open_into returns the number of bytes written, which equals the data length.
          EXPECT_EQ(session.open_into(expected, exact), data.size());
          EXPECT_EQ(exact, data);
        }
      }
    }
  }
}

// The free functions take a key on each call but give the same bytes as a long-lived session.
TEST(Session, OneShotFunctionsAgreeWithASession) {
  const qx::Key key = qx::Key::text("one shot");
  const qx::Session session(key);
  const Bytes data = text_like(3000, 5);
  const Bytes envelope = qx::seal(data, key, {.checksum = true, .compress = true});
  EXPECT_EQ(envelope, session.seal(data, {.checksum = true, .compress = true}));
  EXPECT_TRUE(same_bytes(qx::open(envelope, key), data));
}

// Every byte container a caller may hold, and text, gives the same envelope.
TEST(Session, TakesAnyContiguousBytes) {
  const qx::Session session(qx::Key::text("views"));
  const std::string text = "envelopes live in database columns";
  const Bytes expected = session.seal(Bytes(text.begin(), text.end()));

  std::vector<std::byte> as_bytes(text.size());
  std::memcpy(as_bytes.data(), text.data(), text.size());
  // 34 is the length of the text; memcpy copies its characters without a terminating zero, and the
  // ASSERT confirms the two sizes match.
  std::array<char, 34> as_array{};
  std::memcpy(as_array.data(), text.data(), as_array.size());
  ASSERT_EQ(as_array.size(), text.size());

  EXPECT_EQ(session.seal(text), expected);
  EXPECT_EQ(session.seal(std::string_view(text)), expected);
  // For a char array the trailing zero of the literal is left out, so this matches seal(text).
  EXPECT_EQ(session.seal("envelopes live in database columns"), expected) << "a literal without its zero byte";
  EXPECT_EQ(session.seal(as_bytes), expected);
  EXPECT_EQ(session.seal(as_array), expected);
  EXPECT_EQ(session.seal(std::span<const char>(text.data(), text.size())), expected);
  // A zero-length span of a non-empty vector seals the same as an empty vector.
  EXPECT_EQ(session.seal(std::span<const std::uint8_t>(expected).first(0)), session.seal(Bytes{}));

  // A std::string sized to the text works as an output buffer.
  std::string opened(text.size(), '\0');
  std::vector<std::byte> envelope_bytes(expected.size());
  std::memcpy(envelope_bytes.data(), expected.data(), expected.size());
  EXPECT_EQ(session.open_into(envelope_bytes, opened), text.size());
  EXPECT_EQ(opened, text);
}

// Converts the numeric value back to qx::errc; open_into's code is compared this way below.
qx::errc errc_of(const std::error_code& ec) { return static_cast<qx::errc>(ec.value()); }

// The non-throwing forms report what the throwing ones throw, with the codes of the component's register.
TEST(Session, NonThrowingFormsReportTheCode) {
  const qx::Session session(qx::Key::text("right"));
  const Bytes data = text_like(500, 9);
  const Bytes sealed = session.seal(data, {.checksum = true});
  Bytes bad_magic = sealed;
  bad_magic[1] = 'Y';
  Bytes old_version = sealed;
  // Offset 8 is the version byte, the same offset the message tests change.
  old_version[8] = 4;
  Bytes torn = sealed;
  torn.pop_back();

  const qx::Session wrong(qx::Key::text("wrong"));
  struct Case {
    const char* name;
    const qx::Session& session;
    Bytes envelope;
    qx::errc code;
  };
  // An all-zero buffer one byte over kMaxEnvelope fails as too long before any other check. Only
  // the wrong key reaches the checksum test.
  const Case cases[] = {{"empty", session, {}, qx::errc::bad_length},
                        {"torn body", session, torn, qx::errc::bad_length},
                        {"bad magic", session, bad_magic, qx::errc::no_magic},
                        {"old version", session, old_version, qx::errc::old_version},
                        {"too long", session, Bytes(qx::kMaxEnvelope + 1), qx::errc::too_long},
                        {"wrong key", wrong, sealed, qx::errc::checksum_mismatch}};
  for (const Case& c : cases) {
    std::error_code ec;
    // A failed non-throwing open returns an empty result rather than partial data.
    const qx::SecureBytes opened = c.session.open(c.envelope, {}, ec);
    EXPECT_EQ(ec, c.code) << c.name;
    EXPECT_EQ(ec.category().name(), std::string("qxenvelope")) << c.name;
    EXPECT_TRUE(opened.empty()) << c.name;
    // 60000 bytes is more than any envelope opens to, so lack of room is never the reason for the
    // failure.
    Bytes out(60000, 0xEE);
    EXPECT_EQ(c.session.open_into(c.envelope, out, {}, ec), 0u) << c.name;
    EXPECT_EQ(errc_of(ec), c.code) << c.name;
    try {
      static_cast<void>(c.session.open(c.envelope));
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const qx::Error& e) {
      // The int from code() and qx::errc share the same numbers; error_code() also compares equal
      // to the errc.
      EXPECT_EQ(e.code(), static_cast<int>(c.code)) << c.name;
      EXPECT_EQ(e.error_code(), c.code) << c.name;
    }
  }

  std::error_code ec;
  // One byte over kMaxData is refused, and the non-throwing form returns an empty envelope.
  EXPECT_TRUE(session.seal(Bytes(qx::kMaxData + 1), {}, ec).empty());
  EXPECT_EQ(ec, qx::errc::too_long);
  // ec still holds too_long from the line above, so this shows a success resets it.
  EXPECT_EQ(session.seal(data, {}, ec), session.seal(data));
  EXPECT_FALSE(ec) << "a success clears the code";
}

TEST(Session, TooSmallBuffersAreRefusedUntouched) {
  const qx::Session session(qx::Key::text("room"));
  const Bytes data = random_bytes(100, 3);
  const Bytes envelope = session.seal(data);

  std::error_code ec;
  // One byte less than sealed_size_max is refused before anything is written, even though a real
  // envelope might fit.
  Bytes small(qx::sealed_size_max(data.size()) - 1, 0xEE);
  EXPECT_EQ(session.seal_into(data, small, {}, ec), 0u);
  EXPECT_EQ(ec, std::errc::no_buffer_space);
  EXPECT_THROW(static_cast<void>(session.seal_into(data, small)), std::length_error);

  // Without compression the envelope opens to exactly data.size() bytes, so one byte less is too
  // small.
  Bytes short_out(data.size() - 1, 0xEE);
  EXPECT_EQ(session.open_into(envelope, short_out, {}, ec), 0u);
  EXPECT_EQ(ec, std::errc::no_buffer_space);
  // The text option needs one more byte for the zero, so exactly data.size() bytes is too small.
  Bytes no_room_for_zero(data.size(), 0xEE);
  EXPECT_EQ(session.open_into(envelope, no_room_for_zero, {.text = true}, ec), 0u);
  EXPECT_EQ(ec, std::errc::no_buffer_space);
  EXPECT_EQ(qx::opened_size(envelope, {.text = true}), data.size() + 1);
  // Each refused buffer still holds only its 0xEE filler.
  for (const Bytes* out : {&small, &short_out, &no_room_for_zero}) {
    EXPECT_TRUE(std::all_of(out->begin(), out->end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

// A wrong key found out by the checksum or by zlib leaves nothing of the deciphered bytes in the caller's buffer.
TEST(Session, FailedOpenLeavesNoPlaintextBehind) {
  const qx::Session right(qx::Key::text("right"));
  const qx::Session wrong(qx::Key::text("wrong"));
  const Bytes data = text_like(5000, 11);
  // Checksum alone and compression alone are the two ways a wrong key is found.
  for (const qx::SealOptions options : {qx::SealOptions{.checksum = true}, qx::SealOptions{.compress = true}}) {
    const Bytes envelope = right.seal(data, options);
    // 16 bytes more than needed, so only the failure itself can stop the open.
    Bytes out(qx::opened_size(envelope) + 16, 0xEE);
    std::error_code ec;
    EXPECT_EQ(wrong.open_into(envelope, out, {}, ec), 0u);
    EXPECT_TRUE(ec);
    // The data-sized prefix is expected to be all zero, not 0xEE and not deciphered bytes; the
    // extra 16 bytes are not checked.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(data.size()), [](std::uint8_t b) {
      return b == 0;
    })) << ec.message();
  }
}

// The messages name the value at fault; the codes stay those of the register.
TEST(Session, MessagesSayWhatIsWrong) {
  const qx::Session session(qx::Key::unkeyed());
  // 16 random bytes give a 44-byte envelope: a 28-byte header and two blocks.
  Bytes good = session.seal(random_bytes(16, 1));
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes e = good;
    e[at] = value;
    return e;
  };
  Bytes long_data = good;
  // Bytes 4 to 6 hold the data length with the low byte first, as the expected 70000 in the
  // message shows.
  long_data[4] = 0x70;  // 70000 = 0x11170
  long_data[5] = 0x11;
  long_data[6] = 0x01;
  Bytes bad_marker = good;
  bad_marker[16] = 9;
  // The marker field spans bytes 16 to 19; clearing the upper three makes it read exactly 9.
  bad_marker[17] = bad_marker[18] = bad_marker[19] = 0;
  struct Case {
    Bytes envelope;
    int code;
    std::string message;
  };
  // Worked sizes: 44 minus 3 is 41, leaving 13 body bytes; version byte 200 read as signed is 200
  // minus 256, or -56; data length 17 rounds up to three blocks, 24 bytes, but the body holds 16.
  const Case cases[] = {
      {Bytes(27), 4, "27 bytes: an envelope has at least 28"},
      {Bytes(good.begin(), good.end() - 3), 4,
       "41 bytes: the body after the 28-byte header is not a whole number of 8-byte blocks"},
      {long_data, 4, "data length 70000 in the header is over the limit of 51200"},
      {with(8, 200), 7, "version byte 200 reads as -56, below 5"},
      {with(8, 4), 7, "version byte 4 is below 5"},
      {with(2, 1), 5, "not an envelope: the magic bytes are 51 58 01, not 51 58 00 (\"QX\" and a zero byte)"},
      {with(4, 17), 4, "data length 17 in the header needs a plain body of 24 bytes, the envelope has 16"},
      {bad_marker, 4, "compression marker 9 in the header is neither -1 (plain) nor a filler count 0..7"},
      {Bytes(qx::kMaxEnvelope + 1), 6, "51229 bytes: an envelope has at most 51228"},
  };
  for (const Case& c : cases) {
    try {
      static_cast<void>(session.open(c.envelope));
      ADD_FAILURE() << c.message << ": no exception";
    } catch (const qx::Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.message;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    static_cast<void>(session.seal(Bytes(70000)));
    ADD_FAILURE() << "no exception";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.code(), 6);
    EXPECT_EQ(std::string(e.what()), "data of 70000 bytes is over the limit of 51200");
  }
  try {
    // Key::text throws for the 57-byte text, so the session is never built.
    const qx::Session refused(qx::Key::text(std::string(57, 'k')));
    ADD_FAILURE() << "no exception";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(std::string(e.what()), "key text of 57 bytes is longer than the limit of 56");
  }
}

// One session, several threads sealing and opening at once, compressed and not: every result is the one a
// single thread gets. Run under ThreadSanitizer as well.
TEST(Session, ManyThreadsShareOneSession) {
  const qx::Session session(qx::Key::text("shared"));
  std::vector<Bytes> inputs;
  std::vector<Bytes> expected;
  // 24 inputs alternating text-like and random, 100 to 23031 bytes long, compressed unless the
  // index is divisible by 3. Expected envelopes are made on one thread before any thread starts.
  for (std::uint32_t i = 0; i < 24; ++i) {
    inputs.push_back(i % 2 == 0 ? text_like(100 + i * 997, i) : random_bytes(100 + i * 997, i));
    expected.push_back(session.seal(inputs.back(), {.checksum = true, .compress = i % 3 != 0}));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          // Each thread and round starts at a different index, so threads seal and open different
          // inputs at the same moment.
          const std::size_t k = (i + static_cast<std::size_t>(t * 7 + round)) % inputs.size();
          std::error_code ec;
          // A wrong envelope or any error code counts as a mismatch; mismatches is atomic because
          // every thread adds to it.
          if (session.seal(inputs[k], {.checksum = true, .compress = k % 3 != 0}, ec) != expected[k] || ec) {
            ++mismatches;
          }
          if (!same_bytes(session.open(expected[k], {}, ec), inputs[k]) || ec) ++mismatches;
        }
      }
    });
  }
  // All threads are joined before the count is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Session, MovesKeepTheKey) {
  qx::Session first(qx::Key::text("moved"));
  const Bytes envelope = first.seal(text_like(300, 2), {.compress = true});
  // A moved-to session opens what the moved-from one sealed; text_like with the same seed
  // regenerates the same data to compare.
  qx::Session second = std::move(first);
  EXPECT_TRUE(same_bytes(second.open(envelope), text_like(300, 2)));
  qx::Session third(qx::Key::unkeyed());
  // Move assignment replaces the unkeyed session's key with the moved one.
  third = std::move(second);
  EXPECT_TRUE(same_bytes(third.open(envelope), text_like(300, 2)));
}

// The version reported at run time matches the string the headers define.
TEST(Version, MatchesTheHeaders) { EXPECT_EQ(qx::version(), QXENVELOPE_VERSION_STRING); }

}  // namespace
