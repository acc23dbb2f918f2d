// TBlowfish construction, destruction, key initialisation, class record and registration.
#include "Blowfish.h"

#include <qxenvelope/key.h>

#include <array>
#include <cstring>

#include "cipher/SecureWipe.h"
#include "envelope/Header.h"
#include "vcl/Palette.h"

// The register's codes are the codec's status values.
static_assert(TBlowfish::ErrNone == static_cast<int>(qx::envelope::Status::ok));
// Together with the next two checks, this ties each register code to the codec status of the same
// meaning, so a status can be stored as an error code without translation.
static_assert(TBlowfish::ErrKeyTooLong == static_cast<int>(qx::envelope::Status::key_too_long));
static_assert(TBlowfish::ErrChecksum == static_cast<int>(qx::envelope::Status::checksum_mismatch));
static_assert(TBlowfish::ErrDecompress == static_cast<int>(qx::envelope::Status::decompress_failed));
// The codec has no status after decompress_failed, so every status it can report has a register
// code.
static_assert(TBlowfish::ErrDecompress + 1 == qx::envelope::kStatusCount);
static_assert(TBlowfish::MaxData == qx::envelope::kMaxDataLength);
static_assert(TBlowfish::MaxKeyLength == qx::cipher::kMaxKeyTextLength);
static_assert(std::string_view(TBlowfish::DefaultKey) == qx::kFactoryDefaultKey);

// Only the key text is set here; the key schedule is built later by InitializeKey or
// ScheduleKeyText.
TBlowfish::TBlowfish(TComponent* AOwner) : TComponent(AOwner), Key(DefaultKey) {}

TBlowfish::~TBlowfish() {
  // The engine wipes itself; the key text must not outlive the object in freed memory either.
  Key.resize(Key.capacity());
  qx::secure_wipe(Key.data(), Key.size());
}

// strlen stops at the first zero byte, so a key containing one counts, and is scheduled, only up
// to that byte.
std::size_t TBlowfish::KeyTextLength() const noexcept { return std::strlen(Key.c_str()); }

// The length is not bounded here; InitializeKey checks it against MaxKeyLength first, so the short
// cast cannot wrap on that path.
void TBlowfish::ScheduleKeyText() noexcept { IniitializeBlowfish(Key.c_str(), static_cast<short>(KeyTextLength())); }

bool TBlowfish::InitializeKey() {
  // Resetting first means a successful call clears an error left by an earlier call.
  FErrorCode = ErrNone;
  // A 56-character key text is accepted, while a 57-character one fails with ErrKeyTooLong and
  // leaves the previous schedule in place.
  if (KeyTextLength() > MaxKeyLength) {
    FErrorCode = ErrKeyTooLong;
    return false;
  }
  ScheduleKeyText();
  return true;
}

const TMetaClass& TBlowfish::MetaClass() noexcept {
  // Built once, on first use; Key records no default, while both flags record false.
  static const std::array<TPropInfo, 3> properties = {
      FieldProperty<&TBlowfish::Key>("Key", true, std::nullopt),
      FieldProperty<&TBlowfish::Crc_Check>("Crc_Check", true, TPropValue(false)),
      FieldProperty<&TBlowfish::Compression>("Compression", true, TPropValue(false)),
  };
  static const TMetaClass cls{"TBlowfish", &TComponent::MetaClass(), typeid(TBlowfish),
                              [](TComponent* owner) -> TComponent* { return new TBlowfish(owner); }, properties};
  return cls;
}

namespace Blowfish {
void Register() {
  const TMetaClass* const classes[] = {&TBlowfish::MetaClass()};
  RegisterComponents("Security", classes);
}
}  // namespace Blowfish
