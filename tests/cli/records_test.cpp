// qxenv --records as a migration runs it: lines of tab-separated fields in, the same lines out with one field
// sealed or opened, in order, with NULLs passed through and failures stopping the run or kept going past.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/text.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

// Lines "id<TAB>note <id>" for ids 1..n.
std::string table(int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += std::to_string(i) + "\tnote " + std::to_string(i) + " of the table\n";
  return lines;
}

class Records : public testing::Test {
 protected:
  RunResult run(std::vector<std::string> args, const std::string& input) {
    write_file(dir / "input", input);
    return run_qxenv(args, {.stdin_file = dir / "input"});
  }
  TempDir dir;
};

// Seal and open back a table of 3000 rows with two workers: the same lines, in the same order.
TEST_F(Records, RoundTripInOrderWithSeveralWorkers) {
  const std::string rows = table(3000);
  const RunResult sealed =
      run({"seal", "--records", "--field", "2", "--data-format", "text", "--default-key", "--crc", "-j", "2"}, rows);
  ASSERT_EQ(sealed.exit_code, kOk) << sealed.err;
  EXPECT_EQ(std::count(sealed.out.begin(), sealed.out.end(), '\n'), 3000);
  EXPECT_EQ(sealed.out.rfind("1\t515800", 0), 0u) << sealed.out.substr(0, 80);
  const RunResult opened =
      run({"open", "--records", "--field", "2", "--data-format", "text", "--default-key", "-j", "2"}, sealed.out);
  ASSERT_EQ(opened.exit_code, kOk) << opened.err;
  EXPECT_EQ(opened.out, rows);

  // base64 on both sides, into a file.
  const RunResult b64 =
      run({"seal", "--records", "--field", "2", "--format", "base64", "--default-key", "-o", dir / "sealed.b64"},
          "7\t" + qx::to_base64(std::vector<std::uint8_t>{1, 2, 3}) + "\n");
  ASSERT_EQ(b64.exit_code, kOk) << b64.err;
  const std::string line = read_file(dir / "sealed.b64");
  const auto envelope = qx::from_base64(line.substr(2, line.size() - 3));
  ASSERT_TRUE(envelope.has_value()) << line;
  EXPECT_TRUE(std::ranges::equal(qx::open(*envelope, qx::Key::factory_default()), std::vector<std::uint8_t>{1, 2, 3}));
}

// What databases print: PostgreSQL's \x prefix, \N for NULL, the whole line as the value without --field.
TEST_F(Records, DatabaseConventions) {
  const std::vector<std::uint8_t> data = {'a', 'b', 'c'};
  const std::string hex = qx::to_hex(qx::seal(data, qx::Key::factory_default()));
  const RunResult r = run({"open", "--records", "--field", "2", "--data-format", "text", "--default-key"},
                          "1\t\\x" + hex + "\textra\n2\t\\N\textra\n");
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_EQ(r.out, "1\tabc\textra\n2\t\\N\textra\n");

  const RunResult whole = run({"open", "--records", "--default-key"}, hex + "\r\n");
  ASSERT_EQ(whole.exit_code, kOk) << whole.err;
  EXPECT_EQ(whole.out, "616263\n");
}

// By default the run stops at the first failure, naming its line, and writes nothing after it; with
// --keep-going the failed field becomes \N, each failure is one line on standard error, and a summary follows.
TEST_F(Records, FailuresStopOrAreKeptGoingPast) {
  const std::string good = qx::to_hex(qx::seal(std::vector<std::uint8_t>{'o', 'k'}, qx::Key::factory_default()));
  const std::string wrong =
      qx::to_hex(qx::seal(std::vector<std::uint8_t>{'x'}, qx::Key::text("another key"), {.checksum = true}));
  const std::string input = "1\t" + good + "\n2\tnot hex\n3\t" + good + "\n4\t" + wrong + "\n5\t" + good + "\n";
  const std::vector<std::string> open = {"open", "--records", "--field", "2", "--data-format", "text", "--default-key"};

  const RunResult stop = run(open, input);
  EXPECT_EQ(stop.exit_code, kFailed);
  EXPECT_EQ(stop.out, "1\tok\n");
  EXPECT_NE(stop.err.find("<stdin>:2: not a valid hex envelope"), std::string::npos) << stop.err;

  std::vector<std::string> keep = open;
  keep.push_back("--keep-going");
  const RunResult kept = run(keep, input);
  EXPECT_EQ(kept.exit_code, kFailed);
  EXPECT_EQ(kept.out, "1\tok\n2\t\\N\n3\tok\n4\t\\N\n5\tok\n");
  EXPECT_NE(kept.err.find("<stdin>:4: code 8: checksum mismatch"), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("5 records, 2 failed"), std::string::npos) << kept.err;
}

// Text fields cannot carry a tab, a line break or a backslash; a line over 1 MiB is a record failure, not a crash.
TEST_F(Records, WhatTextCannotCarryAndOverlongLines) {
  const std::string tabbed = qx::to_hex(qx::seal(std::string_view("a\tb"), qx::Key::factory_default()));
  const RunResult tab =
      run({"open", "--records", "--data-format", "text", "--default-key", "--keep-going"}, tabbed + "\n");
  EXPECT_EQ(tab.exit_code, kFailed);
  EXPECT_EQ(tab.out, "\\N\n");
  EXPECT_NE(tab.err.find("cannot carry"), std::string::npos) << tab.err;
  const RunResult as_hex = run({"open", "--records", "--default-key"}, tabbed + "\n");
  EXPECT_EQ(as_hex.out, "610962\n");

  const RunResult huge =
      run({"open", "--records", "--default-key", "--keep-going"}, "1\n" + std::string((1 << 20) + 10, 'a') + "\n3\n");
  EXPECT_EQ(huge.exit_code, kFailed);
  EXPECT_NE(huge.err.find("<stdin>:2: line longer than 1 MiB"), std::string::npos) << huge.err;
  EXPECT_EQ(std::count(huge.out.begin(), huge.out.end(), '\n'), 3) << "one output line per input line";
}

// On a terminal the run shows how many records are done and how fast, and takes the line away at the end.
TEST_F(Records, ProgressOnATerminal) {
  write_file(dir / "input", table(5000));
  const RunResult r = run_qxenv({"seal", "--records", "--field", "2", "--data-format", "text", "--default-key", "-o",
                                 dir / "out.tsv", dir / "input"},
                                {.terminal = true, .stderr_on_terminal = true});
  ASSERT_EQ(r.exit_code, kOk) << r.terminal;
  EXPECT_NE(r.terminal.find("5000 records, "), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("/s"), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.rfind("\r\x1b[K"), std::string::npos) << r.terminal;
}

TEST_F(Records, UsageErrors) {
  EXPECT_EQ(run({"open", "--records", "--format", "raw", "--default-key"}, "").exit_code, kUsage);
  EXPECT_EQ(run({"open", "--records", "--out-dir", dir / "d", "--default-key", dir / "input"}, "").exit_code, kUsage);
  EXPECT_EQ(run({"open", "--field", "2", "--default-key"}, "").exit_code, kUsage) << "--field needs --records";
  EXPECT_EQ(run({"seal", "--records", "--key-file", "-"}, "").exit_code, kUsage) << "key and records on stdin";
}

// A real database: rows out of SQLite with sqlite3 -tabs, sealed, loaded back, opened, compared.
TEST_F(Records, SqliteMigration) {
  if (std::system("command -v sqlite3 >/dev/null") != 0) GTEST_SKIP() << "sqlite3 is not installed";
  const std::string db = dir / "notes.db";
  const std::string setup = "sqlite3 " + db +
                            " \"create table notes(id integer primary key, body text);"
                            " insert into notes(body) values ('first note'), ('second, with comma'), ('third');\"";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  ASSERT_EQ(std::system(
                ("sqlite3 -tabs " + db + " 'select id, body from notes order by id' > " + (dir / "rows.tsv")).c_str()),
            0);
  const RunResult sealed = run_qxenv({"seal", "--records", "--field", "2", "--data-format", "text", "--crc",
                                      "--default-key", "-o", dir / "sealed.tsv", dir / "rows.tsv"});
  ASSERT_EQ(sealed.exit_code, kOk) << sealed.err;
  const std::string load = "sqlite3 " + db +
                           " \"create table sealed(id integer primary key, env text);\""
                           " \".mode tabs\" \".import " +
                           dir / "sealed.tsv" + " sealed\"";
  ASSERT_EQ(std::system(load.c_str()), 0);
  ASSERT_EQ(std::system(
                ("sqlite3 -tabs " + db + " 'select id, env from sealed order by id' > " + (dir / "back.tsv")).c_str()),
            0);
  const RunResult opened =
      run_qxenv({"open", "--records", "--field", "2", "--data-format", "text", "--default-key", dir / "back.tsv"});
  ASSERT_EQ(opened.exit_code, kOk) << opened.err;
  EXPECT_EQ(opened.out, read_file(dir / "rows.tsv"));
  EXPECT_EQ(opened.out, "1\tfirst note\n2\tsecond, with comma\n3\tthird\n");
}

}  // namespace
}  // namespace qxenv::test
