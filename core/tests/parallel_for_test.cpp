// CTest label: workers

// The shared parallel loop: every index once, the same result with 1 and N workers, failures
// reported to the caller instead of escaping a worker thread.
#include "core/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// The cases cover zero items and more workers than items, such as 64 workers for 1 item. Atomic
// counters record each index, and every index must be counted exactly once.
TEST(ParallelFor, VisitsEveryIndexExactlyOnceForAnyWorkerCount) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    for (int workers : {1, 2, 3, 8, 64}) {
      SCOPED_TRACE(testing::Message() << count << " items, " << workers << " workers");
      std::vector<std::atomic<int>> visits(count);
      ASSERT_TRUE(ParallelFor(count, [&](std::size_t i) { visits[i]++; }, workers));
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(visits[i].load(), 1) << i;
    }
  }
}

// Each index writes only its own slot from its own value, so any split among workers gives
// bit-identical doubles and exact equality holds.
TEST(ParallelFor, SameResultWithOneAndManyWorkers) {
  const std::size_t n = 4096;
  auto fill = [&](int workers) {
    std::vector<double> out(n);
    EXPECT_TRUE(ParallelFor(n, [&](std::size_t i) { out[i] = static_cast<double>(i) * 0.5 + 1.0 / (1.0 + i); },
                            workers));
    return out;
  };
  EXPECT_EQ(fill(1), fill(5));
}

// Index 37 throws. ParallelFor returns false with the exception's message in error, and all 100
// indices are still visited exactly once with both 1 and 4 workers.
TEST(ParallelFor, FailureIsReportedOnceAndTheOtherIndicesStillRun) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::vector<std::atomic<int>> visits(100);
    std::string error;
    bool ok = ParallelFor(
        100,
        [&](std::size_t i) {
          visits[i]++;
          if (i == 37) throw std::runtime_error("row 37 has no pixels");
        },
        workers, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "row 37 has no pixels");
    for (auto& v : visits) EXPECT_EQ(v.load(), 1);
  }
}

// A count of zero or below falls back to the hardware count, which is never less than 1.
TEST(ParallelFor, WorkerCountFollowsTheSettingAndFallsBackToTheHardware) {
  SetWorkerCount(3);
  EXPECT_EQ(WorkerCount(), 3);
  SetWorkerCount(0);
  EXPECT_GE(WorkerCount(), 1);
  SetWorkerCount(-5);
  EXPECT_GE(WorkerCount(), 1);
}

}  // namespace
