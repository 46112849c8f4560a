// Curve numbers made consistent across slices, and the older per-slice numbering.
// CTest label: editing
#include "ct/study.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using margin_test::Polar;
using margin_test::Rect;

ArrayOfRPoints Circle(double cx, double cy, double r) {
  return Polar(cx, cy, 60, [r](double) { return r; });
}

// ID of the curve of slice i whose box centre lies nearest x (the parts are far apart in x).
int IdAt(margin_test::Study& s, int i, double x) {
  const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury("S");
  for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
    const TRectR b = o->RamecekObrStr(o->Krivka(c).ID);
    if (std::fabs((b.Left + b.Right) / 2 - x) < 5) return o->Krivka(c).ID;
  }
  return -1;
}

std::vector<int32_t> Ids(margin_test::Study& s, int i) {
  std::vector<int32_t> ids;
  const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury("S");
  for (int32_t c = 0; c < o->PocetKrivek(); ++c) ids.push_back(o->Krivka(c).ID);
  return ids;
}

// Two parts whose sizes swap along the structure, numbered at random: each keeps one number.
TEST(StudyCurveRenumbering, PartsAreFollowedWhileTheirSizesSwap) {
  margin_test::Study s(5, 0, 2);
  for (int i = 0; i < 5; ++i) {
    const bool leftFirst = i % 2 == 0;
    const ArrayOfRPoints left = Circle(-50, 0, 10 + 5 * i), right = Circle(50 + i, 0, 30 - 5 * i);
    s.Curve(i, "S", leftFirst ? left : right);
    s.Curve(i, "S", leftFirst ? right : left);
  }
  s->PrehazeniCiselKrivekObrysu("S");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(IdAt(s, i, -50), 1);  // the smaller x on the reference slice
    EXPECT_EQ(IdAt(s, i, 50 + i), 2);
    EXPECT_EQ(Ids(s, i), (std::vector<int32_t>{1, 2}));
  }
}

TEST(StudyCurveRenumbering, OneCurveTakesTheNearerOfTheFirstTwoPositions) {
  struct Case {
    double x;
    int id;
  } cases[] = {{-60, 1}, {0, 2}, {60, 2}};  // the third position (x 60) is never offered
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    margin_test::Study s(2, 0, 2);
    s.Curve(0, "S", Circle(-60, 0, 20));
    s.Curve(0, "S", Circle(0, 0, 15));
    s.Curve(0, "S", Circle(60, 0, 10));
    s.Curve(1, "S", Circle(c.x, 0, 12));
    s->PrehazeniCiselKrivekObrysu("S");
    EXPECT_EQ(Ids(s, 1), std::vector<int32_t>{c.id});
  }
}

TEST(StudyCurveRenumbering, OneCurvePerSlice) {
  margin_test::Study s(3, 0, 2);
  for (int i = 0; i < 3; ++i) {
    s.Curve(i, "S", Circle(0, 0, 10 + i));
    s.Slice(i).ZiskejObrysStruktury("S")->Krivka(0).setID_p(4 + i);
  }
  s->PrehazeniCiselKrivekObrysu_Old("S");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ids(s, i), std::vector<int32_t>{4 + i});
  s->PrehazeniCiselKrivekObrysu("S");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ids(s, i), std::vector<int32_t>{1});
  s->PrehazeniCiselKrivekObrysu("Missing");  // nothing to do, nothing thrown
}

// Falling sizes with the smallest leftmost: only the first pair is put in x order.
TEST(StudyCurveRenumbering, OldMethodPairsOnlyTheFirstTwo) {
  margin_test::Study s(1, 0, 2);
  s.Curve(0, "S", Circle(-100, 0, 5));
  s.Curve(0, "S", Circle(80, 0, 30));
  s.Curve(0, "S", Circle(0, 0, 20));
  s->PrehazeniCiselKrivekObrysu_Old("S");
  EXPECT_EQ(IdAt(s, 0, 0), 1);
  EXPECT_EQ(IdAt(s, 0, 80), 2);
  EXPECT_EQ(IdAt(s, 0, -100), 3);
}

// A curve smaller than the centroid grid still has a centre: the tiny part keeps following.
TEST(StudyCurveRenumbering, TinyCurveUsesItsVertexMean) {
  margin_test::Study s(3, 0, 2);
  for (int i = 0; i < 3; ++i) {
    const ArrayOfRPoints big = Circle(-40, 0, 20), tiny = Rect(50.5, 0.5, 51.5, 1.5);
    s.Curve(i, "S", i == 0 ? big : tiny);
    s.Curve(i, "S", i == 0 ? tiny : big);
  }
  s->PrehazeniCiselKrivekObrysu("S");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(IdAt(s, i, -40), 1);
    EXPECT_EQ(IdAt(s, i, 51), 2);
  }
}

}  // namespace
