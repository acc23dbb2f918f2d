// The worker pool batch runs and record streams share: every item once, in order of taking, and a stop that the
// batch summary counts on.
#include "cli/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qxenv::test {
namespace {

TEST(WorkerPool, EveryItemExactlyOnce) {
  constexpr std::size_t kItems = 5000;
  std::vector<std::atomic<int>> seen(kItems);
  const std::size_t taken = share_work(kItems, 4, [&](std::size_t i) {
    ++seen[i];
    return true;
  });
  EXPECT_EQ(taken, kItems);
  for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i;
}

// Never more threads than items (a window of two records starts no third), and none for nothing.
TEST(WorkerPool, NoMoreThreadsThanItems) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const auto note = [&](std::size_t) {
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  };
  EXPECT_EQ(share_work(2, 16, note), 2u);
  EXPECT_LE(threads.size(), 2u);
  EXPECT_EQ(share_work(0, 16, [](std::size_t) -> bool { throw std::logic_error("no item to work on"); }), 0u);
  threads.clear();
  EXPECT_EQ(share_work(3, 0, note), 3u) << "no worker asked for: this thread does the work";
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// With one worker, items are taken in order; the one whose work declines is counted as taken, the rest are not.
TEST(WorkerPool, AStopEndsTheTaking) {
  std::vector<std::size_t> order;
  const std::size_t taken = share_work(10, 1, [&](std::size_t i) {
    order.push_back(i);
    return i != 3;
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(taken, 4u);
}

TEST(WorkerPool, WorkersWanted) {
  EXPECT_GE(core_count(), 1u);
  EXPECT_EQ(workers_wanted(0), core_count());
  EXPECT_EQ(workers_wanted(3), 3u);
}

}  // namespace
}  // namespace qxenv::test
