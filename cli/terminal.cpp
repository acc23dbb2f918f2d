// Reading a key from the terminal with echo off.
#include "cli/terminal.h"

#include <fcntl.h>
#include <qxenvelope/wipe.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "cli/failure.h"

namespace qxenv {
namespace {

class TerminalFd {
 public:
  TerminalFd() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TerminalFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalFd(const TerminalFd&) = delete;
  TerminalFd& operator=(const TerminalFd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// The prompt in progress, for the signal paths: the thread that ends the run on Ctrl-C gives the terminal its
// settings back, and a stop (Ctrl-Z) turns echo on while stopped and off again, with the prompt redrawn, on
// resumption, as readpassphrase does. tcsetattr, write and sigaction are async-signal-safe. Only one prompt runs
// at a time, before any worker thread exists.
std::atomic<int> g_prompt_fd{-1};
termios g_saved{};
termios g_quiet{};
const char* g_prompt = "";

void write_text(int fd, const char* text) noexcept;

extern "C" void stop_with_echo_on(int sig) {
  const int saved_errno = errno;
  const int fd = g_prompt_fd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(sig, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(sig);  // stops here until SIGCONT
  ::sigaction(sig, &ours, nullptr);
  if (fd >= 0) {
    ::tcsetattr(fd, TCSAFLUSH, &g_quiet);
    write_text(fd, "\n");
    write_text(fd, g_prompt);
  }
  errno = saved_errno;
}

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Echo off for its lifetime; restored on a stop and by an ending signal meanwhile.
class EchoOff {
 public:
  EchoOff(int fd, const char* prompt) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) {
      return;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    g_saved = saved_;
    g_quiet = quiet;
    g_prompt = prompt;
    g_prompt_fd.store(fd_);
    struct sigaction stop {};
    stop.sa_handler = stop_with_echo_on;
    sigemptyset(&stop.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &stop, &previous_[i]);
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_prompt_fd.load() == fd_) {
      for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
      g_prompt_fd.store(-1);
    }
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kStopSignals)]{};
  bool active_ = false;
};

void write_text(int fd, const char* text) noexcept {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> read_hidden_line(const char* prompt, const char* what) {
  const TerminalFd tty;
  if (tty.get() < 0) {
    return std::nullopt;
  }
  std::string line;
  line.reserve(kMaxHiddenLine + 1);  // no reallocation, so no stray copies of the secret
  bool complete = false;
  {
    const EchoOff quiet(tty.get(), prompt);
    write_text(tty.get(), prompt);
    unsigned char c = 0;
    for (;;) {
      const ssize_t n = ::read(tty.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') {
        complete = n > 0 || !line.empty();
        break;
      }
      // Past the limit the line is read on but not kept, so that its rest does not answer the next prompt.
      if (line.size() <= kMaxHiddenLine) line.push_back(static_cast<char>(c));
    }
    c = 0;
    write_text(tty.get(), "\n");
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!complete && line.empty()) {
    throw Failure("/dev/tty", std::string("no ") + what + " was entered");
  }
  return line;
}

void restore_terminal_after_interruption() noexcept {
  const int fd = g_prompt_fd.exchange(-1);
  if (fd >= 0) {
    ::tcsetattr(fd, TCSANOW, &g_saved);
    write_text(fd, "\n");
  }
}

bool stdout_is_terminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

bool confirm_hidden_line(const char* prompt, const std::string& first, const char* what) {
  std::optional<std::string> second = read_hidden_line(prompt, what);
  if (!second) return false;
  const bool same = *second == first;
  second->resize(second->capacity());
  qx::secure_wipe(second->data(), second->size());
  return same;
}

}  // namespace qxenv
