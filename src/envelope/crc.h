// Summed CRC: the sum of a CRC-16 register's values after every byte; the variants are exposed so that tests can
// check each directly.
#pragma once

#include <cstdint>

namespace qx::envelope {

using SummedCrcFn = std::uint32_t (*)(const unsigned char* data, std::uint32_t len) noexcept;

// The summed CRC of len bytes from a zero register, by the variant chosen_summed_crc() names.
[[nodiscard]] std::uint32_t summed_crc(const unsigned char* data, std::uint32_t len) noexcept;

// The variant for `features` (cpu::Feature bits): the AVX2 one where kAvx2 is among them and this build has it,
// else the portable one. Run it only where the processor has those features.
[[nodiscard]] SummedCrcFn choose_summed_crc(std::uint32_t features) noexcept;
// The variant summed_crc uses: the choice for cpu::enabled(), made once.
[[nodiscard]] SummedCrcFn chosen_summed_crc() noexcept;

// The register after one more byte.
[[nodiscard]] std::uint16_t crc_register_step(std::uint16_t crc, unsigned char byte) noexcept;

// Byte-exact on any architecture: the summed CRC of len bytes from a zero register.
[[nodiscard]] std::uint32_t summed_crc_portable(const unsigned char* data, std::uint32_t len) noexcept;

// The portable variant from register crc (updated to the final register); the AVX2 variant hands it the blocks
// it gives up on and the tail.
[[nodiscard]] std::uint32_t summed_crc_run(const unsigned char* data, std::uint32_t len, std::uint32_t& crc) noexcept;

// The AVX2 variant, for processors with AVX2 and the OS saving ymm state (cpu::kAvx2); null where this build has
// none. Same result as summed_crc_portable for every input.
[[nodiscard]] SummedCrcFn summed_crc_avx2_kernel() noexcept;

// True if this build has the AVX2 variant and this processor (and OS) can run it, whatever the environment allows;
// for tests that run every variant the machine can.
[[nodiscard]] bool summed_crc_avx2_available() noexcept;

// The AVX2 variant where summed_crc_avx2_available(), else the portable one.
[[nodiscard]] std::uint32_t summed_crc_avx2(const unsigned char* data, std::uint32_t len) noexcept;

}  // namespace qx::envelope
