// Keys and recipients of a run: checked first, asked for once, shared by every worker.
#include "cli/credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "age/age_error.h"
#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/key_source.h"
#include "cli/path_identity.h"
#include "cli/secret_line.h"
#include "cli/terminal.h"

namespace qxenv {
namespace {

// A recipients file is a list of short lines; anything far larger is not one.
constexpr std::size_t kRecipientsFileLimit = std::size_t{1} << 20;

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
      bytes = read_input(path, kRecipientsFileLimit);
    } catch (const Failure& f) {
      throw UsageError(display_name(input_name(path)) + ": cannot read recipients file: " + f.what());
    }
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

// The age writer for a passphrase from --passphrase-fd, or asked for twice on the terminal; every copy of the
// passphrase made here is wiped, whichever way this ends.
qx::age::Encryptor passphrase_encryptor(const Options& options) {
  std::string passphrase;
  const ScopedWipe wipe_passphrase(passphrase);
  if (options.passphrase_fd >= 0) {
    const std::string name = "passphrase descriptor " + std::to_string(options.passphrase_fd);
    bool cut = false;
    try {
      FileStream stream = FileStream::adopt(options.passphrase_fd, name);
      passphrase = first_line_from(stream, &cut);
    } catch (const Failure& f) {
      throw Failure(f.file(), std::string("cannot read the passphrase: ") + f.what());
    }
    // Taking the start of a longer line would encrypt under a passphrase nobody typed.
    if (cut) throw Failure(name, "the passphrase is longer than " + std::to_string(kMaxSecretLine - 1) + " bytes");
  } else {
    std::optional<std::string> first = read_hidden_line("qxenv: passphrase for the age files: ", "passphrase");
    if (!first) throw UsageError("-p: no terminal to ask for the passphrase on: use --passphrase-fd N");
    passphrase = std::move(*first);  // a heap buffer (read_hidden_line reserves one), so no copy stays behind
    if (passphrase.size() > kMaxHiddenLine) {
      throw Failure("/dev/tty", "the passphrase is longer than " + std::to_string(kMaxHiddenLine) + " bytes");
    }
    if (!passphrase.empty() && !confirm_hidden_line("qxenv: passphrase again: ", passphrase, "passphrase")) {
      throw Failure("/dev/tty", "the two passphrases entered differ");
    }
  }
  if (passphrase.empty()) throw UsageError("the passphrase is empty");
  try {
    return qx::age::Encryptor::for_passphrase(
        {reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()}, options.work_factor);
  } catch (const qx::age::AgeError& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

Credentials::Credentials(const Options& options, bool data_from_stdin) : options_(options) {
  check_key_choice(options.key, data_from_stdin);
  // Each would read the others' bytes as its own.
  const bool list_from_stdin = !options.files_from.empty() && is_standard_input(options.files_from);
  const auto readers = static_cast<int>(data_from_stdin) + static_cast<int>(key_from_standard_input(options.key)) +
                       static_cast<int>(list_from_stdin) + static_cast<int>(options.passphrase_fd == STDIN_FILENO) +
                       static_cast<int>(std::ranges::count_if(options.recipient_files, is_standard_input));
  if (readers > 1) {
    throw UsageError(
        "standard input can carry only one of the data, the file list, the key, the passphrase and a recipients "
        "file");
  }
  // Found now, before inputs are checked, as a closed --passphrase-fd is.
  if (options.key.fd >= 0 && ::fcntl(options.key.fd, F_GETFD) < 0) {
    throw UsageError("--key-fd " + std::to_string(options.key.fd) + ": not an open descriptor");
  }
  if (options.key.ring_fd >= 0 && ::fcntl(options.key.ring_fd, F_GETFD) < 0) {
    throw UsageError("--key-ring-fd " + std::to_string(options.key.ring_fd) + ": not an open descriptor");
  }
  if (options.command != Command::kMigrate) return;
  // -p against -r and -R, and --passphrase-fd without -p, are the command line's to refuse.
  if (!options.passphrase && options.recipients.empty() && options.recipient_files.empty()) {
    throw UsageError("migrate needs recipients: -r RECIPIENT, -R FILE or -p (a passphrase)");
  }
  if (options.passphrase_fd >= 0) {
    if (options.passphrase_fd == options.key.fd || options.passphrase_fd == options.key.ring_fd) {
      throw UsageError("the key and the passphrase cannot come from the same descriptor");
    }
    if (::fcntl(options.passphrase_fd, F_GETFD) < 0) {
      throw UsageError("--passphrase-fd " + std::to_string(options.passphrase_fd) + ": not an open descriptor");
    }
  }
  recipients_ = parse_recipients(options);
}

void Credentials::unlock() {
  if (ring_) return;
  try {
    std::vector<qx::Key> keys;
    std::vector<std::string> labels;
    if (options_.key.ring()) {
      for (RingKey& entry : obtain_key_ring(options_.key)) {
        keys.push_back(std::move(entry.key));
        labels.push_back(std::move(entry.label));
      }
    } else {
      keys.push_back(obtain_key(options_.key, options_.command == Command::kSeal));
      labels.emplace_back();
    }
    qx::KeyRing ring(keys);
    if (options_.command == Command::kMigrate) {
      age_.emplace(options_.passphrase ? passphrase_encryptor(options_)
                                       : qx::age::Encryptor::for_recipients(std::move(recipients_)));
    }
    key_labels_ = std::move(labels);
    ring_.emplace(std::move(ring));  // last: a ring means the run has all it needs
  } catch (const Failure& f) {
    // A key or passphrase that cannot be had or used is the command line's to fix, like a missing key file: no
    // file has been worked on yet.
    throw UsageError(display_name(f.file()) + ": " + display_name(f.what()));
  }
}

std::size_t Credentials::parallel_limit(std::size_t wanted) const {
  if (!options_.passphrase || wanted <= 1) return wanted;
  // scrypt takes 128 * r * N bytes (r = 8) for every file it works on at once.
  const std::uint64_t each = std::uint64_t{1024} << options_.work_factor;
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return wanted;
  // Three quarters of what is free, so that the rest of the system keeps some.
  const std::uint64_t room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4 * 3;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room / each, 1, wanted));
}

const qx::Session& Credentials::session() const { return ring().session(0); }

const qx::KeyRing& Credentials::ring() const {
  if (!ring_) throw std::logic_error("credentials used before unlock()");
  return *ring_;
}

}  // namespace qxenv
