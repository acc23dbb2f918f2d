// check and inspect, one report per input, failures on standard error as they come.
#include "cli/check_inspect.h"

#include <qxenvelope/envelope.h>
#include <qxenvelope/key_ring.h>

#include <cstdio>

#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/inspect_report.h"
#include "cli/messages.h"
#include "cli/operations.h"

namespace qxenv {

int run_check(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  // Every input is checked first, so that one that cannot be read throws Failure out of run_check
  // before unlock asks for the key.
  for (const std::string& input : inputs) FileStream::check_readable(input);
  credentials.unlock();
  const qx::KeyRing& keys = credentials.ring();
  int status = kExitOk;
  for (const std::string& input : inputs) {
    try {
      const std::vector<std::uint8_t> envelope = read_envelope(input, options);
      // Only the match is kept: the opened data is dropped at the end of this statement, so no
      // plaintext is written anywhere.
      const qx::RingMatch match = open_with_keys(keys, envelope, input_name(input)).match;
      if (!options.quiet) {
        std::printf("%s: opens, %s\n", display_name(input_name(input)).c_str(),
                    describe_match(match, credentials.key_labels()).c_str());
      }
    } catch (const Failure& f) {
      // A failed input is reported and marks the run failed, but the loop goes on to the next
      // input.
      print_failure(f.file(), f.what());
      status = kExitFailed;
    }
  }
  return finish_standard_output(status);
}

int run_inspect(const Options& options, const std::vector<std::string>& inputs) {
  int status = kExitOk;
  bool first = true;
  for (const std::string& input : inputs) {
    try {
      const std::vector<std::uint8_t> envelope = read_envelope(input, options);
      const qx::EnvelopeInfo info = qx::inspect(envelope);
      const std::string report =
          options.json ? describe_envelope_json(input_name(input), info) : describe_envelope(input_name(input), info);
      // A blank line separates text reports, with none before the first; JSON reports stand one a
      // line, so they get none.
      std::fputs(first || options.json ? "" : "\n", stdout);
      std::fputs(report.c_str(), stdout);
      // Flushed so that the report is out before any failure printed for the same input on
      // standard error.
      std::fflush(stdout);
      first = false;
      // A damaged structure still gets its report above, and then counts as a failure of the run.
      if (!info.structure_ok()) {
        print_failure(input_name(input), std::string(qx::error_message(info.structure_code)));
        status = kExitFailed;
      }
    } catch (const Failure& f) {
      print_failure(f.file(), f.what());
      status = kExitFailed;
    }
  }
  // A report that did not arrive is a failure like any other.
  return finish_standard_output(status);
}

}  // namespace qxenv
