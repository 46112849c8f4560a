// CTest label: curves

#include "core/error_output.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
const ArrayOfRPoints kSquareCCW{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const ArrayOfRPoints kSquareCW{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};

void ExpectPoints(const ArrayOfRPoints& got, const ArrayOfRPoints& want, double tol = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].X, tol) << "point " << i;
    EXPECT_NEAR(got[i].Y, want[i].Y, tol) << "point " << i;
  }
}

// Closed regular polygon; clockwise when cw is set.
ArrayOfRPoints Circle(TPointR c, double r, int segments, bool cw, double phase = 0) {
  ArrayOfRPoints out;
  for (int i = 0; i <= segments; ++i) {
    const double a = phase + (cw ? -1 : 1) * 2 * kPi * (i % segments) / segments;
    out.push_back({c.X + r * std::cos(a), c.Y + r * std::sin(a)});
  }
  return out;
}

TEST(Curves, EquidistantCurve) {
  EXPECT_DOUBLE_EQ(PolylineLength(kSquareCCW), 40);
  EXPECT_EQ(PolylineLength({}), 0);

  const ArrayOfRPoints u{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ExpectPoints(KrvEkvBodu(u, 5), {{0, 0}, {7.5, 0}, {10, 5}, {7.5, 10}, {0, 10}});
  ExpectPoints(KrvEkvBodu(u, 2), {{0, 0}, {0, 10}});
  // Steps landing exactly on vertices, and a repeated vertex on the way.
  ExpectPoints(KrvEkvBodu({{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 5}}, 4), {{0, 0}, {5, 0}, {10, 0}, {10, 5}});
  ExpectPoints(KrvEkvBodu({{0, 0}, {10, 0}, {20, 0}}, 4), ArrayOfRPoints(4, TPointR{0, 0}));  // fewer than four points
  ExpectPoints(KrvEkvBodu({{3, 3}, {3, 3}, {3, 3}, {3, 3}}, 3), ArrayOfRPoints(3, TPointR{3, 3}));

  error_output::Capture cap;
  EXPECT_TRUE(KrvEkvBodu({}, 5).empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Unit: XProc; Function: KrvEkvBodu: Krv=nil!");
}

TEST(Curves, EquidistantContourStartsAtTheBottomAndRunsClockwise) {
  const ArrayOfRPoints want{{5, 0}, {0, 0}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 5}, {10, 0}, {5, 0}};
  ExpectPoints(ObrysEkvidistBodu(kSquareCCW, 9), want);
  ExpectPoints(ObrysEkvidistBodu(kSquareCW, 9), want);

  const ArrayOfRPoints c = Circle({30, -20}, 15, 64, false, 0.3);
  const ArrayOfRPoints r = ObrysEkvidistBodu(c, ContourResamplingCount);
  ASSERT_EQ(r.size(), size_t(ContourResamplingCount));
  EXPECT_EQ(r.front(), r.back());
  // The first point is the lowest crossing of the vertical through the bounding-box centre.
  const TRectR box = BoundingRectR(c);
  const ArrayOfRPoints vertical = VerticalLineCrossings(c, {(box.Left + box.Right) / 2, 0});
  EXPECT_NEAR(r[0].X, vertical.front().X, 0.01);
  EXPECT_NEAR(r[0].Y, vertical.front().Y, 0.01);
  EXPECT_TRUE(ContourOrientation(r));
  for (const TPointR& p : r) EXPECT_LT(DistanceToPolyline(p, c), 0.01);  // on the contour (0.01 mm grid)

  // Open curves are resampled from end to end.
  ExpectPoints(ObrysEkvidistBodu({{0, 0}, {10, 0}, {10, 10}, {20, 10}}, 4), {{0, 0}, {10, 0}, {10, 10}, {20, 10}});
  EXPECT_TRUE(ObrysEkvidistBodu({{0, 0}, {0.001, 0}}, 5).empty());
}

TEST(Curves, EquidistantResamplingCounts) {
  const ArrayOfRPoints rect{{0, 0}, {0, 10}, {20, 10}, {20, 0}, {0, 0}};
  struct Case { ArrayOfRPoints c; int n; size_t count; } cases[] = {
      {kSquareCCW, 0, 40},  // one point per millimetre of perimeter
      {rect, 0, 60},
      {rect, 2, 2},
      {rect, 7, 7},
      {rect, 140, 140},
      {Circle({0, 0}, 10, 200, true), 0, 63},  // perimeter 62.83 mm
      {Circle({0, 0}, 10, 200, true), 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.size() << " points, N=" << c.n);
    EXPECT_EQ(ObrysEkvidistBodu(c.c, c.n).size(), c.count);
  }
}

TEST(Curves, SegmentedContour) {
  const ArrayOfRPoints c = Circle({5, 5}, 20, 90, true);
  const ArrayOfRPoints r = SegmentaceObrPro3D(c, 22, 4);
  EXPECT_EQ(r.size(), 22u);  // 6 + 6 + 6 + 7 - 3
  // The pieces are resampled along the contour resampled to N points.
  const ArrayOfRPoints e = ObrysEkvidistBodu(c, 22);
  for (const TPointR& p : r) EXPECT_LT(DistanceToPolyline(p, e), 1e-9);
  EXPECT_EQ(r.front(), e.front());
  EXPECT_EQ(SegmentaceObrPro3D(c, 140, 8).size(), 140u);
  ExpectPoints(SegmentaceObrPro3D(c, 30, 1), ObrysEkvidistBodu(c, 30), 0);

  error_output::Capture cap;
  EXPECT_TRUE(SegmentaceObrPro3D({}, 22, 4).empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Unit: XProc; Function: SegmentaceObrPro3D: Input data error (Obr=nil)!");
}

TEST(Curves, SmoothTable) {
  const TFunkceR t{{0, 0}, {1, 3}, {2, 0}, {3, 6}, {4, 0}};
  const TFunkceR two = SmoothCurve(t, 2);
  const double want[] = {5.0 / 3, 5.0 / 3, 2, 7.0 / 3, 7.0 / 3};
  ASSERT_EQ(two.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(two[i].x, t[i].x);
    EXPECT_DOUBLE_EQ(two[i].f, want[i]) << i;
  }
  EXPECT_EQ(SmoothCurve(t, 0), t);
  EXPECT_TRUE(SmoothCurve(TFunkceR{}, 3).empty());

  error_output::Capture cap;
  EXPECT_TRUE(SmoothCurve(TFunkceR{{0, 1}, {1, 2}}, 1).empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Unit: XProc, function: SmoothCurve; Error: ", 0), 0u);
}

TEST(Curves, SmoothValues) {
  const std::vector<double> v{0, 0, 9, 0, 0};
  struct Case { int w; std::vector<double> want; } cases[] = {
      {3, {0, 3, 3, 3, 0}},
      {4, {0, 3, 3, 3, 0}},  // an even window narrows to the odd one below
      {5, {3, 3, 1.8, 3, 3}},
      {2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    const std::vector<double> r = SmoothCurve(v, 1, c.w);
    ASSERT_EQ(r.size(), c.want.size());
    for (size_t i = 0; i < r.size(); ++i) EXPECT_DOUBLE_EQ(r[i], c.want[i]) << i;
  }
  EXPECT_EQ(SmoothCurve(std::vector<double>{1, 2}, 1, 7), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(SmoothCurve(v, 0, 3), v);
}

TEST(Curves, SmoothContour) {
  // Twenty points or fewer are left alone.
  const ArrayOfRPoints small = Circle({0, 0}, 10, 19, true);
  EXPECT_EQ(SmoothCurve(small, 5, 5, true), small);

  // A regular 24-gon: every smoothed point keeps its angle and shrinks by the mean of the
  // cosines in the window, wrapping past the closing point.
  const ArrayOfRPoints c = Circle({0, 0}, 10, 24, true);
  const double shrink = (1 + 2 * std::cos(kPi / 12) + 2 * std::cos(kPi / 6)) / 5;
  const ArrayOfRPoints once = SmoothCurve(c, 1, 4, true);
  ASSERT_EQ(once.size(), c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_NEAR(once[i].X, c[i].X * shrink, 1e-9) << i;
    EXPECT_NEAR(once[i].Y, c[i].Y * shrink, 1e-9) << i;
  }
  // Each further pass starts one point later along the contour.
  const ArrayOfRPoints twice = SmoothCurve(c, 2, 5, true);
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    EXPECT_NEAR(twice[i].X, c[i + 1].X * shrink * shrink, 1e-9) << i;
    EXPECT_NEAR(twice[i].Y, c[i + 1].Y * shrink * shrink, 1e-9) << i;
  }
  EXPECT_EQ(twice.back(), twice.front());

  // Without the all-points flag an open curve keeps w div 2 points at each end.
  ArrayOfRPoints line;
  for (int i = 0; i < 25; ++i) line.push_back({double(i), i == 12 ? 5.0 : 0.0});
  const ArrayOfRPoints s = SmoothCurve(line, 1, 5, false);
  EXPECT_EQ(s[0], line[0]);
  EXPECT_EQ(s[1], line[1]);
  EXPECT_EQ(s[24], line[24]);
  EXPECT_NEAR(s[12].Y, 1, 1e-12);
  EXPECT_NEAR(s[10].Y, 1, 1e-12);
  EXPECT_NEAR(s[9].Y, 0, 1e-12);
  EXPECT_TRUE(SmoothCurve(line, 1, 27, false).empty());
}

TEST(Curves, SnapAndClean) {
  ExpectPoints(SnapPointsToGrid({{0.25, 0.35}, {0.75, -0.25}}, 0.5), {{0, 0.5}, {1, 0}}, 0);  // halves to even

  const ArrayOfRPoints rough{{0.0001, 0.0049}, {10.004, 0.0001}, {10.0012, 0.0003}, {10, 10.006}, {0.003, 10}, {0.0001, 0.0049}};
  const ArrayOfRPoints snapped = SnapContourToGrid(rough, 0.001);
  ExpectPoints(snapped, {{0, 0}, {10, 0}, {10, 10.01}, {0, 10}, {0, 0}}, 1e-12);
  EXPECT_EQ(snapped.front(), snapped.back());
  EXPECT_TRUE(SnapContourToGrid({{1, 1}, {1.001, 1.002}}, 0.001).empty());  // one point left
  EXPECT_TRUE(SnapContourToGrid({}, 0.001).empty());

  EXPECT_EQ(RemoveAxisCollinearPoints({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
            (ArrayOfRPoints{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(RemoveAxisCollinearPoints({{0, 0}, {0, 3}, {0, 6}, {0, 9}, {4, 9}, {0, 0}}),
            (ArrayOfRPoints{{0, 0}, {0, 9}, {4, 9}, {0, 0}}));
  const ArrayOfRPoints four{{0, 0}, {5, 0}, {10, 0}, {0, 0}};
  EXPECT_EQ(RemoveAxisCollinearPoints(four), four);
}

TEST(Curves, Orientation) {
  struct Case { ArrayOfRPoints c; bool cw; } cases[] = {
      {kSquareCW, true},
      {kSquareCCW, false},
      {{{0, 0}, {0, 10}, {10, 10}}, true},                      // open: cannot tell
      {Circle({3, 3}, 5, 30, true), true},
      {Circle({3, 3}, 5, 30, false), false},
      {{{0, 0}, {5, 10}, {10, 5}, {0, 0}}, true},                // both neighbours above the left-most point
      {{{0, 0}, {10, 5}, {5, 10}, {0, 0}}, false},
      {{{0, 0}, {10, -5}, {5, -10}, {0, 0}}, true},              // both below
      {{{0, 0}, {5, -10}, {10, -5}, {0, 0}}, false},
      // The neighbours of the left-most point lie on one ray: the next pair decides.
      {{{0, 0}, {4, 6}, {8, 0}, {2, 3}, {0, 0}}, true},
      {{{5, 5}, {0, 0}, {5, -5}, {10, 0}, {5, 5}}, false},       // left-most point inside the array
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.size() << " points, first (" << c.c[0].X << "," << c.c[0].Y << ")");
    EXPECT_EQ(ContourOrientation(c.c), c.cw);
  }
}

TEST(Curves, Centres) {
  const ArrayOfRPoints big{{0, 0}, {0, 20}, {20, 20}, {20, 0}, {0, 0}};
  EXPECT_EQ(ContourInteriorCentroid(big), (TPointR{10, 10}));
  const ArrayOfRPoints l{{0, 0}, {0, 40}, {8, 40}, {8, 8}, {40, 8}, {40, 0}, {0, 0}};
  const TPointR m = ContourInteriorCentroid(l);
  EXPECT_LT(m.X, 20);  // pulled towards the corner of the L
  EXPECT_LT(m.Y, 20);
  EXPECT_TRUE(std::isnan(ContourInteriorCentroid({{0, 0}, {0.5, 0}, {0, 0.5}, {0, 0}}).X));

  EXPECT_EQ(ContourVertexMean(kSquareCCW), (TPointR{5, 5}));
  EXPECT_DOUBLE_EQ(PrumernaVzdalenostBoduOdBoduObrysu(kSquareCCW, {5, 5}), std::sqrt(50.0));
}

}  // namespace
