// The format's vocabulary, shared by every layer below and above the API: limits, the factory default key, the
// settings of sealing and opening and the room they need.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx {

// The most data one envelope holds, the header before the body, and the longest envelope (a header and a
// body of kMaxData bytes that did not compress).
inline constexpr std::size_t kMaxData = 51200;
inline constexpr std::size_t kEnvelopeHeaderSize = 28;
inline constexpr std::size_t kMaxEnvelope = kMaxData + kEnvelopeHeaderSize;

// The longest key text, in bytes.
inline constexpr std::size_t kMaxKeyLength = 56;
// The component's factory default key text.
inline constexpr std::string_view kFactoryDefaultKey = "5820316497";

struct SealOptions {
  bool checksum = false;  // store the summed CRC of the data, so that a wrong key or damage is detected
  bool compress = false;  // zlib-compress the body when that makes it shorter
};

struct OpenOptions {
  bool text = false;  // append one zero byte after the data (the result is then one byte longer)
};

// Room seal_into needs for data_length bytes: the header and the data zero-filled to whole 8-byte blocks.
// An envelope is never longer; a compressed one is usually shorter.
[[nodiscard]] constexpr std::size_t sealed_size_max(std::size_t data_length) noexcept {
  return kEnvelopeHeaderSize + (data_length + 7) / 8 * 8;
}

}  // namespace qx
