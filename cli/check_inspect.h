// check and inspect: reports on envelopes on standard output, with no data written anywhere.
#pragma once

#include <string>
#include <vector>

#include "cli/credentials.h"
#include "cli/options.h"

namespace qxenv {

// Opens every envelope with the key and throws the data away: whether the key is the right one, without writing
// a byte of plaintext anywhere. Returns the exit status; throws Failure for an input that cannot be read before
// the key is asked for.
[[nodiscard]] int run_check(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs);

// The header of each envelope and whether its structure is readable, as text or JSON. Returns the exit status.
[[nodiscard]] int run_inspect(const Options& options, const std::vector<std::string>& inputs);

}  // namespace qxenv
