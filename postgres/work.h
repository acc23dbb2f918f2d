// The C++ side of the extension. Nothing here includes the server's headers: every call is noexcept, catches
// whatever the library throws, and hands back a plain status and message, so that the server's error machinery
// (a longjmp) only ever runs once no C++ object is alive, and no C++ exception reaches the server. Nothing here
// allocates server memory: callers pass the room to write into, or copy staged results out afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxpg {

// A key as SQL gives it: the bytes of a key text, or the unkeyed marker (see unkeyed_marker()).
struct KeyArg {
  const char* text;
  std::size_t size;
};

// A recipient string as SQL gives it.
struct TextArg {
  const char* text;
  std::size_t size;
};

// Statuses beyond the library's codes 1..12.
inline constexpr int kBadRecipient = 100;  // a recipient that cannot be used, or none at all
inline constexpr int kInternal = 101;      // anything else the C++ side threw (a fault of ours)

inline constexpr std::size_t kMessageSize = 256;

// What a call did: status 0 and the bytes written, or the status and the message to report. Trivially
// destructible, so it may live in a frame the server's error handling unwinds with a longjmp.
struct Outcome {
  int status;
  std::size_t length;
  char message[kMessageSize];
};

// Room open_into needs; 0 when the header cannot be read (open_into then says why).
std::size_t opened_size(const std::uint8_t* envelope, std::size_t size) noexcept;

// Opens `envelope` into `out` (at least opened_size bytes). With want_message false a failure reports only its
// status, which is all qx_try_open and qx_check need; the message is worked out only when it will be shown.
Outcome open_into(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, std::uint8_t* out,
                  std::size_t room, bool want_message) noexcept;

// Seals `data` into `out` (at least sealed_size_max(size) bytes).
Outcome seal_into(const KeyArg& key, const std::uint8_t* data, std::size_t size, bool checksum, bool compress,
                  std::uint8_t* out, std::size_t room) noexcept;

// Opens `envelope` into a scratch buffer that is wiped afterwards: the status alone (and the message when
// want_message).
Outcome check(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, bool want_message) noexcept;

// Opens `envelope` and writes its data into an age file for the recipients (armoured when `armored`), staged
// here: on success, copy it out with take_staged into `length` bytes of the caller's memory.
Outcome to_age(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, const TextArg* recipients,
               std::size_t recipient_count, bool armored) noexcept;
void take_staged(std::uint8_t* out) noexcept;

// The header fields of an envelope, read without a key.
struct Header {
  std::size_t envelope_length;
  bool header_complete;
  std::uint8_t magic[3];
  bool magic_ok;
  std::int8_t version;
  std::uint32_t data_length;
  std::uint32_t checksum;
  std::int32_t marker;
  std::size_t body_length;
  int structure_code;
};
Header inspect(const std::uint8_t* envelope, std::size_t size) noexcept;

// The key text SQL passes to mean the unkeyed state. It is longer than any key text may be, so it can never be
// mistaken for one (and an empty text stays the empty key).
const char* unkeyed_marker() noexcept;
// The component's factory default key text.
const char* factory_default_key() noexcept;
// The library's text for a code: `*length` bytes at the pointer returned.
const char* error_message(int code, std::size_t* length) noexcept;

// Destroys every cached session, wiping its key state and key text; at backend exit.
void clear_sessions() noexcept;

}  // namespace qxpg
