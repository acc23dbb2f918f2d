// The per-connection cache of keyed sessions.
#include "session_cache.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace qxsqlite {
namespace {

// Whether `entry` holds this key. The length may show; the bytes are compared in constant time.
bool holds(const qx::Key& key, std::string_view key_text, bool unkeyed) {
  if (key.is_unkeyed() || unkeyed) return key.is_unkeyed() == unkeyed;
  const std::string_view held = key.key_text();
  return held.size() == key_text.size() &&
         (held.empty() || sodium_memcmp(held.data(), key_text.data(), key_text.size()) == 0);
}

}  // namespace

const qx::Session& SessionCache::session(std::string_view key_text, bool unkeyed) {
  const auto found =
      std::ranges::find_if(entries_, [&](const std::unique_ptr<Entry>& e) { return holds(e->key, key_text, unkeyed); });
  if (found != entries_.end()) {
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front()->session;
  }
  qx::Key key = unkeyed ? qx::Key::unkeyed() : qx::Key::text(key_text);
  qx::Session session(key);
  auto entry = std::make_unique<Entry>(Entry{std::move(key), std::move(session)});
  if (entries_.size() == kCapacity) entries_.pop_back();  // the entry's destructors wipe its key and state
  entries_.insert(entries_.begin(), std::move(entry));
  return entries_.front()->session;
}

}  // namespace qxsqlite
