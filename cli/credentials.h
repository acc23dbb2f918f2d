// What a run needs to get at and to write data: the envelope key's session and, for migrate, the age writer with
// its recipients or passphrase.
#pragma once

#include <qxenvelope/key_ring.h>
#include <qxenvelope/session.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "age/encryptor.h"
#include "age/recipients.h"
#include "cli/options.h"

namespace qxenv {

class Credentials {
 public:
  // Checks the key and recipient choices and parses the recipients (-r, -R): every usage error is found here,
  // before anything is asked for. Throws UsageError.
  Credentials(const Options& options, bool data_from_stdin);

  // Asks for the envelope key (and with -p the passphrase, twice at the terminal) and makes the session and the
  // age writer, once per run; the key text and passphrase are wiped once they are in place. Throws UsageError
  // for whatever keeps them from being had or used (unreadable, too long, entries that differ).
  void unlock();

  // The session of the key (with a key ring, of its first key: sealing takes one key).
  [[nodiscard]] const qx::Session& session() const;
  // The keys envelopes are opened with: the one key, or the key ring.
  [[nodiscard]] const qx::KeyRing& ring() const;
  // How messages name each key of the ring ("key 2 (line 3)"); one empty label for a single key.
  [[nodiscard]] const std::vector<std::string>& key_labels() const noexcept { return key_labels_; }
  // How many files may be worked on at once, `wanted` at most: with -p, scrypt's memory for each must fit in what
  // the machine has free (at least one).
  [[nodiscard]] std::size_t parallel_limit(std::size_t wanted) const;

  // The age writer: null unless the command is migrate.
  [[nodiscard]] const qx::age::Encryptor* age() const noexcept { return age_ ? &*age_ : nullptr; }

 private:
  const Options& options_;
  std::vector<qx::age::X25519Recipient> recipients_;
  std::optional<qx::KeyRing> ring_;
  std::vector<std::string> key_labels_;
  std::optional<qx::age::Encryptor> age_;
};

}  // namespace qxenv
