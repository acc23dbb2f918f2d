// Where the key of a seal or open comes from: a key file, an environment variable, the factory default, the
// unkeyed state, or a prompt on the terminal. Never the command line itself, where process lists would show it.
#pragma once

#include <qxenvelope/key.h>

#include <string>
#include <vector>

#include "cli/key_ring_file.h"

namespace qxenv {

struct KeyChoice {
  std::string file;         // --key-file ("-" is standard input)
  bool file_given = false;  // --key-file was given, even as ""
  std::string environment;  // --key-env
  bool environment_given = false;
  int fd = -1;  // --key-fd
  bool factory_default = false;
  bool unkeyed = false;
  bool empty_key = false;  // --empty-key: the empty key text, which is valid but never taken by accident
  std::string ring_file;   // --key-ring: several keys, one a line ("-" is standard input)
  bool ring_file_given = false;
  int ring_fd = -1;  // --key-ring-fd

  [[nodiscard]] bool ring() const noexcept { return ring_file_given || ring_fd >= 0; }
};

// Whether any key source was chosen (a survey without one looks at structure only).
[[nodiscard]] bool key_given(const KeyChoice& choice) noexcept;

// Whether the key or key ring is read from standard input (descriptor 0, or a file naming it in any spelling).
[[nodiscard]] bool key_from_standard_input(const KeyChoice& choice);

// Throws UsageError when the key would be read from the standard input that also carries the data
// (`data_from_stdin`), or a source is named by an empty string.
void check_key_choice(const KeyChoice& choice, bool data_from_stdin);

// Resolves the choice into a key and checks its length. Throws UsageError when no source is given and there is
// no terminal to ask on, the named environment variable is not set, the key file cannot be opened, or the key is
// empty without --empty-key; Failure naming the source when the key cannot be read or is too long or, with
// `confirm`, the two entries at the prompt differ (which Credentials::unlock reports as usage errors too).
[[nodiscard]] qx::Key obtain_key(const KeyChoice& choice, bool confirm);

// Reads the key ring the choice names (--key-ring or --key-ring-fd); the file's bytes are wiped once parsed.
// Throws UsageError as parse_key_ring does, or when the ring cannot be read.
[[nodiscard]] std::vector<RingKey> obtain_key_ring(const KeyChoice& choice);

}  // namespace qxenv
