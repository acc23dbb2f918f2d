// Interrupting an open batch at random moments with SIGINT, SIGTERM and SIGKILL, with unnamed temporary files
// (O_TMPFILE) and without them (the fallback, qxenv run through tests/cli/without_o_tmpfile, which makes every
// O_TMPFILE open fail as a file system without them does). After each interruption the output folder holds only
// complete, correct outputs and no temporary file (but for the named temporaries a SIGKILL leaves in the fallback,
// which the rerun removes); a rerun with --skip-existing completes the batch and counts exactly what it did and
// skipped; and a watcher on the folder sees no output name appear with anything but its complete data, nor any
// data written under an output's name. The long campaign (3000 files, 30 interruptions a signal) is
// tools/run-interrupt-campaign.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/temporary_files.h"
#include "support/run_tool.h"

namespace qxenv::test {
namespace {

// Watches a folder while a run writes into it: every name that appears is read at once and compared with what it
// should hold; temporary names are counted; a write under an output's name is a violation.
class Watcher {
 public:
  Watcher(const std::filesystem::path& folder, const std::map<std::string, std::string>& expected)
      : folder_(folder), expected_(expected), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY) < 0) {
      throw std::runtime_error("no inotify watch on " + folder.string());
    }
    thread_ = std::thread([this] {
      while (!stop_.load()) drain(20);
      drain(0);
    });
  }
  ~Watcher() { stop(); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void stop() {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
      ::close(fd_);
    }
  }
  [[nodiscard]] const std::vector<std::string>& violations() const { return violations_; }
  [[nodiscard]] std::size_t temporaries_seen() const { return temporaries_; }

 private:
  void drain(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
      alignas(inotify_event) char buffer[64 * 1024];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) violations_.emplace_back("inotify queue overflow: events lost");
        if (event->len == 0) continue;
        see(event->name, event->mask);
      }
      timeout_ms = 0;
    }
  }

  void see(const std::string& name, std::uint32_t mask) {
    if (name.starts_with('#')) return;  // an unnamed file's own name in the kernel, never in the folder
    if (qxenv::is_temporary_name(name)) {
      if ((mask & IN_CREATE) != 0) ++temporaries_;
      return;
    }
    const auto it = expected_.find(name);
    if (it == expected_.end()) {
      violations_.push_back("unexpected name " + name);
    } else if ((mask & IN_MODIFY) != 0) {
      violations_.push_back(name + ": written under its name");
    } else if (const std::string held = read_file(folder_ / name); held != it->second) {
      violations_.push_back(name + ": appeared with " + std::to_string(held.size()) + " bytes, not its " +
                            std::to_string(it->second.size()));
    }
  }

  std::filesystem::path folder_;
  const std::map<std::string, std::string>& expected_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::string> violations_;
  std::size_t temporaries_ = 0;
};

class Interrupt : public testing::Test {
 protected:
  static constexpr int kFiles = 300;

  void SetUp() override {
    std::filesystem::create_directories(dir / "in");
    std::mt19937 random(20240611);
    for (int i = 0; i < kFiles; ++i) {
      std::string data(1 + random() % 3000, '\0');
      for (char& c : data) c = static_cast<char>(random());
      const std::string name = "f" + std::to_string(i);
      write_file(dir / ("in/" + name), data);
      expected_[name] = data;
    }
    std::vector<std::string> seal{"seal", "--default-key", "--crc", "-q", "--out-dir", dir / "envs"};
    for (int i = 0; i < kFiles; ++i) seal.push_back(dir / ("in/f" + std::to_string(i)));
    const RunResult sealed = run_qxenv(seal);
    ASSERT_EQ(sealed.exit_code, kOk) << sealed.err;
  }

  [[nodiscard]] std::vector<std::string> open_args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"open", "--default-key", "-j", "2", "--out-dir", dir / "ob"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (int i = 0; i < kFiles; ++i) args.push_back(dir / ("envs/f" + std::to_string(i) + ".qx"));
    return args;
  }

  // qxenv, or qxenv as if no file system had unnamed files.
  static RunResult run(bool fallback, const std::vector<std::string>& args, const RunOptions& options = {}) {
    if (!fallback) return run_qxenv(args, options);
    std::vector<std::string> wrapped{QXENV_BINARY};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_program(QXENV_WITHOUT_O_TMPFILE, wrapped, options);
  }

  // The folder's outputs (each checked complete and correct) and its temporary files.
  struct Contents {
    std::size_t outputs = 0;
    std::size_t temporaries = 0;
  };
  Contents examine_outputs() {
    Contents contents;
    for (const std::string& name : list_dir(dir / "ob")) {
      if (qxenv::is_temporary_name(name)) {
        ++contents.temporaries;
        continue;
      }
      const auto it = expected_.find(name);
      if (it == expected_.end()) {
        ADD_FAILURE() << "unexpected name " << name;
        continue;
      }
      ++contents.outputs;
      EXPECT_EQ(read_file(dir / ("ob/" + name)), it->second) << name << " is not complete and correct";
    }
    return contents;
  }

  // One run interrupted after `delay_ms` by `sig`, what it left checked, then a rerun with --skip-existing that
  // completes the batch.
  void interrupt_once(bool fallback, int sig, int delay_ms) {
    SCOPED_TRACE(std::string(fallback ? "fallback, " : "unnamed files, ") + strsignal(sig) + " after " +
                 std::to_string(delay_ms) + " ms");
    std::filesystem::remove_all(dir / "ob");
    std::filesystem::create_directories(dir / "ob");
    Watcher watcher(dir / "ob", expected_);
    const RunResult r = run(fallback, open_args({"-q"}), {.signal_after_ms = delay_ms, .signal = sig});
    watcher.stop();
    for (const std::string& v : watcher.violations()) ADD_FAILURE() << v;
    if (!fallback) {
      EXPECT_EQ(watcher.temporaries_seen(), 0u) << "no temporary file ever has a name";
    }
    if (sig == SIGKILL) {
      EXPECT_TRUE(r.exit_code == -1 || r.exit_code == kOk) << r.exit_code;
    } else {
      // -1: the signal came before the run could take it (it then had made nothing yet).
      EXPECT_TRUE(r.exit_code == 128 + sig || r.exit_code == kOk || r.exit_code == -1) << r.exit_code;
    }
    EXPECT_EQ(r.err, "") << "nothing said on the way out";
    const Contents left = examine_outputs();
    if (sig != SIGKILL || !fallback) {
      EXPECT_EQ(left.temporaries, 0u);
    }

    const RunResult rerun = run(fallback, open_args({"--skip-existing"}));
    ASSERT_EQ(rerun.exit_code, kOk) << rerun.err;
    const std::string into = " into " + dir / "ob";
    const std::string summary = left.outputs == 0 ? "qxenv: opened " + std::to_string(kFiles) + " files" + into + "\n"
                                                  : "qxenv: opened " + std::to_string(kFiles - left.outputs) + " of " +
                                                        std::to_string(kFiles) + " files" + into + "; " +
                                                        std::to_string(left.outputs) + " skipped (already there)\n";
    std::string said = summary;
    if (left.temporaries != 0) {
      said = "qxenv: wiped and removed " + std::to_string(left.temporaries) +
             (left.temporaries == 1 ? " temporary file" : " temporary files") + " that an interrupted run left in " +
             dir / "ob" + "\n" + summary;
    }
    EXPECT_EQ(rerun.err, said);
    const Contents after = examine_outputs();
    EXPECT_EQ(after.outputs, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(after.temporaries, 0u);
  }

  void campaign(bool fallback, int per_signal) {
    // An uninterrupted run gives the span the interruptions are spread over, and shows which path was taken.
    std::filesystem::create_directories(dir / "ob");
    Watcher watcher(dir / "ob", expected_);
    const auto start = std::chrono::steady_clock::now();
    const RunResult whole = run(fallback, open_args({"-q"}));
    const auto took = std::chrono::steady_clock::now() - start;
    watcher.stop();
    ASSERT_EQ(whole.exit_code, kOk) << whole.err;
    for (const std::string& v : watcher.violations()) ADD_FAILURE() << v;
    if (fallback) {
      EXPECT_EQ(watcher.temporaries_seen(), static_cast<std::size_t>(kFiles)) << "the fallback names its files";
    } else {
      EXPECT_EQ(watcher.temporaries_seen(), 0u) << "unnamed files";
    }
    EXPECT_EQ(examine_outputs().outputs, static_cast<std::size_t>(kFiles));
    const int span = std::max(2, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", span " + std::to_string(span) + " ms");
    std::mt19937 random(seed);
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
      for (int i = 0; i < per_signal; ++i) interrupt_once(fallback, sig, 1 + static_cast<int>(random() % span));
    }
  }

  // Whether the test's folder has unnamed files at all (a TMPDIR on NFS would not).
  bool has_unnamed_files() const {
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  TempDir dir;
  std::map<std::string, std::string> expected_;
};

TEST_F(Interrupt, UnnamedFilesAtRandomMoments) {
  if (!has_unnamed_files()) GTEST_SKIP() << "no O_TMPFILE where the tests write";
  campaign(false, 4);
}

TEST_F(Interrupt, NamedFallbackAtRandomMoments) {
  const RunResult probe = run_program(QXENV_WITHOUT_O_TMPFILE, {"true"});
  if (probe.exit_code == 77) GTEST_SKIP() << probe.err;
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  campaign(true, 3);
}

// What a killed run left is removed by the next run into the folder: its temporary files, wiped first; a temporary
// name that is a second name of a published output loses only that name. A live run's file (locked), a file of
// another user, a symbolic link and names of another form are left alone.
TEST_F(Interrupt, LeftoversOfAKilledRunAreRemoved) {
  const std::filesystem::path ob = dir.path() / "ob";
  std::filesystem::create_directories(ob);
  write_file(ob / ".f1.qxenv-Stale1", "stale plaintext");
  const int stale = ::open((ob / ".f1.qxenv-Stale1").c_str(), O_RDONLY | O_CLOEXEC);  // to see it wiped
  ASSERT_GE(stale, 0);
  write_file(ob / ".f2.qxenv-Live12", "a live run's");
  const int live = ::open((ob / ".f2.qxenv-Live12").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
  write_file(ob / "f3", expected_["f3"]);
  ASSERT_EQ(::link((ob / "f3").c_str(), (ob / ".f3.qxenv-Hard12").c_str()), 0);
  write_file(dir / "elsewhere", "not to be touched");
  std::filesystem::create_symlink(dir / "elsewhere", ob / ".f4.qxenv-Link12");
  write_file(ob / ".f5.qxenv-RdOnly", "read-only leftover");
  ASSERT_EQ(::chmod((ob / ".f5.qxenv-RdOnly").c_str(), 0400), 0);
  write_file(ob / ".f6.qxenv-short", "not the form");
  const bool root = ::geteuid() == 0;
  if (root) {
    write_file(ob / ".f7.qxenv-Other1", "another user's");
    ASSERT_EQ(::chown((ob / ".f7.qxenv-Other1").c_str(), 65534, 65534), 0);
  }

  const RunResult r = run_qxenv(open_args({"--skip-existing"}));
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_NE(r.err.find("qxenv: wiped and removed 3 temporary files that an interrupted run left in " + dir / "ob"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(ob / ".f1.qxenv-Stale1"));
  char left[32] = {};
  EXPECT_EQ(::pread(stale, left, sizeof left, 0), 15);
  EXPECT_EQ(std::string(left, 15), std::string(15, '\0')) << "wiped before removal";
  ::close(stale);
  EXPECT_EQ(read_file(ob / ".f2.qxenv-Live12"), "a live run's");
  ::close(live);
  EXPECT_FALSE(std::filesystem::exists(ob / ".f3.qxenv-Hard12"));
  EXPECT_EQ(read_file(ob / "f3"), expected_["f3"]) << "a second name's bytes are not wiped";
  EXPECT_TRUE(std::filesystem::is_symlink(ob / ".f4.qxenv-Link12"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "not to be touched");
  EXPECT_FALSE(std::filesystem::exists(ob / ".f5.qxenv-RdOnly"));
  EXPECT_TRUE(std::filesystem::exists(ob / ".f6.qxenv-short"));
  if (root) {
    EXPECT_TRUE(std::filesystem::exists(ob / ".f7.qxenv-Other1"));
  }
}

}  // namespace
}  // namespace qxenv::test
