// The file stream every read and write of qxenv goes through: whole inputs from short reads, the size limit,
// standard input left open, and failures named as the messages need.
#include "cli/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/failure.h"
#include "support/run_tool.h"

namespace qxenv::test {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A pipe gives what its writer has written so far: the whole input takes as many reads as it takes.
TEST(FileStream, ReadsEverythingAcrossShortReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    for (const char* piece : {"first ", "second ", "third"}) {
      ASSERT_EQ(::write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  });
  FileStream stream = FileStream::adopt(fds[0], "pipe");
  EXPECT_EQ(text_of(stream.read_all(100)), "first second third");
  writer.join();
}

// At most limit + 1 bytes: one past the limit says "too long" without reading the rest.
TEST(FileStream, ReadAllStopsOnePastTheLimit) {
  const TempDir dir;
  write_file(dir / "exact", "12345");
  write_file(dir / "longer", "1234567890");
  EXPECT_EQ(text_of(read_input(dir / "exact", 5)), "12345");
  EXPECT_EQ(text_of(read_input(dir / "longer", 5)), "123456");
}

// "-" is standard input, named <stdin>, and still open afterwards for whatever reads it next.
TEST(FileStream, StandardInputStaysOpen) {
  const TempDir dir;
  write_file(dir / "input", "from stdin");
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const int file = ::open((dir / "input").c_str(), O_RDONLY);
  ASSERT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
  ::close(file);
  {
    FileStream in = FileStream::open_for_read("-");
    EXPECT_EQ(in.name(), "<stdin>");
    EXPECT_EQ(text_of(in.read_all(100)), "from stdin");
  }
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
  ASSERT_EQ(::dup2(saved, STDIN_FILENO), STDIN_FILENO);
  ::close(saved);
}

// Failures name the file as messages show it, with the system's reason.
TEST(FileStream, FailuresNameTheFile) {
  const TempDir dir;
  try {
    static_cast<void>(read_input(dir / "missing", 10));
    ADD_FAILURE() << "a missing file was read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.file(), dir / "missing");
    EXPECT_STREQ(f.what(), std::strerror(ENOENT));
  }
  // A folder opens, and fails at the first read.
  try {
    static_cast<void>(read_input(dir.path().string(), 10));
    ADD_FAILURE() << "a folder was read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.file(), dir.path().string());
    EXPECT_STREQ(f.what(), std::strerror(EISDIR));
  }
  EXPECT_THROW(FileStream::check_readable(dir / "missing"), Failure);
  EXPECT_NO_THROW(FileStream::check_readable("-"));
}

// Writes go on until every byte is taken, however little a pipe takes at a time.
TEST(FileStream, WritesEverythingAcrossShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::vector<std::uint8_t> bytes(1 << 20, 'w');  // far more than a pipe holds
  std::string received;
  std::thread reader([&received, fd = fds[0]] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  {
    FileStream out = FileStream::adopt(fds[1], "pipe");
    out.write_all(bytes);
    out.close();
  }
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
}

}  // namespace
}  // namespace qxenv::test
