// Messages that name the offending value: the header field, the length, the limit it broke.
#include "api/diagnosis.h"

#include <algorithm>
#include <cstdio>

#include "envelope/header.h"

namespace qx {
namespace {

using envelope::StructureFault;

// Upper-case hex with single spaces between bytes, e.g. {0x51, 0x58, 0x01} gives "51 58 01".
// digits[4] holds a space, two digits and the terminator.
std::string bytes_as_hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  return text;
}

// Returns an empty string for faults it has no more to say about (none, null_source). The caller
// then uses the code's general message.
std::string describe_fault(StructureFault fault, ByteView envelope) {
  const std::string length = std::to_string(envelope.size());
  // The header is read only from a full 28-byte prefix. A shorter envelope gets a
  // value-initialised Header, and only its length-based messages are produced.
  const envelope::Header h =
      envelope.size() >= envelope::kHeaderSize ? envelope::read_header(envelope.data()) : envelope::Header{};
  // The body length is what the header leaves. It is zero when there is no full header, so no
  // subtraction can wrap.
  const std::size_t body = envelope.size() >= envelope::kHeaderSize ? envelope.size() - envelope::kHeaderSize : 0;
  switch (fault) {
    case StructureFault::too_long:
      return length + " bytes: an envelope has at most " + std::to_string(envelope::kMaxEnvelopeLength);
    case StructureFault::short_header:
      return length + " bytes: an envelope has at least " + std::to_string(envelope::kHeaderSize);
    case StructureFault::partial_block:
      return length + " bytes: the body after the 28-byte header is not a whole number of 8-byte blocks";
    case StructureFault::no_magic:
      return "not an envelope: the magic bytes are " + bytes_as_hex(envelope.data(), 3) +
             ", not 51 58 00 (\"QX\" and a zero byte)";
    // The byte is shown as stored and, if the field's type reads it differently, as read too. For
    // example, a signed field holding 0xFF gives "version byte 255 reads as -1, below 5".
    case StructureFault::old_version: {
      const int raw = static_cast<std::uint8_t>(h.version);
      if (raw == h.version) return "version byte " + std::to_string(raw) + " is below 5";
      return "version byte " + std::to_string(raw) + " reads as " + std::to_string(h.version) + ", below 5";
    }
    case StructureFault::data_length_over_limit:
      return "data length " + std::to_string(h.data_length) + " in the header is over the limit of " +
             std::to_string(envelope::kMaxDataLength);
    case StructureFault::plain_body_length:
      // Compares the body the header's data length needs after padding_length with the body
      // actually present.
      return "data length " + std::to_string(h.data_length) + " in the header needs a plain body of " +
             std::to_string(envelope::padded_length(h.data_length)) + " bytes, the envelope has " +
             std::to_string(body);
    case StructureFault::bad_marker:
      return "compression marker " + std::to_string(h.marker) +
             " in the header is neither -1 (plain) nor a filler count 0..7";
    case StructureFault::empty_compressed_body:
      return "the header announces a compressed body, but the envelope has none";
    case StructureFault::none:
    case StructureFault::null_source:
      break;
  }
  return {};
}

}  // namespace

// Falls back to the error code's message via status_of when describe_fault has nothing specific.
std::string describe_structure_fault(envelope::StructureFault fault, ByteView envelope) {
  std::string text = describe_fault(fault, envelope);
  if (text.empty()) text = error_message(envelope::status_of(fault));
  return text;
}

// Only errc::too_long names the data length; any other status gets the code's own message.
std::string describe_seal_failure(errc status, std::size_t data_length) {
  if (status == errc::too_long) {
    return "data of " + std::to_string(data_length) + " bytes is over the limit of " +
           std::to_string(envelope::kMaxDataLength);
  }
  return std::string(error_message(status));
}

// The 56 here is written out by hand, matching the limit in the message table and kMaxKeyLength.
std::string describe_long_key(std::size_t length) {
  return "key text of " + std::to_string(length) + " bytes is longer than the limit of 56";
}

}  // namespace qx
