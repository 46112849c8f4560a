// Polygon union, intersection and difference, and margins, judged region by region against
// GEOS on the inputs where exactness is hard: touching corners, shared and overlapping edges,
// identical contours, contours inside others touching their boundary, integer grids; and the
// prepared point-in-contour test against the plain one.
// CTest label: polygons slow
#include "core/error_output.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/margins.h"
#include "geometry/polygon_boolean.h"
#include "geometry/prepared_contour.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>

namespace {

using polygons_support::Rect;
using polygons_support::SignedArea;
using polygons_support::SortedCorners;

double Perimeter(const ArrayOfRPoints& C) {
  double L = 0;
  for (size_t i = 0; i + 1 < C.size(); ++i) L += std::hypot(C[i + 1].X - C[i].X, C[i + 1].Y - C[i].Y);
  if (!C.empty()) L += std::hypot(C.front().X - C.back().X, C.front().Y - C.back().Y);
  return L;
}

ArrayOfRPoints Diamond(double cx, double cy, double r) { return {{cx + r, cy}, {cx, cy + r}, {cx - r, cy}, {cx, cy - r}, {cx + r, cy}}; }

// Curves read by the even-odd rule: holes are the curves inside an odd number of others.
int HoleCount(const D2ArrayOfRPoints& K) {
  int holes = 0;
  for (size_t i = 0; i < K.size(); ++i) {
    int depth = 0;
    for (size_t j = 0; j < K.size(); ++j) {
      if (j != i && PointInsideContour(K[j], int(K[j].size()) - 1, K[i][0])) ++depth;
    }
    holes += depth % 2;
  }
  return holes;
}

TEST(PolygonBooleanExactBooleans, NaNInputFailsWithOneErrorLine) {
  ArrayOfRPoints bad = Rect(0, 0, 10, 10);
  bad[2].X = std::numeric_limits<double>::quiet_NaN();
  error_output::Capture capture;
  BooleanOutcome outcome{};
  EXPECT_TRUE(PolygonBoolean(1, bad, Rect(5, 5, 15, 15), &outcome).empty());
  EXPECT_EQ(outcome, BooleanOutcome::Failed);
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("unit YProc, function PolygonBoolean; Error: ", 0), 0u);
}

TEST(PolygonBooleanExactUnionOfCurves, AFailureLeavesOneErrorLineAndEveryCurve) {
  ArrayOfRPoints bad = Rect(5, 5, 15, 15);
  bad[1].Y = std::numeric_limits<double>::quiet_NaN();
  const D2ArrayOfRPoints given{Rect(0, 0, 10, 10), bad, Rect(8, 8, 30, 12), Rect(12, 0, 14, 3)};
  error_output::Capture capture;
  const D2ArrayOfRPoints R = UnionOfCurveSet(given);
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("unit YProc, function UnionOfCurveSet; Error: ", 0), 0u);
  ASSERT_EQ(R.size(), given.size());  // the curves as given, longest first
  EXPECT_EQ(R[0], given[2]);
  EXPECT_EQ(R.back(), given[3]);
}

TEST(PolygonBooleanExactUnionOfCurves, GroupsMergeWholeAndAHoleStopsTheMerge) {
  // Twenty squares in a row, each overlapping the next, given in a shuffled order, and one apart.
  D2ArrayOfRPoints row;
  for (int k = 0; k < 20; ++k) row.push_back(Rect(8 * ((k * 7) % 20), 0, 8 * ((k * 7) % 20) + 10, 10));
  row.push_back(Rect(0, 50, 10, 60));
  const D2ArrayOfRPoints R = UnionOfCurveSet(row);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_NEAR(SignedArea(R[0]), -(8.0 * 19 + 10) * 10, 1e-9);
  EXPECT_EQ(R[0].front(), R[0].back());
  EXPECT_EQ(R[1], row.back());

  // Four bars round a square room: three merge, the fourth would close the room and stays apart.
  const D2ArrayOfRPoints frame{Rect(0, 0, 30, 5), Rect(25, 0, 30, 30), Rect(0, 25, 30, 30), Rect(0, 0, 5, 30)};
  const D2ArrayOfRPoints F = UnionOfCurveSet(frame);
  ASSERT_EQ(F.size(), 2u);
  EXPECT_NEAR(std::fabs(SignedArea(F[0])) + std::fabs(SignedArea(F[1])), 30 * 30 - 20 * 20 + 2 * 5 * 5, 1e-9);
}

TEST(PolygonBooleanExactBooleans, ResultCurvesAreClosedClockwiseAndDoNotTouchThemselves) {
  // Two squares touching at one corner unite to two curves, not one figure of eight.
  const D2ArrayOfRPoints R = PolygonBoolean(1, Rect(0, 0, 10, 10), Rect(10, 10, 20, 20));
  ASSERT_EQ(R.size(), 2u);
  for (const ArrayOfRPoints& c : R) {
    EXPECT_EQ(c.front(), c.back());
    EXPECT_NEAR(SignedArea(c), -100, 1e-9);
  }
}

TEST(PolygonBooleanExactPreparedContour, SameAnswersAsThePlainTest) {
  std::mt19937 rng(11);
  std::vector<ArrayOfRPoints> contours{
      Rect(0, 0, 10, 10),
      {{0, 0}, {0, 10}, {10, 10}, {10, 0}},  // not closed
      {{0, 0}, {4, 0}, {4, 3}, {4, 6}, {8, 6}, {8, 0}, {12, 0}, {12, 10}, {0, 10}, {0, 0}},  // vertical runs
      {{5, 0}, {5, 0}, {10, 5}, {5, 10}, {5, 10}, {0, 5}, {5, 0}},  // repeated points, first on the line
      polygons_support::RandomStarPolygon(rng, {0, 0}, 60, 2, 9),
      polygons_support::WavyContour(300, {1, 2}, 8, 0.3),
  };
  // Points on a grid through every vertex, edge midpoint and in between, plus random points.
  for (const ArrayOfRPoints& C : contours) {
    const int high = int(C.size()) - 1;
    const PreparedContour prepared(C, high);
    std::vector<TPointR> probes;
    for (size_t i = 0; i < C.size(); ++i) {
      const TPointR& p = C[i];
      const TPointR& q = C[(i + 1) % C.size()];
      probes.push_back(p);
      probes.push_back({(p.X + q.X) / 2, (p.Y + q.Y) / 2});
      probes.push_back({p.X, p.Y + 0.5});
      probes.push_back({p.X, p.Y - 0.5});
      probes.push_back({p.X + 0.5, p.Y});
    }
    for (double x = -3; x <= 14; x += 0.5) {
      for (double y = -3; y <= 14; y += 0.5) probes.push_back({x, y});
    }
    std::uniform_real_distribution<double> u(-12, 14);
    for (int k = 0; k < 2000; ++k) probes.push_back({u(rng), u(rng)});
    for (const TPointR& p : probes) {
      ASSERT_EQ(prepared.Inside(p), PointInsideContour(C, high, p)) << p.X << ", " << p.Y << " contour of " << C.size();
    }
  }
  // Fewer than three points: nothing is inside.
  EXPECT_FALSE(PreparedContour({{0, 0}, {1, 1}}, 1).Inside({0.5, 0.5}));
  EXPECT_FALSE(PreparedContour({}, -1).Inside({0, 0}));
}

TEST(PolygonBooleanExactMargins, FarCoordinatesAreRefusedWithOneErrorLine) {
  const TDvojiceBodu3DR D{T3DPointR{5, 5, 0}, T3DPointR{5, 5, 0}};
  const ArrayOfRPoints far{{0, 0}, {5e8, 0}, {5e8, 10}, {0, 10}, {0, 0}};
  const ArrayOfRPoints huge = Rect(-5e7, -5e7, 5e7, 5e7);  // a 100 m square
  for (const ArrayOfRPoints& C : {far, huge}) {
    {
      error_output::Capture capture;
      EXPECT_TRUE(Lm2D(D, C).empty());
      ASSERT_EQ(capture.count(), 1);
      EXPECT_NE(capture.line(0).find("unit YProc, function Lm2D; Error: "), std::string::npos);
    }
    {
      error_output::Capture capture;
      EXPECT_TRUE(UniformMarginOfCurveSet(5, {Rect(0, 0, 10, 10), C}).empty());
      EXPECT_EQ(capture.count(), 1);
    }
  }
}

// Two discs of radius r (15 mm unless given), 20 mm apart, joined by a 6 mm neck, each drawn with
// `steps` edges; counter-clockwise.
ArrayOfRPoints Dumbbell(double r = 15, int steps = 60) {
  const double cx = r + 10, a0 = std::asin(3 / r);
  ArrayOfRPoints C;
  for (int i = 0; i <= steps; ++i) {  // right disc, from the neck's bottom round to its top
    const double a = std::numbers::pi + a0 + (2 * std::numbers::pi - 2 * a0) * i / steps;
    C.push_back({cx + r * std::cos(a), r * std::sin(a)});
  }
  for (int i = 0; i <= steps; ++i) {  // left disc, from the neck's top round to its bottom
    const double a = a0 + (2 * std::numbers::pi - 2 * a0) * i / steps;
    C.push_back({-cx + r * std::cos(a), r * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

TEST(PolygonBooleanExactMargins, OneContourThatSplitsGivesNoRingAndOneErrorLine) {
  const TDvojiceBodu3DR shrink{T3DPointR{-5, -5, 0}, T3DPointR{-5, -5, 0}};
  error_output::Capture capture;
  EXPECT_TRUE(Lm2D(shrink, Dumbbell()).empty());
  EXPECT_EQ(capture.count(), 1);
  // The set routine keeps both lobes.
  EXPECT_EQ(UniformMarginOfCurveSet(-5, {Dumbbell()}).size(), 2u);
}

#ifdef VEMRA_HAVE_GEOS

class Geos {
 public:
  Geos() : ctx_(GEOS_init_r()) {}
  ~Geos() { GEOS_finish_r(ctx_); }
  GEOSContextHandle_t ctx() const { return ctx_; }

  GEOSGeometry* Polygon(const ArrayOfRPoints& C) const {
    ArrayOfRPoints closed = C;
    if (closed.front() != closed.back()) closed.push_back(closed.front());
    return polygons_support::ToGeos(ctx_, closed);
  }
  // The region of a set of curves read by the even-odd rule.
  GEOSGeometry* EvenOdd(const D2ArrayOfRPoints& K) const {
    GEOSGeometry* g = GEOSGeom_createEmptyPolygon_r(ctx_);
    for (const ArrayOfRPoints& c : K) {
      GEOSGeometry* p = Polygon(c);
      GEOSGeometry* x = GEOSSymDifference_r(ctx_, g, p);
      GEOSGeom_destroy_r(ctx_, g);
      GEOSGeom_destroy_r(ctx_, p);
      g = x;
    }
    return g;
  }
  double Area(const GEOSGeometry* g) const { return polygons_support::GeosArea(ctx_, g); }
  double SymmetricDifferenceArea(const GEOSGeometry* a, const GEOSGeometry* b) const {
    GEOSGeometry* x = GEOSSymDifference_r(ctx_, a, b);
    const double area = Area(x);
    GEOSGeom_destroy_r(ctx_, x);
    return area;
  }
  GEOSGeometry* Operation(int code, const GEOSGeometry* a, const GEOSGeometry* b) const {
    return code == 1 ? GEOSUnion_r(ctx_, a, b) : code == 2 ? GEOSIntersection_r(ctx_, a, b) : GEOSDifference_r(ctx_, a, b);
  }
  void Pieces(const GEOSGeometry* g, int& pieces, int& holes) const {
    pieces = holes = 0;
    const int n = GEOSGetNumGeometries_r(ctx_, g);
    for (int i = 0; i < n; ++i) {
      const GEOSGeometry* p = GEOSGetGeometryN_r(ctx_, g, i);
      if (GEOSisEmpty_r(ctx_, p)) continue;
      ++pieces;
      holes += GEOSGetNumInteriorRings_r(ctx_, p);
    }
  }
  void Destroy(GEOSGeometry* g) const { GEOSGeom_destroy_r(ctx_, g); }

 private:
  GEOSContextHandle_t ctx_;
};

// Our result against GEOS's, as regions: the symmetric difference must stay within 1e-9 of the
// result's area plus 1e-9 mm times the summed perimeter of both inputs (our rounding of
// coordinates to a fine binary grid moves the boundary by less than that).
struct Comparison {
  double difference, tolerance;
};

Comparison CompareBoolean(const Geos& geos, int code, const ArrayOfRPoints& a, const ArrayOfRPoints& b, bool firstIsExpected) {
  const D2ArrayOfRPoints R = PolygonBoolean(code, a, b);
  GEOSGeometry* ga = geos.Polygon(a);
  GEOSGeometry* gb = geos.Polygon(b);
  GEOSGeometry* want = firstIsExpected ? geos.Polygon(a) : geos.Operation(code, ga, gb);
  GEOSGeometry* got = geos.EvenOdd(R);
  const Comparison c{geos.SymmetricDifferenceArea(got, want), 1e-9 * geos.Area(want) + 1e-9 * (Perimeter(a) + Perimeter(b))};
  for (GEOSGeometry* g : {ga, gb, want, got}) geos.Destroy(g);
  return c;
}

// Whether `inner` lies inside `outer` with the boundaries meeting nowhere or at one point only:
// the difference then leaves `outer` whole. `touches` tells which of the two it was.
bool InsideMeetingAtMostOnce(const Geos& geos, const ArrayOfRPoints& outer, const ArrayOfRPoints& inner, bool* touches = nullptr) {
  GEOSGeometry* o = geos.Polygon(outer);
  GEOSGeometry* i = geos.Polygon(inner);
  GEOSGeometry* bo = GEOSBoundary_r(geos.ctx(), o);
  GEOSGeometry* bi = GEOSBoundary_r(geos.ctx(), i);
  GEOSGeometry* meet = GEOSIntersection_r(geos.ctx(), bo, bi);
  const int type = GEOSGeomTypeId_r(geos.ctx(), meet);
  const bool empty = GEOSisEmpty_r(geos.ctx(), meet) == 1;
  const bool onePoint = !empty && (type == GEOS_POINT || (type == GEOS_MULTIPOINT && GEOSGetNumGeometries_r(geos.ctx(), meet) == 1));
  const bool inside = GEOSContains_r(geos.ctx(), o, i) == 1 && (empty || onePoint);
  if (touches) *touches = inside && onePoint;
  for (GEOSGeometry* g : {o, i, bo, bi, meet}) geos.Destroy(g);
  return inside;
}

struct DegenerateCase {
  const char* name;
  ArrayOfRPoints a, b;
};

std::vector<DegenerateCase> DegenerateCases() {
  const ArrayOfRPoints square = Rect(0, 0, 10, 10);
  ArrayOfRPoints shifted{{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}};  // the square from another corner
  ArrayOfRPoints reversed(square.rbegin(), square.rend());
  ArrayOfRPoints withCollinear{{0, 0}, {5, 0}, {10, 0}, {10, 4}, {10, 10}, {3, 10}, {0, 10}, {0, 0}};
  return {
      {"touching at one corner", square, Rect(10, 10, 20, 20)},
      {"touching at one corner, other side", square, Rect(-10, 10, 0, 20)},
      {"sharing a whole edge", square, Rect(10, 0, 20, 10)},
      {"sharing part of an edge", square, Rect(10, 5, 20, 15)},
      {"an edge inside the other's edge", square, Rect(10, 2, 20, 8)},
      {"overlapping with collinear edges", square, Rect(5, 0, 15, 10)},
      {"identical", square, square},
      {"identical from another corner", square, shifted},
      {"identical, the other way round", square, reversed},
      {"identical with collinear extra points", square, withCollinear},
      {"square in a diamond touching its corners", Diamond(5, 5, 10), square},
      {"diamond in a square touching its sides", square, Diamond(5, 5, 5)},
      {"inner square sharing part of an edge", square, Rect(0, 2, 4, 6)},
      {"inner square in a corner", square, Rect(0, 0, 4, 4)},
      {"inner diamond touching one side", square, {{0, 5}, {3, 2}, {6, 5}, {3, 8}, {0, 5}}},
      {"outer square around a touching inner one", Rect(2, 0, 6, 4), square},
      {"vertex of one on the other's edge", square, {{5, 10}, {8, 15}, {2, 15}, {5, 10}}},
      {"vertex of one on the other's edge, pointing in", square, {{5, 8}, {8, 15}, {2, 15}, {5, 8}}},
      {"shared vertices, crossing", square, {{0, 0}, {10, 10}, {-5, 12}, {0, 0}}},
      {"contours without their closing point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}},
      {"triangle given with three points", square, {{5, 5}, {20, 5}, {5, 20}}},
      {"comb touching along several edges", Rect(0, 0, 12, 4),
       {{0, 4}, {2, 4}, {2, 8}, {4, 8}, {4, 4}, {6, 4}, {6, 8}, {8, 8}, {8, 4}, {12, 4}, {12, 10}, {0, 10}, {0, 4}}},
      {"zig-zag crossing at vertices", square, {{-2, 5}, {0, 5}, {5, 10}, {10, 5}, {12, 5}, {12, 12}, {-2, 12}, {-2, 5}}},
  };
}

TEST(PolygonBooleanExactBooleans, DegenerateCasesAgreeWithGeosByRegion) {
  const Geos geos;
  for (const DegenerateCase& c : DegenerateCases()) {
    for (const bool swapped : {false, true}) {
      const ArrayOfRPoints& a = swapped ? c.b : c.a;
      const ArrayOfRPoints& b = swapped ? c.a : c.b;
      for (int code : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << c.name << (swapped ? " (swapped)" : "") << ", operation " << code);
        error_output::Capture capture;
        BooleanOutcome outcome{};
        const D2ArrayOfRPoints R = PolygonBoolean(code, a, b, &outcome);
        EXPECT_NE(outcome, BooleanOutcome::Failed);
        EXPECT_NE(outcome, BooleanOutcome::Fallback);
        EXPECT_EQ(capture.count(), 0);
        for (const ArrayOfRPoints& curve : R) {
          ASSERT_GE(curve.size(), 4u);
          EXPECT_EQ(curve.front(), curve.back());
          EXPECT_GT(std::fabs(SignedArea(curve)), 0);  // never a zero-area curve
        }
        const Comparison cmp = CompareBoolean(geos, code, a, b, code == 3 && InsideMeetingAtMostOnce(geos, a, b));
        EXPECT_LE(cmp.difference, cmp.tolerance);
      }
    }
  }
}

// A contour inside the first, touching its boundary at one place or nowhere, leaves the first
// whole in the difference; meeting it at two places or along an edge cuts it as GEOS does.
TEST(PolygonBooleanExactBooleans, ContourInsideMeetingTheBoundaryAtOnePlaceAtMostLeavesTheFirstWhole) {
  const Geos geos;
  const ArrayOfRPoints square = Rect(0, 0, 10, 10);
  // A square notched from the top down to a tip at (5, 6).
  const ArrayOfRPoints notched{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 6}, {4, 10}, {0, 10}, {0, 0}};
  const struct {
    const char* name;
    ArrayOfRPoints a, b;
    bool firstWhole;
  } cases[] = {
      {"touching nothing", square, Rect(2, 2, 4, 4), true},
      {"a vertex on the first's edge", square, {{0, 5}, {3, 2}, {6, 5}, {3, 8}, {0, 5}}, true},
      {"a vertex on the first's corner", square, {{0, 0}, {4, 1}, {1, 4}, {0, 0}}, true},
      {"the first's corner on an edge", notched, Rect(3, 4, 7, 6), true},
      {"vertices on two edges: two pieces", square, {{0, 5}, {5, 3}, {10, 5}, {5, 7}, {0, 5}}, false},
      {"sharing part of an edge: a notch", square, Rect(0, 2, 4, 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InsideMeetingAtMostOnce(geos, c.a, c.b), c.firstWhole);  // the oracle reads the case alike
    const D2ArrayOfRPoints R = PolygonBoolean(3, c.a, c.b);
    if (c.firstWhole) {
      ASSERT_EQ(R.size(), 1u);
      EXPECT_EQ(SortedCorners(R[0]), SortedCorners(c.a));
      EXPECT_LT(SignedArea(R[0]), 0);  // clockwise, as the contours handed between routines run
      EXPECT_TRUE(PolygonBoolean(3, c.b, c.a).empty());  // the other way round nothing is left
    } else {
      EXPECT_GE(R.size(), 1u);
    }
    const Comparison cmp = CompareBoolean(geos, 3, c.a, c.b, c.firstWhole);
    EXPECT_LE(cmp.difference, cmp.tolerance);
  }
}

// A random simple polygon on a small integer grid: a star of integer vertices, kept when GEOS
// finds it valid (no self-crossing or touching).
ArrayOfRPoints RandomGridPolygon(const Geos& geos, std::mt19937& rng) {
  std::uniform_int_distribution<int> count(3, 9), centre(3, 7), radius(1, 5);
  for (;;) {
    const int n = count(rng);
    const double cx = centre(rng), cy = centre(rng);
    ArrayOfRPoints C;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * (i + 0.5 * std::uniform_real_distribution<double>(0, 1)(rng)) / n;
      const double r = radius(rng);
      const TPointR p{std::round(cx + r * std::cos(a)), std::round(cy + r * std::sin(a))};
      if (C.empty() || p != C.back()) C.push_back(p);
    }
    if (C.size() < 3) continue;
    C.push_back(C.front());
    if (std::fabs(SignedArea(C)) < 0.5) continue;
    GEOSGeometry* g = geos.Polygon(C);
    const bool valid = GEOSisValid_r(geos.ctx(), g) == 1;
    geos.Destroy(g);
    if (valid) return C;
  }
}

TEST(PolygonBooleanExactBooleans, RandomIntegerGridPairsAgreeWithGeos) {
  const Geos geos;
  std::mt19937 rng(1500);
  int differences = 0, strictlyInside = 0, touchingOnce = 0;
  for (int pair = 0; pair < 1500; ++pair) {
    const ArrayOfRPoints a = RandomGridPolygon(geos, rng), b = RandomGridPolygon(geos, rng);
    bool touches = false;
    const bool inside = InsideMeetingAtMostOnce(geos, a, b, &touches);
    strictlyInside += inside && !touches;
    touchingOnce += touches;
    for (int code : {1, 2, 3}) {
      const Comparison cmp = CompareBoolean(geos, code, a, b, code == 3 && inside);
      if (cmp.difference > cmp.tolerance) {
        ++differences;
        ADD_FAILURE() << "pair " << pair << " operation " << code << ": " << cmp.difference;
      }
    }
  }
  std::cout << "integer-grid pairs: 1500, second strictly inside the first: " << strictlyInside
            << ", inside touching its boundary at one point: " << touchingOnce << ", results differing from GEOS: " << differences
            << "\n";
  EXPECT_EQ(differences, 0);
}

TEST(PolygonBooleanExactBooleans, RandomStarsAndWavesAgreeWithGeos) {
  const Geos geos;
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> vertices(3, 200);
  std::uniform_real_distribution<double> offset(-40, 40), phase(0, 6);
  for (int pair = 0; pair < 200; ++pair) {
    const bool waves = pair % 2 == 1;
    const TPointR shift{offset(rng), offset(rng)};
    const ArrayOfRPoints a = waves ? polygons_support::WavyContour(vertices(rng), {0, 0}, 40, phase(rng))
                                   : polygons_support::RandomStarPolygon(rng, {0, 0}, vertices(rng), 10, 50);
    const ArrayOfRPoints b = waves ? polygons_support::WavyContour(vertices(rng), shift, 35, phase(rng))
                                   : polygons_support::RandomStarPolygon(rng, shift, vertices(rng), 10, 50);
    const bool inside = InsideMeetingAtMostOnce(geos, a, b);
    for (int code : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "pair " << pair << " operation " << code);
      const Comparison cmp = CompareBoolean(geos, code, a, b, code == 3 && inside);
      EXPECT_LE(cmp.difference, cmp.tolerance);
    }
  }
}

// Merging never changes the region the curves cover: the union of the result equals the union of
// the input, by region, on random clusters of integer-grid stars, and no two curves left apart
// unite into one curve covering both.
TEST(PolygonBooleanExactUnionOfCurves, RandomClustersKeepTheirUnion) {
  const Geos geos;
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> count(2, 9), at(0, 30);
  const auto unionOf = [&](const D2ArrayOfRPoints& K) {
    GEOSGeometry* g = GEOSGeom_createEmptyPolygon_r(geos.ctx());
    for (const ArrayOfRPoints& c : K) {
      GEOSGeometry* p = geos.Polygon(c);
      GEOSGeometry* u = GEOSUnion_r(geos.ctx(), g, p);
      geos.Destroy(g);
      geos.Destroy(p);
      g = u;
    }
    return g;
  };
  int merged = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    D2ArrayOfRPoints S;
    const int n = count(rng);
    double perimeter = 0;
    for (int k = 0; k < n; ++k) {
      ArrayOfRPoints star = polygons_support::RandomStarPolygon(rng, {double(at(rng)), double(at(rng))}, 8, 3, 9);
      for (TPointR& p : star) p = {std::round(p.X), std::round(p.Y)};
      GEOSGeometry* g = geos.Polygon(star);
      const bool valid = GEOSisValid_r(geos.ctx(), g) == 1;
      geos.Destroy(g);
      if (!valid) continue;
      perimeter += Perimeter(star);
      S.push_back(std::move(star));
    }
    error_output::Capture capture;
    const D2ArrayOfRPoints R = UnionOfCurveSet(S);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    merged += int(S.size() - R.size());
    GEOSGeometry* want = unionOf(S);
    GEOSGeometry* got = unionOf(R);
    EXPECT_LE(geos.SymmetricDifferenceArea(got, want), 1e-9 * geos.Area(want) + 1e-9 * perimeter);
    geos.Destroy(want);
    geos.Destroy(got);
    for (size_t i = 0; i < R.size(); ++i) {
      for (size_t j = i + 1; j < R.size(); ++j) {
        const D2ArrayOfRPoints U = PolygonBoolean(1, R[i], R[j]);
        if (U.size() != 1) continue;
        const TRectR u = BoundingRectR(U[0]), a = BoundingRectR(R[i]), b = BoundingRectR(R[j]);
        EXPECT_FALSE(u.Left <= std::min(a.Left, b.Left) + 1e-9 && u.Right >= std::max(a.Right, b.Right) - 1e-9 &&
                     u.Bottom <= std::min(a.Bottom, b.Bottom) + 1e-9 && u.Top >= std::max(a.Top, b.Top) - 1e-9)
            << "curves " << i << " and " << j << " still merge";
      }
    }
  }
  EXPECT_GT(merged, 200);  // the clusters do overlap
}

// --- Margins against GEOS buffer --------------------------------------------------------------

// The outline a margin is built on: clockwise, freed of self-crossings, about one point per 2 mm.
ArrayOfRPoints MarginOutline(const ArrayOfRPoints& C) {
  ArrayOfRPoints W = C;
  if (!ContourOrientation(W)) std::reverse(W.begin(), W.end());
  Prekrizeni(W);
  return ObrysEkvidistBodu(W, int(std::lround(std::max(PolylineLength(W), 20.0) / 2)));
}

ArrayOfRPoints CShape() {  // 40 x 40 with a 4 mm wide slot to a 12 x 12 inner room
  return {{0, 0}, {40, 0}, {40, 40}, {22, 40}, {22, 26}, {26, 26}, {26, 14}, {14, 14},
          {14, 26}, {18, 26}, {18, 40}, {0, 40}, {0, 0}};
}

// A 100 mm comb: teeth 1.75 mm wide and 30 mm tall on a 20 mm back, slits 0.25 mm wide.
ArrayOfRPoints Comb() {
  ArrayOfRPoints C{{0, 0}, {100, 0}};
  for (int k = 49; k >= 0; --k) {
    const double x0 = 2.0 * k, x1 = x0 + 1.75;
    C.push_back({x1 + 0.25 * (k < 49), 20});  // the slit's bottom right, or the back's corner
    C.push_back({x1, 50});
    C.push_back({x0, 50});
    C.push_back({x0, 20});
  }
  C.push_back(C.front());
  return C;
}

ArrayOfRPoints ConcaveStar(double r) {
  ArrayOfRPoints C;
  for (int i = 0; i < 10; ++i) {
    const double a = std::numbers::pi * i / 5, rr = i % 2 == 0 ? r : r * 0.45;
    C.push_back({rr * std::cos(a), rr * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

ArrayOfRPoints Circle(double r, int n) {
  ArrayOfRPoints C;
  for (int i = 0; i < n; ++i) C.push_back({r * std::cos(2 * std::numbers::pi * i / n), r * std::sin(2 * std::numbers::pi * i / n)});
  C.push_back(C.front());
  return C;
}

ArrayOfRPoints BowTie() { return {{0, 0}, {20, 0}, {20, 20}, {40, 20}, {40, 40}, {20, 40}, {20, 20}, {0, 20}, {0, 0}}; }

ArrayOfRPoints SlitLoop() {
  return {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 20}, {10, 20}, {20, 30}, {30, 20}, {20, 10}, {10, 20}, {0, 20}, {0, 0}};
}

struct MarginCase {
  const char* name;
  D2ArrayOfRPoints curves;
  double d;
  int pieces, holes;  // what GEOS buffer gives, checked as well
};

std::vector<MarginCase> MarginCases() {
  // Four jagged stars round a square gap: about 7,000 edges once resampled, spikes far narrower
  // than the margin, united with their neighbours' margins; GEOS leaves three holes between them.
  D2ArrayOfRPoints stars;
  for (const TPointR& at : {TPointR{0, 0}, TPointR{170, 0}, TPointR{0, 170}, TPointR{170, 170}}) {
    ArrayOfRPoints star = polygons_support::JaggedStar(1000);
    for (TPointR& p : star) p = {p.X + at.X, p.Y + at.Y};
    stars.push_back(std::move(star));
  }
  return {
      {"dumbbell shrunk by 5 keeps both lobes", {Dumbbell()}, -5, 2, 0},
      {"dumbbell grown by 5", {Dumbbell()}, 5, 1, 0},
      {"C-shape grown by 5: the slot closes, the room stays", {CShape()}, 5, 1, 1},
      {"C-shape shrunk by 3", {CShape()}, -3, 1, 0},
      {"concave star grown by 4", {ConcaveStar(40)}, 4, 1, 0},
      {"concave star shrunk by 2", {ConcaveStar(40)}, -2, 1, 0},
      {"2 mm square grown by 5", {Rect(0, 0, 2, 2)}, 5, 1, 0},
      {"10 mm circle grown by 3", {Circle(5, 40)}, 3, 1, 0},
      {"50 mm square shrunk by 5", {Rect(0, 0, 50, 50)}, -5, 1, 0},
      {"500 mm square grown by 5", {Rect(0, 0, 500, 500)}, 5, 1, 0},
      {"500 mm circle shrunk by 10", {Circle(250, 400)}, -10, 1, 0},
      // Spikes far narrower than the margin, with short edges across their tips and valleys.
      {"jagged star grown by 5", {polygons_support::JaggedStar(1000)}, 5, 1, 0},
      {"comb grown by 5: the slits close", {Comb()}, 5, 1, 0},
      {"comb shrunk by 2: only the back is left", {Comb()}, -2, 1, 0},
      // Outlines of over 4,000 edges, whose band is united run by run.
      {"four jagged stars grown by 5 round a gap", stars, 5, 1, 3},
      {"large dumbbell shrunk by 5 keeps both lobes", {Dumbbell(800, 2500)}, -5, 2, 0},
      {"large dumbbell grown by 5", {Dumbbell(800, 2500)}, 5, 1, 0},
      // Outlines that touch themselves: two squares meeting at one corner, and a square whose
      // boundary runs in along a slit of no width round an inner diamond and back out.
      {"squares meeting at a corner shrunk by 3", {BowTie()}, -3, 1, 0},
      {"squares meeting at a corner grown by 3", {BowTie()}, 3, 1, 0},
      {"square with a slit to an inner loop grown by 3", {SlitLoop()}, 3, 1, 0},
      {"square with a slit to an inner loop shrunk by 2", {SlitLoop()}, -2, 1, 0},
  };
}

TEST(PolygonBooleanExactMargins, SetMarginsAgreeWithGeosBuffer) {
  const Geos geos;
  for (const MarginCase& c : MarginCases()) {
    SCOPED_TRACE(c.name);
    const D2ArrayOfRPoints R = UniformMarginOfCurveSet(c.d, c.curves);
    D2ArrayOfRPoints outlines;
    GEOSGeometry* want = GEOSGeom_createEmptyPolygon_r(geos.ctx());
    double perimeter = 0;
    for (const ArrayOfRPoints& curve : c.curves) {
      outlines.push_back(MarginOutline(curve));
      perimeter += Perimeter(outlines.back());
      GEOSGeometry* base = geos.Polygon(outlines.back());
      GEOSGeometry* buffer = GEOSBuffer_r(geos.ctx(), base, c.d, 64);
      GEOSGeometry* united = GEOSUnion_r(geos.ctx(), want, buffer);
      for (GEOSGeometry* g : {base, buffer, want}) geos.Destroy(g);
      want = united;
    }
    int pieces = 0, holes = 0;
    geos.Pieces(want, pieces, holes);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(holes, c.holes);
    EXPECT_EQ(int(R.size()) - HoleCount(R), pieces);
    EXPECT_EQ(HoleCount(R), holes);
    // Every point at distance |d| from the nearest outline.
    for (const ArrayOfRPoints& curve : R) {
      EXPECT_EQ(curve.size(), size_t(ContourResamplingCount));
      for (const TPointR& p : curve) {
        double distance = 1e300;
        for (const ArrayOfRPoints& outline : outlines) distance = std::min(distance, DistanceToPolyline(p, outline));
        EXPECT_NEAR(distance, std::fabs(c.d), 0.05) << p.X << ", " << p.Y;
      }
    }
    // The region within what 140 points allow for this shape: twice the area GEOS's own
    // region loses when each of its curves is resampled to 140 points.
    D2ArrayOfRPoints resampled;
    {
      const int n = GEOSGetNumGeometries_r(geos.ctx(), want);
      for (int i = 0; i < n; ++i) {
        const GEOSGeometry* poly = GEOSGetGeometryN_r(geos.ctx(), want, i);
        std::vector<const GEOSGeometry*> rings{GEOSGetExteriorRing_r(geos.ctx(), poly)};
        for (int h = 0; h < GEOSGetNumInteriorRings_r(geos.ctx(), poly); ++h) rings.push_back(GEOSGetInteriorRingN_r(geos.ctx(), poly, h));
        for (const GEOSGeometry* ring : rings) {
          const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos.ctx(), ring);
          unsigned size = 0;
          GEOSCoordSeq_getSize_r(geos.ctx(), seq, &size);
          ArrayOfRPoints pts(size);
          for (unsigned k = 0; k < size; ++k) GEOSCoordSeq_getXY_r(geos.ctx(), seq, k, &pts[k].X, &pts[k].Y);
          resampled.push_back(ObrysEkvidistBodu(pts, ContourResamplingCount));
        }
      }
    }
    GEOSGeometry* coarse = geos.EvenOdd(resampled);
    GEOSGeometry* got = geos.EvenOdd(R);
    const double tolerance = 2 * geos.SymmetricDifferenceArea(coarse, want) + 0.01 * perimeter;
    const double difference = geos.SymmetricDifferenceArea(got, want);
    std::cout << c.name << ": region difference " << difference << " mm2, tolerance " << tolerance << " mm2\n";
    EXPECT_LE(difference, tolerance);
    for (GEOSGeometry* g : {want, coarse, got}) geos.Destroy(g);
  }
}

#endif

}  // namespace
