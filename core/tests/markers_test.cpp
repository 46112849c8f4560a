// CTest label: canvas

#include "core/canvas.h"
#include "core/markers.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <climits>
#include <memory>

namespace {

constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlack = 0;

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A 1000 x 600 pixel white view of 1000 x 600 mm, 1 px/mm, the millimetre origin at (500, 300).
class MarkersDrawing : public ::testing::Test {
 protected:
  QImage img{1000, 600, QImage::Format_RGB32};
  QPainter painter;
  std::unique_ptr<TPaintCanvas> canvas;
  std::unique_ptr<TXCanvas> x;

  void SetUp() override {
    img.fill(Qt::white);
    painter.begin(&img);
    canvas = std::make_unique<TPaintCanvas>(painter, TCanvasKind::GDI);
    x = std::make_unique<TXCanvas>(*canvas);
    x->NastavTransformaci(TRectR{-500, 300, 500, -300}, TRect{0, 0, 1000, 600});
  }
  const QImage& Done() {
    if (painter.isActive()) painter.end();
    return img;
  }
  // A fresh white view for the next case of a table.
  void Restart() {
    Done();
    SetUp();
  }
  // The smallest box holding every pixel of a colour, as (left, top, right, bottom) inclusive.
  TRect Extent(TColor c) {
    const QImage& im = Done();
    TRect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < im.height(); ++y)
      for (int px = 0; px < im.width(); ++px)
        if (im.pixel(px, y) == Rgb(c)) r = TRect{std::min(r.Left, px), std::min(r.Top, y), std::max(r.Right, px), std::max(r.Bottom, y)};
    return r;
  }
};

TEST_F(MarkersDrawing, PointMarkerRadiiFollowViewWidthAndZoom) {
  ASSERT_EQ(x->GetViewRect().Right - x->GetViewRect().Left, 1000);
  // Zoom 100: radius (1000 div 500) / 100 rounds to 0, so 1; the ring (1000 div 300) / 100 also
  // rounds to 0, not above the radius, so 1 + 1. Boxes exclude their right and bottom edges.
  // How a circle this small is rasterised is the painter's business: check the boxes it may fill.
  DrawPointMarker(*x, TPointR{0, 0}, kRed, kGreen, 100);
  const TRect dot = Extent(kRed), ring = Extent(kGreen);
  EXPECT_EQ(Done().pixel(499, 299), Rgb(kRed));
  EXPECT_GE(dot.Left, 499);
  EXPECT_GE(dot.Top, 299);
  EXPECT_LE(dot.Right, 500);
  EXPECT_LE(dot.Bottom, 300);
  EXPECT_GE(ring.Left, 498);
  EXPECT_GE(ring.Top, 298);
  EXPECT_LE(ring.Right, 501);
  EXPECT_LE(ring.Bottom, 301);
  EXPECT_TRUE(ring.Left < 499 || ring.Top < 299 || ring.Right > 500 || ring.Bottom > 300);
}

TEST_F(MarkersDrawing, PointMarkerSizesAndColours) {
  struct Case { double zoom; TColor outer; int inner, ring; } cases[] = {
      {0.1, kGreen, 20, 30},  // 2 / 0.1 and 3 / 0.1
      {0.1, -1, 20, 0},       // no ring
      {50, kGreen, 2, 4},     // both round to 0: the minimum 2, and the ring 2 more
      {0, kGreen, 2, 4},      // no finite quotient: the minimums
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    Restart();
    DrawPointMarker(*x, TPointR{100, 50}, kRed, c.outer, c.zoom);  // centre pixel (600, 250)
    const QImage& im = Done();
    EXPECT_EQ(im.pixel(600, 250), Rgb(kRed));
    EXPECT_EQ(im.pixel(600 - c.inner + 1, 250), Rgb(kRed));
    if (c.ring > 0) {
      EXPECT_EQ(im.pixel(600 - c.ring + 1, 250), Rgb(kGreen));
      EXPECT_EQ(im.pixel(600 - c.ring - 1, 250), qRgb(255, 255, 255));
    } else {
      EXPECT_EQ(im.pixel(600 - c.inner - 1, 250), qRgb(255, 255, 255));
    }
  }
}

TEST_F(MarkersDrawing, PointMarkerRestoresPenAndBrush) {
  canvas->Pen = RPen{0x123456, pmCopy, psDash, {}, 3};
  canvas->Brush = RBrush{0x654321, bsCross, {}};
  DrawPointMarker(*x, TPointR{0, 0}, kRed, kGreen, 1);
  EXPECT_EQ(canvas->Pen.Color, 0x123456);
  EXPECT_EQ(canvas->Pen.Style, psDash);
  EXPECT_EQ(canvas->Pen.Width, 3);
  EXPECT_EQ(canvas->Brush.Color, 0x654321);
  EXPECT_EQ(canvas->Brush.Style, bsCross);
}

TEST_F(MarkersDrawing, ArrowMarkerTurnsByDirection) {
  // Apex at the origin, pixel (500, 300); the base is 15 mm away and 10 mm wide. Probe the middle
  // of the base on each side, and a point inside the outline (never filled).
  struct Case { int32_t direction; int baseX, baseY, insideX, insideY; } cases[] = {
      {0, 500, 315, 500, 310},     // pointing down from the apex as built: the base below
      {1001, 515, 300, 510, 300},  // base to the right
      {1002, 485, 300, 490, 300},  // base to the left
      {1003, 500, 285, 500, 290},  // base above
  };
  const int bases[][2] = {{500, 315}, {515, 300}, {485, 300}, {500, 285}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    Restart();
    x->SetPen(RPen{kBlack, pmCopy, psSolid, {}, 1});
    DrawArrowMarker(TPointR{0, 0}, c.direction, *x);
    const QImage& im = Done();
    for (const auto& b : bases) {
      const bool mine = b[0] == c.baseX && b[1] == c.baseY;
      EXPECT_EQ(im.pixel(b[0], b[1]) == Rgb(kBlack), mine) << b[0] << "," << b[1];
    }
    EXPECT_EQ(im.pixel(c.insideX, c.insideY), qRgb(255, 255, 255));
  }
}

}  // namespace
