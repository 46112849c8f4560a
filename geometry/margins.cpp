#include "geometry/margins.h"

#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "geometry/polygon_boolean.h"
#include "geometry/transforms3d.h"

#include <algorithm>
#include <cmath>
#include <exception>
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

// Margin points of vertices 0..n-2 of W with the neighbours of a closed contour.
ArrayOfRPoints ClosedMarginPoints(const TDvojiceBodu3DR& D, const ArrayOfRPoints& W) {
  const int n = int(W.size());
  ArrayOfRPoints M;
  if (n < 3) return M;
  M.reserve(size_t(n));
  for (int i = 0; i <= n - 2; ++i) {
    const int p = i == 0 ? n - 2 : i - 1;
    M.push_back(MarginPoint(D, &W[size_t(p)], W[size_t(i)], &W[size_t(i) + 1]));
  }
  return M;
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
    const bool shrinking = D[0].x + D[0].y + D[1].x + D[1].y < 0;
    const bool closed = SamePointR(C.front(), C.back(), 0.001);
    ArrayOfRPoints W = ClockwiseCopy(C);
    Prekrizeni(W);
    W = ResampledForMargin(W);
    ArrayOfRPoints M = closed ? ClosedMarginPoints(D, W) : OpenMarginPoints(D, W);
    if (shrinking) KeepInside(M, W);
    M = FinishedMarginCurve(std::move(M), closed);
    if (M.empty()) return result;
    M = SmoothCurve(M, 1, 3, closed);
    W.insert(W.end(), M.rbegin(), M.rend());
    if (DistancePointToPoint(W.back(), W.front()) > 0.1) W.push_back(W.front());
    W.back() = W.front();
    result = std::move(W);
  } catch (const std::exception& e) {
    ReportGeometryUnitError("Lm2D", e.what());
  }
  return result;
}

D2ArrayOfRPoints Lm2D(const TDvojiceBodu3DR& D, const D2ArrayOfRPoints& K) {
  D2ArrayOfRPoints result;
  try {
    const bool shrinking = D[0].x + D[0].y + D[1].x + D[1].y < 0;
    const double sA = std::fabs(D[0].x + D[0].y), sB = std::fabs(D[1].x + D[1].y);
    D2ArrayOfRPoints margins;
    for (const ArrayOfRPoints& curve : K) {
      if (curve.size() < 4) continue;
      ArrayOfRPoints W = ClockwiseCopy(curve);
      Prekrizeni(W);
      W = ResampledForMargin(W);
      if (shrinking) {
        const TRectR r = BoundingRectR(W);
        // A curve that the margin would close up gets none.
        if (!(r.Right - r.Left - sA > 1e-14 && r.Top - r.Bottom - sB > 1e-14)) continue;
      }
      ArrayOfRPoints M = ClosedMarginPoints(D, W);
      if (shrinking) KeepInside(M, W);
      const bool closed = DistancePointToPoint(curve.back(), curve.front()) < 1e-5;
      M = FinishedMarginCurve(std::move(M), closed);
      if (!M.empty()) margins.push_back(std::move(M));
    }
    result = UnionOfCurveSet(margins);
  } catch (const std::exception& e) {
    ReportGeometryUnitError("Lm2D", e.what());
  }
  return result;
}

ArrayOfRPoints MarginOfContour(const TDvojiceBodu3DR& D, const ArrayOfRPoints& C) { return Lm2D(D, C); }

D2ArrayOfRPoints UniformMarginOfCurveSet(double m, const D2ArrayOfRPoints& K) {
  const TDvojiceBodu3DR D{T3DPointR{m, m, 0}, T3DPointR{m, m, 0}};
  return Lm2D(D, K);
}
