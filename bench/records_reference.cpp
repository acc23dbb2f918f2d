// The yardstick of qxenv --records: the same opens, done by a plain C++ program with a shared session on two
// threads, hex decoding and encoding included. Reads "id<TAB>hex envelope" lines from a file, writes
// "id<TAB>hex data" lines to standard output in order.
#include <qxenvelope/qx.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RECORDS.tsv\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));

  const qx::Session session(qx::Key::factory_default());
  std::vector<std::string> out(lines.size());
  const auto work = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t tab = lines[i].find('\t');
      const auto envelope = qx::from_hex(std::string_view(lines[i]).substr(tab + 1));
      const qx::SecureBytes data = session.open(*envelope);
      out[i] = lines[i].substr(0, tab + 1) + qx::to_hex(data);
    }
  };
  std::thread second(work, lines.size() / 2, lines.size());
  work(0, lines.size() / 2);
  second.join();
  for (const std::string& line : out) std::fwrite(line.data(), 1, line.size(), stdout), std::fputc('\n', stdout);
  return 0;
}
