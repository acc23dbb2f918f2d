// The temporary files of outputs being written, so that an interrupted run can wipe and remove them all.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace qxenv {

class TemporaryFiles {
 public:
  [[nodiscard]] static TemporaryFiles& instance();

  void add(const std::string& path);
  // Runs `rename` (which gives 0 or an errno) with no interruption able to remove the file meanwhile; on success
  // the file has its final name and is no longer ours. Returns what `rename` gave.
  int publish(const std::string& path, const std::function<int()>& rename);
  // Wipes and removes one temporary file.
  void discard(const std::string& path);
  // Wipes and removes every temporary file; what the signal path calls before the process ends. No file is
  // published after it.
  void discard_all();

 private:
  TemporaryFiles() = default;

  std::mutex mutex_;
  std::set<std::string> paths_;
  bool closed_ = false;
};

// Overwrites the file's bytes with zeros (it may hold plaintext) and unlinks it.
void wipe_and_remove(const std::string& path) noexcept;

}  // namespace qxenv
