// Formatting of header fields and the structural verdict for people reading a terminal or a log.
#include "cli/inspect_report.h"

#include <cstdio>

#include "cli/display_name.h"

namespace qxenv {
namespace {

// Formats into a fixed 256-byte buffer; snprintf cuts longer output and still ends it with a zero
// byte, so the result is at most 255 characters. Each caller here passes a short format with
// numbers or short words.
std::string printf_string(const char* fmt, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, fmt, args...);
  return line;
}

std::string quoted_bytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text = "\"";
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    // Printable ASCII other than quote and backslash is kept; every other byte becomes a hex
    // escape, so the bytes 'a', 0x00 and '"' print as "a\x00\x22", all on one line.
    text += b >= 0x20 && b < 0x7F && b != '"' && b != '\\' ? std::string(1, static_cast<char>(b))
                                                           : printf_string("\\x%02X", static_cast<unsigned>(b));
  }
  return text + "\"";
}

}  // namespace

std::string describe_envelope(const std::string& name, const qx::EnvelopeInfo& info) {
  std::string text = "file: " + display_name(name) + "\n";
  text += printf_string("envelope length: %zu bytes\n", info.envelope_length);
  if (!info.header_complete) {
    // Without a complete header only the length and the structural verdict are printed, as the
    // other fields would be unread bytes.
    text += printf_string("header: incomplete (%zu of %zu bytes)\n", info.envelope_length, qx::kEnvelopeHeaderSize);
  } else {
    text +=
        "magic: " + quoted_bytes(info.magic, sizeof info.magic) + (info.magic_ok ? " (QX envelope)\n" : " (not QX)\n");
    text += printf_string("version: %d\n", static_cast<int>(info.version));
    text += printf_string("data length: %u bytes\n", static_cast<unsigned>(info.data_length));
    text += info.has_checksum() ? printf_string("checksum: stored, 0x%08X\n", static_cast<unsigned>(info.checksum))
                                : std::string("checksum: none\n");
    // The uncompressed case is printed as marker -1. A compressed marker from 0 to 7 is shown as a
    // count of filler bytes, and any other value is printed as invalid instead of being refused
    // here.
    if (!info.compressed()) {
      text += "compression: none (marker -1)\n";
    } else if (info.marker >= 0 && info.marker <= 7) {
      text += printf_string("compression: zlib, %d filler bytes after the stream\n", static_cast<int>(info.marker));
    } else {
      text += printf_string("compression: invalid marker %d\n", static_cast<int>(info.marker));
    }
    text += printf_string("body length: %zu bytes\n", info.body_length);
  }
  if (info.structure_ok()) {
    // The verdict covers structure alone: the key and the checksum are never checked on this path.
    text += "structure: accepted by the reader (key and checksum not checked)\n";
  } else {
    text += printf_string("structure: refused, code %d: ", info.structure_code) +
            std::string(qx::error_message(info.structure_code)) + "\n";
  }
  return text;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += printf_string("\\u%04x", static_cast<unsigned>(b));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describe_envelope_json(const std::string& name, const qx::EnvelopeInfo& info) {
  std::string json = "{\"file\":" + json_string(name) +
                     printf_string(",\"envelope_length\":%zu,\"header_complete\":%s", info.envelope_length,
                                   info.header_complete ? "true" : "false");
  if (info.header_complete) {
    // Only the first three magic bytes are printed, as six lowercase hex digits: the bytes 0x0a,
    // 0xff and 0x00 give "0aff00".
    json += printf_string(",\"magic\":\"%02x%02x%02x\",\"magic_ok\":%s,\"version\":%d,\"data_length\":%u",
                          info.magic[0], info.magic[1], info.magic[2], info.magic_ok ? "true" : "false",
                          static_cast<int>(info.version), static_cast<unsigned>(info.data_length));
    // The checksum field is printed whether or not one is stored; "checksum": 0 alone does not say
    // which.
    json += printf_string(",\"checksum\":%u,\"compressed\":%s,\"marker\":%d,\"body_length\":%zu",
                          static_cast<unsigned>(info.checksum), info.compressed() ? "true" : "false",
                          static_cast<int>(info.marker), info.body_length);
  }
  // These three fields come for every envelope, including one whose header is incomplete.
  json += printf_string(",\"structure_ok\":%s,\"structure_code\":%d,\"structure_message\":",
                        info.structure_ok() ? "true" : "false", info.structure_code);
  return json + json_string(std::string(qx::error_message(info.structure_code))) + "}\n";
}

}  // namespace qxenv
