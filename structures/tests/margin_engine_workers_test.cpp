// The margin workers on small stacks worked out by hand: which cells grow, shrink or are cleared,
// which list positions a worker takes and what it shows in the memo.
// CTest label: margin-engine
#include "structures/margin_engine.h"
#include "structures/tests/margin_test_support.h"

#include "core/memo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using margin_test::Matrices;

const QString kID = "PTV";

TDvojiceBodu3DR Uniform(double m) { return {T3DPointR{m, m, m}, T3DPointR{m, m, m}}; }

int32_t RunGrow(margin_test::Study& s, const TCTStudy::TMarginSlices& list, TArr_2D_DoseField& M, int typ,
                const TDvojiceBodu3DR& lem, const T3DRect& box, int n = 1, int k = 0, TMemo* memo = nullptr,
                margin_engine::TMarginProgress* shown = nullptr) {
  margin_engine::TMarginProgress own;
  const auto w = margin_engine::CellWindows(typ, lem, M[0]->Grid);
  TArr_2D_DoseField ref;
  TThread_Vypocet_Lemu worker(typ, s.study.get(), &list, lem, kID, box, w.lxi, w.hxi, w.lyi, w.hyi, &ref, &M, n, k,
                              nullptr, memo, shown ? shown : &own);
  return worker.Execute();
}

int Count(const TArr_2D_DoseField& M, double v) {
  int n = 0;
  for (const auto& m : M) n += int(std::count(m->DoseField.begin(), m->DoseField.end(), v));
  return n;
}

}  // namespace

TEST(MarginEngineWorkers, GrowAndShrinkCases) {
  // Five slices 2 mm apart, 9 x 9 cells of 1 mm; the centre cell of slice 2 is the structure.
  struct Case {
    const char* name;
    int typ;
    double margin;
    double startCentre;    // value of the centre cell of slice 2
    double startNeighbour; // value of the cell to its right
    int changed;           // cells that end negative and were not negative before
    double neighbourAfter;
  };
  const std::vector<Case> cases = {
      {"type outside 1 to 4 does nothing", 7, 1.5, 1.0, 0.8, 0, 0.8},
      {"type 0 does nothing", 0, 1.5, 1.0, 0.8, 0, 0.8},
      {"zero margins change nothing", 1, 0.0, 1.0, 0.8, 0, 0.8},
      {"grow by 1.5 mm: the eight neighbours in plane", 1, 1.5, 1.0, 0.8, 8, -1.0},
      {"grow by 2.5 mm reaches the slices 2 mm away", 1, 2.5, 1.0, 0.8, 20 + 2 * 9, -1.0},
      {"a cell that is -A is no source", 1, 1.5, -1.0, 0.8, 0, 0.8},
      {"a cell that is -B is no target", 1, 1.5, 1.0, -0.8, 7, -0.8},
      {"type 3 grows the 0.8 cells", 3, 1.5, 0.8, 1.0, 8, -0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    margin_test::Study s(5, 0, 2);
    const auto list = s.List(0, 4);
    const bool high = c.typ == 3 || c.typ == 4;
    auto M = Matrices(5, {0, 0}, 9, 9, 1.0, high ? 1.0 : 0.8);
    M[2]->SetDose(4, 4, c.startCentre);
    M[2]->SetDose(4, 5, c.startNeighbour);
    const int negativeBefore = Count(M, -1.0) + Count(M, -0.8);
    EXPECT_EQ(RunGrow(s, list, M, c.typ, Uniform(c.margin), T3DRect{{0, 0, 4}, {8, 8, 4}}), 0);
    EXPECT_EQ(Count(M, -1.0) + Count(M, -0.8) - negativeBefore, c.changed);
    EXPECT_EQ(M[2]->GetDose(4, 4), c.startCentre);
    EXPECT_EQ(M[2]->GetDose(4, 5), c.neighbourAfter);
  }
}

TEST(MarginEngineWorkers, WholeSliceErosionBand) {
  // Slices at z = 0..10 mm, a block filling all but a one-cell border on every slice; shrink by
  // 0.5 mm in plane and 3 mm in z. The box's bottom decides where the band ends:
  // z < LB.z + 3 - 0.1 loses every cell, a slice above it only loses cells near background.
  struct Case {
    const char* name;
    double lbz, rtz;
    int slice;
    bool wholeSlice;
  };
  const std::vector<Case> cases = {
      {"bottom band: just below the limit", 0.15, 10, 3, true},   // 3 < 3.05
      {"bottom band: just above the limit", 0.05, 10, 3, false},  // 3 > 2.95
      {"top band: just above the limit", 0, 9.85, 7, true},       // 7 > 6.95
      {"top band: just below the limit", 0, 9.95, 7, false},      // 7 < 7.05
      {"middle slice", 0, 10, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    margin_test::Study s(11, 0, 1);
    const auto list = s.List(0, 10);
    auto M = Matrices(11, {0, 0}, 9, 9, 0.8, 0.8);
    for (auto& m : M)
      for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) m->SetDose(i, j, 1.0);
    const TDvojiceBodu3DR lem{T3DPointR{-0.5, -0.5, -3}, T3DPointR{-0.5, -0.5, -3}};
    EXPECT_EQ(RunGrow(s, list, M, 2, lem, T3DRect{{0, 0, c.lbz}, {8, 8, c.rtz}}), 0);
    EXPECT_EQ(M[size_t(c.slice)]->GetDose(4, 4), c.wholeSlice ? -0.8 : 1.0);
    EXPECT_EQ(std::count(M[size_t(c.slice)]->DoseField.begin(), M[size_t(c.slice)]->DoseField.end(), 1.0) == 0,
              c.wholeSlice);
  }
}

TEST(MarginEngineWorkers, WorkerTakesEveryNthPositionAndShowsRisingPercentages) {
  // Ten slices; worker 1 of 4 grows on positions 1, 5 and 9 only: every slice has a source.
  margin_test::Study s(10, 0, 10);
  const auto list = s.List(0, 9);
  auto M = Matrices(10, {0, 0}, 5, 5, 1.0, 0.8);
  for (auto& m : M) m->SetDose(2, 2, 1.0);
  TMemo memo;
  memo.Add("Computing margin - PTV...");
  margin_engine::TMarginProgress shown;
  EXPECT_EQ(RunGrow(s, list, M, 1, Uniform(1.0), {}, 4, 1, &memo, &shown), 0);
  for (int p = 0; p < 10; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(std::count(M[size_t(p)]->DoseField.begin(), M[size_t(p)]->DoseField.end(), -1.0),
              (p == 1 || p == 5 || p == 9) ? 4 : 0);
  }
  EXPECT_EQ(memo.Line(0), "Computing margin - PTV...90%");
  EXPECT_EQ(shown.Shown(), 90);

  // A run that has already shown more keeps its line.
  TMemo later;
  later.Add("step...");
  margin_engine::TMarginProgress ahead;
  ahead.Show(95, &later, 0, "step...");
  auto M2 = Matrices(10, {0, 0}, 5, 5, 1.0, 0.8);
  EXPECT_EQ(RunGrow(s, list, M2, 1, Uniform(1.0), {}, 4, 1, &later, &ahead), 0);
  EXPECT_EQ(later.Line(0), "step...95%");
}

namespace {

int32_t RunRestrict(margin_test::Study& s, const TID_Data& ids, int index, const TCTStudy::TMarginSlices& list,
                    TArr_2D_DoseField& M, int n = 1, int k = 0, TMemo* memo = nullptr) {
  margin_engine::TMarginProgress shown;
  TThread_Omez_Lem_Telem worker(s.study.get(), ids, index, &list, &M, n, k, nullptr, memo, &shown);
  return worker.Execute();
}

}  // namespace

TEST(MarginEngineWorkers, RestrictionCases) {
  // Three slices; BODY is the square 2..6 mm on slice 0 only; slice 1 holds OTHER.
  margin_test::Study s(4, 0, 2);
  s.Curve(0, "BODY", margin_test::Rect(1.5, 1.5, 6.5, 6.5));
  s.Curve(1, "OTHER", margin_test::Rect(0, 0, 3, 3));
  const auto list = s.List(0, 2);
  auto fresh = [] {
    auto M = Matrices(3, {0, 0}, 9, 9, 1.0, 1.0);
    M[0]->SetDose(4, 4, 0.8);  // inside, already outside the result
    M[0]->SetDose(0, 0, 0.9);  // outside, above 0.8
    M[0]->SetDose(0, 1, -1.0); // outside, not above 0.8
    return M;
  };
  {
    SCOPED_TRACE("absent restricting structure");
    auto M = fresh();
    const auto before = margin_test::Values(M);
    EXPECT_EQ(RunRestrict(s, {"NONE"}, 0, list, M), 0);
    EXPECT_EQ(margin_test::Values(M), before);
  }
  {
    SCOPED_TRACE("one restricting structure");
    auto M = fresh();
    EXPECT_EQ(RunRestrict(s, {"BODY"}, 0, list, M), 0);
    EXPECT_EQ(M[0]->GetDose(3, 3), 1.0);   // inside stays
    EXPECT_EQ(M[0]->GetDose(4, 4), 0.8);   // exactly 0.8 inside stays 0.8
    EXPECT_EQ(M[0]->GetDose(0, 0), 0.8);   // 0.9 outside is cut
    EXPECT_EQ(M[0]->GetDose(0, 1), -1.0);  // not above 0.8: untouched
    EXPECT_EQ(M[0]->GetDose(8, 8), 0.8);
    EXPECT_EQ(std::count(M[1]->DoseField.begin(), M[1]->DoseField.end(), 0.8), 81);  // cleared
    EXPECT_EQ(std::count(M[2]->DoseField.begin(), M[2]->DoseField.end(), 0.8), 81);
  }
  {
    SCOPED_TRACE("another listed structure on the slice leaves it alone");
    auto M = fresh();
    EXPECT_EQ(RunRestrict(s, {"BODY", "OTHER"}, 0, list, M), 0);
    EXPECT_EQ(std::count(M[1]->DoseField.begin(), M[1]->DoseField.end(), 1.0), 81);
    EXPECT_EQ(std::count(M[2]->DoseField.begin(), M[2]->DoseField.end(), 0.8), 81);
  }
  {
    SCOPED_TRACE("worker 1 of 2 takes position 1 only");
    auto M = fresh();
    EXPECT_EQ(RunRestrict(s, {"BODY"}, 0, list, M, 2, 1), 0);
    EXPECT_EQ(M[0]->GetDose(0, 0), 0.9);
    EXPECT_EQ(std::count(M[1]->DoseField.begin(), M[1]->DoseField.end(), 0.8), 81);
    EXPECT_EQ(std::count(M[2]->DoseField.begin(), M[2]->DoseField.end(), 1.0), 81);
  }
}

TEST(MarginEngineWorkers, RestrictionPercentages) {
  margin_test::Study s(10, 0, 2);
  s.Curve(9, "BODY", margin_test::Rect(0, 0, 1, 1));
  {
    SCOPED_TRACE("ten positions, worker 1 of 4: 1/9, 5/9, 9/9");
    const auto list = s.List(0, 9);
    auto M = Matrices(10, {0, 0}, 3, 3, 1.0, 1.0);
    TMemo memo;
    memo.Add("Computing margin - BODY...");
    EXPECT_EQ(RunRestrict(s, {"BODY"}, 0, list, M, 4, 1, &memo), 0);
    EXPECT_EQ(memo.Line(0), "Computing margin - BODY...100%");
  }
  {
    SCOPED_TRACE("a single list slice shows no percentage");
    const auto list = s.List(3, 3);
    auto M = Matrices(1, {0, 0}, 3, 3, 1.0, 1.0);
    TMemo memo;
    memo.Add("Computing margin - BODY...");
    EXPECT_EQ(RunRestrict(s, {"BODY"}, 0, list, M, 1, 0, &memo), 0);
    EXPECT_EQ(memo.Line(0), "Computing margin - BODY...");
    EXPECT_EQ(std::count(M[0]->DoseField.begin(), M[0]->DoseField.end(), 0.8), 9);
  }
}
