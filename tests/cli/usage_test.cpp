// What qxenv says and how it ends when a run cannot go as asked: usage errors and their status, names escaped in
// every message, hints for a --format that does not match, the help, and the progress line in a narrow pane.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/text.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

constexpr const char* kRecipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

class Usage : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "key", "s3cret key\n");
    write_file(dir / "key57", std::string(57, 'k') + "\n");
    write_file(dir / "data.txt", "a record worth keeping\n");
    std::filesystem::create_directory(dir / "folder");
    const RunResult r = run_qxenv({"seal", "--key-file", dir / "key", "-o", dir / "data.qx", dir / "data.txt"});
    ASSERT_EQ(r.exit_code, kOk) << r.err;
    envelope = read_file(dir / "data.qx");
  }

  // No control byte of a name reaches the terminal: neither ESC nor the C1 control CSI (C2 9B in UTF-8).
  static void expect_no_controls(const std::string& err) {
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find("\xC2\x9B"), std::string::npos) << err;
  }

  TempDir dir;
  std::string envelope;
};

// Every problem with the command line or with what it names (the key, the passphrase, a recipient, the file list)
// ends with status 2 and a message that says what is wrong, and nothing is written.
TEST_F(Usage, ProblemsWithWhatTheCommandLineNamesAreUsageErrors) {
  const std::string in = dir / "data.txt";
  const std::string out = dir / "out";
  const std::string esc_out = dir / "esc\x1b[31mred.qx";
  write_file(esc_out, "data");
  write_file(dir / "zero-list", in + std::string(1, '\0'));
  write_file(dir / "spaced-recipients", "# the team\n" + std::string(kRecipient) + " \n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"seal", "--key-file", dir / "key", "-j", "abc", "--out-dir", out, in},
       "--jobs: takes how many files to work on at once, a number from 1 to 1024, not 'abc'"},
      {{"seal", "--key-file", dir / "key", "-j", "2000", "--out-dir", out, in}, "1 to 1024, not '2000'"},
      {{"open", "--records", "--field", "x", "--key-file", dir / "key", in}, "--field: takes the field's number"},
      {{"seal", "--key-file", dir / "key", "-0", "-o", out, in}, "-0 goes with --files-from FILE"},
      {{"seal", "--key-file", dir / "key", "-0", "--out-dir", out, in}, "-0 goes with --files-from FILE"},
      {{"seal", "--key-file", dir / "key", "--files-from", "", "--out-dir", out}, "--files-from needs a file name"},
      {{"seal", "--key-file", dir / "key", "--files-from", dir / "missing-list", "--out-dir", out},
       dir / "missing-list" + ": cannot read the file list: No such file or directory"},
      {{"seal", "--key-file", dir / "key", "--files-from", dir / "zero-list", "--out-dir", out},
       "line 1 holds a zero byte: for a list of zero-separated names use -0"},
      {{"seal", "--key-file", dir / "missing.key", "-o", out, in}, "cannot read key file"},
      {{"seal", "--key-file", dir / "folder", "-o", out, in}, dir / "folder" + ": cannot read the key: Is a directory"},
      {{"seal", "--key-file", dir / "key57", "-o", out, in},
       dir / "key57" + ": key text of 57 bytes is longer than the limit of 56"},
      {{"seal", "--key-fd", "977", "-o", out, in}, "--key-fd 977: not an open descriptor"},
      {{"seal", "--key-fd", "x", "-o", out, in}, "--key-fd: takes an open descriptor, a number from 0 to"},
      {{"migrate", "--key-file", dir / "key", "-p", "--passphrase-fd", "977", "-o", out, in},
       "--passphrase-fd 977: not an open descriptor"},
      {{"migrate", "--key-file", dir / "key", "-r", std::string(kRecipient) + " ", "-o", out, in},
       "has a space at the end: a recipient holds none"},
      {{"migrate", "--key-file", dir / "key", "-r", std::string("\t") + kRecipient, "-o", out, in},
       "has a tab at the start: a recipient holds none"},
      {{"migrate", "--key-file", dir / "key", "-R", dir / "spaced-recipients", "-o", out, in},
       "spaced-recipients: line 2: this line has a space at the end: a recipient holds none"},
      // Names are escaped here as in every other message.
      {{"seal", "--key-file", dir / "key", "--force", "-o", esc_out, esc_out},
       dir / "esc\\x1B[31mred.qx is both the input and the output"},
      {{"seal", "--key-env", "QX\nUNSET\x1b[2J", "-o", out, in},
       "environment variable QX\\x0AUNSET\\x1B[2J is not set"},
      {{"seal", "--key-env", std::string("QX_\xC2\x9B") + "2J", "-o", out, in},
       "environment variable QX_\\xC2\\x9B2J is not set"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = run_qxenv(c.args);
    EXPECT_EQ(r.exit_code, kUsage) << r.err;
    EXPECT_EQ(r.err.rfind("qxenv: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    expect_no_controls(r.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(read_file(esc_out), "data");
}

// C1 controls in names are escaped in failures too, as ESC and the other C0 controls are; other UTF-8 is kept.
TEST_F(Usage, ControlCharactersOfUtf8AreEscapedInFailures) {
  // CSI (U+009B) and NEL (U+0085) are controls; U+00A0, a no-break space, is not.
  const std::string name = dir / (std::string("caf\xC3\xA9 \xC2\x9B") + "2J\xC2\x85\xC2\xA0.qx");
  const RunResult r = run_qxenv({"open", "--key-file", dir / "key", "-o", dir / "out", name});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_EQ(r.err, "qxenv: " + dir / "caf\xC3\xA9 \\xC2\\x9B2J\\xC2\\x85\xC2\xA0.qx" + ": No such file or directory\n");
}

// A --format that does not match the input says which form it is, as reading text as raw does; every command
// that reads envelopes says the same.
TEST_F(Usage, AFormatThatDoesNotMatchGetsAHint) {
  const std::vector<std::uint8_t> bytes(envelope.begin(), envelope.end());
  write_file(dir / "hex.txt", qx::to_hex(bytes) + "\n");
  write_file(dir / "bytea.txt", "  \\x" + qx::to_hex(bytes) + "\n");
  write_file(dir / "b64.txt", qx::to_base64(bytes) + "\n");
  struct Case {
    const char* file;
    const char* format;
    const char* hint;
  };
  const Case cases[] = {
      {"hex.txt", "base64", "not base64 text but hex text of an envelope: use --format hex"},
      {"bytea.txt", "base64", "not base64 text but hex text of an envelope: use --format hex"},
      {"b64.txt", "hex", "not hex text but base64 text of an envelope: use --format base64"},
      {"data.qx", "hex", "not hex text but a raw envelope: use --format raw"},
      {"data.qx", "base64", "not base64 text but a raw envelope: use --format raw"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"open", "check"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file + " as " + c.format);
      const RunResult r = run_qxenv({command, "--key-file", dir / "key", "--format", c.format, dir / c.file});
      EXPECT_EQ(r.exit_code, kFailed);
      EXPECT_EQ(r.err, "qxenv: " + dir / c.file + ": " + c.hint + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
  // The right form still reads, with or without --format.
  for (const auto& [file, format] : {std::pair{"hex.txt", "hex"}, {"bytea.txt", "hex"}, {"b64.txt", "base64"}}) {
    const RunResult r = run_qxenv({"open", "--key-file", dir / "key", "--format", format, dir / file});
    EXPECT_EQ(r.exit_code, kOk) << file << ": " << r.err;
    EXPECT_EQ(r.out, "a record worth keeping\n") << file;
  }
}

// open names its output by removing the suffix of the form it reads, whichever form seal wrote; migrate names as
// open does, with ".age".
TEST_F(Usage, OpenRemovesTheSuffixOfEveryForm) {
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--format", "hex"}, {"-a"}}) {
    std::vector<std::string> seal{"seal", "--key-file", dir / "key", "--out-dir", dir / "sealed", dir / "data.txt"};
    seal.insert(seal.end(), form.begin(), form.end());
    ASSERT_EQ(run_qxenv(seal).exit_code, kOk);
  }
  ASSERT_EQ(list_dir(dir / "sealed"), (std::vector<std::string>{"data.txt.qx", "data.txt.qx.b64", "data.txt.qx.hex"}));
  for (const std::string name : {"data.txt.qx", "data.txt.qx.b64", "data.txt.qx.hex"}) {
    SCOPED_TRACE(name);
    const std::string out = dir / ("opened-" + name);
    const RunResult opened = run_qxenv({"open", "--key-file", dir / "key", "--out-dir", out, dir / ("sealed/" + name)});
    ASSERT_EQ(opened.exit_code, kOk) << opened.err;
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"data.txt"});
    EXPECT_EQ(read_file(out + "/data.txt"), "a record worth keeping\n");
    const RunResult migrated = run_qxenv(
        {"migrate", "--key-file", dir / "key", "-r", kRecipient, "--out-dir", out + "-age", dir / ("sealed/" + name)});
    ASSERT_EQ(migrated.exit_code, kOk) << migrated.err;
    EXPECT_EQ(list_dir(out + "-age"), std::vector<std::string>{"data.txt.age"});
  }
  // With -a, the base64 suffix goes; a suffix of another form than the one asked for stays, with ".out".
  const RunResult armoured =
      run_qxenv({"open", "-a", "--key-file", dir / "key", "--out-dir", dir / "a", dir / "sealed/data.txt.qx.b64"});
  ASSERT_EQ(armoured.exit_code, kOk) << armoured.err;
  EXPECT_EQ(list_dir(dir / "a"), std::vector<std::string>{"data.txt"});
  std::filesystem::copy_file(dir / "sealed/data.txt.qx", dir / "raw.qx.hex");
  const RunResult raw =
      run_qxenv({"open", "--format", "raw", "--key-file", dir / "key", "--out-dir", dir / "r", dir / "raw.qx.hex"});
  ASSERT_EQ(raw.exit_code, kOk) << raw.err;
  EXPECT_EQ(list_dir(dir / "r"), std::vector<std::string>{"raw.qx.hex.out"});
}

// The top-level help names every command and the rule of the exit statuses.
TEST_F(Usage, HelpNamesEveryCommand) {
  const RunResult help = run_qxenv({"--help"});
  ASSERT_EQ(help.exit_code, kOk);
  const std::string summary = help.out.substr(0, help.out.find('\n'));
  for (const char* word : {"Seals", "opens", "checks", "inspects", "migrates"}) {
    EXPECT_NE(summary.find(word), std::string::npos) << word << " in " << summary;
  }
  for (const char* command : {"seal", "open", "check", "inspect", "migrate"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  EXPECT_NE(help.out.find("2 usage error"), std::string::npos) << help.out;
}

// In a narrow pane the bar, or at least the count, fits with room to spare for the "^C" the terminal echoes on
// an interruption (a line that wrapped could not be cleared), and the line is cleared at the end.
TEST_F(Usage, ProgressFitsANarrowPane) {
  std::vector<std::string> args{"seal", "--key-file", dir / "key", "--out-dir", dir / "many", "-j", "1"};
  for (int i = 0; i < 12; ++i) {
    write_file(dir / ("in" + std::to_string(i)), "record " + std::to_string(i));
    args.push_back(dir / ("in" + std::to_string(i)));
  }
  for (const unsigned short columns : {30, 9}) {
    SCOPED_TRACE(columns);
    std::filesystem::remove_all(dir / "many");
    const RunResult r = run_qxenv(args, {.terminal = true, .stderr_on_terminal = true, .terminal_columns = columns});
    ASSERT_EQ(r.exit_code, kOk) << r.terminal;
    std::size_t drawn = 0;
    for (std::size_t at = r.terminal.find('\r'); at != std::string::npos; at = r.terminal.find('\r', at + 1)) {
      const std::size_t end = r.terminal.find_first_of("\r\n\x1b", at + 1);
      const std::string line = r.terminal.substr(at + 1, end - at - 1);
      EXPECT_LE(line.size() + 3, columns) << line;
      if (line.find("/12") != std::string::npos) ++drawn;
    }
    EXPECT_GT(drawn, 0u) << r.terminal;
    EXPECT_NE(r.terminal.find("\r\x1b[K"), std::string::npos) << r.terminal;
    EXPECT_EQ(list_dir(dir / "many").size(), 12u);
  }

  // The record count of a stream is cut to fit as well.
  std::string rows;
  for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + "\trow " + std::to_string(i) + "\n";
  write_file(dir / "rows.tsv", rows);
  const RunResult records = run_qxenv({"seal", "--records", "--field", "2", "--data-format", "text", "--default-key",
                                       "-o", dir / "rows.out", dir / "rows.tsv"},
                                      {.terminal = true, .stderr_on_terminal = true, .terminal_columns = 14});
  ASSERT_EQ(records.exit_code, kOk) << records.terminal;
  std::size_t counts = 0;
  for (std::size_t at = records.terminal.find('\r'); at != std::string::npos;
       at = records.terminal.find('\r', at + 1)) {
    const std::size_t end = records.terminal.find_first_of("\r\n\x1b", at + 1);
    const std::string line = records.terminal.substr(at + 1, end - at - 1);
    EXPECT_LE(line.size(), 11u) << line;
    if (line.find(" records") != std::string::npos || line.find(" rec") != std::string::npos) ++counts;
  }
  EXPECT_GT(counts, 0u) << records.terminal;
  EXPECT_TRUE(records.terminal.ends_with("\r\x1b[K")) << records.terminal;
}

}  // namespace
}  // namespace qxenv::test
