#pragma once
// Point-in-contour for many points against one contour: the contour's edges indexed by columns
// of x, so that each test reads only the edges whose x range holds the point. The answers are
// those of PointInsideContour, boundary rules included. Immutable after construction: one
// prepared contour may serve several threads.

#include "core/types.h"

#include <vector>

class PreparedContour {
 public:
  // C[0..high], closed for the test when it is not.
  PreparedContour(const ArrayOfRPoints& C, int high);
  bool Inside(const TPointR& Q) const;

 private:
  ArrayOfRPoints contour_;  // C[0..high] as given
  int high_ = -1;
  ArrayOfRPoints ring_;     // closed: the last point repeats the first
  double x0_ = 0, x1_ = 0, perMillimetre_ = 0;
  int columns_ = 0;
  std::vector<int> start_, edges_;  // per column, the edges (by first vertex) in ascending order
};
