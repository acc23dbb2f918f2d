// qxenv driven as a user drives it: key sources, formats, failures, refusals, batches and usage errors.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/text.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace qxenv::test {
namespace {

// Opened data comes back in a wiping container; the tests compare it with plain vectors.
std::vector<std::uint8_t> plain_bytes(const qx::SecureBytes& data) { return {data.begin(), data.end()}; }

std::string sample_text() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + ": a record worth keeping\n";
  return text;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Raw output is the envelope bytes as stored. Hex or base64 is turned back into bytes first.
// Undecodable text fails the check and yields an empty vector, so the caller's comparison fails
// instead of crashing.
std::vector<std::uint8_t> decode(const std::string& stored, const std::string& format) {
  if (format == "raw") return bytes_of(stored);
  auto bytes = format == "hex" ? qx::from_hex(stored) : qx::from_base64(stored);
  EXPECT_TRUE(bytes.has_value()) << format;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Every key source, each with the key the API must see for it. Key files have their first line taken without
// its line ending, whatever follows.
struct KeySource {
  // Shown in SCOPED_TRACE, so a failure says which source broke.
  const char* name;
  // Builds the tool's key arguments from the fixture's directory, since key file paths are only
  // known once the TempDir exists.
  std::function<std::vector<std::string>(const TempDir&)> args;
  // The key the library must be given to open what the tool sealed with these arguments.
  qx::Key key;
};

// Each of the three key files holds the same text, differing only in line endings, so all five
// keyed sources expect qx::Key::text("s3cret key").
std::vector<KeySource> key_sources() {
  return {
      {"key file, LF",
       [](const TempDir& d) {
         return std::vector<std::string>{"--key-file", d / "key.lf"};
       },
       qx::Key::text("s3cret key")},
      {"key file, CRLF and a second line",
       [](const TempDir& d) {
         return std::vector<std::string>{"--key-file", d / "key.crlf"};
       },
       qx::Key::text("s3cret key")},
      {"key file, no line ending",
       [](const TempDir& d) {
         return std::vector<std::string>{"--key-file", d / "key.bare"};
       },
       qx::Key::text("s3cret key")},
      {"environment",
       [](const TempDir&) {
         return std::vector<std::string>{"--key-env", "QXENV_TEST_KEY"};
       },
       qx::Key::text("s3cret key")},
      {"factory default", [](const TempDir&) { return std::vector<std::string>{"--default-key"}; },
       qx::Key::factory_default()},
      {"unkeyed", [](const TempDir&) { return std::vector<std::string>{"--unkeyed"}; }, qx::Key::unkeyed()},
  };
}

// Each test gets its own TempDir, holding the key files and sample written by SetUp.
class Qxenv : public testing::Test {
 protected:
  // These file names and the variable must match what key_sources() refers to; wrong.key is there
  // for the wrong-key test.
  void SetUp() override {
    write_file(dir / "key.lf", "s3cret key\n");
    write_file(dir / "key.crlf", "s3cret key\r\nnot part of the key\r\n");
    write_file(dir / "key.bare", "s3cret key");
    write_file(dir / "wrong.key", "not the key\n");
    write_file(dir / "sample.txt", sample_text());
    // Applied to every run through run(), so --key-env sources always find it set.
    env.env["QXENV_TEST_KEY"] = "s3cret key";
  }

  // Only the fixture's variables are merged in, and emplace leaves a variable the caller already
  // set in options untouched.
  RunResult run(std::vector<std::string> args, RunOptions options = {}) {
    for (const auto& [k, v] : env.env) options.env.emplace(k, v);
    return run_qxenv(args, options);
  }

  // Seals sample.txt with the key file into `name`, with a checksum.
  std::string sealed_sample(const std::string& name, const std::vector<std::string>& extra = {"--crc"}) {
    // The extra options go after the input path, so these runs also check that options are
    // accepted after positional arguments.
    std::vector<std::string> args{"seal", "--key-file", dir / "key.lf", "-o", dir / name, dir / "sample.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    // The path is returned even if sealing failed; EXPECT_EQ only records the failure, and the
    // caller then fails on the missing file.
    return dir / name;
  }

  TempDir dir;
  // Used only for its env map, which run() copies into each call's options.
  RunOptions env;
};

TEST_F(Qxenv, RoundTripsThroughEveryKeySourceAndFormat) {
  const std::string data = sample_text();
  // Six sources by three formats give eighteen round trips, each sealing and opening with the same
  // key arguments.
  for (const auto& source : key_sources()) {
    for (const std::string format : {"raw", "hex", "base64"}) {
      SCOPED_TRACE(std::string(source.name) + ", " + format);
      // Both files are removed at the end of each pass; otherwise the next pass would hit the
      // tool's refusal to overwrite without --force.
      const std::string sealed = dir / ("sealed." + format);
      const std::string opened = dir / ("opened." + format);
      std::vector<std::string> seal{"seal"};
      std::vector<std::string> open{"open"};
      for (const auto& a : source.args(dir)) {
        seal.push_back(a);
        open.push_back(a);
      }
      // Without -j or --out-dir this is a single-file run, writing straight to the -o path.
      seal.insert(seal.end(), {"--crc", "--format", format, "-o", sealed, dir / "sample.txt"});
      open.insert(open.end(), {"--format", format, "-o", opened, sealed});

      const RunResult s = run(seal);
      ASSERT_EQ(s.exit_code, kOk) << s.err;
      // A successful seal writes nothing to standard error.
      EXPECT_EQ(s.err, "");
      // The envelope opens with the key the source stands for, so the tool keyed it as documented.
      EXPECT_EQ(plain_bytes(qx::open(decode(read_file(sealed), format), source.key)), bytes_of(data));

      // Opens with the tool itself, which must undo the same format and key.
      const RunResult o = run(open);
      ASSERT_EQ(o.exit_code, kOk) << o.err;
      EXPECT_EQ(read_file(opened), data);
      std::filesystem::remove(sealed);
      std::filesystem::remove(opened);
    }
  }
}

TEST_F(Qxenv, TextFormatsEndInANewlineAndAcceptSurroundingWhitespace) {
  for (const std::string format : {"hex", "base64"}) {
    // No input path and no -o, so the sample comes in on standard input and the text goes to
    // standard output.
    const RunResult s = run({"seal", "--default-key", "--format", format}, {.stdin_file = dir.path() / "sample.txt"});
    ASSERT_EQ(s.exit_code, kOk) << s.err;
    ASSERT_FALSE(s.out.empty());
    EXPECT_EQ(s.out.back(), '\n');
    if (format == "hex") {
      // Hex is a single line: the first newline is the last character.
      EXPECT_EQ(s.out.find('\n'), s.out.size() - 1) << "one line";
    } else {
      // Wrapped at 64 columns, as PEM and age's armour are.
      for (std::size_t at = 0, end = 0; at < s.out.size(); at = end + 1) {
        // Traced: a 100-character body gives lines of 64 and 36. end is 64 for the first line,
        // then at = 65 and end = 101, the last index, which passes as the short final line.
        end = s.out.find('\n', at);
        EXPECT_LE(end - at, 64u);
        EXPECT_TRUE(end - at == 64 || end == s.out.size() - 1) << "only the last line is short";
      }
    }
    // Leading blank line and spaces, a CRLF and trailing blank lines around the text; open must
    // ignore all of it.
    write_file(dir / "padded", "\n  " + s.out + "\r\n\n");
    const RunResult o = run({"open", "--default-key", "--format", format}, {.stdin_file = dir.path() / "padded"});
    ASSERT_EQ(o.exit_code, kOk) << o.err;
    EXPECT_EQ(o.out, sample_text()) << format;
  }
}

TEST_F(Qxenv, CompressedEnvelopesRoundTripAndAreSmaller) {
  const std::string sealed = sealed_sample("sample.qx", {"--crc", "--compress"});
  // The sample is 1270 bytes, and the header adds to it, so the envelope is only smaller if
  // compression did real work.
  EXPECT_LT(read_file(sealed).size(), sample_text().size());
  // "-" as input and as -o means standard input and standard output.
  const RunResult o = run({"open", "--key-file", dir / "key.lf", "-", "-o", "-"}, {.stdin_file = sealed});
  ASSERT_EQ(o.exit_code, kOk) << o.err;
  EXPECT_EQ(o.out, sample_text());
}

TEST_F(Qxenv, WrongKeyFailsAndLeavesNoOutputBehind) {
  struct Case {
    const char* what;
    std::vector<std::string> seal_extra;
    const char* message;
  };
  // The compressed case stores no checksum, so no fixed message is expected. It is checked only
  // for exit code, file-name prefix and an unchanged directory.
  const Case cases[] = {
      {"checksum stored", {"--crc"}, "checksum mismatch: wrong key or damaged data"},
      {"compressed, no checksum", {"--compress"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sealed = sealed_sample("sample.qx", c.seal_extra);
    // Listing the directory before and after catches a partial out.txt and any leftover temporary
    // file.
    const auto before = list_dir(dir.path());
    const RunResult r = run({"open", "--key-file", dir / "wrong.key", "-o", dir / "out.txt", sealed});
    EXPECT_EQ(r.exit_code, kFailed);
    // rfind with position 0 tests for a prefix: the message starts with the tool name and the
    // input path.
    EXPECT_EQ(r.err.rfind("qxenv: " + sealed + ": ", 0), 0u) << r.err;
    if (c.message != nullptr) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(list_dir(dir.path()), before) << "no output and no temporary file";
    std::filesystem::remove(sealed);
  }
}

TEST_F(Qxenv, RefusesToOverwriteUnlessForced) {
  const std::string sealed = sealed_sample("sample.qx");
  write_file(dir / "precious", "do not lose me");
  // Both commands target the same file, so it is rewritten at the end of each pass to be there
  // again for the next.
  for (const auto& command :
       {std::vector<std::string>{"seal", "--default-key", "-o", dir / "precious", dir / "sample.txt"},
        std::vector<std::string>{"open", "--key-file", dir / "key.lf", "-o", dir / "precious", sealed}}) {
    SCOPED_TRACE(command.front());
    const RunResult refused = run(command);
    EXPECT_EQ(refused.exit_code, kFailed);
    EXPECT_NE(refused.err.find("qxenv: " + dir / "precious" + ": already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(dir / "precious"), "do not lose me");

    std::vector<std::string> forced = command;
    forced.push_back("--force");
    const RunResult replaced = run(forced);
    EXPECT_EQ(replaced.exit_code, kOk) << replaced.err;
    // The file changed, so --force really replaced it; its new contents are not checked.
    EXPECT_NE(read_file(dir / "precious"), "do not lose me");
    write_file(dir / "precious", "do not lose me");
  }
}

TEST_F(Qxenv, BatchContinuesPastABadFile) {
  const std::string data = sample_text();
  // Three parallel jobs; outputs go into a folder named per input rather than a single -o path.
  std::vector<std::string> seal{"seal", "--key-env", "QXENV_TEST_KEY", "--crc", "--out-dir", dir / "sealed", "-j", "3"};
  for (const std::string name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    // Each input starts with its own name, so the outputs differ and a mix-up between files would
    // show.
    write_file(dir / name, name + data);
    seal.push_back(dir / name);
  }
  const RunResult s = run(seal);
  ASSERT_EQ(s.exit_code, kOk) << s.err;
  // Batch sealing names each output after its input with ".qx" added.
  EXPECT_EQ(list_dir(dir / "sealed"), (std::vector<std::string>{"a.txt.qx", "b.txt.qx", "c.txt.qx", "d.txt.qx"}));

  // 36 bytes: the length of a real envelope, so that the magic is what gives it away.
  write_file(dir / "sealed/bad.qx", "this is not an envelope, not at all.");
  const RunResult o =
      run({"open", "--key-env", "QXENV_TEST_KEY", "--out-dir", dir / "opened", "-j", "2", dir / "sealed/a.txt.qx",
           dir / "sealed/bad.qx", dir / "sealed/b.txt.qx", dir / "sealed/c.txt.qx", dir / "sealed/d.txt.qx"});
  EXPECT_EQ(o.exit_code, kFailed);
  // Standard error must hold exactly the bad file's message and the summary. The four good files
  // add nothing, and the count covers all five inputs.
  EXPECT_EQ(o.err, "qxenv: " + dir / "sealed/bad.qx" +
                       ": not an envelope: the magic bytes are 74 68 69, not 51 58 00 (\"QX\" and a zero byte)\n" +
                       "qxenv: opened 4 of 5 files into " + dir / "opened" + "; 1 failed\n");
  // Opening drops the ".qx", and the bad input leaves no output.
  EXPECT_EQ(list_dir(dir / "opened"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  for (const std::string name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    EXPECT_EQ(read_file(dir / ("opened/" + name)), name + data);
  }
}

TEST_F(Qxenv, BatchRefusesExistingAndCollidingOutputs) {
  std::filesystem::create_directories(dir.path() / "one");
  std::filesystem::create_directories(dir.path() / "two");
  // three/same.txt is given first on the command line, so it claims out/same.txt.qx, and its
  // "fourth" is what must end up sealed.
  std::filesystem::create_directories(dir.path() / "three");
  std::filesystem::create_directories(dir.path() / "out");
  write_file(dir / "one/same.txt", "first");
  write_file(dir / "two/same.txt", "second");
  write_file(dir / "three/same.txt", "fourth");
  write_file(dir / "fresh.txt", "third");
  write_file(dir / "out/fresh.txt.qx", "already here");
  // Four inputs: two collide with the first, and fresh.txt's output already exists. That makes
  // three failures and one success.
  const RunResult r = run({"seal", "--unkeyed", "--out-dir", dir / "out", dir / "three/same.txt", dir / "one/same.txt",
                           dir / "two/same.txt", dir / "fresh.txt"});
  EXPECT_EQ(r.exit_code, kFailed);
  // Every later input names the first that claimed the output, not the one before it.
  for (const std::string later : {"one/same.txt", "two/same.txt"}) {
    EXPECT_NE(r.err.find("qxenv: " + dir / later + ": gives the same output name as " + dir / "three/same.txt"),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("qxenv: " + dir / "out/fresh.txt.qx" + ": already exists"), std::string::npos) << r.err;
  // The summary counts all three refusals together.
  EXPECT_NE(r.err.find("; 3 failed"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "out/fresh.txt.qx"), "already here");
  // The first claimant was still sealed despite the refusals around it, and it opens with the
  // unkeyed key.
  EXPECT_EQ(plain_bytes(qx::open(bytes_of(read_file(dir / "out/same.txt.qx")), qx::Key::unkeyed())),
            bytes_of("fourth"));

  // An output that is another input of the batch would be replaced before it is read: nothing is done.
  write_file(dir / "out/kept.qx", "an input");
  // Opening kept.qx.qx drops one ".qx" and would write out/kept.qx, which is the other input.
  write_file(dir / "out/kept.qx.qx", "another input");
  const RunResult both =
      run({"open", "--unkeyed", "--out-dir", dir / "out", dir / "out/kept.qx", dir / "out/kept.qx.qx"});
  // This case is a usage error before any work, unlike the per-file failures above, so kept.qx is
  // untouched.
  EXPECT_EQ(both.exit_code, kUsage);
  EXPECT_NE(both.err.find(dir / "out/kept.qx" + " is both an output and the input " + dir / "out/kept.qx"),
            std::string::npos)
      << both.err;
  EXPECT_EQ(read_file(dir / "out/kept.qx"), "an input");
}

TEST_F(Qxenv, UsageErrorsExitWithTwoAndWriteNothing) {
  const std::string in = dir / "sample.txt";
  const std::string out = dir / "out";
  // In order: no arguments, unknown command, unknown option, two key sources twice, two inputs
  // with -o, -o with --out-dir, standard input with --out-dir, unknown format, zero jobs, no key
  // source, unset key variable, and an option inspect does not take.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"seal", "--bogus", in},
      {"seal", "--default-key", "--unkeyed", "-o", out, in},
      {"seal", "--key-file", dir / "key.lf", "--key-env", "QXENV_TEST_KEY", "-o", out, in},
      {"seal", "--default-key", "-o", out, in, in},
      {"seal", "--default-key", "-o", out, "--out-dir", dir / "d", in},
      {"seal", "--default-key", "--out-dir", dir / "d", "-"},
      {"seal", "--default-key", "--format", "xml", "-o", out, in},
      {"seal", "--default-key", "-j", "0", "--out-dir", dir / "d", in},
      {"open", "-o", out, in},  // no key source and no terminal to ask on
      {"open", "--key-env", "QXENV_TEST_UNSET", "-o", out, in},
      {"inspect", "--crc", in},
  };
  for (const auto& args : cases) {
    std::string line;
    // The joined arguments label each case in failure output.
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    // Removing the variable makes sure the --key-env case sees it unset whatever the test runner's
    // environment holds.
    const RunResult r = run(args, {.unset_env = {"QXENV_TEST_UNSET"}});
    EXPECT_EQ(r.exit_code, kUsage) << r.err;
    EXPECT_EQ(r.err.rfind("qxenv: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // Neither the -o file nor the output folder may be created by a refused command.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir / "d"));
  }
}

TEST_F(Qxenv, RefusesOverLongKeysAndData) {
  // The newline is not part of the key, so these are keys of exactly 56 and 57 bytes.
  write_file(dir / "key56", std::string(56, 'k') + "\n");
  write_file(dir / "key57", std::string(57, 'k') + "\n");
  EXPECT_EQ(run({"seal", "--key-file", dir / "key56", "-o", dir / "ok.qx", dir / "sample.txt"}).exit_code, kOk);

  // A key over the limit exits with kUsage and names the key file, while data over the limit below
  // is a per-file failure, kFailed.
  const RunResult long_key = run({"seal", "--key-file", dir / "key57", "-o", dir / "no.qx", dir / "sample.txt"});
  EXPECT_EQ(long_key.exit_code, kUsage) << "a key that cannot be used is the command line's to fix";
  EXPECT_EQ(long_key.err, "qxenv: " + dir / "key57" + ": key text of 57 bytes is longer than the limit of 56\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "no.qx"));

  // 51200 bytes is accepted and one more is refused.
  write_file(dir / "limit", std::string(51200, 'x'));
  write_file(dir / "over", std::string(51201, 'x'));
  EXPECT_EQ(run({"seal", "--unkeyed", "-o", dir / "limit.qx", dir / "limit"}).exit_code, kOk);
  const RunResult too_long = run({"seal", "--unkeyed", "-o", dir / "over.qx", dir / "over"});
  EXPECT_EQ(too_long.exit_code, kFailed);
  EXPECT_NE(too_long.err.find("too long"), std::string::npos) << too_long.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "over.qx"));
}

TEST_F(Qxenv, InspectReportsHeaderAndVerdict) {
  const std::string sealed = sealed_sample("sample.qx", {"--crc", "--compress"});
  // 44 bytes of one letter: long enough to pass as an envelope, so only the magic check can refuse
  // it.
  write_file(dir / "junk", std::string(44, 'J'));  // envelope-sized, magic wrong
  const RunResult good = run({"inspect", sealed});
  EXPECT_EQ(good.exit_code, kOk) << good.err;
  for (const std::string& expected :
       std::vector<std::string>{"file: " + sealed + "\n", std::string("version: 5\n"),
                                "data length: " + std::to_string(sample_text().size()) + " bytes\n", "checksum: stored",
                                "compression: zlib", "structure: accepted"}) {
    EXPECT_NE(good.out.find(expected), std::string::npos) << expected << "\n" << good.out;
  }

  // One good file, one junk file and one missing file: the good file is still reported, and the
  // run fails as a whole.
  const RunResult mixed = run({"inspect", sealed, dir / "junk", dir / "missing"});
  EXPECT_EQ(mixed.exit_code, kFailed);
  EXPECT_NE(mixed.out.find("structure: accepted"), std::string::npos) << mixed.out;
  // Refused files get a verdict line on standard output and the reason on standard error.
  EXPECT_NE(mixed.out.find("structure: refused, code 5"), std::string::npos) << mixed.out;
  EXPECT_NE(mixed.err.find("qxenv: " + dir / "junk" + ": not an envelope"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.err.find("qxenv: " + dir / "missing" + ": No such file"), std::string::npos) << mixed.err;

  // A crafted file name must not send control sequences to the terminal that shows the report.
  const std::string evil = dir / "evil\x1b[2Jname.qx";
  // A copy of a good envelope, so only the name can make the report differ.
  write_file(evil, read_file(sealed));
  const RunResult escaped = run({"inspect", evil});
  EXPECT_EQ(escaped.exit_code, kOk) << escaped.err;
  EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos) << escaped.out;
  // The escape byte is shown as the four characters \x1B, and the rest of the name is kept.
  EXPECT_NE(escaped.out.find("evil\\x1B[2Jname.qx"), std::string::npos) << escaped.out;
}

TEST_F(Qxenv, HelpAndVersion) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, kOk);
  // The top-level help names all three commands, and each command's own help mentions --format.
  for (const char* word : {"seal", "open", "inspect"}) EXPECT_NE(help.out.find(word), std::string::npos) << word;
  for (const char* command : {"seal", "open", "inspect"}) {
    const RunResult sub = run({command, "--help"});
    EXPECT_EQ(sub.exit_code, kOk) << command;
    EXPECT_NE(sub.out.find("--format"), std::string::npos) << command;
  }
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, kOk);
  // Version output starts with the tool name and a space; nothing after it is checked.
  EXPECT_EQ(version.out.rfind("qxenv ", 0), 0u) << version.out;
}

TEST_F(Qxenv, PromptsForTheKeyWithoutEcho) {
  const std::string sealed = sealed_sample("sample.qx");
  // No key option, so the key is read from the simulated terminal; o.terminal is what that
  // terminal displayed.
  const RunResult o = run({"open", "-o", dir / "out.txt", sealed}, {.terminal = true, .typed_lines = {"s3cret key"}});
  ASSERT_EQ(o.exit_code, kOk) << o.err << o.terminal;
  EXPECT_EQ(read_file(dir / "out.txt"), sample_text());
  EXPECT_NE(o.terminal.find("key: "), std::string::npos) << o.terminal;
  // The prompt was shown but the typed key was not, so echo was off while reading.
  EXPECT_EQ(o.terminal.find("s3cret"), std::string::npos) << "echoed: " << o.terminal;

  // Sealing asks twice, so that a typing slip does not lock the data away.
  const RunResult s = run({"seal", "--crc", "-o", dir / "typed.qx", dir / "sample.txt"},
                          {.terminal = true, .typed_lines = {"typed key", "typed key"}});
  ASSERT_EQ(s.exit_code, kOk) << s.err << s.terminal;
  EXPECT_EQ(plain_bytes(qx::open(bytes_of(read_file(dir / "typed.qx")), qx::Key::text("typed key"))),
            bytes_of(sample_text()));

  const RunResult slip = run({"seal", "-o", dir / "slip.qx", dir / "sample.txt"},
                             {.terminal = true, .typed_lines = {"typed key", "typo key"}});
  // Mismatched entries are a usage error and leave no output file.
  EXPECT_EQ(slip.exit_code, kUsage);
  EXPECT_NE(slip.err.find("differ"), std::string::npos) << slip.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "slip.qx"));
}

// Ctrl-C at the prompt ends the tool, and the terminal gets its echo back.
TEST_F(Qxenv, InterruptedPromptRestoresEcho) {
  const RunResult r =
      run({"open", "-o", dir / "out.txt", sealed_sample("sample.qx")}, {.terminal = true, .typed_lines = {"\x03"}});
  EXPECT_NE(r.exit_code, kOk);
  // Echo must be back on after the tool exits, even though it never finished reading the key.
  EXPECT_TRUE(r.echo_after) << r.terminal;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

TEST_F(Qxenv, NoRawEnvelopeOnATerminal) {
  const RunResult raw =
      run({"seal", "--default-key", dir / "sample.txt"}, {.terminal = true, .stdout_on_terminal = true});
  EXPECT_EQ(raw.exit_code, kUsage) << raw.err;
  // Raw output is refused before anything reaches the terminal, so no magic bytes appear there.
  EXPECT_EQ(raw.terminal.find("QX"), std::string::npos);
  const RunResult hex = run({"seal", "--default-key", "--format", "hex", dir / "sample.txt"},
                            {.terminal = true, .stdout_on_terminal = true});
  EXPECT_EQ(hex.exit_code, kOk) << hex.err;
  // Text formats are allowed on a terminal; the hex shows the envelope's magic.
  EXPECT_NE(hex.terminal.find("515800"), std::string::npos) << "hex of the magic: " << hex.terminal;
}

}  // namespace
}  // namespace qxenv::test
