// TBlowfish's cipher and checksum members: each hands over to the engine or the codec.
#include "Blowfish.h"
#include "envelope/crc.h"

// Replaces the engine with the initial tables, so any schedule made from a key is dropped.
void TBlowfish::ResetBox() noexcept { FEngine = qx::cipher::Engine::initial_tables(); }

void TBlowfish::IniitializeBlowfish(const char* key, short len) noexcept {
  // The byte at key[len] is scheduled too. Through ScheduleKeyText that byte is the terminator of
  // c_str(), so the key text "abcde" feeds 6 bytes into the key cycle.
  FEngine = qx::cipher::Engine::from_key_cycle(reinterpret_cast<const unsigned char*>(key),
                                               static_cast<std::size_t>(len) + 1);
}

std::uint32_t TBlowfish::F(std::uint32_t x) const noexcept { return FEngine.F(x); }

void TBlowfish::Blowfish_encipher(std::uint32_t* xl, std::uint32_t* xr) const noexcept { FEngine.encipher(*xl, *xr); }

void TBlowfish::Blowfish_decipher(std::uint32_t* xl, std::uint32_t* xr) const noexcept { FEngine.decipher(*xl, *xr); }

// One byte per call. The caller keeps the 16-bit register between calls.
void TBlowfish::crcupdate(const unsigned char* byte, std::uint16_t* crc) const noexcept {
  *crc = qx::envelope::crc_register_step(*crc, *byte);
}

std::uint32_t TBlowfish::CRC(const unsigned char* data, std::uint32_t len) const noexcept {
  return qx::envelope::summed_crc(data, len);
}
