// The seedable source of pseudo-random integers.
// CTest label: random
#include "core/random_source.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Draws from the shared source, so the values depend on the seed set before the call.
std::vector<int32_t> Draw(int n, int32_t bound) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(vemra_random::Below(bound));
  return v;
}

// Re-seeding with 42 repeats the same 200 draws, and seed 43 gives a different sequence.
TEST(RandomSource, SameSeedSameIntegers) {
  vemra_random::Seed(42);
  const auto a = Draw(200, 5);
  vemra_random::Seed(42);
  EXPECT_EQ(Draw(200, 5), a);
  vemra_random::Seed(43);
  EXPECT_NE(Draw(200, 5), a);
}

TEST(RandomSource, EveryValueBelowTheBoundAndNoOther) {
  vemra_random::Seed(1);
  for (int32_t bound : {1, 2, 5, 1000}) {
    SCOPED_TRACE(bound);
    std::set<int32_t> seen;
    for (int32_t v : Draw(5000, bound)) {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, bound);
      seen.insert(v);
    }
    // With 5000 draws, each value of a small bound shows up.
    if (bound <= 5) {
      EXPECT_EQ(seen.size(), size_t(bound));
    }
  }
  // A bound of zero or below yields 0.
  for (int32_t bound : {0, -3}) EXPECT_EQ(vemra_random::Below(bound), 0);
}

// Four threads draw without seeding. Only the range is checked, and each thread counts its misses
// in its own slot.
TEST(RandomSource, DrawsFromManyThreadsStayInRange) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      for (int32_t v : Draw(2000, 5)) bad[size_t(t)] += v < 0 || v >= 5;
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
