// Byte-sliced AVX-512 VBMI kernels. Plane k of the left half holds byte k of the left word of all 64 blocks (and
// likewise the right half), so one table lookup serves 64 blocks: a 256-entry byte plane is four zmm registers,
// looked up as two 128-entry halves (vpermi2b) joined by the index's top bit. S1 and S3 are four planes each;
// the reduced S0 and S2 fit in one byte, so adding them is a byte add carried up through the planes. The order of
// operations is that of the round function in Rounds.h.
#include "cipher/sliced_avx512.h"

#include "platform/unrolled.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QX_HAVE_SLICED 1
#include <immintrin.h>
#else
#define QX_HAVE_SLICED 0
#endif

namespace qx::cipher {
namespace {

#if QX_HAVE_SLICED

#define QX_VBMI [[gnu::target("avx512f,avx512bw,avx512vbmi")]]
#define QX_VBMI_INLINE [[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline

using Plane4 = __m512i[4];

// Which half of a 256-entry table each of 64 byte indexes falls in.
struct Halves {
  __mmask64 high;  // index 128..255
  __mmask64 low;   // index 0..127
};

QX_VBMI_INLINE Halves halves_of(__m512i index) noexcept {
  const __mmask64 high = _mm512_movepi8_mask(index);
  return {high, _knot_mask64(high)};
}

// The 256-byte table at `table` looked up at 64 byte indexes. vpermi2b takes its indexes from the register it
// writes, so with write masks the high lanes are looked up in entries 128..255 first and the low lanes, whose
// indexes are still in place, in entries 0..127 next: two permutes and no blend. Written out because the
// compiler, left to itself, keeps some table quarters in registers and spends more on copying them than on the
// lookups.
QX_VBMI_INLINE __m512i lookup(const std::uint8_t* table, __m512i index, Halves halves) noexcept {
  __m512i result = index;
  __m512i quarter;
  asm("vmovdqu64 128(%[table]), %[quarter]\n\t"
      "vpermi2b 192(%[table]), %[quarter], %[result]%{%[high]%}\n\t"
      "vmovdqu64 (%[table]), %[quarter]\n\t"
      "vpermi2b 64(%[table]), %[quarter], %[result]%{%[low]%}"
      : [result] "+v"(result), [quarter] "=&v"(quarter)
      : [table] "r"(table), [high] "Yk"(halves.high), [low] "Yk"(halves.low),
        "m"(*reinterpret_cast<const std::uint8_t(*)[kBoxWords]>(table)));
  return result;
}

// a += b for 32-bit words in four planes and a byte b: a byte add, and the carry taken up plane by plane.
QX_VBMI_INLINE void add_byte(Plane4& a, __m512i b) noexcept {
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i zero = _mm512_setzero_si512();
  a[0] = _mm512_add_epi8(a[0], b);
  __mmask64 carry = _mm512_cmplt_epu8_mask(a[0], b);
  a[1] = _mm512_mask_add_epi8(a[1], carry, a[1], one);
  carry = _mm512_mask_cmpeq_epi8_mask(carry, a[1], zero);
  a[2] = _mm512_mask_add_epi8(a[2], carry, a[2], one);
  carry = _mm512_mask_cmpeq_epi8_mask(carry, a[2], zero);
  a[3] = _mm512_mask_add_epi8(a[3], carry, a[3], one);
}

// y ^= P[word] ^ F(x), with F(x) = ((Z2[x2] + S3[x3]) ^ S1[x1]) + Z0[x0] for the byte planes x0..x3 of x.
QX_VBMI_INLINE void half_round(const SlicedTables& t, const Plane4& x, Plane4& y, int word) noexcept {
  const Halves h3 = halves_of(x[3]);
  Plane4 f;
  QX_UNROLLED
  for (int k = 0; k < 4; ++k) f[k] = lookup(t.S3[k], x[3], h3);
  add_byte(f, lookup(t.Z2, x[2], halves_of(x[2])));
  const Halves h1 = halves_of(x[1]);
  QX_UNROLLED
  for (int k = 0; k < 4; ++k) f[k] = _mm512_xor_si512(f[k], lookup(t.S1[k], x[1], h1));
  add_byte(f, lookup(t.Z0, x[0], halves_of(x[0])));
  QX_UNROLLED
  for (int k = 0; k < 4; ++k) y[k] = _mm512_ternarylogic_epi32(y[k], f[k], _mm512_set1_epi32(t.P[word][k]), 0x96);
}

QX_VBMI_INLINE void whiten(Plane4& x, const SlicedTables& t, int word) noexcept {
  QX_UNROLLED
  for (int k = 0; k < 4; ++k) x[k] = _mm512_xor_si512(x[k], _mm512_set1_epi32(t.P[word][k]));
}

// The 8x8 transpose of the qwords of eight registers: m[j] qword q <-> m[q] qword j. Three stages, each swapping
// one bit of the register number with the same bit of the qword number. Its own inverse.
QX_VBMI_INLINE void transpose_qwords(__m512i (&m)[8]) noexcept {
  QX_UNROLLED
  for (int bit = 1; bit < 8; bit <<= 1) {
    alignas(64) std::int64_t first[8];
    alignas(64) std::int64_t second[8];
    QX_UNROLLED
    for (int q = 0; q < 8; ++q) {
      first[q] = (q & bit) != 0 ? 8 + q - bit : q;
      second[q] = (q & bit) != 0 ? 8 + q : q + bit;
    }
    const __m512i take_first = _mm512_load_si512(first);
    const __m512i take_second = _mm512_load_si512(second);
    QX_UNROLLED
    for (int j = 0; j < 8; ++j) {
      if ((j & bit) != 0) continue;
      const __m512i a = m[j];
      const __m512i b = m[j | bit];
      m[j] = _mm512_permutex2var_epi64(a, take_first, b);
      m[j | bit] = _mm512_permutex2var_epi64(a, take_second, b);
    }
  }
}

// Within each register, byte q of block b (at 8b + q) moves to 8q + b: qword q then holds byte q of its eight
// blocks. Its own inverse.
QX_VBMI_INLINE __m512i byte_transpose_index() noexcept {
  alignas(64) std::uint8_t index[64];
  for (int p = 0; p < 64; ++p) index[p] = static_cast<std::uint8_t>((p % 8) * 8 + p / 8);
  return _mm512_load_si512(index);
}

// vpermb; the unmasked intrinsic's undefined pass-through trips GCC 12's maybe-uninitialized warning.
QX_VBMI_INLINE __m512i permute_bytes(__m512i index, __m512i x) noexcept {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, x);
}

// 64 blocks at `src` into byte planes: z[q] byte i is byte q of block i.
QX_VBMI_INLINE void load_planes(const unsigned char* src, __m512i index, __m512i (&z)[8]) noexcept {
  QX_UNROLLED
  for (int j = 0; j < 8; ++j) z[j] = permute_bytes(index, _mm512_loadu_si512(src + 64 * j));
  transpose_qwords(z);
}

QX_VBMI_INLINE void store_planes(__m512i (&z)[8], __m512i index, unsigned char* dst) noexcept {
  transpose_qwords(z);
  QX_UNROLLED
  for (int j = 0; j < 8; ++j) _mm512_storeu_si512(dst + 64 * j, permute_bytes(index, z[j]));
}

// The two halves of one group in byte planes.
struct Halves8 {
  Plane4 l;
  Plane4 r;
};

// N groups at once. One group's rounds are a chain of dependent lookups and carries, longer than the time the
// ports need for its work; a second, independent group fills the gaps.
template <bool kEncipher, int N>
QX_VBMI_INLINE void transform_groups(const SlicedTables& t, __m512i index, const __m512i (&key)[4],
                                     const unsigned char* src, unsigned char* dst) noexcept {
  Halves8 h[N];
  QX_UNROLLED
  for (int n = 0; n < N; ++n) {
    __m512i z[8];
    load_planes(src + n * kSlicedGroupBytes, index, z);
    QX_UNROLLED
    for (int k = 0; k < 4; ++k) {
      if constexpr (kEncipher) {
        h[n].l[k] = z[k];
        h[n].r[k] = z[4 + k];
      } else {
        h[n].l[k] = _mm512_xor_si512(z[4 + k], key[k]);
        h[n].r[k] = _mm512_xor_si512(z[k], h[n].l[k]);
      }
    }
  }
  if constexpr (kEncipher) {
    QX_UNROLLED
    for (int n = 0; n < N; ++n) whiten(h[n].l, t, 0);
    for (int i = 0; i < kRounds; i += 2) {
      QX_UNROLLED
      for (int n = 0; n < N; ++n) half_round(t, h[n].l, h[n].r, i + 1);
      QX_UNROLLED
      for (int n = 0; n < N; ++n) half_round(t, h[n].r, h[n].l, i + 2);
    }
  } else {
    QX_UNROLLED
    for (int n = 0; n < N; ++n) whiten(h[n].l, t, kPWords - 1);
    for (int i = kPWords - 1; i > 1; i -= 2) {
      QX_UNROLLED
      for (int n = 0; n < N; ++n) half_round(t, h[n].l, h[n].r, i - 1);
      QX_UNROLLED
      for (int n = 0; n < N; ++n) half_round(t, h[n].r, h[n].l, i - 2);
    }
  }
  QX_UNROLLED
  for (int n = 0; n < N; ++n) {
    // l carries the last inner round key; the halves leave exchanged, the left one whitened with the outer key.
    whiten(h[n].r, t, kEncipher ? kPWords - 1 : 0);
    __m512i z[8];
    QX_UNROLLED
    for (int k = 0; k < 4; ++k) {
      if constexpr (kEncipher) {
        z[k] = _mm512_xor_si512(h[n].r[k], h[n].l[k]);  // left ^ right, with left = r and right = l
        z[4 + k] = _mm512_xor_si512(h[n].r[k], key[k]);
      } else {
        z[k] = h[n].r[k];
        z[4 + k] = h[n].l[k];
      }
    }
    store_planes(z, index, dst + n * kSlicedGroupBytes);
  }
}

template <bool kEncipher>
QX_VBMI void sliced(const Engine& engine, const unsigned char* src, unsigned char* dst, std::size_t groups,
                    std::uint32_t word_key) noexcept {
  const SlicedTables& t = engine.sliced_tables();
  const __m512i index = byte_transpose_index();
  __m512i key[4];
  QX_UNROLLED
  for (int k = 0; k < 4; ++k) key[k] = _mm512_set1_epi8(static_cast<char>(word_key >> (8 * k)));
  std::size_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    transform_groups<kEncipher, 2>(t, index, key, src + g * kSlicedGroupBytes, dst + g * kSlicedGroupBytes);
  }
  if (g < groups)
    transform_groups<kEncipher, 1>(t, index, key, src + g * kSlicedGroupBytes, dst + g * kSlicedGroupBytes);
}

#undef QX_VBMI
#undef QX_VBMI_INLINE

#endif  // QX_HAVE_SLICED

}  // namespace

SlicedKernels sliced_kernels() noexcept {
#if QX_HAVE_SLICED
  return {sliced<true>, sliced<false>};
#else
  return {nullptr, nullptr};
#endif
}

}  // namespace qx::cipher
