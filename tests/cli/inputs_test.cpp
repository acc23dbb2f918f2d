// Batch inputs as long migrations give them: file lists of any length, and folder trees with unreadable folders
// and symbolic links in them.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

namespace fs = std::filesystem;

class Inputs : public testing::Test {
 protected:
  static bool opens_to(const std::string& envelope_file, const std::string& text) {
    return std::ranges::equal(qx::open(read_file(envelope_file), qx::Key::factory_default()), text);
  }

  TempDir dir;
};

// A list is read a piece at a time, however long: a name across two pieces is whole, and names past 64 MiB of
// list are not cut off.
TEST_F(Inputs, FileListsOfAnyLength) {
  for (const std::string name : {"first", "across", "last"}) write_file(dir / name, name);
  for (const char separator : {'\n', '\0'}) {
    SCOPED_TRACE(separator == '\0' ? "-0" : "lines");
    std::string list = dir / "first" + separator;
    list.append(65536 - list.size() - 5, separator);  // "across" starts 5 bytes before the end of a 64 KiB read
    list += dir / "across" + separator;
    if (separator == '\n') list.append(std::size_t{64} << 20, separator);  // empty names, skipped
    list += dir / "last";                                                  // no separator after the last name
    write_file(dir / "list", list);
    list.clear();
    list.shrink_to_fit();
    const std::string out = dir / (separator == '\0' ? "out0" : "out");
    std::vector<std::string> args{"seal", "--default-key", "--files-from", dir / "list", "--out-dir", out};
    if (separator == '\0') args.push_back("-0");
    const RunResult r = run_qxenv(args);
    ASSERT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"across.qx", "first.qx", "last.qx"}));
    EXPECT_TRUE(opens_to(out + "/last.qx", "last"));
  }
  fs::remove(dir / "list");

  // What cannot be a list of names is refused before anything is done, not taken as one huge name.
  write_file(dir / "one-line", std::string(5000, 'n'));
  const RunResult huge = run_qxenv({"seal", "--default-key", "--files-from", dir / "one-line", "--out-dir", dir / "x"});
  EXPECT_EQ(huge.exit_code, kUsage);
  EXPECT_NE(huge.err.find(": line 1 is longer than 4096 bytes: not a list of file names"), std::string::npos)
      << huge.err;
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// A folder that cannot be read fails as an input of its own, named and escaped, and the rest of the tree is done.
// Tests run as root, whom permissions do not stop, so the run is then made as nobody.
TEST_F(Inputs, RecursiveGoesOnPastAnUnreadableFolder) {
  const bool as_root = ::geteuid() == 0;
  if (as_root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv to run as another user";
  const std::string locked = dir / "tree/locked\x1b[31m";
  fs::create_directories(locked);
  fs::create_directories(dir / "tree/a");
  fs::create_directories(dir / "tree/z");
  write_file(dir / "tree/top.txt", "top");
  write_file(dir / "tree/a/deep.txt", "deep");
  write_file(locked + "/hidden.txt", "hidden");
  write_file(dir / "tree/z/last.txt", "last");
  fs::permissions(dir.path(), fs::perms::all);  // nobody writes the output folder here
  const std::vector<std::string> as_nobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
  if (as_root) {
    // A build tree below a private folder (a fresh mktemp -d) is out of nobody's reach: then there is no test.
    std::vector<std::string> run_tool = as_nobody;
    run_tool.insert(run_tool.end(), {QXENV_BINARY, "--version"});
    std::vector<std::string> reach_folder = as_nobody;
    reach_folder.insert(reach_folder.end(), {"/usr/bin/test", "-w", dir.path().string()});
    if (run_program("/usr/bin/setpriv", run_tool).exit_code != 0 ||
        run_program("/usr/bin/setpriv", reach_folder).exit_code != 0) {
      GTEST_SKIP() << "nobody cannot run the built qxenv or write the test's folder here";
    }
  }
  fs::permissions(locked, fs::perms::none);
  const std::vector<std::string> seal{"seal", "--default-key", "-r", "--out-dir", dir / "out", dir / "tree"};
  std::vector<std::string> args = seal;
  std::string program = QXENV_BINARY;
  if (as_root) {
    args = as_nobody;
    args.push_back(QXENV_BINARY);
    args.insert(args.end(), seal.begin(), seal.end());
    program = "/usr/bin/setpriv";
  }
  const RunResult r = run_program(program, args);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(r.exit_code, kFailed) << r.err;
  EXPECT_NE(r.err.find("qxenv: " + dir / "tree/locked\\x1B[31m: Permission denied\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sealed 3 of 4 files into"), std::string::npos) << r.err;
  EXPECT_TRUE(opens_to(dir / "out/top.txt.qx", "top"));
  EXPECT_TRUE(opens_to(dir / "out/a/deep.txt.qx", "deep"));
  EXPECT_TRUE(opens_to(dir / "out/z/last.txt.qx", "last"));
}

// -r takes symbolic links to files and does not follow links to folders: a link to an ancestor cannot loop, and a
// link out of the tree does not pull another tree in.
TEST_F(Inputs, RecursiveTakesFileLinksNotFolderLinks) {
  fs::create_directories(dir / "tree/a");
  fs::create_directories(dir / "elsewhere");
  write_file(dir / "tree/a/deep.txt", "deep");
  write_file(dir / "elsewhere/outside.txt", "outside");
  fs::create_directory_symlink("..", dir / "tree/a/up");
  fs::create_directory_symlink(".", dir / "tree/here");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tree/away");
  fs::create_symlink("a/deep.txt", dir / "tree/link.txt");
  fs::create_symlink("missing", dir / "tree/dangling");
  const RunResult r = run_qxenv({"seal", "--default-key", "-r", "--out-dir", dir / "out", dir / "tree"});
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_NE(r.err.find("sealed 2 files into"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"a", "link.txt.qx"}));
  EXPECT_EQ(list_dir(dir / "out/a"), std::vector<std::string>{"deep.txt.qx"});
  EXPECT_TRUE(opens_to(dir / "out/link.txt.qx", "deep"));
}

}  // namespace
}  // namespace qxenv::test
