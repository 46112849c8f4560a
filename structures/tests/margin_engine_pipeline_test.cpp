// The margin pipeline: windows, filling, merging by type, the memo lines, restriction, joining
// torn pieces, the outline step, failures of workers and loop iterations, bad input and the
// independence of the result from the worker count.
// CTest label: margin-engine
#include "structures/margin_engine.h"
#include "structures/tests/margin_test_support.h"

#include "core/error_output.h"
#include "core/language_text.h"
#include "core/memo.h"
#include "core/parallel_for.h"
#include "geometry/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using margin_test::Matrices;
using margin_test::Values;

// Builds a margin pair from two points: the first holds mx0, my0 and mz0, the second mx1, my1 and
// mz1. The CellWindows cases below read the x and y parts of both points; the z parts (9 there)
// never change a window.
TDvojiceBodu3DR Lem(double mx0, double my0, double mz0, double mx1, double my1, double mz1) {
  return {T3DPointR{mx0, my0, mz0}, T3DPointR{mx1, my1, mz1}};
}
TDvojiceBodu3DR Uniform(double m) { return Lem(m, m, m, m, m, m); }

// Restores the worker count and removes the fault hook after each test.
class MarginEnginePipeline : public ::testing::Test {
 protected:
  void TearDown() override {
    // Without this reset, a test that sets one worker or eight would leave that count for the
    // tests that run after it.
    SetWorkerCount(0);
    margin_engine::SetMarginFaultHook({});
  }
};

// A study of 6 slices 2 mm apart; PTV a 4 x 4 mm square on slices 1..4; matrices of 1 mm cells.
struct Scene {
  margin_test::Study s{6, 0, 2};
  TCTStudy::TMarginSlices list;
  TArr_2D_DoseField result, work;
  Scene() {
    // With 1 mm cells from origin 0, the square from 5.5 to 9.5 covers cells 6..9 on both axes: 16
    // cells per slice, so cell (7, 7) is inside it.
    for (int i = 1; i <= 4; ++i) s.Curve(i, "PTV", margin_test::Rect(5.5, 5.5, 9.5, 9.5));
    list = s.List(0, 5);
    // The arguments are the count, origin, cells in x and y, cell size and starting value. 0.8 is
    // the background that types 1 and 2 mark with 1.0.
    result = Matrices(6, {0, 0}, 16, 16, 1.0, 0.8);
    work = Matrices(6, {0, 0}, 16, 16, 1.0, 0.8);
  }
};

}  // namespace

TEST_F(MarginEnginePipeline, CellWindows) {
  struct Case {
    const char* name;
    int typ;
    TDvojiceBodu3DR m;
    double grid;
    margin_engine::TCellWindows expected;
  };
  // The expectations fit the margin divided by the cell size, rounded down, plus one: 5 / 0.7 ≈
  // 7.14 gives 8, a zero margin gives 1, and 3 mm at 1 mm gives 4.
  const std::vector<Case> cases = {
      {"5 mm at 0.7 mm", 1, Uniform(5), 0.7, {8, 8, 8, 8}},
      {"zero margin", 1, Uniform(0), 0.7, {1, 1, 1, 1}},
      // Growing: -x window from the +x margin and so on.
      {"grow, type 1", 1, Lem(1, 2, 9, 3, 4, 9), 1.0, {4, 2, 5, 3}},
      {"grow, type 3", 3, Lem(1, 2, 9, 3, 4, 9), 1.0, {4, 2, 5, 3}},
      {"shrink, type 2 (own sides, magnitudes)", 2, Lem(-1, -2, -9, -3, -4, -9), 1.0, {2, 4, 3, 5}},
      {"shrink, type 4", 4, Lem(-1, -2, -9, -3, -4, -9), 1.0, {2, 4, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The z margins never enter a window; only lxi, hxi, lyi and hyi are compared.
    const auto w = margin_engine::CellWindows(c.typ, c.m, c.grid);
    EXPECT_EQ(w.lxi, c.expected.lxi);
    EXPECT_EQ(w.hxi, c.expected.hxi);
    EXPECT_EQ(w.lyi, c.expected.lyi);
    EXPECT_EQ(w.hyi, c.expected.hyi);
  }
}

TEST_F(MarginEnginePipeline, FillingTakesCellsInsideEveryCurveHolesIncluded) {
  margin_test::Study s(3, 0, 2);
  s.Curve(1, "PTV", margin_test::Rect(1.5, 1.5, 5.5, 5.5));
  s.Curve(1, "PTV", margin_test::Rect(2.5, 2.5, 3.5, 3.5));  // a hole: filled like any curve
  // Curve 1 is the inner square; marking it as a hole still leaves its cells at 1.0, as GetDose(3,
  // 3) below shows.
  s.Slice(1).ZiskejObrysStruktury("PTV")->Krivka(1).setVnitrniKr_p(true);
  s.Curve(2, "PTV", margin_test::Rect(0.5, 0.5, 1.5, 1.5), true);  // interpolated curves count
  const auto list = s.List(0, 2);
  auto M = Matrices(3, {0, 0}, 8, 8, 1.0, 0.8);
  // The lower-case name still finds the "PTV" curves, as the non-zero counts below require.
  EXPECT_TRUE(s->PrepareMaticiProLem_ParallelLoop("ptv", 1.0, list, M, nullptr, nullptr));
  EXPECT_EQ(std::count(M[0]->DoseField.begin(), M[0]->DoseField.end(), 1.0), 0);
  // The hole lies inside the outer square, so it adds no cells and clears none: the count stays at
  // the outer square's 4 x 4.
  EXPECT_EQ(std::count(M[1]->DoseField.begin(), M[1]->DoseField.end(), 1.0), 16);  // cells 2..5 on both axes
  EXPECT_EQ(M[1]->GetDose(3, 3), 1.0);
  // The interpolated curve from 0.5 to 1.5 covers only cell 1 on each axis, so it gives one cell.
  EXPECT_EQ(std::count(M[2]->DoseField.begin(), M[2]->DoseField.end(), 1.0), 1);
}

// A curve reaching far beyond the matrix (a damaged point) still fills the cells it covers there.
TEST_F(MarginEnginePipeline, FillingACurveThatReachesFarBeyondTheMatrix) {
  struct Case {
    const char* name;
    ArrayOfRPoints curve;
  };
  const std::vector<Case> cases = {
      {"band along x", margin_test::Rect(-1e19, 1.5, 1e19, 5.5)},
      {"band along y", margin_test::Rect(1.5, -1e300, 5.5, 1e300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    margin_test::Study s(1, 0, 2);
    s.Curve(0, "PTV", c.curve);
    auto M = Matrices(1, {0, 0}, 8, 8, 1.0, 0.8);
    EXPECT_TRUE(s->PrepareMaticiProLem_ParallelLoop("PTV", 1.0, s.List(0, 0), M, nullptr, nullptr));
    // The band's finite side covers cells 2..5, so its 4 lines each reach the whole width of 8
    // cells, despite the huge coordinates at its ends.
    EXPECT_EQ(std::count(M[0]->DoseField.begin(), M[0]->DoseField.end(), 1.0), 32);  // 4 lines of 8 cells
  }
}

TEST_F(MarginEnginePipeline, MergeByType) {
  struct Case {
    int typ;
    double resultStart, mergedValue;
  };
  // Types 1 and 2 mark the structure with 1.0 on a 0.8 background; types 3 and 4 use the reverse,
  // so each case starts the result at the other value.
  for (const Case c : {Case{1, 0.8, 1.0}, Case{2, 0.8, 1.0}, Case{3, 1.0, 0.8}, Case{4, 1.0, 0.8}}) {
    SCOPED_TRACE(c.typ);
    Scene sc;
    for (auto& m : sc.result) std::fill(m->DoseField.begin(), m->DoseField.end(), c.resultStart);
    // A zero margin merges exactly the filled square, so the count below is the square's cells
    // alone.
    sc.s->VypocetLemuStruktur(c.typ, sc.list, {Uniform(0)}, {"PTV"}, 1.0, sc.result, sc.work, nullptr, nullptr);
    // 16 cells of the square on each of slices 1..4, nothing else.
    int merged = 0;
    for (const auto& m : sc.result) merged += int(std::count(m->DoseField.begin(), m->DoseField.end(), c.mergedValue));
    // In every case here mergedValue differs from resultStart, so the expected count is 4 slices x
    // 16 cells = 64.
    EXPECT_EQ(merged, c.mergedValue == c.resultStart ? 6 * 256 : 4 * 16);
    EXPECT_EQ(sc.result[2]->GetDose(7, 7), c.mergedValue);
    // Slice 0 has no PTV curve, so its cells keep the starting value.
    EXPECT_EQ(sc.result[0]->GetDose(7, 7), c.resultStart);
  }
}

TEST_F(MarginEnginePipeline, GrowMergesTheGrownStructure) {
  Scene sc;
  sc.s->VypocetLemuStruktur(1, sc.list, {Uniform(1.0)}, {"PTV"}, 1.0, sc.result, sc.work, nullptr, nullptr);
  // 6 x 6 on slices 1..4 minus nothing: 4 x 4 grown by 1 mm in x and y (no diagonal corners).
  EXPECT_EQ(std::count(sc.result[2]->DoseField.begin(), sc.result[2]->DoseField.end(), 1.0), 36 - 4);
  // Slice 0 lies 2 mm from slice 1 in z, beyond the 1 mm margin, so nothing reaches it.
  EXPECT_EQ(std::count(sc.result[0]->DoseField.begin(), sc.result[0]->DoseField.end(), 1.0), 0);  // 2 mm away
}

TEST_F(MarginEnginePipeline, AbsentStructureFillsAndMergesNothing) {
  for (int typ : {1, 2, 3, 4}) {
    SCOPED_TRACE(typ);
    Scene sc;
    const auto before = Values(sc.result);
    TMemo memo;
    // Odd types grow, so they get +2 mm; even types shrink, so they get -2 mm.
    sc.s->VypocetLemuStruktur(typ, sc.list, {Uniform(typ % 2 ? 2.0 : -2.0)}, {"GTV"}, 1.0, sc.result, sc.work,
                              nullptr, &memo);
    EXPECT_EQ(Values(sc.result), before);
    // Even for an absent structure, the driver writes both of its lines, fill and margin, as the
    // next test shows for a present one.
    EXPECT_EQ(memo.Count(), 2);
  }
}

TEST_F(MarginEnginePipeline, MemoLinesOfADriverRunAndOfRestriction) {
  Scene sc;
  sc.s.Curve(1, "CTV", margin_test::Rect(2, 2, 4, 4));
  TMemo memo;
  // The driver appends to the memo, so a line already there stays first.
  memo.Add("earlier line");
  sc.s->VypocetLemuStruktur(1, sc.list, {Uniform(1), Uniform(1)}, {"PTV", "CTV"}, 1.0, sc.result, sc.work, nullptr,
                            &memo);
  const QString done = LanguageText(2091);
  const QString fill = LanguageText(833), margin = LanguageText(676);
  // Each structure adds a fill line and then a margin line, both ending with the done text, in the
  // order the structures are given.
  EXPECT_EQ(memo.Lines(), (QStringList{"earlier line", fill + " - PTV..." + done, margin + " - PTV..." + done,
                                       fill + " - CTV..." + done, margin + " - CTV..." + done}));

  sc.s.Curve(0, "BODY", margin_test::Rect(0, 0, 15, 15));
  sc.s.Curve(0, "SKIN", margin_test::Rect(0, 0, 15, 15));
  TMemo restriction;
  // Restriction writes only a margin line for each listed structure, in list order, and no fill
  // lines.
  EXPECT_TRUE(sc.s->OmezeniTelaLemem({"BODY", "SKIN", "PTV"}, sc.list, sc.result, nullptr, &restriction));
  EXPECT_EQ(restriction.Lines(), (QStringList{margin + " - BODY..." + done, margin + " - SKIN..." + done,
                                              margin + " - PTV..." + done}));
}

TEST_F(MarginEnginePipeline, WorkersShowTheirPercentagesOnTheMarginLine) {
  // One worker: the margin line passes through the percentages of positions 1..5 of 6 before it
  // is marked done; what stays visible last while the workers ran is the highest.
  SetWorkerCount(1);
  Scene sc;
  TMemo memo;
  memo.Add("Computing margin - PTV...");
  // The windows of 2 match CellWindows for a 1 mm margin on 1 mm cells: floor(1 / 1) + 1. The box
  // is left empty.
  EXPECT_TRUE(sc.s->PrepareMaticiProLem(1, sc.list, Uniform(1), "PTV", {}, 2, 2, 2, 2, sc.result, sc.work, nullptr,
                                        &memo));
  // With one worker, the last percentage shown is position 5 of 6: 100 * 5 / 6 ≈ 83.3, which
  // rounds to 83.
  EXPECT_EQ(memo.Line(0), "Computing margin - PTV...83%");  // Round(100 * 5 / 6)
}

namespace {
ArrayOfRPoints Joined(const ArrayOfRPoints& a, const ArrayOfRPoints& b) {
  ArrayOfRPoints j = a;
  j.insert(j.end(), b.begin(), b.end());
  return j;
}
}  // namespace

TEST_F(MarginEnginePipeline, JoiningTornPieces) {
  // A circle of 71 mm circumference torn into a 40 mm and a 30 mm arc with 0.5 mm tears.
  const double r = 71.0 / (2 * std::numbers::pi);
  auto arc = [&](double from, double length) {
    ArrayOfRPoints a;
    // Points are placed every 0.5 mm of arc: 40 mm gives n = 80 steps and 81 points.
    const int n = int(length / 0.5);
    for (int k = 0; k <= n; ++k) {
      const double t = (from + length * k / n) / r;
      a.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return a;
  };
  // piece40 covers arc positions 0..40 and piece30 covers 40.5..70.5. This leaves two 0.5 mm
  // tears: 40..40.5, and 70.5 back to 71, which is the same point as 0.
  const ArrayOfRPoints piece40 = arc(0, 40), piece30 = arc(40.5, 30);
  // The square lies far from the circle and is closed, so it must come out unchanged.
  const ArrayOfRPoints closed = margin_test::Rect(30, 30, 40, 40);
  const ArrayOfRPoints reversed30(piece30.rbegin(), piece30.rend());
  auto gap = [](const ArrayOfRPoints& c) { return std::hypot(c.front().X - c.back().X, c.front().Y - c.back().Y); };
  {
    // Both tears are 0.5 mm: whichever end pair wins, the pieces follow each other round the
    // circle and the joined curve's gap is the other tear.
    SCOPED_TRACE("same direction");
    // piece30 comes before piece40 here, so a join cannot depend on list order.
    D2ArrayOfRPoints K = {piece30, closed, piece40};
    TCTStudy().PospojovaniRoztrhanychObrysu(1.0, K);
    ASSERT_EQ(K.size(), 3u);
    // The join keeps all three slots, leaves one piece's slot empty and puts the joined curve in
    // piece40's slot.
    EXPECT_TRUE(K[0].empty());
    EXPECT_EQ(K[1], closed);
    EXPECT_TRUE(K[2] == Joined(piece40, piece30) || K[2] == Joined(piece30, piece40));
    EXPECT_NEAR(gap(K[2]), 0.5, 0.01);
  }
  {
    SCOPED_TRACE("opposite direction: the 30 mm piece is reversed");
    D2ArrayOfRPoints K = {piece40, reversed30, closed};
    TCTStudy().PospojovaniRoztrhanychObrysu(1.0, K);
    EXPECT_TRUE(K[1].empty());
    EXPECT_EQ(K[2], closed);
    // In this case too, the joined curve ends up in piece40's slot, after piece30 has been turned
    // back into the circle's direction.
    EXPECT_TRUE(K[0] == Joined(piece40, piece30) || K[0] == Joined(piece30, piece40));
    EXPECT_NEAR(gap(K[0]), 0.5, 0.01);
  }
  {
    SCOPED_TRACE("a curve closed within the cell size is never attached");
    // Its ends are sqrt(0.2² + 0.1²) ≈ 0.22 mm apart, within the 0.5 mm cell, so it counts as
    // closed. Its first point is only about 0.28 mm from piece40's start, yet it must not be
    // joined.
    const ArrayOfRPoints nearlyClosed = {{r + 0.2, -0.2}, {r + 1, -1}, {r + 0.4, -0.3}};  // gap 0.22
    D2ArrayOfRPoints K = {piece40, nearlyClosed};
    TCTStudy().PospojovaniRoztrhanychObrysu(0.5, K);
    EXPECT_EQ(K[0], piece40);
    EXPECT_EQ(K[1], nearlyClosed);
  }
  {
    SCOPED_TRACE("one curve or none: nothing happens");
    D2ArrayOfRPoints one = {piece40}, none;
    TCTStudy().PospojovaniRoztrhanychObrysu(1.0, one);
    // An empty list must also go through without effect.
    TCTStudy().PospojovaniRoztrhanychObrysu(1.0, none);
    EXPECT_EQ(one[0], piece40);
  }
}

TEST_F(MarginEnginePipeline, ClosingTracedCurves) {
  struct Case {
    const char* name;
    ArrayOfRPoints in;
    ArrayOfRPoints out;  // empty: removed
  };
  const std::vector<Case> cases = {
      {"gap of exactly 1 mm: the last point moves", {{0, 0}, {5, 0}, {5, 5}, {0, 1}}, {{0, 0}, {5, 0}, {5, 5}, {0, 0}}},
      {"larger gap: one point added", {{0, 0}, {5, 0}, {5, 5}, {0, 1.5}},
       {{0, 0}, {5, 0}, {5, 5}, {0, 1.5}, {0, 0}}},
      {"three points closing to three: removed", {{0, 0}, {5, 0}, {0, 0.5}}, {}},
      {"three points with a gap become four", {{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}, {0, 0}}},
      {"two points: removed", {{0, 0}, {5, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    D2ArrayOfRPoints K = {c.in};
    margin_engine::CloseOutlineCurves(K);
    if (c.out.empty()) {
      // Removed curves are taken out of the list, not left empty.
      EXPECT_TRUE(K.empty());
    } else {
      ASSERT_EQ(K.size(), 1u);
      EXPECT_EQ(K[0], c.out);
    }
  }
}

TEST_F(MarginEnginePipeline, OutlineStep) {
  // 0.5 mm cells: a 12 x 12 mm square region, a lone cell (its diamond is 1.4 mm long) and a
  // 2 x 2 cell block (2.8 mm).
  T2D_DoseField M({0, 0}, T2Dim{60, 60}, 0.5);
  std::fill(M.DoseField.begin(), M.DoseField.end(), 0.8);
  // Cells 10..33 make 24 cells, or 12 mm, per side.
  for (int i = 10; i < 34; ++i)
    for (int j = 10; j < 34; ++j) M.SetDose(i, j, 1.0);
  // A lone cell, with a 2 x 2 block set just below. Neither may give a curve of its own, since
  // only one curve is expected.
  M.SetDose(50, 50, 1.0);
  for (int i = 45; i < 47; ++i)
    for (int j = 5; j < 7; ++j) M.SetDose(i, j, 1.0);

  margin_test::Study s(1, 0, 2);
  // The slice already has curve 1 of "NEW", so the traced curve must be added with ID 2.
  s.Curve(0, "NEW", margin_test::Rect(40, 0, 45, 5));  // curve 1 already there
  // The last argument false keeps every traced point; the call with true below must give fewer
  // points.
  const D2ArrayOfRPoints plain = s->OutlineFromMarginMatrix("NEW", s.Slice(0), M, 0.5, 5, false);
  ASSERT_EQ(plain.size(), 1u);
  const TObrysStruktury* outline = s.Slice(0).ZiskejObrysStruktury("NEW");
  ASSERT_EQ(outline->PocetKrivek(), 2);
  EXPECT_EQ(outline->Krivka(1).ID, 2);
  EXPECT_EQ(plain[0].front(), plain[0].back());
  // The outline should be close to the square's 48 mm perimeter. A 3 mm tolerance allows for the
  // traced path around the cell corners.
  EXPECT_NEAR(PolylineLength(plain[0]), 4 * 12.0, 3.0);

  margin_test::Study t(1, 0, 2);
  // A fresh study with no "NEW" outline, to check that the outline is created and that its first
  // curve gets ID 1.
  const D2ArrayOfRPoints reduced = t->OutlineFromMarginMatrix("NEW", t.Slice(0), M, 0.5, 5, true);
  ASSERT_EQ(reduced.size(), 1u);
  EXPECT_LT(reduced[0].size(), plain[0].size());
  const TObrysStruktury* created = t.Slice(0).ZiskejObrysStruktury("NEW");
  ASSERT_NE(created, nullptr);  // created on a slice that had none
  EXPECT_TRUE(created->Cara);
  EXPECT_FALSE(created->Emental);
  EXPECT_EQ(created->Krivka(0).ID, 1);

  T2D_DoseField none({0, 0}, T2Dim{10, 10}, 0.5);
  std::fill(none.DoseField.begin(), none.DoseField.end(), 0.8);
  // A matrix with no structure cell gives no curve.
  EXPECT_TRUE(t->OutlineFromMarginMatrix("NEW", t.Slice(0), none, 0.5, 5, false).empty());
}

TEST_F(MarginEnginePipeline, FailingWorkersAndIterations) {
  struct Case {
    const char* name;
    int workers;
    margin_engine::TMarginStep step;
    std::set<int> failing;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"the only worker", 1, margin_engine::TMarginStep::GrowWorker, {0},
       "class: TCTStudy, procedure: PrepareMaticiProLem; Error: Margin Calculation error"},
      {"one worker of eight", 8, margin_engine::TMarginStep::GrowWorker, {5},
       "class: TCTStudy, procedure: PrepareMaticiProLem; Error: Margin Calculation error"},
      {"two workers of eight", 8, margin_engine::TMarginStep::GrowWorker, {0, 7},
       "class: TCTStudy, procedure: PrepareMaticiProLem; Error: Margin Calculation error"},
      {"one filling iteration", 3, margin_engine::TMarginStep::FillIteration, {2},
       "class: TCTStudy, procedure: PrepareMaticiProLem_ParallelLoop; Error: forced failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWorkerCount(c.workers);
    // The hook throws only at the chosen step and indices. It captures c by reference, which stays
    // valid for this loop pass.
    margin_engine::SetMarginFaultHook([&c](margin_engine::TMarginStep step, int32_t index) {
      if (step == c.step && c.failing.count(index)) throw std::runtime_error("forced failure");
    });
    Scene sc;
    sc.s.Curve(2, "CTV", margin_test::Rect(2, 2, 4, 4));
    const auto before = Values(sc.result);
    TMemo memo;
    error_output::Capture errors;
    // The failure reaches the caller as an exception. The memo and result checks below show that
    // the run stops at once.
    EXPECT_THROW(sc.s->VypocetLemuStruktur(1, sc.list, {Uniform(1), Uniform(1)}, {"PTV", "CTV"}, 1.0, sc.result,
                                           sc.work, nullptr, &memo),
                 std::exception);
    ASSERT_EQ(errors.count(), 1);
    // A failing worker reports the generic margin error, even when two workers fail. A failing
    // fill iteration reports its own message.
    EXPECT_EQ(errors.line(0), c.line);
    // No cell is merged for PTV, and CTV is never started.
    EXPECT_EQ(Values(sc.result), before);  // nothing merged, the second structure never started
    EXPECT_FALSE(memo.Lines().join("\n").contains("CTV"));
  }
}

TEST_F(MarginEnginePipeline, FailingRestrictionWorker) {
  SetWorkerCount(4);
  margin_engine::SetMarginFaultHook([](margin_engine::TMarginStep step, int32_t index) {
    if (step == margin_engine::TMarginStep::RestrictWorker && index == 3) throw std::runtime_error("forced");
  });
  Scene sc;
  sc.s.Curve(0, "BODY", margin_test::Rect(0, 0, 15, 15));
  TMemo memo;
  error_output::Capture errors;
  // Restriction reports a worker failure by returning false, not by throwing.
  EXPECT_FALSE(sc.s->OmezeniTelaLemem({"BODY", "PTV"}, sc.list, sc.result, nullptr, &memo));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0), "class: TCTStudy, procedure: OmezeniTelaLemem; Error: Margin Calculation error");
  // Only BODY's line is written, because PTV is not applied after the failure.
  EXPECT_EQ(memo.Count(), 1);  // the second structure is not applied
}

TEST_F(MarginEnginePipeline, BadInputIsRefusedBeforeAnyMatrixChanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    TLem lem;
    double grid;
    int resultCount, workCount;
    bool differentShape;
  };
  const std::vector<Case> cases = {
      {"margin not a number", {Lem(1, 1, nan, 1, 1, 1)}, 1.0, 6, 6, false},
      {"infinite margin", {Lem(1, 1, 1, inf, 1, 1)}, 1.0, 6, 6, false},
      {"fewer margins than structures", {}, 1.0, 6, 6, false},
      {"cell size zero", {Uniform(1)}, 0.0, 6, 6, false},
      {"negative cell size", {Uniform(1)}, -1.0, 6, 6, false},
      {"cell size not a number", {Uniform(1)}, nan, 6, 6, false},
      {"result matrices fewer than slices", {Uniform(1)}, 1.0, 5, 6, false},
      {"working matrices more than slices", {Uniform(1)}, 1.0, 6, 7, false},
      {"result and working differ in shape", {Uniform(1)}, 1.0, 6, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene sc;
    sc.result = Matrices(c.resultCount, {0, 0}, 16, 16, 1.0, 0.8);
    // The working matrices start at 0.5, not 0.8, so a change to either set would show in the
    // checks below.
    sc.work = Matrices(c.workCount, {0, 0}, c.differentShape ? 15 : 16, 16, 1.0, 0.5);
    const auto result = Values(sc.result), work = Values(sc.work);
    EXPECT_THROW(sc.s->VypocetLemuStruktur(1, sc.list, c.lem, {"PTV"}, c.grid, sc.result, sc.work, nullptr, nullptr),
                 std::invalid_argument);
    EXPECT_EQ(Values(sc.result), result);
    EXPECT_EQ(Values(sc.work), work);
  }
}

namespace {

// A blob on 12 slices, grown, shrunk and restricted; the matrices after each step.
std::vector<std::vector<double>> RunAll(int workers) {
  SetWorkerCount(workers);
  margin_test::Study s(12, 0, 2);
  for (int i = 1; i <= 10; ++i) {
    // The radius shrinks towards the ends of the stack: 3.5 on slices 1 and 10, up to 7.5 on
    // slices 5 and 6.
    const double rz = 8 - std::fabs(i - 5.5);
    // The sine term makes each slice's outline wobble by ±30% of its radius, with a phase that
    // moves from slice to slice.
    s.Curve(i, "GTV", margin_test::Polar(12, 12, 90, [&](double a) { return rz * (1 + 0.3 * std::sin(3 * a + i)); }));
  }
  // BODY's radius runs between 8 and 10 on every slice, so it cuts into the grown GTV on the
  // middle slices.
  for (int i = 0; i < 12; ++i) s.Curve(i, "BODY", margin_test::Polar(12, 12, 60, [](double a) { return 9 + std::cos(a); }));
  const auto list = s.List(0, 11);
  std::vector<std::vector<double>> out;
  // 48 cells of 0.5 mm make 24 mm per side.
  auto fill = Matrices(12, {0, 0}, 48, 48, 0.5, 0.8);
  EXPECT_TRUE(s->PrepareMaticiProLem_ParallelLoop("GTV", 1.0, list, fill, nullptr, nullptr));
  out.push_back(Values(fill));
  auto result = Matrices(12, {0, 0}, 48, 48, 0.5, 0.8);
  auto work = Matrices(12, {0, 0}, 48, 48, 0.5, 0.8);
  s->VypocetLemuStruktur(1, list, {Uniform(2.3)}, {"GTV"}, 0.5, result, work, nullptr, nullptr);
  out.push_back(Values(result));
  s->VypocetLemuStruktur(2, list, {Uniform(-1.7)}, {"GTV"}, 0.5, result, work, nullptr, nullptr);
  // After shrinking, the working matrices are recorded, not the result.
  out.push_back(Values(work));
  // Restriction acts on the result left by growing and shrinking.
  EXPECT_TRUE(s->OmezeniTelaLemem({"BODY"}, list, result, nullptr, nullptr));
  out.push_back(Values(result));
  return out;
}

}  // namespace

TEST_F(MarginEnginePipeline, SameMatricesForEveryWorkerCount) {
  const auto one = RunAll(1);
  for (int workers : {2, 3, 8}) {
    SCOPED_TRACE(workers);
    const auto many = RunAll(workers);
    ASSERT_EQ(many.size(), one.size());
    for (size_t step = 0; step < one.size(); ++step) {
      // memcmp compares the doubles bit for bit, which is stricter than ==: -0.0 and 0.0 count as
      // different. The step index in the message shows which stage differed.
      EXPECT_EQ(std::memcmp(many[step].data(), one[step].data(), one[step].size() * sizeof(double)), 0) << step;
    }
  }
}
