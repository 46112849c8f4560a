// CTest label: points

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares each coordinate on its own against the tolerance, so a point can pass with both axes
// off by up to tol.
void ExpectNear(const TPointR& a, const TPointR& b, double tol = 1e-12) {
  EXPECT_NEAR(a.X, b.X, tol);
  EXPECT_NEAR(a.Y, b.Y, tol);
}

TEST(Points, RotationAndRectangles) {
  // A positive angle turns clockwise here: (1,0) about the origin by pi/2 lands on (0,-1), and the
  // same turn about (10,10) takes (11,10) to (10,9).
  ExpectNear(RotatePoint2D(kPi / 2, {0, 0}, {1, 0}), {0, -1});
  ExpectNear(RotatePoint2D(kPi / 2, {10, 10}, {11, 10}), {10, 9});

  // The fields run Left, Top, Right, Bottom, so this is the square from (0,0) to (10,10), read
  // with Top above Bottom.
  const TRectR r{0, 10, 10, 0};
  // Corners and edge midpoints all count as inside, so the boundary belongs to the rectangle.
  for (TPointR p : {TPointR{0, 0}, TPointR{10, 10}, TPointR{0, 5}, TPointR{10, 5}, TPointR{5, 0}, TPointR{5, 10}}) {
    EXPECT_TRUE(PointInRectR(r, p)) << p.X << "," << p.Y;
  }
  EXPECT_FALSE(PointInRectR(r, {5, 10.001}));
  EXPECT_FALSE(PointInRectR({0, 0, 10, 10}, {5, 5}));  // top below bottom: contains nothing
  EXPECT_TRUE(PointInIntRect({0, 10, 10, 0}, {10, 0}));
  EXPECT_FALSE(PointInIntRect({0, 10, 10, 0}, {11, 0}));

  EXPECT_TRUE(RectRIsZero({}));
  // Any nonzero field makes the rectangle non-zero, even 1e-300, so the check is exact and has no
  // tolerance.
  EXPECT_FALSE(RectRIsZero({0, 1e-300, 0, 0}));
  EXPECT_DOUBLE_EQ(RectRArea(r), 100);
  // The centre is the mean of the opposite sides: x = (-4 + 2) / 2 = -1 and y = (6 - 2) / 2 = 2.
  EXPECT_EQ(RectRCentre({-4, 6, 2, -2}), (TPointR{-1, 2}));
  EXPECT_EQ(UnionRectR({0, 5, 5, 0}, {-1, 3, 4, -2}), (TRectR{-1, 5, 5, -2}));

  EXPECT_EQ(BoundingRectR({}), TRectR{});
  EXPECT_EQ(BoundingRectR({{3, -1}, {-2, 4}, {1, 1}}), (TRectR{-2, 4, 3, -1}));
  EXPECT_EQ(BoundingRectRSet({}), TRectR{});
  // A set made only of empty arrays gives an inverted sentinel rectangle: Left starts at the int32
  // maximum and Right at the int32 minimum. An empty set gives the zero rectangle instead.
  EXPECT_EQ(BoundingRectRSet({{}, {}}), (TRectR{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0}));
  // Empty members are skipped, and the other arrays still widen the bounds.
  EXPECT_EQ(BoundingRectRSet({{{1, 1}}, {}, {{-1, 5}, {2, 0}}}), (TRectR{-1, 5, 2, 0}));

  const T3DRect box{{0, 0, 0}, {2, 3, 4}};
  EXPECT_DOUBLE_EQ(T3DRectVolume(box), 24);
  EXPECT_FALSE(T3DRectIsEmpty(box));
  // A depth of 1e-13 counts as empty, so emptiness is judged against some small tolerance rather
  // than exact zero.
  EXPECT_TRUE(T3DRectIsEmpty({{1, 1, 1}, {1, 1, 1 + 1e-13}}));
  EXPECT_TRUE(T3DPointIsInfinite(InfinitePoint3DR));
  EXPECT_TRUE(T3DPointIsInfinite({0, -kInf, 0}));
  EXPECT_FALSE(T3DPointIsInfinite(NoPoint3DR));

  // Both axes differ by 0.1, within the tolerance, although the straight-line distance is about
  // 0.141. So the comparison is per axis, not Euclidean.
  EXPECT_TRUE(SamePointR({1, 1}, {1.1, 0.9}, 0.1 + 1e-15));
  EXPECT_FALSE(SamePointR({1, 1}, {1.2, 1}, 0.1));
  // A difference exactly equal to the tolerance (0.5) still counts as the same point.
  EXPECT_TRUE(Same3DPoint({1, 2, 3}, {1, 2, 3.5}, 0.5));
  EXPECT_FALSE(Same3DPoint({1, 2, 3}, {1, 2, 3.5}, 0.4));

  EXPECT_EQ(ConcatPointArrays({{1, 1}}, {{2, 2}, {3, 3}}), (ArrayOfRPoints{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(ConcatPointArrays({}, {{2, 2}}), (ArrayOfRPoints{{2, 2}}));
  EXPECT_TRUE(ConcatPointArrays({}, {}).empty());
}

TEST(Points, Distances) {
  struct Case { TPointR p, a, b; double line, segment; } cases[] = {
      // The line measure takes its coefficients from B - A itself: for axis-parallel A->B it is
      // the distance from the line through A across A->B. The segment measure is the true one.
      {{3, 4}, {0, 0}, {0, 10}, 4, 3},
      {{3, 4}, {0, 0}, {10, 0}, 3, 4},
      {{4, 0}, {0, 0}, {3, 4}, 2.4, 3.2},
      {{-3, 4}, {0, 0}, {10, 0}, 3, 5},       // beyond A: distance to A
      {{13, 4}, {0, 0}, {10, 0}, 13, 5},      // beyond B: distance to B
      {{3, 5}, {0, 0}, {0.05, 10}, std::fabs(-0.05 * 3 + 10 * 5) / std::sqrt(100.0025), std::fabs(10 * 3 - 0.05 * 5) / std::sqrt(100.0025)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "P=(" << c.p.X << "," << c.p.Y << ") B=(" << c.b.X << "," << c.b.Y << ")");
    EXPECT_NEAR(DistancePointToLine(c.p, c.a, c.b), c.line, 1e-12);
    EXPECT_NEAR(DistancePointToSegment(c.p, c.a, c.b), c.segment, 1e-12);
  }
  // When A and B coincide, the line measure has no direction to work from and returns the
  // NotFoundValue sentinel.
  EXPECT_EQ(DistancePointToLine({1, 1}, {2, 2}, {2, 2}), NotFoundValue);
  // A segment shorter than 0.1 mm in both axes counts as its first end.
  EXPECT_DOUBLE_EQ(DistancePointToSegment({3, 4}, {0, 0}, {0.05, 0.05}), 5);
  EXPECT_DOUBLE_EQ(DistancePointToPoint({0, 0}, {3, 4}), 5);
}

TEST(Points, TriangleMarker) {
  const TPointR p{10, 20};
  // Each code sets the triangle's orientation. For code 0 the base corners sit 5 to either side of
  // p and 15 below it.
  struct Case { int32_t code; TPointR left, right; } cases[] = {
      {0, {5, 5}, {15, 5}},
      {1003, {15, 35}, {5, 35}},
      {1001, {25, 15}, {25, 25}},  // RotatePoint2D by -pi/2
      {1002, {-5, 25}, {-5, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const ArrayOfRPoints t = TriangleMarker(p, c.code);
    // The marker is a closed outline of four points that starts and ends at p.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], p);
    EXPECT_EQ(t[3], p);
    ExpectNear(t[1], c.left);
    ExpectNear(t[2], c.right);
  }
}

TEST(PointsAngles, ArcSpanDegrees) {
  // One degree in radians, as a float, so the arc cases can be written in degrees.
  const float d = float(kPi / 180);
  struct Case { float a, b; int32_t span; } cases[] = {
      {float(kPi), float(kPi), 360},
      {0, float(kPi / 2), 90},
      {float(kPi / 2), float(3 * kPi / 2), 180},  // rule 3
      {float(3 * kPi / 2), float(kPi / 2), 180},  // rule 4
      {float(kPi / 2), float(2 * kPi), 90},
      {10 * d, -10 * d, 340},
      {200 * d, 300 * d, 100},
      {30 * d, 60 * d, 30},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(ArcSpanDegrees(c.a, c.b), c.span);
  }
}

TEST(PointsAngles, ArcFirstAngleAndStepDirection) {
  const double d = kPi / 180;
  // When the start is at or above the end, the start is returned (300 and 10 give 300). In the
  // last case the result is the end rounded to a whole degree (30.2 becomes 30).
  struct Case { double a, b, first; } first[] = {
      {30, 60, 30}, {200, 300, 200}, {10, 350, 350}, {300, 10, 300}, {180, 180, 180}, {60.4, 30.2, 30},
  };
  for (auto c : first) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_FLOAT_EQ(ArcFirstAngle(float(c.a * d), float(c.b * d)), float(c.first * d));
  }
  EXPECT_EQ(ArcFirstAngle(0.5f, 0.5005f), 0.5f);  // nearly equal: the first, unrounded

  struct Dir { double a, b; int32_t flag; } dirs[] = {
      {1, 1, 1}, {1, 4, 1}, {4, 1, 0}, {kPi, kPi, 0}, {1, 2, 0}, {2, 1, 1}, {4, 5, 0}, {5, 4, 1}, {0.5, 6, 1},
  };
  for (auto c : dirs) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(AngleStepDirection(c.a, c.b), c.flag);
  }
}

TEST(PointsAngles, TangentsAndVectorAngles) {
  // tan 30 / tan 60 = (1/sqrt 3) / sqrt 3 = 1/3. The next two lines invert that ratio and
  // round-trip it for 17 degrees.
  EXPECT_NEAR(TangentRatioDeg(30, 60), 1.0 / 3, 1e-15);
  EXPECT_NEAR(ArcTanOfScaledTangentDeg(1.0 / 3, 60), 30, 1e-12);
  EXPECT_NEAR(ArcTanOfScaledTangentDeg(TangentRatioDeg(17, 60), 60), 17, 1e-12);

  EXPECT_NEAR(AngleBetweenVectors({0, 0}, {1, 0}, {5, 5}, {5, 7}), kPi / 2, 1e-15);
  EXPECT_NEAR(AngleBetweenVectors({0, 0}, {1, 0}, {0, 0}, {-3, 0}), kPi, 1e-15);
  // A zero-length first vector yields 0 rather than NaN.
  EXPECT_EQ(AngleBetweenVectors({0, 0}, {0, 0}, {0, 0}, {1, 1}), 0);
  // Parallel vectors whose cosine rounds just above 1 still give exactly 0, not NaN.
  EXPECT_EQ(AngleBetweenVectors({0, 0}, {2, 3}, {0, 0}, {4, 6}), 0);
  EXPECT_EQ(AngleBetweenVectors({0, 0}, {0.7, 0.3}, {0, 0}, {2.0999999999999996, 0.8999999999999999}), 0);
}

TEST(PointsAngles, UpravaUhlu) {
  // One full turn, 2*pi, written as a double literal.
  const double turn = 6.283185307179586;
  // Degrees reduce into [0, 360) and radians into [0, turn). For example, -90 becomes 270 and 7
  // rad becomes about 0.717. Tiny negative or positive radians collapse to exactly 0, not to just
  // under a turn.
  struct Case { double a; bool radians; double r; } cases[] = {
      {-90, false, 270}, {720, false, 0}, {360, false, 0}, {0, false, 0}, {359.5, false, 359.5},
      {-1e-15, true, 0}, {7, true, 7 - turn}, {turn, true, 0}, {-turn, true, 0}, {1e-15, true, 0},
      {3 * 360 + 45, false, 45}, {-3 * 360 - 45, false, 315},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << (c.radians ? " rad" : " deg"));
    EXPECT_DOUBLE_EQ(UpravaUhlu(c.a, c.radians), c.r);
  }
  // Huge finite angles are reduced at once and land in one turn.
  for (double a : {1e300, -1e300, 1e20, -7.5e15}) {
    for (bool radians : {false, true}) {
      const double r = UpravaUhlu(a, radians);
      EXPECT_GE(r, 0);
      EXPECT_LT(r, radians ? turn : 360);
    }
  }
  // For 1e20 degrees the reduction matches std::fmod exactly.
  EXPECT_DOUBLE_EQ(UpravaUhlu(1e20, false), std::fmod(1e20, 360.0));

  // Capture collects the error lines written while it is alive. Each of the three non-finite
  // inputs below must give NaN and exactly one error line.
  error_output::Capture cap;
  EXPECT_TRUE(std::isnan(UpravaUhlu(kInf, false)));
  EXPECT_TRUE(std::isnan(UpravaUhlu(-kInf, true)));
  EXPECT_TRUE(std::isnan(UpravaUhlu(std::nan(""), true)));
  ASSERT_EQ(cap.count(), 3);
  // rfind with start position 0 returning 0 is a prefix test on the line.
  EXPECT_EQ(cap.line(0).rfind("unit YProc, function UpravaUhlu; Error: ", 0), 0u) << cap.line(0);
}

TEST(Points, ShellSorts) {
  // The fixed seed keeps every run the same. The values are halves in [-25, 25], so duplicates
  // occur often.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> v(-50, 50);
  // Sizes 0 and 1 check the sorts on empty and single-element input. 101 exercises several gap
  // passes.
  for (int n : {0, 1, 2, 3, 10, 101}) {
    SCOPED_TRACE(n);
    std::vector<double> d(n);
    for (auto& x : d) x = v(rng) * 0.5;
    auto expected = d;
    std::sort(expected.begin(), expected.end());
    ShellSortDoubles(d);
    EXPECT_EQ(d, expected);

    std::vector<int32_t> ints(n);
    for (auto& x : ints) x = v(rng);
    auto sortedInts = ints;
    std::sort(sortedInts.begin(), sortedInts.end());
    // The second argument is the last index to sort, so n = 0 passes -1.
    ShellSortIntegers(ints, n - 1);
    EXPECT_EQ(ints, sortedInts);

    TBodyProstoru space(n);
    for (auto& p : space) p = {double(v(rng)), double(v(rng)), double(v(rng))};
    ShellSortSpacePointsByZ(space);
    EXPECT_TRUE(std::is_sorted(space.begin(), space.end(), [](auto& a, auto& b) { return a.z < b.z; }));

    TArrOfPointD4 crossings(n);
    for (int i = 0; i < n; ++i) crossings[i] = {double(i), -double(i), double(v(rng)), i};
    ShellSortCrossingsByZ(crossings);
    EXPECT_TRUE(std::is_sorted(crossings.begin(), crossings.end(), [](auto& a, auto& b) { return a.z < b.z; }));
    for (const auto& c : crossings) EXPECT_EQ(c.x, double(c.i));  // records move whole
  }
  // Only items 0..high are sorted; the second coordinate moves with the first.
  TFunkceR t{{3, 30}, {1, 10}, {2, 20}, {0, 0}};
  // With a last index of 2, the {0, 0} at index 3 is left untouched even though it is the
  // smallest.
  ShellSortPointsByX(t, 2);
  EXPECT_EQ(t, (TFunkceR{{1, 10}, {2, 20}, {3, 30}, {0, 0}}));
  ArrayOfRPoints pts{{2, -2}, {-1, 1}, {0, 0}};
  ShellSortPointsByX(pts, 2);
  EXPECT_EQ(pts, (ArrayOfRPoints{{-1, 1}, {0, 0}, {2, -2}}));
  std::vector<double> arr{3, -1, 2};
  // This overload sorts the whole vector and takes no index bound.
  ShellSortDoubleArray(arr);
  EXPECT_EQ(arr, (std::vector<double>{-1, 2, 3}));
}

}  // namespace
