// errno is per thread: threads hitting range errors never disturb threads that do not.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include "fp_env.h"

namespace ldexp_test {
namespace {

TEST(Threads, EachSeesOnlyItsOwnErrno) {
  constexpr int threads = 8;
  constexpr int calls = 20000;
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while threads start.
    pool.emplace_back([&, t] {
      const bool erring = t % 2 == 0;
      while (!go.load()) std::this_thread::yield();
      errno = 0;
      for (int i = 0; i < calls; ++i) {
        // Even threads overflow on each call; odd ones get an exact eighth, 0.125 for i = 0.
        const double r = ldexp_fn(1.0 + i, erring ? 2000 : -3);
        if (r != (erring ? INFINITY : (1.0 + i) / 8)) ++wrong;
        if (errno != (erring ? ERANGE : 0)) ++wrong;
        // Clearing makes each erring call set ERANGE anew. Other threads don't clear, so a stray
        // store stays visible.
        if (erring) errno = 0;
      }
    });
  }
  // Releases the waiting threads together, so their calls overlap.
  go = true;
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ldexp_test
