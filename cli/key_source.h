// Where the key of a seal or open comes from: a key file, an environment variable, the factory default, the
// unkeyed state, or a prompt on the terminal. Never the command line itself, where process lists would show it.
#pragma once

#include <qxenvelope/key.h>

#include <string>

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
};

// Whether the key is read from standard input (--key-fd 0, or --key-file naming it in any spelling).
[[nodiscard]] bool key_from_standard_input(const KeyChoice& choice);

// Throws UsageError when the key would be read from the standard input that also carries the data
// (`data_from_stdin`), or a source is named by an empty string.
void check_key_choice(const KeyChoice& choice, bool data_from_stdin);

// Resolves the choice into a key and checks its length. Throws UsageError when no source is given and there is
// no terminal to ask on, the named environment variable is not set, the key file cannot be opened, or the key is
// empty without --empty-key; Failure naming the source when the key cannot be read or is too long or, with
// `confirm`, the two entries at the prompt differ (which Credentials::unlock reports as usage errors too).
[[nodiscard]] qx::Key obtain_key(const KeyChoice& choice, bool confirm);

}  // namespace qxenv
