#pragma once
// Closed test contours for the margin structures' comparisons with a polygon buffer: a concave
// kidney, a wavy contour, a dumbbell whose neck a shrink cuts, a C-shape whose gap a growth closes.

#include "geometry/points.h"
#include "structures/tests/margin_test_support.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace margin_shapes {

// An arc round (cx, cy) from angle a0 to a1 (radians, either direction), ends included.
inline void Arc(ArrayOfRPoints& c, double cx, double cy, double r, double a0, double a1, int n) {
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
}

inline ArrayOfRPoints Closed(ArrayOfRPoints c) {
  c.push_back(c.front());
  return c;
}

inline ArrayOfRPoints Circle(double r, int n = 180) {
  return margin_test::Polar(0, 0, n, [r](double) { return r; });
}

// About 50 × 60 mm with a 9 mm deep notch on the +x side.
inline ArrayOfRPoints Kidney() {
  return margin_test::Polar(0, 0, 240, [](double a) {
    return 25 + 5 * std::cos(2 * a) - 9 * std::pow(std::max(std::cos(a), 0.0), 8);
  });
}

// Radius 25 ± 2 mm, twelve waves, `n` vertices.
inline ArrayOfRPoints Wavy(int n = 1000) {
  return margin_test::Polar(0, 0, n, [](double a) { return 25 + 2 * std::sin(12 * a); });
}

// Two discs of 40 mm (radius 20, centres at x = ±28) joined by a neck 8 mm wide.
inline ArrayOfRPoints Dumbbell() {
  const double pi = std::numbers::pi, s = std::asin(4.0 / 20);
  ArrayOfRPoints c;
  Arc(c, 28, 0, 20, -pi + s, pi - s, 160);    // right disc, counter-clockwise through +x
  Arc(c, -28, 0, 20, s, 2 * pi - s, 160);     // left disc, through -x
  return Closed(c);
}

// An annulus of radii 30 and 15 cut by a gap 4 mm wide along +x.
inline ArrayOfRPoints CShape() {
  const double pi = std::numbers::pi;
  const double so = std::asin(2.0 / 30), si = std::asin(2.0 / 15);
  ArrayOfRPoints c;
  Arc(c, 0, 0, 30, so, 2 * pi - so, 180);
  Arc(c, 0, 0, 15, 2 * pi - si, si, 90);
  return Closed(c);
}

}  // namespace margin_shapes
