// The threads a run works with: one per core unless -j says otherwise, sharing out a list of items.
#pragma once

#include <cstddef>
#include <functional>

namespace qxenv {

// Cores the machine offers (at least one).
[[nodiscard]] std::size_t core_count() noexcept;

// Workers -j asks for: N, or one per core for 0.
[[nodiscard]] std::size_t workers_wanted(unsigned jobs) noexcept;

// Calls work(i) for the items 0 .. count - 1 on up to `workers` threads, this one among them; each thread takes the
// next item not yet taken, so items start in order. A thread whose work returns false takes no more. Returns once
// every thread is done, with how many items were taken (those whose work ran or returned false).
std::size_t share_work(std::size_t count, std::size_t workers, const std::function<bool(std::size_t)>& work);

}  // namespace qxenv
