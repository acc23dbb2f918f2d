// Keys and recipients of a run: checked first, asked for once, shared by every worker.
#include "cli/Credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "cli/DisplayName.h"
#include "cli/Failure.h"
#include "cli/FileIo.h"
#include "cli/KeySource.h"
#include "cli/SecretLine.h"
#include "cli/Terminal.h"
#include "migrate/AgeError.h"

namespace qxenv {
namespace {

// A recipients file is a list of short lines; anything far larger is not one.
constexpr std::size_t kRecipientsFileLimit = std::size_t{1} << 20;

// Collects the -r texts first, then the contents of each -R file, each in the order given. Any
// parse error is rethrown as a UsageError naming its source. With neither option the result is
// empty.
std::vector<qx::age::X25519Recipient> parse_recipients(const Options& options) {
  std::vector<qx::age::X25519Recipient> recipients;
  for (const std::string& text : options.recipients) {
    try {
      recipients.push_back(qx::age::parse_recipient(text));
    } catch (const qx::age::AgeError& e) {
      throw UsageError(std::string("-r: ") + display_name(e.what()));
    }
  }
  for (const std::string& path : options.recipient_files) {
    std::vector<std::uint8_t> bytes;
    try {
      // read_input reads at most limit + 1 bytes, so a larger file comes back exactly one byte
      // over the limit rather than whole.
      bytes = read_input(path, kRecipientsFileLimit);
    } catch (const Failure& f) {
      throw UsageError(display_name(input_name(path)) + ": cannot read recipients file: " + f.what());
    }
    // For example, a file of exactly 1048576 bytes passes, while any larger one arrives as 1048577
    // bytes and is refused here.
    if (bytes.size() > kRecipientsFileLimit) {
      throw UsageError(display_name(input_name(path)) + ": not a recipients file (over 1 MiB)");
    }
    try {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      for (const auto& recipient : qx::age::parse_recipients_file(text)) recipients.push_back(recipient);
    } catch (const qx::age::AgeError& e) {
      throw UsageError(display_name(input_name(path)) + ": " + display_name(e.what()));
    }
  }
  return recipients;
}

// A view over the string's own bytes with no copy; it is valid only while that string lives
// unchanged, so it is used before the passphrase is wiped.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The passphrase from --passphrase-fd, or asked for twice on the terminal.
std::string obtain_passphrase(const Options& options) {
  if (options.passphrase_fd >= 0) {
    try {
      return first_line_from(options.passphrase_fd, true,
                             "passphrase descriptor " + std::to_string(options.passphrase_fd));
    } catch (const Failure& f) {
      throw Failure(f.file(), std::string("cannot read the passphrase: ") + f.what());
    }
  }
  std::optional<std::string> first = read_hidden_line("qxenv: passphrase for the age files: ");
  if (!first) throw UsageError("-p: no terminal to ask for the passphrase on: use --passphrase-fd N");
  // An empty first entry is refused before the second prompt, so the user is not asked a second
  // time for nothing.
  if (first->empty()) throw UsageError("the passphrase is empty");
  if (!confirm_hidden_line("qxenv: passphrase again: ", *first)) {
    wipe(*first);
    throw Failure("/dev/tty", "the two passphrases entered differ");
  }
  return std::move(*first);  // read_hidden_line's buffer is on the heap, so the move leaves no copy
}

}  // namespace

Credentials::Credentials(const Options& options, bool data_from_stdin) : options_(options) {
  // The key choice is checked for every command; the recipient and passphrase rules below apply
  // only to migrate.
  check_key_choice(options.key, data_from_stdin);
  if (options.command != Command::kMigrate) return;
  const bool any_recipient = !options.recipients.empty() || !options.recipient_files.empty();
  if (options.passphrase && any_recipient) {
    throw UsageError("-p cannot go with -r or -R: a passphrase must be the only recipient of an age file");
  }
  if (!options.passphrase && !any_recipient) {
    throw UsageError("migrate needs recipients: -r RECIPIENT, -R FILE or -p (a passphrase)");
  }
  if (options.passphrase_fd >= 0 && !options.passphrase) throw UsageError("--passphrase-fd goes with -p");
  if (options.passphrase_fd >= 0 && options.passphrase_fd == options.key.fd) {
    throw UsageError("the key and the passphrase cannot come from the same descriptor");
  }
  // Each would read the others' bytes as its own.
  const bool key_from_stdin = options.key.fd == STDIN_FILENO || (options.key.file_given && options.key.file == "-");
  // Counts each claim on standard input: the data, a key on descriptor 0 or file "-", a passphrase
  // on descriptor 0, and each "-" among the recipient files. Two "-R -" alone already make 2.
  const auto readers = static_cast<int>(data_from_stdin) + static_cast<int>(key_from_stdin) +
                       static_cast<int>(options.passphrase_fd == STDIN_FILENO) +
                       static_cast<int>(std::ranges::count(options.recipient_files, std::string("-")));
  if (readers > 1) {
    throw UsageError("standard input can carry only one of the data, the key, the passphrase and a recipients file");
  }
  // Parsed here rather than in unlock(), so a bad recipient is reported before any key or
  // passphrase is asked for.
  recipients_ = parse_recipients(options);
}

// Only the first call does work, because session_ is set first. The key is confirmed only when
// sealing; migrate then builds an age encryptor from the passphrase or the recipients.
void Credentials::unlock() {
  if (session_) return;
  session_.emplace(obtain_key(options_.key, options_.command == Command::kSeal));
  if (options_.command != Command::kMigrate) return;
  try {
    if (options_.passphrase) {
      std::string passphrase = obtain_passphrase(options_);
      try {
        // The descriptor path of obtain_passphrase does not reject an empty line, so that case is
        // caught here.
        if (passphrase.empty()) throw UsageError("the passphrase is empty");
        age_.emplace(qx::age::Encryptor::for_passphrase(bytes_of(passphrase), options_.work_factor));
      } catch (...) {
        wipe(passphrase);
        throw;
      }
      wipe(passphrase);
    } else {
      // This moves recipients_ out and leaves it empty; the early return on session_ keeps this
      // line from running twice.
      age_.emplace(qx::age::Encryptor::for_recipients(std::move(recipients_)));
    }
  } catch (const qx::age::AgeError& e) {
    throw UsageError(e.what());
  }
}

const qx::Session& Credentials::session() const {
  // unlock() must have run first; otherwise this throws std::logic_error.
  if (!session_) throw std::logic_error("credentials used before unlock()");
  return *session_;
}

}  // namespace qxenv
