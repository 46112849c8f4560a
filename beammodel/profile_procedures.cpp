#include "beammodel/profile_procedures.h"

#include "geometry/tabulated_functions.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kSearchStart = 4294967295.0;
constexpr double kEdgeStep = 0.1;      // mm between the sampled slopes
constexpr double kSlopeWindow = 0.1;   // mm
constexpr double kSlopeTie = 1e-10;    // slopes this close to the extreme count as equal
constexpr double kCentreLevel = 0.5;

double At(const TFunkceR& F, double x) { return InterpolateFunkceR(F, int(F.size()) - 1, x); }

// The value NormalizeProfile divides by; 0 when there is none to use.
double ReferenceValue(const TFunkceR& F, bool AtAxis) {
  if (F.empty()) return 0;
  double N;
  if (AtAxis) {
    N = At(F, 0);
  } else {
    N = -kSearchStart;
    for (const THFunkceR& e : F) {
      if (e.f > N) N = e.f;
    }
  }
  return std::isfinite(N) ? N : 0;
}

// A copy normalised on the axis; false when the profile cannot be normalised.
bool NormalizedCopy(const TFunkceR& F, double Scale, TFunkceR& out) {
  if (ReferenceValue(F, true) == 0) return false;
  out = F;
  NormalizeProfile(out, true, Scale);
  return true;
}

// x where the segment (a, b) reaches the level.
double CrossingIn(const THFunkceR& a, const THFunkceR& b, double level) {
  if (b.f == a.f) return a.x;  // a flat segment lying on the level
  return a.x + (level - a.f) * (b.x - a.x) / (b.f - a.f);
}

}  // namespace

void NormalizeProfile(TFunkceR& F, bool AtAxis, double Scale) {
  const double N = ReferenceValue(F, AtAxis);
  if (N == 0) return;
  for (THFunkceR& e : F) e.f /= N;
  if (Scale > 0) {
    for (THFunkceR& e : F) e.f *= Scale / 100;
  }
}

TPointR ProfileSteepestEdges(const TFunkceR& F) {
  if (F.empty()) return TPointR{0, 0};
  struct Sample {
    double x, s;
  };
  std::vector<Sample> samples;
  double smax = -kSearchStart, smin = kSearchStart;
  const double last = F.back().x;
  // Repeated addition, so the sampled positions carry the drift of 0.1 summed in binary.
  for (double x = F.front().x; x <= last; x += kEdgeStep) {
    const double s = CurveSlopeAt(F, kSlopeWindow, x);
    if (std::isnan(s)) continue;  // a profile of one point has no slope
    samples.push_back({x, s});
    if (s > smax) smax = s;
    if (s < smin) smin = s;
  }
  // The middle of the first and last sample whose slope ties with the extreme.
  auto middle = [&](auto ties) {
    double lo = 0, hi = 0;
    bool found = false;
    for (const Sample& p : samples) {
      if (!ties(p.s)) continue;
      if (!found) lo = p.x;
      hi = p.x;
      found = true;
    }
    return found ? (lo + hi) / 2 : 0.0;
  };
  return TPointR{middle([&](double s) { return s > smax - kSlopeTie; }),
                 middle([&](double s) { return s < smin + kSlopeTie; })};
}

double ProfileWidth(const TFunkceR& F, double Scale, double Level, bool FFF) {
  if (FFF && Scale < 0) {
    const TPointR e = ProfileSteepestEdges(F);
    return e.Y - e.X;
  }
  TFunkceR P;
  if (!NormalizedCopy(F, Scale, P)) return 0;
  const std::vector<float> c = CurveLevelCrossings(P, Level);
  return c.size() == 2 ? std::abs(double(c[1]) - double(c[0])) : 0.0;
}

double ProfileCentre(const TFunkceR& F, double Scale, bool FFF) {
  if (FFF && Scale < 0) {
    const TPointR e = ProfileSteepestEdges(F);
    return (e.X + e.Y) / 2;
  }
  TFunkceR P;
  if (!NormalizedCopy(F, Scale, P)) return 0;
  const size_t n = P.size();
  double xL = 0, xR = 0;
  // The rising crossing is sought only up to the first point right of the axis.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (P[i].x > 0) break;
    if (P[i].f <= kCentreLevel && P[i + 1].f >= kCentreLevel) {
      xL = CrossingIn(P[i], P[i + 1], kCentreLevel);
      break;
    }
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    if (P[i].x < 0) continue;
    if (P[i].f >= kCentreLevel && P[i + 1].f <= kCentreLevel) {
      xR = CrossingIn(P[i], P[i + 1], kCentreLevel);
      break;
    }
  }
  return xL != 0 && xR != 0 ? (xL + xR) / 2 : 0.0;
}

void SymmetrizeProfile(TFunkceR& F, bool Centre, double Scale, bool FFF) {
  if (F.empty()) return;
  TFunkceR P = F;
  if (Centre) {
    const double c = ProfileCentre(P, Scale, FFF);
    for (THFunkceR& e : P) e.x -= c;
  }
  const double first = P.front().x, last = P.back().x;
  std::vector<double> half{At(P, 0)};  // half[k]: the value at +-k mm
  for (int64_t k = 1;; ++k) {
    const bool left = first <= -double(k), right = last >= double(k);
    if (!left && !right) break;
    double v;
    if (left && right) {
      v = (At(P, -double(k)) + At(P, double(k))) / 2;
    } else {
      v = left ? At(P, -double(k)) : At(P, double(k));
    }
    half.push_back(v);
  }
  const int64_t K = int64_t(half.size()) - 1;
  TFunkceR out;
  out.reserve(size_t(2 * K + 1));
  for (int64_t k = -K; k <= K; ++k) out.push_back({double(k), half[size_t(k < 0 ? -k : k)]});
  F = std::move(out);
}
