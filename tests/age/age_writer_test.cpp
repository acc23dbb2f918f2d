// The age writer: key derivation against RFC 5869, the header's layout, STREAM chunking checked by the age tool
// itself on payloads of several chunks, the armour's lines, and fresh randomness in every file.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "age/age_error.h"
#include "age/armor.h"
#include "age/bech32.h"
#include "age/encryptor.h"
#include "age/format.h"
#include "age/header.h"
#include "age/hkdf.h"
#include "age/payload.h"

namespace qx::age {
namespace {

// Parses two hex digits per byte with stoul in base 16; a non-hex digit makes stoul throw, which
// fails the test.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// getline drops each newline, so text ending in a newline gives no empty last line, but an empty
// line in the middle stays as "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The header is the text up to and including the MAC line.
std::string header_of(const std::vector<std::uint8_t>& file) {
  // The search for the closing newline starts at mac + 1. That skips the newline in front of "---"
  // and stops at the one that ends the MAC line, where the payload begins.
  const std::string text = text_of(file);
  const std::size_t mac = text.find("\n--- ");
  return text.substr(0, text.find('\n', mac + 1) + 1);
}

// A single X25519 recipient, so headers from this encryptor hold exactly one stanza.
Encryptor example_encryptor() {
  return Encryptor::for_recipients(
      {qx::age::parse_recipient("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj")});
}

// RFC 5869 appendix A, cases 1 and 3 (SHA-256; case 3 has the empty salt and info the header MAC key uses).
TEST(Hkdf, Rfc5869Vectors) {
  struct Case {
    std::string ikm, salt, info, okm;
  };
  const Case cases[] = {
      {std::string(44, '0'), "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {std::string(44, '0'), "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  // Taken by value because the ikm text is rewritten below before decoding.
  for (Case c : cases) {
    for (std::size_t i = 1; i < c.ikm.size(); i += 2) c.ikm[i] = 'b';  // 22 bytes of 0x0b
    const auto ikm = from_hex(c.ikm);
    const auto salt = from_hex(c.salt);
    const auto info = from_hex(c.info);
    // Both expected outputs are 42 bytes long.
    std::vector<std::uint8_t> okm(42);
    // The info bytes are passed as text, the form hkdf_sha256 takes here.
    qx::age::hkdf_sha256(ikm, salt, std::string(info.begin(), info.end()), okm);
    EXPECT_EQ(okm, from_hex(c.okm)) << c.salt;
  }
}

TEST(Header, LayoutOfX25519AndScryptHeaders) {
  const std::vector<std::uint8_t> data = {'h', 'i'};
  // Four lines: the version line, the stanza line, its one body line and the MAC line.
  const std::vector<std::string> x25519 = lines_of(header_of(example_encryptor().encrypt(data)));
  ASSERT_EQ(x25519.size(), 4u);
  EXPECT_EQ(x25519[0], "age-encryption.org/v1");
  EXPECT_TRUE(x25519[1].starts_with("-> X25519 ")) << x25519[1];
  EXPECT_EQ(x25519[1].size(), std::string("-> X25519 ").size() + 43);  // 32 bytes, unpadded base64
  // The body is 32 bytes: the 16-byte file key and its 16-byte tag, as open_with_example_identity
  // unwraps it below.
  EXPECT_EQ(x25519[2].size(), 43u);                                    // the wrapped key: 32 bytes
  EXPECT_TRUE(x25519[3].starts_with("--- ")) << x25519[3];
  // 4 characters for "--- " plus 43 characters of base64 for a 32-byte MAC.
  EXPECT_EQ(x25519[3].size(), 4u + 43u);

  const std::vector<std::uint8_t> passphrase = {'p', 'w'};
  // The stanza line splits on spaces into arrow, type, salt and the work factor 10 given here.
  const auto scrypt = lines_of(header_of(Encryptor::for_passphrase(passphrase, 10).encrypt(data)));
  ASSERT_EQ(scrypt.size(), 4u);
  std::istringstream stanza(scrypt[1]);
  std::string arrow, type, salt, factor;
  stanza >> arrow >> type >> salt >> factor;
  EXPECT_EQ(type, "scrypt");
  EXPECT_EQ(salt.size(), 22u);  // 16 bytes, unpadded base64
  EXPECT_EQ(factor, "10");
}

TEST(Header, EveryRecipientGetsItsOwnStanza) {
  ASSERT_GE(sodium_init(), 0);
  std::vector<qx::age::X25519Recipient> recipients;
  for (std::uint8_t i = 1; i <= 5; ++i) {
    std::vector<std::uint8_t> key(32);
    // Each public key is the base-point multiple of a scalar filled with i, so the five recipients
    // differ. Empty data still gets a stanza for every recipient.
    crypto_scalarmult_base(key.data(), std::vector<std::uint8_t>(32, i).data());
    recipients.push_back(qx::age::parse_recipient(qx::age::bech32_encode("age", key)));
  }
  const auto lines = lines_of(header_of(Encryptor::for_recipients(recipients).encrypt({})));
  // One version line, two lines per stanza (arguments and a one-line body), and one MAC line.
  EXPECT_EQ(lines.size(), 1u + 5u * 2u + 1u);
}

// Stanza bodies wrap at 64 columns and always end with a line shorter than that, empty after a multiple of 48
// bytes; arguments are visible ASCII without spaces.
TEST(Header, BodiesWrapAndArgumentsAreChecked) {
  const std::array<std::uint8_t, qx::age::kFileKeySize> key{};
  struct Case {
    std::size_t body;
    std::vector<std::size_t> lines;  // lengths of the body's lines
  };
  // Worked numbers: 47 bytes give 63 unpadded characters, already shorter than 64, so that line
  // closes the body. 48 bytes fill exactly 64, so an empty line must follow. 49 give 64 then 2. 96
  // give two full lines and an empty one.
  for (const Case& c : {Case{0, {0}}, Case{47, {63}}, Case{48, {64, 0}}, Case{49, {64, 2}}, Case{96, {64, 64, 0}}}) {
    const std::string header = qx::age::encode_header({{{"test", "a1"}, std::vector<std::uint8_t>(c.body, 0xa5)}}, key);
    const std::vector<std::string> lines = lines_of(header);
    // Three lines lie outside the body: version, stanza and MAC.
    ASSERT_EQ(lines.size(), 3 + c.lines.size()) << c.body;
    EXPECT_EQ(lines[1], "-> test a1");
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[2 + i].size(), c.lines[i]) << c.body << ":" << i;
  }
  // Each is refused: an empty argument, an inner space, a tab, non-ASCII bytes, and DEL.
  const std::vector<std::string> bad_arguments = {"", "two words", "tab\there", "caf\xc3\xa9", std::string(1, '\x7f')};
  for (const std::string& bad : bad_arguments) {
    EXPECT_THROW(static_cast<void>(qx::age::encode_header({{{"test", bad}, {}}}, key)), qx::age::AgeError) << bad;
  }
  // A header with no stanzas is refused as well.
  EXPECT_THROW(static_cast<void>(qx::age::encode_header({}, key)), qx::age::AgeError);
}

// Every file has a fresh file key, ephemeral share and payload nonce: nothing repeats between two files of the
// same data.
TEST(Encryptor, TwoFilesOfOneDataShareNothing) {
  const Encryptor encryptor = example_encryptor();
  const std::vector<std::uint8_t> data(1000, 'x');
  const auto a = encryptor.encrypt(data);
  const auto b = encryptor.encrypt(data);
  ASSERT_EQ(a.size(), b.size());
  const auto la = lines_of(header_of(a));
  const auto lb = lines_of(header_of(b));
  // Starts at 1 because the version line is the only line allowed to match. The share, wrapped key
  // and MAC must all differ.
  for (std::size_t i = 1; i < la.size(); ++i) EXPECT_NE(la[i], lb[i]) << i;
  // The payload starts right after the header, so this comparison covers the payload nonce and
  // every chunk.
  const std::size_t payload = header_of(a).size();
  EXPECT_NE(std::vector(a.begin() + static_cast<std::ptrdiff_t>(payload), a.end()),
            std::vector(b.begin() + static_cast<std::ptrdiff_t>(payload), b.end()));
}

// One encryptor serves every worker of a batch: files made at the same time on several threads are each whole
// and share no randomness (run under ThreadSanitizer too).
TEST(Encryptor, SharedByThreads) {
  const Encryptor encryptor = example_encryptor();
  constexpr int kThreads = 4;
  constexpr int kFiles = 50;
  std::vector<std::vector<std::string>> shares(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread writes only its own slot of shares, so no lock is needed. The jthreads join at
      // the end of the enclosing block, before shares is read.
      threads.emplace_back([&, t] {
        const std::vector<std::uint8_t> data(100 + static_cast<std::size_t>(t), static_cast<std::uint8_t>(t));
        for (int i = 0; i < kFiles; ++i) {
          const auto file = encryptor.encrypt(data);
          // A file of the wrong size ends its thread early; its short list then fails the count
          // check below.
          if (file.size() != header_of(file).size() + qx::age::payload_size(data.size())) return;
          shares[static_cast<std::size_t>(t)].push_back(lines_of(header_of(file))[1]);
        }
      });
    }
  }
  std::vector<std::string> all;
  for (const auto& some : shares) {
    EXPECT_EQ(some.size(), static_cast<std::size_t>(kFiles));
    all.insert(all.end(), some.begin(), some.end());
  }
  // Sorting puts equal stanza lines next to each other, so adjacent_find sees any repeat among all
  // 200 files.
  std::ranges::sort(all);
  EXPECT_EQ(std::ranges::adjacent_find(all), all.end()) << "an ephemeral share repeated";
}

TEST(Encryptor, RefusesWhatCannotMakeAFile) {
  // Refused: no recipients, an empty passphrase, and work factors one step outside either limit.
  EXPECT_THROW(static_cast<void>(Encryptor::for_recipients({})), qx::age::AgeError);
  const std::vector<std::uint8_t> passphrase = {'p'};
  EXPECT_THROW(static_cast<void>(Encryptor::for_passphrase({}, 18)), qx::age::AgeError);
  EXPECT_THROW(static_cast<void>(Encryptor::for_passphrase(passphrase, qx::age::kMinWorkFactor - 1)),
               qx::age::AgeError);
  EXPECT_THROW(static_cast<void>(Encryptor::for_passphrase(passphrase, qx::age::kMaxWorkFactor + 1)),
               qx::age::AgeError);
}

TEST(Payload, SizeCountsOneTagPerChunk) {
  using qx::age::kChunkSize;
  struct Case {
    std::size_t plain, chunks;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{kChunkSize - 1, 1}, Case{kChunkSize, 1}, Case{kChunkSize + 1, 2},
                       Case{3 * kChunkSize, 3}}) {
    // Worked: kChunkSize + 1 bytes make two chunks, so 16 + kChunkSize + 1 + 32 bytes. Empty data
    // still takes one chunk and its tag, and exactly kChunkSize still fits in one chunk.
    EXPECT_EQ(qx::age::payload_size(c.plain), 16 + c.plain + 16 * c.chunks) << c.plain;
    const auto file = example_encryptor().encrypt(std::vector<std::uint8_t>(c.plain, 1));
    EXPECT_EQ(file.size(), header_of(file).size() + qx::age::payload_size(c.plain)) << c.plain;
  }
}

// Armour as strict readers want it: 64 columns, only the last line shorter and never empty, padded base64 that
// decodes to the file.
TEST(Armor, LinesAndContent) {
  for (const std::size_t size : {0u, 1u, 47u, 48u, 49u, 96u, 1000u}) {
    std::vector<std::uint8_t> file(size);
    for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = qx::age::armor(file);
    EXPECT_TRUE(text.ends_with("-----\n")) << size;
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "-----BEGIN AGE ENCRYPTED FILE-----");
    EXPECT_EQ(lines.back(), "-----END AGE ENCRYPTED FILE-----");
    std::string base64;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      const bool last = i + 2 == lines.size();
      // Every body line but the last is exactly 64 characters; the last is 1 to 64. A size-0 file
      // still yields at least one base64 line, since padded base64 of anything is non-empty only
      // when the file is; the loop simply has nothing to check when there is none.
      EXPECT_TRUE(last ? !lines[i].empty() && lines[i].size() <= 64 : lines[i].size() == 64) << size << ":" << i;
      base64 += lines[i];
    }
    // The spare bytes let a decoding that comes out longer than the file finish, so the comparison
    // below reports the difference.
    std::vector<std::uint8_t> decoded(size + 3);
    std::size_t decoded_size = 0;
    ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), base64.data(), base64.size(), nullptr, &decoded_size,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0)
        << size;
    decoded.resize(decoded_size);
    EXPECT_EQ(decoded, file);
  }
}

// A reader written here from libsodium's primitives, for what the external readers cannot show: that the file key
// unwraps with the published example identity, the header MAC verifies, and every chunk opens under the nonce its
// position gives, the last one flagged, whatever the size.
std::vector<std::uint8_t> decode_base64(const std::string& text) {
  // Decoding never yields more bytes than there are characters, so text.size() is enough room. The
  // unpadded variant matches the header's base64.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    throw std::runtime_error("bad base64: " + text);
  }
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> open_with_example_identity(const std::vector<std::uint8_t>& file) {
  std::string why;
  const auto identity =
      qx::age::bech32_decode("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX", why);
  // The recipient's public key is derived from the identity because the wrapping key's salt needs
  // it.
  std::array<std::uint8_t, 32> recipient{};
  crypto_scalarmult_base(recipient.data(), identity->data.data());

  const std::string header = header_of(file);
  const std::vector<std::string> lines = lines_of(header);
  // Exactly one X25519 stanza is expected: version, stanza, body and MAC lines.
  if (lines.size() != 4 || !lines[1].starts_with("-> X25519 ")) throw std::runtime_error("not one X25519 stanza");
  // substr(10) skips "-> X25519 "; what remains is the ephemeral share.
  const std::vector<std::uint8_t> share = decode_base64(lines[1].substr(10));
  const std::vector<std::uint8_t> body = decode_base64(lines[2]);
  std::array<std::uint8_t, 32> shared{};
  if (crypto_scalarmult(shared.data(), identity->data.data(), share.data()) != 0) throw std::runtime_error("x25519");
  // The wrapping key's salt is the share followed by the recipient's public key.
  std::vector<std::uint8_t> salt(share);
  salt.insert(salt.end(), recipient.begin(), recipient.end());
  std::array<std::uint8_t, 32> wrap{};
  qx::age::hkdf_sha256(shared, salt, "age-encryption.org/v1/X25519", wrap);
  // The wrapped key opens under an all-zero nonce because each wrapping key is derived fresh and
  // used only once.
  const std::array<std::uint8_t, 12> zero_nonce{};
  std::array<std::uint8_t, 16> file_key{};
  unsigned long long size = 0;
  if (body.size() != 32 ||
      crypto_aead_chacha20poly1305_ietf_decrypt(file_key.data(), &size, nullptr, body.data(), body.size(), nullptr, 0,
                                                zero_nonce.data(), wrap.data()) != 0) {
    throw std::runtime_error("the file key does not unwrap");
  }

  std::array<std::uint8_t, 32> mac_key{};
  // Empty salt, as in the third RFC case checked above.
  qx::age::hkdf_sha256(file_key, {}, "header", mac_key);
  // The MAC covers the header text up to and including "---", but not the space or the MAC itself.
  const std::size_t marked = header.rfind("---") + 3;
  const std::vector<std::uint8_t> mac = decode_base64(lines[3].substr(4));
  if (mac.size() != 32 ||
      crypto_auth_hmacsha256_verify(mac.data(), reinterpret_cast<const std::uint8_t*>(header.data()), marked,
                                    mac_key.data()) != 0) {
    throw std::runtime_error("the header MAC does not verify");
  }

  const auto* at = file.data() + header.size();
  const auto* end = file.data() + file.size();
  std::array<std::uint8_t, 32> payload_key{};
  // The 16 bytes after the header are the payload nonce; they serve as the HKDF salt for the
  // payload key.
  qx::age::hkdf_sha256(file_key, std::span(at, 16), "payload", payload_key);
  at += 16;
  std::vector<std::uint8_t> plain;
  // An empty plaintext still has one 16-byte chunk, so the loop runs at least once for every file
  // this writer makes.
  for (std::uint64_t counter = 0; at < end; ++counter) {
    // A chunk is at most kChunkSize bytes of plaintext plus its 16-byte tag; the last chunk takes
    // whatever remains.
    const std::size_t take = std::min<std::size_t>(qx::age::kChunkSize + 16, static_cast<std::size_t>(end - at));
    std::array<std::uint8_t, 12> nonce{};
    // Worked: the counter is stored big-endian in nonce bytes 3 to 10, with i = 0 putting its low
    // byte in nonce[10]. Bytes 0 to 2 stay zero. Byte 11 is 1 only for the chunk that reaches the
    // end of the file.
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    nonce[11] = at + take == end ? 1 : 0;
    std::vector<std::uint8_t> chunk(take - 16);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(chunk.data(), &size, nullptr, at, take, nullptr, 0, nonce.data(),
                                                  payload_key.data()) != 0) {
      throw std::runtime_error("chunk " + std::to_string(counter) + " does not open");
    }
    plain.insert(plain.end(), chunk.begin(), chunk.end());
    at += take;
  }
  return plain;
}

TEST(Encryptor, OpensWithLibsodiumAlone) {
  using qx::age::kChunkSize;
  // Sizes around the chunk edge: empty, one byte, exactly one full chunk, one byte more forcing a
  // second chunk, and two full chunks.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize, kChunkSize + 1, 2 * kChunkSize}) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto file = example_encryptor().encrypt(data);
    EXPECT_EQ(open_with_example_identity(file), data) << size;
    // One flipped bit anywhere after the version line is noticed.
    for (const std::size_t at : {std::size_t{30}, header_of(file).size() - 5, file.size() - 1}) {
      // Offset 30 lies in the stanza line, since the version line takes 22 bytes. Header size
      // minus 5 falls in the MAC's base64, and file size minus 1 in the last chunk's tag. Each
      // flip is undone before the next one.
      file[at] ^= 0x10;
      EXPECT_ANY_THROW(static_cast<void>(open_with_example_identity(file))) << size << " at " << at;
      file[at] ^= 0x10;
    }
  }
}

// The age tool decrypts payloads across chunk boundaries, armoured or not. Envelopes never need a second chunk,
// but the writer must be right for any size.
TEST(ThirdParty, AgeReadsEveryChunkBoundary) {
  // command -v looks up both tools on PATH; the shell's status is nonzero when either one is
  // missing.
  if (std::system("command -v age >/dev/null && command -v age-keygen >/dev/null") != 0) {
    // The set-up installs it, so in CI its absence is a failure.
    if (std::getenv("CI") != nullptr) FAIL() << "age is not installed";
    GTEST_SKIP() << "age is not installed";
  }
  // mkdtemp rewrites the XXXXXX in place, which is why the path is held in a mutable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-age-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string identity = (dir / "identity").string();
  ASSERT_EQ(std::system(("age-keygen -o " + identity + " 2>/dev/null").c_str()), 0);
  // age-keygen -y prints the recipient for the identity; its first line is read back below.
  ASSERT_EQ(std::system(("age-keygen -y " + identity + " > " + (dir / "recipient").string()).c_str()), 0);
  std::ifstream recipient_file(dir / "recipient");
  std::string recipient;
  std::getline(recipient_file, recipient);
  const Encryptor encryptor = Encryptor::for_recipients({qx::age::parse_recipient(recipient)});

  using qx::age::kChunkSize;
  for (const std::size_t size : {std::size_t{0}, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize + 5}) {
    std::vector<std::uint8_t> data(size);
    // Adding i / kChunkSize shifts the byte pattern from one chunk to the next, so chunks in a
    // file differ.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + i / kChunkSize);
    const auto file = encryptor.encrypt(data);
    for (const bool armoured : {false, true}) {
      const std::filesystem::path in = dir / "file.age";
      const std::filesystem::path out = dir / "file.out";
      std::ofstream(in, std::ios::binary | std::ios::trunc) << (armoured ? qx::age::armor(file) : text_of(file));
      // Removing the old output keeps an earlier round's plaintext from passing when age writes
      // nothing.
      std::filesystem::remove(out);
      ASSERT_EQ(std::system(("age -d -i " + identity + " -o " + out.string() + " " + in.string()).c_str()), 0)
          << size << (armoured ? " armoured" : "");
      std::ifstream result(out, std::ios::binary);
      const std::string plain((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
      EXPECT_EQ(plain, text_of(data)) << size;
    }
  }
  // Reached only when no ASSERT above has returned from the test early.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::age
