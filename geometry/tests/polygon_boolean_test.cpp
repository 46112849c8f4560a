// CTest label: polygons

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/curves.h"
#include "geometry/polygon_boolean.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace {

using polygons_support::Rect;
using polygons_support::SignedArea;
using polygons_support::SortedCorners;

void ExpectCorners(const ArrayOfRPoints& curve, ArrayOfRPoints want, double tol = 1e-8) {
  const ArrayOfRPoints got = SortedCorners(curve);
  want = SortedCorners(want);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].X, tol) << "corner " << i;
    EXPECT_NEAR(got[i].Y, want[i].Y, tol) << "corner " << i;
  }
}

// The contours are snapped to a 3e-10 mm grid before the search, so crossings come out within
// that of their exact places.
constexpr double kSnap = 1e-9;

void ExpectPoint(const TPointR& got, const TPointR& want) {
  EXPECT_NEAR(got.X, want.X, kSnap);
  EXPECT_NEAR(got.Y, want.Y, kSnap);
}

long CountNear(const ArrayOfRPoints& C, const TPointR& p) {
  return std::count_if(C.begin(), C.end(), [&](const TPointR& q) { return SamePointR(p, q, kSnap); });
}

bool IsCrossing(const TPointR& p, const ArrayOfRPoints& crossings) { return CountNear(crossings, p) > 0; }

// Every index pair names the crossing's own vertex in both replaced contours.
void ExpectIndicesPointAtCrossings(const ArrayOfRPoints& A, const ArrayOfRPoints& B, const ArrayOfRPoints& X,
                                   const ArrOfPoint& I) {
  ASSERT_EQ(X.size(), I.size());
  for (size_t k = 0; k < X.size(); ++k) {
    ASSERT_GE(I[k].X, 0);
    ASSERT_LT(I[k].X, int(A.size()));
    ASSERT_GE(I[k].Y, 0);
    ASSERT_LT(I[k].Y, int(B.size()));
    EXPECT_EQ(A[size_t(I[k].X)], X[k]) << "crossing " << k;
    EXPECT_EQ(B[size_t(I[k].Y)], X[k]) << "crossing " << k;
  }
}

const ArrayOfRPoints kFirst = Rect(0, 0, 10, 10);
const ArrayOfRPoints kSecond = Rect(5, 5, 15, 15);

TEST(PolygonBooleanCrossings, TwoOverlappingSquares) {
  ArrayOfRPoints A = kFirst, B = kSecond, X;
  ArrOfPoint I;
  ContourCrossings(A, B, X, I);
  ASSERT_EQ(X.size(), 2u);
  ExpectPoint(X[0], {5, 10});
  ExpectPoint(X[1], {10, 5});
  // The counter-clockwise inputs come back clockwise with the crossings inserted.
  EXPECT_LT(SignedArea(A), 0);
  EXPECT_LT(SignedArea(B), 0);
  EXPECT_EQ(A.size(), 7u);
  EXPECT_EQ(B.size(), 7u);
  ExpectIndicesPointAtCrossings(A, B, X, I);
}

TEST(PolygonBooleanCrossings, ThreeCrossingsOnOneSegmentInOrderFromItsStart) {
  // Once A is clockwise its bottom edge runs from (20, 0) to (0, 0); B's teeth cross it at
  // x = 2, 6, 10, found on B in that order, and B leaves through A's right edge at (20, 5).
  ArrayOfRPoints A = Rect(0, 0, 20, 10);
  ArrayOfRPoints B{{2, -5}, {2, 5}, {6, 5}, {6, -5}, {10, -5}, {10, 5}, {25, 5}, {25, -8}, {1, -8}, {2, -5}};
  ArrayOfRPoints X;
  ArrOfPoint I;
  ContourCrossings(A, B, X, I);
  ASSERT_EQ(X.size(), 4u);
  ExpectPoint(X[0], {20, 5});
  ExpectPoint(X[1], {10, 0});
  ExpectPoint(X[2], {6, 0});
  ExpectPoint(X[3], {2, 0});
  ExpectIndicesPointAtCrossings(A, B, X, I);
  // On A they follow each other as consecutive vertices.
  EXPECT_EQ(I[2].X, I[1].X + 1);
  EXPECT_EQ(I[3].X, I[2].X + 1);
}

TEST(PolygonBooleanCrossings, CrossingOnAVertexIsNotInsertedTwice) {
  // B's corner (5, 10) lies on A's top edge, and B passes through it into A.
  ArrayOfRPoints A = kFirst;
  ArrayOfRPoints B{{3, 5}, {5, 10}, {7, 15}, {0, 15}, {3, 5}};
  ArrayOfRPoints X;
  ArrOfPoint I;
  ContourCrossings(A, B, X, I);
  ASSERT_EQ(X.size(), 2u);
  ExpectIndicesPointAtCrossings(A, B, X, I);
  EXPECT_EQ(CountNear(B, {5, 10}), 1);
  EXPECT_EQ(CountNear(A, {5, 10}), 1);
}

TEST(PolygonBooleanCrossings, TouchingVertexIsDroppedFromAnOddCount) {
  // B touches A's top edge from above with its corner (3, 10) and crosses A's top and right
  // edges once each.
  ArrayOfRPoints A = kFirst;
  ArrayOfRPoints B{{6, 14}, {14, 14}, {14, 4}, {8, 4}, {8, 12}, {3, 10}, {6, 14}};
  ArrayOfRPoints X;
  ArrOfPoint I;
  ContourCrossings(A, B, X, I);
  ASSERT_EQ(X.size(), 2u);
  EXPECT_FALSE(IsCrossing({3, 10}, X));
  ExpectIndicesPointAtCrossings(A, B, X, I);
}

// B is a large clockwise region with a thin notch whose tip V = (5, 5) lies on A's top edge;
// the notch's lower side leaves A through its right edge at (30, 3.75), a point nearer to the
// notch's other corner than V is. The crossing at V must keep its own index on B.
const ArrayOfRPoints kLongA = Rect(0, -5, 30, 5);
const ArrayOfRPoints kNotched{{25, 7}, {5, 5}, {45, 3}, {45, -20}, {-10, -20}, {-10, 20}, {25, 20}, {25, 7}};

TEST(PolygonBooleanCrossings, CrossingOnASharpVertexKeepsItsIndex) {
  ArrayOfRPoints A = kLongA, B = kNotched, X;
  ArrOfPoint I;
  ContourCrossings(A, B, X, I);
  ASSERT_EQ(X.size(), 2u);
  ExpectPoint(X[0], {5, 5});
  ExpectPoint(X[1], {30, 3.75});
  ExpectIndicesPointAtCrossings(A, B, X, I);
  // So the intersection is traced right: A without the notch's tip.
  BooleanOutcome outcome{};
  const D2ArrayOfRPoints R = PolygonBoolean(2, kLongA, kNotched, &outcome);
  EXPECT_EQ(outcome, BooleanOutcome::Traced);
  ASSERT_EQ(R.size(), 1u);
  EXPECT_NEAR(std::fabs(SignedArea(R[0])), 300 - 15.625, 1e-7);
}

TEST(PolygonBooleanCrossings, ShortOrEmptyContoursAreLeftAsGiven) {
  const ArrayOfRPoints triangle{{0, 0}, {10, 0}, {5, 10}};
  for (const ArrayOfRPoints& other : {triangle, ArrayOfRPoints{}}) {
    ArrayOfRPoints A = kFirst, B = other, X{{1, 1}};
    ArrOfPoint I{{1, 1}};
    ContourCrossings(A, B, X, I);
    EXPECT_TRUE(X.empty());
    EXPECT_TRUE(I.empty());
    EXPECT_EQ(A, kFirst);
    EXPECT_EQ(B, other);
  }
}

struct BooleanCase {
  const char* name;
  int code;
  ArrayOfRPoints a, b;
  std::vector<ArrayOfRPoints> want;  // corner sets of the result curves, in order
  BooleanOutcome outcome;
};

const ArrayOfRPoints kBar = Rect(-10, -2, 10, 2);
const ArrayOfRPoints kPost = Rect(-2, -10, 2, 10);
const ArrayOfRPoints kOuter = Rect(0, 0, 100, 100);
const ArrayOfRPoints kInner = Rect(20, 20, 40, 40);
const ArrayOfRPoints kFar = Rect(200, 0, 210, 10);

std::vector<BooleanCase> BooleanCases() {
  const auto traced = BooleanOutcome::Traced;
  const auto fixed = BooleanOutcome::FixedAnswer;
  return {
      {"squares union", 1, kFirst, kSecond,
       {{{0, 0}, {10, 0}, {10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {0, 10}}}, traced},
      {"squares intersection", 2, kFirst, kSecond, {Rect(5, 5, 10, 10)}, traced},
      {"squares difference", 3, kFirst, kSecond, {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}}, traced},
      {"plus union", 1, kBar, kPost,
       {{{-10, -2}, {-2, -2}, {-2, -10}, {2, -10}, {2, -2}, {10, -2}, {10, 2}, {2, 2}, {2, 10}, {-2, 10}, {-2, 2}, {-10, 2}}},
       traced},
      {"plus intersection", 2, kBar, kPost, {Rect(-2, -2, 2, 2)}, traced},
      {"plus difference", 3, kBar, kPost, {Rect(-10, -2, -2, 2), Rect(2, -2, 10, 2)}, traced},
      {"inner in outer: union", 1, kOuter, kInner, {kOuter}, fixed},
      {"inner in outer: intersection", 2, kOuter, kInner, {kInner}, fixed},
      {"inner in outer: difference keeps the outer", 3, kOuter, kInner, {kOuter}, fixed},
      {"outer around inner: union", 1, kInner, kOuter, {kOuter}, fixed},
      {"outer around inner: intersection", 2, kInner, kOuter, {kInner}, fixed},
      {"outer around inner: difference", 3, kInner, kOuter, {}, fixed},
      {"disjoint: union keeps both", 1, kFirst, kFar, {kFirst, kFar}, fixed},
      {"disjoint: intersection", 2, kFirst, kFar, {}, fixed},
      {"disjoint: difference keeps the first", 3, kFirst, kFar, {kFirst}, fixed},
      {"empty second: union", 1, kFirst, {}, {kFirst}, fixed},
      {"empty second: intersection", 2, kFirst, {}, {kFirst}, fixed},
      {"empty second: difference", 3, kFirst, {}, {kFirst}, fixed},
      {"empty first: union", 1, {}, kFirst, {kFirst}, fixed},
      {"empty first: intersection", 2, {}, kFirst, {}, fixed},
      {"empty first: difference", 3, {}, kFirst, {}, fixed},
      {"code 0", 0, kFirst, kSecond, {}, fixed},
      {"code 4", 4, kFirst, kSecond, {}, fixed},
      // Three points: the triangle is closed on entry and its union with the square is exact.
      {"triangle given without its closing point", 1, kFirst, {{5, 5}, {20, 5}, {5, 20}},
       {{{0, 0}, {10, 0}, {10, 5}, {20, 5}, {5, 20}, {5, 10}, {0, 10}}}, traced},
  };
}

TEST(PolygonBoolean, CasesOfTheOperations) {
  for (const BooleanCase& c : BooleanCases()) {
    SCOPED_TRACE(c.name);
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "first contour given counter-clockwise... reversed" : "as given");
      ArrayOfRPoints a = c.a;
      if (reversed) std::reverse(a.begin(), a.end());
      BooleanOutcome outcome{};
      const ArrayOfRPoints before = a;
      const D2ArrayOfRPoints R = PolygonBoolean(c.code, a, c.b, &outcome);
      EXPECT_EQ(a, before);  // the caller's contour is not changed
      EXPECT_EQ(outcome, c.outcome);
      ASSERT_EQ(R.size(), c.want.size());
      for (size_t k = 0; k < R.size(); ++k) {
        ASSERT_FALSE(R[k].empty());
        EXPECT_EQ(R[k].front(), R[k].back());
        ExpectCorners(R[k], c.want[k]);
      }
    }
  }
}

TEST(PolygonBoolean, TracedCurvesStartAndEndAtACrossing) {
  for (int code : {1, 2, 3}) {
    for (const auto& [a, b] : {std::pair{kFirst, kSecond}, std::pair{kBar, kPost}}) {
      ArrayOfRPoints A = a, B = b, X;
      ArrOfPoint I;
      ContourCrossings(A, B, X, I);
      for (const ArrayOfRPoints& curve : PolygonBoolean(code, a, b)) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(IsCrossing(curve.front(), X));
        EXPECT_EQ(curve.front(), curve.back());
      }
    }
  }
}

TEST(PolygonBoolean, ContourTouchingTheOtherAtItsFirstVertex) {
  // The triangle's long edge runs through the square's corner (0, 0) without entering it there:
  // the boundaries cross only at (0, 5) and (5, 0). Whichever vertex each contour starts at,
  // the touching corner is no crossing and every operation is traced.
  const ArrayOfRPoints square{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const ArrayOfRPoints triangle{{-5, 5}, {5, 5}, {5, -5}};
  const auto startingAt = [](const ArrayOfRPoints& ring, size_t s) {
    ArrayOfRPoints c;
    for (size_t i = 0; i <= ring.size(); ++i) c.push_back(ring[(s + i) % ring.size()]);
    return c;
  };
  const double area[] = {0, 125, 25, 75};  // union, intersection, square minus triangle
  for (size_t sa = 0; sa < square.size(); ++sa) {
    for (size_t sb = 0; sb < triangle.size(); ++sb) {
      const ArrayOfRPoints a = startingAt(square, sa), b = startingAt(triangle, sb);
      SCOPED_TRACE(testing::Message() << "square from vertex " << sa << ", triangle from vertex " << sb);
      ArrayOfRPoints A = a, B = b, X;
      ArrOfPoint I;
      ContourCrossings(A, B, X, I);
      ASSERT_EQ(X.size(), 2u);
      EXPECT_TRUE(IsCrossing({0, 5}, X));
      EXPECT_TRUE(IsCrossing({5, 0}, X));
      ExpectIndicesPointAtCrossings(A, B, X, I);
      for (int code : {1, 2, 3}) {
        SCOPED_TRACE(code);
        BooleanOutcome outcome{};
        const D2ArrayOfRPoints R = PolygonBoolean(code, a, b, &outcome);
        EXPECT_EQ(outcome, BooleanOutcome::Traced);
        ASSERT_EQ(R.size(), 1u);
        EXPECT_NEAR(std::fabs(SignedArea(R[0])), area[code], 1e-8);
      }
    }
  }
}

TEST(PolygonBoolean, IdenticalContoursNeedNoFallback) {
  // Two identical squares: every edge is shared. Union and intersection are the square itself,
  // the difference is empty.
  const double want[] = {0, 100, 100, 0};
  for (int code : {1, 2, 3}) {
    SCOPED_TRACE(code);
    BooleanOutcome outcome{};
    const D2ArrayOfRPoints R = PolygonBoolean(code, kFirst, kFirst, &outcome);
    EXPECT_EQ(outcome, BooleanOutcome::Traced);
    ASSERT_EQ(R.size(), code == 3 ? 0u : 1u);
    if (!R.empty()) {
      EXPECT_NEAR(std::fabs(SignedArea(R[0])), want[code], 1e-9);
      EXPECT_EQ(R[0].front(), R[0].back());
      ExpectCorners(R[0], kFirst);
    }
  }
}

TEST(PolygonBooleanNearestPoint, FeetAndEnds) {
  const ArrayOfRPoints square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  struct Case { TPointR p, want; } cases[] = {
      {{5, 5}, {5, 0}},     // four equally near feet: the first
      {{-3, -4}, {0, 0}},   // beyond every segment: the nearest end
      {{12, 7}, {10, 7}},   // foot on the right side
      {{4, 10.5}, {4, 10}}, // foot on the top, from outside
  };
  for (const Case& c : cases) {
    const TPointR got = NearestPointOnContour(c.p, square);
    EXPECT_NEAR(got.X, c.want.X, 1e-12);
    EXPECT_NEAR(got.Y, c.want.Y, 1e-12);
  }
  // Segments shorter than 0.1 mm in both axes are not measured: the point comes back.
  const ArrayOfRPoints tiny{{0, 0}, {0.05, 0.05}, {0.09, 0}};
  EXPECT_EQ(NearestPointOnContour({3, 3}, tiny), (TPointR{3, 3}));
  EXPECT_EQ(NearestPointOnContour({3, 3}, {}), (TPointR{3, 3}));
}

TEST(PolygonBooleanUnionOfCurves, MergesOnlyOverlappingCurves) {
  const ArrayOfRPoints third = Rect(50, 50, 60, 60);
  const D2ArrayOfRPoints merged = UnionOfCurveSet({kFirst, third, kSecond});
  ASSERT_EQ(merged.size(), 2u);
  // Longest first: the union of the two overlapping squares, then the lone one.
  ExpectCorners(merged[0], {{0, 0}, {10, 0}, {10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {0, 10}});
  ExpectCorners(merged[1], third);

  const D2ArrayOfRPoints apart = UnionOfCurveSet({kFirst, kFar});
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0], kFirst);
  EXPECT_EQ(apart[1], kFar);

  EXPECT_EQ(UnionOfCurveSet({kSecond}), D2ArrayOfRPoints{kSecond});
  EXPECT_TRUE(UnionOfCurveSet({}).empty());
  // Chains merge over several passes: each square overlaps only its neighbours.
  const D2ArrayOfRPoints chain = UnionOfCurveSet({Rect(0, 0, 10, 10), Rect(16, 0, 26, 10), Rect(8, 2, 18, 8)});
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_NEAR(std::fabs(SignedArea(chain[0])), 200 + 60 - 24, 1e-7);
}

#ifdef VEMRA_HAVE_GEOS
// Random star-shaped polygons in general position against GEOS: wherever our result was
// traced, its area (holes of the union counted by the even-odd rule) agrees within 1e-6
// relative. Fallbacks are counted and must stay rare.
TEST(PolygonBoolean, AreasAgreeWithGeos) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> vertices(3, 40);
  std::uniform_real_distribution<double> offset(-40, 40);
  int traced = 0, fallbacks = 0, failed = 0, fixed = 0;
  for (int pair = 0; pair < 300; ++pair) {
    const ArrayOfRPoints a = polygons_support::RandomStarPolygon(rng, {0, 0}, vertices(rng), 10, 50);
    const ArrayOfRPoints b = polygons_support::RandomStarPolygon(rng, {offset(rng), offset(rng)}, vertices(rng), 10, 50);
    GEOSGeometry* ga = polygons_support::ToGeos(ctx, a);
    GEOSGeometry* gb = polygons_support::ToGeos(ctx, b);
    for (int code : {1, 2, 3}) {
      BooleanOutcome outcome{};
      const D2ArrayOfRPoints R = PolygonBoolean(code, a, b, &outcome);
      switch (outcome) {
        case BooleanOutcome::Traced: ++traced; break;
        case BooleanOutcome::Fallback: ++fallbacks; continue;
        case BooleanOutcome::Failed: ++failed; continue;
        case BooleanOutcome::FixedAnswer: ++fixed; continue;
      }
      GEOSGeometry* g = code == 1 ? GEOSUnion_r(ctx, ga, gb)
                                  : (code == 2 ? GEOSIntersection_r(ctx, ga, gb) : GEOSDifference_r(ctx, ga, gb));
      ASSERT_NE(g, nullptr) << "pair " << pair;
      const double want = polygons_support::GeosArea(ctx, g);
      GEOSGeom_destroy_r(ctx, g);
      const double got = polygons_support::EvenOddArea(R);
      EXPECT_NEAR(got, want, 1e-6 * want) << "pair " << pair << " operation " << code << " curves " << R.size();
    }
    GEOSGeom_destroy_r(ctx, ga);
    GEOSGeom_destroy_r(ctx, gb);
  }
  GEOS_finish_r(ctx);
  RecordProperty("traced", traced);
  RecordProperty("fallbacks", fallbacks);
  RecordProperty("failed", failed);
  RecordProperty("fixed_answers", fixed);
  std::cout << "traced " << traced << ", fallbacks " << fallbacks << ", failed " << failed << ", fixed answers "
            << fixed << "\n";
  EXPECT_EQ(failed, 0);
  EXPECT_LE(fallbacks, (traced + fallbacks) / 50);  // at most 2 % of the traced attempts
  EXPECT_GT(traced, 600);
}
#endif

}  // namespace
