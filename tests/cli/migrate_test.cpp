// qxenv migrate as users run it, checked by readers nobody here wrote: the age tool (Debian's age) and the
// TypeScript implementation (age-encryption on npm, tests/node). Every output decrypts to what open gives;
// tampered outputs and wrong identities are refused; failures are those of open.
#include <gtest/gtest.h>
#include <qxenvelope/envelope.h>
#include <qxenvelope/text.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "age/bech32.h"
#include "support/run_tool.h"

namespace qxenv::test {
namespace {

// The same text is the key both ways: envelope_of seals with it, and kWithKey puts it in QX_KEY so
// every `--key-env QX_KEY` run reads it back.
const std::string kKey = "migration key";
const RunOptions kWithKey{.env = {{"QX_KEY", kKey}}};

// Data of `size` bytes that compresses somewhat and differs from size to size.
std::string data_of(std::size_t size) {
  std::string data(size, '\0');
  // Each run of 50 positions in 97 cycles through 'a'..'g' and compresses; the other 47 take the
  // low 8 bits of i * 131 + size, so each size gives other bytes. For size 100: i = 3 gives 'd'; i
  // = 50 gives 50 * 131 + 100 = 6650, whose low byte is 250.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 97 < 50 ? 'a' + i % 7 : (i * 131 + size));
  return data;
}

// Seals in-process with the library rather than the tool, and returns the bytes as a string so
// write_file can store them; default options give a plain envelope.
std::string envelope_of(const std::string& data, qx::SealOptions options = {}) {
  const std::vector<std::uint8_t> sealed = qx::seal(data, qx::Key::text(kKey), options);
  return {sealed.begin(), sealed.end()};
}

bool have(const char* command) {
  // `command -v` exits 0 only when the shell finds the command; its output is discarded, so only
  // the status counts.
  return std::system((std::string("command -v ") + command + " >/dev/null").c_str()) == 0;
}

// The two readers of age files the tests use: the age tool and the TypeScript implementation in tests/node.
bool readers_installed() {
  // All four are needed; the last is the package folder an npm install in tests/node leaves, which
  // the script loads.
  return have("age") && have("age-keygen") && have("node") &&
         std::filesystem::exists(QX_NODE_TESTS_DIR "/node_modules/age-encryption");
}

// Missing readers skip the tests here, but not in CI, where the set-up installs them.
#define REQUIRE_READERS()                                                                                    \
  do {                                                                                                       \
    const bool ready = readers_installed();                                                                  \
    if (!ready && std::getenv("CI") != nullptr) FAIL() << "age, age-keygen or tests/node are not installed"; \
    if (!ready) GTEST_SKIP() << "age, age-keygen or tests/node (tools/install-deps) are not installed";      \
  } while (false)

// Each test gets its own TempDir, so identities, inputs and outputs never carry over between
// tests.
class Migrate : public testing::Test {
 protected:
  // A new age identity file; returns its recipient.
  std::string new_identity(const std::string& name) {
    // EXPECT rather than ASSERT: a failed age-keygen is reported and an empty recipient comes
    // back, which the later migrate or decrypt steps then fail on.
    const RunResult made = run_program("age-keygen", {"-o", dir / name});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const RunResult recipient = run_program("age-keygen", {"-y", dir / name});
    EXPECT_EQ(recipient.exit_code, 0) << recipient.err;
    // `age-keygen -y` prints the recipient followed by a newline; only that first line is kept.
    return recipient.out.substr(0, recipient.out.find('\n'));
  }

  // What `age -d -i identity` makes of `file`; exit status and output.
  RunResult age_decrypt(const std::string& identity, const std::string& file) {
    // No -o is given, so the plaintext lands in the result's out and can be compared directly.
    return run_program("age", {"-d", "-i", identity, file});
  }

  // The TypeScript implementation over `files`; each that decrypts leaves FILE.decrypted.
  RunResult node_decrypt(const std::string& how, const std::string& secret_file,
                         const std::vector<std::string>& files) {
    // `how` is "--identity" or "--passphrase" and `secret_file` holds the identity or the
    // passphrase; all files go to one node process.
    std::vector<std::string> args{QX_NODE_TESTS_DIR "/age-decrypt.mjs", how, secret_file};
    args.insert(args.end(), files.begin(), files.end());
    return run_program("node", args);
  }

  TempDir dir;
};

// Sizes 0..51200, plain and compressed with a checksum, to two recipients, binary and armoured: both
// implementations decrypt every output, with either identity, to the bytes open gives.
TEST_F(Migrate, EveryOutputDecryptsWithBothImplementations) {
  REQUIRE_READERS();
  const std::string alice = new_identity("alice.key");
  const std::string bob = new_identity("bob.key");
  std::filesystem::create_directories(dir / "in");
  std::vector<std::string> inputs;
  // 10 sizes, each plain and packed, give 20 inputs; for example size 100 packed is written as
  // in/100-packed.qx.
  for (const std::size_t size : {0, 1, 7, 8, 9, 100, 1000, 4096, 51199, 51200}) {
    for (const bool packed : {false, true}) {
      const std::string name = dir / ("in/" + std::to_string(size) + (packed ? "-packed" : "") + ".qx");
      // `packed` turns on both the checksum and compression, so the two envelopes of a size hold
      // identical data in two forms.
      write_file(name, envelope_of(data_of(size), {.checksum = packed, .compress = packed}));
      inputs.push_back(name);
    }
  }
  // open first writes the reference plaintexts into opened/, one per input, named by the input's
  // stem, e.g. opened/100-packed.
  std::vector<std::string> open_args{"open", "--key-env", "QX_KEY", "--out-dir", dir / "opened"};
  open_args.insert(open_args.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(run_qxenv(open_args, kWithKey).exit_code, kOk);

  for (const bool armoured : {false, true}) {
    const std::string out = dir / (armoured ? "armoured" : "binary");
    // Two -r recipients, so every output must open with either identity; -q keeps the run quiet.
    std::vector<std::string> args{"migrate", "--key-env", "QX_KEY", "-r", alice, "-r", bob, "--out-dir", out, "-q"};
    if (armoured) args.push_back("-a");
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult r = run_qxenv(args, kWithKey);
    ASSERT_EQ(r.exit_code, kOk) << r.err;
    std::vector<std::string> outputs;
    for (const std::string& name : list_dir(out)) outputs.push_back(out + "/" + name);
    // One output per input; a missing or extra file fails here before any decryption is tried.
    ASSERT_EQ(outputs.size(), inputs.size());
    for (const std::string& output : outputs) {
      // The output name only swaps .qx for .age, so its stem matches the name open gave.
      const std::string stem = std::filesystem::path(output).stem().string();  // "<size>[-packed]"
      const std::string opened = read_file(dir / ("opened/" + stem));
      // stoul reads the leading digits and stops at '-': "100-packed" gives 100, so the plaintext
      // open gave is checked against data_of again.
      EXPECT_EQ(opened, data_of(std::stoul(stem)));
      // Armoured output starts with the armour header; binary output must not.
      EXPECT_EQ(read_file(output).starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"), armoured) << output;
      for (const std::string identity : {"alice.key", "bob.key"}) {
        const RunResult decrypted = age_decrypt(dir / identity, output);
        EXPECT_EQ(decrypted.exit_code, 0) << output << ": " << decrypted.err;
        EXPECT_EQ(decrypted.out, opened) << output;
      }
    }
    // Only bob's identity goes to the TypeScript reader; the age tool has already checked both.
    const RunResult node = node_decrypt("--identity", dir / "bob.key", outputs);
    ASSERT_EQ(node.exit_code, 0) << node.err;
    for (const std::string& output : outputs) {
      const std::string stem = std::filesystem::path(output).stem().string();
      EXPECT_EQ(read_file(output + ".decrypted"), read_file(dir / ("opened/" + stem))) << output;
    }
  }
}

// age reads passphrases only from a terminal, so the TypeScript implementation checks these: a fast work factor
// across sizes, and age's default work factor once.
TEST_F(Migrate, PassphraseOutputsDecryptWithTheTypeScriptImplementation) {
  REQUIRE_READERS();
  // The trailing newline is in the file on purpose: migrate reads the passphrase from descriptor 4
  // as a line.
  write_file(dir / "passphrase", "correct horse battery staple\n");
  std::vector<std::string> outputs;
  for (const std::size_t size : {0, 1, 4096, 51200}) {
    write_file(dir / "in.qx", envelope_of(data_of(size)));
    for (const bool armoured : {false, true}) {
      // Names such as 4096.asc and 4096.age keep the size in the stem for the check after
      // decryption.
      const std::string out = dir / (std::to_string(size) + (armoured ? ".asc" : ".age"));
      // Work factor 10 keeps scrypt fast enough for 8 outputs in a test.
      std::vector<std::string> args{"migrate",       "--key-env", "QX_KEY", "-p", "--passphrase-fd", "4",
                                    "--work-factor", "10",        "-o",     out,  dir / "in.qx"};
      if (armoured) args.push_back("-a");
      RunOptions options = kWithKey;
      options.fd4_file = dir / "passphrase";
      const RunResult r = run_qxenv(args, options);
      ASSERT_EQ(r.exit_code, kOk) << r.err;
      // The binary header shows the scrypt stanza as text; armoured output is base64, where it
      // cannot be found, so "not found" must equal `armoured`.
      EXPECT_EQ(read_file(out).find("-> scrypt ") == std::string::npos, armoured);
      outputs.push_back(out);
    }
  }
  write_file(dir / "in.qx", envelope_of("at the default work factor"));
  RunOptions options = kWithKey;
  options.fd4_file = dir / "passphrase";
  // No --work-factor here, so the tool picks its default.
  ASSERT_EQ(run_qxenv({"migrate", "--key-env", "QX_KEY", "-p", "--passphrase-fd", "4", "-o", dir / "default.age",
                       dir / "in.qx"},
                      options)
                .exit_code,
            kOk);
  // The scrypt stanza's last field is the work factor, so the header has " 18" before the line's
  // end.
  EXPECT_NE(read_file(dir / "default.age").find(" 18\n"), std::string::npos);
  outputs.push_back(dir / "default.age");

  // The same passphrase without the newline: the reader is given the exact bytes that migrate took
  // from the first line.
  write_file(dir / "passphrase.typed", "correct horse battery staple");
  const RunResult node = node_decrypt("--passphrase", dir / "passphrase.typed", outputs);
  ASSERT_EQ(node.exit_code, 0) << node.err;
  // `i + 1` leaves out the last output, default.age, whose stem is not a number; it is checked on
  // its own below.
  for (std::size_t i = 0; i + 1 < outputs.size(); ++i) {
    const std::size_t size = std::stoul(std::filesystem::path(outputs[i]).stem().string());
    EXPECT_EQ(read_file(outputs[i] + ".decrypted"), data_of(size)) << outputs[i];
  }
  EXPECT_EQ(read_file(outputs.back() + ".decrypted"), "at the default work factor");

  // Differs by one trailing letter; one output is enough to show the reader refuses a wrong
  // passphrase.
  write_file(dir / "wrong", "correct horse battery stapler");
  EXPECT_NE(node_decrypt("--passphrase", dir / "wrong", {outputs.front()}).exit_code, 0);
}

// Any byte changed, anywhere in the file, and both readers refuse it; so does an identity it was not made for.
TEST_F(Migrate, TamperedOutputsAndWrongIdentitiesAreRefused) {
  REQUIRE_READERS();
  const std::string alice = new_identity("alice.key");
  // mallory's identity is made but never used as a recipient, so both readers must refuse it.
  new_identity("mallory.key");
  write_file(dir / "in.qx", envelope_of("forty bytes of data to be tampered with"));
  ASSERT_EQ(run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", alice, "-o", dir / "good.age", dir / "in.qx"}, kWithKey)
                .exit_code,
            kOk);
  EXPECT_NE(age_decrypt(dir / "mallory.key", dir / "good.age").exit_code, 0);
  EXPECT_NE(node_decrypt("--identity", dir / "mallory.key", {dir / "good.age"}).exit_code, 0);

  const std::string good = read_file(dir / "good.age");
  std::filesystem::create_directories(dir / "bad");
  std::vector<std::string> variants;
  // One variant per byte position of the file, header and payload alike.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // Flipping the lowest bit, e.g. 'B' (0x42) to 'C' (0x43), mostly keeps a base64 character
    // valid, so the change reaches the checks behind the parser.
    bad[at] = static_cast<char>(bad[at] ^ 0x01);  // the smallest change: base64 stays base64 mostly
    variants.push_back(dir / ("bad/" + std::to_string(at)));
    write_file(variants.back(), bad);
  }
  std::size_t accepted_by_age = 0;
  for (const std::string& variant : variants) {
    // Each variant is tried separately so every one the age tool accepts is named.
    if (age_decrypt(dir / "alice.key", variant).exit_code == 0) {
      ++accepted_by_age;
      ADD_FAILURE() << "age accepted " << variant;
    }
  }
  EXPECT_EQ(accepted_by_age, 0u);
  // One node run over all variants: it must fail, and no variant may leave a .decrypted file
  // behind.
  const RunResult node = node_decrypt("--identity", dir / "alice.key", variants);
  EXPECT_NE(node.exit_code, 0);
  for (const std::string& variant : variants) {
    EXPECT_FALSE(std::filesystem::exists(variant + ".decrypted")) << "the TypeScript reader accepted " << variant;
  }
  // The untouched file still opens, so the refusals above are caused by the flips and not by a
  // broken identity.
  EXPECT_EQ(age_decrypt(dir / "alice.key", dir / "good.age").out, "forty bytes of data to be tampered with");
}

// An envelope that open refuses, migrate refuses alike: the same message, the same status, and no output.
TEST_F(Migrate, FailsAsOpenFails) {
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  // The checksum is on so that a changed byte inside the envelope is caught by it.
  const std::string good = envelope_of("checked data", {.checksum = true});
  std::string bad_magic = good;
  // Only the first byte changes, to break the magic and nothing else.
  bad_magic[0] = 'q';
  std::string bad_checksum = good;
  bad_checksum[12] = static_cast<char>(bad_checksum[12] ^ 1);
  struct Case {
    const char* name;
    std::string envelope;
    std::string key;
  };
  // Each case fails in open for a different reason: too short, wrong magic, wrong key, checksum
  // mismatch, or bytes that are no envelope at all.
  const Case cases[] = {
      {"truncated", good.substr(0, 27), kKey},
      {"bad magic", bad_magic, kKey},
      {"wrong key", good, "not the key"},
      {"checksum", bad_checksum, kKey},
      {"not an envelope", std::string(100, 'z'), kKey},
  };
  for (const Case& c : cases) {
    write_file(dir / "in.qx", c.envelope);
    // The key goes in per case, so "wrong key" differs from the sealing key only in the
    // environment.
    const RunOptions options{.env = {{"QX_KEY", c.key}}};
    const RunResult open = run_qxenv({"open", "--key-env", "QX_KEY", "-o", dir / "opened", dir / "in.qx"}, options);
    const RunResult migrate =
        run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, "-o", dir / "out.age", dir / "in.qx"}, options);
    EXPECT_EQ(open.exit_code, kFailed) << c.name;
    EXPECT_EQ(migrate.exit_code, open.exit_code) << c.name;
    // The whole standard error must match open's word for word, not only the status.
    EXPECT_EQ(migrate.err, open.err) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.age")) << c.name;
  }
  // In a batch, the bad one is reported and left out; the good one is migrated.
  write_file(dir / "good.qx", good);
  write_file(dir / "bad.qx", bad_magic);
  // One good and one bad input in one batch: the batch ends with kFailed, yet the good one is
  // still written.
  const RunResult batch = run_qxenv(
      {"migrate", "--key-env", "QX_KEY", "-r", recipient, "--out-dir", dir / "out", dir / "good.qx", dir / "bad.qx"},
      kWithKey);
  EXPECT_EQ(batch.exit_code, kFailed);
  EXPECT_NE(batch.err.find("migrated 1 of 2 files"), std::string::npos) << batch.err;
  EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{"good.age"});
}

// Every case must end with kUsage before any output exists; the same base arguments and input are
// used each time.
TEST_F(Migrate, UsageErrorsBeforeAnyWork) {
  write_file(dir / "in.qx", envelope_of("data"));
  // Comments and blank lines only: the file is readable yet names no recipient.
  write_file(dir / "comments-only", "# nobody yet\n\n");
  write_file(dir / "typo", "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk\n");
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "migrate needs recipients"},
      {{"-p", "-r", recipient}, "excludes"},
      {{"-r", recipient.substr(0, recipient.size() - 1) + "k"}, "checksum does not match"},
      {{"-r", "ssh-ed25519"}, "SSH recipients are not supported"},
      {{"-r", qx::age::bech32_encode("age1pq", std::vector<std::uint8_t>(64, 7))}, "are not supported"},
      {{"-r", "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX"}, "an identity"},
      {{"-R", dir / "missing"}, "cannot read recipients file"},
      {{"-R", dir / "comments-only"}, "no recipients in the file"},
      {{"-R", dir / "typo"}, "line 1: "},
      {{"-r", recipient, "--records", "-a"}, "-a does not apply"},
      {{"--passphrase-fd", "4"}, "requires"},
      {{"-p", "--work-factor", "25"}, "25"},
      {{"-p"}, "no terminal to ask for the passphrase"},
      {{"-p", "--passphrase-fd", "9"}, "--passphrase-fd 9: not an open descriptor"},
      {{"-r", recipient, "--data-format", "hex"}, "--data-format"},
      {{"-R", "-", "-R", "-"}, "standard input can carry only one"},
  };
  for (const Case& c : cases) {
    // The case's options come between these and the input file, which always comes last.
    std::vector<std::string> args{"migrate", "--key-env", "QX_KEY", "-o", dir / "out.age"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir / "in.qx");
    const RunResult r = run_qxenv(args, kWithKey);
    EXPECT_EQ(r.exit_code, kUsage) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.age")) << c.message;
  }
}

// Standard input serves one reader: the data, the file list, the key, the passphrase or a recipients file, under
// any of its names; a batch with a file list and no inputs leaves it to the key.
TEST_F(Migrate, StandardInputServesOneReader) {
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  write_file(dir / "in.qx", envelope_of("data"));
  write_file(dir / "list", dir / "in.qx" + "\n");
  write_file(dir / "stdin", recipient + "\n");
  // Each case asks two readers to take standard input, e.g. --key-file - and -R -, or /dev/stdin
  // and - as two names for it.
  const std::vector<std::vector<std::string>> clashes = {
      {"migrate", "--key-file", "-", "-R", "-", "-o", dir / "out.age", dir / "in.qx"},
      {"migrate", "--key-env", "QX_KEY", "-R", "-", "--files-from", "-", "--out-dir", dir / "out"},
      {"migrate", "--key-env", "QX_KEY", "-R", "/dev/stdin", "-o", dir / "out.age", "-"},
      {"migrate", "--key-env", "QX_KEY", "-p", "--passphrase-fd", "0", "-o", dir / "out.age", "-"},
      {"open", "--key-file", "/dev/stdin", "--files-from", "-", "--out-dir", dir / "out"},
  };
  for (const auto& args : clashes) {
    const RunResult r = run_qxenv(args, {.stdin_file = dir / "stdin", .env = {{"QX_KEY", kKey}}});
    // args[3] is each case's second option, so a failure names the one that clashes.
    EXPECT_EQ(r.exit_code, kUsage) << args[3] << ": " << r.err;
    EXPECT_NE(r.err.find("standard input can carry only one"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.age") || std::filesystem::exists(dir / "out"));
  }
  // Now standard input holds only the key; the file list comes from a named file, so there is no
  // clash.
  write_file(dir / "stdin", kKey + "\n");
  const RunResult listed =
      run_qxenv({"migrate", "--key-file", "-", "-r", recipient, "--files-from", dir / "list", "--out-dir", dir / "out"},
                {.stdin_file = dir / "stdin"});
  EXPECT_EQ(listed.exit_code, kOk) << listed.err;
  // The input in.qx is written as in.age.
  EXPECT_TRUE(std::filesystem::exists(dir / "out/in.age"));
}

// A passphrase is taken whole or not at all: a first line longer than the limit is refused, not cut.
TEST_F(Migrate, OverLongPassphraseIsRefused) {
  write_file(dir / "in.qx", envelope_of("data"));
  // 5000 bytes on the first line is over the limit in the message checked below.
  write_file(dir / "passphrase", std::string(5000, 'p') + "\n");
  RunOptions options = kWithKey;
  options.fd4_file = dir / "passphrase";
  const RunResult r = run_qxenv(
      {"migrate", "--key-env", "QX_KEY", "-p", "--passphrase-fd", "4", "-o", dir / "out.age", dir / "in.qx"}, options);
  EXPECT_EQ(r.exit_code, kUsage);
  EXPECT_NE(r.err.find("the passphrase is longer than 4095 bytes"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));
}

// Names follow open's with ".age" appended; a resumed batch leaves what is there; -r is a recipient here, so
// folders are --recursive.
TEST_F(Migrate, BatchNamesResumeAndFolders) {
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  std::filesystem::create_directories(dir / "tree/sub");
  write_file(dir / "tree/a.qx", envelope_of("a"));
  write_file(dir / "tree/sub/b.bin", envelope_of("b"));
  write_file(dir / "tree/sub/c.qx", envelope_of("c"));
  const RunResult first = run_qxenv(
      {"migrate", "--key-env", "QX_KEY", "-r", recipient, "--out-dir", dir / "out", "--recursive", dir / "tree"},
      kWithKey);
  ASSERT_EQ(first.exit_code, kOk) << first.err;
  // b.bin counts too: folder inputs are taken whatever their extension.
  EXPECT_NE(first.err.find("migrated 3 files into"), std::string::npos) << first.err;
  EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"a.age", "sub"}));
  // c.qx becomes c.age, while b.bin, not a .qx name, keeps its name with ".out" and then ".age"
  // appended.
  EXPECT_EQ(list_dir(dir / "out/sub"), (std::vector<std::string>{"b.bin.out.age", "c.age"}));

  // Kept to prove the resumed run leaves a.age byte for byte as it was.
  const std::string before = read_file(dir / "out/a.age");
  std::filesystem::remove(dir / "out/sub/c.age");
  const RunResult resumed = run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, "--out-dir", dir / "out",
                                       "--recursive", "--skip-existing", dir / "tree"},
                                      kWithKey);
  ASSERT_EQ(resumed.exit_code, kOk) << resumed.err;
  // a.age and b.bin.out.age are skipped; only the removed c.age is made again.
  EXPECT_NE(resumed.err.find("2 skipped"), std::string::npos) << resumed.err;
  EXPECT_EQ(read_file(dir / "out/a.age"), before);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/sub/c.age"));
}

// Two migrations of one envelope share no byte of key material: fresh file key, share and nonce each time.
TEST_F(Migrate, EveryRunIsFresh) {
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  write_file(dir / "in.qx", envelope_of("same data"));
  for (const char* out : {"one.age", "two.age"}) {
    ASSERT_EQ(run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, "-o", dir / out, dir / "in.qx"}, kWithKey)
                  .exit_code,
              kOk);
  }
  const std::string one = read_file(dir / "one.age");
  const std::string two = read_file(dir / "two.age");
  // Same input and recipient give the same size, so only fresh random values can make the bytes
  // differ.
  EXPECT_EQ(one.size(), two.size());
  EXPECT_NE(one, two);
  // The payload ends an age file: a 16-byte nonce, then the 9 bytes of "same data" and a 16-byte
  // tag, 41 bytes, so the last 40 lie inside it.
  EXPECT_NE(one.substr(one.size() - 40), two.substr(two.size() - 40));
}

// Records: each envelope field becomes the base64 of its age file; NULL passes; a bad record with --keep-going
// becomes NULL too.
TEST_F(Migrate, RecordsCarryAgeFilesInBase64) {
  REQUIRE_READERS();
  const std::string recipient = new_identity("id.key");
  std::string rows;
  for (int i = 1; i <= 3; ++i) {
    const std::string envelope = envelope_of("row " + std::to_string(i));
    // Rows are "<id>\t<hex of an envelope>"; row i's plaintext is "row i".
    rows += std::to_string(i) + "\t" + qx::to_hex(qx::ByteView(envelope).span()) + "\n";
  }
  // Row 4 holds the NULL marker \N, which passes through; row 5 is not hex and must fail.
  rows += "4\t\\N\n5\tnot hex\n";
  write_file(dir / "rows.tsv", rows);
  const RunResult r = run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, "--records", "--field", "2",
                                 "--keep-going", dir / "rows.tsv"},
                                kWithKey);
  // --keep-going still writes every row, but one bad record makes the run end with kFailed.
  EXPECT_EQ(r.exit_code, kFailed);
  EXPECT_NE(r.err.find("rows.tsv:5"), std::string::npos) << r.err;
  std::vector<std::string> lines;
  // Splits stdout on newlines; the last line ends with one, so the loop stops at the end with
  // exactly five lines.
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 1; i <= 3; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i - 1)];
    ASSERT_TRUE(line.starts_with(std::to_string(i) + "\t")) << line;
    // substr(2) skips "<digit>\t", which holds because every id here is one digit.
    const auto file = qx::from_base64(line.substr(2));
    ASSERT_TRUE(file) << line;
    write_file(dir / "record.age", std::string(file->begin(), file->end()));
    EXPECT_EQ(age_decrypt(dir / "id.key", dir / "record.age").out, "row " + std::to_string(i));
  }
  EXPECT_EQ(lines[3], "4\t\\N");
  // The failed record is written as NULL, like row 4.
  EXPECT_EQ(lines[4], "5\t\\N");
}

// The passphrase is asked for twice on the terminal, without echo; two different entries end the run with nothing
// written.
TEST_F(Migrate, PassphraseAskedTwiceOnTheTerminal) {
  write_file(dir / "in.qx", envelope_of("typed"));
  RunOptions options = kWithKey;
  options.terminal = true;
  // The two prompts get different answers, so nothing may be written.
  options.typed_lines = {"one passphrase", "another"};
  const std::vector<std::string> args{"migrate", "--key-env", "QX_KEY",        "-p",         "--work-factor",
                                      "10",      "-o",        dir / "out.age", dir / "in.qx"};
  const RunResult differ = run_qxenv(args, options);
  EXPECT_EQ(differ.exit_code, kUsage);
  EXPECT_NE(differ.err.find("the two passphrases entered differ"), std::string::npos) << differ.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));
  // echo_after checks that echo is back on once the run ends, even after a failure.
  EXPECT_TRUE(differ.echo_after);

  // A Ctrl-D at the second prompt ends the input, so no passphrase is taken.
  options.typed_lines = {"one passphrase", "\x04"};  // Ctrl-D at the second prompt
  const RunResult ended = run_qxenv(args, options);
  EXPECT_EQ(ended.exit_code, kUsage);
  EXPECT_NE(ended.err.find("no passphrase was entered"), std::string::npos) << ended.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.age"));

  options.typed_lines = {"one passphrase", "one passphrase"};
  const RunResult same = run_qxenv(args, options);
  ASSERT_EQ(same.exit_code, kOk) << same.err << same.terminal;
  EXPECT_NE(same.terminal.find("qxenv: passphrase for the age files: "), std::string::npos) << same.terminal;
  // The typed passphrase must not appear among what the terminal showed.
  EXPECT_EQ(same.terminal.find("one passphrase"), std::string::npos) << same.terminal;  // not echoed
  EXPECT_TRUE(same.echo_after);
  // The readers are optional here: without them the terminal behaviour is still checked.
  if (readers_installed()) {
    write_file(dir / "typed", "one passphrase");
    ASSERT_EQ(node_decrypt("--passphrase", dir / "typed", {dir / "out.age"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "out.age.decrypted"), "typed");
  }
}

// Interrupted in the middle of a batch (here in scrypt's work on the first files), a run ends with 128 + the
// signal, publishes nothing of the unfinished group and leaves no temporary file.
TEST_F(Migrate, SignalsEndTheRunCleanly) {
  std::filesystem::create_directories(dir / "in");
  // Work factor 20 makes each scrypt slow, so with -j 2 over six files the SIGTERM at 700 ms falls
  // while the first files are still in work.
  std::vector<std::string> args{"migrate",       "--key-env", "QX_KEY", "-p", "--passphrase-fd", "4",
                                "--work-factor", "20",        "-j",     "2",  "--out-dir",       dir / "out"};
  for (int i = 0; i < 6; ++i) {
    args.push_back(dir / ("in/" + std::to_string(i) + ".qx"));
    write_file(args.back(), envelope_of("file " + std::to_string(i)));
  }
  write_file(dir / "passphrase", "slow on purpose\n");
  RunOptions options = kWithKey;
  options.fd4_file = dir / "passphrase";
  options.signal_after_ms = 700;
  options.signal = SIGTERM;
  const RunResult r = run_qxenv(args, options);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  // The out folder may not exist yet or must be empty: no finished or partial file is published.
  EXPECT_TRUE(!std::filesystem::exists(dir / "out") || list_dir(dir / "out").empty()) << list_dir(dir / "out").size();
}

// A binary age file is not written to a terminal; the armoured form is.
TEST_F(Migrate, BinaryOutputIsNotWrittenToATerminal) {
  const std::string recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";
  write_file(dir / "in.qx", envelope_of("to the screen"));
  RunOptions options = kWithKey;
  options.terminal = true;
  options.stdout_on_terminal = true;
  // Standard output is a terminal and there is no -o, so a binary file would go to the screen; it
  // is refused with kUsage.
  const RunResult binary = run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, dir / "in.qx"}, options);
  EXPECT_EQ(binary.exit_code, kUsage);
  EXPECT_NE(binary.err.find("binary age file to a terminal"), std::string::npos) << binary.err;
  const RunResult armoured =
      run_qxenv({"migrate", "--key-env", "QX_KEY", "-r", recipient, "-a", dir / "in.qx"}, options);
  EXPECT_EQ(armoured.exit_code, kOk) << armoured.err;
  EXPECT_NE(armoured.terminal.find("-----BEGIN AGE ENCRYPTED FILE-----"), std::string::npos);
}

}  // namespace
}  // namespace qxenv::test
