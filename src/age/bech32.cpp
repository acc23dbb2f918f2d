// Bech32 per BIP 173: a BCH checksum over GF(32) and a 32-letter alphabet.
#include "age/bech32.h"

#include <array>
#include <cstddef>

namespace qx::age {
namespace {

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// GF(32) as GF(2)[x] / (x^5 + x^3 + 1).
constexpr std::uint32_t gf32_multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int bit = 0; bit < 5; ++bit) {
    if ((b >> bit) & 1) product ^= a;
    a <<= 1;
    if (a & 0x20) a ^= 0x29;
  }
  return product;
}

// The checksum's generator g(x) = x^6 + {29}x^5 + {22}x^4 + {20}x^3 + {21}x^2 + {29}x + {18}; these are its low
// coefficients, from x^5 down.
constexpr std::array<std::uint32_t, 6> kGeneratorLow = {29, 22, 20, 21, 29, 18};

// Reducing a coefficient c of x^6 adds c * g_low(x). The step works one bit of c at a time, so it needs
// 2^i * g_low packed five bits a coefficient, x^5 in the top group: derived here rather than copied.
constexpr std::array<std::uint32_t, 5> make_reduction() {
  std::array<std::uint32_t, 5> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint32_t packed = 0;
    for (const std::uint32_t coefficient : kGeneratorLow) {
      packed = (packed << 5) | gf32_multiply(coefficient, std::uint32_t{1} << i);
    }
    table[i] = packed;
  }
  return table;
}
constexpr std::array<std::uint32_t, 5> kReduction = make_reduction();

constexpr std::uint32_t polymod_step(std::uint32_t check, std::uint32_t value) {
  const std::uint32_t top = check >> 25;
  check = ((check & 0x1ffffff) << 5) ^ value;
  for (std::size_t i = 0; i < kReduction.size(); ++i) {
    if ((top >> i) & 1) check ^= kReduction[i];
  }
  return check;
}

std::uint32_t hrp_check(std::string_view hrp) {
  std::uint32_t check = 1;
  for (const char c : hrp) check = polymod_step(check, static_cast<std::uint8_t>(c) >> 5);
  check = polymod_step(check, 0);
  for (const char c : hrp) check = polymod_step(check, static_cast<std::uint8_t>(c) & 31);
  return check;
}

constexpr int alphabet_value(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Regroups `from`-bit values into `to`-bit values, most significant first. With `pad` a last partial group is
// filled with zero bits; without, the bits left over must be fewer than `from` and all zero (nullopt otherwise),
// so that only one string stands for given bytes.
std::optional<std::vector<std::uint8_t>> regroup(std::span<const std::uint8_t> in, unsigned from, unsigned to,
                                                 bool pad) {
  std::vector<std::uint8_t> out;
  out.reserve((in.size() * from + to - 1) / to);
  std::uint32_t accumulator = 0;
  unsigned bits = 0;
  for (const std::uint8_t value : in) {
    accumulator = (accumulator << from) | value;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  if (pad && bits > 0) out.push_back(static_cast<std::uint8_t>(accumulator << (to - bits)));
  if (!pad && (bits >= from || accumulator != 0)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bech32> bech32_decode(std::string_view text, std::string& why) {
  bool has_lower = false;
  bool has_upper = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) {
      why = "not printable ASCII";
      return std::nullopt;
    }
    has_lower = has_lower || (c >= 'a' && c <= 'z');
    has_upper = has_upper || (c >= 'A' && c <= 'Z');
  }
  if (has_lower && has_upper) {
    why = "mixes upper and lower case";
    return std::nullopt;
  }
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0) {
    why = "no human-readable part before the separator '1'";
    return std::nullopt;
  }
  const std::size_t data_chars = text.size() - separator - 1;
  if (data_chars < 6) {
    why = "too short for its checksum";
    return std::nullopt;
  }
  Bech32 result;
  for (const char c : text.substr(0, separator)) result.hrp.push_back(lower(c));
  std::uint32_t check = hrp_check(result.hrp);
  std::vector<std::uint8_t> groups;
  groups.reserve(data_chars);
  for (const char c : text.substr(separator + 1)) {
    const int value = alphabet_value(lower(c));
    if (value < 0) {
      why = "a character outside the Bech32 alphabet";  // not echoed: the text may be a secret pasted by mistake
      return std::nullopt;
    }
    check = polymod_step(check, static_cast<std::uint32_t>(value));
    groups.push_back(static_cast<std::uint8_t>(value));
  }
  if (check != 1) {
    why = "checksum does not match (a mistyped character?)";
    return std::nullopt;
  }
  groups.resize(groups.size() - 6);
  auto bytes = regroup(groups, 5, 8, false);
  if (!bytes) {
    why = "data part does not end on a whole byte";
    return std::nullopt;
  }
  result.data = std::move(*bytes);
  return result;
}

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  return bech32_encode_groups(hrp, *regroup(data, 8, 5, true));
}

std::string bech32_encode_groups(std::string_view hrp, std::span<const std::uint8_t> groups) {
  std::uint32_t check = hrp_check(hrp);
  for (const std::uint8_t group : groups) check = polymod_step(check, group & 31u);
  for (int i = 0; i < 6; ++i) check = polymod_step(check, 0);
  check ^= 1;

  std::string text(hrp);
  text.push_back('1');
  for (const std::uint8_t group : groups) text.push_back(kAlphabet[group & 31u]);
  for (int i = 0; i < 6; ++i) text.push_back(kAlphabet[(check >> (5 * (5 - i))) & 31]);
  return text;
}

}  // namespace qx::age
