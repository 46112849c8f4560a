#include "geometry/prepared_contour.h"

#include "geometry/contour_tests.h"
#include "geometry/points.h"
#include "geometry/ray_parity.h"

#include <algorithm>
#include <cmath>
#include <span>

PreparedContour::PreparedContour(const ArrayOfRPoints& C, int high) {
  high_ = std::min(high, int(C.size()) - 1);
  if (high_ + 1 <= 2) return;
  contour_.assign(C.begin(), C.begin() + high_ + 1);
  ring_ = contour_;
  // Closed for the test as PointInsideContour closes it: a last point within 0.001 of the first
  // stands for it, otherwise the first point is read once more.
  if (!SamePointR(C[0], C[size_t(high_)], 0.001)) ring_.push_back(C[0]);
  const int segments = int(ring_.size()) - 1;
  double x1 = ring_[0].X, width = 0;
  x0_ = ring_[0].X;
  for (int i = 1; i <= segments; ++i) {
    x0_ = std::min(x0_, ring_[size_t(i)].X);
    x1 = std::max(x1, ring_[size_t(i)].X);
    width += std::fabs(ring_[size_t(i)].X - ring_[size_t(i) - 1].X);
  }
  // About one column per edge, fewer when long edges would fill many columns each.
  columns_ = segments;
  if (x1 > x0_ && width > 0) columns_ = std::clamp(int(7.0 * segments * (x1 - x0_) / width), 1, segments);
  if (!(x1 > x0_)) columns_ = 1;
  x1_ = x1;
  perMillimetre_ = x1 > x0_ ? columns_ / (x1 - x0_) : 0;
  const auto column = [&](double x) { return std::clamp(int((x - x0_) * perMillimetre_), 0, columns_ - 1); };
  start_.assign(size_t(columns_) + 1, 0);
  for (int i = 1; i <= segments; ++i) {
    const double lo = std::min(ring_[size_t(i) - 1].X, ring_[size_t(i)].X), hi = std::max(ring_[size_t(i) - 1].X, ring_[size_t(i)].X);
    for (int c = column(lo); c <= column(hi); ++c) ++start_[size_t(c) + 1];
  }
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  edges_.resize(size_t(start_.back()));
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (int i = 1; i <= segments; ++i) {
    const double lo = std::min(ring_[size_t(i) - 1].X, ring_[size_t(i)].X), hi = std::max(ring_[size_t(i) - 1].X, ring_[size_t(i)].X);
    for (int c = column(lo); c <= column(hi); ++c) edges_[size_t(fill[size_t(c)]++)] = i;
  }
}

bool PreparedContour::Inside(const TPointR& Q) const {
  if (high_ + 1 <= 2) return false;
  // With the first point on the ray line the plain test starts elsewhere; it is rare enough to
  // leave to it.
  if (contour_[0].X == Q.X) return PointInsideContour(contour_, high_, Q);
  if (!(Q.X >= x0_ && Q.X <= x1_)) return false;  // no edge reaches the ray
  const int column = std::clamp(int((Q.X - x0_) * perMillimetre_), 0, columns_ - 1);
  const std::span<const int> segments(edges_.data() + start_[size_t(column)], edges_.data() + start_[size_t(column) + 1]);
  return ray_parity::Count([&](int i) -> const TPointR& { return ring_[size_t(i)]; }, int(ring_.size()), Q, segments);
}
