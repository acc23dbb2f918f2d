// Keyed sessions against the one-shot calls that key every time, one session shared by two threads, and session
// compression against zlib's own deflate with a reused stream.
#include <benchmark/benchmark.h>
#include <qxenvelope/qx.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "bench_data.h"

namespace {

std::vector<std::uint8_t> record(std::size_t size) {
  const std::vector<unsigned char>& text = qx::bench::record_text();
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

const qx::Key& bench_key() {
  static const qx::Key key = qx::Key::text(qx::bench::kKeyText);
  return key;
}

const qx::Session& shared_session() {
  static const qx::Session session(bench_key());
  return session;
}

// Argument: data size.
void OneShot_open(benchmark::State& state) {
  const std::vector<std::uint8_t> envelope = shared_session().seal(record(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(qx::open(envelope, bench_key()).data());
  state.SetItemsProcessed(state.iterations());
}

void Session_open(benchmark::State& state) {
  const qx::Session& session = shared_session();
  const std::vector<std::uint8_t> envelope = session.seal(record(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(session.open(envelope).data());
  state.SetItemsProcessed(state.iterations());
}

// The same session opened from one and from two threads at once; items per second is the figure compared.
void Session_open_shared(benchmark::State& state) {
  const qx::Session& session = shared_session();
  const std::vector<std::uint8_t> envelope = session.seal(record(1024), {.checksum = true});
  std::vector<std::uint8_t> out(1024);
  for (auto _ : state) benchmark::DoNotOptimize(session.open_into(envelope, out));
  state.SetItemsProcessed(state.iterations());
}

void Session_seal_compressed(benchmark::State& state) {
  const qx::Session& session = shared_session();
  const std::vector<std::uint8_t> data = record(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(qx::sealed_size_max(data.size()));
  for (auto _ : state) benchmark::DoNotOptimize(session.seal_into(data, out, {.compress = true}));
  state.SetItemsProcessed(state.iterations());
}

// zlib alone, level 6, one stream reset between calls: what compressing the same bytes costs at the least.
void Zlib_deflate_reused(benchmark::State& state) {
  std::vector<std::uint8_t> data = record(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) state.SkipWithError("deflateInit failed");
  for (auto _ : state) {
    deflateReset(&stream);
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate did not finish");
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&stream);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(OneShot_open)->Arg(64)->Arg(1024);
BENCHMARK(Session_open)->Arg(64)->Arg(1024);
BENCHMARK(Session_open_shared)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(Session_seal_compressed)->Arg(1024);
BENCHMARK(Zlib_deflate_reused)->Arg(1024);

}  // namespace
