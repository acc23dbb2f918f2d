// Writing whole age files for a fixed set of recipients: the one entry point of the age writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "age/format.h"
#include "age/recipients.h"

namespace qx::age {

// Holds the recipients (or the passphrase, wiped on destruction) of a run. encrypt() is const and thread-safe:
// one encryptor serves every worker. Each file gets a fresh file key, fresh ephemeral secrets or salt and a fresh
// payload nonce, so two files of the same plaintext differ.
class Encryptor {
 public:
  // Throws AgeError when `recipients` is empty.
  [[nodiscard]] static Encryptor for_recipients(std::vector<X25519Recipient> recipients);
  // Throws AgeError when the passphrase is empty or the work factor outside kMinWorkFactor..kMaxWorkFactor.
  [[nodiscard]] static Encryptor for_passphrase(std::span<const std::uint8_t> passphrase,
                                                unsigned work_factor = kDefaultWorkFactor);

  ~Encryptor();
  Encryptor(Encryptor&& other) noexcept;
  Encryptor& operator=(Encryptor&&) = delete;
  Encryptor(const Encryptor&) = delete;
  Encryptor& operator=(const Encryptor&) = delete;

  // The binary age file of `plaintext`. The file key and every derived key are wiped before returning.
  [[nodiscard]] std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> plaintext) const;

 private:
  Encryptor() = default;

  std::vector<X25519Recipient> recipients_;
  std::vector<std::uint8_t> passphrase_;
  unsigned work_factor_ = kDefaultWorkFactor;
};

}  // namespace qx::age
