#pragma once
// Helpers shared by the polygon tests and benchmarks: areas, corner lists, random simple
// polygons and the conversion to GEOS geometries used as an oracle.

#include "core/types.h"
#include "geometry/contour_tests.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#ifdef VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace polygons_support {

// Shoelace area, positive for a counter-clockwise curve in the y-up frame; the curve is taken
// as closed.
inline double SignedArea(const ArrayOfRPoints& C) {
  double s = 0;
  for (size_t i = 0; i < C.size(); ++i) {
    const TPointR& p = C[i];
    const TPointR& q = C[(i + 1) % C.size()];
    s += p.X * q.Y - q.X * p.Y;
  }
  return s / 2;
}

// Area of a set of curves by the even-odd rule: a curve inside an odd number of the others is
// a hole. Assumes the curves do not cross each other.
inline double EvenOddArea(const D2ArrayOfRPoints& K) {
  double total = 0;
  for (size_t i = 0; i < K.size(); ++i) {
    if (K[i].empty()) continue;
    int depth = 0;
    for (size_t j = 0; j < K.size(); ++j) {
      if (j != i && !K[j].empty() && PointInsideContour(K[j], int(K[j].size()) - 1, K[i][0])) ++depth;
    }
    total += (depth % 2 == 0 ? 1 : -1) * std::fabs(SignedArea(K[i]));
  }
  return total;
}

// The corners of a closed curve (closing point and points on a straight run left out), sorted,
// so that curves can be compared whatever their start and direction.
inline ArrayOfRPoints SortedCorners(const ArrayOfRPoints& C) {
  ArrayOfRPoints P(C.begin(), C.end());
  if (P.size() > 1 && P.front() == P.back()) P.pop_back();
  ArrayOfRPoints out;
  const size_t n = P.size();
  for (size_t i = 0; i < n; ++i) {
    const TPointR& a = P[(i + n - 1) % n];
    const TPointR& b = P[i];
    const TPointR& c = P[(i + 1) % n];
    const double cross = (b.X - a.X) * (c.Y - b.Y) - (b.Y - a.Y) * (c.X - b.X);
    if (std::fabs(cross) > 1e-9) out.push_back(b);
  }
  // x values within 1e-6 count as one column, so that rounding does not reorder a column.
  std::sort(out.begin(), out.end(), [](const TPointR& p, const TPointR& q) {
    return std::fabs(p.X - q.X) > 1e-6 ? p.X < q.X : p.Y < q.Y;
  });
  return out;
}

inline ArrayOfRPoints Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// A random star-shaped closed polygon around centre: n vertices, one in each of n equal angle
// sectors at a random place within it, radii between rMin and rMax. No gap between successive
// angles reaches half a turn (for n > 3), so the polygon is simple. Counter-clockwise.
inline ArrayOfRPoints RandomStarPolygon(std::mt19937& rng, const TPointR& centre, int n, double rMin, double rMax) {
  std::uniform_real_distribution<double> within(0, 0.9), radius(rMin, rMax);
  ArrayOfRPoints C;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (i + within(rng)) / n, r = radius(rng);
    C.push_back({centre.X + r * std::cos(a), centre.Y + r * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

// A smooth wavy closed contour of n vertices around centre.
inline ArrayOfRPoints WavyContour(int n, const TPointR& centre, double r0, double phase) {
  ArrayOfRPoints C;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const double r = r0 + 0.15 * r0 * std::sin(7 * a + phase) + 0.05 * r0 * std::cos(23 * a);
    C.push_back({centre.X + r * std::cos(a), centre.Y + r * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

// A closed contour of n vertices with `lobes` rounded lobes joined by narrow necks around centre:
// the radius swings between 0.3 r0 and r0, so margins of a few millimetres close the necks or
// split the lobes apart.
inline ArrayOfRPoints LobedContour(int n, const TPointR& centre, double r0, int lobes) {
  ArrayOfRPoints C;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const double r = r0 * (0.65 + 0.35 * std::cos(lobes * a));
    C.push_back({centre.X + r * std::cos(a), centre.Y + r * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

// A jagged star of n spikes between 50 and 100 mm from the origin, the same for the same n: every
// spike is far narrower than a margin, so a margin's pieces overlap hundreds of others.
inline ArrayOfRPoints JaggedStar(int n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  return RandomStarPolygon(rng, {0, 0}, n, 50, 100);
}

#ifdef VEMRA_HAVE_GEOS
inline GEOSGeometry* ToGeos(GEOSContextHandle_t ctx, const ArrayOfRPoints& C) {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, unsigned(C.size()), 2);
  for (unsigned i = 0; i < C.size(); ++i) GEOSCoordSeq_setXY_r(ctx, seq, i, C[i].X, C[i].Y);
  return GEOSGeom_createPolygon_r(ctx, GEOSGeom_createLinearRing_r(ctx, seq), nullptr, 0);
}

inline double GeosArea(GEOSContextHandle_t ctx, const GEOSGeometry* g) {
  double a = 0;
  GEOSArea_r(ctx, g, &a);
  return a;
}
#endif

}  // namespace polygons_support
