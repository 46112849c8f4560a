// CTest label: curves

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#ifdef VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

constexpr double kPi = std::numbers::pi;
const ArrayOfRPoints kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
const ArrayOfRPoints kCentredSquare{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5}};

int High(const ArrayOfRPoints& c) { return int(c.size()) - 1; }

void ExpectPoints(const ArrayOfRPoints& got, const ArrayOfRPoints& want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].X, tol) << "point " << i;
    EXPECT_NEAR(got[i].Y, want[i].Y, tol) << "point " << i;
  }
}

TEST(ContourTests, PointInsideSquareBoundaryRule) {
  const ArrayOfRPoints open(kSquare.begin(), kSquare.end() - 1);
  struct Case { TPointR q; bool inside; } cases[] = {
      {{5, 5}, true},  {{0, 5}, true},   {{10, 5}, true},  // vertical edges are inside
      {{5, 10}, true},                                     // upper edge inside
      {{5, 0}, false},                                     // lower edge outside
      {{15, 5}, false}, {{5, -1}, false}, {{5, 11}, false}, {{-0.001, 5}, false},
      {{0, 0}, true},  {{10, 10}, true},                   // corners lie on the vertical edges
      {{0, -3}, false}, {{10, 12}, false},                 // on the line of a vertical edge, off it
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.q.X << ", " << c.q.Y << ")");
    EXPECT_EQ(PointInsideContour(kSquare, High(kSquare), c.q), c.inside);
    EXPECT_EQ(PointInsideContour(open, High(open), c.q), c.inside);  // closed for the test
  }
  EXPECT_FALSE(PointInsideContour({{0, 0}, {10, 10}}, 1, {5, 5}));
  EXPECT_FALSE(PointInsideContour({}, -1, {5, 5}));
  // Only entries 0..high take part: the first three points of the square form a triangle.
  EXPECT_TRUE(PointInsideContour(kSquare, 2, {8, 2}));
  EXPECT_FALSE(PointInsideContour(kSquare, 2, {2, 8}));
}

TEST(ContourTests, PointInsideVerticesOnTheRay) {
  // A tip that turns back on the ray line is not a crossing; a V whose arms go to both sides is.
  const ArrayOfRPoints arrow{{-5, 0}, {0, 0}, {5, 5}, {0, 10}, {-5, 10}, {-5, 0}};
  EXPECT_FALSE(PointInsideContour(arrow, High(arrow), {5, -5}));
  EXPECT_TRUE(PointInsideContour(arrow, High(arrow), {0, 5}));
  const ArrayOfRPoints vee{{0, 10}, {5, 5}, {10, 10}, {10, 20}, {0, 20}, {0, 10}};
  EXPECT_FALSE(PointInsideContour(vee, High(vee), {5, 0}));
  EXPECT_TRUE(PointInsideContour(vee, High(vee), {5, 7}));
  // A vertical run of two segments below the point crosses once; one that turns back does not.
  const ArrayOfRPoints step{{0, 0}, {10, 0}, {10, 20}, {5, 20}, {5, 10}, {5, 5}, {0, 5}, {0, 0}};
  EXPECT_TRUE(PointInsideContour(step, High(step), {7, 2}));
  EXPECT_FALSE(PointInsideContour(step, High(step), {5, 30}));
  EXPECT_TRUE(PointInsideContour(step, High(step), {5, 7}));  // on the vertical run
  const ArrayOfRPoints notch{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}, {0, 0}};
  EXPECT_FALSE(PointInsideContour(notch, High(notch), {5, 6}));
  EXPECT_TRUE(PointInsideContour(notch, High(notch), {5, 2}));
  EXPECT_FALSE(PointInsideContour(notch, High(notch), {6, -5}));  // the run crosses the ray line
  // Below the right wall of a rectangle: the wall touches the ray line and turns back.
  const ArrayOfRPoints wall{{0, 0}, {6, 0}, {6, 10}, {0, 10}, {0, 0}};
  EXPECT_FALSE(PointInsideContour(wall, High(wall), {6, -5}));
  EXPECT_TRUE(PointInsideContour(wall, High(wall), {6, 5}));
}

TEST(ContourTests, PointInsideDoesNotDependOnTheStartingVertex) {
  // A vertical wall on the ray line that straddles the closing point still counts once.
  const ArrayOfRPoints stairs{{5, 5}, {5, 10}, {0, 10}, {0, 20}, {20, 20}, {20, 0}, {5, 0}, {5, 5}};
  EXPECT_FALSE(PointInsideContour(stairs, High(stairs), {5, -5}));
  EXPECT_TRUE(PointInsideContour(stairs, High(stairs), {5, 15}));
  EXPECT_TRUE(PointInsideContour(stairs, High(stairs), {5, 2}));  // on the wall

  // Every start of a rectilinear contour (with extra points inside its walls) gives the same
  // answer at every point of a half-millimetre grid, boundary points included.
  const ArrayOfRPoints ring{{0, 0}, {6, 0}, {6, 1.5}, {6, 3}, {9, 3}, {9, 0}, {12, 0}, {12, 4}, {12, 8}, {9, 8},
                            {9, 5}, {3, 5}, {3, 6}, {3, 8}, {0, 8}, {0, 4}};
  std::vector<ArrayOfRPoints> starts;
  for (size_t s = 0; s < ring.size(); ++s) {
    ArrayOfRPoints c;
    for (size_t i = 0; i <= ring.size(); ++i) c.push_back(ring[(s + i) % ring.size()]);
    starts.push_back(c);
  }
  for (double x = -1; x <= 13; x += 0.5) {
    for (double y = -1; y <= 9; y += 0.5) {
      const bool first = PointInsideContour(starts[0], High(starts[0]), {x, y});
      for (size_t s = 1; s < starts.size(); ++s) {
        ASSERT_EQ(PointInsideContour(starts[s], High(starts[s]), {x, y}), first) << x << "," << y << " start " << s;
      }
    }
  }
  // A contour lying on one vertical line holds only the points on it.
  const ArrayOfRPoints flat{{2, 0}, {2, 5}, {2, 1}, {2, 0}};
  EXPECT_TRUE(PointInsideContour(flat, High(flat), {2, 3}));
  EXPECT_FALSE(PointInsideContour(flat, High(flat), {2, 6}));
}

TEST(ContourTests, PointInsideWithRepeatedPoints) {
  // A point given twice in a row adds no segment; the vertex it repeats is judged by the
  // vertices on either side of its copies.
  struct Case { const char* what; ArrayOfRPoints contour; TPointR q; bool inside; } cases[] = {
      {"diamond, top vertex on the ray twice", {{0, -10}, {10, 0}, {0, 10}, {0, 10}, {-10, 0}, {0, -10}}, {0, 0}, true},
      {"diamond, bottom vertex on the ray twice", {{10, 0}, {0, 10}, {-10, 0}, {0, -10}, {0, -10}, {10, 0}}, {0, -20}, false},
      {"diamond, first point twice", {{0, 10}, {0, 10}, {-10, 0}, {0, -10}, {10, 0}, {0, 10}}, {0, 0}, true},
      {"diamond, closing point twice", {{0, 10}, {-10, 0}, {0, -10}, {10, 0}, {0, 10}, {0, 10}}, {0, 0}, true},
      {"wall crossing the ray line, its top twice", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 10}, {5, 20}, {0, 20}, {0, 0}},
       {5, -5}, false},
      {"wall crossing the ray line, its foot twice", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 20}, {0, 20}, {0, 0}},
       {5, -5}, false},
      {"wall crossing the ray line, point inside", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 10}, {5, 20}, {0, 20}, {0, 0}},
       {5, 5}, true},
      {"wall turning back, its ends twice", {{0, 0}, {6, 0}, {6, 0}, {6, 10}, {6, 10}, {0, 10}, {0, 0}}, {6, -5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PointInsideContour(c.contour, High(c.contour), c.q), c.inside);
  }
}

// Random polygons on a small integer lattice (collinear runs, vertical walls, self-crossings and
// points repeated in a row are all common there) against an exact even-odd count, at every
// lattice point off the boundary.
TEST(ContourTests, PointInsideAgreesWithExactParityOnALattice) {
  using Int = long long;
  const auto onBoundary = [](const ArrayOfRPoints& c, Int qx, Int qy) {
    for (size_t i = 0; i < c.size(); ++i) {
      const TPointR a = c[i], b = c[(i + 1) % c.size()];
      const Int ax = Int(a.X), ay = Int(a.Y), bx = Int(b.X), by = Int(b.Y);
      if ((bx - ax) * (qy - ay) == (by - ay) * (qx - ax) && std::min(ax, bx) <= qx && qx <= std::max(ax, bx) &&
          std::min(ay, by) <= qy && qy <= std::max(ay, by)) {
        return true;
      }
    }
    return false;
  };
  // Edges whose x range [min, max) holds qx and that pass above Q.
  const auto parity = [](const ArrayOfRPoints& c, Int qx, Int qy) {
    bool inside = false;
    for (size_t i = 0; i < c.size(); ++i) {
      const TPointR a = c[i], b = c[(i + 1) % c.size()];
      Int ax = Int(a.X), ay = Int(a.Y), bx = Int(b.X), by = Int(b.Y);
      if (!((ax <= qx && qx < bx) || (bx <= qx && qx < ax))) continue;
      if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      if (ay * (bx - ax) + (qx - ax) * (by - ay) > qy * (bx - ax)) inside = !inside;
    }
    return inside;
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 6);
  int checked = 0;
  for (int shape = 0; shape < 3000; ++shape) {
    ArrayOfRPoints open;
    for (int i = 0; i < 3 + shape % 8; ++i) {
      const TPointR p{double(coord(rng)), double(coord(rng))};
      open.push_back(p);
      if (rng() % 4 == 0) open.push_back(p);
    }
    ArrayOfRPoints closed = open;
    closed.push_back(open.front());
    for (Int qx = -1; qx <= 7; ++qx) {
      for (Int qy = -1; qy <= 7; ++qy) {
        if (onBoundary(open, qx, qy)) continue;
        const bool want = parity(open, qx, qy);
        const TPointR q{double(qx), double(qy)};
        ASSERT_EQ(PointInsideContour(closed, High(closed), q), want) << "shape " << shape << " at " << qx << "," << qy;
        ASSERT_EQ(PointInsideContour(open, High(open), q), want) << "shape " << shape << " at " << qx << "," << qy;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100000);
}

#ifdef VEMRA_HAVE_GEOS
// Random star-shaped polygons and random points against GEOS; random points lie off the
// boundary, where the two must agree exactly.
TEST(ContourTests, PointInsideAgreesWithGeos) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> radius(5, 50), coord(-60, 60);
  for (int shape = 0; shape < 30; ++shape) {
    const int n = 3 + shape * 7;
    ArrayOfRPoints c;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n, r = radius(rng);
      c.push_back({r * std::cos(a), r * std::sin(a)});
    }
    c.push_back(c.front());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, unsigned(c.size()), 2);
    for (unsigned i = 0; i < c.size(); ++i) GEOSCoordSeq_setXY_r(ctx, seq, i, c[i].X, c[i].Y);
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(ctx, GEOSGeom_createLinearRing_r(ctx, seq), nullptr, 0);
    for (int k = 0; k < 400; ++k) {
      const TPointR q{coord(rng), coord(rng)};
      GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(ctx, q.X, q.Y);
      const bool geos = GEOSContains_r(ctx, poly, pt) == 1;
      GEOSGeom_destroy_r(ctx, pt);
      ASSERT_EQ(PointInsideContour(c, High(c), q), geos) << "shape " << shape << " point " << q.X << "," << q.Y;
    }
    GEOSGeom_destroy_r(ctx, poly);
  }
  GEOS_finish_r(ctx);
}
#endif

TEST(ContourTests, SegmentCrossings) {
  const TPointR none{NotFoundValue, NotFoundValue};
  struct Case { TPointR a, b, c, d, hit; } cases[] = {
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, {5, 0}},
      {{0, 0}, {10, 0}, {10, 0}, {10, 5}, {10, 0}},   // ends included
      {{5, -5}, {5, 5}, {0, 0}, {10, 0}, {5, 0}},     // steep first segment
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5}},
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, none},       // parallel
      {{0, 0}, {10, 0}, {11, -5}, {11, 5}, none},     // beyond the end
      {{0, 0}, {0, 0}, {-1, 0}, {1, 0}, none},        // a point is no segment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.a.X << "," << c.a.Y << ")-(" << c.b.X << "," << c.b.Y << ")");
    const TPointR hit = PrusecikUsecek(c.a, c.b, c.c, c.d);
    EXPECT_NEAR(hit.X, c.hit.X, 1e-12);
    EXPECT_NEAR(hit.Y, c.hit.Y, 1e-12);
  }
}

TEST(ContourTests, LineCrossingsThroughPoint) {
  ExpectPoints(LineCrossingsThroughPoint(kSquare, {5, 5}, 0), {{0, 5}, {10, 5}});
  // Direction (cos a, -sin a) = (0, -1): ordered from the top down.
  ExpectPoints(LineCrossingsThroughPoint(kSquare, {5, 5}, kPi / 2), {{5, 10}, {5, 0}});
  // Through two corners: each corner is hit at the end of one segment and the start of the next.
  ExpectPoints(LineCrossingsThroughPoint(kSquare, {5, 5}, kPi / 4), {{0, 10}, {0, 10}, {10, 0}, {10, 0}}, 1e-9);
  EXPECT_TRUE(LineCrossingsThroughPoint(kSquare, {5, 20}, 0).empty());
}

TEST(ContourTests, VerticalLineCrossings) {
  struct Case { double x; ArrayOfRPoints want; } cases[] = {
      {5, {{5, 0}, {5, 10}}},
      {10, {{10, 0}, {10, 10}}},  // the edge on the line gives its ends; half-open ranges add nothing
      {0, {{0, 0}, {0, 0}, {0, 10}, {0, 10}}},
      {2.5, {{2.5, 0}, {2.5, 10}}},
      {11, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    ExpectPoints(VerticalLineCrossings(kSquare, {c.x, -99}), c.want);
  }
  const ArrayOfRPoints open(kSquare.begin(), kSquare.end() - 1);  // taken as closed
  ExpectPoints(VerticalLineCrossings(open, {5, 0}), {{5, 0}, {5, 10}});
  EXPECT_TRUE(VerticalLineCrossings({{0, 0}, {10, 10}}, {5, 0}).empty());
}

TEST(ContourTests, RadialCrossingsAndSplitPoints) {
  const TArrOfPointD4 hits = PrusecikyRadialniPrimky_s_Obrysem(kCentredSquare, 0);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_NEAR(hits[0].x, 0, 1e-12);
  EXPECT_NEAR(hits[0].y, -5, 1e-12);
  EXPECT_NEAR(hits[0].z, -5, 1e-12);
  EXPECT_EQ(hits[0].i, 0);
  EXPECT_NEAR(hits[1].y, 5, 1e-12);
  EXPECT_NEAR(hits[1].z, 5, 1e-12);
  EXPECT_EQ(hits[1].i, 2);
  EXPECT_TRUE(PrusecikyRadialniPrimky_s_Obrysem({{1, 1}}, 0).empty());
  // A line through a vertex hits it once (segment starts count, ends do not).
  EXPECT_EQ(PrusecikyRadialniPrimky_s_Obrysem(kCentredSquare, kPi / 4).size(), 2u);

  const TBodyProstoru s = UsekyObrysu(kCentredSquare, 4);
  const T3DPointR want[] = {{0, 5, 2}, {0, -5, 0}, {5, 0, 1}, {-5, 0, 3}};
  ASSERT_EQ(s.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(s[k].x, want[k].x, 1e-12);
    EXPECT_NEAR(s[k].y, want[k].y, 1e-12);
    EXPECT_EQ(s[k].z, want[k].z);
  }
  EXPECT_TRUE(UsekyObrysu(kCentredSquare, 1).empty());
  EXPECT_TRUE(UsekyObrysu(kCentredSquare, 3).empty());  // odd counts have no partner points
  const ArrayOfRPoints offCentre{{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  EXPECT_TRUE(UsekyObrysu(offCentre, 4).empty());       // lines through the origin miss it
}

TEST(ContourTests, ContourSplitIntoCurves) {
  // A circle of 41 points (40 segments), clockwise from the bottom, split into 4 curves.
  ArrayOfRPoints c;
  for (int i = 0; i <= 40; ++i) {
    const double a = -kPi / 2 - 2 * kPi * i / 40;
    c.push_back({100 + 20 * std::cos(a), 50 + 20 * std::sin(a)});
  }
  error_output::Capture cap;
  const D2ArrayOfRPoints curves = ObrNaSekvKrv(c, {100, 50}, 4);
  EXPECT_EQ(cap.count(), 0);
  ASSERT_EQ(curves.size(), 4u);
  EXPECT_NEAR(curves[0].front().X, c[0].X, 1e-9);
  EXPECT_NEAR(curves[0].front().Y, c[0].Y, 1e-9);
  size_t points = 0;
  for (size_t k = 0; k < curves.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_GE(curves[k].size(), 2u);
    const TPointR next = curves[(k + 1) % curves.size()].front();
    EXPECT_NEAR(curves[k].back().X, next.X, 1e-9);  // each curve ends where the next starts
    EXPECT_NEAR(curves[k].back().Y, next.Y, 1e-9);
    points += curves[k].size() - 2;
  }
  EXPECT_GE(points, 30u);  // the curves run once along the contour, sharing only the split points
  EXPECT_LE(points, 40u);
  EXPECT_TRUE(ObrNaSekvKrv({{10, 10}, {20, 10}, {20, 20}, {10, 10}}, {100, 100}, 4).empty());
}

TEST(ContourTests, CrossingsWithLine) {
  struct Case { ArrayOfRPoints line; bool absolute; ArrayOfRPoints want; } cases[] = {
      {{{8, 5}, {1, 0}}, false, {{0, 5}, {10, 5}}},
      {{{8, 5}, {1, 0}}, true, {{10, 5}, {0, 5}}},   // by distance from the line's point
      {{{5, 2}, {0, 1}}, false, {{5, 0}, {5, 10}}},  // vertical line
      {{{0, 0}, {1, 1}}, false, {{0, 0}, {10, 10}}}, // corners hit twice are kept once
      {{{0, 20}, {1, 0}}, false, {}},
      {{{0, 0}, {0, 0}}, false, {}},                 // no direction
      {{{0, 0}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line.size() << " " << c.absolute);
    ExpectPoints(PrusecikyPrimkySObrysem(kSquare, c.line, c.absolute), c.want);
  }
}

TEST(ContourTests, RebuildFromCrossingRows) {
  const D2ArrayOfRPoints rows{{{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}, {}, {{0, 5}, {10, 5}}};
  bool pairs = false;
  const D2ArrayOfRPoints out = RekonstrukceObrysuZPolePruseciku(rows, true, pairs);
  EXPECT_TRUE(pairs);
  ASSERT_EQ(out.size(), 1u);  // the one-row run gives two points and is dropped
  EXPECT_EQ(out[0], (ArrayOfRPoints{{0, 0}, {0, 1}, {10, 1}, {10, 0}, {0, 0}}));

  pairs = true;
  const D2ArrayOfRPoints mixed{{{0, 0}, {10, 0}}, {{0, 1}, {5, 1}, {10, 1}}};
  const D2ArrayOfRPoints flat = RekonstrukceObrysuZPolePruseciku(mixed, true, pairs);
  EXPECT_FALSE(pairs);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].size(), 5u);

  pairs = true;  // left alone without the check
  EXPECT_EQ(RekonstrukceObrysuZPolePruseciku(rows, false, pairs)[0].size(), 6u);
  EXPECT_TRUE(pairs);
  EXPECT_TRUE(RekonstrukceObrysuZPolePruseciku({{}, {}}, true, pairs).empty());

  // Twelve runs of two rows each: only the first ten become contours.
  D2ArrayOfRPoints many;
  for (int r = 0; r < 12; ++r) {
    many.push_back({{0, double(3 * r)}, {4, double(3 * r)}});
    many.push_back({{0, double(3 * r + 1)}, {4, double(3 * r + 1)}});
    many.push_back({});
  }
  EXPECT_EQ(RekonstrukceObrysuZPolePruseciku(many, true, pairs).size(), 10u);
}

TEST(ContourTests, DistanceToPolyline) {
  const ArrayOfRPoints path{{0, 0}, {10, 0}, {10, 10}};
  struct Case { TPointR p; double d; } cases[] = {
      {{5, 0}, 0}, {{5, 3}, 3}, {{13, 5}, 3}, {{-3, -4}, 5}, {{14, 13}, 5}, {{10, 0}, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X << "," << c.p.Y);
    EXPECT_DOUBLE_EQ(DistanceToPolyline(c.p, path), c.d);
  }
  EXPECT_EQ(DistanceToPolyline({1, 1}, {}), 2147483647.0);
  EXPECT_EQ(DistanceToPolyline({1, 1}, {{0, 0}}), 2147483647.0);
  EXPECT_DOUBLE_EQ(DistanceToPolyline({16, 8}, {{0, 0}, {10, 0}}), 10);  // beyond the end: nearer end
  EXPECT_EQ(DistanceToPolyline({2, 2}, {{2, 2}, {2, 2}}), 0);
}

TEST(ContourTests, InsertNearestPoint) {
  ArrayOfRPoints c = kSquare;
  int32_t index = -7;
  VsunutiBoduDoObrysu({5, -1}, c, index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(c, (ArrayOfRPoints{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));

  c = kSquare;
  index = -7;
  VsunutiBoduDoObrysu({-1, -1}, c, index);  // nearest is the first vertex: nothing changes
  EXPECT_EQ(index, -7);
  EXPECT_EQ(c, kSquare);

  VsunutiBoduDoObrysu({11, 11}, c, index);  // another vertex: only the index
  EXPECT_EQ(index, 2);
  EXPECT_EQ(c, kSquare);

  VsunutiBoduDoObrysu({12, 4}, c, index);
  EXPECT_EQ(index, 2);
  EXPECT_NEAR(c[2].X, 10, 1e-6);  // the search runs in single precision
  EXPECT_NEAR(c[2].Y, 4, 1e-6);
  EXPECT_EQ(c.size(), 6u);
}

TEST(ContourTests, CrossingsWithHorizontal) {
  TPointR left{-1, -1}, right{-1, -1};
  EXPECT_EQ(CrossingsWithHorizontal(kSquare, 5, left, right), 2);
  EXPECT_EQ(left, (TPointR{0, 5}));
  EXPECT_EQ(right, (TPointR{10, 5}));

  left = right = {-1, -1};
  EXPECT_EQ(CrossingsWithHorizontal(kSquare, 20, left, right), 0);
  EXPECT_EQ(left.X, 999999.0);
  EXPECT_EQ(right.X, -999999.0);

  EXPECT_EQ(CrossingsWithHorizontal(kSquare, 0, left, right), 2);
  EXPECT_EQ(left, (TPointR{0, 0}));
  EXPECT_EQ(right, (TPointR{10, 0}));

  // Crossings are single precision; segments with a far coordinate are skipped.
  EXPECT_EQ(CrossingsWithHorizontal({{0, 0}, {0.1, 3}}, 1, left, right), 2);
  EXPECT_EQ(left.X, double(float(0.1 / 3)));
  EXPECT_EQ(CrossingsWithHorizontal({{0, 0}, {2e6, 10}}, 5, left, right), 0);
}

TEST(ContourTests, PolygonContainment) {
  const ArrayOfRPoints inner{{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
  const ArrayOfRPoints far{{20, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 20}};
  EXPECT_EQ(PolygonContainment(kSquare, inner), 2);
  EXPECT_EQ(PolygonContainment(inner, kSquare), 1);
  EXPECT_EQ(PolygonContainment(kSquare, far), 0);
  EXPECT_EQ(PolygonContainment(kSquare, {}), 0);
  EXPECT_EQ(PolygonContainment({}, kSquare), 0);
}

}  // namespace
