// Ending a run cleanly on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
#pragma once

namespace qxenv {

// From here on those signals are taken by a thread of their own, which closes the temporary-file registry (every
// temporary output file wiped and removed; a thread that would make, publish or discard one from then on waits
// for the end instead, saying nothing), gives the terminal back its settings if a key prompt is open, clears the
// progress line, and ends the process with 128 + the signal's number (130 for SIGINT, 143 for SIGTERM). Outputs
// published before stay; nothing is published after. Call once, before any other thread starts.
void end_cleanly_on_signals();

}  // namespace qxenv
