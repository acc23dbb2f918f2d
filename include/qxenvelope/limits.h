// The format's limits and the factory default key: the vocabulary every layer below and above the API shares.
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

}  // namespace qx
