// The progress line batch runs and record streams share: a signal ending the run takes either kind off the
// screen.
#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

// Standard error into a file for the scope, to see what the display wrote.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

 private:
  int saved_;
};

constexpr std::string_view kClear = "\r\033[K";

TEST(Progress, TheSignalPathClearsTheRecordCount) {
  const TempDir dir;
  std::string shown;
  {
    const CapturedStderr capture(dir / "err");
    Progress progress = Progress::rate("records", true);
    progress.advance(5);
    Progress::clear_after_interruption();
    shown = read_file(dir / "err");
  }
  EXPECT_EQ(shown.rfind("\r5 records, ", 0), 0u) << shown;
  EXPECT_TRUE(shown.ends_with(kClear)) << "left on screen: " << shown;
}

TEST(Progress, TheSignalPathClearsTheBar) {
  const TempDir dir;
  std::string shown;
  {
    const CapturedStderr capture(dir / "err");
    Progress progress = Progress::bar(10, true);
    progress.advance(5);
    Progress::clear_after_interruption();
    shown = read_file(dir / "err");
  }
  EXPECT_NE(shown.find("5/10"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(kClear)) << "left on screen: " << shown;
}

// Disabled (not a terminal, or -q), only the lines printed appear.
TEST(Progress, DisabledShowsOnlyPrintedLines) {
  const TempDir dir;
  {
    const CapturedStderr capture(dir / "err");
    Progress progress = Progress::bar(10, false);
    progress.advance();
    progress.print("qxenv: a line");
    Progress rate = Progress::rate("records", false);
    rate.advance(3);
  }
  EXPECT_EQ(read_file(dir / "err"), "qxenv: a line\n");
}

}  // namespace
}  // namespace qxenv::test
