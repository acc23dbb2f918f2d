// The C++ side of the extension: a per-backend cache of keyed sessions, and the calls the SQL functions make,
// each catching everything and reporting a plain Outcome.
#include "work.h"

#include <qxenvelope/qx.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_error.h"
#include "age/armor.h"
#include "age/encryptor.h"
#include "age/recipients.h"

namespace qxpg {
namespace {

constexpr std::string_view kUnkeyedMarker =
    "<unkeyed: the all-zero key state of a component used before any key was set>";
static_assert(kUnkeyedMarker.size() > qx::kMaxKeyLength, "the marker must not be a possible key text");

using qx::WipeOnExit;

// A key as the cache compares it: a kind byte (1 text, 2 unkeyed), the text's length, the text zero-filled to the
// longest key, in whole words, so that every comparison reads the same number of words (and takes a few
// nanoseconds: it runs once per row).
constexpr std::size_t kKeyIdBytes = (2 + qx::kMaxKeyLength + 7) / 8 * 8;
using KeyId = std::array<std::uint64_t, kKeyIdBytes / 8>;

// One key schedule per key per backend: a query with a few keys (a key per tenant, old and new key during a
// rotation) keys each once, not once per row. Small, because each entry holds a keyed engine and its tables.
constexpr std::size_t kCacheEntries = 6;

struct CacheEntry {
  std::uint64_t last_use = 0;  // 0: empty
  KeyId id{};
  std::optional<qx::Session> session;

  void clear() noexcept {
    session.reset();  // the session wipes its key state
    qx::secure_wipe(id.data(), sizeof id);
    last_use = 0;
  }
};

// A backend is one thread; parallel workers are processes of their own, each with its own cache.
std::array<CacheEntry, kCacheEntries> g_cache;
std::uint64_t g_clock = 0;

// Room for the plaintext of check and to_age, wiped after each use.
std::array<std::uint8_t, qx::kMaxData> g_plain;
// The last age file made, until the caller copies it into its own memory.
std::vector<std::uint8_t> g_staged;

bool is_unkeyed(const KeyArg& key) noexcept { return std::string_view(key.text, key.size) == kUnkeyedMarker; }

// The session for `key`, from the cache or keyed now (evicting the least recently used entry). Throws qx::Error
// code 1 for a key text over 56 bytes.
const qx::Session& session_for(const KeyArg& key) {
  const bool unkeyed = is_unkeyed(key);
  // qx::Key::text gives the library's own refusal of a long key.
  if (!unkeyed && key.size > qx::kMaxKeyLength) static_cast<void>(qx::Key::text(std::string_view(key.text, key.size)));
  std::array<std::uint8_t, kKeyIdBytes> bytes{};
  const WipeOnExit wipe_bytes(bytes.data(), bytes.size());
  bytes[0] = unkeyed ? 2 : 1;
  if (!unkeyed) {
    bytes[1] = static_cast<std::uint8_t>(key.size);
    std::memcpy(bytes.data() + 2, key.text, key.size);
  }
  KeyId id{};
  const WipeOnExit wipe_id(id.data(), sizeof id);
  std::memcpy(id.data(), bytes.data(), sizeof id);
  // Every entry is compared in full, with no early exit, so the time taken says nothing about the key.
  std::size_t found = kCacheEntries;
  for (std::size_t i = 0; i < kCacheEntries; ++i) {
    std::uint64_t difference = g_cache[i].last_use == 0 ? 1U : 0U;
    for (std::size_t j = 0; j < id.size(); ++j) difference |= g_cache[i].id[j] ^ id[j];
    if (difference == 0) found = i;
  }
  if (found == kCacheEntries) {
    found = static_cast<std::size_t>(
        std::ranges::min_element(g_cache, {}, [](const CacheEntry& e) { return e.last_use; }) - g_cache.begin());
    CacheEntry& entry = g_cache[found];
    entry.clear();
    entry.session.emplace(unkeyed ? qx::Key::unkeyed() : qx::Key::text(std::string_view(key.text, key.size)));
    entry.id = id;
  }
  g_cache[found].last_use = ++g_clock;
  return *g_cache[found].session;
}

Outcome success(std::size_t length) noexcept {
  Outcome outcome{};
  outcome.length = length;
  return outcome;
}

Outcome failure(int status, std::string_view message) noexcept {
  Outcome outcome{};
  outcome.status = status;
  const std::size_t n = std::min(message.size(), kMessageSize - 1);
  std::memcpy(outcome.message, message.data(), n);
  outcome.message[n] = '\0';
  return outcome;
}

Outcome library_failure(int code) noexcept { return failure(code, qx::error_message(code)); }

// Runs `work` (which returns an Outcome) and turns whatever it throws into one.
template <class Work>
Outcome guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const qx::Error& e) {
    return failure(e.code(), e.what());
  } catch (const qx::age::AgeError& e) {
    return failure(kInternal, e.what());
  } catch (const std::bad_alloc&) {
    return library_failure(static_cast<int>(qx::errc::no_memory));
  } catch (const std::exception& e) {
    return failure(kInternal, e.what());
  } catch (...) {
    return failure(kInternal, "unexpected failure");
  }
}

// A failed open's status: the library's code, or kInternal for a fault of the call (a buffer too small).
int status_of(const std::error_code& ec) noexcept {
  return ec.category() == qx::envelope_category() ? ec.value() : kInternal;
}

}  // namespace

std::size_t opened_size(const std::uint8_t* envelope, std::size_t size) noexcept {
  return qx::opened_size(qx::ByteView(envelope, size));
}

Outcome open_into(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, std::uint8_t* out,
                  std::size_t room, bool want_message) noexcept {
  return guarded([&]() -> Outcome {
    const qx::Session& session = session_for(key);
    const qx::ByteView view(envelope, size);
    std::error_code ec;
    const std::size_t n = session.open_into(view, qx::MutableByteView(out, room), {}, ec);
    if (!ec) return success(n);
    if (!want_message) return failure(status_of(ec), {});
    // The throwing form names the fault in the case at hand ("27 bytes: an envelope has at least 28").
    static_cast<void>(session.open_into(view, qx::MutableByteView(out, room)));
    qx::secure_wipe(out, room);
    return failure(status_of(ec), qx::error_message(ec.value()));
  });
}

Outcome seal_into(const KeyArg& key, const std::uint8_t* data, std::size_t size, bool checksum, bool compress,
                  std::uint8_t* out, std::size_t room) noexcept {
  return guarded([&]() -> Outcome {
    const qx::Session& session = session_for(key);
    return success(session.seal_into(qx::ByteView(data, size), qx::MutableByteView(out, room),
                                     {.checksum = checksum, .compress = compress}));
  });
}

Outcome check(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, bool want_message) noexcept {
  const Outcome outcome = open_into(key, envelope, size, g_plain.data(), g_plain.size(), want_message);
  if (outcome.status == 0) qx::secure_wipe(g_plain.data(), outcome.length);
  return outcome;
}

Outcome to_age(const KeyArg& key, const std::uint8_t* envelope, std::size_t size, const TextArg* recipients,
               std::size_t recipient_count, bool armored) noexcept {
  g_staged.clear();
  // Recipients first: a mistyped one is the statement's fault whatever the row holds.
  std::vector<qx::age::X25519Recipient> parsed;
  Outcome outcome = guarded([&]() -> Outcome {
    if (recipient_count == 0) return failure(kBadRecipient, "no recipients given");
    parsed.reserve(recipient_count);
    for (std::size_t i = 0; i < recipient_count; ++i) {
      try {
        parsed.push_back(qx::age::parse_recipient(std::string_view(recipients[i].text, recipients[i].size)));
      } catch (const qx::age::AgeError& e) {
        return failure(kBadRecipient, e.what());
      }
    }
    return success(0);
  });
  if (outcome.status != 0) return outcome;
  outcome = open_into(key, envelope, size, g_plain.data(), g_plain.size(), true);
  if (outcome.status != 0) return outcome;
  const std::size_t plain_length = outcome.length;
  const WipeOnExit wipe_plain(g_plain.data(), plain_length);
  return guarded([&]() -> Outcome {
    const qx::age::Encryptor encryptor = qx::age::Encryptor::for_recipients(std::move(parsed));
    std::vector<std::uint8_t> file = encryptor.encrypt(std::span<const std::uint8_t>(g_plain.data(), plain_length));
    if (armored) {
      const std::string text = qx::age::armor(file);
      g_staged.assign(text.begin(), text.end());
    } else {
      g_staged = std::move(file);
    }
    return success(g_staged.size());
  });
}

void take_staged(std::uint8_t* out) noexcept {
  if (!g_staged.empty()) std::memcpy(out, g_staged.data(), g_staged.size());
  g_staged.clear();
}

Header inspect(const std::uint8_t* envelope, std::size_t size) noexcept {
  const qx::EnvelopeInfo info = qx::inspect(qx::ByteView(envelope, size));
  Header header{};
  header.envelope_length = info.envelope_length;
  header.header_complete = info.header_complete;
  std::memcpy(header.magic, info.magic, sizeof header.magic);
  header.magic_ok = info.magic_ok;
  header.version = info.version;
  header.data_length = info.data_length;
  header.checksum = info.checksum;
  header.marker = info.marker;
  header.body_length = info.body_length;
  header.structure_code = info.structure_code;
  return header;
}

const char* unkeyed_marker() noexcept { return kUnkeyedMarker.data(); }

const char* factory_default_key() noexcept { return qx::kFactoryDefaultKey.data(); }

const char* error_message(int code, std::size_t* length) noexcept {
  const std::string_view message = qx::error_message(code);
  *length = message.size();
  return message.data();
}

void clear_sessions() noexcept {
  for (CacheEntry& entry : g_cache) entry.clear();
  qx::secure_wipe(g_plain.data(), g_plain.size());
}

}  // namespace qxpg
