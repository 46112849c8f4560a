#include "geometry/margins.h"

#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "geometry/polygon_boolean.h"
#include "geometry/polygon_overlay.h"
#include "geometry/transforms3d.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <stdexcept>

namespace {

double SegmentsLength(const ArrayOfRPoints& C, int from, int to) {
  double L = 0;
  for (int k = from; k < to; ++k) {
    const double dx = C[size_t(k) + 1].X - C[size_t(k)].X, dy = C[size_t(k) + 1].Y - C[size_t(k)].Y;
    L += std::sqrt(dx * dx + dy * dy);
  }
  return L;
}

ArrayOfRPoints ClockwiseCopy(const ArrayOfRPoints& C) {
  ArrayOfRPoints W = C;
  if (!ContourOrientation(W)) std::reverse(W.begin(), W.end());
  return W;
}

// About one vertex per 2 mm of outline, at least ten.
ArrayOfRPoints ResampledForMargin(const ArrayOfRPoints& W) {
  const double L = std::max(PolylineLength(W), 20.0);
  return ObrysEkvidistBodu(W, Round(L / 2));
}

// W[i] moved along the mean outward normal of the segments prev-W[i] and W[i]-next (either may
// be missing), by the distance of the side the normal faces.
TPointR MarginPoint(const TDvojiceBodu3DR& D, const TPointR* prev, const TPointR& w, const TPointR* next) {
  TPointR v{0, 0};
  if (prev) v = Sum2DVectors(v, UnitNormal2D(*prev, w));
  if (next) v = Sum2DVectors(v, UnitNormal2D(w, *next));
  Normalize2DVector(v);
  const double fx = v.X > 0 ? D[1].x : D[0].x;
  const double fy = v.Y < 0 ? D[1].y : D[0].y;
  return {w.X + v.X * fx, w.Y + v.Y * fy};
}

ArrayOfRPoints OpenMarginPoints(const TDvojiceBodu3DR& D, const ArrayOfRPoints& W) {
  const size_t n = W.size();
  ArrayOfRPoints M;
  if (n < 2) return M;
  M.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    M.push_back(MarginPoint(D, i > 0 ? &W[i - 1] : nullptr, W[i], i + 1 < n ? &W[i + 1] : nullptr));
  }
  return M;
}

// A shrinking margin keeps only the points inside the contour; fewer than three leave none.
void KeepInside(ArrayOfRPoints& M, const ArrayOfRPoints& W) {
  const int high = int(W.size()) - 1;
  M.erase(std::remove_if(M.begin(), M.end(), [&](const TPointR& p) { return !PointInsideContour(W, high, p); }), M.end());
  if (M.size() < 3) M.clear();
}

// The margin points made into a clean curve: closed when asked, snapped, freed of
// self-crossings and resampled to ContourResamplingCount points.
ArrayOfRPoints FinishedMarginCurve(ArrayOfRPoints M, bool close) {
  if (M.empty()) return M;
  if (close) M.push_back(M.front());
  M = SnapContourToGrid(M, 0.001);
  if (!M.empty()) Prekrizeni(M);
  return ObrysEkvidistBodu(M, ContourResamplingCount);
}


// Farther than this from the origin no patient or machine reaches; such input is refused
// instead of being worked through.
constexpr double kSaneExtent = 1e5;

void CheckExtent(const ArrayOfRPoints& C) {
  for (const TPointR& p : C) {
    if (!(std::fabs(p.X) <= kSaneExtent && std::fabs(p.Y) <= kSaneExtent)) {
      throw std::invalid_argument("A contour point lies beyond 100000 mm of the origin");
    }
  }
}

// The shape that the margin sweeps along the outline: four quarter-ellipses reaching px towards
// +x, mx towards -x, py towards +y and my towards -y, as a convex polygon inscribed within
// 0.004 mm of them. Counter-clockwise; a single point when every reach is zero.
ArrayOfRPoints MarginShape(double px, double mx, double py, double my) {
  const double r = std::max({px, mx, py, my});
  if (r <= 0) return {{0, 0}};
  constexpr double tolerance = 0.004;
  const double step = tolerance < r ? std::acos(1 - tolerance / r) * 2 : std::numbers::pi / 2;
  const int perQuarter = std::clamp(int(std::ceil(std::numbers::pi / 2 / step)), 2, 512);
  const double reachX[4] = {px, mx, mx, px}, reachY[4] = {py, py, my, my};
  ArrayOfRPoints K;
  for (int q = 0; q < 4; ++q) {
    for (int j = 0; j < perQuarter; ++j) {
      const double a = (q + double(j) / perQuarter) * std::numbers::pi / 2;
      const TPointR p{reachX[q] * std::cos(a), reachY[q] * std::sin(a)};
      if (K.empty() || p.X != K.back().X || p.Y != K.back().Y) K.push_back(p);
    }
  }
  while (K.size() > 1 && K.front().X == K.back().X && K.front().Y == K.back().Y) K.pop_back();
  return K;
}

// The band the shape K sweeps along the boundary rings of a region: a copy of K at every vertex
// and, along every edge, the parallelogram between K's extreme points on either side of it.
// Together they make each edge's segment swept by K. Every piece runs counter-clockwise.
D2ArrayOfRPoints SweptBand(const D2ArrayOfRPoints& region, const ArrayOfRPoints& K) {
  D2ArrayOfRPoints band;
  const bool solidShape = std::fabs(polygon_overlay::DoubleSignedArea(K)) > 1e-12;
  const auto extreme = [&](double nx, double ny) {
    size_t best = 0;
    for (size_t k = 1; k < K.size(); ++k) {
      if (K[k].X * nx + K[k].Y * ny > K[best].X * nx + K[best].Y * ny) best = k;
    }
    return K[best];
  };
  for (const ArrayOfRPoints& ring : region) {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
      const TPointR& p = ring[i];
      const TPointR& q = ring[(i + 1) % n];
      if (solidShape) {
        ArrayOfRPoints copy(K);
        for (TPointR& k : copy) k = {k.X + p.X, k.Y + p.Y};
        band.push_back(std::move(copy));
      }
      const double dx = q.X - p.X, dy = q.Y - p.Y;
      if (dx == 0 && dy == 0) continue;
      const TPointR l = extreme(-dy, dx), r = extreme(dy, -dx);
      ArrayOfRPoints quad{{p.X + r.X, p.Y + r.Y}, {q.X + r.X, q.Y + r.Y}, {q.X + l.X, q.Y + l.Y}, {p.X + l.X, p.Y + l.Y}};
      const double area = polygon_overlay::DoubleSignedArea(quad);
      if (std::fabs(area) <= 1e-12) continue;
      if (area < 0) std::reverse(quad.begin(), quad.end());
      band.push_back(std::move(quad));
    }
  }
  return band;
}

// The band a disc of radius r sweeps along the boundary rings of a region, on one side of them:
// outwards (a grow) or inwards (a shrink). A point of that side within r of the boundary is
// nearest either to the inside of an edge, and lies in the edge's half-strip of width r, or to a
// corner that turns towards that side, and lies in the corner's sector between the normals of
// its two edges. So half-strips and those sectors make the whole band; a disc at every vertex is
// never needed. Arcs are inscribed within 0.004 mm of the circle. Every piece counter-clockwise.
D2ArrayOfRPoints RoundBand(const D2ArrayOfRPoints& region, double r, bool outwards) {
  D2ArrayOfRPoints band;
  constexpr double tolerance = 0.004;
  const double step = tolerance < r ? std::acos(1 - tolerance / r) * 2 : std::numbers::pi / 2;
  const double side = outwards ? 1 : -1;  // the normal: right of the way round, or left of it
  const auto counterClockwise = [&](ArrayOfRPoints piece) {
    const double area = polygon_overlay::DoubleSignedArea(piece);
    if (std::fabs(area) <= 1e-12) return;
    if (area < 0) std::reverse(piece.begin(), piece.end());
    band.push_back(std::move(piece));
  };
  ArrayOfRPoints ring;
  std::vector<TPointR> normal;
  for (const ArrayOfRPoints& given : region) {
    ring.clear();
    for (const TPointR& p : given) {
      if (ring.empty() || p.X != ring.back().X || p.Y != ring.back().Y) ring.push_back(p);
    }
    while (ring.size() > 1 && ring.front().X == ring.back().X && ring.front().Y == ring.back().Y) ring.pop_back();
    const size_t n = ring.size();
    if (n < 2) continue;
    // The unit normal of edge i (from vertex i to i + 1) towards the band's side.
    normal.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const TPointR& p = ring[i];
      const TPointR& q = ring[(i + 1) % n];
      const double dx = q.X - p.X, dy = q.Y - p.Y, len = std::hypot(dx, dy);
      normal[i] = {side * dy / len, -side * dx / len};
      counterClockwise({p, q, {q.X + r * normal[i].X, q.Y + r * normal[i].Y}, {p.X + r * normal[i].X, p.Y + r * normal[i].Y}});
    }
    for (size_t i = 0; i < n; ++i) {
      const TPointR& o = ring[(i + n - 1) % n];
      const TPointR& p = ring[i];
      const TPointR& q = ring[(i + 1) % n];
      const double cross = (p.X - o.X) * (q.Y - p.Y) - (p.Y - o.Y) * (q.X - p.X);
      const double dot = (p.X - o.X) * (q.X - p.X) + (p.Y - o.Y) * (q.Y - p.Y);
      // The turn towards the band's side; a way straight back turns half round.
      double turn = std::atan2(side * cross, dot);
      if (cross == 0 && dot < 0) turn = std::numbers::pi;
      if (!(turn > 0)) continue;
      const TPointR n1 = normal[(i + n - 1) % n], n2 = normal[i];
      ArrayOfRPoints sector{p, {p.X + r * n1.X, p.Y + r * n1.Y}};
      const int count = std::max(1, int(std::ceil(turn / step)));
      for (int k = 1; k < count; ++k) {
        // Rotated from n1 towards the band's side: counter-clockwise outwards, clockwise inwards.
        const double a = side * turn * k / count, c = std::cos(a), s = std::sin(a);
        sector.push_back({p.X + r * (n1.X * c - n1.Y * s), p.Y + r * (n1.X * s + n1.Y * c)});
      }
      sector.push_back({p.X + r * n2.X, p.Y + r * n2.Y});
      counterClockwise(std::move(sector));
    }
  }
  return band;
}

bool Grown(int region, int band) { return region > 0 || band > 0; }
bool Shrunk(int region, int band) { return region > 0 && band == 0; }

// The region (outer rings counter-clockwise, holes clockwise, closing points left out) grown by
// the positive distances of D and then shrunk by the negative ones.
D2ArrayOfRPoints MarginRegion(const TDvojiceBodu3DR& D, D2ArrayOfRPoints region) {
  const auto plus = [](double v) { return std::max(v, 0.0); };
  const auto minus = [](double v) { return std::max(-v, 0.0); };
  const ArrayOfRPoints grow = MarginShape(plus(D[1].x), plus(D[0].x), plus(D[0].y), plus(D[1].y));
  const bool growRound = plus(D[1].x) == plus(D[0].x) && plus(D[0].y) == plus(D[1].y) && plus(D[0].x) == plus(D[0].y);
  const bool shrinkRound = minus(D[1].x) == minus(D[0].x) && minus(D[0].y) == minus(D[1].y) && minus(D[0].x) == minus(D[0].y);
  // Shrinking is growing the outside: its shape is turned half a turn.
  const ArrayOfRPoints shrink = MarginShape(minus(D[0].x), minus(D[1].x), minus(D[1].y), minus(D[0].y));
  const auto open = [](D2ArrayOfRPoints rings) {
    D2ArrayOfRPoints kept;
    for (ArrayOfRPoints& r : rings) {
      r.pop_back();
      // Slivers left by rounding, far below anything drawn or measured, are dropped.
      if (std::fabs(polygon_overlay::DoubleSignedArea(r)) > 2e-6) kept.push_back(std::move(r));
    }
    return kept;
  };
  if (grow.size() > 1) {
    const D2ArrayOfRPoints band = growRound ? RoundBand(region, plus(D[0].x), true) : SweptBand(region, grow);
    region = open(polygon_overlay::Compute(region, band, Grown).rings);
  }
  if (shrink.size() > 1 && !region.empty()) {
    const D2ArrayOfRPoints band = shrinkRound ? RoundBand(region, minus(D[0].x), false) : SweptBand(region, shrink);
    region = open(polygon_overlay::Compute(region, band, Shrunk).rings);
  }
  return region;
}

// The counter-clockwise region of the clockwise closed contour W, closing point left out. Points
// that lie exactly on the straight line through their neighbours, running on, bound nothing and
// are left out: a straight run costs one edge however finely it was resampled.
D2ArrayOfRPoints RegionOf(const ArrayOfRPoints& W) {
  ArrayOfRPoints r(W.rbegin(), W.rend());
  if (r.size() > 1 && r.front().X == r.back().X && r.front().Y == r.back().Y) r.pop_back();
  ArrayOfRPoints kept;
  kept.reserve(r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    if (i > 0 && i + 1 < r.size()) {
      const TPointR& o = kept.back();
      const TPointR& p = r[i];
      const TPointR& q = r[i + 1];
      const double cross = (p.X - o.X) * (q.Y - p.Y) - (p.Y - o.Y) * (q.X - p.X);
      const double dot = (p.X - o.X) * (q.X - p.X) + (p.Y - o.Y) * (q.Y - p.Y);
      if (cross == 0 && dot > 0) continue;
    }
    kept.push_back(r[i]);
  }
  return {kept};
}

}  // namespace

void Prekrizeni(ArrayOfRPoints& C) {
  const bool wasClosed = !C.empty() && SamePointR(C.front(), C.back(), 0.001);
  ArrayOfRPoints S = SnapContourToGrid(C, 0.001);
  if (S.size() < 4) return;
  C = std::move(S);
  int from = 3;  // pairs with a later segment before this one were all found apart
  std::vector<int> candidates;
  for (;;) {
    const int h = int(C.size()) - 1;
    if (h < 3) return;  // no pair of non-adjacent segments is left
    const bool closed = DistancePointToPoint(C[0], C[size_t(h)]) < 0.001;
    SegmentGrid grid(C);
    bool cut = false;
    for (int i = from; i <= h && !cut; ++i) {
      const TPointR c1 = C[size_t(i) - 1], c2 = C[size_t(i)];
      grid.Query(c1, c2, candidates);
      for (const int j : candidates) {
        if (j > i - 3) break;
        if (i == h && j == 0 && closed) continue;
        if (SegmentBoxesApart(C[size_t(j)], C[size_t(j) + 1], c1, c2)) continue;
        const TPointR X = PrusecikUsecek(C[size_t(j)], C[size_t(j) + 1], c1, c2);
        if (X.X == NotFoundValue) continue;
        const double inner = DistancePointToPoint(C[size_t(j) + 1], X) + SegmentsLength(C, j + 1, i - 1) +
                             DistancePointToPoint(X, c1);
        const double outer = SegmentsLength(C, 0, j) + DistancePointToPoint(X, C[size_t(j)]) +
                             DistancePointToPoint(c2, X) + SegmentsLength(C, i, h);
        ArrayOfRPoints R;
        if (outer <= inner) {
          R.push_back(X);
          R.insert(R.end(), C.begin() + j + 1, C.begin() + i);
          if (wasClosed) R.push_back(X);
          from = 3;
        } else {
          R.assign(C.begin(), C.begin() + j + 1);
          R.push_back(X);
          R.insert(R.end(), C.begin() + i, C.end());
          // The points up to C[j] are unchanged and their pairs were found apart.
          from = std::max(3, j + 1);
        }
        C = std::move(R);
        cut = true;
        break;
      }
    }
    if (!cut) return;
  }
}

ArrayOfRPoints Lm2D(const TDvojiceBodu3DR& D, const ArrayOfRPoints& C) {
  ArrayOfRPoints result;
  try {
    if (C.empty()) throw std::invalid_argument("The contour is empty");
    CheckExtent(C);
    const bool shrinking = D[0].x + D[0].y + D[1].x + D[1].y < 0;
    const bool closed = SamePointR(C.front(), C.back(), 0.001);
    ArrayOfRPoints W = ClockwiseCopy(C);
    Prekrizeni(W);
    W = ResampledForMargin(W);
    ArrayOfRPoints M;
    if (closed) {
      // The margin region of the closed contour, exact to its resampled outline. The ring can
      // hold one margin curve only: a margin that splits the contour or opens a hole in it has
      // no ring.
      D2ArrayOfRPoints region = MarginRegion(D, RegionOf(W));
      if (region.size() > 1) throw std::runtime_error("The margin splits the contour or opens a hole in it");
      if (!region.empty()) {
        M.assign(region[0].rbegin(), region[0].rend());
        M.push_back(M.front());
        M = SnapContourToGrid(M, 0.001);
        if (!M.empty()) Prekrizeni(M);
        M = ObrysEkvidistBodu(M, ContourResamplingCount);
      }
    } else {
      M = OpenMarginPoints(D, W);
      if (shrinking) KeepInside(M, W);
      M = FinishedMarginCurve(std::move(M), false);
    }
    if (M.empty()) return result;
    M = SmoothCurve(M, 1, 3, closed);
    W.insert(W.end(), M.rbegin(), M.rend());
    if (DistancePointToPoint(W.back(), W.front()) > 0.1) W.push_back(W.front());
    W.back() = W.front();
    result = std::move(W);
  } catch (const std::exception& e) {
    result.clear();
    ReportGeometryUnitError("Lm2D", e.what());
  }
  return result;
}

D2ArrayOfRPoints Lm2D(const TDvojiceBodu3DR& D, const D2ArrayOfRPoints& K) {
  D2ArrayOfRPoints result;
  try {
    const bool shrinking = D[0].x + D[0].y + D[1].x + D[1].y < 0;
    const bool anyShrink = D[0].x < 0 || D[0].y < 0 || D[1].x < 0 || D[1].y < 0;
    const double sA = std::fabs(D[0].x + D[0].y), sB = std::fabs(D[1].x + D[1].y);
    D2ArrayOfRPoints regions;  // outer rings of the margin regions, counter-clockwise
    D2ArrayOfRPoints outlines;
    for (const ArrayOfRPoints& curve : K) {
      if (curve.size() < 4) continue;
      CheckExtent(curve);
      ArrayOfRPoints W = ClockwiseCopy(curve);
      Prekrizeni(W);
      W = ResampledForMargin(W);
      if (shrinking) {
        const TRectR r = BoundingRectR(W);
        // A curve that the margin would close up gets none.
        if (!(r.Right - r.Left - sA > 1e-14 && r.Top - r.Bottom - sB > 1e-14)) continue;
      }
      if (W.size() < 4) continue;
      outlines.push_back(RegionOf(W)[0]);
    }
    if (!anyShrink) {
      // Growing distributes over the union: all curves in one pass.
      regions = MarginRegion(D, outlines);
    } else {
      // Shrinking does not: each curve on its own, then the union of what is left.
      D2ArrayOfRPoints pieces;
      for (const ArrayOfRPoints& outline : outlines) {
        for (ArrayOfRPoints& r : MarginRegion(D, {outline})) pieces.push_back(std::move(r));
      }
      if (outlines.size() > 1 && !pieces.empty()) {
        for (ArrayOfRPoints& r : polygon_overlay::Compute(pieces, {}, Grown).rings) {
          r.pop_back();
          regions.push_back(std::move(r));
        }
      } else {
        regions = std::move(pieces);
      }
    }
    // Every piece and every hole becomes one curve; read together by the even-odd rule.
    for (ArrayOfRPoints& r : regions) {
      r.push_back(r.front());
      ArrayOfRPoints M = ObrysEkvidistBodu(r, ContourResamplingCount);
      if (!M.empty()) result.push_back(std::move(M));
    }
  } catch (const std::exception& e) {
    result.clear();
    ReportGeometryUnitError("Lm2D", e.what());
  }
  return result;
}

ArrayOfRPoints MarginOfContour(const TDvojiceBodu3DR& D, const ArrayOfRPoints& C) { return Lm2D(D, C); }

D2ArrayOfRPoints UniformMarginOfCurveSet(double m, const D2ArrayOfRPoints& K) {
  const TDvojiceBodu3DR D{T3DPointR{m, m, 0}, T3DPointR{m, m, 0}};
  return Lm2D(D, K);
}
