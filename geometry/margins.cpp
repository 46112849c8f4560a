#include "geometry/margins.h"

#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "geometry/polygon_boolean.h"
#include "geometry/polygon_overlay.h"
#include "geometry/prepared_contour.h"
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
// never needed. Arcs are inscribed within 0.004 mm of the circle.
//
// The pieces of a run of consecutive edges are handed on as one closed ring: the offset path
// (along each edge at distance r, round the arc of each corner whose sector belongs to the band,
// and through the corner itself at the others) and back along the edges. Added up, the pieces'
// counter-clockwise boundaries cancel on every side they share, and what is left is that ring,
// which therefore winds round each place as often as pieces cover it (less the kites cut across
// at corners, each covered twice): never negatively, and not at all outside the band. One ring
// per run costs about two edges per edge of the region instead of four per half-strip, and its
// long monotone stretches are cheap to pair in the overlay.
class RoundBand {
 public:
  RoundBand(const D2ArrayOfRPoints& region, double r, bool outwards) : r_(r), side_(outwards ? 1 : -1) {
    constexpr double tolerance = 0.004;
    step_ = tolerance < r ? std::acos(1 - tolerance / r) * 2 : std::numbers::pi / 2;
    for (const ArrayOfRPoints& given : region) {
      Ring g;
      for (const TPointR& p : given) {
        if (g.p.empty() || p.X != g.p.back().X || p.Y != g.p.back().Y) g.p.push_back(p);
      }
      while (g.p.size() > 1 && g.p.front().X == g.p.back().X && g.p.front().Y == g.p.back().Y) g.p.pop_back();
      const size_t n = g.p.size();
      if (n < 2) continue;
      // The unit normal of edge i (from vertex i to i + 1) towards the band's side: right of the
      // way round for a grow, left of it for a shrink.
      g.normal.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const TPointR& p = g.p[i];
        const TPointR& q = g.p[(i + 1) % n];
        const double dx = q.X - p.X, dy = q.Y - p.Y, len = std::sqrt(dx * dx + dy * dy);
        g.normal[i] = {side_ * dy / len, -side_ * dx / len};
      }
      rings_.push_back(std::move(g));
    }
  }

  // The offset path of ring k alone, closed on itself. With the region's own ring it makes the
  // cycle of the whole ring's pieces: the path's winding number less the region's (a grow) or the
  // region's less the path's (a shrink) counts the pieces over each place.
  ArrayOfRPoints OffsetPath(size_t k) const {
    const Ring& g = rings_[k];
    ArrayOfRPoints out;
    out.reserve(2 * g.p.size() + 8);
    for (size_t i = 0; i < g.p.size(); ++i) Corner(g, i, out);
    if (side_ < 0) std::reverse(out.begin(), out.end());
    return out;
  }

  size_t RingCount() const { return rings_.size(); }
  size_t EdgeCount(size_t ring) const { return rings_[ring].p.size(); }

  // The ring of the pieces of edges from..to - 1 of ring k and of the sectors at vertices
  // from..to - 1 (to may reach from + the edge count: the whole ring).
  ArrayOfRPoints Run(size_t k, size_t from, size_t to) const {
    const Ring& g = rings_[k];
    const size_t n = g.p.size();
    ArrayOfRPoints out;
    out.reserve(3 * (to - from) + 8);
    const TPointR& first = g.p[from % n];
    out.push_back(first);
    // The corner at the run's first vertex: its sector, or straight out along the first edge.
    if (Turn(g, from % n) > 0) {
      Corner(g, from % n, out);
    } else {
      out.push_back(Offset(first, g.normal[from % n]));
    }
    for (size_t i = from + 1; i < to; ++i) Corner(g, i % n, out);
    const TPointR& last = g.p[to % n];
    out.push_back(Offset(last, g.normal[(to - 1) % n]));
    out.push_back(last);
    for (size_t i = to - 1; i > from; --i) out.push_back(g.p[i % n]);
    // Built for a grow; a shrink's pieces turn the other way round.
    if (side_ < 0) std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  struct Ring {
    ArrayOfRPoints p;             // distinct consecutive points, no closing point
    std::vector<TPointR> normal;  // per edge
  };

  TPointR Offset(const TPointR& p, const TPointR& n) const { return {p.X + r_ * n.X, p.Y + r_ * n.Y}; }

  // How far the band's normal turns at vertex i, positive where the corner juts out towards the
  // band's side and has a sector; a way straight back turns half round.
  double Turn(const Ring& g, size_t i) const {
    const size_t n = g.p.size();
    const TPointR& o = g.p[(i + n - 1) % n];
    const TPointR& p = g.p[i];
    const TPointR& q = g.p[(i + 1) % n];
    const double cross = (p.X - o.X) * (q.Y - p.Y) - (p.Y - o.Y) * (q.X - p.X);
    const double dot = (p.X - o.X) * (q.X - p.X) + (p.Y - o.Y) * (q.Y - p.Y);
    if (cross == 0 && dot < 0) return std::numbers::pi;
    return std::atan2(side_ * cross, dot);
  }

  // The offset path at vertex i, from the end of edge i - 1's offset to the start of edge i's:
  // round the arc of the corner's sector, else through the corner. Where the corner bends into
  // the band's side by at most a right angle and both edges reach past the foot of the other's
  // offset end (r sin of the bend), the two half-strips overlap in the kite between the corner,
  // the two offset ends and the place X where the offset lines cross; the path then cuts across
  // at X instead, which takes that kite once out of ground covered twice and leaves the band as
  // it was, with two edges and two crossings fewer.
  void Corner(const Ring& g, size_t i, ArrayOfRPoints& out) const {
    const size_t n = g.p.size();
    const TPointR& p = g.p[i];
    const TPointR n1 = g.normal[(i + n - 1) % n], n2 = g.normal[i];
    const double turn = Turn(g, i);
    if (turn <= 0 && turn >= -std::numbers::pi / 2) {
      const TPointR& o = g.p[(i + n - 1) % n];
      const TPointR& q = g.p[(i + 1) % n];
      const double reach = r_ * std::sin(-turn), reach2 = reach * reach;
      const double before = (p.X - o.X) * (p.X - o.X) + (p.Y - o.Y) * (p.Y - o.Y);
      const double after = (q.X - p.X) * (q.X - p.X) + (q.Y - p.Y) * (q.Y - p.Y);
      if (before >= reach2 && after >= reach2) {
        const double f = r_ / (1 + n1.X * n2.X + n1.Y * n2.Y);
        out.push_back({p.X + f * (n1.X + n2.X), p.Y + f * (n1.Y + n2.Y)});
        return;
      }
    }
    out.push_back(Offset(p, n1));
    if (turn > 0) {
      const int count = std::max(1, int(std::ceil(turn / step_)));
      for (int k = 1; k < count; ++k) {
        // Rotated from n1 towards the band's side: counter-clockwise outwards, clockwise inwards.
        const double a = side_ * turn * k / count, c = std::cos(a), s = std::sin(a);
        out.push_back({p.X + r_ * (n1.X * c - n1.Y * s), p.Y + r_ * (n1.X * s + n1.Y * c)});
      }
    } else if (n1.X != n2.X || n1.Y != n2.Y) {
      out.push_back(p);
    }
    out.push_back(Offset(p, n2));
  }

  double r_, side_, step_;
  std::vector<Ring> rings_;
};

bool Grown(int region, int band) { return region > 0 || band > 0; }
bool Shrunk(int region, int band) { return region > 0 && band == 0; }
bool Covered(int band, int) { return band > 0; }
// The same rules with the band's count worked out from the region's winding number and that of
// the offset paths, as RoundBand::OffsetPath describes.
bool GrownByPath(int region, int path) { return region > 0 || path - region > 0; }
bool ShrunkByPath(int region, int path) { return region > 0 && region + path == 0; }

// Edges per run of the band when its pieces are united run by run.
constexpr size_t kRunEdges = 16;

// The union of the band's pieces, as rings read by winding: runs of kRunEdges edges each, united
// in pairs of neighbouring runs, then pairs of those, and so on. A piece of a jagged outline
// can overlap hundreds of others; inside each partial union most of them are hidden, and only
// the boundary of the union goes on, so the crossings examined follow that boundary and not the
// product of the overlapping pieces.
D2ArrayOfRPoints UnitedBand(const RoundBand& band) {
  std::vector<D2ArrayOfRPoints> parts;
  for (size_t k = 0; k < band.RingCount(); ++k) {
    const size_t n = band.EdgeCount(k);
    const size_t runs = (n + kRunEdges - 1) / kRunEdges;
    for (size_t j = 0; j < runs; ++j) {
      const ArrayOfRPoints run = band.Run(k, j * n / runs, (j + 1) * n / runs);
      parts.push_back(polygon_overlay::Compute({&run, 1}, {}, Covered).rings);
    }
  }
  while (parts.size() > 1) {
    std::vector<D2ArrayOfRPoints> next;
    for (size_t j = 0; j + 1 < parts.size(); j += 2) next.push_back(polygon_overlay::Compute(parts[j], parts[j + 1], Grown).rings);
    if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return parts.empty() ? D2ArrayOfRPoints{} : std::move(parts[0]);
}

// The boundary of a region (rings as in MarginRegion) for questions about single points: whether
// a boundary comes near, and the winding number round a point.
class RegionBoundary {
 public:
  explicit RegionBoundary(const D2ArrayOfRPoints& region) {
    for (const ArrayOfRPoints& given : region) {
      if (given.size() < 3) continue;
      ArrayOfRPoints closed = given;
      closed.push_back(closed.front());
      rings_.push_back({closed, SegmentGrid(closed), PreparedContour(closed, int(closed.size()) - 1),
                        polygon_overlay::DoubleSignedArea(given) > 0 ? 1 : -1});
    }
  }

  bool Near(const TPointR& p, double d) {
    for (Ring& g : rings_) {
      g.grid.Query({p.X - d, p.Y - d}, {p.X + d, p.Y + d}, candidates_);
      for (const int k : candidates_) {
        if (SegmentDistance(p, g.closed[size_t(k)], g.closed[size_t(k) + 1]) < d) return true;
      }
    }
    return false;
  }

  int Winding(const TPointR& p) const {
    int w = 0;
    for (const Ring& g : rings_) w += g.prepared.Inside(p) ? g.sense : 0;
    return w;
  }

 private:
  static double SegmentDistance(const TPointR& p, const TPointR& a, const TPointR& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y, q = dx * dx + dy * dy;
    const double t = q > 0 ? std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / q, 0.0, 1.0) : 0.0;
    return std::hypot(p.X - a.X - t * dx, p.Y - a.Y - t * dy);
  }

  struct Ring {
    ArrayOfRPoints closed;
    SegmentGrid grid;
    PreparedContour prepared;
    int sense;  // +1 counter-clockwise, -1 clockwise
  };
  std::vector<Ring> rings_;
  std::vector<int> candidates_;
};

// Outlines with more edges than this go straight to the run-by-run union of the band; below it,
// one overlay is tried first.
constexpr size_t kDirectEdges = 4096;

// The region grown (outwards) or shrunk by r with a round margin. Usually one overlay of the
// region and its band does it: on smooth outlines each edge there meets about one other. When
// the band's pieces overlap so much that its edges would meet more than two others each (a
// jagged outline under a margin wider than its spikes), that overlay is stopped early, or not
// tried on a long outline, and the band is united run by run.
// The region then needs no overlay of its own: every edge of it lies on the band, so each hole
// of the united band lies wholly inside the region or wholly outside it. Outside a grown region
// every place is farther than r from its boundary (nearer ones are band), and so is every place
// inside a shrunk one; so one corner of a hole, nearer than r / 2 to the boundary, puts the hole
// inside a grown region and outside a shrunk one, and a corner farther away is judged by the
// region's winding number, which so far from the boundary is sure. A grown region is the united
// band with its inner holes filled; a shrunk one is what the inner holes leave of the band.
D2ArrayOfRPoints RoundMargin(const D2ArrayOfRPoints& region, double r, bool outwards) {
  const RoundBand band(region, r, outwards);
  const polygon_overlay::FillRule rule = outwards ? Grown : Shrunk;
  size_t regionEdges = 0;
  for (size_t k = 0; k < band.RingCount(); ++k) regionEdges += band.EdgeCount(k);
  if (regionEdges <= kDirectEdges) {
    D2ArrayOfRPoints paths;
    size_t edges = 0;
    for (size_t k = 0; k < band.RingCount(); ++k) {
      paths.push_back(band.OffsetPath(k));
      edges += paths.back().size();
    }
    polygon_overlay::Result once =
        polygon_overlay::Compute(region, paths, outwards ? GrownByPath : ShrunkByPath, 2 * (edges + regionEdges) + 1024);
    if (once.complete) return std::move(once.rings);
  }
  D2ArrayOfRPoints united = UnitedBand(band);
  RegionBoundary boundary(region);
  D2ArrayOfRPoints inner;
  for (const ArrayOfRPoints& ring : united) {
    if (polygon_overlay::DoubleSignedArea(ring) >= 0) continue;
    const bool inside = boundary.Near(ring[0], r / 2) ? outwards : boundary.Winding(ring[0]) > 0;
    if (inside) inner.emplace_back(ring.rbegin(), ring.rend());
  }
  if (inner.empty()) return outwards ? united : D2ArrayOfRPoints{};
  return polygon_overlay::Compute(inner, united, rule).rings;
}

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
    region = open(growRound ? RoundMargin(region, plus(D[0].x), true)
                            : polygon_overlay::Compute(region, SweptBand(region, grow), Grown).rings);
  }
  if (shrink.size() > 1 && !region.empty()) {
    region = open(shrinkRound ? RoundMargin(region, minus(D[0].x), false)
                              : polygon_overlay::Compute(region, SweptBand(region, shrink), Shrunk).rings);
  }
  return region;
}

// The counter-clockwise region of the clockwise closed contour W, closing point left out. Points
// that lie on the straight line between the points kept on either side of them, within 1e-9 mm,
// bound nothing and are left out: a straight run costs one edge however finely it was resampled.
// Every point left out stays that close to the edge that replaces it, so the region moves by no
// more than that.
D2ArrayOfRPoints RegionOf(const ArrayOfRPoints& W) {
  constexpr double tolerance = 1e-9;
  constexpr size_t longestRun = 64;  // points left out in a row, to bound the checks
  ArrayOfRPoints r(W.rbegin(), W.rend());
  if (r.size() > 1 && r.front().X == r.back().X && r.front().Y == r.back().Y) r.pop_back();
  ArrayOfRPoints kept;
  kept.reserve(r.size());
  size_t runStart = 0;  // the first point left out since the last one kept
  // Whether p lies within the tolerance of the segment o-q, strictly between its ends.
  const auto onSegment = [](const TPointR& o, const TPointR& p, const TPointR& q) {
    const double ux = q.X - o.X, uy = q.Y - o.Y, length = std::sqrt(ux * ux + uy * uy);
    const double cross = ux * (p.Y - o.Y) - uy * (p.X - o.X);
    return std::fabs(cross) <= tolerance * length && ux * (p.X - o.X) + uy * (p.Y - o.Y) > 0 &&
           ux * (q.X - p.X) + uy * (q.Y - p.Y) > 0;
  };
  for (size_t i = 0; i < r.size(); ++i) {
    if (!kept.empty() && i + 1 < r.size() && i - runStart < longestRun) {
      const TPointR& o = kept.back();
      const TPointR& q = r[i + 1];
      bool straight = onSegment(o, r[i], q);
      for (size_t k = runStart; straight && k < i; ++k) straight = onSegment(o, r[k], q);
      if (straight) continue;
    }
    kept.push_back(r[i]);
    runStart = i + 1;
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
