// Key construction, the length check and wiping of the key text.
#include <qxenvelope/error.h>
#include <qxenvelope/key.h>
#include <qxenvelope/wipe.h>

#include <utility>

#include "api/diagnosis.h"
#include "cipher/engine.h"

namespace qx {

static_assert(kMaxKeyLength == cipher::kMaxKeyTextLength);

Key::Key(std::string_view key_text, bool unkeyed) : text_(key_text), unkeyed_(unkeyed) {}

Key Key::text(std::string_view key_text) { return Key(key_text, false); }

Key Key::factory_default() { return Key(kFactoryDefaultKey, false); }

Key Key::unkeyed() { return Key({}, true); }

void Key::check() const {
  if (unkeyed_) return;
  const std::size_t length = cipher::key_text_length(text_);
  if (length > kMaxKeyLength) throw Error(static_cast<int>(errc::key_too_long), describe_long_key(length));
}

Key::Key(const Key& other) : text_(other.text_), unkeyed_(other.unkeyed_) {}

// A moved-from short string keeps its bytes in its inline buffer, hence the wipe of the source.
Key::Key(Key&& other) noexcept : text_(std::move(other.text_)), unkeyed_(other.unkeyed_) { other.wipe(); }

Key& Key::operator=(const Key& other) {
  if (this != &other) {
    // Wipe first: the assignment may release the old buffer.
    wipe();
    text_ = other.text_;
    unkeyed_ = other.unkeyed_;
  }
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    unkeyed_ = other.unkeyed_;
    other.wipe();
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
