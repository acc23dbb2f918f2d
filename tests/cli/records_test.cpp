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

// Text fields are COPY's text format, so a tab in the data is written as \t; a line over 1 MiB is a record
// failure, not a crash.
TEST_F(Records, TextEscapesATabAndOverlongLinesFail) {
  const std::string tabbed = qx::to_hex(qx::seal(std::string_view("a\tb"), qx::Key::factory_default()));
  const RunResult tab =
      run({"open", "--records", "--data-format", "text", "--default-key", "--keep-going"}, tabbed + "\n");
  EXPECT_EQ(tab.exit_code, kOk) << tab.err;
  EXPECT_EQ(tab.out, "a\\tb\n");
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

// The text form is PostgreSQL's COPY text format: its escapes are decoded when sealing and written when opening,
// so any bytes go through; \N alone is NULL, an escaped backslash before N is data.
TEST_F(Records, TextFormIsCopyText) {
  struct Case {
    std::string field;      // as read
    std::string hex;        // the bytes it holds
    std::string canonical;  // as written back
  };
  const std::vector<Case> cases = {
      {"plain", "706c61696e", "plain"},
      {"a\\tb\\nc\\rd\\\\e",
       "610962"
       "0a63"
       "0d64"
       "5c65",
       "a\\tb\\nc\\rd\\\\e"},
      {"\\b\\f\\v", "080c0b", "\\b\\f\\v"},
      {"\\\\N", "5c4e", "\\\\N"},
      {"\\101\\0\\7\\777x",
       "4100"
       "07ff78",
       "A\\000\x07\xffx"},  // octal: up to three digits, low 8 bits kept
      {"\\x41\\x4g\\xZ",
       "41"
       "0467"
       "785a",
       "A\x04gxZ"},              // hex: one or two digits; none is a plain x
      {"\\q\\.", "712e", "q."},  // any other character stands for itself
      {"\xff\xfe caf\xc3\xa9", "fffe20636166c3a9", "\xff\xfe caf\xc3\xa9"},
      {"", "", ""},
  };
  std::string input;
  std::string hex_expected;
  std::string text_expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    input += std::to_string(i) + "\t" + cases[i].field + "\n";
    hex_expected += std::to_string(i) + "\t" + cases[i].hex + "\n";
    text_expected += std::to_string(i) + "\t" + cases[i].canonical + "\n";
  }
  input += "n\t\\N\n";
  hex_expected += "n\t\\N\n";
  text_expected += "n\t\\N\n";
  const std::vector<std::string> seal = {"seal", "--records", "--field", "2", "--data-format", "text", "--default-key"};
  const RunResult sealed = run(seal, input);
  ASSERT_EQ(sealed.exit_code, kOk) << sealed.err;
  const RunResult as_hex = run({"open", "--records", "--field", "2", "--format", "hex", "--default-key"}, sealed.out);
  ASSERT_EQ(as_hex.exit_code, kOk) << as_hex.err;
  EXPECT_EQ(as_hex.out, hex_expected);
  const RunResult as_text =
      run({"open", "--records", "--field", "2", "--data-format", "text", "--default-key"}, sealed.out);
  ASSERT_EQ(as_text.exit_code, kOk) << as_text.err;
  EXPECT_EQ(as_text.out, text_expected);

  // A backslash that ends the field is an escape cut short: refused, naming the line.
  std::vector<std::string> keep = seal;
  keep.push_back("--keep-going");
  const RunResult cut = run(keep, "1\tok\n2\tends in \\\n");
  EXPECT_EQ(cut.exit_code, kFailed);
  EXPECT_NE(cut.err.find("<stdin>:2: not valid text data: a backslash ends the field"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.out.substr(cut.out.find('\n') + 1), "2\t\\N\n");
}

// With --keep-going a failed record keeps its other fields: a line short of --field gets \N up to it, and a line
// too long to hold keeps the fields before the failed one, or is dropped, saying so. The limit leaves the line
// end out, so a CRLF line of exactly 1 MiB is taken.
TEST_F(Records, KeepGoingKeepsTheOtherFields) {
  const std::string good = qx::to_hex(qx::seal(std::vector<std::uint8_t>{'o', 'k'}, qx::Key::factory_default()));
  const std::string big((1 << 20) + 10, 'a');
  const std::string input = "1\t" + good + "\n2\n3\t" + big + "\tnote\n" + big + "\t" + good + "\n5\t" + good + "\n";
  const RunResult r =
      run({"open", "--records", "--field", "2", "--data-format", "text", "--default-key", "--keep-going"}, input);
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(r.out, "1\tok\n2\t\\N\n3\t\\N\t\\N\n5\tok\n");
  EXPECT_NE(r.err.find("<stdin>:2: line 2 has 1 field; --field 2 asks for the second\n"), std::string::npos) << r.err;
  const std::string long3 = std::to_string(2 + big.size() + 5);
  EXPECT_NE(r.err.find("<stdin>:3: line longer than 1 MiB (" + long3 +
                       " bytes); written with 1 field kept and \\N in the others\n"),
            std::string::npos)
      << r.err;
  const std::string long4 = std::to_string(big.size() + 1 + good.size());
  EXPECT_NE(r.err.find("<stdin>:4: line longer than 1 MiB (" + long4 +
                       " bytes); its first field does not fit in 1 MiB: line dropped\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("5 records, 3 failed"), std::string::npos) << r.err;

  const RunResult third = run({"open", "--records", "--field", "3", "--default-key", "--keep-going"}, "7\n");
  EXPECT_EQ(third.out, "7\t\\N\t\\N\n");
  EXPECT_NE(third.err.find("line 1 has 1 field; --field 3 asks for the third"), std::string::npos) << third.err;

  // A line of exactly 1 MiB before "\r\n" is taken; one byte more is too long.
  const std::string filler((std::size_t{1} << 20) - good.size() - 1, 'f');
  const std::vector<std::string> open = {"open", "--records", "--field", "1", "--data-format", "text", "--default-key"};
  const RunResult crlf = run(open, good + "\t" + filler + "\r\n");
  EXPECT_EQ(crlf.exit_code, kOk) << crlf.err;
  EXPECT_EQ(crlf.out, "ok\t" + filler + "\n");
  const RunResult over = run(open, good + "\t" + filler + "f\r\n");
  EXPECT_EQ(over.exit_code, kFailed);
  EXPECT_NE(over.err.find("<stdin>:1: line longer than 1 MiB (1048577 bytes)"), std::string::npos) << over.err;
}

// Records that grow when opened are written in windows bounded by bytes as well as by count: every line still
// comes out once, in order.
TEST_F(Records, RecordsThatGrowComeOutInOrder) {
  const std::vector<std::uint8_t> data(51200, 'z');  // the most an envelope holds
  const std::string envelope =
      qx::to_hex(qx::seal(data, qx::Key::factory_default(), {.checksum = true, .compress = true}));
  std::string input;
  for (int i = 0; i < 600; ++i) input += std::to_string(i) + "\t" + envelope + "\n";
  const RunResult r = run({"open", "--records", "--field", "2", "--data-format", "base64", "--default-key", "-j", "2",
                           "-o", dir / "out.tsv"},
                          input);
  ASSERT_EQ(r.exit_code, kOk) << r.err;
  const std::string out = read_file(dir / "out.tsv");
  const std::string value = qx::to_base64(data);
  std::size_t at = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string line = std::to_string(i) + "\t" + value + "\n";
    ASSERT_EQ(out.compare(at, line.size(), line), 0) << "line " << i;
    at += line.size();
  }
  EXPECT_EQ(at, out.size());
}

TEST_F(Records, UsageErrors) {
  EXPECT_EQ(run({"open", "--records", "--format", "raw", "--default-key"}, "").exit_code, kUsage);
  // What only a batch of files takes would otherwise be taken and do nothing.
  write_file(dir / "names", "a\n");
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--skip-existing"}, {"--fail-fast"}, {"-r"}, {"--files-from", dir / "names"}}) {
    std::vector<std::string> args = {"open", "--records", "--default-key"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args, "");
    EXPECT_EQ(r.exit_code, kUsage) << extra.front();
    EXPECT_NE(r.err.find(extra.front() + " goes with --out-dir"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run({"migrate", "--records", "--default-key", "-p", "--recursive"}, "").exit_code, kUsage);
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
