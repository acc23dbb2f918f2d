// What a run needs to get at and to write data: the envelope key's session and, for migrate, the age writer with
// its recipients or passphrase.
#pragma once

#include <qxenvelope/session.h>

#include <cstddef>
#include <optional>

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

  [[nodiscard]] const qx::Session& session() const;
  // How many files may be worked on at once, `wanted` at most: with -p, scrypt's memory for each must fit in what
  // the machine has free (at least one).
  [[nodiscard]] std::size_t parallel_limit(std::size_t wanted) const;

  // The age writer: null unless the command is migrate.
  [[nodiscard]] const qx::age::Encryptor* age() const noexcept { return age_ ? &*age_ : nullptr; }

 private:
  const Options& options_;
  std::vector<qx::age::X25519Recipient> recipients_;
  std::optional<qx::Session> session_;
  std::optional<qx::age::Encryptor> age_;
};

}  // namespace qxenv
