/*
 * Implements the plain canvas as a layer over a borrowed QPainter, and the millimetre canvas that
 * maps plane coordinates to device units and forwards each call to it. The plain canvas keeps its
 * pen, brush and font as records, converts them to Qt objects and pushes them onto the painter
 * before each drawing call. NastavTransformaci sets the scale, MMRectR and PixelRect that every
 * later mapping reads. Each mapped coordinate is computed in 64 bits and narrowed to 32, and each
 * millimetre drawing call runs inside Guarded, so a point that cannot be mapped is reported and
 * only that call draws nothing. The millimetre canvas holds exactly one of its two canvas
 * pointers, and several calls act differently on the GDI and Direct2D kinds.
 */
#include "core/canvas.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// a * b / c rounded half away from zero; -1 when c is 0 (the window system's rule).
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits so that factors near the 32-bit limit do not overflow before
  // the division.
  const int64_t p = int64_t(a) * b;
  // Rounds the magnitude half up by adding half the divisor, then restores the sign: MulDiv(-11,
  // 72, 96) gives p = -792 and q = (792 + 48) / 96 = 8, so the result is -8.
  const int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  return int32_t((p < 0) != (c < 0) ? -q : q);
}

// TColor holds red in its low byte, green in the next and blue in the third; any higher bits are
// dropped.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QPen ToQPen(const RPen& p) {
  // Styles not named below, psSolid among them, draw as solid lines.
  Qt::PenStyle style = Qt::SolidLine;
  switch (p.Style) {
    case psDash: style = Qt::DashLine; break;
    case psDot:
    // Qt has no alternating-pixel pen, so psAlternate shares the dotted style.
    case psAlternate: style = Qt::DotLine; break;
    case psDashDot: style = Qt::DashDotLine; break;
    case psDashDotDot: style = Qt::DashDotDotLine; break;
    // A clear pen returns at once with no colour or width, so outlines vanish while fills still
    // draw.
    case psClear: return QPen(Qt::NoPen);
    default: break;
  }
  // Thin pens leave out the end pixel of a line; wide pens have round ends and joins.
  const int width = std::max(p.Width, 0);
  return QPen(ToQColor(p.Color), width, style, width > 1 ? Qt::RoundCap : Qt::FlatCap,
              width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
}

QBrush ToQBrush(const RBrush& b) {
  Qt::BrushStyle style = Qt::SolidPattern;
  switch (b.Style) {
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: style = Qt::HorPattern; break;
    case bsVertical: style = Qt::VerPattern; break;
    case bsFDiagonal: style = Qt::FDiagPattern; break;
    case bsBDiagonal: style = Qt::BDiagPattern; break;
    case bsCross: style = Qt::CrossPattern; break;
    case bsDiagCross: style = Qt::DiagCrossPattern; break;
    default: break;
  }
  return QBrush(ToQColor(b.Color), style);
}

QFont ToQFont(const TCanvasFont& f) {
  QFont q(f.Name);
  // Both signs of Height give the same pixel size, at least 1, so Height -11 and 11 both give 11
  // px; a Height of 0 keeps the font's default size.
  if (f.Height != 0) q.setPixelSize(std::max(1, std::abs(f.Height)));
  q.setBold(f.Style & fsBold);
  q.setItalic(f.Style & fsItalic);
  q.setUnderline(f.Style & fsUnderline);
  q.setStrikeOut(f.Style & fsStrikeOut);
  if (f.Pitch == fpFixed) {
    q.setFixedPitch(true);
    q.setStyleHint(QFont::Monospace);
  }
  return q;
}

QPolygon ToQPolygon(std::span<const TPoint> points) {
  QPolygon poly(qsizetype(points.size()));
  for (size_t k = 0; k < points.size(); ++k) poly[qsizetype(k)] = QPoint(points[k].X, points[k].Y);
  return poly;
}

// The box as Qt draws it: normalised, Right and Bottom excluded.
QRect InnerBox(const TRect& r) {
  // Example: {Left 10, Top 20, Right 4, Bottom 8} becomes x 4, y 8, width 6, height 12, the same
  // box whichever way round the corners were given.
  const int l = std::min(r.Left, r.Right), t = std::min(r.Top, r.Bottom);
  const int w = std::abs(r.Right - r.Left), h = std::abs(r.Bottom - r.Top);
  return QRect(l, t, w, h);
}

// Zero maps to zero, which NastavTransformaci uses to give an empty extent no scale.
inline int32_t Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Runs one drawing call of the millimetre canvas. A point it cannot map (beyond the 32-bit
// device range, or not a number) fails the call alone: one error line and nothing drawn, since
// the call may come from a paint handler, which nothing may throw out of.
template <class F>
void Guarded(const char* routine, F&& draw) noexcept {
  try {
    draw();
  } catch (const std::exception& e) {
    // Only std::exception is caught; its text goes out with the routine name and the call returns
    // normally.
    ReportClassError("TXCanvas", routine, e.what());
  }
}

}  // namespace

// --- Plain canvas ----------------------------------------------------------------------------

int32_t TCanvasFont::Size() const { return -MulDiv(Height, 72, PixelsPerInch); }

// Inverse of Size: SetSize(10) at 96 pixels per inch gives MulDiv(10, 96, 72) = (960 + 36) / 72 =
// 13, so Height becomes -13 and Size() returns 10 again.
void TCanvasFont::SetSize(int32_t points) { Height = -MulDiv(points, PixelsPerInch, 72); }

TPaintCanvas::TPaintCanvas(QPainter& painter, TCanvasKind kind) : painter_(&painter), kind_(kind) {}

TPointR TPaintCanvas::DpiScale() const {
  if (!IsDirect2D() || !painter_->device()) return TPointR{1, 1};
  const double r = painter_->device()->devicePixelRatioF();
  return TPointR{r, r};
}

int32_t TPaintCanvas::SetBkMode(int32_t mode) {
  const int32_t previous = bkMode_;
  bkMode_ = mode;
  return previous;
}

void TPaintCanvas::UsePen(bool withBrush) {
  QPainter& p = *painter_;
  // Each drawing call pushes the whole canvas state again because the owner may change Pen, Brush
  // or Font between calls; antialiasing follows the canvas kind.
  p.setRenderHint(QPainter::Antialiasing, IsDirect2D());
  p.setPen(ToQPen(Pen));
  // Outline calls pass false so a set brush does not fill the area under a line, polyline or
  // Bezier.
  p.setBrush(withBrush ? ToQBrush(Brush) : QBrush(Qt::NoBrush));
  // Hatched brushes fill their gaps with white in opaque mode.
  p.setBackgroundMode(bkMode_ == BkModeOpaque && !IsDirect2D() ? Qt::OpaqueMode : Qt::TransparentMode);
  // White is always the gap colour; it is painted only when the mode above is opaque.
  p.setBackground(QBrush(Qt::white));
}

void TPaintCanvas::LineTo(int32_t x, int32_t y) {
  UsePen(false);
  painter_->drawLine(QPoint(PenPos.X, PenPos.Y), QPoint(x, y));
  // The end point becomes the next start, so successive LineTo calls form a connected path.
  PenPos = {x, y};
}

void TPaintCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  UsePen(false);
  painter_->drawPolyline(ToQPolygon(points));
}

void TPaintCanvas::PolyBezier(std::span<const TPoint> points) {
  // Valid counts are 4, 7, 10 and so on: seven points give a start point and two segments, points
  // 1 to 3 and 4 to 6.
  if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
  QPainterPath path(QPointF(points[0].X, points[0].Y));
  for (size_t k = 1; k + 2 < points.size(); k += 3) {
    path.cubicTo(QPointF(points[k].X, points[k].Y), QPointF(points[k + 1].X, points[k + 1].Y),
                 QPointF(points[k + 2].X, points[k + 2].Y));
  }
  UsePen(false);
  painter_->drawPath(path);
}

void TPaintCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  UsePen(true);
  // The winding rule applies on GDI only; a Direct2D canvas fills every polygon even-odd.
  const bool winding = !IsDirect2D() && fillMode_ == FillModeWinding;
  painter_->drawPolygon(ToQPolygon(points), winding ? Qt::WindingFill : Qt::OddEvenFill);
}

void TPaintCanvas::PolyPolygon(std::span<const TPoint> points, std::span<const int32_t> counts, int32_t polygons) {
  // All checks run before anything is drawn: no polygons, more polygons than counts, a polygon
  // under two points or counts summing past the points all leave the canvas untouched. Example:
  // counts {3, 4} with polygons 2 need at least 7 points.
  if (polygons < 1 || size_t(polygons) > counts.size()) return;
  size_t total = 0;
  for (int32_t k = 0; k < polygons; ++k) {
    if (counts[size_t(k)] < 2) return;
    total += size_t(counts[size_t(k)]);
  }
  if (total > points.size()) return;
  QPainterPath path;
  // All polygons share one path and one fill rule, so under the even-odd rule an inner polygon
  // cuts a hole in an outer one.
  path.setFillRule(fillMode_ == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  size_t at = 0;
  for (int32_t k = 0; k < polygons; ++k) {
    const size_t n = size_t(counts[size_t(k)]);
    path.addPolygon(QPolygonF(ToQPolygon(points.subspan(at, n))));
    // Each polygon is closed on its own so its outline does not run on into the next one.
    path.closeSubpath();
    at += n;
  }
  UsePen(true);
  painter_->drawPath(path);
}

void TPaintCanvas::FillRect(const TRect& r) {
  const QRect box = InnerBox(r);
  // A clear brush or a box with no area draws nothing; the brush is painted with no outline.
  if (box.isEmpty() || Brush.Style == bsClear) return;
  UsePen(true);
  painter_->fillRect(box, ToQBrush(Brush));
}

void TPaintCanvas::Rectangle(const TRect& r) {
  const QRect box = InnerBox(r);
  if (box.isEmpty()) return;
  UsePen(true);
  // A stroked Qt rectangle is one pixel wider than its size: shrink it to the box.
  painter_->drawRect(box.adjusted(0, 0, -1, -1));
}

void TPaintCanvas::Ellipse(const TRect& r) {
  const QRect box = InnerBox(r);
  if (box.isEmpty()) return;
  UsePen(true);
  // Width and height shrink by one so the outline stays inside the box, which excludes its right
  // and bottom edges, as Rectangle does.
  painter_->drawEllipse(QRectF(box.x(), box.y(), box.width() - 1, box.height() - 1));
}

void TPaintCanvas::StretchDraw(const TRect& r, const QImage& graphic, uint8_t opacity) {
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (graphic.isNull() || w == 0 || h == 0) return;
  QPainter& p = *painter_;
  // save and restore keep the opacity, smoothing and transform from leaking into later calls.
  p.save();
  p.setOpacity(opacity / 255.0);
  p.setRenderHint(QPainter::SmoothPixmapTransform, IsDirect2D());
  // The picture is scaled by the painter: a 100 x 50 picture into a box 200 wide and -50 high gets
  // x scale 2 and y scale -1, so it is mirrored and drawn upward from r.Top. The transform is
  // combined with any already set.
  p.setTransform(QTransform(double(w) / graphic.width(), 0, 0, double(h) / graphic.height(), r.Left, r.Top), true);
  p.drawImage(0, 0, graphic);
  p.restore();
}

void TPaintCanvas::Draw(int32_t x, int32_t y, const QImage& graphic, uint8_t opacity) {
  if (graphic.isNull()) return;
  // The box is the picture's own size, so StretchDraw scales it by 1.
  StretchDraw(TRect{x, y, x + graphic.width(), y + graphic.height()}, graphic, opacity);
}

void TPaintCanvas::TextOut(int32_t x, int32_t y, const QString& text) {
  QPainter& p = *painter_;
  const QFont font = ToQFont(Font);
  const QFontMetrics metrics(font, p.device());
  // Text background: the brush, when the canvas paints one (GDI also asks for the opaque mode).
  if (Brush.Style != bsClear && (IsDirect2D() || bkMode_ == BkModeOpaque)) {
    // The background box is the text's advance width by the font's line height, filled with the
    // brush colour.
    p.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), ToQColor(Brush.Color));
  }
  p.setRenderHint(QPainter::TextAntialiasing, IsDirect2D());
  p.setFont(font);
  // Text is drawn with a pen of the font colour; the next UsePen puts the canvas Pen back.
  p.setPen(ToQColor(Font.Color));
  // Qt places text by its baseline, so the ascent is added to turn the top-left position into it.
  p.drawText(QPoint(x, y + metrics.ascent()), text);
}

TSize TPaintCanvas::TextExtent(const QString& text) const {
  const QFontMetrics metrics(ToQFont(Font), painter_->device());
  return TSize{metrics.horizontalAdvance(text), metrics.height()};
}

void ApplyRPenToPen(const RPen& Source, RPen& Pen) {
  Pen.Color = Source.Color;
  Pen.Mode = pmCopy;
  Pen.Style = Source.Style;
  Pen.Width = Source.Width;
}

void ApplyRPenToD2DPen(const RPen& Source, RPen& Pen) {
  Pen.Color = Source.Color;
  Pen.Mode = pmCopy;  // a Direct2D pen has no mode
  Pen.Style = Source.Style;
  // A width of 0 or below becomes 1.
  Pen.Width = std::max(Source.Width, 1);
}

// --- Millimetre canvas -----------------------------------------------------------------------

TXCanvas::TXCanvas(TPaintCanvas& Cnvs) {
  if (Cnvs.IsDirect2D()) {
    D2DCanvas = &Cnvs;
  } else {
    GDICanvas = &Cnvs;
  }
}

void TXCanvas::NastavTransformaci(const TRectR& MMR, const TRect& PXR) {
  // Read again each time the mapping is set, so a change of the device's pixel ratio shows at the
  // next call.
  g_DPIScale = D2DCanvas ? D2DCanvas->DpiScale() : TPointR{1, 1};
  // Widths in 64 bits: a pixel rectangle may span more than 2^31 units.
  const int64_t pxW = int64_t(PXR.Right) - PXR.Left, pxH = int64_t(PXR.Top) - PXR.Bottom;
  // Canvas units per millimetre along each axis; fabs drops the direction, which axisScale puts
  // back from the millimetre extents.
  const double sx = std::fabs(double(pxW) / (MMR.Right - MMR.Left));
  const double sy = std::fabs(double(pxH) / (MMR.Top - MMR.Bottom));
  const double s = sy > sx ? sx : sy;  // the smaller ratio: the rectangle fits along one axis
  // An extent narrower than half a millimetre gives no scale on its axis; a reversed one mirrors it.
  // (0 stays 0 even when the other extent is also empty and s is infinite.)
  auto axisScale = [s](double extent) {
    // Example: an extent of 0.4 mm rounds to 0 and gets scale 0; an extent of -100 mm gets -s,
    // which mirrors that axis.
    const int32_t sign = Sign(std::nearbyint(extent));
    return sign == 0 ? 0.0 : sign * s;
  };
  PixelPerMM.X = axisScale(MMR.Right - MMR.Left);
  PixelPerMM.Y = axisScale(MMR.Top - MMR.Bottom);
  MMRectR = MMR;
  // Set before centring because MMnaPixelX and MMnaPixelY below read PixelRect and PixelPerMM.
  PixelRect = PXR;
  // Centre the mapped rectangle along the axis where it does not fill the pixel rectangle. The
  // mapped rectangle lies inside the given one, so the centred edges stay within its range.
  Guarded("NastavTransformaci", [&] {
    const int64_t l = MMnaPixelX(MMR.Left), r = MMnaPixelX(MMR.Right);
    const int64_t t = MMnaPixelY(MMR.Top), b = MMnaPixelY(MMR.Bottom);
    // Example: MMR from x 0 to 100 and y 0 to 50 into PXR {0, 0, 400, 400} gives sx 4, sy 8, s 4;
    // then l 0, r 400, t 0, b 200, hw 0 and hh (200 - 400) / 2 = -100, so PixelRect becomes {0,
    // 100, 400, 300}. A negative half-difference moves both edges inward.
    const int64_t hw = (std::llabs(r - l) - std::llabs(pxW)) / 2;
    const int64_t hh = (std::llabs(b - t) - std::llabs(pxH)) / 2;
    const TRect centred{Narrow(PXR.Left - hw), Narrow(PXR.Top - hh), Narrow(PXR.Right + hw), Narrow(PXR.Bottom + hh)};
    // When a mapping throws, this assignment is skipped and PixelRect stays PXR while the scale is
    // already set.
    PixelRect = centred;
  });
}

int64_t TXCanvas::MMnaPixelX(double X) const { return Round64(PixelRect.Left + (X - MMRectR.Left) * PixelPerMM.X); }

// Millimetre y points up and device y down, so y is measured downward from MMRectR.Top.
int64_t TXCanvas::MMnaPixelY(double Y) const { return Round64(PixelRect.Top + (MMRectR.Top - Y) * PixelPerMM.Y); }

int32_t TXCanvas::Narrow(int64_t v) {
  // Values outside int32 throw here instead of wrapping into a wrong coordinate.
  if (v < INT32_MIN || v > INT32_MAX) throw std::range_error("Pixel coordinate beyond the 32-bit range");
  return int32_t(v);
}

TPoint TXCanvas::MMnaPixel(const TPointR& P) const { return TPoint{Narrow(MMnaPixelX(P.X)), Narrow(MMnaPixelY(P.Y))}; }

TPoint TXCanvas::MMnaPixel(const TPoint& P) const { return MMnaPixel(TPointR{double(P.X), double(P.Y)}); }

TPointR TXCanvas::PixelNaMM(const TPoint& P) const {
  // Before the first mapping there is no DPI scale yet: the input is taken as canvas units.
  const double kx = g_DPIScale.X != 0 ? g_DPIScale.X : 1;
  const double ky = g_DPIScale.Y != 0 ? g_DPIScale.Y : 1;
  // Undoes the mapping after dividing the device pixel by the DPI scale: with scale 2,
  // PixelRect.Left 0, MMRectR.Left 0 and 4 units per mm, pixel x 80 gives 40 units and so 10 mm.
  return TPointR{MMRectR.Left + (P.X / kx - PixelRect.Left) / PixelPerMM.X,
                 MMRectR.Top - (P.Y / ky - PixelRect.Top) / PixelPerMM.Y};
}

TRect TXCanvas::GetPXRect(const TRectR& MMRect) const {
  const TPoint a = MMnaPixel(MMRect.TopLeft());
  // Because y flips, a millimetre rectangle with Top above Bottom gives a pixel rectangle whose
  // Top value is the smaller.
  const TPoint b = MMnaPixel(MMRect.BottomRight());
  return TRect{a.X, a.Y, b.X, b.Y};
}

TRect TXCanvas::GetPXRect(const TRect& MMRect) const {
  return GetPXRect(TRectR{double(MMRect.Left), double(MMRect.Top), double(MMRect.Right), double(MMRect.Bottom)});
}

void TXCanvas::SetOrigin(const TPointR& NewOrig) {
  // Width and height are kept; only Left and Top move to where NewOrig maps under the present
  // scale and rectangle.
  const int64_t w = std::llabs(int64_t(PixelRect.Right) - PixelRect.Left);
  const int64_t h = std::llabs(int64_t(PixelRect.Bottom) - PixelRect.Top);
  const int64_t x = MMnaPixelX(NewOrig.X), y = MMnaPixelY(NewOrig.Y);
  PixelRect = TRect{Narrow(x), Narrow(y), Narrow(x + w), Narrow(y + h)};
}

std::vector<TPoint> TXCanvas::MapPoints(std::span<const TPointR> points) const {
  std::vector<TPoint> out(points.size());
  // The first point that cannot be mapped throws out of the whole list, so a Guarded caller draws
  // none of it.
  for (size_t k = 0; k < points.size(); ++k) out[k] = MMnaPixel(points[k]);
  return out;
}

void TXCanvas::MoveTo(const TPointR& P) {
  Guarded("MoveTo", [&] {
    const TPoint p = MMnaPixel(P);
    Canvas_p()->MoveTo(p.X, p.Y);
  });
}

void TXCanvas::LineTo(const TPointR& P) {
  Guarded("LineTo", [&] {
    const TPoint p = MMnaPixel(P);
    Canvas_p()->LineTo(p.X, p.Y);
  });
}

void TXCanvas::Polyline(std::span<const TPointR> Points) {
  // A single point draws nothing; the plain canvas further rejects Bezier counts that are not 3k +
  // 1.
  if (Points.size() > 1) Guarded("Polyline", [&] { Canvas_p()->Polyline(MapPoints(Points)); });
}

void TXCanvas::PolyBezier(std::span<const TPointR> Points) {
  if (Points.size() > 1) Guarded("PolyBezier", [&] { Canvas_p()->PolyBezier(MapPoints(Points)); });
}

void TXCanvas::Polygon(std::span<const TPointR> Points) {
  if (Points.size() > 1) Guarded("Polygon", [&] { Canvas_p()->Polygon(MapPoints(Points)); });
}

void TXCanvas::PolyPolygon(std::span<const TPointR> Points, std::span<const int32_t> lpPolyCounts, int32_t aCount) {
  // Only a GDI canvas draws polygon sets; on Direct2D this call does nothing, as does
  // SetPolyFillMode.
  if (GDICanvas) Guarded("PolyPolygon", [&] { GDICanvas->PolyPolygon(MapPoints(Points), lpPolyCounts, aCount); });
}

void TXCanvas::SetPolyFillMode(int32_t iPolyFillMode) {
  if (GDICanvas) GDICanvas->SetPolyFillMode(iPolyFillMode);
}

void TXCanvas::FillRect(const TRectR& Rect) {
  Guarded("FillRect", [&] { Canvas_p()->FillRect(GetPXRect(Rect)); });
}

void TXCanvas::Rectangle(const TRectR& Rect) {
  Guarded("Rectangle", [&] { Canvas_p()->Rectangle(GetPXRect(Rect)); });
}

void TXCanvas::RectBorder(const TRectR& Rect) {
  // Drawn as four lines rather than with Rectangle, so the brush does not fill it and the pen
  // position ends back at the first corner.
  Guarded("RectBorder", [&] {
    const TPoint a = MMnaPixel(Rect.TopLeft());
    const TPoint b = MMnaPixel(Rect.BottomRight());
    TPaintCanvas& c = *Canvas_p();
    c.MoveTo(a.X, a.Y);
    c.LineTo(b.X, a.Y);
    c.LineTo(b.X, b.Y);
    c.LineTo(a.X, b.Y);
    c.LineTo(a.X, a.Y);
  });
}

void TXCanvas::Cross(const TPointR& O, int32_t Size) {
  Guarded("Cross", [&] {
    // Size is in device units, not millimetres, so the cross keeps its size at any zoom; its arms
    // run corner to corner across a square of side 2 * Size.
    const int64_t x = MMnaPixelX(O.X), y = MMnaPixelY(O.Y);
    const int32_t l = Narrow(x - Size), r = Narrow(x + Size), t = Narrow(y - Size), b = Narrow(y + Size);
    TPaintCanvas& cv = *Canvas_p();
    cv.MoveTo(l, t);
    cv.LineTo(r, b);
    cv.MoveTo(r, t);
    cv.LineTo(l, b);
  });
}

void TXCanvas::Ellipse(const TRectR& Rect) {
  Guarded("Ellipse", [&] { Canvas_p()->Ellipse(GetPXRect(Rect)); });
}

void TXCanvas::StretchDraw(const TRectR& Rect, const QImage& Graphic, uint8_t Pruhlednost) {
  // Opacity is passed only on Direct2D; on GDI the picture is always drawn opaque.
  Guarded("StretchDraw",
          [&] { Canvas_p()->StretchDraw(GetPXRect(Rect), Graphic, D2DCanvas ? Pruhlednost : uint8_t(255)); });
}

void TXCanvas::Draw(double X, double Y, const QImage& Graphic, uint8_t Pruhlednost) {
  Guarded("Draw", [&] {
    const TPoint p = MMnaPixel(TPointR{X, Y});
    Canvas_p()->Draw(p.X, p.Y, Graphic, D2DCanvas ? Pruhlednost : uint8_t(255));
  });
}

void TXCanvas::TextOut(const TPointR& P, const QString& Text) {
  Guarded("TextOut", [&] {
    const TPoint p = MMnaPixel(P);
    Canvas_p()->TextOut(p.X, p.Y, Text);
  });
}

// Both measures divide by the horizontal scale, which has the magnitude of the vertical one.
int32_t TXCanvas::TextWidth(const QString& Text) const { return Round(Canvas_p()->TextExtent(Text).cx / PixelPerMM.X); }

int32_t TXCanvas::TextHeight(const QString& S) const { return Round(Canvas_p()->TextExtent(S).cy / PixelPerMM.X); }

int32_t TXCanvas::SetBkMode(int32_t Mode) {
  // On GDI this returns the previous mode; on Direct2D it returns the mode given.
  if (GDICanvas) return GDICanvas->SetBkMode(Mode);
  // Direct2D keeps no background mode: transparent clears the brush, so later text and fills draw
  // no background, while any other mode leaves the brush as it is.
  if (Mode == BkModeTransparent) D2DCanvas->Brush.Style = bsClear;
  return Mode;
}

RPen TXCanvas::Pen() const {
  RPen p = Canvas_p()->Pen;
  if (D2DCanvas) p.Mode = pmCopy;
  return p;
}

void TXCanvas::SetPen(const RPen& P) {
  if (D2DCanvas) {
    ApplyRPenToD2DPen(P, D2DCanvas->Pen);
  } else {
    ApplyRPenToPen(P, GDICanvas->Pen);
  }
}

// Only colour and style are carried over; the third field is left empty.
RBrush TXCanvas::Brush() const { return RBrush{Canvas_p()->Brush.Color, Canvas_p()->Brush.Style, {}}; }

void TXCanvas::SetBrush(const RBrush& B) {
  Canvas_p()->Brush.Color = B.Color;
  Canvas_p()->Brush.Style = B.Style;
}

RFont TXCanvas::Font() const {
  const TCanvasFont& f = Canvas_p()->Font;
  RFont r;
  r.Color = f.Color;
  r.Height = f.Height;
  r.setName(f.Name);
  r.Pitch = f.Pitch;
  r.PixelsPerInch = f.PixelsPerInch;
  // Size is derived from Height and PixelsPerInch rather than stored.
  r.Size = f.Size();
  r.Style = f.Style;
  return r;
}

void TXCanvas::SetFont(const RFont& F) {
  TCanvasFont& f = Canvas_p()->Font;
  f.Color = F.Color;
  f.Height = F.Height;
  f.Name = F.name();
  f.Pitch = F.Pitch;
  f.SetSize(F.Size);  // after the height: the size decides the glyph height
  f.Style = F.Style;
  f.PixelsPerInch = F.PixelsPerInch;  // taken over without rescaling the height
}

void TXCanvas::SetCanvas_p(TPaintCanvas& Cnvs) {
  // The other pointer is cleared so exactly one stays set.
  if (Cnvs.IsDirect2D() && GDICanvas) {
    D2DCanvas = &Cnvs;
    GDICanvas = nullptr;
  } else if (!Cnvs.IsDirect2D() && D2DCanvas) {
    GDICanvas = &Cnvs;
    D2DCanvas = nullptr;
  }
}

void TXCanvas::SetCopyMode(int32_t Mode) {
  if (GDICanvas) GDICanvas->CopyMode = Mode;
}

QPainter* TXCanvas::GDIHandle() const { return GDICanvas ? &GDICanvas->Painter() : nullptr; }
