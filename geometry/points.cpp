/*
 * Implements plane and space helpers: point rotation, rectangle tests and measures, distances, a
 * triangle marker, arc and angle routines, and in-place Shell sorts. The rectangles are built as
 * {Left, Top, Right, Bottom}, so the union and bounding routines produce that layout. The arc
 * routines convert radians to degrees with kDeg, place each angle in a lower or an upper
 * half-turn, and let that pair of halves choose the formula. ArcSpanDegrees and ArcFirstAngle
 * catch exceptions, report them and return 0, while UpravaUhlu writes its own error line. The
 * sorts share one gap-halving template with a key function per element type, and nothing keeps
 * state between calls.
 */
#include "geometry/points.h"

#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

TPointR RotatePoint2D(double a, const TPointR& C, const TPointR& P) {
  const double dx = P.X - C.X, dy = P.Y - C.Y;
  const double c = std::cos(a), s = std::sin(a);
  // Example: a = pi/2 and P one unit right of C gives C.X, C.Y - 1, a quarter turn clockwise.
  return {C.X + dx * c + dy * s, C.Y + dy * c - dx * s};
}

bool PointInRectR(const TRectR& R, const TPointR& P) {
  return R.Left <= P.X && P.X <= R.Right && R.Bottom <= P.Y && P.Y <= R.Top;
}

bool PointInIntRect(const TRect& R, const TPoint& P) {
  return R.Left <= P.X && P.X <= R.Right && R.Bottom <= P.Y && P.Y <= R.Top;
}

bool SamePointR(const TPointR& P, const TPointR& Q, double e) {
  return std::fabs(P.X - Q.X) <= e && std::fabs(P.Y - Q.Y) <= e;
}

bool Same3DPoint(const T3DPointR& P, const T3DPointR& Q, double e) {
  return std::fabs(P.x - Q.x) <= e && std::fabs(P.y - Q.y) <= e && std::fabs(P.z - Q.z) <= e;
}

double DistancePointToPoint(const TPointR& P, const TPointR& Q) { return std::hypot(P.X - Q.X, P.Y - Q.Y); }

double DistancePointToLine(const TPointR& P, const TPointR& A, const TPointR& B) {
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  if (dx == 0 && dy == 0) return NotFoundValue;
  if (dx != 0) return std::fabs(-dx * (P.X - A.X) + dy * (P.Y - A.Y)) / std::sqrt(dx * dx + dy * dy);
  // A vertical A->B uses the distance from the horizontal line through A; for A = (0,0), B =
  // (0,5), P = (3,2) this gives 2.
  return std::fabs(P.Y - A.Y);
}

double DistancePointToSegment(const TPointR& P, const TPointR& A, const TPointR& B) {
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  // A segment counts as wide or tall only if it spans at least 0.1 mm in that axis; a segment that
  // is only one of these is projected along that axis alone.
  const bool wide = std::fabs(dx) >= 0.1, tall = std::fabs(dy) >= 0.1;
  if (!wide && !tall) return DistancePointToPoint(P, A);
  double h;
  if (wide && tall) {
    h = ((P.X - A.X) * dx + (P.Y - A.Y) * dy) / (dx * dx + dy * dy);
  } else if (tall) {
    h = (P.Y - A.Y) / dy;
  } else {
    h = (P.X - A.X) / dx;
  }
  // Inside the segment: the perpendicular distance from the line through A and B.
  if (0 < h && h < 1) return std::fabs(dy * (P.X - A.X) - dx * (P.Y - A.Y)) / std::sqrt(dx * dx + dy * dy);
  // With h at or beyond 0 or 1, the nearer endpoint decides; for A = (0,0), B = (10,0), P =
  // (12,3), h = 1.2 and the result is |PB| = about 3.61.
  return std::min(DistancePointToPoint(P, A), DistancePointToPoint(P, B));
}

TRectR BoundingRectR(const ArrayOfRPoints& C) {
  if (C.empty()) return {};
  TRectR r{C[0].X, C[0].Y, C[0].X, C[0].Y};
  for (const TPointR& p : C) {
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::min(r.Bottom, p.Y);
    r.Top = std::max(r.Top, p.Y);
  }
  return r;
}

TRectR BoundingRectRSet(const D2ArrayOfRPoints& K) {
  if (K.empty()) return {};
  // Extremes start inverted so that the first point sets every side; if every curve is empty the
  // rectangle stays inverted rather than all zero.
  TRectR r{2147483647.0, -2147483648.0, -2147483648.0, 2147483647.0};
  for (const ArrayOfRPoints& c : K) {
    for (const TPointR& p : c) {
      r.Left = std::min(r.Left, p.X);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::min(r.Bottom, p.Y);
      r.Top = std::max(r.Top, p.Y);
    }
  }
  return r;
}

TRectR UnionRectR(const TRectR& A, const TRectR& B) {
  return {std::min(A.Left, B.Left), std::max(A.Top, B.Top), std::max(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

double RectRArea(const TRectR& R) { return (R.Right - R.Left) * (R.Top - R.Bottom); }

// This is the value BoundingRectR and BoundingRectRSet return for empty input.
bool RectRIsZero(const TRectR& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }

TPointR RectRCentre(const TRectR& R) { return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}; }

double T3DRectVolume(const T3DRect& R) { return (R.RT.x - R.LB.x) * (R.RT.y - R.LB.y) * (R.RT.z - R.LB.z); }

bool T3DRectIsEmpty(const T3DRect& R) {
  return std::fabs(R.RT.x - R.LB.x) <= 1e-12 && std::fabs(R.RT.y - R.LB.y) <= 1e-12 && std::fabs(R.RT.z - R.LB.z) <= 1e-12;
}

bool T3DPointIsInfinite(const T3DPointR& P) { return std::isinf(P.x) || std::isinf(P.y) || std::isinf(P.z); }

ArrayOfRPoints ConcatPointArrays(const ArrayOfRPoints& A, const ArrayOfRPoints& B) {
  ArrayOfRPoints out;
  out.reserve(A.size() + B.size());
  out.insert(out.end(), A.begin(), A.end());
  out.insert(out.end(), B.begin(), B.end());
  return out;
}

ArrayOfRPoints TriangleMarker(const TPointR& P, int32_t code) {
  ArrayOfRPoints t{P, {P.X - 5, P.Y - 15}, {P.X + 5, P.Y - 15}, P};
  double turn;
  switch (code) {
    case 1001: turn = -std::numbers::pi / 2; break;
    case 1002: turn = std::numbers::pi / 2; break;
    case 1003: turn = std::numbers::pi; break;
    default: return t;
  }
  // RotatePoint2D turns by -turn, so for code 1001 the corner (P.X - 5, P.Y - 15) moves to (P.X +
  // 15, P.Y - 5).
  t[1] = RotatePoint2D(turn, P, t[1]);
  t[2] = RotatePoint2D(turn, P, t[2]);
  return t;
}

// --- Angles -------------------------------------------------------------------------------

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// Degree ranges of the arc routines: [0, 180] and (180, 360], with a tolerance of 0.001 at 0,
// 180 and 360 (the lower bound of the upper half stays strict).
bool LowerHalfDeg(double a) { return a >= -0.001 && a <= 180.001; }
bool UpperHalfDeg(double a) { return a > 180 && a <= 360.001; }

}  // namespace

int32_t ArcSpanDegrees(float a, float b) {
  try {
    const double A = double(a) * kDeg, B = double(b) * kDeg;
    double span;
    // Both ends at 180 degrees count as a full circle.
    if (std::fabs(A - 180) <= 0.001 && std::fabs(B - 180) <= 0.001) {
      span = 360;
    } else if ((LowerHalfDeg(A) && LowerHalfDeg(B)) || (UpperHalfDeg(A) && UpperHalfDeg(B))) {
      span = std::fabs(A - B);
    } else if (UpperHalfDeg(B) && LowerHalfDeg(A)) {
      // Halves differ: the span wraps through 0; for a = 30 and b = 200 degrees it is 360 - 200 +
      // 30 = 190, and the else branch gives the same for a = 200, b = 30.
      span = 360 - B + A;
    } else {
      span = 360 - A + B;
    }
    return Round(span);
  } catch (const std::exception& e) {
    ReportError("Unit", "XProc", "function", "ArcSpanDegrees", e.what());
    return 0;
  }
}

float ArcFirstAngle(float a, float b) {
  // Nearly equal angles come back unrounded.
  if (std::fabs(double(a) - double(b)) < 0.001) return a;
  try {
    const int32_t A = Round(double(a) * kDeg), B = Round(double(b) * kDeg);
    const auto lower = [](int32_t d) { return d >= 0 && d <= 180; };
    const auto upper = [](int32_t d) { return d > 180 && d <= 360; };
    int32_t first;
    if (A == 180 && B == 180) {
      first = A;
    } else if ((lower(A) && lower(B)) || (upper(A) && upper(B))) {
      first = std::min(A, B);
    } else if (upper(B) && lower(A)) {
      // When the halves differ, the upper-half angle starts the arc; 30 and 200 degrees give 200
      // in either order.
      first = B;
    } else {
      first = A;
    }
    // The whole-degree result is turned back into radians.
    return float(first / kDeg);
  } catch (const std::exception& e) {
    ReportError("Unit", "XProc", "function", "ArcFirstAngle", e.what());
    return 0;
  }
}

int32_t AngleStepDirection(double a, double b) {
  constexpr double pi = std::numbers::pi;
  if (std::fabs(a - pi) <= 1e-5 && std::fabs(b - pi) <= 1e-5) return 0;
  const auto lower = [](double v) { return v >= 0 && v <= pi; };
  const auto upper = [](double v) { return v >= pi && v <= 2 * pi; };
  // pi belongs to both halves. Example: a = 1, b = 0.5 gives 1; a = 1, b = 4 gives 1; a = 4, b = 1
  // gives 0.
  if ((lower(a) && lower(b)) || (upper(a) && upper(b))) return b <= a ? 1 : 0;
  return b > a ? 1 : 0;
}

// Example: a = 30, b = 60 gives tan 30 / tan 60 = 1/3.
double TangentRatioDeg(double a, double b) { return std::tan(a / kDeg) / std::tan(b / kDeg); }

// With w = 1/3 and b = 60 this gives atan(tan 30) = 30 degrees.
double ArcTanOfScaledTangentDeg(double w, double b) { return std::atan(w * std::tan(b / kDeg)) * kDeg; }

double AngleBetweenVectors(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D) {
  const double ux = B.X - A.X, uy = B.Y - A.Y, vx = D.X - C.X, vy = D.Y - C.Y;
  const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  // The result lies in [0, pi]; which way the vectors turn is not kept.
  if (lu == 0 || lv == 0) return 0;
  // Rounding can push the cosine of (anti)parallel vectors just past +-1, where arccos is NaN.
  return std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
}

double UpravaUhlu(double a, bool radians) {
  const double turn = radians ? 6.283185307179586 : 360.0;
  if (!std::isfinite(a)) {
    error_output::WriteLine(std::string_view("unit YProc, function UpravaUhlu; Error: Angle is not a finite number"));
    return std::nan("");
  }
  // fmod is exact, so any finite angle is reduced in one step.
  if (a < 0 || a > turn) {
    a = std::fmod(a, turn);
    if (a < 0) a += turn;
  }
  // An angle equal to a full turn is not reduced above but becomes 0 here. Example: -90 gives fmod
  // -90, then 270; 720 gives 0.
  if (std::fabs(a) <= 1e-14 || std::fabs(a - turn) <= 1e-14) a = 0;
  return a;
}

// --- Shell sorts --------------------------------------------------------------------------

namespace {

// Gap halves from n/2 down to 1; each item is inserted into its gap chain, moving only items
// whose key is strictly greater.
template <typename T, typename Key>
void ShellSort(T* items, int n, Key key) {
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < n; ++i) {
      T held = items[i];
      int j = i - gap;
      while (j >= 0 && key(items[j]) > key(held)) {
        items[j + gap] = items[j];
        j -= gap;
      }
      items[j + gap] = held;
    }
  }
}

// high is the last index to sort; for a size of 5, high = 2 sorts three items, -1 sorts none, and
// anything past the end sorts all.
int Count(size_t size, int high) { return std::clamp(high + 1, 0, int(size)); }

}  // namespace

void ShellSortPointsByX(TFunkceR& T, int high) {
  ShellSort(T.data(), Count(T.size(), high), [](const THFunkceR& e) { return e.x; });
}

void ShellSortPointsByX(ArrayOfRPoints& C, int high) {
  ShellSort(C.data(), Count(C.size(), high), [](const TPointR& p) { return p.X; });
}

void ShellSortIntegers(std::vector<int32_t>& V, int high) {
  ShellSort(V.data(), Count(V.size(), high), [](int32_t v) { return v; });
}

void ShellSortDoubles(std::vector<double>& V) { ShellSort(V.data(), int(V.size()), [](double v) { return v; }); }

void ShellSortDoubleArray(std::vector<double>& V) { ShellSortDoubles(V); }

void ShellSortSpacePointsByZ(TBodyProstoru& V) {
  ShellSort(V.data(), int(V.size()), [](const T3DPointR& p) { return p.z; });
}

// z holds a crossing's signed distance along its line, so this orders the crossings along the
// line.
void ShellSortCrossingsByZ(TArrOfPointD4& V) {
  ShellSort(V.data(), int(V.size()), [](const TPointD4& p) { return p.z; });
}
