// CTest label: leaves

#include "machines/leaf_positions.h"
#include "machines/tests/leaves_test_mlc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const TRozmeryPole kWholeField{50, 50, 50, 50};
using RowRanges = std::vector<std::pair<int, int>>;

// Ten 10 mm rows: row r spans y from 40 - 10 r to 50 - 10 r.
class MlcOpenings : public testing::Test {
 protected:
  void Build(bool backUp = false, bool xJaw = true) {
    mlc = MakeUniformMlc(10, 10, backUp, xJaw);
    l = std::make_unique<TMLeaf>(*mlc);
  }
  void SetUp() override { Build(); }
  // Every row shut except the given ones (row, bank-1 position, bank-2 position).
  void Leaves(std::initializer_list<std::tuple<int, double, double>> open) {
    l->TMLK.banks[0].assign(10, 0.0);
    l->TMLK.banks[1].assign(10, 0.0);
    for (auto [r, t1, t2] : open) {
      l->TMLK.banks[0][size_t(r)] = t1;
      l->TMLK.banks[1][size_t(r)] = t2;
    }
  }
  RowRanges Ranges() const {
    RowRanges v;
    for (const auto& o : l->Otvory) v.emplace_back(o.IndexyL.i, o.IndexyL.j);
    return v;
  }
  std::unique_ptr<TMLC> mlc;
  std::unique_ptr<TMLeaf> l;
};

void ExpectPolygon(const TBodyPlg& got, const TBodyPlg& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(got[k].P.X, expected[k].P.X);
    EXPECT_DOUBLE_EQ(got[k].P.Y, expected[k].P.Y);
    EXPECT_EQ(got[k].Konx, expected[k].Konx);
  }
}

TEST_F(MlcOpenings, ShutRowsMakeNoOpeningsAndLeaveTheBookkeepingAlone) {
  l->vX1 = 7;
  l->vX2 = 8;
  l->Imax = 5;
  l->Otvory.resize(2);
  Leaves({{4, 0.004, 0.004}});  // gap within 0.01
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_TRUE(l->Otvory.empty());
  EXPECT_EQ(l->vX1, 7);
  EXPECT_EQ(l->vX2, 8);
  EXPECT_EQ(l->Imax, 5);
  EXPECT_EQ(l->RP.X1, 50);

  // A gap of 0.05 mm passes the first test but is shut as a row.
  Leaves({{4, 0.025, 0.025}});
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_TRUE(l->Otvory.empty());
  EXPECT_EQ(l->vX1, kInf);
  EXPECT_EQ(l->vX2, -kInf);
  EXPECT_EQ(l->Imax, 5);
}

TEST_F(MlcOpenings, FieldWithoutRowsMakesNoOpenings) {
  Leaves({{4, 20, 20}});
  l->NaplnPodleTMLK(TRozmeryPole{50, 50, -60, 70});  // u from 60 to 70: beyond the bank
  EXPECT_TRUE(l->Otvory.empty());
  EXPECT_EQ(l->vX1, 0);
}

TEST_F(MlcOpenings, SingleRowHasFourConvexCornersClippedToTheJaws) {
  Leaves({{4, 20, 30}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(Ranges(), (RowRanges{{4, 4}}));
  const TOtvor& o = l->Otvory[0];
  EXPECT_DOUBLE_EQ(o.Plocha, 500);
  EXPECT_EQ(o.Y1, 10);
  EXPECT_EQ(o.Y2, 0);
  EXPECT_EQ(o.X1, -20);
  EXPECT_EQ(o.X2, 30);
  ExpectPolygon(o.BodyPlg, {{{-20, 10}, true}, {{-20, 0}, true}, {{30, 0}, true}, {{30, 10}, true}});
  EXPECT_EQ(l->Imax, 0);
  EXPECT_EQ(l->vX1, -20);
  EXPECT_EQ(l->vX2, 30);

  // A Y jaw across the row (field top at y = 5) and bank 1 behind the X1 jaw.
  Leaves({{4, 70, 30}});
  l->NaplnPodleTMLK(TRozmeryPole{50, 50, 5, 50});
  ASSERT_EQ(Ranges(), (RowRanges{{4, 4}}));
  const TOtvor& c = l->Otvory[0];
  EXPECT_DOUBLE_EQ(c.Plocha, 80 * 5);
  EXPECT_EQ(c.Y1, 5);
  EXPECT_EQ(c.Y2, 0);
  EXPECT_EQ(c.X1, -70);  // not clipped
  ExpectPolygon(c.BodyPlg, {{{-50, 5}, true}, {{-50, 0}, true}, {{30, 0}, true}, {{30, 5}, true}});
  EXPECT_EQ(l->vX1, -70);
}

TEST_F(MlcOpenings, RowsThatDoNotOverlapAlongTheLeavesAreSeparateOpenings) {
  struct Case {
    const char* what;
    std::initializer_list<std::tuple<int, double, double>> rows;
    RowRanges expected;
  };
  const Case cases[] = {
      {"separate in x", {{3, 30, -10}, {4, -15, 30}}, {{3, 3}, {4, 4}}},
      {"overlapping in x", {{3, 30, -10}, {4, 15, 30}}, {{3, 4}}},
      {"only touching in x", {{3, 30, -10}, {4, 10, 30}}, {{3, 3}, {4, 4}}},
      {"the last two rows", {{8, 30, -10}, {9, -15, 30}}, {{8, 8}, {9, 9}}},
      {"the last two rows overlapping", {{8, 30, -10}, {9, 15, 30}}, {{8, 9}}},
      {"the first two rows", {{0, -15, 30}, {1, 30, -10}}, {{0, 0}, {1, 1}}},
      {"split by a shut row", {{2, 20, 20}, {4, 20, 20}, {5, 20, 20}}, {{2, 2}, {4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Leaves(c.rows);
    l->NaplnPodleTMLK(kWholeField);
    EXPECT_EQ(Ranges(), c.expected);
  }
  Leaves({{3, 30, -10}, {4, -15, 30}});
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_DOUBLE_EQ(l->Otvory[0].Plocha, 200);
  EXPECT_DOUBLE_EQ(l->Otvory[1].Plocha, 150);
  EXPECT_EQ(l->Imax, 0);
  EXPECT_EQ(l->vX1, -30);
  EXPECT_EQ(l->vX2, 30);
}

TEST_F(MlcOpenings, EqualAreasKeepTheEarlierOpeningAsLargest) {
  Leaves({{2, 20, 20}, {6, 20, 20}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(Ranges(), (RowRanges{{2, 2}, {6, 6}}));
  EXPECT_EQ(l->Imax, 0);
  Leaves({{2, 20, 20}, {6, 20, 21}});
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_EQ(l->Imax, 1);
}

TEST_F(MlcOpenings, StepsOfALeafBankBecomeVertexPairsMarkedByTheConvexityTolerance) {
  struct Case {
    const char* what;
    double lower;  // bank-1 position of row 4 (row 3 is at 12)
    double K;
    TBodyPlg expected;
  };
  const Case cases[] = {
      {"0.05 mm: one straight edge", 11.95, 0,
       {{{-12, 30}, true}, {{-12, 10}, true}, {{20, 10}, true}, {{20, 30}, true}}},
      {"2 mm within a tolerance of 3", 10, 3,
       {{{-12, 30}, true}, {{-12, 20}, false}, {{-10, 20}, false}, {{-10, 10}, true}, {{20, 10}, true},
        {{20, 30}, true}}},
      {"2 mm without tolerance", 10, 0,
       {{{-12, 30}, true}, {{-12, 20}, true}, {{-10, 20}, false}, {{-10, 10}, true}, {{20, 10}, true},
        {{20, 30}, true}}},
      {"2 mm the other way", 14, 0,
       {{{-12, 30}, true}, {{-12, 20}, false}, {{-14, 20}, true}, {{-14, 10}, true}, {{20, 10}, true},
        {{20, 30}, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Leaves({{2, 12, 20}, {3, c.lower, 20}});
    l->ParamKonvx = c.K;
    l->NaplnPodleTMLK(kWholeField);
    ASSERT_EQ(Ranges(), (RowRanges{{2, 3}}));
    ExpectPolygon(l->Otvory[0].BodyPlg, c.expected);
  }
}

TEST_F(MlcOpenings, RunsMayDriftAndTheRightSideWalksUpwards) {
  // Bank 1 drifts by 0.08 mm per row: one run at the x of its top row. Bank 2 steps between rows
  // 3 and 4 only.
  Leaves({{3, 12, 20}, {4, 12.08, 25}, {5, 12.16, 25}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(Ranges(), (RowRanges{{3, 5}}));
  const TOtvor& o = l->Otvory[0];
  ExpectPolygon(o.BodyPlg, {{{-12, 20}, true},
                            {{-12, -10}, true},
                            {{25, -10}, true},
                            {{25, 10}, true},
                            {{20, 10}, false},
                            {{20, 20}, true}});
  EXPECT_DOUBLE_EQ(o.X1, -12.16);
  EXPECT_EQ(o.X2, 25);
  EXPECT_NEAR(o.Plocha, 320 + 370.8 + 371.6, 1e-9);
}

TEST_F(MlcOpenings, AreaReachesFourHundredMillimetresOnlyWithoutAnyXJaw) {
  struct Case { bool backUp, xJaw; double area; } cases[] = {
      {false, false, 2000}, {false, true, 1000}, {true, false, 1000}, {true, true, 1000}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.backUp << c.xJaw);
    Build(c.backUp, c.xJaw);
    Leaves({{4, 100, 100}});
    l->NaplnPodleTMLK(kWholeField);
    ASSERT_EQ(l->Otvory.size(), 1u);
    EXPECT_DOUBLE_EQ(l->Otvory[0].Plocha, c.area);
    EXPECT_EQ(l->Otvory[0].BodyPlg[0].P.X, -50);  // the outline always stops at the jaws
    EXPECT_EQ(l->Otvory[0].BodyPlg[2].P.X, 50);
  }
}

TEST_F(MlcOpenings, OnBackUpJawsARowWhollyBehindAnXJawIsShut) {
  const std::initializer_list<std::tuple<int, double, double>> rows = {{3, 20, 70}, {4, -50, 80}, {5, 20, 70}};
  Leaves(rows);
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_EQ(Ranges(), (RowRanges{{3, 5}}));
  Build(true);
  Leaves(rows);
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_EQ(Ranges(), (RowRanges{{3, 3}, {5, 5}}));
}

TEST(MlcOpeningsOdd, MiddleRowSpansHalfItsExactWidthEachSide) {
  auto mlc = MakeMlc({10, 10, 5, 10, 10});  // u bands -22.5, -12.5, -2.5, 2.5, 12.5, 22.5
  TMLeaf l(*mlc);
  // Only row 3 open, field from u = -5 to 5: the row's band from 2.5 to 5 lies in the field.
  l.TMLK.banks[0] = {0, 0, 0, 10, 0};
  l.TMLK.banks[1] = {0, 0, 0, 10, 0};
  l.NaplnPodleTMLK(TRozmeryPole{50, 50, 5, 5});
  ASSERT_EQ(l.Otvory.size(), 1u);
  EXPECT_DOUBLE_EQ(l.Otvory[0].Plocha, 20 * 2.5);
  EXPECT_EQ(l.Otvory[0].Y1, -2.5);
  EXPECT_EQ(l.Otvory[0].Y2, -5);

  // The middle row alone, cut by both Y jaws at 1 mm.
  l.TMLK.banks[0] = {0, 0, 10, 0, 0};
  l.TMLK.banks[1] = {0, 0, 10, 0, 0};
  l.NaplnPodleTMLK(TRozmeryPole{50, 50, 1, 1});
  ASSERT_EQ(l.Otvory.size(), 1u);
  EXPECT_DOUBLE_EQ(l.Otvory[0].Plocha, 20 * 2);
}

TEST_F(MlcOpenings, RowsFindTheirOwnAndTheNearestOtherOpening) {
  EXPECT_EQ(l->GetIndexy(3).i, -1);
  EXPECT_EQ(l->GetIndexy(3).j, -1);
  Leaves({{6, 20, 20}});
  l->NaplnPodleTMLK(kWholeField);
  EXPECT_EQ(l->GetIndexy(0).i, 0);
  EXPECT_EQ(l->GetIndexy(0).j, 0);

  Leaves({{1, 20, 20}, {2, 20, 20}, {6, 20, 20}, {9, 20, 20}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(Ranges(), (RowRanges{{1, 2}, {6, 6}, {9, 9}}));
  struct { int row, own, other; } cases[] = {
      {1, 0, 1}, {6, 1, 2}, {9, 2, 1},
      {4, 0, 1},  // two rows from each of the first two: the earlier
      {8, 2, 1}, {0, 0, 1}, {3, 0, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.row);
    const TIndexy r = l->GetIndexy(c.row);
    EXPECT_EQ(r.i, c.own);
    EXPECT_EQ(r.j, c.other);
  }
}

TEST_F(MlcOpenings, ReleasingDropsOpeningsAndResetsTheModelsWorkingValues) {
  Leaves({{4, 20, 20}});
  l->NaplnPodleTMLK(kWholeField);
  l->FlPrfGap = {{0, 1}};
  l->Shifts = {{0, 1}};
  l->HSF_DS = l->SfDS = l->Transmise = l->ParamKonvx = l->Tds = l->HSc_max = 2;
  l->SaS = true;
  l->UvolniOtvory();
  EXPECT_TRUE(l->Otvory.empty());
  EXPECT_EQ(l->Imax, -1);
  EXPECT_TRUE(l->FlPrfGap.empty());
  EXPECT_TRUE(l->Shifts.empty());
  EXPECT_EQ(l->HSF_DS + l->SfDS + l->Transmise + l->ParamKonvx, 0);
  EXPECT_EQ(l->Tds, 2);
  EXPECT_EQ(l->HSc_max, 2);
  EXPECT_TRUE(l->SaS);
  EXPECT_EQ(l->vX1, -20);
  EXPECT_EQ(l->RP.X1, 50);
}

TEST_F(MlcOpenings, VerticalLineCrossesTheRowsItPassesBetweenTheTips) {
  struct Case {
    const char* what;
    double t1[3], t2[3];  // rows 3, 4, 5
    double x;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"middle row only", {10, 30, 10}, {10, 30, 10}, -20, {0, 10}},
      {"every row", {10, 30, 10}, {10, 30, 10}, 0, {-10, 20}},
      {"outer rows only", {30, 10, 30}, {10, 10, 10}, -20, {-10, 0, 10, 20}},
      {"top row only", {30, 10, 10}, {10, 10, 10}, -20, {10, 20}},
      {"bottom row only", {10, 10, 30}, {10, 10, 10}, -20, {-10, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Leaves({{3, c.t1[0], c.t2[0]}, {4, c.t1[1], c.t2[1]}, {5, c.t1[2], c.t2[2]}});
    l->NaplnPodleTMLK(kWholeField);
    ASSERT_EQ(Ranges(), (RowRanges{{3, 5}}));
    EXPECT_EQ(l->OpeningLeafEdges({c.x, 0}, l->Otvory[0]), c.expected);
  }
  // A single row gives its whole height wherever the line is.
  Leaves({{4, 10, 10}});
  l->NaplnPodleTMLK(TRozmeryPole{50, 50, 5, 50});
  EXPECT_EQ(l->OpeningLeafEdges({400, 0}, l->Otvory[0]), (std::vector<float>{0, 5}));
}

TEST_F(MlcOpenings, PointInsideAnOpeningIncludesItsBounds) {
  Leaves({{3, 30, 20}, {4, 10, 20}});
  l->NaplnPodleTMLK(kWholeField);
  const TOtvor& o = l->Otvory[0];  // x from -30 to 20, y from 0 to 20
  struct { TPointR p; int row; bool inside; } cases[] = {
      {{-30, 15}, 3, true}, {{20, 0}, 4, true}, {{-20, 5}, 4, false}, {{-10, 5}, 4, true},
      {{0, 20.01}, 3, false}, {{20.01, 15}, 3, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X << ", " << c.p.Y);
    EXPECT_EQ(l->BodUvnitrOtvoru(c.p, c.row, o), c.inside);
  }
}

TEST_F(MlcOpenings, PointBetweenTheTips) {
  Leaves({{4, 20, 30}});
  l->NaplnPodleTMLK(TRozmeryPole{50, 50, 5, 50});
  const TOtvor& o = l->Otvory[0];  // y from 0 to 5

  // Beyond the Y jaw nothing is measured.
  TPointInMLC r = l->VzdalenostiBoduOdListku({0, 8}, 4, o);
  EXPECT_FALSE(r.P_podListkem);
  EXPECT_TRUE(r.PodClonouY);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.XD[0], kInf);
  EXPECT_EQ(r.YD[1], kInf);
  EXPECT_EQ(r.Dmin, -1);
  EXPECT_EQ(r.MmL, 50);
  EXPECT_EQ(r.PozL.x1, 20);
  EXPECT_EQ(r.PozL.x2, 30);

  r = l->VzdalenostiBoduOdListku({0, 3}, 4, o);
  EXPECT_FALSE(r.PodClonouY);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.XD[0], -20);
  EXPECT_EQ(r.XD[1], -30);
  EXPECT_EQ(r.YD[0], -3);
  EXPECT_EQ(r.YD[1], -2);
  EXPECT_EQ(r.Dmin, -1);  // the corner is farther than the edges
  EXPECT_EQ(r.Q.P, (TPointR{-20, 5}));
  EXPECT_NEAR(l->NearestOpeningVertex(o, {0, 3}, r.Q), std::hypot(20, 2), 1e-12);

  // A line beside the opening finds no edges: the relation cannot be established.
  Leaves({{4, 20, 30}, {5, 60, -40}});
  l->NaplnPodleTMLK(TRozmeryPole{50, 50, 5, 50});
  ASSERT_EQ(Ranges(), (RowRanges{{4, 4}, {5, 5}}));
  r = l->VzdalenostiBoduOdListku({-45, -5}, 5, l->Otvory[0]);
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.XD[0], -15);
}

TEST_F(MlcOpenings, PointBetweenTipsOutsideTheOpeningsRowsCountsTheNearestCorner) {
  Leaves({{3, 20, 30}, {5, 40, 40}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(Ranges(), (RowRanges{{3, 3}, {5, 5}}));
  // Row 5 point measured against the row-3 opening (y from 10 to 20).
  const TPointInMLC r = l->VzdalenostiBoduOdListku({0, -5}, 5, l->Otvory[0]);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.YD[0], kInf);
  EXPECT_EQ(r.Q.P, (TPointR{-20, 10}));
  EXPECT_DOUBLE_EQ(r.Dmin, 25);
}

TEST_F(MlcOpenings, PointUnderALeaf) {
  Build(true);  // back-up jaws and an X jaw
  Leaves({{3, 60, 30}, {4, 55, 30}});
  l->NaplnPodleTMLK(kWholeField);
  ASSERT_EQ(l->Otvory.size(), 1u);
  const TOtvor& o = l->Otvory[0];
  // Under bank 1 of row 4, beyond the X1 jaw, where the line still crosses row 3.
  TPointInMLC r = l->VzdalenostiBoduOdListku({-57, 5}, 4, o);
  EXPECT_TRUE(r.P_podListkem);
  EXPECT_TRUE(r.Rada._1);
  EXPECT_FALSE(r.Rada._2);
  EXPECT_TRUE(r.PodBackUpCln);
  EXPECT_TRUE(r.PodClonouX);
  EXPECT_FALSE(r.PodClonouY);
  EXPECT_EQ(r.Shf.shf1, 5);
  EXPECT_EQ(r.Shf.shf2, 0);
  EXPECT_EQ(r.YD[0], 40.0);
  EXPECT_EQ(r.Q.P, (TPointR{-50, 10}));  // the convex step corner, first of three at equal distance
  EXPECT_TRUE(r.Q.Konx);
  EXPECT_EQ(r.YD[1], -7);
  EXPECT_EQ(r.XD[0], 2);
  EXPECT_EQ(r.XD[1], -5);
  EXPECT_DOUBLE_EQ(r.Dmin, std::hypot(7, 5));

  // Under bank 2 inside the X jaws: the nearest row edge across, the bank-2 tip along.
  r = l->VzdalenostiBoduOdListku({40, 12}, 3, o);
  EXPECT_TRUE(r.Rada._2);
  EXPECT_FALSE(r.PodBackUpCln);
  EXPECT_EQ(r.Shf.shf1, 10);
  EXPECT_EQ(r.XD[0], 10);
  EXPECT_EQ(r.PozL.x1, 30);
  EXPECT_EQ(r.YD[0], kInf);  // the line x = 40 misses the opening
  EXPECT_EQ(r.Q.P, (TPointR{30, 20}));
  EXPECT_EQ(r.XD[1], -8);
}

TEST_F(MlcOpenings, ClosedPairBehindAJawOnBackUpJaws) {
  struct Case { bool backUp; double sep, t1, t2; bool closed; } cases[] = {
      {true, 0, 70, -65, true},    // 5 mm gap, both tips beyond the X1 jaw
      {true, 0, 70, -64, false},   // 6 mm gap
      {true, 0, -60, 65, true},    // beyond the X2 jaw
      {true, 0, 52, -48, false},   // one tip inside the field
      {false, 0, 70, -65, false},  // no back-up jaws
      {false, 1.5, 70, -69.95, true},  // a dosimetric separation: only the gap counts
      {false, 1.5, 70, -65, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.t1 << " " << c.t2);
    Build(c.backUp);
    mlc->DozSepLam = c.sep;
    Leaves({{3, 20, 20}, {4, c.t1, c.t2}});
    l->NaplnPodleTMLK(kWholeField);
    ASSERT_FALSE(l->Otvory.empty());
    EXPECT_EQ(l->VzdalenostiBoduOdListku({0, 5}, 4, l->Otvory[0]).ListSv, c.closed);
  }
}

}  // namespace
