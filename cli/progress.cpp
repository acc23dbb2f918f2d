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

// Whether a progress line is on screen, for the path that ends a run on a signal (which must not wait for the lock).
std::atomic<bool> g_drawn{false};

// Columns of the terminal on standard error, read anew each time: the window may be resized meanwhile.
std::size_t terminal_columns() noexcept {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

void Progress::clear_after_interruption() noexcept {
  if (g_drawn.exchange(false)) {
    static constexpr char kClear[] = "\r\033[K";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
}

Progress::Progress(Style style, std::size_t total, const char* unit, bool enabled)
    : style_(style), total_(total), unit_(unit), enabled_(enabled && (style == Style::kRate || total > 0)) {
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
  if (style_ == Style::kRate) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%zu %s, %.0f/s\033[K", done_, unit_,
                 seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
  } else {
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
  }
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
