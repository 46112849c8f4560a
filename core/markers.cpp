#include "core/markers.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// A radius in whole pixels: the quotient rounded to even, at least the minimum (also when the
// zoom gives no finite quotient).
int32_t MarkerRadius(int64_t viewPart, double zoom, int32_t minimum) {
  const double q = double(viewPart) / zoom;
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

// A device coordinate as the plain canvas takes it.
int32_t Narrow(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw std::range_error("Pixel coordinate beyond the 32-bit range");
  return int32_t(v);
}

// The box of a disc, in 64 bits: a centre near the end of the device range has no box there.
TRect DiscBox(const TPoint& centre, int32_t radius) {
  const int64_t x = centre.X, y = centre.Y;
  return TRect{Narrow(x - radius), Narrow(y - radius), Narrow(x + radius), Narrow(y + radius)};
}

void Disc(TPaintCanvas& c, const TRect& box, TColor colour) {
  c.Pen.Color = colour;
  c.Brush = RBrush{colour, bsSolid, {}};
  c.Ellipse(box);
}

}  // namespace

// A marker is drawn whole or not at all: a point the canvas cannot map gives one error line, and
// nothing is thrown out of the paint handler that draws it.
void DrawPointMarker(TXCanvas& Canvas, const TPointR& P, TColor Color, TColor OuterColor, double Zoom) {
  TPaintCanvas& c = *Canvas.Canvas_p();
  KeepPenAndBrush keep(c);
  try {
    const int32_t m = Zoom > 99 ? 1 : 2;
    const TPoint centre = Canvas.MMnaPixel(P);
    const TRect view = Canvas.GetViewRect();
    const int64_t w = int64_t(view.Right) - view.Left;
    const int32_t r = MarkerRadius(w / 500, Zoom, m);
    const TRect inner = DiscBox(centre, r);
    if (OuterColor != -1) {
      int32_t R = MarkerRadius(w / 300, Zoom, 0);
      if (R <= r) R = r + m;
      const TRect outer = DiscBox(centre, R);
      Disc(c, outer, OuterColor);
    }
    Disc(c, inner, Color);
  } catch (const std::exception& e) {
    ReportError("Unit", "Markers", "function", "DrawPointMarker", e.what());
  }
}

void DrawArrowMarker(const TPointR& P, int32_t Direction, TXCanvas& Canvas) {
  try {
    const ArrayOfRPoints t = TriangleMarker(P, Direction);
    std::vector<TPoint> px(t.size());
    for (size_t k = 0; k < t.size(); ++k) px[k] = Canvas.MMnaPixel(t[k]);
    TPaintCanvas& c = *Canvas.Canvas_p();
    if (px.empty()) return;
    c.MoveTo(px[0].X, px[0].Y);
    for (size_t k = 1; k < px.size(); ++k) c.LineTo(px[k].X, px[k].Y);
  } catch (const std::exception& e) {
    ReportError("Unit", "Markers", "function", "DrawArrowMarker", e.what());
  }
}
