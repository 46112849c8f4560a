/*
 * Builds closed outlines around several curves by sweeping horizontal lines across them, and
 * scales, blends and re-starts closed contours. Pruseciky_Y finds the outermost meets of all
 * curves with one line, CollectOutline gathers them over ascending heights, and UpravObrysu folds
 * the left/right pairs into one loop. InterpolaceKrivky resamples two contours, aligns their
 * starts with AlignContourStart and blends them point by point. Exceptions become one line through
 * ReportGeometryUnitError, and whatever was built is returned.
 */
#include "geometry/envelopes.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/points.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

void ReportGeometryUnitError(std::string_view routine, std::string_view message) noexcept {
  try {
    error_output::WriteLine("unit YProc, function " + std::string(routine) + "; Error: " + std::string(message));
  } catch (...) {
    // Writing the error line never fails the routine that writes it.
  }
}

// Segments whose y-range includes y count: horizontal ones with both ends, others with their
// interpolated x. Each curve's extremes replace a side of P only when strictly further out than
// its current value, which starts at 99999 or -99999. A curve that spans nothing keeps lo at 99999
// and so leaves P alone.
bool Pruseciky_Y(const D2ArrayOfRPoints& K, double y, TDvojiceBoduReal& P) {
  bool found = false;
  try {
    P[0].X = 99999;
    P[1].X = -99999;
    for (const ArrayOfRPoints& curve : K) {
      if (curve.empty()) continue;
      double lo = 99999, hi = -99999;
      for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const TPointR& a = curve[i];
        const TPointR& b = curve[i + 1];
        if (!((a.Y <= y && y <= b.Y) || (b.Y <= y && y <= a.Y))) continue;
        found = true;
        if (std::fabs(a.Y - b.Y) <= 1e-14) {
          const double l = std::min(a.X, b.X), h = std::max(a.X, b.X);
          if (l < lo) lo = l;
          if (h > hi) hi = h;
        } else {
          const double x = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
          if (x < lo) lo = x;
          if (x > hi) hi = x;
        }
      }
      if (lo < P[0].X) P[0] = {lo, y};
      if (hi > P[1].X) P[1] = {hi, y};
    }
  } catch (const std::exception& e) {
    ReportGeometryUnitError("Pruseciky_Y", e.what());
  }
  return found;
}

// Odd indices in order, then even indices in reverse, turn pairs laid out one line after another
// into a loop up one side and back down the other. The first point is appended when the ends
// differ. For example, a, b, c, d, e, f becomes b, d, f, e, c, a, b; one or two points are only
// closed.
void UpravObrysu(ArrayOfRPoints& W) {
  try {
    if (W.size() > 2) {
      ArrayOfRPoints R;
      R.reserve(W.size() + 1);
      for (size_t i = 1; i < W.size(); i += 2) R.push_back(W[i]);
      for (size_t i = (W.size() - 1) / 2 * 2 + 2; i >= 2; i -= 2) R.push_back(W[i - 2]);
      W = std::move(R);
    }
    if (!W.empty() && (W.back().X != W.front().X || W.back().Y != W.front().Y)) W.push_back(W.front());
  } catch (const std::exception& e) {
    ReportGeometryUnitError("UpravObrysu", e.what());
  }
}

namespace {

// The pairs of extreme meets of the given lines, turned into a closed outline.
template <typename LineHeight>
void CollectOutline(const D2ArrayOfRPoints& curves, int first, int last, LineHeight height, ArrayOfRPoints& outline) {
  TDvojiceBoduReal P{};
  for (int k = first; k <= last; ++k) {
    if (Pruseciky_Y(curves, height(k), P)) {
      outline.push_back(P[0]);
      outline.push_back(P[1]);
    }
  }
  if (!outline.empty()) UpravObrysu(outline);
  if (outline.size() < 2) outline.clear();
}

}  // namespace

// Lines every s = min(H / 100, 5) mm run from yMin - s to yMin + n·s, never fewer than 103 of
// them. H = 1000 gives s = 5, n = 201 and 203 lines; H = 50 gives s = 0.5.
ArrayOfRPoints Obalka_Obrysu(const ArrayOfRPoints& A, const ArrayOfRPoints& B) {
  ArrayOfRPoints outline;
  try {
    if (A.empty() || B.empty()) return outline;
    double yMin = 999999, yMax = -999999;
    for (const ArrayOfRPoints* c : {&A, &B}) {
      for (const TPointR& p : *c) {
        if (p.Y < yMin) yMin = p.Y;
        if (p.Y > yMax) yMax = p.Y;
      }
    }
    const D2ArrayOfRPoints curves{A, B};
    const double H = yMax - yMin;
    if (!(H > 0)) {
      // Every point at one height: the outline of that one line.
      CollectOutline(curves, 0, 0, [&](int) { return yMin; }, outline);
      return outline;
    }
    const double s = std::min(H / 100, 5.0);
    const int n = Round(H / s) + 1;
    CollectOutline(curves, -1, n, [&](int k) { return yMin + k * s; }, outline);
  } catch (const std::exception& e) {
    ReportGeometryUnitError("Obalka_Obrysu", e.what());
  }
  return outline;
}

// Here the spacing is whole millimetres, s = min(Round(range / 100 + 1), 5), and C is swept
// together with K. yMin 0 and yMax 300 give s = 4, last = 77, and lines at -4, 0, ..., 308.
ArrayOfRPoints Obalka_Obrysu(const D2ArrayOfRPoints& K, const ArrayOfRPoints& C, double yMin, double yMax) {
  ArrayOfRPoints outline;
  try {
    if (K.empty() || C.empty()) return outline;
    D2ArrayOfRPoints curves = K;
    curves.push_back(C);
    const int s = std::min(Round((yMax - yMin) / 100 + 1), 5);
    if (s <= 0) return outline;  // yMax far below yMin: no line spacing follows
    const int last = Round((yMax - yMin) / s) + 2;
    outline.reserve(600);
    CollectOutline(curves, -1, last, [&](int m) { return yMin + double(m * s); }, outline);
  } catch (const std::exception& e) {
    ReportGeometryUnitError("Obalka_Obrysu", e.what());
  }
  return outline;
}

// Takes from each non-empty curve its first right-most and first left-most point. UpravObrysu then
// links the left-most points in curve order and the right-most ones back. yMin and yMax receive
// the extent of every point.
ArrayOfRPoints OutlineFromCurveExtremes(const D2ArrayOfRPoints& K, double& yMin, double& yMax) {
  if (K.empty()) return {};
  yMin = 9999;
  yMax = -9999;
  ArrayOfRPoints outline;
  for (const ArrayOfRPoints& curve : K) {
    if (curve.empty()) continue;
    TPointR right{-9999, 0}, left{9999, 0};
    for (const TPointR& p : curve) {
      if (p.X > right.X) right = p;
      if (p.X < left.X) left = p;
      if (p.Y < yMin) yMin = p.Y;
      if (p.Y > yMax) yMax = p.Y;
    }
    if (right.X >= left.X) {
      outline.push_back(right);
      outline.push_back(left);
    }
  }
  if (outline.empty()) return outline;
  UpravObrysu(outline);
  if (!SamePointR(outline.front(), outline.back(), 1e-14)) outline.push_back(outline.front());
  return outline;
}

ArrayOfRPoints ExtrapolaceObrysu(const TPointR& shift, const ArrayOfRPoints& C, double f) {
  ArrayOfRPoints R;
  try {
    if (C.empty()) return R;
    // The vertex mean leaves out the closing point, so a lone point is its own mean.
    const TPointR M = C.size() == 1 ? C[0] : ContourVertexMean(C);
    R.reserve(C.size());
    for (const TPointR& p : C) R.push_back({f * (p.X - M.X) + M.X + shift.X, f * (p.Y - M.Y) + M.Y + shift.Y});
  } catch (const std::exception& e) {
    ReportGeometryUnitError("ExtrapolaceObrysu", e.what());
  }
  return R;
}

// w = 0 gives A's resampled points and w = 1 gives B's. AlignContourStart may insert a point into
// either contour, so points pair by index up to the shorter one.
ArrayOfRPoints InterpolaceKrivky(const ArrayOfRPoints& A, const ArrayOfRPoints& B, double w) {
  ArrayOfRPoints R;
  try {
    ArrayOfRPoints RA = ObrysEkvidistBodu(A, ContourResamplingCount);
    ArrayOfRPoints RB = ObrysEkvidistBodu(B, ContourResamplingCount);
    if (RA.empty() || RB.empty()) return R;
    const TRectR ra = BoundingRectR(RA), rb = BoundingRectR(RB);
    const double hA = std::fabs(ra.Top - ra.Bottom), hB = std::fabs(rb.Top - rb.Bottom);
    const double wA = std::fabs(ra.Right - ra.Left), wB = std::fabs(rb.Right - rb.Left);
    const double rH = std::max(hA / hB, hB / hA);
    const double rW = std::max(wA / wB, wB / wA);
    // Starts are aligned across the dimension in which the two contours differ less.
    const int mode = rW > rH ? -3 : -4;
    AlignContourStart(RA, mode);
    AlignContourStart(RB, mode);
    const size_t N = std::min(RA.size(), RB.size());
    R.resize(N);
    for (size_t k = 0; k < N; ++k) {
      R[k] = {(1 - w) * RA[k].X + w * RB[k].X, (1 - w) * RA[k].Y + w * RB[k].Y};
    }
    if (N > 0) R.back() = R.front();
  } catch (const std::exception& e) {
    ReportGeometryUnitError("InterpolaceKrivky", e.what());
  }
  return R;
}

// Rotates the closed contour so the chosen vertex comes first, dropping the old closing copy: a,
// b, c, d, a with index 2 becomes c, d, a, b, c. Mode -1 picks the left-most vertex and -2 the
// lowest. Mode -3 takes the left-most crossing with the horizontal through the middle of the Y
// range, and -4 the lowest crossing with the vertical through the middle of the X range; both are
// placed into C by VsunutiBoduDoObrysu. Other modes are used as the index itself.
void AlignContourStart(ArrayOfRPoints& C, int mode) {
  const int n = int(C.size());
  if (n < 2) return;
  int index = mode;
  if (mode == -1 || mode == -2) {
    index = 0;
    for (int i = 1; i <= n - 2; ++i) {
      const TPointR& p = C[size_t(i)];
      const TPointR& b = C[size_t(index)];
      const bool better = mode == -1 ? (p.X < b.X || (p.X == b.X && p.Y < b.Y)) : (p.Y < b.Y || (p.Y == b.Y && p.X < b.X));
      if (better) index = i;
    }
  } else if (mode == -3 || mode == -4) {
    double lo = mode == -3 ? C[0].Y : C[0].X, hi = lo;
    for (int i = 1; i <= n - 2; ++i) {
      const double v = mode == -3 ? C[size_t(i)].Y : C[size_t(i)].X;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const double mid = (lo + hi) / 2;
    const ArrayOfRPoints hits =
        mode == -3 ? LineCrossingsThroughPoint(C, {0, mid}, 0) : CrossingsWithVerticalLine(C, {mid, 0});
    index = -1;
    if (!hits.empty()) {
      index = 0;  // stays 0 when the point is nearest the first vertex: nothing to move
      VsunutiBoduDoObrysu(hits[0], C, index);
    }
  }
  const int m = int(C.size());
  if (index <= 0 || index >= m - 1) return;
  ArrayOfRPoints R;
  R.reserve(size_t(m));
  R.insert(R.end(), C.begin() + index, C.end() - 1);
  R.insert(R.end(), C.begin(), C.begin() + index);
  R.push_back(R.front());
  C = std::move(R);
}

ArrayOfRPoints CrossingsWithVerticalLine(const ArrayOfRPoints& C, const TPointR& Q) { return VerticalLineCrossings(C, Q); }

// The zeroed 254-byte buffer is given only 253 bytes, so a terminating zero always remains. A
// failing call gives an empty string.
QString GetComputerNameText() {
  char name[254] = {};
  if (gethostname(name, 253) != 0) return {};
  return QString::fromLocal8Bit(name, qsizetype(strnlen(name, 253)));
}
