// Progress drawing with carriage returns and an erase-line sequence.
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace qxenv {
namespace {

constexpr std::size_t kMaxBarWidth = 40;
constexpr std::size_t kMinBarWidth = 8;

// Columns left free after the line: a terminal echoes Ctrl-C as "^C" after it.
constexpr std::size_t kEchoRoom = 3;

// Whether a progress line is on screen, for the path that ends a run on a signal (which must not wait for the lock).
std::atomic<bool> g_drawn{false};
// Set on that path: no worker draws the line again in the moment before the process ends.
std::atomic<bool> g_stopped{false};

// Columns of the terminal on standard error, read anew each time: the window may be resized meanwhile.
std::size_t terminal_columns() noexcept {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

void Progress::clear_after_interruption() noexcept {
  g_stopped.store(true);
  if (g_drawn.exchange(false)) {
    static constexpr char kClear[] = "\r\033[K";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
}

Progress::Progress(Style style, std::size_t total, const char* unit, bool enabled)
    : style_(style), total_(total), unit_(unit), enabled_(enabled && (style == Style::kRate || total > 0)) {
  g_stopped.store(false);  // a display of its own (one a run; more in tests)
  const std::lock_guard<std::mutex> lock(mutex_);
  if (enabled_ && style_ == Style::kBar) draw_locked();
}

Progress::~Progress() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) clear_locked();
}

void Progress::advance(std::size_t items) {
  const std::lock_guard<std::mutex> lock(mutex_);
  done_ += items;
  if (enabled_) draw_locked();
}

void Progress::print(const std::string& line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) clear_locked();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (enabled_) draw_locked();
}

void Progress::draw_locked() {
  if (g_stopped.load()) return;  // the run is ending on a signal, which took the line off the screen
  // Never wider than the terminal, less room for the "^C" it echoes when interrupted: a line that wraps cannot be
  // redrawn or cleared in place, and a pane may be only a few dozen columns wide.
  const std::size_t columns = terminal_columns();
  const std::size_t fit = columns > kEchoRoom ? columns - kEchoRoom : 0;
  if (fit == 0) return;
  std::string text;
  if (style_ == Style::kRate) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char rate[96];
    std::snprintf(rate, sizeof rate, "%zu %s, %.0f/s", done_, unit_,
                  seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
    text = rate;
  } else {
    const std::string count = std::to_string(done_) + "/" + std::to_string(total_);
    const std::size_t room = fit > count.size() + 3 ? fit - count.size() - 3 : 0;
    const std::size_t width = std::min(kMaxBarWidth, room);
    if (width >= kMinBarWidth) {
      const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
      // Appended piece by piece: GCC 12 misreads the temporaries of a chain of + as overlapping copies.
      text += '[';
      text.append(filled, '#');
      text.append(width - filled, '.');
      text += "] ";
    }
    text += count;
  }
  if (text.size() > fit) text.resize(fit);
  std::string line = "\r";
  line += text;
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
  g_drawn.store(true);
}

void Progress::clear_locked() {
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
  g_drawn.store(false);
}

}  // namespace qxenv
