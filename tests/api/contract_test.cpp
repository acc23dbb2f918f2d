// The API's promises at its edges: sessions and keys that were moved from, buffers that overlap, what the
// non-throwing forms promise, how the codes compare with the portable ones, and key texts holding zero bytes.
#include <gtest/gtest.h>
#include <qxenvelope/qx.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes letters(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>('a' + i % 7);
  return out;
}

// The non-throwing forms are noexcept, so a bulk loop can rely on it at compile time.
static_assert(noexcept(std::declval<const qx::Session&>().seal(qx::ByteView(), qx::SealOptions{},
                                                               std::declval<std::error_code&>())));
static_assert(noexcept(std::declval<const qx::Session&>().open(qx::ByteView(), qx::OpenOptions{},
                                                               std::declval<std::error_code&>())));
static_assert(noexcept(std::declval<const qx::Session&>().seal_into(qx::ByteView(), qx::MutableByteView(),
                                                                    qx::SealOptions{},
                                                                    std::declval<std::error_code&>())));
static_assert(noexcept(std::declval<const qx::Session&>().open_into(qx::ByteView(), qx::MutableByteView(),
                                                                    qx::OpenOptions{},
                                                                    std::declval<std::error_code&>())));

// Every call on a session that was moved from reports the same error, in both forms; none crashes, and the
// session works again once another is assigned to it.
TEST(Contract, MovedFromSessionRefusesEveryCall) {
  qx::Session session(qx::Key::text("moved"));
  const Bytes envelope = session.seal(letters(100), {.checksum = true});
  qx::Session taker(std::move(session));
  Bytes out(1000);

  const std::error_code expected = std::make_error_code(std::errc::operation_not_permitted);
  std::error_code ec;
  EXPECT_TRUE(session.seal(letters(10), {}, ec).empty());  // NOLINT(bugprone-use-after-move): the point
  EXPECT_EQ(ec, expected);
  EXPECT_TRUE(session.open(envelope, {}, ec).empty());
  EXPECT_EQ(ec, expected);
  EXPECT_EQ(session.seal_into(letters(10), out, {}, ec), 0U);
  EXPECT_EQ(ec, expected);
  EXPECT_EQ(session.open_into(envelope, out, {}, ec), 0U);
  EXPECT_EQ(ec, expected);

  EXPECT_THROW(static_cast<void>(session.seal(letters(10))), std::logic_error);
  EXPECT_THROW(static_cast<void>(session.open(envelope)), std::logic_error);
  EXPECT_THROW(static_cast<void>(session.seal_into(letters(10), out)), std::logic_error);
  EXPECT_THROW(static_cast<void>(session.open_into(envelope, out)), std::logic_error);

  EXPECT_TRUE(std::ranges::equal(taker.open(envelope), letters(100)));
  session = qx::Session(qx::Key::text("moved"));
  EXPECT_TRUE(std::ranges::equal(session.open(envelope), letters(100)));
}

// A Key that was moved from holds no key: it is not the empty key, and a session cannot be made from it.
TEST(Contract, MovedFromKeyHoldsNoKey) {
  qx::Key key = qx::Key::text("secret");
  const qx::Key taker(std::move(key));
  EXPECT_FALSE(key.has_key());  // NOLINT(bugprone-use-after-move): the point
  EXPECT_THROW(key.check(), std::invalid_argument);
  EXPECT_THROW(qx::Session{key}, std::invalid_argument);
  EXPECT_THROW(static_cast<void>(qx::seal(letters(5), key)), std::invalid_argument);
  EXPECT_EQ(taker.key_text(), "secret");

  qx::Key assigned = qx::Key::unkeyed();
  assigned = std::move(key);
  EXPECT_FALSE(assigned.has_key());
  key = qx::Key::factory_default();
  EXPECT_TRUE(key.has_key());
  EXPECT_NO_THROW(qx::Session{key});
}

// The *_into forms refuse any shared byte between input and output, before writing anything: with data at the
// output's start, inside it or straddling its end, compressed or not, and opening into the envelope's own body.
TEST(Contract, OverlappingBuffersAreRefused) {
  const qx::Session session(qx::Key::text("overlap"));
  const std::size_t n = 300;
  struct SealCase {
    const char* what;
    std::size_t data_offset;  // where the data sits in the buffer; the output starts at 0
    bool compress;
  };
  for (const SealCase& c :
       {SealCase{"data at the output's start", 0, false}, SealCase{"data at the output's start, compressed", 0, true},
        SealCase{"data inside the output", 40, false}, SealCase{"data inside the output, compressed", 40, true},
        SealCase{"data straddling the output's end", qx::sealed_size_max(n) - 5, false}}) {
    Bytes buffer(qx::sealed_size_max(n) + n + 64, 0);
    std::ranges::copy(letters(n), buffer.begin() + static_cast<std::ptrdiff_t>(c.data_offset));
    const Bytes before = buffer;
    const qx::ByteView data(buffer.data() + c.data_offset, n);
    const qx::MutableByteView out(buffer.data(), qx::sealed_size_max(n));
    std::error_code ec;
    EXPECT_EQ(session.seal_into(data, out, {.compress = c.compress}, ec), 0U) << c.what;
    EXPECT_EQ(ec, std::errc::invalid_argument) << c.what;
    EXPECT_EQ(buffer, before) << c.what;
    EXPECT_THROW(static_cast<void>(session.seal_into(data, out, {.compress = c.compress})), std::invalid_argument)
        << c.what;
  }

  for (const bool compress : {false, true}) {
    Bytes envelope = session.seal(letters(n), {.checksum = true, .compress = compress});
    const Bytes before = envelope;
    const qx::MutableByteView body(envelope.data() + 36, envelope.size() - 36);
    std::error_code ec;
    EXPECT_EQ(session.open_into(envelope, body, {}, ec), 0U);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(envelope, before);
    EXPECT_THROW(static_cast<void>(session.open_into(envelope, body)), std::invalid_argument);
  }

  // Adjacent is not overlapping: data right after the output is sealed as usual.
  Bytes buffer(qx::sealed_size_max(n) + n);
  std::ranges::copy(letters(n), buffer.begin() + static_cast<std::ptrdiff_t>(qx::sealed_size_max(n)));
  const std::size_t written = session.seal_into(qx::ByteView(buffer.data() + qx::sealed_size_max(n), n),
                                                qx::MutableByteView(buffer.data(), qx::sealed_size_max(n)));
  EXPECT_TRUE(std::ranges::equal(session.open(qx::ByteView(buffer.data(), written)), letters(n)));
}

// The codes that have a portable counterpart compare equal to it; the envelope's own faults match none.
TEST(Contract, CodesCompareWithPortableConditions) {
  struct Case {
    qx::errc code;
    std::errc portable;
  };
  for (const Case& c :
       {Case{qx::errc::too_long, std::errc::value_too_large}, Case{qx::errc::no_memory, std::errc::not_enough_memory},
        Case{qx::errc::key_too_long, std::errc::invalid_argument},
        Case{qx::errc::null_source, std::errc::invalid_argument}}) {
    EXPECT_EQ(qx::make_error_code(c.code), c.portable) << qx::error_message(c.code);
  }
  for (const qx::errc own : {qx::errc::checksum_mismatch, qx::errc::no_magic, qx::errc::decompress_failed}) {
    const std::error_code ec = qx::make_error_code(own);
    EXPECT_EQ(ec.default_error_condition().category(), qx::envelope_category()) << qx::error_message(own);
    EXPECT_NE(ec, std::errc::invalid_argument);
  }
}

// Key texts and zero bytes: a zero with bytes after it would end the key silently, so it is refused unless asked
// for; what comes after it is not kept.
TEST(Contract, KeyTextsWithZeroBytes) {
  using namespace std::string_literals;
  EXPECT_THROW(static_cast<void>(qx::Key::text("\0secret"s)), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(qx::Key::text("abc\0def"s)), std::invalid_argument);
  EXPECT_EQ(qx::Key::text("abc\0"s).key_text(), "abc");  // one terminating zero is no surprise
  EXPECT_EQ(qx::Key::text_until_zero("abc\0def"s).key_text(), "abc");
  EXPECT_EQ(qx::Key::text_until_zero("\0secret"s).key_text(), "");
}

// Inputs at the edges of the byte views: a null C string is empty, and the text forms take any bytes.
TEST(Contract, ByteViewEdges) {
  const char* none = nullptr;
  const qx::EnvelopeInfo info = qx::inspect(none);
  EXPECT_EQ(info.envelope_length, 0U);
  EXPECT_FALSE(info.structure_ok());

  const std::vector<std::byte> bytes{std::byte{0xAB}, std::byte{0x01}};
  const std::string chars("\xAB\x01", 2);
  EXPECT_EQ(qx::to_hex(bytes), "ab01");
  EXPECT_EQ(qx::to_hex(chars), "ab01");
  EXPECT_EQ(qx::to_base64(bytes), qx::to_base64(Bytes{0xAB, 0x01}));
  EXPECT_EQ(qx::to_hex(none), "");
}

}  // namespace
