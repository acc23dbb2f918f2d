// Header codec and the structural checks shared by the reader and envelope inspection.
#include "envelope/header.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "Blowfish.h"
#include "support/envelope_test_support.h"

namespace {

using qx::envelope::check_envelope;

// The register code check_envelope's status stands for.
template <class... Args>
int code_of(Args... args) {
  // Casts the status to int so it compares directly with the TBlowfish::Err* codes, and passes the
  // arguments on unchanged so the same helper serves both the header-out form and the nullptr
  // form.
  return static_cast<int>(check_envelope(args...));
}
using qx::envelope::Header;
using qx::test::Bytes;
using qx::test::FromHex;

// The header of the "Hello, world!" envelope (13 bytes, checksum stored, not compressed) from the issue.
constexpr char kHelloHeaderHex[] = "515800000d000000050000005cbf0700ffffffff0000000000000000";

// The buffer starts as 0xEE in every byte, so any reserved byte that write_header left unwritten
// would show up as EE and not as the 00 the expected bytes hold.
TEST(Header, WritesTheFieldsLittleEndianWithZeroReservedBytes) {
  Bytes out(28, 0xEE);
  qx::envelope::write_header(out.data(), Header{13, 5, 0x0007BF5C, -1});
  EXPECT_EQ(out, FromHex(kHelloHeaderHex));

  // A different byte in each position makes the byte order visible: length 0x04030201 lands as 01
  // 02 03 04 at offset 4, version 0x7F at offset 8, the checksum at 12, and marker 7 as 07 00 00
  // 00 at 16.
  qx::envelope::write_header(out.data(), Header{0x04030201, 0x7F, 0x0D0C0B0A, 7});
  EXPECT_EQ(out, FromHex("51580000010203047f0000000a0b0c0d070000000000000000000000"));
}

TEST(Header, ReadsFieldsWithSignedVersionAndMarkerAndIgnoresReservedBytes) {
  Bytes in = FromHex(kHelloHeaderHex);
  // Offsets 3, 9 to 11, 20 and 27 are reserved; filling them with A5 must leave every decoded
  // field as it was.
  for (std::size_t reserved : {3u, 9u, 10u, 11u, 20u, 27u}) in[reserved] = 0xA5;
  Header h = qx::envelope::read_header(in.data());
  EXPECT_EQ(h.data_length, 13u);
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.checksum, 0x0007BF5Cu);
  EXPECT_EQ(h.marker, -1);

  // The version is the single byte at offset 8, read as signed, so 0x80 gives -128; the marker is
  // a signed 32-bit value at offset 16.
  in[8] = 0x80;
  in[16] = 0xFE;  // marker bytes FE FF FF FF
  h = qx::envelope::read_header(in.data());
  EXPECT_EQ(h.version, -128);
  EXPECT_EQ(h.marker, -2);
}

// An envelope of the given body length whose header has the given fields (body bytes are zero; only the
// structure is judged here).
Bytes Envelope(std::uint32_t data_length, std::int32_t marker, std::size_t body_len, std::int8_t version = 5) {
  // The checksum is 0 and the body all zeros, because check_envelope judges only the lengths,
  // magic, version and marker.
  Bytes e(28 + body_len, 0);
  qx::envelope::write_header(e.data(), Header{data_length, version, 0, marker});
  return e;
}

struct StructureCase {
  const char* name;
  Bytes envelope;
  std::uint32_t length;  // length passed in; may differ from envelope.size()
  int code;
};

// Rows follow the reader's checks in order, then the rules for headers that contradict their body.
std::vector<StructureCase> StructureCases() {
  std::vector<StructureCase> cases;
  // The length passed in is always the envelope's own size here.
  const auto add = [&](const char* name, Bytes e, int code) {
    const auto len = static_cast<std::uint32_t>(e.size());
    cases.push_back({name, std::move(e), len, code});
  };
  // Marker -1 marks a plain body, which must be the data rounded up to whole blocks: 9 bytes pad
  // to 16.
  add("plain 9 bytes in two blocks", Envelope(9, -1, 16), 0);
  add("empty data", Envelope(0, -1, 0), 0);
  add("longest plain envelope", Envelope(51200, -1, 51200), 0);
  // For a compressed marker the data length is not compared with the body, so 51200 over one
  // 8-byte block passes.
  add("compressed, one block", Envelope(51200, 7, 8), 0);
  // 28 + 51201 = 51229 bytes is refused as too long before the body's odd length is looked at.
  add("one byte over the longest envelope", Envelope(51200, -1, 51201), TBlowfish::ErrTooLong);
  {
    Bytes e = FromHex(kHelloHeaderHex);
    e.resize(20);
    add("shorter than a header", std::move(e), TBlowfish::ErrBadLength);
  }
  add("body not whole blocks", Envelope(5, -1, 5), TBlowfish::ErrBadLength);
  {
    Bytes e = Envelope(8, -1, 8);
    e[0] = 'q';
    add("magic lower case", std::move(e), TBlowfish::ErrNoMagic);
  }
  {
    Bytes e = Envelope(8, -1, 8);
    e[2] = '!';
    add("magic without its zero byte", std::move(e), TBlowfish::ErrNoMagic);
  }
  {
    // With both a bad magic and version 4, the magic is reported.
    Bytes e = Envelope(8, -1, 8, 4);
    e[1] = 'Y';
    add("bad magic is reported before the version", std::move(e), TBlowfish::ErrNoMagic);
  }
  add("version 4", Envelope(8, -1, 8, 4), TBlowfish::ErrOldVersion);
  add("version 0x80 reads as negative", Envelope(8, -1, 8, static_cast<std::int8_t>(0x80)), TBlowfish::ErrOldVersion);
  add("version 6 accepted", Envelope(8, -1, 8, 6), 0);
  // The length and marker would both be refused, but the version is checked first.
  add("old version reported before a hostile length", Envelope(UINT32_MAX, 3, 8, 4), TBlowfish::ErrOldVersion);
  add("data length above 51200, compressed", Envelope(51201, 0, 8), TBlowfish::ErrBadLength);
  add("data length 2^32-1, plain", Envelope(UINT32_MAX, -1, 0), TBlowfish::ErrBadLength);
  // A plain 17 bytes need a 24-byte body, and 1 byte needs 8, so bodies of 16 contradict both
  // headers.
  add("plain data longer than the body", Envelope(17, -1, 16), TBlowfish::ErrBadLength);
  add("plain body longer than the padded data", Envelope(1, -1, 16), TBlowfish::ErrBadLength);
  // The writer stores the fill of a compressed stream, 0 to 7, so 8, -2 and INT_MIN match neither
  // that nor the plain marker -1.
  add("marker 8", Envelope(8, 8, 8), TBlowfish::ErrBadLength);
  add("marker -2", Envelope(8, -2, 8), TBlowfish::ErrBadLength);
  add("marker INT_MIN", Envelope(8, INT_MIN, 8), TBlowfish::ErrBadLength);
  add("compressed marker with empty body", Envelope(8, 0, 0), TBlowfish::ErrBadLength);
  return cases;
}

TEST(CheckEnvelope, FollowsTheReadersOrderOfChecks) {
  for (const StructureCase& c : StructureCases()) {
    Header h{};
    EXPECT_EQ(code_of(c.envelope.data(), c.length, &h), c.code) << c.name;
    // Whenever 28 header bytes are present, the header is filled in even when the verdict is a
    // refusal such as a bad magic.
    if (c.length >= 28) {
      EXPECT_EQ(h.data_length, qx::envelope::read_header(c.envelope.data()).data_length) << c.name;
    }
    EXPECT_EQ(code_of(c.envelope.data(), c.length, nullptr), c.code) << c.name;
  }
}

TEST(CheckEnvelope, LengthIsCheckedBeforeTheSourceAndHeaderIsLeftAloneWhenUnreadable) {
  Header untouched{1, 2, 3, 4};
  // 51229 with a null source gives ErrTooLong, so the length is checked before the pointer; at 28
  // bytes the null source is the first fault found.
  EXPECT_EQ(code_of(nullptr, 51229, &untouched), TBlowfish::ErrTooLong);
  EXPECT_EQ(code_of(nullptr, 28, &untouched), TBlowfish::ErrNullSource);
  const Bytes short_input(27, 0);
  // A 27-byte input has no whole header, so it is refused and the caller's header keeps its
  // values.
  EXPECT_EQ(code_of(short_input.data(), 27, &untouched), TBlowfish::ErrBadLength);
  EXPECT_EQ(untouched.data_length, 1u);
  EXPECT_EQ(untouched.marker, 4);
}

}  // namespace
