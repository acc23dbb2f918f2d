// The yardstick of qxenv --records: the same opens, done by a plain C++ program with a shared session on two
// threads, hex decoding and encoding included. Reads "id<TAB>hex envelope" lines from a file, writes
// "id<TAB>hex data" lines to standard output in order. It reads the whole file at once and each thread parses,
// opens (into one reused buffer) and formats its own half into one buffer, so it pays for no line reader,
// hand-off or per-line write: the fastest plain form of the work, not a model of the tool.
#include <qxenvelope/qx.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Opens the lines of `text` into `out`.
void open_lines(const qx::Session& session, std::string_view text, std::string& out) {
  out.reserve(text.size());
  std::vector<std::uint8_t> data(qx::kMaxData);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t tab = line.find('\t');
    const auto envelope = qx::from_hex(line.substr(tab + 1));
    const std::size_t size = session.open_into(*envelope, data);
    out.append(line.substr(0, tab + 1)).append(qx::to_hex(std::span(data).first(size))).push_back('\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RECORDS.tsv\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  std::string text(static_cast<std::size_t>(std::ftell(in)), '\0');
  std::rewind(in);
  if (std::fread(text.data(), 1, text.size(), in) != text.size()) return 1;
  std::fclose(in);
  // Each half ends at a line end.
  std::size_t middle = text.find('\n', text.size() / 2);
  middle = middle == std::string::npos ? text.size() : middle + 1;

  const qx::Session session(qx::Key::factory_default());
  std::string first;
  std::string second;
  std::thread other(open_lines, std::cref(session), std::string_view(text).substr(middle), std::ref(second));
  open_lines(session, std::string_view(text).substr(0, middle), first);
  other.join();
  std::fwrite(first.data(), 1, first.size(), stdout);
  std::fwrite(second.data(), 1, second.size(), stdout);
  return 0;
}
