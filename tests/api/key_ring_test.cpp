// qx::KeyRing: which key opens what in an archive written under several keys, by which rule, and never by a guess.
#include <gtest/gtest.h>
#include <qxenvelope/qx.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_data(const std::string& seed) {
  std::string text;
  while (text.size() < 2000) text += seed + " is a record that compresses well; ";
  return {text.begin(), text.end()};
}

const std::vector<qx::Key>& three_keys() {
  static const std::vector<qx::Key> keys{qx::Key::text("first key"), qx::Key::text("second key"),
                                         qx::Key::factory_default()};
  return keys;
}

// Each envelope of the table opens under the key that wrote it, by the rule its form allows.
TEST(KeyRing, AttributesEachEnvelopeToItsKey) {
  const qx::KeyRing ring(three_keys());
  struct Case {
    const char* what;
    std::size_t writer;
    qx::SealOptions options;
    qx::Attribution rule;
  };
  const Case cases[] = {
      {"checksum, first key", 0, {.checksum = true}, qx::Attribution::checksum},
      {"checksum, third key", 2, {.checksum = true}, qx::Attribution::checksum},
      {"checksum and compressed, second key", 1, {.checksum = true, .compress = true}, qx::Attribution::checksum},
      {"compressed only, second key", 1, {.compress = true}, qx::Attribution::only_inflater},
      {"compressed only, third key", 2, {.compress = true}, qx::Attribution::only_inflater},
  };
  for (const Case& c : cases) {
    const Bytes data = text_data(c.what);
    const Bytes envelope = ring.session(c.writer).seal(data, c.options);
    const qx::KeyRing::Opened opened = ring.open(envelope);
    EXPECT_TRUE(std::ranges::equal(opened.data, data)) << c.what;
    EXPECT_EQ(opened.match.key, c.writer) << c.what;
    EXPECT_EQ(opened.match.attribution, c.rule) << c.what;
    std::error_code ec;
    const qx::RingMatch checked = ring.check(envelope, ec);
    EXPECT_FALSE(ec) << c.what;
    EXPECT_EQ(checked.key, c.writer) << c.what;
    EXPECT_EQ(checked.size, data.size()) << c.what;
  }
}

// What the ring cannot attribute is refused, never opened with a guess, and nothing of any key's data is left in
// the caller's buffer.
TEST(KeyRing, RefusesWhatItCannotAttribute) {
  const qx::KeyRing ring(three_keys());
  const Bytes data = text_data("plain");
  const Bytes plain = ring.session(1).seal(data);

  std::error_code ec;
  Bytes out(qx::opened_size(plain), 0xEE);
  EXPECT_EQ(ring.open_into(plain, out, {}, ec).size, 0U);
  EXPECT_EQ(ec, qx::key_ring_errc::cannot_tell);
  EXPECT_TRUE(std::ranges::all_of(out, [](std::uint8_t b) { return b == 0xEE; }));
  try {
    static_cast<void>(ring.open(plain));
    ADD_FAILURE() << "opened an envelope with neither checksum nor compression";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), qx::key_ring_errc::cannot_tell);
  }

  // Two keys that both inflate the body (the same key twice): no single key is evidenced.
  const qx::KeyRing doubled({qx::Key::text("twin"), qx::Key::text("other"), qx::Key::text("twin")});
  const Bytes compressed = doubled.session(0).seal(data, {.compress = true});
  Bytes room(qx::opened_size(compressed), 0);
  EXPECT_EQ(doubled.open_into(compressed, room, {}, ec).size, 0U);
  EXPECT_EQ(ec, qx::key_ring_errc::cannot_tell);
  const Bytes start(data.begin(), data.begin() + 16);
  EXPECT_EQ(std::search(room.begin(), room.end(), start.begin(), start.end()), room.end());
  // With a checksum the first key that verifies names it.
  const Bytes summed = doubled.session(2).seal(data, {.checksum = true});
  EXPECT_EQ(doubled.open(summed).match.attribution, qx::Attribution::checksum);

  // A key outside the ring: the envelope's own code, as one session would report it.
  const qx::Session outsider(qx::Key::text("not in the ring"));
  for (const qx::SealOptions options : {qx::SealOptions{.checksum = true}, qx::SealOptions{.compress = true},
                                        qx::SealOptions{.checksum = true, .compress = true}}) {
    const Bytes envelope = outsider.seal(data, options);
    std::error_code alone;
    static_cast<void>(qx::Session(three_keys()[0]).open(envelope, {}, alone));
    static_cast<void>(ring.check(envelope, ec));
    EXPECT_EQ(ec, alone) << options.checksum << options.compress;
    EXPECT_THROW(static_cast<void>(ring.open(envelope)), qx::Error);
  }
}

// A ring of one key behaves as that key's session: same data, same codes, and an envelope with neither checksum
// nor compression opens (unverified, as a session opens it).
TEST(KeyRing, RingOfOneKeyIsTheSession) {
  const qx::Key key = qx::Key::text("alone");
  const qx::Session session(key);
  const qx::KeyRing ring({key});
  const Bytes data = text_data("alone");
  Bytes damaged = session.seal(data, {.checksum = true});
  damaged.back() ^= 1;
  const std::vector<Bytes> envelopes{session.seal(data),
                                     session.seal(data, {.compress = true}),
                                     session.seal(data, {.checksum = true}),
                                     damaged,
                                     Bytes{'Q', 'X'},
                                     qx::Session(qx::Key::text("other")).seal(data, {.compress = true})};
  for (std::size_t i = 0; i < envelopes.size(); ++i) {
    std::error_code by_session;
    std::error_code by_ring;
    const qx::SecureBytes expected = session.open(envelopes[i], {}, by_session);
    const qx::KeyRing::Opened opened = ring.open(envelopes[i], {}, by_ring);
    EXPECT_EQ(by_ring, by_session) << "envelope " << i;
    EXPECT_EQ(opened.data, expected) << "envelope " << i;
  }
  EXPECT_EQ(ring.open(envelopes[0]).match.attribution, qx::Attribution::only_key);
}

// The call's own faults are thrown as a session throws them.
TEST(KeyRing, CallFaultsThrowAsTheSessionThrows) {
  const qx::KeyRing ring(three_keys());
  Bytes envelope = ring.session(1).seal(text_data("faults"), {.checksum = true});
  Bytes small(10);
  EXPECT_THROW(static_cast<void>(ring.open_into(envelope, small)), std::length_error);
  EXPECT_THROW(static_cast<void>(ring.open_into(envelope, qx::MutableByteView(envelope.data() + 30, 40))),
               std::invalid_argument);
}

TEST(KeyRing, NeedsKeys) {
  EXPECT_THROW(qx::KeyRing({}), std::invalid_argument);
  qx::Key moved = qx::Key::text("k");
  const qx::Key taker(std::move(moved));
  EXPECT_THROW(qx::KeyRing({taker, moved}), std::invalid_argument);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
