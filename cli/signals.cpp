// A thread that waits for the ending signals, so that the clean-up may take locks and touch files.
#include "cli/signals.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/progress.h"
#include "cli/temporary_files.h"
#include "cli/terminal.h"

namespace qxenv {

void end_cleanly_on_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  // Blocked here, and so in every thread started later: only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    TemporaryFiles::instance().discard_all();
    restore_terminal_after_interruption();
    Progress::clear_after_interruption();
    ::_exit(128 + sig);
  }).detach();
}

}  // namespace qxenv
