// One age file: a fresh file key, a stanza per recipient (or the lone scrypt stanza), the header, the payload.
#include "age/encryptor.h"

#include <sodium.h>

#include <string>

#include "age/age_error.h"
#include "age/header.h"
#include "age/payload.h"
#include "age/secret.h"
#include "age/sodium.h"

namespace qx::age {

// Takes the list by value and moves it in, so callers can hand over their vector without a copy.
Encryptor Encryptor::for_recipients(std::vector<X25519Recipient> recipients) {
  ensure_sodium();
  if (recipients.empty()) throw AgeError("no recipients");
  Encryptor encryptor;
  encryptor.recipients_ = std::move(recipients);
  return encryptor;
}

Encryptor Encryptor::for_passphrase(std::span<const std::uint8_t> passphrase, unsigned work_factor) {
  ensure_sodium();
  if (passphrase.empty()) throw AgeError("the passphrase is empty");
  // With kMinWorkFactor 10 and kMaxWorkFactor 20, a factor of 21 throws "scrypt work factor 21 is
  // outside 10..20".
  if (work_factor < kMinWorkFactor || work_factor > kMaxWorkFactor) {
    throw AgeError("scrypt work factor " + std::to_string(work_factor) + " is outside " +
                   std::to_string(kMinWorkFactor) + ".." + std::to_string(kMaxWorkFactor));
  }
  Encryptor encryptor;
  encryptor.passphrase_.assign(passphrase.begin(), passphrase.end());
  encryptor.work_factor_ = work_factor;
  return encryptor;
}

// Only the passphrase bytes are wiped here.
Encryptor::~Encryptor() { sodium_memzero(passphrase_.data(), passphrase_.size()); }

Encryptor::Encryptor(Encryptor&& other) noexcept
    : recipients_(std::move(other.recipients_)),
      passphrase_(std::move(other.passphrase_)),
      work_factor_(other.work_factor_) {}

std::vector<std::uint8_t> Encryptor::encrypt(std::span<const std::uint8_t> plaintext) const {
  Secret<kFileKeySize> file_key;
  // A new random 16-byte file key on every call, so two files never share a key.
  randombytes_buf(file_key.data(), file_key.size());
  const FileKey key(file_key.data(), kFileKeySize);

  std::vector<Stanza> stanzas;
  // A non-empty passphrase marks passphrase mode, since for_passphrase rejects an empty one and
  // for_recipients never sets it. The scrypt stanza then stands alone.
  if (!passphrase_.empty()) {
    stanzas.push_back(scrypt_stanza(key, passphrase_, work_factor_));
  } else {
    stanzas.reserve(recipients_.size());
    for (const X25519Recipient& recipient : recipients_) stanzas.push_back(x25519_stanza(key, recipient));
  }
  // Every encryptor yields at least one stanza, which encode_header requires.
  const std::string header = encode_header(stanzas, key);
  std::vector<std::uint8_t> file;
  // Reserving the header plus the payload size lets the assign and append run without
  // reallocating.
  file.reserve(header.size() + payload_size(plaintext.size()));
  file.assign(header.begin(), header.end());
  append_payload(key, plaintext, file);
  return file;
}

}  // namespace qx::age
