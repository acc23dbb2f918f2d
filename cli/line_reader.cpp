// The record stream's line reader: memchr over a 64 KiB buffer, lines cut at the record limit.
#include "cli/line_reader.h"

#include <qxenvelope/wipe.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "cli/record_line.h"

namespace qxenv {

LineReader::~LineReader() { qx::secure_wipe(buffer_.get(), kBuffer); }

bool LineReader::next(Record& record) {
  std::string& line = record.line;
  line.clear();
  record.too_long = false;
  record.length = 0;
  record.tabs = 0;
  char last = 0;
  bool any = false;
  for (;;) {
    if (at_ == filled_) {
      if (!fill()) return any && finish(record, last);
    }
    any = true;
    const char* start = buffer_.get() + at_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
    const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) : filled_ - at_;
    // One byte over the limit is kept for a "\r" before the line end, which the limit does not count.
    const std::size_t keep = std::min(take, kMaxRecordLine + 1 - line.size());
    line.append(start, keep);
    record.tabs += static_cast<std::size_t>(std::count(start + keep, start + take, '\t'));
    record.length += take;
    if (take != 0) last = start[take - 1];
    at_ += take;
    if (newline != nullptr) {
      ++at_;
      return finish(record, last);
    }
  }
}

bool LineReader::finish(Record& record, char last) {
  if (last == '\r') {
    --record.length;
    if (record.line.size() > record.length) record.line.pop_back();
  }
  if (record.length > kMaxRecordLine) {
    record.too_long = true;
    record.tabs += static_cast<std::size_t>(std::count(record.line.begin(), record.line.end(), '\t'));
  }
  return true;
}

bool LineReader::fill() {
  const std::size_t n = stream_.read_some(std::span<char>(buffer_.get(), kBuffer));
  at_ = 0;
  filled_ = n;
  return n > 0;
}

}  // namespace qxenv
