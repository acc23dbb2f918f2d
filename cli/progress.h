// The one progress line on standard error: a bar of files for batch runs, a count and rate for record streams.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace qxenv {

// Thread-safe. When disabled (standard error is not a terminal, or -q) only the lines passed to print() appear.
// The line is taken off the screen when the display ends, and by the signal path when a run is cut short.
class Progress {
 public:
  // "[####....] done/total", fitting the terminal's width (with room for the "^C" of an interruption, so that the
  // line never wraps and can always be cleared); drawn at once. Both styles are cut to fit narrow terminals.
  [[nodiscard]] static Progress bar(std::size_t total, bool enabled) { return {Style::kBar, total, "", enabled}; }
  // "done UNIT, rate/s", drawn from the first advance.
  [[nodiscard]] static Progress rate(const char* unit, bool enabled) { return {Style::kRate, 0, unit, enabled}; }
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `items` more done.
  void advance(std::size_t items = 1);
  // Prints `line` (without newline) on standard error above the progress line.
  void print(const std::string& line);

  // Takes any progress line off the screen without waiting for a lock; for the path that ends a run on a signal.
  static void clear_after_interruption() noexcept;

 private:
  enum class Style { kBar, kRate };
  Progress(Style style, std::size_t total, const char* unit, bool enabled);
  void draw_locked();
  void clear_locked();

  std::mutex mutex_;
  Style style_;
  std::size_t total_;
  const char* unit_;
  std::size_t done_ = 0;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace qxenv
