/*
 * Contours are point arrays, and PointInsideContour accepts one with or without a repeated closing
 * point. Most routines intersect a contour with a line and return the crossings in order along
 * that line: a line through a centre at an angle, a vertical or horizontal line, a line through
 * the origin at angle phi, or a point with a direction. UsekyObrysu picks split points from the
 * origin-line crossings, and ObrNaSekvKrv uses them to cut a contour into chained curves.
 * RekonstrukceObrysuZPolePruseciku goes the other way, joining rows of paired crossings into
 * closed contours. The routines with try blocks write any caught exception through error_output
 * and return an empty result.
 */
#include "geometry/contour_tests.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/ray_parity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

// Absolute tolerance, in coordinate units, for treating a value as zero: near-parallel
// denominators, points lying on a line, zero-length steps.
constexpr double kTiny = 1e-14;


// Checked access for the routines that index a contour by computed positions: a bad index
// becomes a reported fault instead of a stray read.
const TPointR& At(const ArrayOfRPoints& C, int i) {
  if (i < 0 || i >= int(C.size())) throw std::out_of_range("Point index " + std::to_string(i) + " outside the contour");
  return C[size_t(i)];
}

TPointR Midpoint(const TPointR& a, const TPointR& b) { return {(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

}  // namespace

bool PointInsideContour(const ArrayOfRPoints& C, int high, const TPointR& Q) {
  // A high beyond the array is cut to the last index. Fewer than three points cannot enclose
  // anything.
  high = std::min(high, int(C.size()) - 1);
  if (high + 1 <= 2) return false;
  // The contour is closed for the test; the closing point is read as C[0] rather than copied.
  const bool closed = SamePointR(C[0], C[size_t(high)], 0.001);
  // Example: a square of 5 points with C[4] equal to C[0] gives high 4 and len 5. The same 4
  // points without the repeat give high 3 and len 5 as well, so the segment set always returns to
  // the start.
  const int len = closed ? high + 1 : high + 2;
  if (C[0].X != Q.X) {
    if (closed) return ray_parity::Count([&](int i) -> const TPointR& { return C[size_t(i)]; }, len, Q, ray_parity::AllSegments{len});
    return ray_parity::Count([&](int i) -> const TPointR& { return i <= high ? C[size_t(i)] : C[0]; }, len, Q, ray_parity::AllSegments{len});
  }
  // The first point lies on the ray line, so a vertical run there could straddle the closing
  // point and be counted in two halves that each miss the turn. Start at a vertex off the line.
  const int m = len - 1;  // distinct vertices
  // s becomes the first vertex whose X differs from Q.X. m counts distinct vertices because the
  // closing point, real or virtual, equals C[0].
  int s = 1;
  while (s < m && C[size_t(s)].X == Q.X) ++s;
  if (s == m) {
    // Every vertex on the line: the contour is a vertical line and holds only the points on it.
    double lo = C[0].Y, hi = C[0].Y;
    for (int i = 1; i < m; ++i) {
      lo = std::min(lo, C[size_t(i)].Y);
      hi = std::max(hi, C[size_t(i)].Y);
    }
    return lo <= Q.Y && Q.Y <= hi;
  }
  // The rotated accessor reads C[s] at both index 0 and len - 1, since (s + m) % m is s, so the
  // contour stays closed while starting off the line. Example: m 4 and s 2 read C[2], C[3], C[0],
  // C[1], C[2].
  return ray_parity::Count([&](int i) -> const TPointR& { return C[size_t((s + i) % m)]; }, len, Q, ray_parity::AllSegments{len});
}

// Intersects segments AB and CD by solving A + t(B - A) = C + s(D - C), dividing by the larger of
// AB's components. Both t and s must lie in [0, 1] inclusive, so touching at an endpoint counts.
// Parallel CD or a zero-length AB gives the NotFoundValue pair. Example: A(0,0), B(2,2), C(0,2),
// D(2,0) takes the first branch with k 1, den -4, s 0.5 and t 0.5, and returns (1,1).
TPointR PrusecikUsecek(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D) {
  const TPointR none{NotFoundValue, NotFoundValue};
  const double d1x = B.X - A.X, d1y = B.Y - A.Y, d2x = D.X - C.X, d2y = D.Y - C.Y;
  double t;
  if (std::fabs(d1x) <= kTiny || std::fabs(d1x) <= std::fabs(d1y)) {
    if (std::fabs(d1y) <= kTiny) return none;
    const double k = d1x / d1y;
    const double den = k * d2y - d2x;
    if (std::fabs(den) <= kTiny) return none;
    const double s = ((C.X - A.X) + k * (A.Y - C.Y)) / den;
    // Written as a negated range test so that a NaN s is rejected too.
    if (!(s >= 0 && s <= 1)) return none;
    t = (s * d2y + C.Y - A.Y) / d1y;
  } else {
    const double k = d1y / d1x;
    const double den = k * d2x - d2y;
    if (std::fabs(den) <= kTiny) return none;
    const double s = ((C.Y - A.Y) + k * (A.X - C.X)) / den;
    if (!(s >= 0 && s <= 1)) return none;
    t = (s * d2x + C.X - A.X) / d1x;
  }
  if (!(t >= 0 && t <= 1)) return none;
  return {A.X + t * d1x, A.Y + t * d1y};
}

// Moves centre to the origin and rotates by -a, so the line through centre at angle a becomes the
// X axis and a crossing is a sign change of Y. Only steps k to k+1 are tested, so the closing
// segment counts only if the contour repeats its first point. Hits are ordered by rotated X, which
// is their position along the line, then turned and shifted back.
ArrayOfRPoints LineCrossingsThroughPoint(const ArrayOfRPoints& C, const TPointR& centre, double a) {
  const TPointR origin{0, 0};
  ArrayOfRPoints hits;
  for (size_t k = 0; k + 1 < C.size(); ++k) {
    const TPointR P = RotatePoint2D(-a, origin, {C[k].X - centre.X, C[k].Y - centre.Y});
    const TPointR R = RotatePoint2D(-a, origin, {C[k + 1].X - centre.X, C[k + 1].Y - centre.Y});
    // A vertex within kTiny of the line is taken as it is; the sign test below needs strictly
    // opposite signs.
    if (std::fabs(P.Y) <= kTiny) {
      hits.push_back(P);
    } else if (std::fabs(R.Y) <= kTiny) {
      hits.push_back(R);
    } else if ((P.Y < 0 && R.Y > 0) || (P.Y > 0 && R.Y < 0)) {
      const TPointR lo{std::min(P.X, R.X), 0}, hi{std::max(P.X, R.X), 0};
      TPointR hit = lo;
      // When both ends have nearly the same rotated X, the crossing is taken at that X. Otherwise
      // the segment is intersected with the stretch of the X axis spanning both ends, which must
      // contain the crossing.
      if (hi.X - lo.X >= kTiny) {
        hit = PrusecikUsecek(P, R, lo, hi);
        if (hit.X == NotFoundValue) continue;
      }
      // Y is forced to exactly zero so the point lies on the line before it is turned back.
      hit.Y = 0;
      hits.push_back(hit);
    }
  }
  // Exchange sort by X, quadratic in the number of hits.
  for (size_t i = 0; i < hits.size(); ++i) {
    for (size_t j = i + 1; j < hits.size(); ++j) {
      if (hits[j].X < hits[i].X) std::swap(hits[i], hits[j]);
    }
  }
  for (TPointR& h : hits) {
    const TPointR back = RotatePoint2D(a, origin, h);
    h = {back.X + centre.X, back.Y + centre.Y};
  }
  return hits;
}

// Returns the crossings with the vertical line x = Q.X as points ordered by ShellSortDoubleArray
// on Y. prev starts at the last point so the wrap from last to first is tested too; for a repeated
// closing point that step has zero length and is skipped. Example: square
// (0,0),(2,0),(2,2),(0,2),(0,0) with Q.X 1 gives (1,0) and (1,2).
ArrayOfRPoints VerticalLineCrossings(const ArrayOfRPoints& C, const TPointR& Q) {
  if (C.size() < 3) return {};
  std::vector<double> ys;
  TPointR prev = C.back();
  for (const TPointR& cur : C) {
    if (SamePointR(prev, cur, kTiny)) continue;
    // A vertical edge lying on the line gives both of its ends.
    if (std::fabs(prev.X - cur.X) <= kTiny && std::fabs(Q.X - cur.X) <= kTiny) {
      ys.push_back(prev.Y);
      ys.push_back(cur.Y);
    } else if (prev.X != cur.X && ((prev.X <= Q.X && Q.X < cur.X) || (cur.X <= Q.X && Q.X < prev.X))) {
      ys.push_back(prev.Y + (Q.X - prev.X) * (cur.Y - prev.Y) / (cur.X - prev.X));
    }
    prev = cur;
  }
  ShellSortDoubleArray(ys);
  ArrayOfRPoints out(ys.size());
  for (size_t i = 0; i < ys.size(); ++i) out[i] = {Q.X, ys[i]};
  return out;
}

// Intersects each segment with the line through the origin along (sin phi, cos phi), so phi 0
// points along +Y and phi pi/2 along +X. Each hit stores the point, its signed distance t from the
// origin and the segment index. t is not limited to positive values, so one call finds crossings
// on both sides of the origin; the hits are then ordered by ShellSortCrossingsByZ.
TArrOfPointD4 PrusecikyRadialniPrimky_s_Obrysem(const ArrayOfRPoints& C, double phi) {
  try {
    TArrOfPointD4 hits;
    if (C.size() < 2) return hits;
    const double s = std::sin(phi), c = std::cos(phi);
    for (size_t k = 0; k + 1 < C.size(); ++k) {
      const double x1 = C[k].X, y1 = C[k].Y, x2 = C[k + 1].X, y2 = C[k + 1].Y;
      double t, u;
      // Divides by the larger of the segment's components, as PrusecikUsecek does. A segment
      // parallel to the line gives a near-zero den and is skipped.
      if (std::fabs(x1 - x2) <= kTiny || std::fabs(x2 - x1) <= std::fabs(y2 - y1)) {
        if (std::fabs(y1 - y2) <= kTiny) continue;
        const double h = (x2 - x1) / (y2 - y1);
        const double den = s - h * c;
        if (std::fabs(den) <= kTiny) continue;
        t = (x1 - h * y1) / den;
        u = (t * c - y1) / (y2 - y1);
      } else {
        const double g = (y2 - y1) / (x2 - x1);
        const double den = c - g * s;
        if (std::fabs(den) <= kTiny) continue;
        t = (y1 - g * x1) / den;
        u = (t * s - x1) / (x2 - x1);
      }
      // The segment's start belongs to it and its end does not, so a vertex is hit once.
      if (std::fabs(u) <= kTiny || (u > 0 && u < 1)) hits.push_back({t * s, t * c, t, int32_t(k)});
    }
    if (hits.size() > 1) ShellSortCrossingsByZ(hits);
    return hits;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XProc, function: PrusecikyRadialniPrimky_s_Obrysem; Error: ") + e.what());
    return {};
  }
}

// Picks n split points from n/2 lines through the origin at angles j * 2pi/n. Entry 2j takes the
// last and entry 2j+1 the first of the ordered hits at that angle, with the segment index in the
// third coordinate. Any line with fewer than two hits empties the whole result. Example: n 4 uses
// angles 0 and pi/2 and fills entries 0 to 3.
TBodyProstoru UsekyObrysu(const ArrayOfRPoints& C, int n) {
  try {
    // An odd count would leave one split point without its partner on the opposite side.
    if (n <= 1 || n % 2 != 0) return {};
    TBodyProstoru out(static_cast<size_t>(n));
    const double step = 2 * std::numbers::pi / n;
    for (int j = 0; j < n / 2; ++j) {
      const TArrOfPointD4 hits = PrusecikyRadialniPrimky_s_Obrysem(C, j * step);
      if (hits.size() < 2) return {};
      const TPointD4& far = hits.back();
      const TPointD4& nearSide = hits.front();
      out[size_t(2 * j)] = {far.x, far.y, double(far.i)};
      out[size_t(2 * j + 1)] = {nearSide.x, nearSide.y, double(nearSide.i)};
    }
    return out;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XProc, function: UsekyObrysu; Error: ") + e.what());
    return {};
  }
}

// Cuts contour C into g curves about centre. The contour is shifted so centre is the origin and
// split points come from UsekyObrysu. Curve k runs from split k through the vertices up to split
// k+1, and the last curve closes back to split 0, so each curve ends where the next begins. An odd
// or too small g, or an index rejected by At, gives an empty result.
D2ArrayOfRPoints ObrNaSekvKrv(const ArrayOfRPoints& C, const TPointR& centre, int g) {
  try {
    const int n = int(C.size());
    ArrayOfRPoints W(C.size());
    for (size_t i = 0; i < C.size(); ++i) W[i] = {C[i].X - centre.X, C[i].Y - centre.Y};
    TBodyProstoru S = UsekyObrysu(W, g);
    if (S.empty()) return {};
    for (size_t k = 1; k < S.size(); ++k) {
      // A split on either of the last two segments gets index 0.
      if (S[k].z > n - 3) S[k].z = 0;
    }
    // The first curve always begins at the contour's first vertex.
    S[0] = {W.at(0).X, W.at(0).Y, 0};
    const int last = int(S.size()) - 1;
    if (g > 2) {
      // Curves are kept between len1 and len2 vertices. Example: n 1000 and g 4 give len1
      // Round(166.75) = 167 and len2 375. With the previous split at 0 and this one at 100, the
      // split moves to the midpoint of W[167] and W[168] with index 167.
      const int len1 = Round(0.667 * n / g), len2 = Round(1.5 * n / g);
      for (int k = 1; k <= last; ++k) {
        const int a = Round(S[k - 1].z), b = Round(S[k].z);
        if (b - a < len1) {
          // Capped at n - 2 so that bp + 1 is still a valid index.
          const int bp = std::min(a + len1, n - 2);
          const TPointR m = Midpoint(At(W, bp), At(W, bp + 1));
          S[k] = {m.X, m.Y, double(bp)};
        } else if (b - a > len2) {
          const int bp = a + len2;
          const TPointR m = Midpoint(At(W, bp), At(W, bp + 1));
          S[k] = {m.X, m.Y, double(bp)};
        }
        // If too few vertices remain after the last split, it moves to halfway between the
        // previous split and the end, but not before index n - len1 - 1, and sits on that vertex.
        if (k == last && (n - 1) - S[k].z < len1) {
          const int m = (Round(S[k - 1].z) + n - 1) / 2;
          const int bp = std::max(m, n - len1 - 1);
          S[k] = {At(W, bp).X, At(W, bp).Y, double(bp)};
        }
      }
    }
    D2ArrayOfRPoints curves(S.size());
    for (int k = 0; k <= last; ++k) {
      const int a = Round(S[k].z);
      // The last curve takes vertices up to n - 2, leaving out the closing vertex, and ends at
      // S[0].
      const int b = k < last ? Round(S[k + 1].z) : n - 2;
      const T3DPointR& end = k < last ? S[k + 1] : S[0];
      ArrayOfRPoints& curve = curves[size_t(k)];
      // Room for the start, the b - a inner vertices and the end; at least 2 when b is not past a.
      curve.reserve(size_t(std::max(b - a + 2, 2)));
      curve.push_back({S[k].x + centre.X, S[k].y + centre.Y});
      for (int i = a + 1; i <= b; ++i) curve.push_back({At(W, i).X + centre.X, At(W, i).Y + centre.Y});
      curve.push_back({end.x + centre.X, end.y + centre.Y});
    }
    return curves;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XProc; Function: ObrNaSekvKrv: ") + e.what());
    return {};
  }
}

// L holds a point L0 and, in L[1], the line's direction rather than a second point. Each contour
// segment is intersected with the line L0 + s * L[1]. Crossings are sorted by s, or by |s| when
// absolute is set, and consecutive equal points are merged. Example: square
// (0,0),(2,0),(2,2),(0,2),(0,0) with L0 (1,1) and direction (1,0) gives (2,1) with s 1 and (0,1)
// with s -1.
ArrayOfRPoints PrusecikyPrimkySObrysem(const ArrayOfRPoints& C, const ArrayOfRPoints& L, bool absolute) {
  try {
    if (C.size() <= 2 || L.size() != 2) return {};
    const TPointR L0 = L[0];
    const double dx = L[1].X, dy = L[1].Y;
    if (std::fabs(dx) <= kTiny && std::fabs(dy) <= kTiny) return {};
    TBodyProstoru found;
    for (size_t k = 0; k + 1 < C.size(); ++k) {
      const TPointR A = C[k], B = C[k + 1];
      if (SamePointR(A, B, kTiny)) continue;
      double s;
      if (std::fabs(dx) > kTiny) {
        // A horizontal line and a horizontal segment cannot meet in a single crossing.
        if (std::fabs(dy) <= kTiny && std::fabs(A.Y - B.Y) <= kTiny) continue;
        const double slope = dy / dx;
        const double den = (B.Y - A.Y) - slope * (B.X - A.X);
        if (den == 0) continue;  // parallel
        const double u = ((L0.Y - A.Y) + slope * (A.X - L0.X)) / den;
        if (!(u >= 0 && u <= 1)) continue;
        s = (A.X - L0.X) / dx + u * (B.X - A.X) / dx;
      } else {
        // For a vertical line, vertical segments are parallel and skipped.
        if (A.X == B.X) continue;
        const double u = (L0.X - A.X) / (B.X - A.X);
        if (!(u >= 0 && u <= 1)) continue;
        s = (A.Y - L0.Y) / dy + (L0.X - A.X) * (B.Y - A.Y) / (dy * (B.X - A.X));
      }
      found.push_back({L0.X + s * dx, L0.Y + s * dy, absolute ? std::fabs(s) : s});
    }
    ShellSortSpacePointsByZ(found);
    ArrayOfRPoints out;
    for (const T3DPointR& p : found) {
      if (out.empty() || p.x != out.back().X || p.y != out.back().Y) out.push_back({p.x, p.y});
    }
    return out;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XProx, function: PrusecikyPrimkySObrysem; Error: ") + e.what());
    return {};
  }
}

// With check set, pairs reports whether every non-empty row holds exactly two points; without
// check, pairs is left unchanged. Unless the rows are checked and paired, all points are returned
// as one curve in row order. Otherwise each run of consecutive non-empty rows becomes a closed
// contour: first points forward, second points backward, then the first point again. Example: rows
// (a0,a1), (b0,b1), empty, (c0,c1) give a0, b0, b1, a1, a0; the lone row c gives two points and is
// dropped.
D2ArrayOfRPoints RekonstrukceObrysuZPolePruseciku(const D2ArrayOfRPoints& R, bool check, bool& pairs) {
  try {
    if (std::all_of(R.begin(), R.end(), [](const ArrayOfRPoints& row) { return row.empty(); })) return {};
    if (check) {
      pairs = true;
      for (const ArrayOfRPoints& row : R) {
        if (!row.empty() && row.size() != 2) {
          pairs = false;
          break;
        }
      }
    }
    if (!check || !pairs) {
      ArrayOfRPoints all;
      for (const ArrayOfRPoints& row : R) all.insert(all.end(), row.begin(), row.end());
      return {all};
    }
    D2ArrayOfRPoints out;
    size_t k = 0;
    // At most ten runs are examined, and a dropped run still counts toward the ten.
    for (int runs = 0; runs < 10; ++runs) {
      while (k < R.size() && R[k].empty()) ++k;
      if (k == R.size()) break;
      const size_t first = k;
      while (k < R.size() && !R[k].empty()) ++k;
      ArrayOfRPoints contour;
      for (size_t i = first; i < k; ++i) contour.push_back(R[i][0]);
      for (size_t i = k; i-- > first;) contour.push_back(R[i][1]);
      if (contour.size() < 3) continue;
      contour.push_back(contour.front());
      out.push_back(std::move(contour));
    }
    return out;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XProc, Function: RekonstrukceObrysuZPolePruseciku; Error: ") + e.what());
    return {};
  }
}

// Smallest distance from P to any segment. It is the distance to the perpendicular foot when that
// falls strictly inside the segment, otherwise the distance to the nearer end. With no usable
// segment the result stays 2147483647.
double DistanceToPolyline(const TPointR& P, const ArrayOfRPoints& Polyline) {
  double best = 2147483647.0;
  for (size_t i = 0; i + 1 < Polyline.size(); ++i) {
    const TPointR A = Polyline[i], B = Polyline[i + 1];
    if (SamePointR(P, A, kTiny) && SamePointR(P, B, kTiny)) {
      best = 0;
      continue;
    }
    const double dx = B.X - A.X, dy = B.Y - A.Y;
    // Segments shorter than kTiny on both axes are skipped. A nearly horizontal or vertical one
    // projects along its long axis only.
    const bool flat = std::fabs(dy) <= kTiny, steep = std::fabs(dx) <= kTiny;
    if (flat && steep) continue;
    double t;
    if (flat) {
      t = (P.X - A.X) / dx;
    } else if (steep) {
      t = (P.Y - A.Y) / dy;
    } else {
      t = ((P.X - A.X) * dx + (P.Y - A.Y) * dy) / (dx * dx + dy * dy);
    }
    double d;
    if (t > 0 && t < 1) {
      d = DistancePointToPoint(P, {A.X + t * dx, A.Y + t * dy});
    } else {
      d = std::min(DistancePointToPoint(P, A), DistancePointToPoint(P, B));
    }
    best = std::min(best, d);
  }
  return best;
}

// Finds the point of Contour nearest to P. If it is the foot inside segment i, the foot is
// inserted at i + 1 and Index becomes i + 1. If it is vertex i, Index becomes i and nothing is
// inserted. Index keeps its value when the nearest point is vertex 0 or nothing is nearer than
// 9999.
void VsunutiBoduDoObrysu(const TPointR& P, ArrayOfRPoints& Contour, int32_t& Index) {
  try {
    float best = 9999.0f;
    int position = 0;
    bool inner = false;
    TPointR candidate;
    // The nearest-point search runs in single precision; only the foot point is double.
    for (size_t i = 0; i + 1 < Contour.size(); ++i) {
      const TPointR A = Contour[i], B = Contour[i + 1];
      const float dx = float(B.X - A.X), dy = float(B.Y - A.Y);
      const bool flat = std::fabs(dy) <= 1e-14f, steep = std::fabs(dx) <= 1e-14f;
      if (flat && steep) continue;
      const float ax = float(P.X - A.X), ay = float(P.Y - A.Y);
      float t;
      if (flat) {
        t = ax / dx;
      } else if (steep) {
        t = ay / dy;
      } else {
        t = (ax * dx + ay * dy) / (dx * dx + dy * dy);
      }
      // Outside the segment's interior the distance to its start A is used; its end is tried as
      // the start of the next segment.
      if (t <= 0 || t >= 1) {
        const float d = std::sqrt(ax * ax + ay * ay);
        if (d < best) {
          candidate = A;
          best = d;
          position = int(i);
          inner = false;
        }
      } else {
        const TPointR foot{A.X + double(t) * dx, A.Y + double(t) * dy};
        const double d = DistancePointToPoint(P, foot);
        if (d < best) {
          candidate = foot;
          best = float(d);
          position = int(i) + 1;
          inner = true;
        }
      }
    }
    if (position > 0) {
      Index = position;
      if (inner) Contour.insert(Contour.begin() + position, candidate);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("unit:  XVemrAProcedury, procedure: VsunutiBoduDoObrysu; Error: ") + e.what());
  }
}

// Finds the leftmost and rightmost points where the polyline meets y = Y, skipping segments with
// any coordinate beyond 999999. Only the X of Left and Right is reset to the sentinels, so both
// keep those X values when no segment reaches Y, and the result is then 0. The count grows each
// time either extreme moves and is capped at 2.
int32_t CrossingsWithHorizontal(const ArrayOfRPoints& Polyline, double Y, TPointR& Left, TPointR& Right) {
  constexpr double kFar = 999999.0;
  Left.X = kFar;
  Right.X = -kFar;
  int32_t count = 0;
  for (size_t i = 0; i + 1 < Polyline.size(); ++i) {
    const TPointR A = Polyline[i], B = Polyline[i + 1];
    if (std::fabs(A.X) > kFar || std::fabs(A.Y) > kFar || std::fabs(B.X) > kFar || std::fabs(B.Y) > kFar) continue;
    if ((Y > A.Y && Y > B.Y) || (Y < A.Y && Y < B.Y)) continue;
    TPointR crossing;
    if (std::fabs(A.Y - Y) <= kTiny) {
      crossing = A;
    } else if (std::fabs(B.Y - Y) <= kTiny) {
      crossing = B;
    } else {
      // The interpolated X is rounded to float precision.
      const double x = float(A.X + (B.X - A.X) * (Y - A.Y) / (B.Y - A.Y));
      if (std::fabs(x) > kFar) continue;
      crossing = {x, Y};
    }
    if (crossing.X < Left.X) {
      Left = crossing;
      ++count;
    }
    if (crossing.X > Right.X) {
      Right = crossing;
      ++count;
    }
  }
  return std::min(count, 2);
}

// Returns 2 when every point of B lies inside A, else 1 when every point of A lies inside B, else
// 0; an empty input gives 0. Only the points themselves are tested, each with PointInsideContour
// over the whole other array.
int32_t PolygonContainment(const ArrayOfRPoints& A, const ArrayOfRPoints& B) {
  if (A.empty() || B.empty()) return 0;
  const auto allInside = [](const ArrayOfRPoints& outer, const ArrayOfRPoints& inner) {
    const int high = int(outer.size()) - 1;
    return std::all_of(inner.begin(), inner.end(), [&](const TPointR& p) { return PointInsideContour(outer, high, p); });
  };
  if (allInside(A, B)) return 2;
  if (allInside(B, A)) return 1;
  return 0;
}
