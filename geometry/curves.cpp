/*
 * Resamples, smooths, snaps and measures polylines held as point arrays, sharing no state between
 * calls. ObrysEkvidistBodu chains the others: SnapContourToGrid cleans the points,
 * ContourOrientation decides whether to reverse them, VerticalLineCrossings fixes a reproducible
 * start, and KrvEkvBodu spaces the points by arc length. SegmentaceObrPro3D cuts that result with
 * ObrNaSekvKrv and resamples each piece with KrvEkvBodu again. Routines with a try block turn any
 * exception into one error_output line and an empty or zero result; KrvEkvBodu returns its partly
 * filled array instead.
 */
#include "geometry/curves.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void ReportUnitFault(const char* prefix, const std::exception& e) {
  error_output::WriteLine(std::string(prefix) + e.what());
}

TPointR Shifted(const TPointR& p, double dx, double dy) { return {p.X + dx, p.Y + dy}; }

}  // namespace

double PolylineLength(const ArrayOfRPoints& C) {
  double L = 0;
  for (size_t i = 0; i + 1 < C.size(); ++i) L += DistancePointToPoint(C[i], C[i + 1]);
  return L;
}

// P is the last point placed and V the vertex ahead of it, C[j]. Each step either moves step along
// P-V, or adds whole segments from C[j] on until the step is covered and then interpolates inside
// the last of them. For (0,0), (3,0), (3,4), (0,4), length 10, and N = 6, step is 2: (2,0) lies on
// the first segment, then 1 mm remains to (3,0), so the next point is (3,1).
ArrayOfRPoints KrvEkvBodu(const ArrayOfRPoints& C, int N) {
  ArrayOfRPoints R;
  try {
    if (C.empty()) throw std::invalid_argument("Krv=nil!");
    if (N < 1) return R;
    const double L = PolylineLength(C);
    if (std::fabs(L) <= 1e-4 || C.size() < 4) return ArrayOfRPoints(size_t(N), C[0]);
    R.assign(size_t(N), TPointR{});
    R[0] = C[0];
    if (N == 1) return R;
    const double step = L / (N - 1);
    TPointR P = C[0], V = C[1];
    size_t j = 1;
    for (int k = 1; k <= N - 2; ++k) {
      TPointR A, B;
      double rest;
      const double d = DistancePointToPoint(V, P);
      if (d >= step) {
        A = P;
        B = V;
        rest = step;
      } else {
        // Whole segments are taken until the step is covered.
        double acc = d, u = 0;
        do {
          if (j + 1 >= C.size()) throw std::runtime_error("The curve ended before its length was covered");
          u = DistancePointToPoint(C[j], C[j + 1]);
          acc += u;
          ++j;
        } while (acc < step);
        A = C[j - 1];
        B = C[j];
        // rest is how far into C[j-1]-C[j] the new point lies.
        rest = step - (acc - u);
      }
      TPointR next;
      if (std::fabs(rest) <= 1e-4) {
        next = A;
        V = C[j];
      } else {
        const double t = rest / DistancePointToPoint(B, A);
        if (t < 0 || t > 1) throw std::runtime_error("(tt<0) or (tt>1) !");
        next = {A.X + t * (B.X - A.X), A.Y + t * (B.Y - A.Y)};
        V = B;
      }
      P = next;
      R[size_t(k)] = next;
    }
    R[size_t(N - 1)] = C.back();
    return R;
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc; Function: KrvEkvBodu: ", e);
    return R;  // the points placed so far
  }
}

ArrayOfRPoints ObrysEkvidistBodu(const ArrayOfRPoints& C, int N) {
  int k = -1;
  int highW = -1;
  try {
    ArrayOfRPoints D = SnapContourToGrid(C, 0.001);
    if (D.size() < 3) return {};
    if (!ContourOrientation(D)) std::reverse(D.begin(), D.end());
    if (N == 0) N = Round(PolylineLength(D));
    if (!SamePointR(C.front(), C.back(), 0.001)) return KrvEkvBodu(D, N);

    // A closed contour starts at a reproducible place: the lowest crossing of the vertical
    // through the centre of its bounding box (moved right while the crossings are odd).
    const TPointR M = RectRCentre(BoundingRectR(D));
    ArrayOfRPoints W(D.size());
    for (size_t i = 0; i < D.size(); ++i) W[i] = Shifted(D[i], -M.X, -M.Y);
    highW = int(W.size()) - 1;
    double x0 = 0;
    ArrayOfRPoints S = VerticalLineCrossings(W, {x0, 0});
    // The vertical moves 1 mm right at a time while its crossing count is odd; no crossing at all
    // gives an empty result.
    while (S.size() % 2 == 1) {
      x0 += 1;
      S = VerticalLineCrossings(W, {x0, 0});
    }
    if (S.empty()) return {};
    const TPointR S0 = S[0];

    int start = -1;
    // S0 lies on segment s when the cross product of W[s]->W[s+1] with W[s]->S0, not divided by
    // the segment length, is within 1e-6 and the position along the segment is in [0, 1]. The
    // first such segment wins.
    for (int s = 0; s < highW && start < 0; ++s) {
      k = s;
      const double dx = W[s + 1].X - W[s].X, dy = W[s + 1].Y - W[s].Y;
      if (dx == 0 && dy == 0) continue;
      if (std::fabs(dy * (S0.X - W[s].X) - dx * (S0.Y - W[s].Y)) > 1e-6) continue;
      const double along = dx != 0 ? (S0.X - W[s].X) / dx : (S0.Y - W[s].Y) / dy;
      if (along >= 0 && along <= 1) start = s;
    }
    if (start < 0) throw std::runtime_error("The distribution curve of the sections failed");

    ArrayOfRPoints contour;
    if (SamePointR(W[0], S0, 1e-14)) {
      contour = W;
    } else {
      contour.reserve(W.size() + 1);
      // The loop is rebuilt from S0: W[start+1] to the closing point, then W[1] to W[start], then
      // S0 again to close it. W[0] is left out because W[highW] already repeats it.
      contour.push_back(S0);
      for (k = start + 1; k <= highW; ++k) contour.push_back(W[size_t(k)]);
      for (k = 1; k <= start; ++k) contour.push_back(W[size_t(k)]);
      contour.push_back(S0);
    }
    ArrayOfRPoints R = KrvEkvBodu(contour, N);
    for (TPointR& p : R) p = Shifted(p, M.X, M.Y);
    return R;
  } catch (const std::exception& e) {
    error_output::WriteLine("Unit: XProc; Function: ObrysEkvidistBodu: " + std::string(e.what()) + "(k=" +
                            std::to_string(k) + "; high(TObr)=" + std::to_string(highW) + ")");
    return {};
  }
}

// Pieces before the last are resampled to q + 1 points and the last to q + r. Each piece after the
// first drops its start, which it shares with the previous end. For N = 140 and g = 4: q = 35, r =
// 0, and the pieces add 36, 35, 35 and 34 points, 140 in all when none is empty.
ArrayOfRPoints SegmentaceObrPro3D(const ArrayOfRPoints& C, int N, int g) {
  try {
    if (C.empty()) throw std::invalid_argument("Input data error (Obr=nil)!");
    if (g < 1 || (g > 1 && g % 2 != 0)) throw std::invalid_argument("The segment count must be 1 or even");
    if (g == 1 || PolylineLength(C) < 2) return ObrysEkvidistBodu(C, N);
    const TPointR M = RectRCentre(BoundingRectR(C));
    const ArrayOfRPoints E = ObrysEkvidistBodu(C, N);
    const D2ArrayOfRPoints curves = ObrNaSekvKrv(E, M, g);
    const int q = N / g, r = N % g;
    ArrayOfRPoints out;
    bool first = true;
    for (size_t k = 0; k < curves.size(); ++k) {
      if (curves[k].empty()) continue;
      const ArrayOfRPoints part = KrvEkvBodu(curves[k], k + 1 == curves.size() ? q + r : q + 1);
      if (part.empty()) continue;
      // Each curve after the first starts where the previous one ended.
      out.insert(out.end(), part.begin() + (first ? 0 : 1), part.end());
      first = false;
    }
    return out;
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc; Function: SegmentaceObrPro3D: ", e);
    return {};
  }
}

// Each pass reads a copy f of the previous values, so new means never feed their neighbours within
// a pass. Each end takes the mean of the three values at its end. The values 0, 3, 6, 0 become 3,
// 3, 3, 3 in one pass.
TFunkceR SmoothCurve(const TFunkceR& T, int passes) {
  try {
    if (T.empty()) return {};
    if (T.size() < 3) throw std::invalid_argument("A table to smooth needs at least three entries");
    TFunkceR R = T;
    const size_t n = T.size();
    std::vector<double> f(n);
    for (int p = 0; p < passes; ++p) {
      for (size_t i = 0; i < n; ++i) f[i] = R[i].f;
      R[0].f = (f[0] + f[1] + f[2]) / 3;
      R[n - 1].f = (f[n - 1] + f[n - 2] + f[n - 3]) / 3;
      for (size_t i = 1; i + 1 < n; ++i) R[i].f = (f[i - 1] + f[i] + f[i + 1]) / 3;
    }
    return R;
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc, function: SmoothCurve; Error: ", e);
    return {};
  }
}

// Indices past either end wrap with period n - 1, so the closing duplicate is not counted twice.
// With n = 25 and w = 5, point 0 averages points 22, 23, 0, 1 and 2.
ArrayOfRPoints SmoothCurve(const ArrayOfRPoints& C, int passes, int w, bool all) {
  try {
    const int n = int(C.size());
    if (passes < 1 || n <= 20) return C;
    if (w < 1) throw std::invalid_argument("The smoothing window must hold at least one point");
    if (w % 2 == 0) ++w;
    if (n < w) return {};
    const int h = w / 2, m = all ? 0 : h;
    const bool closed = std::fabs(C[n - 1].X - C[0].X) < 0.01 && std::fabs(C[n - 1].Y - C[0].Y) < 0.01;
    ArrayOfRPoints W = C, R(C.size());
    for (int p = 0; p < passes; ++p) {
      if (p > 0) {
        // The start of a closed contour moves on by one point per pass.
        for (int i = 0; i + 1 < n; ++i) W[i] = R[i + 1];
        W[n - 1] = R[1];
      }
      for (int i = 0; i < n; ++i) {
        if (i < m || i > n - 1 - m) {
          R[i] = W[i];
          continue;
        }
        double sx = 0, sy = 0;
        for (int j = i - h; j <= i + h; ++j) {
          const int jj = j < 0 ? j + n - 1 : (j > n - 1 ? j - (n - 1) : j);
          sx += W[jj].X;
          sy += W[jj].Y;
        }
        R[i] = {sx / w, sy / w};
      }
      if (closed) R[n - 1] = R[0];
    }
    return R;
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc, function: SmoothCurve; Error: ", e);
    return {};
  }
}

// A window that would cross an end is cut to the h + 1 values at that end, so end values average
// fewer values. For n = 5 and w = 3, the first result is the mean of v0 and v1, and the middle
// ones are means of three values. An even w shrinks by one.
std::vector<double> SmoothCurve(const std::vector<double>& V, int passes, int w) {
  try {
    const int n = int(V.size());
    if (n == 0 || w <= 2) return {};
    if (w % 2 == 0) --w;
    const int h = w / 2;
    std::vector<double> cur = V, R(V.size());
    for (int p = 0; p < passes; ++p) {
      for (int i = 0; i < n; ++i) {
        int lo = i - h, hi = i + h;
        if (lo < 0) {
          lo = 0;
          hi = h;
        }
        if (hi > n - 1) {
          hi = n - 1;
          lo = n - 1 - h;
        }
        lo = std::max(lo, 0);  // a window wider than the whole array takes the whole array
        double s = 0;
        for (int j = lo; j <= hi; ++j) s += cur[j];
        R[i] = s / (hi - lo + 1);
      }
      cur.swap(R);
    }
    return cur;
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc, function: SmoothCurve; Error: ", e);
    return {};
  }
}

ArrayOfRPoints SnapPointsToGrid(const ArrayOfRPoints& C, double step) {
  ArrayOfRPoints out(C.size());
  // nearbyint rounds halves to even, as Round does, without an integer range limit.
  for (size_t i = 0; i < C.size(); ++i) out[i] = {std::nearbyint(C[i].X / step) * step, std::nearbyint(C[i].Y / step) * step};
  if (!C.empty() && SamePointR(C.front(), C.back(), 0.001)) out.back() = out.front();
  return out;
}

ArrayOfRPoints SnapContourToGrid(const ArrayOfRPoints& C, double e) {
  if (C.empty()) return {};
  const ArrayOfRPoints G = SnapPointsToGrid(C, 10 * e);
  ArrayOfRPoints out{G[0]};
  for (size_t p = 1; p < G.size(); ++p) {
    if (!SamePointR(G[p], out.back(), e)) out.push_back(G[p]);
  }
  if (out.size() == 1) return {};
  // Closure follows the unsnapped ends. When they were within e, the first point is appended if
  // the ends now lie more than e times the square root of 2 apart, and the last point is then set
  // to the first in either case.
  if (DistancePointToPoint(C.front(), C.back()) < e) {
    if (DistancePointToPoint(out.front(), out.back()) > e * std::sqrt(2.0)) out.push_back(out.front());
    out.back() = out.front();
  }
  return out;
}

// The middle of every triple of consecutive points sharing an exact X or an exact Y is dropped.
// This is judged on C itself, and the first and last points always stay: (0,0), (1,0), (2,0),
// (2,1), (2,2) becomes (0,0), (2,0), (2,2). Four points or fewer come back as they are.
ArrayOfRPoints RemoveAxisCollinearPoints(const ArrayOfRPoints& C) {
  const size_t n = C.size();
  if (n <= 4) return C;
  std::vector<bool> keep(n, true);
  for (size_t i = 0; i + 2 < n; ++i) {
    const TPointR &a = C[i], &b = C[i + 1], &c = C[i + 2];
    if ((a.X == b.X && b.X == c.X) || (a.Y == b.Y && b.Y == c.Y)) keep[i + 1] = false;
  }
  ArrayOfRPoints out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(C[i]);
  }
  return out;
}

// Uses the left-most vertex, the first of least X with the closing point left out. In the y-up
// frame a clockwise contour leaves that vertex upwards, so the result is true when the edge to the
// previous neighbour runs below the edge to the next. For (0,0), (0,1), (1,1), (1,0), (0,0): k =
// 0, next is (0,1) and previous is (1,0), so the result is true.
bool ContourOrientation(const ArrayOfRPoints& C) {
  const int n = int(C.size());
  if (n <= 3 || DistancePointToPoint(C[0], C[n - 1]) > 0.01) return true;
  int k = -1;
  double minX = 99999999.0;
  for (int i = 0; i <= n - 2; ++i) {
    if (C[i].X < minX) {
      minX = C[i].X;
      k = i;
    }
  }
  if (k < 0) return true;
  int nx = k + 1, pv = k == 0 ? n - 2 : k - 1;
  int wraps = 0;
  // Neighbours in the same direction as each other (or on the left-most point) say nothing.
  while (AngleBetweenVectors(C[k], C[nx], C[k], C[pv]) == 0) {
    if (++nx >= n - 1) {
      nx = 0;
      if (++wraps > 2) return true;
    }
    if (--pv <= 0) pv = n - 1;
  }
  double dxn = C[nx].X - C[k].X, dyn = C[nx].Y - C[k].Y;
  double dxp = C[pv].X - C[k].X, dyp = C[pv].Y - C[k].Y;
  const bool bothAbove = C[nx].Y > C[k].Y && C[pv].Y > C[k].Y;
  const bool bothBelow = C[nx].Y < C[k].Y && C[pv].Y < C[k].Y;
  if (bothAbove || bothBelow) {
    // Compare the two heights at the same horizontal distance from the left-most point.
    if (dxp <= dxn) {
      dyn = dyn * dxp / dxn;
    } else {
      dyp = dyp * dxn / dxp;
    }
    return dyp < dyn;
  }
  return C[pv].Y < C[nx].Y;
}

// Samples a 4 mm grid from 2 mm below and left of the bounding box to past its top and right. For
// Bottom 0 and Top 10, rows = 10 / 4 + 1 = 3 by integer division, and the rows lie at y = -2, 2, 6
// and 10.
TPointR ContourInteriorCentroid(const ArrayOfRPoints& C) {
  const TRectR B = BoundingRectR(C);
  if (!std::isfinite(B.Left) || !std::isfinite(B.Right) || !std::isfinite(B.Top) || !std::isfinite(B.Bottom)) {
    return {kNaN, kNaN};
  }
  const long long rows = static_cast<long long>(std::ceil(B.Top) - std::floor(B.Bottom)) / 4 + 1;
  const long long cols = static_cast<long long>(std::ceil(B.Right) - std::floor(B.Left)) / 4 + 1;
  const int high = int(C.size()) - 1;
  double sx = 0, sy = 0;
  long long count = 0;
  for (long long i = 0; i <= rows; ++i) {
    for (long long j = 0; j <= cols; ++j) {
      const TPointR p{B.Left + 4.0 * double(j) - 2, B.Bottom + 4.0 * double(i) - 2};
      if (PointInsideContour(C, high, p)) {
        sx += p.X;
        sy += p.Y;
        ++count;
      }
    }
  }
  if (count == 0) return {kNaN, kNaN};
  return {sx / double(count), sy / double(count)};
}

TPointR ContourVertexMean(const ArrayOfRPoints& C) {
  if (C.empty()) return {kNaN, kNaN};
  double sx = 0, sy = 0;
  for (size_t i = 0; i + 1 < C.size(); ++i) {
    sx += C[i].X;
    sy += C[i].Y;
  }
  const double n = double(C.size() - 1);
  return {sx / n, sy / n};
}

// Every point counts, the closing one included, so a closed contour weights its first vertex
// twice.
double PrumernaVzdalenostBoduOdBoduObrysu(const ArrayOfRPoints& C, const TPointR& Q) {
  try {
    double s = 0;
    for (const TPointR& p : C) s += DistancePointToPoint(p, Q);
    return s / double(C.size());
  } catch (const std::exception& e) {
    ReportUnitFault("Unit: XProc, Function: PrumernaVzdalenostBoduOdBoduObrysu; Error: ", e);
    return 0;
  }
}
