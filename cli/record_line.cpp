// Splitting a record line at tabs and joining it again.
#include "cli/record_line.h"

namespace qxenv {

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string join_with(const std::vector<std::string_view>& fields, std::size_t index, std::string_view value) {
  // Sized once: the value may be opened data, and a grown buffer would leave copies of it in released memory.
  std::size_t size = fields.empty() ? 0 : fields.size() - 1;
  for (std::size_t i = 0; i < fields.size(); ++i) size += i == index ? value.size() : fields[i].size();
  std::string line;
  line.reserve(size);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += '\t';
    line += i == index ? value : fields[i];
  }
  return line;
}

}  // namespace qxenv
