// Outlines between slices: the blended and shifted curves at any z, both overloads; gaps of
// region-of-interest structures filled; interpolated curves confirmed.
// CTest label: interpolation
#include "core/error_output.h"
#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "geometry/tests/polygons_support.h"
#include "structures/interpolation.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using margin_test::Polar;
using margin_test::Rect;

ArrayOfRPoints Circle(double cx, double cy, double r, int n = 180) {
  return Polar(cx, cy, n, [r](double) { return r; });
}

void AddStructure(TCTStudy& S, const QString& ID, TTypyStruktur typ) {
  S.Struktury_p()->Add(std::make_unique<TStructura>(ID, uint8_t(typ), 0xFF, 0, true));
}

ArrayOfRPoints Moved(ArrayOfRPoints C, double dx, double dy) {
  for (TPointR& p : C) {
    p.X += dx;
    p.Y += dy;
  }
  return C;
}

const TKrivkaObrysu& CurveAt(const TVemraList& L, int i) { return *L.ItemAs<TKrivkaObrysu>(i); }

double MeanRadius(const ArrayOfRPoints& C, TPointR c = {0, 0}) {
  double s = 0;
  for (const TPointR& p : C) s += std::hypot(p.X - c.X, p.Y - c.Y);
  return s / double(C.size());
}

TEST(Interpolation, PointCountBeforeSectorDivision) {
  const struct {
    double LL, LU;
    int32_t n;
  } cases[] = {{150, 400, 75}, {400, 150, 75}, {400, 600, 100}, {400, 1200, 120}, {1500, 1200, 150}, {1000, 1000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.LL << "/" << c.LU);
    EXPECT_EQ(InterpolationPointCount(c.LL, c.LU), c.n);
  }
}

// Slices at z 0, 5, 10; the middle one holds a curve far off that must never take part at z 5.
TEST(Interpolation, ListOverloadIgnoresTheSliceAtZ) {
  margin_test::Study s(3, 0, 5);
  s.Curve(0, "A", Rect(-20, -20, 20, 20));
  s.Curve(1, "A", Rect(200, 200, 260, 260));
  s.Curve(2, "A", Rect(-10, -20, 30, 20));
  // Copies: equally near, the lower curve moves half the way (5 mm), shape kept.
  auto copy = s->InterpolovanyObrys(5.0, true, "A");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(CurveAt(*copy, 0).ID, 1);
  EXPECT_EQ(CurveAt(*copy, 0).BodyKrivky, Moved(Rect(-20, -20, 20, 20), 5, 0));
  // Blending: every point within the two squares' band, whole millimetres.
  auto blend = s->InterpolovanyObrys(5.0, false, "A");
  ASSERT_TRUE(blend);
  ASSERT_EQ(blend->Count(), 1);
  const TRectR box = BoundingRectR(CurveAt(*blend, 0).BodyKrivky);
  EXPECT_NEAR(box.Left, -15, 1);
  EXPECT_NEAR(box.Right, 25, 1);
  for (const TPointR& p : CurveAt(*blend, 0).BodyKrivky) {
    EXPECT_EQ(p.X, std::round(p.X));
    EXPECT_EQ(p.Y, std::round(p.Y));
  }
}

TEST(Interpolation, OutsideTheOutlinedRange) {
  margin_test::Study s(4, 0, 5);
  s.Curve(1, "A", Circle(0, 0, 20));
  s.Curve(2, "A", Circle(0, 0, 30));
  for (const double z : {0.0, 2.0, 5.0, 10.0, 12.0}) {
    SCOPED_TRACE(z);
    EXPECT_FALSE(s->InterpolovanyObrys(z, false, "A"));
  }
  const struct {
    double z, r;
  } arrayCases[] = {{0.0, 20}, {2.0, 20}, {10.0, 30}, {12.0, 30}, {7.5, 25}};
  for (const auto& c : arrayCases) {
    SCOPED_TRACE(c.z);
    const D2ArrayOfRPoints K = s->InterpolovanyObrys(c.z, "A");
    ASSERT_EQ(K.size(), 1u);
    EXPECT_EQ(K[0].size(), size_t(ContourResamplingCount));
    EXPECT_NEAR(MeanRadius(K[0]), c.r, 0.05);
  }
  EXPECT_FALSE(s->InterpolovanyObrys(5.0, false, "Missing"));
  EXPECT_TRUE(s->InterpolovanyObrys(5.0, "Missing").empty());
}

TEST(Interpolation, SmallCurvesMoveByWholeMillimetres) {
  margin_test::Study s(2, 0, 10);
  const ArrayOfRPoints small = Rect(0, 0, 3, 2);  // 10 mm round
  s.Curve(0, "A", small);
  s.Curve(1, "A", Moved(Rect(0, 0, 60, 60), 7, -4));  // long, but the shorter decides
  const struct {
    double z;
    ArrayOfRPoints expected;
  } cases[] = {
      // Nearer the lower slice: the small curve moves by round(centre shift x 0.3).
      {3.0, Moved(small, 11, 8)},  // (35.5, 25) x 0.3 = (10.65, 7.5): halves to even
      // Nearer the upper slice: the big curve moves back toward the small one's centre.
      {8.0, Moved(Moved(Rect(0, 0, 60, 60), 7, -4), -7, -5)},  // (-35.5, -25) x 0.2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    auto L = s->InterpolovanyObrys(c.z, false, "A");
    ASSERT_TRUE(L);
    ASSERT_EQ(L->Count(), 1);
    EXPECT_EQ(CurveAt(*L, 0).BodyKrivky, c.expected);
  }
}

TEST(Interpolation, DifferentCurveCountsGiveTheNearerOutline) {
  margin_test::Study s(2, 0, 10);
  s.Curve(0, "A", Rect(0, 0, 20, 20));
  s.Curve(1, "A", Rect(0, 0, 30, 30));
  s.Curve(1, "A", Rect(50, 0, 80, 30));
  auto low = s->InterpolovanyObrys(4.0, false, "A");
  ASSERT_TRUE(low);
  ASSERT_EQ(low->Count(), 1);
  EXPECT_EQ(CurveAt(*low, 0).BodyKrivky, Rect(0, 0, 20, 20));
  auto high = s->InterpolovanyObrys(6.0, false, "A");
  ASSERT_TRUE(high);
  ASSERT_EQ(high->Count(), 2);
  EXPECT_EQ(CurveAt(*high, 0).ID, 1);
  EXPECT_EQ(CurveAt(*high, 1).ID, 2);
  EXPECT_EQ(CurveAt(*high, 1).BodyKrivky, Rect(50, 0, 80, 30));
  EXPECT_FALSE(CurveAt(*high, 1).Interpol);
}

// The same count of curves, but number 2 exists only above: nothing is made for it, and no
// curve is made up from an empty one.
TEST(Interpolation, MissingNumberGivesNoCurve) {
  margin_test::Study s(2, 0, 10);
  s.Curve(0, "A", Circle(0, 0, 20));
  s.Curve(0, "A", Circle(100, 0, 20));
  s.Slice(0).ZiskejObrysStruktury("A")->Krivka(1).setID_p(3);
  s.Curve(1, "A", Circle(0, 0, 30));
  s.Curve(1, "A", Circle(100, 0, 30));
  auto L = s->InterpolovanyObrys(5.0, false, "A");
  ASSERT_TRUE(L);
  ASSERT_EQ(L->Count(), 1);
  EXPECT_EQ(CurveAt(*L, 0).ID, 1);
  EXPECT_NEAR(MeanRadius(CurveAt(*L, 0).BodyKrivky), 25, 1);
  // The array overload pairs equal numbers only.
  EXPECT_EQ(s->InterpolovanyObrys(5.0, "A").size(), 1u);
}

#ifdef VEMRA_HAVE_GEOS
// Circles of 20 mm (z 0) and 30 mm (z 10): halfway lies the circle of 25 mm.
TEST(Interpolation, CirclesAgainstGeosHausdorff) {
  margin_test::Study s(2, 0, 10);
  s.Curve(0, "A", Circle(3, -2, 20, 90));
  s.Curve(1, "A", Circle(3, -2, 30, 150));
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* ref = polygons_support::ToGeos(ctx, Circle(3, -2, 25, 2000));
  auto hausdorff = [&](const ArrayOfRPoints& C) {
    GEOSGeometry* g = polygons_support::ToGeos(ctx, C);
    double d = 1e9;
    GEOSHausdorffDistanceDensify_r(ctx, g, ref, 0.01, &d);
    GEOSGeom_destroy_r(ctx, g);
    return d;
  };
  auto L = s->InterpolovanyObrys(5.0, false, "A");
  ASSERT_TRUE(L);
  ASSERT_EQ(L->Count(), 1);
  ArrayOfRPoints list = CurveAt(*L, 0).BodyKrivky;
  if (!SamePointR(list.front(), list.back(), 1e-9)) list.push_back(list.front());
  EXPECT_LE(hausdorff(list), 1.0);
  const D2ArrayOfRPoints A = s->InterpolovanyObrys(5.0, "A");
  ASSERT_EQ(A.size(), 1u);
  EXPECT_LE(hausdorff(A[0]), 0.2);
  GEOSGeom_destroy_r(ctx, ref);
  GEOS_finish_r(ctx);
}
#endif

// A ROI drawn on slices 3, 4 and 7 (1 mm apart), circles of 10 and 40 mm: slice 5 gets 20 mm,
// slice 6 blends that new curve with slice 7 to 30 mm.
TEST(Interpolation, GapsOfRoiStructuresAreFilled) {
  margin_test::Study s(10, 0, 1);
  AddStructure(*s, "Roi", ROI);
  AddStructure(*s, "Tv", TV);
  for (const QString& id : {QString("Roi"), QString("Tv")}) {
    s.Curve(3, id, Circle(0, 0, 10));
    s.Curve(4, id, Circle(0, 0, 10));
    s.Curve(7, id, Circle(0, 0, 40));
  }
  // Slice 4 holds numbers 1 and 2, slice 7 only 2 (its curve renumbered): number 2 is taken.
  s.Curve(4, "Roi", Circle(200, 0, 5));
  s.Slice(4).ZiskejObrysStruktury("Roi")->Krivka(0).setID_p(2);
  s.Slice(4).ZiskejObrysStruktury("Roi")->Krivka(1).setID_p(1);
  s.Slice(7).ZiskejObrysStruktury("Roi")->Krivka(0).setID_p(2);
  ASSERT_TRUE(s->Dointerpolovani());
  for (const auto& [slice, r] : {std::pair{5, 20.0}, std::pair{6, 30.0}}) {
    SCOPED_TRACE(slice);
    const TObrysStruktury* o = s.Slice(slice).ZiskejObrysStruktury("Roi");
    ASSERT_TRUE(o);
    ASSERT_EQ(o->PocetKrivek(), 1);
    EXPECT_EQ(o->Krivka(0).ID, 2);
    EXPECT_FALSE(o->Krivka(0).Interpol);
    EXPECT_TRUE(o->Cara);
    EXPECT_FALSE(o->Emental);
    EXPECT_NEAR(MeanRadius(o->Krivka(0).BodyKrivky), r, 0.1);
    EXPECT_TRUE(SamePointR(o->Krivka(0).BodyKrivky.front(), o->Krivka(0).BodyKrivky.back(), 1e-12));
    EXPECT_FALSE(s.Slice(slice).ExistujeObrysStruktury("Tv"));
  }
  EXPECT_FALSE(s.Slice(2).ExistujeObrysStruktury("Roi"));
  EXPECT_FALSE(s.Slice(8).ExistujeObrysStruktury("Roi"));
  EXPECT_FALSE(s->Dointerpolovani());
  std::vector<QString> names{"x"};
  EXPECT_FALSE(s->NutnoDinterpolovat(names));
  EXPECT_EQ(names, std::vector<QString>{"x"});
}

TEST(Interpolation, ConfirmingInterpolatedCurves) {
  for (const QString& which : {QString("A"), QString()}) {
    SCOPED_TRACE(which.toStdString());
    margin_test::Study s(3, 0, 1);
    AddStructure(*s, "A", ROI);
    AddStructure(*s, "B", ROI);
    for (int i = 0; i < 3; ++i) {
      s.Curve(i, "A", Circle(0, 0, 10), true);
      s.Curve(i, "A", Circle(50, 0, 10), true);
      s.Curve(i, "B", Circle(0, 0, 10), true);
    }
    s->PotvrzeniInterpolaci(which);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(s.Slice(i).KrivkaJeInterpolovana("A", 1));
      EXPECT_FALSE(s.Slice(i).KrivkaJeInterpolovana("A", 2));
      EXPECT_EQ(s.Slice(i).KrivkaJeInterpolovana("B", 1), !which.isEmpty());
    }
  }
}

}  // namespace
