// Envelope header: field encoding and the reader's structural checks, kept in one place.
#include "envelope/header.h"

#include <cstring>

namespace qx::envelope {

static_assert(kMaxDataLength % kBlockSize == 0, "padding the longest data must not exceed it");

void write_header(unsigned char* out, const Header& h) noexcept {
  // Reserved bytes are written as zero so that equal inputs give byte-identical envelopes.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
  store_le32(out + kDataLengthOffset, h.data_length);
  out[kVersionOffset] = static_cast<unsigned char>(h.version);
  store_le32(out + kChecksumOffset, h.checksum);
  store_le32(out + kMarkerOffset, static_cast<std::uint32_t>(h.marker));
}

Header read_header(const unsigned char* in) noexcept {
  Header h{};
  h.data_length = load_le32(in + kDataLengthOffset);
  h.version = static_cast<std::int8_t>(in[kVersionOffset]);
  h.checksum = load_le32(in + kChecksumOffset);
  h.marker = static_cast<std::int32_t>(load_le32(in + kMarkerOffset));
  return h;
}

errc status_of(StructureFault fault) noexcept {
  switch (fault) {
    case StructureFault::none:
      return errc::success;
    case StructureFault::too_long:
      return errc::too_long;
    case StructureFault::null_source:
      return errc::null_source;
    case StructureFault::no_magic:
      return errc::no_magic;
    case StructureFault::old_version:
      return errc::old_version;
    default:
      return errc::bad_length;
  }
}

namespace {

StructureFault find_size_fault(const unsigned char* src, std::uint32_t src_len) noexcept {
  if (src_len > kMaxEnvelopeLength) return StructureFault::too_long;
  if (src == nullptr) return StructureFault::null_source;
  return StructureFault::none;
}

StructureFault find_layout_fault(const unsigned char* src, std::uint32_t src_len) noexcept {
  if (src_len < kHeaderSize) return StructureFault::short_header;
  const std::uint32_t body_len = src_len - static_cast<std::uint32_t>(kHeaderSize);
  if (body_len % kBlockSize != 0) return StructureFault::partial_block;
  // The magic is compared as a zero-terminated text: 'Q', 'X', then the terminator.
  if (std::memcmp(src + kMagicOffset, kMagic, sizeof kMagic) != 0) return StructureFault::no_magic;

  const Header h = read_header(src);
  // Read as a signed byte: 128..255 count as negative and are refused with the old versions.
  if (h.version < kVersion) return StructureFault::old_version;

  // A header that contradicts its body would make the reader overrun its buffers or allocate blindly.
  if (h.data_length > kMaxDataLength) return StructureFault::data_length_over_limit;
  if (h.marker == kPlainMarker) {
    if (body_len != padded_length(h.data_length)) return StructureFault::plain_body_length;
  } else if (h.marker < 0 || h.marker > kMaxFillerMarker) {
    return StructureFault::bad_marker;
  } else if (body_len == 0) {
    return StructureFault::empty_compressed_body;
  }
  return StructureFault::none;
}

}  // namespace

StructureFault find_structure_fault(const unsigned char* src, std::uint32_t src_len) noexcept {
  if (const StructureFault fault = find_size_fault(src, src_len); fault != StructureFault::none) return fault;
  return find_layout_fault(src, src_len);
}

errc check_envelope_size(const unsigned char* src, std::uint32_t src_len) noexcept {
  return status_of(find_size_fault(src, src_len));
}

errc check_envelope_structure(const unsigned char* src, std::uint32_t src_len) noexcept {
  return status_of(find_layout_fault(src, src_len));
}

errc check_envelope(const unsigned char* src, std::uint32_t src_len, Header* out) noexcept {
  if (out != nullptr && src != nullptr && src_len >= kHeaderSize) *out = read_header(src);
  return status_of(find_structure_fault(src, src_len));
}

}  // namespace qx::envelope
