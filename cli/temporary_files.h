// The files outputs are written into before they are published, and the registry that lets an interrupted run
// wipe them all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace qxenv {

class TemporaryFiles;

// One output being written. Where the file system has them (ext4, xfs, btrfs, tmpfs) it is an unnamed file in the
// output's folder (O_TMPFILE): it has no name until it is published, and a process that dies, however it dies,
// leaves nothing behind. Elsewhere it is a file ".NAME.qxenv-XXXXXX" beside the output, registered before its first
// byte and locked (an open-file-description lock) for as long as this process has it open, so that a later run can
// tell it from the leftover of a killed one (remove_left_behind). Its descriptor stays open until it is published
// or discarded; without publication it is wiped and removed when the object ends.
class TemporaryFile {
 public:
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // Each throws Failure naming the output, with the system's message.
  void write_all(std::span<const std::uint8_t> bytes);
  void set_mode(mode_t mode);
  void sync();

  // Whether the file has a name of its own (the fallback); its name, empty when unnamed.
  [[nodiscard]] bool named() const noexcept { return !temp_.empty(); }
  [[nodiscard]] const std::string& temporary_name() const noexcept { return temp_; }

  // Gives the file the name `path`: without `replace`, only where nothing is (EEXIST otherwise); with it, over
  // what is there, by a rename (an unnamed file is first linked to a temporary name beside `path`, which holds it
  // only for that instant). 0 or an errno. Only within TemporaryFiles::publish, which holds the registry's lock.
  [[nodiscard]] int take_name(const std::string& path, bool replace);

 private:
  friend class TemporaryFiles;
  TemporaryFile(TemporaryFiles* registry, std::uint64_t id, int fd, std::string temp, std::string label) noexcept;

  TemporaryFiles* registry_;
  std::uint64_t id_;
  int fd_;
  std::string temp_;   // the fallback's name; empty for an unnamed file
  std::string label_;  // the output, as messages name it
};

// The registry of the files being written. Every change to it (a file made, published or discarded) happens under
// its lock, and once discard_all has closed it, nothing changes any more: a thread that would make, publish or
// discard a file waits for the end of the process instead, which comes right after (the signal path). One
// instance serves the tool; tests may make their own.
class TemporaryFiles {
 public:
  [[nodiscard]] static TemporaryFiles& instance();
  TemporaryFiles() = default;
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;

  // A new file for the output `target` in its folder (`label` names the output in messages): unnamed where the
  // file system allows, else named beside it. Mode 0600 until set_mode. Throws Failure naming `label`.
  [[nodiscard]] TemporaryFile create(const std::string& target, const std::string& label);
  // As create, never unnamed: the fallback, for the tests of that path.
  [[nodiscard]] TemporaryFile create_named(const std::string& target, const std::string& label);

  // Runs `name_it` (which gives 0 or an errno, typically through take_name) with no interruption able to discard
  // the file meanwhile; on success the file has its name and is no longer ours (its descriptor is closed). Returns
  // what `name_it` gave; on failure the file stays registered, to be discarded.
  int publish(TemporaryFile& file, const std::function<int(TemporaryFile&)>& name_it);
  // publish for several files under one hold of the lock, `name_it(i)` naming files[i]: an interruption finds all
  // of them published or none. The results, in order.
  [[nodiscard]] std::vector<int> publish_all(std::span<TemporaryFile* const> files,
                                             const std::function<int(std::size_t)>& name_it);

  // Wipes and removes every file; what the signal path calls before the process ends. No file is made, published
  // or discarded after it.
  void discard_all();
  // How many files are registered now.
  [[nodiscard]] std::size_t size();

 private:
  friend class TemporaryFile;
  struct Entry {
    int fd;
    std::string temp;
  };
  TemporaryFile make(const std::string& target, const std::string& label, bool allow_unnamed);
  void discard(TemporaryFile& file) noexcept;
  void unregister_locked(TemporaryFile& file) noexcept;
  // Where a closed registry sends a thread: it waits for the process to end.
  [[noreturn]] static void wait_for_the_end(std::unique_lock<std::mutex>& lock) noexcept;

  std::mutex mutex_;
  std::map<std::uint64_t, Entry> files_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

// Wipes and removes the temporary files a killed run left in `folder`: files named ".NAME.qxenv-XXXXXX", regular,
// ours (the effective user's), and not locked by a live process (which a file of a running qxenv always is). A
// file that has another name too (a run killed halfway through giving it its name) loses the temporary name only,
// unwiped. Returns how many were removed; a folder that cannot be read removes none.
[[nodiscard]] std::size_t remove_left_behind(const std::string& folder);

// Whether `name` has the form of a temporary file's name, ".NAME.qxenv-XXXXXX".
[[nodiscard]] bool is_temporary_name(const std::string& name) noexcept;

}  // namespace qxenv
