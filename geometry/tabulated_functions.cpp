#include "geometry/tabulated_functions.h"

#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>

namespace {

// f at x on the pair T[i - 1], T[i] that the search chose.
double ReadPair(const TFunkceR& T, int i, double x) {
  const THFunkceR& lo = T[i - 1];
  const THFunkceR& up = T[i];
  if (up.x == lo.x || x == up.x) return up.f;  // an entry's own x gives its own f, bit for bit
  return lo.f + (x - lo.x) * (up.f - lo.f) / (up.x - lo.x);
}

// x at which the pair T[i - 1], T[i] that the inverse search chose reaches y.
double InversePair(const TFunkceR& T, int high, int i, double y) {
  if (i > high) {
    i = high;
    if (std::fabs(T[high].f - T[high - 1].f) <= 1e-10) return T[high - 1].x;
  }
  return T[i - 1].x + (T[i].x - T[i - 1].x) * (y - T[i - 1].f) / (T[i].f - T[i - 1].f);
}

// The first i in [lo, end) for which below(i) fails, else end; below must hold on a leading run
// of the range and fail on the rest.
template <class Below>
int Bisect(int lo, int end, Below&& below) {
  int hi = end;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

double InterpolateFunkceR(const TFunkceR& T, int high, double x) {
  if (high == 0) return T[0].f;
  int i = 1;
  while (i < high && x > T[i].x) ++i;
  return ReadPair(T, i, x);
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
  return InversePair(T, high, i, y);
}

TPreparedCurve::TPreparedCurve(const TFunkceR& T, int high) : T_(&T), high_(high) {
  // Bisection needs the compared entries' x non-decreasing; a NaN fails every comparison here.
  xAscending_ = true;
  for (int k = 1; k + 1 < high; ++k) {
    if (!(T[size_t(k)].x <= T[size_t(k + 1)].x)) {
      xAscending_ = false;
      break;
    }
  }
  int i = 1;
  while (i <= high && T[size_t(i)].f == T[size_t(i - 1)].f) ++i;
  firstChange_ = i;
  valuesMonotone_ = false;
  if (i < high) {
    const bool rising = T[size_t(i)].f > T[size_t(i - 1)].f;
    valuesMonotone_ = true;
    for (int k = i; k < high; ++k) {
      const double a = T[size_t(k)].f, b = T[size_t(k + 1)].f;
      if (!(rising ? a <= b : a >= b)) {
        valuesMonotone_ = false;
        break;
      }
    }
  }
}

double TPreparedCurve::At(double x) const {
  const TFunkceR& T = *T_;
  if (!xAscending_ || high_ == 0) return InterpolateFunkceR(T, high_, x);
  return ReadPair(T, Bisect(1, high_, [&](int k) { return x > T[size_t(k)].x; }), x);
}

double TPreparedCurve::Inverse(double y) const {
  const TFunkceR& T = *T_;
  // A table without a change, or out of order, takes the routine itself (and its error line).
  if (!valuesMonotone_) return INVRFLINP(T, high_, y);
  const int i = firstChange_;
  const int found = T[size_t(i)].f > T[size_t(i - 1)].f ? Bisect(i, high_ + 1, [&](int k) { return y > T[size_t(k)].f; })
                                                        : Bisect(i, high_ + 1, [&](int k) { return y < T[size_t(k)].f; });
  return InversePair(T, high_, found, y);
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
