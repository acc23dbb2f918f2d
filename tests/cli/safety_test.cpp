// qxenv against what a demanding user or an adversary tries: unusual output targets, outputs that are inputs,
// empty keys, keys and data on one standard input, signals, long names, unwritable standard output, hostile
// file names, permissions, text forms read as raw, and the messages on the way.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/temporary_files.h"
#include "support/run_tool.h"

namespace qxenv::test {
namespace {

class Safety : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "key", "s3cret key\n");
    write_file(dir / "data.txt", "a record worth keeping\n");
  }

  [[nodiscard]] std::string sealed(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"seal", "--key-file", dir / "key", "-o", dir / name, dir / "data.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run_qxenv(args);
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    return dir / name;
  }

  [[nodiscard]] static mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  // No temporary file (".NAME.qxenv-XXXXXX") is left in `folder`.
  static void expect_no_temporaries(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return;
    for (const std::string& name : list_dir(folder)) {
      EXPECT_EQ(name.find(".qxenv-"), std::string::npos) << name;
    }
  }

  TempDir dir;
};

// Devices and FIFOs are written into, never replaced; a symbolic link's file is replaced, the link kept; a
// directory is refused.
TEST_F(Safety, OutputTargetsThatAreNotPlainFiles) {
  const std::string envelope = sealed("data.qx");
  const RunResult null = run_qxenv({"open", "--key-file", dir / "key", "-o", "/dev/null", envelope});
  EXPECT_EQ(null.exit_code, kOk) << null.err;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still a device";

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] { through_fifo = read_file(dir / "fifo"); });
  const RunResult fifo = run_qxenv({"open", "--key-file", dir / "key", "-o", dir / "fifo", envelope});
  reader.join();
  EXPECT_EQ(fifo.exit_code, kOk) << fifo.err;
  EXPECT_EQ(through_fifo, "a record worth keeping\n");
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";

  write_file(dir / "real.txt", "old\n");
  std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
  EXPECT_EQ(run_qxenv({"open", "--key-file", dir / "key", "-o", dir / "link.txt", envelope}).exit_code, kFailed);
  const RunResult linked = run_qxenv({"open", "--force", "--key-file", dir / "key", "-o", dir / "link.txt", envelope});
  EXPECT_EQ(linked.exit_code, kOk) << linked.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "real.txt"), "a record worth keeping\n");

  std::filesystem::create_directory(dir / "folder");
  const RunResult folder = run_qxenv({"open", "--force", "--key-file", dir / "key", "-o", dir / "folder", envelope});
  EXPECT_EQ(folder.exit_code, kFailed);
  EXPECT_NE(folder.err.find("is a directory"), std::string::npos) << folder.err;
  expect_no_temporaries(dir.path());
}

// An output that is also an input is refused before anything is written, in batches and single runs.
TEST_F(Safety, AnOutputThatIsAnInputIsRefusedFirst) {
  std::filesystem::create_directory(dir / "oi");
  const std::string envelope = sealed("oi/a.qx");
  write_file(dir / "oi/a", "an envelope of its own, not yet read\n");
  const RunResult batch = run_qxenv(
      {"open", "--force", "-j", "1", "--key-file", dir / "key", "--out-dir", dir / "oi", envelope, dir / "oi/a"});
  EXPECT_EQ(batch.exit_code, kUsage) << batch.err;
  EXPECT_EQ(read_file(dir / "oi/a"), "an envelope of its own, not yet read\n");

  const RunResult single =
      run_qxenv({"seal", "--force", "--key-file", dir / "key", "-o", dir / "data.txt", dir / "data.txt"});
  EXPECT_EQ(single.exit_code, kUsage) << single.err;
  EXPECT_EQ(read_file(dir / "data.txt"), "a record worth keeping\n");
}

// The empty key text opens real envelopes, so it stays reachable, but only when asked for by name.
TEST_F(Safety, EmptyKeysOnlyWhenAskedFor) {
  write_file(dir / "empty.key", "\n");
  write_file(dir / "zero.key", std::string("\0rest", 5));
  struct Case {
    const char* name;
    std::vector<std::string> key;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {{"empty variable", {"--key-env", "EMPTY"}, {{"EMPTY", ""}}},
                        {"empty key file", {"--key-file", dir / "empty.key"}, {}},
                        {"key file starting with a zero byte", {"--key-file", dir / "zero.key"}, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> args{"seal", "-o", dir / "never.qx"};
    args.insert(args.end(), c.key.begin(), c.key.end());
    args.push_back(dir / "data.txt");
    const RunResult r = run_qxenv(args, {.env = c.env});
    EXPECT_EQ(r.exit_code, kUsage) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("--empty-key"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "never.qx")) << c.name;
  }
  const RunResult typed =
      run_qxenv({"seal", "-o", dir / "never.qx", dir / "data.txt"}, {.terminal = true, .typed_lines = {""}});
  EXPECT_EQ(typed.exit_code, kUsage) << typed.err;

  const RunResult asked = run_qxenv({"seal", "--empty-key", "-o", dir / "empty.qx", dir / "data.txt"});
  ASSERT_EQ(asked.exit_code, kOk) << asked.err;
  const std::string stored = read_file(dir / "empty.qx");
  EXPECT_TRUE(std::ranges::equal(qx::open(stored, qx::Key::text("")), std::string("a record worth keeping\n")));
}

// Key sources named by an empty string, a missing key file and an unset variable are all usage errors.
TEST_F(Safety, KeySourcesThatNameNothing) {
  for (const std::vector<std::string>& key : {std::vector<std::string>{"--key-file", ""},
                                              {"--key-env", ""},
                                              {"--key-file", dir / "missing.key"},
                                              {"--key-env", "QXENV_TEST_UNSET"}}) {
    std::vector<std::string> args{"seal", "-o", dir / "never.qx"};
    args.insert(args.end(), key.begin(), key.end());
    args.push_back(dir / "data.txt");
    const RunResult r = run_qxenv(args, {.unset_env = {"QXENV_TEST_UNSET"}});
    EXPECT_EQ(r.exit_code, kUsage) << key[0] << " " << key[1] << ": " << r.err;
  }
}

// The key and the data on one standard input would seal the wrong bytes; a key on its own descriptor works.
TEST_F(Safety, KeyAndDataCannotShareStandardInput) {
  for (const char* name : {"-", "/dev/stdin"}) {
    const RunResult r =
        run_qxenv({"seal", "--key-file", name, "-o", dir / "never.qx"}, {.stdin_file = dir / "data.txt"});
    EXPECT_EQ(r.exit_code, kUsage) << name << ": " << r.err;
    EXPECT_NE(r.err.find("--key-fd"), std::string::npos) << r.err;
  }
  const RunResult by_fd = run_qxenv({"seal", "--crc", "--key-fd", "4", "-o", dir / "fd.qx"},
                                    {.stdin_file = dir / "data.txt", .fd4_file = dir / "key"});
  ASSERT_EQ(by_fd.exit_code, kOk) << by_fd.err;
  EXPECT_TRUE(std::ranges::equal(qx::open(read_file(dir / "fd.qx"), qx::Key::text("s3cret key")),
                                 std::string("a record worth keeping\n")));
}

// A zero checksum is stored as "none", and an envelope without one cannot tell a wrong key: both are said,
// once, unless -q.
TEST_F(Safety, SaysWhatTheChecksumCannotDo) {
  write_file(dir / "empty.txt", "");
  const RunResult zero = run_qxenv({"seal", "--crc", "--key-file", dir / "key", "-o", dir / "z.qx", dir / "empty.txt"});
  EXPECT_EQ(zero.exit_code, kOk);
  EXPECT_NE(zero.err.find("no checksum stored"), std::string::npos) << zero.err;

  const std::string plain = sealed("plain.qx");
  std::filesystem::copy_file(plain, dir / "plain2.qx");
  const RunResult opened =
      run_qxenv({"open", "--key-file", dir / "key", "--out-dir", dir / "out", plain, dir / "plain2.qx"});
  EXPECT_EQ(opened.exit_code, kOk) << opened.err;
  const std::string warning = "no checksum stored: the key was not verified";
  const auto first = opened.err.find(warning);
  EXPECT_NE(first, std::string::npos) << opened.err;
  EXPECT_EQ(opened.err.find(warning, first + 1), std::string::npos) << "said once per run: " << opened.err;

  const RunResult quiet = run_qxenv({"open", "-q", "--key-file", dir / "key", "-o", dir / "q.txt", plain});
  EXPECT_EQ(quiet.exit_code, kOk);
  EXPECT_EQ(quiet.err, "");
}

// SIGTERM ends a run with 143 and no temporary file left; an output that was finished when its group's second of
// waiting ran out was published and stays; the registry wipes what it removes.
TEST_F(Safety, SignalsEndTheRunCleanly) {
  ASSERT_EQ(::mkfifo((dir / "slow").c_str(), 0600), 0);  // never written: reading it blocks
  const std::string envelope = sealed("data.qx");
  const RunResult r = run_qxenv({"open", "--key-file", dir / "key", "--out-dir", dir / "out", envelope, dir / "slow"},
                                {.signal_after_ms = 300, .signal = SIGTERM});
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  // Batch outputs take their names in durable groups, after at most a second; this one had not waited that long.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/data"));
  expect_no_temporaries(dir / "out");

  const RunResult later =
      run_qxenv({"open", "--key-file", dir / "key", "--out-dir", dir / "late", envelope, dir / "slow"},
                {.signal_after_ms = 3000, .signal = SIGINT});
  EXPECT_EQ(later.exit_code, 128 + SIGINT) << later.err;
  EXPECT_EQ(read_file(dir / "late/data"), "a record worth keeping\n") << "finished and synced: kept";
  expect_no_temporaries(dir / "late");

  // A registry of the test's own: once closed, a registry is the end of its process.
  qxenv::TemporaryFiles registry;
  qxenv::TemporaryFile file = registry.create_named(dir / "secret", dir / "secret");
  const std::string plaintext = "plaintext that must not stay on disk";
  file.write_all({reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()});
  const std::string temp = file.temporary_name();
  EXPECT_TRUE(qxenv::is_temporary_name(std::filesystem::path(temp).filename().string())) << temp;
  std::ifstream still_open(temp, std::ios::binary);  // keeps the bytes reachable after the unlink
  registry.discard_all();
  EXPECT_FALSE(std::filesystem::exists(temp));
  const std::string left((std::istreambuf_iterator<char>(still_open)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, std::string(36, '\0')) << "wiped before removal";
}

// Ctrl-Z at the prompt gives the terminal its echo back while stopped; on resumption echo is off again and the
// prompt is redrawn, so the key typed next is not shown.
TEST_F(Safety, StopAtThePromptKeepsTheKeyHidden) {
  const std::string envelope = sealed("data.qx");
  const RunResult r =
      run_qxenv({"open", "-o", dir / "out.txt", envelope}, {.terminal = true, .typed_lines = {"\x1a", "s3cret key"}});
  EXPECT_EQ(r.exit_code, kOk) << r.err << r.terminal;
  EXPECT_EQ(r.terminal.find("s3cret"), std::string::npos) << "echoed: " << r.terminal;
  EXPECT_TRUE(r.echo_after);
  EXPECT_EQ(read_file(dir / "out.txt"), "a record worth keeping\n");
}

// Nothing is asked or created for nothing: a long key is refused at the first prompt, and --out-dir appears only
// once the key is good.
TEST_F(Safety, ChecksComeBeforeTheKeyAndTheKeyBeforeTheFolder) {
  const RunResult long_key = run_qxenv({"seal", "-o", dir / "never.qx", dir / "data.txt"},
                                       {.terminal = true, .typed_lines = {std::string(57, 'k'), "never typed"}});
  EXPECT_EQ(long_key.exit_code, kUsage) << long_key.err;
  EXPECT_EQ(long_key.terminal.find("key again"), std::string::npos) << long_key.terminal;

  write_file(dir / "empty.key", "\n");
  const RunResult refused =
      run_qxenv({"seal", "--key-file", dir / "empty.key", "--out-dir", dir / "folder", dir / "data.txt"});
  EXPECT_EQ(refused.exit_code, kUsage);
  EXPECT_FALSE(std::filesystem::exists(dir / "folder"));

  const RunResult missing =
      run_qxenv({"open", "-o", dir / "out.txt", dir / "missing.qx"}, {.terminal = true, .typed_lines = {"s3cret key"}});
  EXPECT_EQ(missing.exit_code, kFailed);
  EXPECT_EQ(missing.terminal.find("key: "), std::string::npos) << "asked for a key first: " << missing.terminal;
}

// On a narrow terminal the progress bar stays within the width, and it is gone when the run ends.
TEST_F(Safety, ProgressBarFitsTheTerminal) {
  std::vector<std::string> args{"seal", "-a", "--key-file", dir / "key", "--out-dir", dir / "many"};
  for (int i = 0; i < 30; ++i) {
    write_file(dir / ("in" + std::to_string(i)), "record " + std::to_string(i));
    args.push_back(dir / ("in" + std::to_string(i)));
  }
  const RunResult r = run_qxenv(args, {.terminal = true, .stderr_on_terminal = true, .terminal_columns = 24});
  ASSERT_EQ(r.exit_code, kOk) << r.terminal;
  std::size_t drawn = 0;
  for (std::size_t at = r.terminal.find('\r'); at != std::string::npos; at = r.terminal.find('\r', at + 1)) {
    const std::size_t end = r.terminal.find_first_of("\r\n\x1b", at + 1);
    const std::string line = r.terminal.substr(at + 1, end - at - 1);
    EXPECT_LT(line.size(), 24u) << line;
    if (line.find("/30") != std::string::npos) ++drawn;
  }
  EXPECT_GT(drawn, 0u) << r.terminal;
  // Cleared before the summary, which stands alone on the last line.
  EXPECT_NE(r.terminal.find("\r\x1b[K"), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("qxenv: sealed 30 files into"), std::string::npos) << r.terminal;
  EXPECT_EQ(list_dir(dir / "many").size(), 30u);
  EXPECT_EQ(list_dir(dir / "many").front().rfind(".qx.b64"), list_dir(dir / "many").front().size() - 7) << "-a";
}

// Names as long as the file system takes still get a temporary name beside them.
TEST_F(Safety, LongOutputNames) {
  const std::string envelope = sealed("data.qx");
  const std::string name = std::string(250, 'n');
  const RunResult r = run_qxenv({"open", "--key-file", dir / "key", "-o", dir / name, envelope});
  EXPECT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_EQ(read_file(dir / name), "a record worth keeping\n");
}

// Output that cannot be written is a failure for every command.
TEST_F(Safety, UnwritableStandardOutputFails) {
  const std::string envelope = sealed("data.qx");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"inspect", envelope},
                                               {"--version"},
                                               {"--help"},
                                               {"open", "--key-file", dir / "key", envelope}}) {
    const RunResult r = run_qxenv(args, {.stdout_file = "/dev/full"});
    EXPECT_EQ(r.exit_code, kFailed) << args[0] << ": " << r.err;
  }
}

// File names reach messages with their control bytes escaped.
TEST_F(Safety, HostileNamesAreEscapedInMessages) {
  const std::string name = dir / "evil\n\x1b[2Jname.qx";
  const RunResult r = run_qxenv({"open", "--key-file", dir / "key", "-o", dir / "x", name});
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_NE(r.err.find("evil\\x0A\\x1B[2Jname.qx"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A replaced file keeps its permissions, less setuid and setgid (granted to what was there, not to this); plaintext
// is never readable by more than its owner.
TEST_F(Safety, ReplacingKeepsPermissions) {
  const std::string envelope = sealed("data.qx");
  write_file(dir / "sealed.qx", "old");
  ASSERT_EQ(::chmod((dir / "sealed.qx").c_str(), 0640), 0);
  EXPECT_EQ(
      run_qxenv({"seal", "--force", "--key-file", dir / "key", "-o", dir / "sealed.qx", dir / "data.txt"}).exit_code,
      kOk);
  EXPECT_EQ(mode_of(dir / "sealed.qx"), 0640u);

  write_file(dir / "plain.txt", "old");
  ASSERT_EQ(::chmod((dir / "plain.txt").c_str(), 0644), 0);
  EXPECT_EQ(run_qxenv({"open", "--force", "--key-file", dir / "key", "-o", dir / "plain.txt", envelope}).exit_code,
            kOk);
  EXPECT_EQ(mode_of(dir / "plain.txt"), 0600u);

  for (const mode_t special : {mode_t{04755}, mode_t{02750}, mode_t{06711}}) {
    write_file(dir / "tool", "old");
    ASSERT_EQ(::chmod((dir / "tool").c_str(), special), 0);
    const RunResult r = run_qxenv({"seal", "--force", "--key-file", dir / "key", "-o", dir / "tool", dir / "data.txt"});
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_EQ(mode_of(dir / "tool"), special & 0777u) << std::oct << special;
  }
  // In a batch too.
  std::filesystem::create_directories(dir / "batch");
  write_file(dir / "batch/data.txt.qx", "old");
  ASSERT_EQ(::chmod((dir / "batch/data.txt.qx").c_str(), 04755), 0);
  const RunResult batch =
      run_qxenv({"seal", "--force", "--key-file", dir / "key", "--out-dir", dir / "batch", dir / "data.txt"});
  EXPECT_EQ(batch.exit_code, kOk) << batch.err;
  EXPECT_EQ(mode_of(dir / "batch/data.txt.qx"), 0755u);
}

// Text forms read without --format are recognised, PostgreSQL's \x prefix included; read as raw on request, the
// message names the form and the option.
TEST_F(Safety, TextFormsAreRecognised) {
  const std::string raw = read_file(sealed("data.qx"));
  const std::string hex = qx::to_hex(std::vector<std::uint8_t>(raw.begin(), raw.end()));
  write_file(dir / "bytea.txt", "\\x" + hex + "\n");
  write_file(dir / "b64.txt", qx::to_base64(std::vector<std::uint8_t>(raw.begin(), raw.end())) + "\n");
  for (const char* file : {"bytea.txt", "b64.txt"}) {
    const RunResult r = run_qxenv({"open", "--key-file", dir / "key", dir / file});
    EXPECT_EQ(r.exit_code, kOk) << file << ": " << r.err;
    EXPECT_EQ(r.out, "a record worth keeping\n") << file;
  }
  const RunResult hex_flag = run_qxenv({"open", "--format", "hex", "--key-file", dir / "key", dir / "bytea.txt"});
  EXPECT_EQ(hex_flag.exit_code, kOk) << hex_flag.err;
  const RunResult as_raw = run_qxenv({"open", "--format", "raw", "--key-file", dir / "key", dir / "bytea.txt"});
  EXPECT_EQ(as_raw.exit_code, kFailed);
  EXPECT_NE(as_raw.err.find("use --format hex"), std::string::npos) << as_raw.err;
}

// Messages for the slips people make.
TEST_F(Safety, MessagesForCommonSlips) {
  const RunResult typo = run_qxenv({"sael", dir / "data.txt"});
  EXPECT_EQ(typo.exit_code, kUsage);
  EXPECT_NE(typo.err.find("unknown command 'sael'"), std::string::npos) << typo.err;
  EXPECT_NE(typo.err.find("seal, open, check, inspect, migrate and survey"), std::string::npos) << typo.err;

  const RunResult version = run_qxenv({"-V"});
  EXPECT_EQ(version.exit_code, kOk);
  EXPECT_EQ(version.out.rfind("qxenv ", 0), 0u) << version.out;

  EXPECT_EQ(run_qxenv({"seal", "-j", "2", "--key-file", dir / "key", "-o", dir / "x.qx", dir / "data.txt"}).exit_code,
            kUsage);
  EXPECT_EQ(run_qxenv({"seal", "--out-dir", "", "--key-file", dir / "key", dir / "data.txt"}).exit_code, kUsage);

  const RunResult twice = run_qxenv({"seal", "--key-file", dir / "key", "--key-file", dir / "key", dir / "data.txt"});
  EXPECT_EQ(twice.exit_code, kUsage);
  EXPECT_NE(twice.err.find("--key-file given more than once"), std::string::npos) << twice.err;

  const RunResult one = run_qxenv({"seal", "--key-file", dir / "key", "--out-dir", dir / "one", dir / "data.txt"});
  EXPECT_EQ(one.exit_code, kOk) << one.err;
  EXPECT_NE(one.err.find("sealed 1 file into"), std::string::npos) << one.err;
}

}  // namespace

namespace {

// check opens without writing data anywhere and says whether the key was verified; inspect --json gives one
// object per envelope.
TEST_F(Safety, CheckAndJsonInspect) {
  const std::string with_crc = sealed("crc.qx", {"--crc"});
  const std::string without = sealed("plain.qx");
  const RunResult ok = run_qxenv({"check", "--key-file", dir / "key", with_crc, without});
  EXPECT_EQ(ok.exit_code, kOk) << ok.err;
  EXPECT_EQ(ok.out, with_crc + ": opens, checksum verified\n" + without +
                        ": opens, but stores no checksum: the key was not verified\n");
  write_file(dir / "wrong.key", "wrong\n");
  const RunResult wrong = run_qxenv({"check", "--key-file", dir / "wrong.key", with_crc});
  EXPECT_EQ(wrong.exit_code, kFailed);
  EXPECT_NE(wrong.err.find("checksum mismatch"), std::string::npos) << wrong.err;
  EXPECT_EQ(list_dir(dir.path()).size(), 5u) << "nothing written";

  write_file(dir / "junk\"name", "not an envelope");
  const RunResult json = run_qxenv({"inspect", "--json", with_crc, dir / "junk\"name"});
  EXPECT_EQ(json.exit_code, kFailed);
  const std::size_t first_end = json.out.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  const std::string first = json.out.substr(0, first_end);
  EXPECT_EQ(first.rfind("{\"file\":", 0), 0u) << first;
  EXPECT_NE(first.find("\"magic\":\"515800\",\"magic_ok\":true,\"version\":5,\"data_length\":23"), std::string::npos)
      << first;
  EXPECT_NE(first.find("\"structure_ok\":true,\"structure_code\":0"), std::string::npos) << first;
  const std::string second = json.out.substr(first_end + 1);
  EXPECT_NE(second.find("junk\\\"name"), std::string::npos) << second;
  EXPECT_NE(second.find("\"structure_ok\":false"), std::string::npos) << second;
}

}  // namespace

namespace {

// Every long option the tool knows is in its man page and both shell completions, and the bash completion parses.
TEST(Documentation, ManPageAndCompletionsKnowEveryOption) {
  const std::string man = read_file(QXENV_SOURCE_DIR "/qxenv.1");
  const std::string bash = read_file(QXENV_SOURCE_DIR "/completions/qxenv.bash");
  const std::string zsh = read_file(QXENV_SOURCE_DIR "/completions/_qxenv");
  for (const char* command : {"seal", "open", "check", "inspect", "migrate", "survey"}) {
    const RunResult help = run_qxenv({command, "--help"});
    ASSERT_EQ(help.exit_code, kOk);
    EXPECT_NE(man.find(std::string(".B qxenv ") + command), std::string::npos) << command;
    EXPECT_NE(bash.find(command), std::string::npos) << command;
    EXPECT_NE(zsh.find(std::string(command) + ":"), std::string::npos) << command;
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
      const std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
      const std::string option = help.out.substr(at, end - at);
      if (option == "--help" || option.size() <= 2) continue;
      std::string escaped;
      for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(man.find(escaped), std::string::npos) << command << " " << option << " in the man page";
      EXPECT_NE(bash.find(option), std::string::npos) << command << " " << option << " in the bash completion";
      EXPECT_NE(zsh.find(option), std::string::npos) << command << " " << option << " in the zsh completion";
    }
  }
  EXPECT_EQ(std::system("bash -n " QXENV_SOURCE_DIR "/completions/qxenv.bash"), 0);
}

// The tool's libraries come from the system, never from the folder it runs in: files there named as they are
// (here not libraries at all) are not even looked at.
TEST_F(Safety, LibrariesInTheWorkingFolderAreNotLoaded) {
  if (QXENV_SHARED_BUILD) {
    GTEST_SKIP() << "a shared build tree's search path ends in the empty entry CMake leaves for the installed one";
  }
  for (const char* library : {"libc.so.6", "libstdc++.so.6", "libsodium.so.23", "libz.so.1", "libdeflate.so.0"}) {
    write_file(dir / library, "not a library\n");
  }
  RunOptions options;
  options.working_dir = dir.path();
  const RunResult r = run_qxenv({"seal", "--key-file", "key", "-o", "data.qx", "data.txt"}, options);
  EXPECT_EQ(r.exit_code, kOk) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "data.qx"));
}

}  // namespace
}  // namespace qxenv::test
