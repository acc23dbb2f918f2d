// qxenv survey: what an archive holds, counted, before a migration.
#pragma once

#include <string>
#include <vector>

#include "cli/credentials.h"
#include "cli/options.h"

namespace qxenv {

// Looks at every envelope the inputs name (files, folders with -r, --files-from, or the records of --records
// streams): its text form, its structure, and with a key or key ring which key opens it; counts it all, with the
// byte-identical copies. Prints one JSON object per item and a summary object (--json) or a summary for people,
// and writes the HTML report (--html). Without a key only the structure is surveyed and nothing is asked for.
// kExitOk when every item opened (or, without a key, every structure was sound), kExitFailed otherwise.
[[nodiscard]] int run_survey(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs);

}  // namespace qxenv
