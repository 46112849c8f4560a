// The library's progress-bar handle: advances from many threads at once lose no step and stop
// at the maximum, and forwarding shows the position on the desktop.
// CTest label: workers
#include "core/desktop.h"
#include "core/progress_bar.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ProgressBar, ConcurrentStepsReachTheirCountAndStopAtMax) {
  const struct {
    int32_t max, step, threads, stepsEach, expected;
  } cases[] = {
      {1000000, 2, 8, 5000, 80000},  // every step counted
      {1000, 3, 8, 5000, 1000},      // stops at the maximum, never past it
      {1000000, 0, 4, 100, 0},       // a zero step leaves the bar where it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    TProgressBar bar;
    bar.setMax(c.max);
    bar.setStep(c.step);
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < c.stepsEach; ++i) bar.StepIt();
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bar.Position(), c.expected);
  }
}

TEST(ProgressBar, ForwardShowsThePositionCountedFromTheMinimum) {
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  TProgressBar bar;
  bar.setMin(10);
  bar.setMax(110);
  bar.setPosition(40);
  bar.setTag(7);
  bar.Forward();
  bar.setStep(25);
  bar.StepIt();
  bar.Forward();
  const auto shown = desk.progress();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::make_pair(30, 100));
  EXPECT_EQ(shown[1], std::make_pair(55, 100));
  EXPECT_EQ(bar.Tag(), 7);
}
