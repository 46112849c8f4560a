// The memo of long structure operations and the progress-bar handle, both written from workers.
// CTest label: workers
#include "core/memo.h"
#include "core/progress_bar.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Add returns the index of the new line, starting at 0. SetLine with an index outside
// 0..Count()-1, such as 2 or -1 here, does nothing, and Line out of range gives an empty string.
TEST(Memo, AddsReplacesAndReadsLines) {
  TMemo memo;
  EXPECT_EQ(memo.Count(), 0);
  EXPECT_EQ(memo.Add("Filling structure - PTV..."), 0);
  EXPECT_EQ(memo.Add("Computing margin - PTV..."), 1);
  memo.SetLine(1, "Computing margin - PTV...40%");
  memo.SetLine(2, "ignored: no such line");
  memo.SetLine(-1, "ignored too");
  EXPECT_EQ(memo.Count(), 2);
  EXPECT_EQ(memo.Line(0), "Filling structure - PTV...");
  EXPECT_EQ(memo.Line(1), "Computing margin - PTV...40%");
  EXPECT_EQ(memo.Line(5), "");
  EXPECT_EQ(memo.Lines(), (QStringList{"Filling structure - PTV...", "Computing margin - PTV...40%"}));
}

TEST(Memo, WorkersWriteAtOnceWithoutLosingLines) {
  TMemo memo;
  memo.Add("step");
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&memo, w] {
      for (int i = 0; i < 200; ++i) {
        memo.Add(QString::number(w));
        memo.SetLine(0, QString("step %1").arg(i));
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(memo.Count(), 1 + 8 * 200);
  EXPECT_EQ(memo.Line(0), "step 199");
}

// setPosition(-5) is clamped to the minimum 0. Four threads times 200 steps of 1 give 800, and two
// steps of 150 would reach 1100 but are clamped to the maximum 1000.
TEST(MemoProgressBar, StepsWithinItsRangeFromManyThreads) {
  TProgressBar bar;
  bar.setMin(0);
  bar.setMax(1000);
  bar.setStep(1);
  bar.setPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back([&bar] { for (int i = 0; i < 200; ++i) bar.StepIt(); });
  for (auto& t : workers) t.join();
  EXPECT_EQ(bar.Position(), 800);
  bar.setStep(150);
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 1000);  // stops at the maximum
  bar.setTag(1);
  EXPECT_EQ(bar.Tag(), 1);
}
