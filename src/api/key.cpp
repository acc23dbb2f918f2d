// Key construction, the length check and wiping of the key text.
#include <qxenvelope/error.h>
#include <qxenvelope/key.h>
#include <qxenvelope/wipe.h>

#include <stdexcept>
#include <utility>

#include "api/diagnosis.h"
#include "cipher/engine.h"

namespace qx {

static_assert(kMaxKeyLength == cipher::kMaxKeyTextLength);

namespace {

// The part of a key text the key schedule reads: up to its first zero byte. Throws Error code 1 when too long.
std::string_view until_zero(std::string_view key_text) {
  const std::string_view used = key_text.substr(0, cipher::key_text_length(key_text));
  if (used.size() > kMaxKeyLength) throw Error(static_cast<int>(errc::key_too_long), describe_long_key(used.size()));
  return used;
}

}  // namespace

Key::Key(std::string_view key_text, Kind kind) : text_(key_text), kind_(kind) {}

Key Key::text(std::string_view key_text) {
  const std::string_view used = until_zero(key_text);
  if (used.size() + 1 < key_text.size()) {
    throw std::invalid_argument(
        "qx::Key::text: the key text has a zero byte before its end, where the key would end; use "
        "Key::text_until_zero if that is meant");
  }
  return Key(used, Kind::text);
}

Key Key::text_until_zero(std::string_view key_text) { return Key(until_zero(key_text), Kind::text); }

Key Key::factory_default() { return Key(kFactoryDefaultKey, Kind::text); }

Key Key::unkeyed() { return Key({}, Kind::unkeyed); }

void Key::check() const {
  if (kind_ == Kind::none) throw std::invalid_argument("qx::Key: used after it was moved from");
}

Key::Key(const Key& other) : text_(other.text_), kind_(other.kind_) {}

// A moved-from short string keeps its bytes in its inline buffer, hence the wipe of the source.
Key::Key(Key&& other) noexcept : text_(std::move(other.text_)), kind_(other.kind_) {
  other.wipe();
  other.kind_ = Kind::none;
}

Key& Key::operator=(const Key& other) {
  if (this != &other) {
    // Wipe first: the assignment may release the old buffer.
    wipe();
    text_ = other.text_;
    kind_ = other.kind_;
  }
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    kind_ = other.kind_;
    other.wipe();
    other.kind_ = Kind::none;
  }
  return *this;
}

Key::~Key() { wipe(); }

void Key::wipe() noexcept {
  // The whole capacity: bytes past size() may still hold an earlier, longer text.
  text_.resize(text_.capacity());
  secure_wipe(text_.data(), text_.size());
  text_.clear();
}

}  // namespace qx
