// Reading the key from its source, wiping every copy made on the way.
#include "cli/key_source.h"

#include <qxenvelope/error.h>
#include <qxenvelope/wipe.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/path_identity.h"
#include "cli/secret_line.h"
#include "cli/terminal.h"

namespace qxenv {
namespace {

// The key text ends at its first zero byte, so a key file starting with one gives the empty key too.
bool key_text_is_empty(const qx::Key& key) noexcept { return !key.is_unkeyed() && key.key_text().empty(); }

// A key text ends at its first zero byte, as the component reads it; the line is passed on whole.
qx::Key key_from_stream(FileStream stream) {
  std::string line;
  try {
    // A read failure keeps the file it names and gains the prefix "cannot read the key:".
    line = first_line_from(stream);
  } catch (const Failure& f) {
    throw Failure(f.file(), std::string("cannot read the key: ") + f.what());
  }
  // The line is wiped on every exit from here on, also when text_until_zero throws.
  const ScopedWipe wipe_line(line);
  return qx::Key::text_until_zero(line);
}

qx::Key key_from_file(const std::string& path) {
  // The optional lets an open failure become a UsageError, while read failures in key_from_stream
  // stay Failures.
  std::optional<FileStream> stream;
  try {
    stream.emplace(FileStream::open_for_read(path));
  } catch (const Failure& f) {
    throw UsageError(display_name(path) + ": cannot read key file: " + f.what());
  }
  return key_from_stream(std::move(*stream));
}

// A ring of the most keys, each of the longest text, is under 16 KiB; anything far larger is not a key ring.
constexpr std::size_t kKeyRingLimit = std::size_t{64} << 10;

constexpr const char* kEmptyKeyAdvice =
    "the key is empty: envelopes written with the empty key text are opened with --empty-key";

// Refused at the first entry, so that nobody types a long key twice for nothing.
qx::Key key_of_entry(const std::string& entry) {
  std::optional<qx::Key> key;
  try {
    key.emplace(qx::Key::text_until_zero(entry));
  } catch (const qx::Error& e) {
    // A qx::Error from the entered text, such as one too long, is reported against /dev/tty.
    throw Failure("/dev/tty", e.what());
  }
  // The empty key is refused before asking for confirmation.
  if (key_text_is_empty(*key)) throw UsageError(kEmptyKeyAdvice);
  return std::move(*key);
}

qx::Key key_from_prompt(bool confirm) {
  std::optional<std::string> first = read_hidden_line("qxenv: key: ", "key");
  // An empty optional from read_hidden_line leads to this message, which says there is no terminal
  // to ask on.
  if (!first) {
    throw UsageError(
        "no key given and no terminal to ask on: use --key-file FILE, --key-fd N, --key-env NAME, --default-key, "
        "--empty-key or --unkeyed");
  }
  const ScopedWipe wipe_first(*first);
  qx::Key key = key_of_entry(*first);
  // The second entry is compared with the first entry's full text, not with the key made from it.
  if (confirm && !confirm_hidden_line("qxenv: key again: ", *first, "key")) {
    throw Failure("/dev/tty", "the two keys entered differ");
  }
  return key;
}

std::string key_source_name(const KeyChoice& choice) {
  if (choice.file_given) return choice.file == "-" ? "<stdin>" : choice.file;
  if (choice.environment_given) return "$" + choice.environment;
  if (choice.fd >= 0) return "key descriptor " + std::to_string(choice.fd);
  return "/dev/tty";
}

}  // namespace

bool key_given(const KeyChoice& choice) noexcept {
  // A key ring counts as a key source too.
  return choice.file_given || choice.environment_given || choice.fd >= 0 || choice.factory_default || choice.unkeyed ||
         choice.empty_key || choice.ring();
}

bool key_from_standard_input(const KeyChoice& choice) {
  // Descriptor 0 counts whether it is given as a number or through a file naming standard input,
  // for the key and for the ring.
  return choice.fd == STDIN_FILENO || (choice.file_given && is_standard_input(choice.file)) ||
         choice.ring_fd == STDIN_FILENO || (choice.ring_file_given && is_standard_input(choice.ring_file));
}

void check_key_choice(const KeyChoice& choice, bool data_from_stdin) {
  if (choice.file_given && choice.file.empty()) throw UsageError("--key-file needs a file name");
  if (choice.environment_given && choice.environment.empty()) throw UsageError("--key-env needs a variable name");
  if (choice.ring_file_given && choice.ring_file.empty()) throw UsageError("--key-ring needs a file name");
  if (!data_from_stdin) return;
  if (key_from_standard_input(choice)) {
    throw UsageError(
        "the key and the data cannot both come from standard input: give the data as a file, or the key with "
        "--key-fd N on another descriptor");
  }
}

qx::Key obtain_key(const KeyChoice& choice, bool confirm) {
  // The first flag set wins in this order: unkeyed, factory default, empty key, then key file,
  // descriptor, environment variable and prompt.
  if (choice.unkeyed) {
    return qx::Key::unkeyed();
  }
  if (choice.factory_default) {
    return qx::Key::factory_default();
  }
  if (choice.empty_key) {
    return qx::Key::text("");
  }
  const auto read_key = [&] {
    if (choice.file_given) {
      return key_from_file(choice.file);
    }
    if (choice.fd >= 0) {
      // The adopted descriptor is closed once its key has been read.
      return key_from_stream(FileStream::adopt(choice.fd, key_source_name(choice)));
    }
    if (choice.environment_given) {
      const char* value = std::getenv(choice.environment.c_str());
      if (value == nullptr) {
        throw UsageError("environment variable " + display_name(choice.environment) + " is not set");
      }
      return qx::Key::text_until_zero(value);
    }
    return key_from_prompt(confirm);
  };
  std::optional<qx::Key> key;
  try {
    key.emplace(read_key());
  } catch (const qx::Error& e) {  // too long
    throw Failure(key_source_name(choice), e.what());
  }
  if (key_text_is_empty(*key)) throw UsageError(display_name(key_source_name(choice)) + ": " + kEmptyKeyAdvice);
  return std::move(*key);
}

std::vector<RingKey> obtain_key_ring(const KeyChoice& choice) {
  const std::string source =
      choice.ring_file_given ? input_name(choice.ring_file) : "key ring descriptor " + std::to_string(choice.ring_fd);
  std::vector<std::uint8_t> bytes;
  // The wipe refers to `bytes` itself, so it wipes whatever the vector holds when this function
  // ends, including the bytes assigned from read_all.
  const ScopedWipe wipe_bytes(bytes);
  try {
    FileStream stream = choice.ring_file_given ? FileStream::open_for_read(choice.ring_file)
                                               : FileStream::adopt(choice.ring_fd, source);
    bytes = stream.read_all(kKeyRingLimit);
  } catch (const Failure& f) {
    throw UsageError(display_name(source) + ": cannot read the key ring: " + f.what());
  }
  // read_all returns one byte past the limit to show excess, so an input of 65537 bytes or more is
  // refused here.
  if (bytes.size() > kKeyRingLimit) throw UsageError(display_name(source) + ": not a key ring (over 64 KiB)");
  return parse_key_ring({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, source);
}

}  // namespace qxenv
