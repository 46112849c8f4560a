#include "geometry/tabulated_functions.h"

#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>

double InterpolateFunkceR(const TFunkceR& T, int high, double x) {
  if (high == 0) return T[0].f;
  int i = 1;
  while (i < high && x > T[i].x) ++i;
  const THFunkceR& lo = T[i - 1];
  const THFunkceR& up = T[i];
  if (up.x == lo.x || x == up.x) return up.f;  // an entry's own x gives its own f, bit for bit
  return lo.f + (x - lo.x) * (up.f - lo.f) / (up.x - lo.x);
}

double InterpolateVFunkce(const VFunkce& T, int high, float x) {
  if (high == 0) return T[0].f;
  const double xd = x;
  int i = 1;
  while (i < high && xd > double(T[i].x)) ++i;
  const TFunkce& lo = T[i - 1];
  const TFunkce& up = T[i];
  if (up.x == lo.x || xd == double(up.x)) return up.f;
  return double(lo.f) + (xd - double(lo.x)) * (double(up.f) - double(lo.f)) / (double(up.x) - double(lo.x));
}

double InterpolateArrayAtIndex(const std::vector<double>& V, double t) {
  const size_t n = V.size();
  if (n == 1) return V[0];
  // Clamped in floating point, so a huge or NaN index extrapolates instead of overflowing.
  double k = std::trunc(t);
  if (!(k >= 1)) k = 0;
  if (k > double(n - 2)) k = double(n - 2);
  const size_t j = static_cast<size_t>(k);
  return V[j] + (t - k) * (V[j + 1] - V[j]);
}

double INVRFLINP(const TFunkceR& T, int high, double y) {
  int i = 1;
  while (i <= high && T[i].f == T[i - 1].f) ++i;
  if (i >= high) {
    ReportError("Unit", "XProc", "function", "INVRFLINP", "Doubled value of function F !");
    return NotFoundValue;
  }
  if (T[i].f > T[i - 1].f) {
    while (i <= high && y > T[i].f) ++i;
  } else {
    while (i <= high && y < T[i].f) ++i;
  }
  if (i > high) {
    i = high;
    if (std::fabs(T[high].f - T[high - 1].f) <= 1e-10) return T[high - 1].x;
  }
  return T[i - 1].x + (T[i].x - T[i - 1].x) * (y - T[i - 1].f) / (T[i].f - T[i - 1].f);
}

double CurveSlopeAt(const TFunkceR& T, double w, double x) {
  if (T.empty()) return std::nan("");
  const int high = int(T.size()) - 1;
  const double x0 = T[0].x;
  const double xn = T[high].x;
  if (x < x0) x = x0;
  if (x > xn) x = xn;
  const double lo = std::max(x - w / 2, x0);
  const double hi = std::min(x + w / 2, xn);
  return (InterpolateFunkceR(T, high, hi) - InterpolateFunkceR(T, high, lo)) / (hi - lo);
}

THFunkceR MaximumOfCurve(const TFunkceR& T) {
  THFunkceR best{0, -1000000};
  for (const THFunkceR& e : T) {
    if (e.f > best.f) best = e;
  }
  return best;
}

TFunkceR MirrorCurveX(const TFunkceR& T) {
  const size_t n = T.size();
  TFunkceR out(n);
  for (size_t i = 0; i < n; ++i) out[i] = {-T[n - 1 - i].x, T[n - 1 - i].f};
  return out;
}

std::vector<float> CurveLevelCrossings(const TFunkceR& T, double L) {
  std::vector<float> out;
  if (T.size() < 2) return out;
  for (size_t i = 0; i + 1 < T.size(); ++i) {
    const double fi = T[i].f;
    const double fn = T[i + 1].f;
    if (!((fi <= L && L < fn) || (fn < L && L <= fi))) continue;
    const float x = float((L - fi) * (T[i + 1].x - T[i].x) / (fn - fi) + T[i].x);
    if (!out.empty() && out.back() == x) {
      out.pop_back();
    } else {
      out.push_back(x);
    }
  }
  return out;
}

bool RGLWEP(const TFunkceR& P, int high, double& a, double& b, double& r) {
  const int n = high + 1;
  if (n <= 2) return false;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  bool distinct = false;
  for (int i = 0; i < n; ++i) {
    const double x = P[i].x, y = P[i].f;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    distinct = distinct || x != P[0].x;
  }
  // All x equal: the line would be vertical and every output NaN; callers treat false as a fault.
  if (!distinct) return false;
  const double num = n * sxy - sx * sy;
  const double den = n * sxx - sx * sx;
  b = num / den;
  a = (sy - b * sx) / n;
  r = num / std::sqrt(den * (n * syy - sy * sy));
  return true;
}

bool RegressionThroughOrigin(const TFunkceR& P, int high, double& b, double& q) {
  if (high + 1 <= 2) return false;
  double sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i <= high; ++i) {
    sxx += P[i].x * P[i].x;
    syy += P[i].f * P[i].f;
    sxy += P[i].x * P[i].f;
  }
  if (sxx == 0) return false;  // every x is zero: no slope exists
  b = sxy / sxx;
  // The residual of points exactly on a line can round a few ulps below zero, where the root
  // would be NaN; it is zero.
  const double s = std::sqrt(std::max(0.0, syy - sxy * sxy / sxx) / high);
  q = 1 - s / (std::sqrt(sxx) * b);
  return true;
}
