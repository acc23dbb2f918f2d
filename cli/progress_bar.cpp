// Progress bar drawing with carriage returns and an erase-line sequence.
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace qxenv {
namespace {

constexpr std::size_t kMaxBarWidth = 40;
constexpr std::size_t kMinBarWidth = 8;

// Whether a bar is on screen, for the path that ends a run on a signal (which must not wait for the lock).
std::atomic<bool> g_bar_drawn{false};

// Columns of the terminal on standard error, read anew each time: the window may be resized meanwhile.
std::size_t terminal_columns() noexcept {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

void ProgressBar::clear_after_interruption() noexcept {
  if (g_bar_drawn.exchange(false)) {
    static constexpr char kClear[] = "\r\033[K";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
}

ProgressBar::ProgressBar(std::size_t total, bool enabled) : total_(total), enabled_(enabled && total > 0) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (enabled_) draw_locked();
}

ProgressBar::~ProgressBar() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) clear_locked();
}

void ProgressBar::advance() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (enabled_) draw_locked();
}

void ProgressBar::print(const std::string& line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) clear_locked();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (enabled_) draw_locked();
}

void ProgressBar::draw_locked() {
  // Never wider than the terminal: a line that wraps cannot be redrawn in place.
  const std::string count = std::to_string(done_) + "/" + std::to_string(total_);
  const std::size_t columns = terminal_columns();
  const std::size_t room = columns > count.size() + 4 ? columns - count.size() - 4 : 0;
  const std::size_t width = std::min(kMaxBarWidth, room);
  std::string line = "\r";
  if (width >= kMinBarWidth) {
    const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
    // Appended piece by piece: GCC 12 misreads the temporaries of a chain of + as overlapping copies.
    line += '[';
    line.append(filled, '#');
    line.append(width - filled, '.');
    line += "] ";
  }
  line += count.substr(0, columns > 1 ? columns - 1 : 0);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
  g_bar_drawn.store(true);
}

void ProgressBar::clear_locked() {
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
  g_bar_drawn.store(false);
}

}  // namespace qxenv
