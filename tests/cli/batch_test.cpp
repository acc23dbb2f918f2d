// Batches as long migrations run them: more files than one durable group, resumed after an interruption (or
// while another run works in the same folder), stopped at the first failure, named in a list, or taken from a
// folder tree; and the counts their summaries give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

class Batch : public testing::Test {
 protected:
  // Files in/f0 .. in/f<n-1>, each holding its own name.
  std::vector<std::string> inputs(int n) {
    std::filesystem::create_directories(dir / "in");
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      names.push_back(dir / ("in/f" + std::to_string(i)));
      write_file(names.back(), "file " + std::to_string(i));
    }
    return names;
  }

  static std::vector<std::string> seal_args(const std::string& out_dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"seal", "--default-key", "--out-dir", out_dir};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  static bool opens_to(const std::string& envelope_file, const std::string& text) {
    const std::string stored = read_file(envelope_file);
    return std::ranges::equal(qx::open(stored, qx::Key::factory_default()), text);
  }

  TempDir dir;
};

// Past one group of outputs published together, every output is complete and no temporary file is left.
TEST_F(Batch, ManyFilesAllComplete) {
  std::vector<std::string> args = seal_args(dir / "out", {"-j", "2"});
  const std::vector<std::string> names = inputs(150);
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = run_qxenv(args);
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_NE(r.err.find("sealed 150 files into"), std::string::npos) << r.err;
  const std::vector<std::string> out = list_dir(dir / "out");
  ASSERT_EQ(out.size(), 150u);
  for (int i = 0; i < 150; ++i)
    EXPECT_TRUE(opens_to(dir / ("out/f" + std::to_string(i) + ".qx"), "file " + std::to_string(i)));
}

// What a crash can leave, read from the calls a batch makes (logged by a preloaded library): an output takes its
// name only after a sync that follows its last write, and the run ends with a sync after its last name, so a
// crash leaves no name on data that was not on disk and no reported output without its name. While groups follow
// each other, one syncfs serves two (the next group's data, the last group's names): fewer syncs than two a group.
TEST_F(Batch, NamesFollowTheirDataOntoDiskWithOneSyncAGroup) {
  const std::string log = dir / "durability.log";
  std::vector<std::string> args = seal_args(dir / "out", {"-j", "2"});
  const std::vector<std::string> names = inputs(400);
  args.insert(args.end(), names.begin(), names.end());
  // An instrumented qxenv would refuse a library loaded before its sanitizer's runtime.
  const RunResult r = run_qxenv(args, {.env = {{"LD_PRELOAD", QXENV_DURABILITY_LOG_LIB},
                                               {"QXENV_DURABILITY_LOG", log},
                                               {"ASAN_OPTIONS", "verify_asan_link_order=0"}}});
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  ASSERT_EQ(list_dir(dir / "out").size(), 400u);

  std::map<int, std::size_t> last_write;  // descriptor -> line of its last write
  std::size_t last_sync = 0;              // line of the last successful sync (0: none yet)
  std::size_t last_link = 0;
  std::size_t links = 0;
  std::map<std::string, std::size_t> syncs;  // call -> how many succeeded
  std::istringstream lines(read_file(log));
  std::string line;
  for (std::size_t n = 1; std::getline(lines, line); ++n) {
    std::istringstream fields(line);
    std::string call;
    int number = 0;
    int result = 0;
    fields >> call;
    if (call == "write") {
      fields >> number;
      last_write[number] = n;
    } else if (call == "syncfs" || call == "fsync") {
      fields >> number >> result;
      if (result == 0) {
        last_sync = n;
        ++syncs[call];
      }
    } else if (call == "linkat") {
      std::string from;
      std::string to;
      fields >> result >> from >> to;
      if (result != 0) continue;
      ++links;
      last_link = n;
      // An unnamed file is linked from its descriptor's path.
      ASSERT_EQ(from.rfind("/proc/self/fd/", 0), 0u) << line;
      const int fd = std::stoi(from.substr(std::string("/proc/self/fd/").size()));
      ASSERT_TRUE(last_write.contains(fd)) << line;
      EXPECT_GT(last_sync, last_write[fd]) << "named before its data was synced: " << line;
    }
  }
  EXPECT_EQ(links, 400u);
  EXPECT_GT(last_sync, last_link) << "the last names were not synced";
  // 400 files make several groups (at most 128 files wait at a time); each group's syncfs also puts the last
  // group's names on disk, so folders are synced on their own only after the last (a sync per folder per group
  // would give as many fsyncs as syncfs).
  EXPECT_GE(syncs["syncfs"], 3u);
  EXPECT_LT(syncs["fsync"], syncs["syncfs"]);
}

// A run resumed with --skip-existing does only what is missing.
TEST_F(Batch, SkipExistingResumes) {
  std::vector<std::string> args = seal_args(dir / "out");
  const std::vector<std::string> names = inputs(5);
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(run_qxenv(args).exit_code, kOk);
  std::filesystem::remove(dir / "out/f1.qx");
  std::filesystem::remove(dir / "out/f3.qx");
  write_file(dir / "out/f0.qx", "left alone");

  std::vector<std::string> resume = seal_args(dir / "out", {"--skip-existing"});
  resume.insert(resume.end(), names.begin(), names.end());
  const RunResult r = run_qxenv(resume);
  EXPECT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_NE(r.err.find("sealed 2 of 5 files into"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 skipped"), std::string::npos) << r.err;
  EXPECT_TRUE(opens_to(dir / "out/f1.qx", "file 1"));
  EXPECT_TRUE(opens_to(dir / "out/f3.qx", "file 3"));
  EXPECT_EQ(read_file(dir / "out/f0.qx"), "left alone");
  EXPECT_EQ(run_qxenv(args).exit_code, kFailed) << "without the option, existing outputs are failures";
}

// --fail-fast stops at the first failure: nothing after it is done.
TEST_F(Batch, FailFastStops) {
  std::vector<std::string> names = inputs(4);
  write_file(dir / "in/f1", std::string(60000, 'x'));  // over the limit: fails when sealed
  std::vector<std::string> args = seal_args(dir / "out", {"-j", "1", "--fail-fast"});
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = run_qxenv(args);
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_NE(r.err.find("stopped at the first failure"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/f2.qx"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/f3.qx"));
}

// --fail-fast counts what was published: the files a worker leaves after the first failure are not done, and the
// summary's count is the number of outputs there.
TEST_F(Batch, FailFastCountsWhatWasPublished) {
  const std::vector<std::string> names = inputs(1111);
  write_file(dir / "in/f300", std::string(60000, 'x'));  // over the limit: fails when sealed
  std::vector<std::string> args = seal_args(dir / "out", {"-j", "4", "--fail-fast"});
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = run_qxenv(args);
  EXPECT_EQ(r.exit_code, kFailed);
  const std::size_t present = list_dir(dir / "out").size();
  EXPECT_EQ(r.err.substr(r.err.find("qxenv: sealed")), "qxenv: sealed " + std::to_string(present) +
                                                           " of 1111 files into " + dir / "out" +
                                                           "; 1 failed; stopped at the first failure\n")
      << r.err;
}

// An output another run publishes meanwhile is skipped under --skip-existing, not a failure: here it appears while
// this run's own output for it waits for its group (or before it is made; either way it is skipped).
TEST_F(Batch, SkipExistingCountsWhatAnotherRunPublished) {
  const std::vector<std::string> names = inputs(1);
  ASSERT_EQ(::mkfifo((dir / "in/slow").c_str(), 0600), 0);
  RunResult first;
  std::thread running([&] {
    first = run_qxenv(seal_args(dir / "out", {"-j", "1", "--skip-existing", names[0], dir / "in/slow"}));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // f0 done, its group waiting; the FIFO blocks
  const RunResult second = run_qxenv(seal_args(dir / "out", {"--skip-existing", names[0]}));
  EXPECT_EQ(second.exit_code, kOk) << second.err;
  // The first run goes on once it has the FIFO's data (waited for without blocking, should it never read it).
  for (int tries = 0; tries < 1000; ++tries) {
    const int fd = ::open((dir / "in/slow").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    EXPECT_EQ(::write(fd, "slow data", 9), 9);
    ::close(fd);
    break;
  }
  running.join();
  EXPECT_EQ(first.exit_code, kOk) << first.err;
  EXPECT_EQ(first.err, "qxenv: sealed 1 of 2 files into " + dir / "out" + "; 1 skipped (already there)\n");
  EXPECT_TRUE(opens_to(dir / "out/f0.qx", "file 0"));
  EXPECT_TRUE(opens_to(dir / "out/slow.qx", "slow data"));
}

// Two runs with --skip-existing over one batch into one folder: every output is published once, by one run or
// the other, and neither reports a failure.
TEST_F(Batch, TwoRunsIntoOneFolder) {
  const std::vector<std::string> names = inputs(400);
  std::vector<std::string> args = seal_args(dir / "out", {"-j", "2", "--skip-existing"});
  args.insert(args.end(), names.begin(), names.end());
  RunResult one;
  std::thread running([&] { one = run_qxenv(args); });
  RunResult two = run_qxenv(args);
  running.join();
  std::size_t done = 0;
  for (const RunResult* r : {&one, &two}) {
    EXPECT_EQ(r->exit_code, kOk) << r->err;
    EXPECT_EQ(r->err.find("already exists"), std::string::npos) << r->err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->err, m, std::regex("sealed (\\d+) (of 400 )?files"))) << r->err;
    done += std::stoul(m[1]);
  }
  EXPECT_EQ(done, 400u) << one.err << two.err;
  ASSERT_EQ(list_dir(dir / "out").size(), 400u);
  for (int i = 0; i < 400; i += 37) {
    EXPECT_TRUE(opens_to(dir / ("out/f" + std::to_string(i) + ".qx"), "file " + std::to_string(i)));
  }
}

// A directory where an output would go is a failure, with --skip-existing too: nothing was there to skip.
TEST_F(Batch, ADirectoryIsNotSkipped) {
  const std::vector<std::string> names = inputs(2);
  std::filesystem::create_directories(dir / "out/f0.qx");
  std::vector<std::string> args = seal_args(dir / "out", {"--skip-existing"});
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = run_qxenv(args);
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(r.err, "qxenv: " + dir / "out/f0.qx" + ": is a directory\nqxenv: sealed 1 of 2 files into " + dir / "out" +
                       "; 1 failed\n");
}

// A batch none of whose inputs can be read asks for no key and makes no folder, as a single run refuses first.
TEST_F(Batch, UnreadableInputsAskForNothing) {
  const RunResult r = run_qxenv({"seal", "--out-dir", dir / "out", dir / "missing1", dir / "missing2"},
                                {.terminal = true, .typed_lines = {"s3cret key", "s3cret key"}});
  EXPECT_EQ(r.exit_code, kFailed) << r.terminal;
  EXPECT_EQ(r.terminal.find("key"), std::string::npos) << "asked for a key: " << r.terminal;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_EQ(r.err, "qxenv: " + dir / "missing1" + ": No such file or directory\nqxenv: " + dir / "missing2" +
                       ": No such file or directory\nqxenv: sealed 0 of 2 files into " + dir / "out" + "; 2 failed\n");
}

// --files-from lists inputs, newline- or zero-separated (a name may then hold a newline).
TEST_F(Batch, FilesFromAList) {
  const std::vector<std::string> names = inputs(3);
  write_file(dir / "odd\nname", "odd");
  write_file(dir / "list0", names[0] + std::string(1, '\0') + (dir / "odd\nname") + std::string(1, '\0'));
  const RunResult zero = run_qxenv(seal_args(dir / "out0", {"--files-from", dir / "list0", "-0"}));
  EXPECT_EQ(zero.exit_code, kOk) << zero.err;
  EXPECT_TRUE(opens_to(dir / "out0/odd\nname.qx", "odd"));
  EXPECT_TRUE(opens_to(dir / "out0/f0.qx", "file 0"));

  write_file(dir / "list", names[1] + "\n" + names[2] + "\n");
  std::vector<std::string> args = seal_args(dir / "out", {"--files-from", dir / "list"});
  args.push_back(names[0]);
  const RunResult lines = run_qxenv(args);
  EXPECT_EQ(lines.exit_code, kOk) << lines.err;
  EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"f0.qx", "f1.qx", "f2.qx"}));
}

// -r takes a folder's files and keeps their structure under --out-dir, for sealing and opening back.
TEST_F(Batch, RecursiveKeepsTheTree) {
  std::filesystem::create_directories(dir / "tree/a/b");
  write_file(dir / "tree/top.txt", "top");
  write_file(dir / "tree/a/b/deep.txt", "deep");
  const RunResult sealed = run_qxenv(seal_args(dir / "sealed", {"-r", dir / "tree"}));
  ASSERT_EQ(sealed.exit_code, kOk) << sealed.err;
  EXPECT_TRUE(opens_to(dir / "sealed/top.txt.qx", "top"));
  EXPECT_TRUE(opens_to(dir / "sealed/a/b/deep.txt.qx", "deep"));
  const RunResult opened = run_qxenv({"open", "--default-key", "-r", "--out-dir", dir / "opened", dir / "sealed"});
  ASSERT_EQ(opened.exit_code, kOk) << opened.err;
  EXPECT_EQ(read_file(dir / "opened/a/b/deep.txt"), "deep");

  EXPECT_EQ(run_qxenv({"seal", "--default-key", "-r", dir / "tree"}).exit_code, kUsage) << "-r needs --out-dir";
}

}  // namespace
}  // namespace qxenv::test
