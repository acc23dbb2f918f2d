// The controlling terminal: asking for a key without echo, and whether a standard stream is a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qxenv {

// Longest entry kept at a prompt; a longer line is read to its end, and what is returned is longer than this.
inline constexpr std::size_t kMaxHiddenLine = 1024;

// Writes `prompt` to /dev/tty and reads one line from it with echo off (restored afterwards, also on failure).
// nullopt when the process has no terminal; Failure ("no <what> was entered") at the end of input. The caller
// wipes the returned text.
[[nodiscard]] std::optional<std::string> read_hidden_line(const char* prompt, const char* what);

// Asks for a secret a second time, as read_hidden_line does; true when the entry equals `first`. The second entry
// is wiped, also when reading it fails.
[[nodiscard]] bool confirm_hidden_line(const char* prompt, const std::string& first, const char* what);

// Gives the terminal its settings back if a prompt is open; for the path that ends a run on a signal.
void restore_terminal_after_interruption() noexcept;

[[nodiscard]] bool stdout_is_terminal() noexcept;
[[nodiscard]] bool stderr_is_terminal() noexcept;

}  // namespace qxenv
