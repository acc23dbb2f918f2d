// Key rings and qxenv survey through the built binary, over an archive written under three keys: some envelopes
// without checksum, some damaged, some copies of others, some stored as text.
#include <gtest/gtest.h>
#include <qxenvelope/qx.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace {

using qxenv::test::kFailed;
using qxenv::test::kOk;
using qxenv::test::kUsage;
using qxenv::test::list_dir;
using qxenv::test::read_file;
using qxenv::test::RunOptions;
using qxenv::test::RunResult;
using qxenv::test::TempDir;
using qxenv::test::write_file;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One envelope of the archive: its file, the key (index into the ring) and options it was written with, and what a
// survey with the ring must say of it.
struct Item {
  std::string file;
  int key;  // -1: a key outside the ring
  qx::SealOptions options;
  std::string outcome;
  bool damaged = false;
  bool hex = false;
};

class Survey : public testing::Test {
 protected:
  Survey() {
    write_file(dir / "ring", "first key\n# a comment line\nsecond key\n\\default\n");
    write_file(dir / "one-key", "second key\n");
    std::filesystem::create_directories(dir.path() / "archive/old");
    for (const Item& item : items) {
      const std::string data = "the data of " + item.file + std::string(item.options.compress ? 3000 : 40, 'x');
      const qx::Key key = item.key < 0 ? qx::Key::text("stranger") : keys[static_cast<std::size_t>(item.key)];
      std::vector<std::uint8_t> envelope = qx::seal(data, key, item.options);
      if (item.damaged) envelope.back() ^= 1;
      write_file(dir / ("archive/" + item.file), item.hex ? qx::to_hex(envelope) + "\n" : as_text(envelope));
      if (item.outcome == "opened") opened[item.file] = data;
    }
    // A copy, byte for byte, of the first envelope, and a file that is no envelope.
    write_file(dir / "archive/old/copy.qx", read_file(dir / "archive/a.qx"));
    write_file(dir / "archive/old/notes.txt", "not an envelope\n");
  }

  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return qxenv::test::run_qxenv(args, options);
  }

  TempDir dir;
  const std::vector<qx::Key> keys{qx::Key::text("first key"), qx::Key::text("second key"), qx::Key::factory_default()};
  const std::vector<Item> items{
      {"a.qx", 0, {.checksum = true}, "opened"},
      {"b.qx", 1, {.checksum = true, .compress = true}, "opened"},
      {"c.qx", 2, {.checksum = true}, "opened"},
      {"d.qx", 1, {.compress = true}, "opened"},  // no checksum: the only key that inflates it
      {"e.qx", 2, {}, "cannot tell which key"},   // neither: never guessed
      {"f.qx", 0, {.checksum = true}, "wrong key or damaged", true},
      {"g.qx", -1, {.checksum = true}, "wrong key or damaged"},
      {"h.hex", 1, {.checksum = true}, "opened", false, true},
  };
  std::map<std::string, std::string> opened;  // file -> data, for those that open
};

// The survey with the ring says of each item what it is and which key opened it; the summary counts them.
TEST_F(Survey, AttributesAnArchiveToTheKeysOfARing) {
  const RunResult r = run({"survey", "--key-ring", dir / "ring", "--json", "-r", dir / "archive"});
  EXPECT_EQ(r.exit_code, kFailed) << r.err;  // not everything opened
  for (const Item& item : items) {
    const std::string start = "{\"item\":\"" + dir / ("archive/" + item.file) + "\",\"outcome\":\"" + item.outcome;
    EXPECT_NE(r.out.find(start), std::string::npos) << item.file << "\n" << r.out;
  }
  const std::map<std::string, std::string> attributed{
      {"a.qx", "\"key\":1,\"key_label\":\"key 1 (line 1)\",\"attribution\":\"checksum\""},
      {"b.qx", "\"key\":2,\"key_label\":\"key 2 (line 3)\",\"attribution\":\"checksum\""},
      {"c.qx", "\"key\":3,\"key_label\":\"factory default (line 4)\",\"attribution\":\"checksum\""},
      {"d.qx", "\"key\":2,\"key_label\":\"key 2 (line 3)\",\"attribution\":\"only inflater\""},
  };
  for (const auto& [file, fields] : attributed) {
    const std::size_t at = r.out.find(dir / ("archive/" + file));
    ASSERT_NE(at, std::string::npos) << file;
    EXPECT_NE(r.out.substr(at, r.out.find('\n', at) - at).find(fields), std::string::npos) << file << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("\"code\":\"cannot_tell\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"copy_of\":\"" + dir / "archive/a.qx" + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"summary\":{\"items\":10,\"keyed\":true,\"outcomes\":{\"cannot tell which key\":1,"
                       "\"opened\":6,\"too short\":1,\"wrong key or damaged\":2}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"keys\":[{\"label\":\"key 1 (line 1)\",\"opened\":2},{\"label\":\"key 2 (line 3)\","
                       "\"opened\":3},{\"label\":\"factory default (line 4)\",\"opened\":1}]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"forms\":{\"hex\":1,\"raw\":9}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"duplicate_groups\":1,\"duplicates\":1"), std::string::npos) << r.out;

  // The people's summary and the report page say the same.
  const RunResult people =
      run({"survey", "--key-ring", dir / "ring", "--html", dir / "report.html", "-r", dir / "archive"});
  EXPECT_NE(people.out.find("qxenv survey: 10 items, opened with 3 keys"), std::string::npos) << people.out;
  EXPECT_NE(people.out.find("cannot tell which key"), std::string::npos) << people.out;
  const std::string page = read_file(dir / "report.html");
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

// Without a key only the structure is looked at, and nothing is asked for (there is no terminal to ask on).
TEST_F(Survey, StructureOnlyWithoutAKey) {
  const RunResult r = run({"survey", "--json", "-r", dir / "archive"});
  EXPECT_EQ(r.exit_code, kFailed) << r.err;  // notes.txt
  EXPECT_NE(r.out.find("\"keyed\":false,\"outcomes\":{\"sound structure\":9,\"too short\":1}"), std::string::npos)
      << r.out;
  const RunResult sound = run({"survey", "-q", dir / "archive/a.qx", dir / "archive/h.hex"});
  EXPECT_EQ(sound.exit_code, kOk) << sound.err;
  EXPECT_EQ(sound.out, "");
}

// open, check and migrate take the ring: each envelope opens with its own key; what cannot be attributed fails
// with its own message, and is never opened with a guess.
TEST_F(Survey, OpenCheckAndRecordsWithAKeyRing) {
  const RunResult batch =
      run({"open", "--key-ring", dir / "ring", "-q", "--out-dir", dir / "out", "-r", dir / "archive"});
  EXPECT_EQ(batch.exit_code, kFailed);
  EXPECT_NE(batch.err.find(dir / "archive/e.qx" + ": cannot tell which key of the ring opens it"), std::string::npos)
      << batch.err;
  for (const auto& [file, data] : opened) {
    // open names its output without the envelope's suffix, or with ".out" when it has none it knows.
    const std::string name = file.ends_with(".qx") ? file.substr(0, file.size() - 3) : file + ".out";
    EXPECT_EQ(read_file(dir / ("out/" + name)), data) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out/e"));

  const RunResult check = run({"check", "--key-ring", dir / "ring", dir / "archive/b.qx", dir / "archive/d.qx"});
  EXPECT_EQ(check.exit_code, kOk) << check.err;
  EXPECT_EQ(check.out, dir / "archive/b.qx" + ": opens, with key 2 (line 3), checksum verified\n" +
                           dir / "archive/d.qx" +
                           ": opens, with key 2 (line 3), the only key of the ring that inflates it (no checksum "
                           "stored)\n");

  // Records, the ring on a descriptor.
  std::string rows;
  for (const std::string file : {"a.qx", "c.qx", "e.qx"}) {
    rows += file + "\t" + qx::to_hex(read_file(dir / ("archive/" + file))) + "\n";
  }
  write_file(dir / "rows.tsv", rows);
  const RunResult records = run({"open", "--records", "--field", "2", "--data-format", "text", "--keep-going",
                                 "--key-ring-fd", "4", dir / "rows.tsv"},
                                {.fd4_file = dir.path() / "ring"});
  EXPECT_EQ(records.exit_code, kFailed) << records.err;
  EXPECT_EQ(records.out, "a.qx\t" + opened["a.qx"] + "\nc.qx\t" + opened["c.qx"] + "\ne.qx\t\\N\n");

  // The same ring as a single key: a ring of one key opens what that key opens, unverified envelopes included.
  const RunResult one = run({"open", "--key-ring", dir / "one-key", "-o", dir / "d-out", dir / "archive/d.qx"});
  EXPECT_EQ(one.exit_code, kOk) << one.err;
  EXPECT_EQ(read_file(dir / "d-out"), opened["d.qx"]);
}

// Bad key rings are usage errors that name the line and never show a key.
TEST_F(Survey, BadKeyRingsNameTheLineNotTheKey) {
  struct Case {
    const char* what;
    std::string ring;
    std::string message;
  };
  const Case cases[] = {
      {"twice", "secret one\nsecret two\nsecret one\n", "line 3 gives the same key as key 1 (line 1)"},
      {"too long", "short\n" + std::string(57, 's') + "\n", "line 2 is longer than a key can be (56 bytes)"},
      {"unknown name", "\\defualt\n", "line 1 starts with a backslash but is none of"},
      {"zero byte", std::string("secret\0more\n", 12), "line 1 holds a zero byte"},
      {"no key", "# only a comment\n\n", "the key ring names no key"},
      {"default twice", "\\default\n5820316497\n", "line 2 gives the same key as factory default (line 1)"},
  };
  for (const Case& c : cases) {
    write_file(dir / "bad-ring", c.ring);
    const RunResult r = run({"check", "--key-ring", dir / "bad-ring", dir / "archive/a.qx"});
    EXPECT_EQ(r.exit_code, kUsage) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << c.what << ": " << r.err;
  }
  // Escaped texts are key texts: "\#x" is the key "#x".
  write_file(dir / "escaped", "\\#x\n\\\\y\n");
  write_file(dir / "hash.qx", as_text(qx::seal("hash key data", qx::Key::text("#x"), {.checksum = true})));
  const RunResult escaped = run({"check", "--key-ring", dir / "escaped", dir / "hash.qx"});
  EXPECT_EQ(escaped.exit_code, kOk) << escaped.err;
  // seal takes one key.
  EXPECT_EQ(run({"seal", "--key-ring", dir / "ring", dir / "ring"}).exit_code, kUsage);
}

}  // namespace
