// CTest label: margins

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/margins.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using polygons_support::Rect;
using polygons_support::SignedArea;

TDvojiceBodu3DR Margin(double minusX, double plusX, double minusY, double plusY) {
  return {T3DPointR{minusX, plusY, 0}, T3DPointR{plusX, minusY, 0}};
}

const ArrayOfRPoints kSquare = Rect(0, 0, 100, 100);

// Distance from the square's outline, and whether the nearest place is a side away from the
// corners (more than 10 mm from each), where the margin must be exact.
bool AwayFromCorners(const TPointR& p) {
  const bool midX = p.X > 10 && p.X < 90, midY = p.Y > 10 && p.Y < 90;
  return midX != midY;
}

struct RingCase {
  const char* name;
  double m;
  double minDistance, maxDistance;
  bool inside;
};

TEST(Margins, RingOfASquareGrownAndShrunk) {
  const RingCase cases[] = {
      {"grown by 5", 5, 3.5, 5, false},
      {"shrunk by 5", -5, 5, 6, true},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrayOfRPoints ring = MarginOfContour(Margin(c.m, c.m, c.m, c.m), kSquare);
    // The square resampled to 200 points (one per 2 mm), the margin curve of
    // ContourResamplingCount points, and the closing point.
    ASSERT_EQ(ring.size(), 200u + ContourResamplingCount + 1);
    const ArrayOfRPoints contour(ring.begin(), ring.begin() + 200);
    EXPECT_EQ(contour, ObrysEkvidistBodu(kSquare, 200));
    EXPECT_EQ(ring.back(), ring.front());
    const ArrayOfRPoints margin(ring.begin() + 200, ring.end() - 1);
    EXPECT_EQ(margin.front(), margin.back());
    EXPECT_GT(SignedArea(margin), 0);  // run the other way round than the clockwise contour
    for (const TPointR& p : margin) {
      const double d = DistanceToPolyline(p, kSquare);
      EXPECT_GE(d, c.minDistance - 1e-9);
      EXPECT_LE(d, c.maxDistance + 1e-9);
      if (AwayFromCorners(p)) {
        EXPECT_NEAR(d, std::fabs(c.m), 1e-9) << p.X << ", " << p.Y;
      }
      EXPECT_EQ(PointInsideContour(kSquare, int(kSquare.size()) - 1, p), c.inside) << p.X << ", " << p.Y;
    }
  }
}

TEST(Margins, DistancesApplyToTheirOwnSides) {
  // 3 mm towards -x, 7 mm towards +x, nothing up or down.
  const ArrayOfRPoints ring = MarginOfContour(Margin(3, 7, 0, 0), kSquare);
  ASSERT_EQ(ring.size(), 200u + ContourResamplingCount + 1);
  int left = 0, right = 0, bottom = 0, top = 0;
  for (size_t i = 200; i + 1 < ring.size(); ++i) {
    const TPointR& p = ring[i];
    if (p.Y > 10 && p.Y < 90) {
      EXPECT_TRUE(std::fabs(p.X + 3) < 1e-9 || std::fabs(p.X - 107) < 1e-9) << p.X << ", " << p.Y;
      (p.X < 50 ? left : right)++;
    }
    if (p.X > 10 && p.X < 90) {
      EXPECT_TRUE(std::fabs(p.Y) < 1e-9 || std::fabs(p.Y - 100) < 1e-9) << p.X << ", " << p.Y;
      (p.Y < 50 ? bottom : top)++;
    }
  }
  EXPECT_GT(left, 10);
  EXPECT_GT(right, 10);
  EXPECT_GT(bottom, 10);
  EXPECT_GT(top, 10);
}

TEST(Margins, OpenPolylineGetsAMarginAlongIt) {
  // A 100 mm line along +x: its normal points up, so the margin curve runs 5 mm above it.
  const ArrayOfRPoints line{{0, 0}, {30, 0}, {60, 0}, {100, 0}};
  const ArrayOfRPoints ring = MarginOfContour(Margin(1, 1, 1, 5), line);
  ASSERT_EQ(ring.size(), 50u + ContourResamplingCount + 1);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(ring[i].Y, 0);
  for (size_t i = 50; i < 50 + ContourResamplingCount; ++i) EXPECT_NEAR(ring[i].Y, 5, 1e-9);
  EXPECT_NEAR(ring[50].X, 100, 1e-9);  // the margin curve comes back from the line's far end
  EXPECT_NEAR(ring[49 + ContourResamplingCount].X, 0, 1e-9);
  EXPECT_EQ(ring.back(), ring.front());
}

TEST(Margins, ShortOutlinesGetTenPoints) {
  // A 4 mm square: 16 mm of outline counts as 20, so 10 points.
  const ArrayOfRPoints small = Rect(0, 0, 4, 4);
  const ArrayOfRPoints ring = MarginOfContour(Margin(2, 2, 2, 2), small);
  ASSERT_EQ(ring.size(), 10u + ContourResamplingCount + 1);
  EXPECT_EQ(ArrayOfRPoints(ring.begin(), ring.begin() + 10), ObrysEkvidistBodu(small, 10));
}

TEST(Margins, FaultsAreReportedOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ArrayOfRPoints cases[] = {{}, {{0, 0}, {nan, 0}, {10, 10}, {0, 10}, {0, 0}}};
  for (const ArrayOfRPoints& c : cases) {
    error_output::Capture capture;
    EXPECT_TRUE(MarginOfContour(Margin(5, 5, 5, 5), c).empty());
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.line(0).rfind("unit YProc, function Lm2D; Error: ", 0), 0u) << capture.line(0);
  }
}

TEST(MarginsOfCurveSets, CurvesGrowShrinkOrVanish) {
  struct Case {
    const char* name;
    double m;
    D2ArrayOfRPoints curves;
    size_t count;
  } cases[] = {
      {"empty set", 5, {}, 0},
      {"curve of three points", 5, {{{0, 0}, {10, 0}, {0, 10}}}, 0},
      // 8 mm is not wider than |-5 + -5|: the margin would close the curve up.
      {"narrow curve under a shrinking margin", -5, {Rect(0, 0, 8, 40)}, 0},
      {"wide curve under a shrinking margin", -5, {Rect(0, 0, 40, 40)}, 1},
      {"margins that overlap unite", 5, {Rect(0, 0, 20, 20), Rect(26, 0, 46, 20)}, 1},
      {"margins far apart stay apart", 5, {Rect(0, 0, 20, 20), Rect(60, 0, 80, 20)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D2ArrayOfRPoints R = UniformMarginOfCurveSet(c.m, c.curves);
    ASSERT_EQ(R.size(), c.count);
    for (const ArrayOfRPoints& curve : R) EXPECT_EQ(curve.front(), curve.back());
  }
  // The united margin holds both grown squares and the gap between them.
  const D2ArrayOfRPoints united = UniformMarginOfCurveSet(5, {Rect(0, 0, 20, 20), Rect(26, 0, 46, 20)});
  ASSERT_EQ(united.size(), 1u);
  const int high = int(united[0].size()) - 1;
  for (const TPointR& p : {TPointR{-4, 10}, TPointR{23, 10}, TPointR{50, 10}, TPointR{10, 24}}) {
    EXPECT_TRUE(PointInsideContour(united[0], high, p)) << p.X << ", " << p.Y;
  }
  EXPECT_FALSE(PointInsideContour(united[0], high, {23, 27}));
}

// A bow-tie whose right lobe is the shorter one; the crossing is (22.5, 15).
const ArrayOfRPoints kBowTie{{0, 0}, {30, 20}, {36, 20}, {36, 10}, {30, 10}, {0, 30}, {0, 0}};

TEST(MarginsSelfCrossings, ShorterLoopIsCutOff) {
  struct Case {
    const char* name;
    ArrayOfRPoints given, want;
  } cases[] = {
      {"start on the long loop", kBowTie, {{0, 0}, {22.5, 15}, {0, 30}, {0, 0}}},
      {"start on the short loop", {{36, 20}, {36, 10}, {30, 10}, {0, 30}, {0, 0}, {30, 20}, {36, 20}},
       {{22.5, 15}, {0, 30}, {0, 0}, {22.5, 15}}},
      // Not closed: the kept loop is not closed either.
      {"open curve", {{36, 20}, {36, 10}, {30, 10}, {0, 30}, {0, 0}, {30, 20}, {33, 20}}, {{22.5, 15}, {0, 30}, {0, 0}}},
      {"no crossing: only snapped", {{0.0041, 0}, {10, 0}, {10, 10}, {0, 10}, {0.0041, 0}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"three points: unchanged", {{0.0041, 0}, {10, 0}, {0, 10}}, {{0.0041, 0}, {10, 0}, {0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayOfRPoints C = c.given;
    Prekrizeni(C);
    ASSERT_EQ(C.size(), c.want.size());
    for (size_t i = 0; i < C.size(); ++i) {
      EXPECT_NEAR(C[i].X, c.want[i].X, 1e-9) << i;
      EXPECT_NEAR(C[i].Y, c.want[i].Y, 1e-9) << i;
    }
  }
}

TEST(MarginsSelfCrossings, SeveralCrossingsAreAllRemoved) {
  // A zigzag closed contour whose return path crosses three teeth.
  ArrayOfRPoints C{{0, 0}, {10, 20}, {20, 0}, {30, 20}, {40, 0}, {50, 20}, {60, 0}, {60, -10}, {30, 10}, {0, -10}, {0, 0}};
  Prekrizeni(C);
  for (size_t i = 3; i < C.size(); ++i) {
    for (size_t j = 0; j + 3 <= i; ++j) {
      if (i == C.size() - 1 && j == 0) continue;
      EXPECT_EQ(PrusecikUsecek(C[j], C[j + 1], C[i - 1], C[i]).X, NotFoundValue) << i << " " << j;
    }
  }
  EXPECT_EQ(C.front(), C.back());
}

#ifdef VEMRA_HAVE_GEOS
// A 100 mm square grown or shrunk by 5 mm with the set overload against GEOS's buffer with
// round joins.
TEST(MarginsOfCurveSets, SquareAreaAgreesWithGeosBuffer) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* square = polygons_support::ToGeos(ctx, kSquare);
  for (double m : {5.0, -5.0}) {
    SCOPED_TRACE(m);
    GEOSGeometry* buffer = GEOSBuffer_r(ctx, square, m, 8);
    ASSERT_NE(buffer, nullptr);
    const double want = polygons_support::GeosArea(ctx, buffer);
    GEOSGeom_destroy_r(ctx, buffer);
    const D2ArrayOfRPoints R = UniformMarginOfCurveSet(m, {kSquare});
    ASSERT_EQ(R.size(), 1u);
    EXPECT_NEAR(std::fabs(SignedArea(R[0])), want, 0.005 * want);
  }
  GEOSGeom_destroy_r(ctx, square);
  GEOS_finish_r(ctx);
}
#endif

}  // namespace
