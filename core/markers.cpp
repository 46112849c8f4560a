#include "core/markers.h"

#include "core/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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

// Turns Q about C by the angle a in the sense that a = pi/2 takes (1, 0) to (0, -1) about (0, 0).
TPointR TurnAbout(double a, const TPointR& C, const TPointR& Q) {
  const double dx = Q.X - C.X, dy = Q.Y - C.Y;
  return TPointR{C.X + dx * std::cos(a) + dy * std::sin(a), C.Y + dy * std::cos(a) - dx * std::sin(a)};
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
  std::array<TPointR, 4> t{P, TPointR{P.X - 5, P.Y - 15}, TPointR{P.X + 5, P.Y - 15}, P};
  double a = 0;
  switch (Direction) {
    case 1001: a = -std::numbers::pi / 2; break;
    case 1002: a = std::numbers::pi / 2; break;
    case 1003: a = std::numbers::pi; break;
    default: break;
  }
  if (a != 0) {
    t[1] = TurnAbout(a, P, t[1]);
    t[2] = TurnAbout(a, P, t[2]);
  }
  Canvas.MoveTo(t[0]);
  for (size_t k = 1; k < t.size(); ++k) Canvas.LineTo(t[k]);
}
