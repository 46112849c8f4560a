// A drawing call the millimetre canvas refuses (a point it cannot map) costs that call alone: the
// canvas and its painter are as they were, and every later call draws.
// CTest label: canvas
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/tests/paint_surface.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <limits>
#include <string>

namespace {

using paint_surface::Surface;

constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

// The painter's state that a drawing call may change.
struct PainterState {
  bool active;
  QPen pen;
  QBrush brush, background;
  QFont font;
  Qt::BGMode mode;
  QPainter::RenderHints hints;
  qreal opacity;
  QTransform transform;
  bool clipping;

  explicit PainterState(const QPainter& p)
      : active(p.isActive()), pen(p.pen()), brush(p.brush()), background(p.background()), font(p.font()),
        mode(p.backgroundMode()), hints(p.renderHints()), opacity(p.opacity()), transform(p.worldTransform()),
        clipping(p.hasClipping()) {}
  bool operator==(const PainterState&) const = default;
};

// The plain canvas's drawing state.
struct CanvasState {
  TColor penColor;
  TPenMode penMode;
  TPenStyle penStyle;
  int32_t penWidth;
  TColor brushColor;
  TBrushStyle brushStyle;
  TColor fontColor;
  int32_t fontHeight;
  QString fontName;
  TFontPitch fontPitch;
  int32_t fontPixelsPerInch;
  TFontStyles fontStyle;
  TPoint penPos;
  int32_t bkMode, fillMode;

  explicit CanvasState(const TPaintCanvas& c)
      : penColor(c.Pen.Color), penMode(c.Pen.Mode), penStyle(c.Pen.Style), penWidth(c.Pen.Width),
        brushColor(c.Brush.Color), brushStyle(c.Brush.Style), fontColor(c.Font.Color), fontHeight(c.Font.Height),
        fontName(c.Font.Name), fontPitch(c.Font.Pitch), fontPixelsPerInch(c.Font.PixelsPerInch),
        fontStyle(c.Font.Style), penPos(c.PenPos), bkMode(c.BkMode()), fillMode(c.PolyFillMode()) {}
  bool operator==(const CanvasState&) const = default;
};

// 200 x 200 mm in a 400 x 300 pixel picture, 1.5 px/mm, the millimetre origin at pixel (200, 150);
// the line from (-50, 20) to (50, 20) mm covers pixels 125 .. 274 of row 120.
struct View {
  Surface s;
  TXCanvas x{s.canvas()};
  explicit View(TCanvasKind kind) : s(400, 300, kind) {
    x.NastavTransformaci(TRectR{-100, 100, 100, -100}, TRect{0, 0, 400, 300});
    x.SetPen(RPen{kRed, pmCopy, psSolid, {}, 1});
    x.SetBrush(RBrush{kBlue, bsSolid, {}});
    RFont f;
    f.Color = kBlue;
    f.Size = 12;
    x.SetFont(f);
    x.MoveTo(-50, 20);
  }
  void FinishLine() { x.LineTo(50, 20); }
};

TEST(CanvasRefusal, EveryLaterCallDraws) {
  const double far = 1e12, nan = std::numeric_limits<double>::quiet_NaN();
  const TPointR line[] = {{-50, 0}, {50, 0}, {far, 0}};
  const TPointR curve[] = {{-50, 0}, {0, 50}, {50, 0}, {nan, 0}};
  const TPointR square[] = {{-50, -50}, {50, -50}, {50, 50}, {-50, far}};
  const int32_t counts[] = {2, 2};
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::black);
  struct Case {
    const char* routine;
    std::function<void(TXCanvas&)> refused;
  } cases[] = {
      {"Polyline", [&](TXCanvas& x) { x.Polyline(line); }},
      {"PolyBezier", [&](TXCanvas& x) { x.PolyBezier(curve); }},
      {"Polygon", [&](TXCanvas& x) { x.Polygon(square); }},
      {"PolyPolygon", [&](TXCanvas& x) { x.PolyPolygon(square, counts, 2); }},
      {"LineTo", [&](TXCanvas& x) { x.LineTo(nan, 20); }},
      {"LineTo", [&](TXCanvas& x) { x.LineTo(50, -far); }},
      {"MoveTo", [&](TXCanvas& x) { x.MoveTo(far, 20); }},
      {"MoveTo", [&](TXCanvas& x) { x.MoveTo(0, nan); }},
      {"Rectangle", [&](TXCanvas& x) { x.Rectangle(-50, 50, far, -50); }},
      {"FillRect", [&](TXCanvas& x) { x.FillRect(TRectR{-far, 50, 50, -50}); }},
      {"TextOut", [&](TXCanvas& x) { x.TextOut(far, 0, u"Refused"_qs); }},
      {"TextOut", [&](TXCanvas& x) { x.TextOut(TPointR{0, nan}, u"Refused"_qs); }},
      {"RectBorder", [&](TXCanvas& x) { x.RectBorder(TRectR{-50, 50, 50, -far}); }},
      {"Ellipse", [&](TXCanvas& x) { x.Ellipse(-50, nan, 50, -50); }},
      {"Cross", [&](TXCanvas& x) { x.Cross(TPointR{far, 0}, 5); }},
      {"StretchDraw", [&](TXCanvas& x) { x.StretchDraw(TRectR{-50, 50, far, -50}, picture, 255); }},
      {"Draw", [&](TXCanvas& x) { x.Draw(nan, 0, picture, 255); }},
  };
  for (const TCanvasKind kind : {TCanvasKind::GDI, TCanvasKind::Direct2D}) {
    // The same line on a canvas that refused nothing.
    View fresh(kind);
    fresh.FinishLine();
    const QImage expected = fresh.s.Done().copy();
    if (kind == TCanvasKind::GDI) {
      for (int px = 125; px < 275; ++px) ASSERT_EQ(expected.pixel(px, 120), qRgb(255, 0, 0)) << px;
      ASSERT_EQ(fresh.s.Inked(), 150);
    } else {
      ASSERT_TRUE(fresh.s.Inked(125, 118, 275, 123));
    }

    for (const Case& c : cases) {
      // Polygon sets are drawn on GDI canvases only: there the call is no refusal.
      const bool refuses = kind == TCanvasKind::GDI || std::string(c.routine) != "PolyPolygon";
      SCOPED_TRACE(std::string(c.routine) + (kind == TCanvasKind::GDI ? " on GDI" : " on Direct2D"));
      View v(kind);
      const CanvasState canvas(v.s.canvas());
      const PainterState painter(v.s.painter());

      error_output::Capture errors;
      EXPECT_NO_THROW(c.refused(v.x));
      ASSERT_EQ(errors.count(), refuses ? 1 : 0);
      if (refuses) {
        EXPECT_EQ(errors.line(0).rfind(std::string("Class: TXCanvas, function: ") + c.routine + "; Error: ", 0), 0u)
            << errors.line(0);
      }

      // Nothing but the error line changed.
      EXPECT_TRUE(CanvasState(v.s.canvas()) == canvas);
      EXPECT_TRUE(PainterState(v.s.painter()) == painter);
      EXPECT_TRUE(v.s.Untouched());

      // The line drawn after the look at the picture is the fresh canvas's line, pixel for pixel.
      v.FinishLine();
      EXPECT_TRUE(v.s.Done() == expected);
      EXPECT_EQ(errors.count(), refuses ? 1 : 0);
    }
  }
}

}  // namespace
