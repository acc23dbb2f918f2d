// Keyed sessions of one database connection: a statement over a million rows runs the key schedule once per key,
// not once per row.
#pragma once

#include <qxenvelope/qx.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace qxsqlite {

// The few keys a connection uses lately, each made once into a session. Entries are compared in constant time;
// the least recently used goes when a new key needs room, and its key text and key state are wiped with it (as
// are all of them when the connection closes and the cache is destroyed). Not thread-safe: SQLite calls the
// functions of one connection from one thread at a time.
class SessionCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The session for a key text (`unkeyed` false) or for the unkeyed state. Throws qx::Error code 1 for a text
  // over 56 bytes and std::invalid_argument for a zero byte before its end.
  const qx::Session& session(std::string_view key_text, bool unkeyed);

 private:
  struct Entry {
    qx::Key key;
    qx::Session session;
  };
  std::vector<std::unique_ptr<Entry>> entries_;  // most recently used first
};

}  // namespace qxsqlite
