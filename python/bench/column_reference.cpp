// The yardstick of the Python benchmark: a C++ program doing the binding's work with one shared session.
//
//   qxenvelope_python_reference COLUMN ROUNDS
//
// COLUMN holds the envelopes, each after its length as 4 bytes little-endian, sealed under the default key. Each
// round prints "<mode> <threads> <nanoseconds per envelope>" (wall time) for
//   column 1, 2, 4: the whole column opened into a fresh uninitialised buffer per envelope, as Session.open_many
//                   opens into fresh bytes objects, on one thread or its slices on two or four;
//   hot 1:          the first envelope opened over and over into a SecureBytes, as the session benchmark does:
//                   the session's speed with everything in cache and the allocator's freed block at hand.
#include <qxenvelope/qx.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<std::vector<std::uint8_t>> read_column(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::vector<std::uint8_t>> column;
  for (std::size_t at = 0; file.size() - at >= 4;) {
    const std::size_t n = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::size_t{file[at + 3]} << 24;
    at += 4;
    if (file.size() - at < n) break;
    column.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return column;
}

double nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// Opens the whole column once, its slices on `threads` threads, and returns the wall time in nanoseconds.
double open_column(const qx::Session& session, const std::vector<std::vector<std::uint8_t>>& column, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const std::size_t begin = column.size() * t / threads;
        const std::size_t end = column.size() * (t + 1) / threads;
        std::vector<std::unique_ptr<std::uint8_t[]>> opened;
        opened.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
          const std::size_t size = qx::opened_size(column[i]);
          opened.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
          static_cast<void>(session.open_into(column[i], {opened.back().get(), size}));
        }
      });
    }
  }
  return nanoseconds_since(start);
}

double open_hot(const qx::Session& session, const std::vector<std::uint8_t>& envelope, std::size_t times) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < times; ++i) {
    const qx::SecureBytes data = session.open(envelope);
    if (data.empty() && envelope.size() > qx::kEnvelopeHeaderSize) std::abort();
  }
  return nanoseconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COLUMN ROUNDS\n", argv[0]);
    return 2;
  }
  const std::vector<std::vector<std::uint8_t>> column = read_column(argv[1]);
  if (column.empty()) {
    std::fprintf(stderr, "%s: no envelopes in %s\n", argv[0], argv[1]);
    return 1;
  }
  const qx::Session session(qx::Key::factory_default());
  const double n = static_cast<double>(column.size());
  for (int r = 0, rounds = std::atoi(argv[2]); r < rounds; ++r) {
    for (const unsigned threads : {1U, 2U, 4U}) {
      std::printf("column %u %.2f\n", threads, open_column(session, column, threads) / n);
    }
    std::printf("hot 1 %.2f\n", open_hot(session, column.front(), column.size()) / n);
  }
  return 0;
}
