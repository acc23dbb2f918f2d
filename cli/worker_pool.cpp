// Worker threads over an atomic counter of items.
#include "cli/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qxenv {

std::size_t core_count() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t workers_wanted(unsigned jobs) noexcept { return jobs == 0 ? core_count() : jobs; }

// Each index below count is claimed once through the shared counter; work returning false stops
// only its own worker.
std::size_t share_work(std::size_t count, std::size_t workers, const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      if (!work(i)) return;
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < std::min(workers, count); ++t) pool.emplace_back(worker);
    worker();
  }
  // Each worker bumps next once past the end, so the value is clamped: the result counts the
  // indices handed out.
  return std::min(next.load(), count);
}

}  // namespace qxenv
