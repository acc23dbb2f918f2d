// Envelope body transform: each block enciphered on its own, then its words mixed as the format requires.
#include "envelope/body_transform.h"

#include <qxenvelope/wipe.h>

#include <algorithm>
#include <cstring>

#include "cipher/lanes_x86.h"
#include "envelope/body_kernels.h"
#include "envelope/format.h"
#include "platform/cpu_features.h"

namespace qx::envelope {
namespace {

using qx::cipher::Engine;
using qx::cipher::kLanes;
using qx::cipher::LaneKernel;

// The halves in flight, wiped once per body rather than once per group.
struct Lanes {
  std::uint32_t l[kLanes];
  std::uint32_t r[kLanes];
};

void load_for_encipher(const unsigned char* block, std::uint32_t& l, std::uint32_t& r) noexcept {
  l = load_le32(block);
  r = load_le32(block + 4);
}

void store_enciphered(unsigned char* block, std::uint32_t l, std::uint32_t r) noexcept {
  store_le32(block, l ^ r);
  store_le32(block + 4, l ^ kBlockWordKey);
}

void load_for_decipher(const unsigned char* block, std::uint32_t& l, std::uint32_t& r) noexcept {
  l = load_le32(block + 4) ^ kBlockWordKey;
  r = load_le32(block) ^ l;
}

void store_deciphered(unsigned char* block, std::uint32_t l, std::uint32_t r) noexcept {
  store_le32(block, l);
  store_le32(block + 4, r);
}

// Runs whole groups through the four-block kernel and the remaining blocks one at a time; `load` and `store`
// carry the format's word mixing on either side of the cipher.
template <auto load, auto store, auto single>
void transform_blocks(const Engine& engine, LaneKernel kernel, const unsigned char* src, unsigned char* dst,
                      std::size_t len) noexcept {
  const std::size_t blocks = len / kBlockSize;
  Lanes lanes;
  std::size_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes) {
    const std::size_t at = b * kBlockSize;
    for (std::size_t k = 0; k < kLanes; ++k) load(src + at + k * kBlockSize, lanes.l[k], lanes.r[k]);
    kernel(engine, lanes.l, lanes.r);
    for (std::size_t k = 0; k < kLanes; ++k) store(dst + at + k * kBlockSize, lanes.l[k], lanes.r[k]);
  }
  for (; b < blocks; ++b) {
    const std::size_t at = b * kBlockSize;
    load(src + at, lanes.l[0], lanes.r[0]);
    (engine.*single)(lanes.l[0], lanes.r[0]);
    store(dst + at, lanes.l[0], lanes.r[0]);
  }
  // The lanes held plaintext.
  qx::secure_wipe(&lanes, sizeof lanes);
}

// Fewer blocks than this go through the four-block kernels; from here on a padded group of 64 is faster.
constexpr std::size_t kSlicedTailMin = 16;

// The blocks from `done` on through the sliced kernel (whole groups, then a short tail in a padded group), the
// rest through the four-block kernels. Returns how many blocks are done.
std::size_t sliced_blocks(const Engine& engine, qx::cipher::SlicedKernel kernel, const unsigned char* src,
                          unsigned char* dst, std::size_t blocks) noexcept {
  using qx::cipher::kSlicedBlocks;
  using qx::cipher::kSlicedGroupBytes;
  const std::size_t groups = blocks / kSlicedBlocks;
  if (groups != 0) kernel(engine, src, dst, groups, kBlockWordKey);
  const std::size_t done = groups * kSlicedBlocks;
  const std::size_t rest = blocks - done;
  if (rest < kSlicedTailMin) return done;
  alignas(64) unsigned char group[kSlicedGroupBytes] = {};
  std::memcpy(group, src + done * kBlockSize, rest * kBlockSize);
  kernel(engine, group, group, 1, kBlockWordKey);
  std::memcpy(dst + done * kBlockSize, group, rest * kBlockSize);
  qx::secure_wipe(group, sizeof group);
  return blocks;
}

template <bool kEncipher>
void transform_body(const Engine& engine, const BodyKernels& kernels, const unsigned char* src, unsigned char* dst,
                    std::size_t len) noexcept {
  const std::size_t blocks = len / kBlockSize;
  const qx::cipher::SlicedKernel sliced = kEncipher ? kernels.sliced.encipher : kernels.sliced.decipher;
  const std::size_t done = sliced != nullptr ? sliced_blocks(engine, sliced, src, dst, blocks) : 0;
  const std::size_t at = done * kBlockSize;
  if constexpr (kEncipher) {
    transform_blocks<load_for_encipher, store_enciphered, &Engine::encipher>(engine, kernels.lanes.encipher, src + at,
                                                                             dst + at, len - at);
  } else {
    transform_blocks<load_for_decipher, store_deciphered, &Engine::decipher>(engine, kernels.lanes.decipher, src + at,
                                                                             dst + at, len - at);
  }
}

}  // namespace

BodyKernels choose_body_kernels(std::uint32_t features) noexcept {
  // The two parts are chosen apart: beside the sliced kernels, the four-block ones take the blocks after the last
  // group of 64.
  static constexpr const char* kNames[2][2] = {{"portable", "x86-64"}, {"avx512-vbmi+portable", "avx512-vbmi"}};
  const qx::cipher::LaneKernels x86 = qx::cipher::x86_lane_kernels();
  const qx::cipher::SlicedKernels sliced = qx::cipher::sliced_kernels();
  const bool use_x86 = (features & qx::cpu::kBmi1) != 0 && x86.encipher != nullptr;
  const bool use_sliced = (features & qx::cpu::kAvx512Vbmi) != 0 && sliced.encipher != nullptr;
  return {kNames[use_sliced][use_x86], use_x86 ? x86 : qx::cipher::portable_lane_kernels(),
          use_sliced ? sliced : qx::cipher::SlicedKernels{nullptr, nullptr}};
}

const BodyKernels& chosen_body_kernels() noexcept {
  static const BodyKernels chosen = choose_body_kernels(qx::cpu::enabled());
  return chosen;
}

std::vector<BodyKernels> runnable_body_kernels() {
  const std::uint32_t detected = qx::cpu::detected();
  std::vector<BodyKernels> sets;
  // Counting up visits the empty subset, and so the portable set, first.
  for (std::uint32_t features = 0; features <= qx::cpu::kAllFeatures; ++features) {
    if ((features & ~detected) != 0) continue;
    const BodyKernels set = choose_body_kernels(features);
    const auto same = [&set](const BodyKernels& other) {
      return other.lanes == set.lanes && other.sliced == set.sliced;
    };
    if (std::none_of(sets.begin(), sets.end(), same)) sets.push_back(set);
  }
  return sets;
}

void encipher_body(const Engine& engine, const unsigned char* src, unsigned char* dst, std::size_t len) noexcept {
  transform_body<true>(engine, chosen_body_kernels(), src, dst, len);
}

void decipher_body(const Engine& engine, const unsigned char* src, unsigned char* dst, std::size_t len) noexcept {
  transform_body<false>(engine, chosen_body_kernels(), src, dst, len);
}

void encipher_body_with(const Engine& engine, const BodyKernels& kernels, unsigned char* body,
                        std::size_t len) noexcept {
  transform_body<true>(engine, kernels, body, body, len);
}

void decipher_body_with(const Engine& engine, const BodyKernels& kernels, unsigned char* body,
                        std::size_t len) noexcept {
  transform_body<false>(engine, kernels, body, body, len);
}

}  // namespace qx::envelope
