#include "core/markers.h"

#include "core/numeric.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>

namespace {

// A radius in whole pixels: the quotient rounded to even, at least the minimum (also when the
// zoom gives no finite quotient).
int32_t MarkerRadius(int32_t viewPart, double zoom, int32_t minimum) {
  const double q = viewPart / zoom;
  const int32_t r = std::isfinite(q) && std::fabs(q) < 1e9 ? Round(q) : 0;
  return std::max(r, minimum);
}

// Restores the plain canvas's pen and brush when the marker is done, also after a failure.
class KeepPenAndBrush {
 public:
  explicit KeepPenAndBrush(TPaintCanvas& c) : c_(c), pen_(c.Pen), brush_(c.Brush) {}
  ~KeepPenAndBrush() {
    c_.Pen = pen_;
    c_.Brush = brush_;
  }
  KeepPenAndBrush(const KeepPenAndBrush&) = delete;
  KeepPenAndBrush& operator=(const KeepPenAndBrush&) = delete;

 private:
  TPaintCanvas& c_;
  RPen pen_;
  RBrush brush_;
};

void Disc(TPaintCanvas& c, const TPoint& centre, int32_t radius, TColor colour) {
  c.Pen.Color = colour;
  c.Brush = RBrush{colour, bsSolid, {}};
  c.Ellipse(TRect{centre.X - radius, centre.Y - radius, centre.X + radius, centre.Y + radius});
}

}  // namespace

void DrawPointMarker(TXCanvas& Canvas, const TPointR& P, TColor Color, TColor OuterColor, double Zoom) {
  TPaintCanvas& c = *Canvas.Canvas_p();
  KeepPenAndBrush keep(c);
  const int32_t m = Zoom > 99 ? 1 : 2;
  const TPoint centre = Canvas.MMnaPixel(P);
  const TRect view = Canvas.GetViewRect();
  const int32_t w = view.Right - view.Left;
  const int32_t r = MarkerRadius(w / 500, Zoom, m);
  if (OuterColor != -1) {
    int32_t R = MarkerRadius(w / 300, Zoom, 0);
    if (R <= r) R = r + m;
    Disc(c, centre, R, OuterColor);
  }
  Disc(c, centre, r, Color);
}

void DrawArrowMarker(const TPointR& P, int32_t Direction, TXCanvas& Canvas) {
  const ArrayOfRPoints t = TriangleMarker(P, Direction);
  Canvas.MoveTo(t[0]);
  for (size_t k = 1; k < t.size(); ++k) Canvas.LineTo(t[k]);
}
