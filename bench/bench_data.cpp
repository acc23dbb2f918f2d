// Deterministic benchmark inputs.
#include "bench_data.h"

#include <random>
#include <string>

namespace qx::bench {

const std::vector<unsigned char>& random_bytes() {
  // Built on first call and kept for the run, so every benchmark works on the same bytes; the
  // fixed seed makes runs repeatable.
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> v(kBodySize);
    std::mt19937 rng(51200);
    // mt19937 yields 32-bit values; the cast keeps only the low byte.
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
  }();
  return bytes;
}

const std::vector<unsigned char>& record_text() {
  static const std::vector<unsigned char> text = [] {
    static const char* const words[] = {"customer", "invoice", "amount", "date",  "status", "open", "closed", "account",
                                        "name",     "street",  "city",   "total", "tax",    "item", "note"};
    std::mt19937 rng(2026);
    std::string s;
    // Words are appended until the text reaches kBodySize, and the resize then cuts it to exactly
    // that size, possibly mid-word.
    while (s.size() < kBodySize) {
      s += words[rng() % std::size(words)];
      // About one word in three is followed by "=" and a number below 100000; the others are
      // followed by ";".
      if (rng() % 3 == 0) {
        s += '=';
        s += std::to_string(rng() % 100000);
      } else {
        s += ';';
      }
      if (rng() % 8 == 0) s += '\n';
    }
    s.resize(kBodySize);
    return std::vector<unsigned char>(s.begin(), s.end());
  }();
  return text;
}

}  // namespace qx::bench
