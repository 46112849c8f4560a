#pragma once
// Angle tests and the in-slice distance shared by the beam's slice routines (not part of the
// beam's interface).

#include "core/types.h"
#include "ct/slice.h"

#include <cmath>
#include <numbers>

namespace slice_helpers {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * std::numbers::pi;

// The angle lies at A within 0.01 rad; at 0 also just below a full turn.
inline bool At(double angle, double A) {
  if (std::abs(angle - A) < 0.01) return true;
  return A == 0 && std::abs(kTwoPi - angle) < 0.01;
}

// One step into [0, 2 pi): a full turn added below 0 or taken off at or above 2 pi.
inline double OneStepIntoTurn(double a) {
  if (a < 0) return a + kTwoPi;
  if (a >= kTwoPi) return a - kTwoPi;
  return a;
}

// The distance of P and Q in the slice: that of their points in the slice's plane, however far
// either lies from the slice.
inline double SliceDistance(const T3DPointR& P, const T3DPointR& Q, const TCTRez& slice) {
  const TPointR p = Point3DToSlice2D(P, slice), q = Point3DToSlice2D(Q, slice);
  return std::hypot(p.X - q.X, p.Y - q.Y);
}

}  // namespace slice_helpers
