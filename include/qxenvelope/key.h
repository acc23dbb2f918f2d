// qx::Key: how an envelope is keyed — a key text, the factory default text, or the unkeyed all-zero state.
#pragma once

#include <qxenvelope/export.h>
#include <qxenvelope/format.h>

#include <string>
#include <string_view>

namespace qx {

// A key for sealing and opening envelopes. The key text is wiped from memory when the Key is destroyed or
// overwritten. As in the component, the key text ends at its first zero byte and may be at most 56 bytes long.
// A Key that was moved from holds no key at all: a Session made from it, and check(), throw
// std::invalid_argument; it becomes usable again when assigned a new Key.
class QXENVELOPE_EXPORT Key {
 public:
  // A key text, copied. Throws qx::Error code 1 for a text longer than 56 bytes, and std::invalid_argument for
  // a text with a zero byte before its end: the key would silently end there (a text "\0secret" would seal as the
  // empty key). A single zero byte at the very end is dropped.
  [[nodiscard]] static Key text(std::string_view key_text);
  // The text up to its first zero byte, the rest dropped, as the component reads a key: for key material that
  // comes zero-terminated or padded. Throws qx::Error code 1 when that part is longer than 56 bytes.
  [[nodiscard]] static Key text_until_zero(std::string_view key_text);
  // The component's factory default key text "5820316497", in force when an application never set a key.
  [[nodiscard]] static Key factory_default();
  // The all-zero key state a component enciphers with before any key schedule has run. Envelopes written that
  // way exist; this reads and writes them.
  [[nodiscard]] static Key unkeyed();

  Key(const Key& other);
  Key(Key&& other) noexcept;
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key();

  // Throws std::invalid_argument for a Key that was moved from; otherwise nothing (the length is checked when
  // the Key is made).
  void check() const;

  [[nodiscard]] bool is_unkeyed() const noexcept { return kind_ == Kind::unkeyed; }
  // Whether the Key holds a key (false only after it was moved from).
  [[nodiscard]] bool has_key() const noexcept { return kind_ != Kind::none; }
  // The key text, up to its first zero byte (empty for an unkeyed Key or one that was moved from).
  [[nodiscard]] std::string_view key_text() const noexcept { return text_; }

 private:
  enum class Kind : unsigned char { text, unkeyed, none };
  QXENVELOPE_NO_EXPORT Key(std::string_view key_text, Kind kind);
  QXENVELOPE_NO_EXPORT void wipe() noexcept;

  std::string text_;
  Kind kind_;
};

}  // namespace qx
