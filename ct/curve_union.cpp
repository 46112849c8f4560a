#include "ct/curve_union.h"

#include "geometry/points.h"
#include "geometry/polygon_boolean.h"

#include <algorithm>

bool UniteCurves(const ArrayOfRPoints& A, const ArrayOfRPoints& B, ArrayOfRPoints& U) {
  D2ArrayOfRPoints u = PolygonBoolean(1, A, B);
  if (u.size() != 1) return false;
  // The boolean snaps both curves to a 3e-10 mm grid, which can move the union's extremes
  // inwards by half a step; the covering test allows for that.
  constexpr double e = 1e-9;
  const TRectR ru = BoundingRectR(u[0]);
  for (const ArrayOfRPoints* c : {&A, &B}) {
    if (c->empty()) continue;
    const TRectR r = BoundingRectR(*c);
    if (ru.Left > r.Left + e || ru.Right < r.Right - e || ru.Bottom > r.Bottom + e || ru.Top < r.Top - e) return false;
  }
  U = std::move(u[0]);
  return true;
}
