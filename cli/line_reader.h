// Lines of a record stream, read a piece at a time, each bounded in length.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "cli/file_stream.h"

namespace qxenv {

struct Record {
  std::string line;    // the line without its line end; for a line over the limit, its first bytes
  std::string source;  // input name
  std::size_t number = 0;
  bool too_long = false;
  std::size_t length = 0;  // of the whole line without its line end
  std::size_t tabs = 0;    // tabs in the whole line, for a line over the limit
};

// Lines from a file stream, each at most kMaxRecordLine bytes without its line end; of a longer one the first bytes
// are kept, with its length and how many tabs it holds. Its buffer is wiped when it goes.
class LineReader {
 public:
  explicit LineReader(FileStream stream) : stream_(std::move(stream)) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line (without "\n" or "\r\n") into `record` (its line, length and tabs); false at the end.
  bool next(Record& record);

  [[nodiscard]] const std::string& name() const noexcept { return stream_.name(); }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  static bool finish(Record& record, char last);
  bool fill();

  FileStream stream_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace qxenv
