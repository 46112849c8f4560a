// CTest label: canvas

#include "core/canvas.h"
#include "core/tests/paint_surface.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <memory>

namespace {

using paint_surface::EnsureGuiApplication;

// TColor keeps red in the low byte, green in the next and blue in the third: kRed 0x0000FF gives
// qRgb(255, 0, 0).
QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF;

using Surface = paint_surface::Surface;

// The standard view of these tests: 200 x 200 mm in a 400 x 300 pixel device, 1.5 px/mm, the
// millimetre origin at pixel (200, 150).
const TRectR kSquare{-100, 100, 100, -100};
// kSquare is Left, Top, Right, Bottom with Top above Bottom. Fitting 200 mm into 300 px of height
// gives 1.5 px/mm, the smaller of 400/200 and 300/200.
const TRect kDevice{0, 0, 400, 300};

struct Probe { int x, y; TColor colour; };

// Compares each probed pixel with the expected TColor after converting it to QRgb.
void ExpectPixels(Surface& s, std::initializer_list<Probe> probes) {
  for (const auto& p : probes) {
    EXPECT_EQ(s.At(p.x, p.y), Rgb(p.colour)) << "pixel " << p.x << "," << p.y;
  }
}

// --- Mapping ----------------------------------------------------------------------------------

TEST(CanvasDrawingMapping, CentresTheRectangleWithOneScale) {
  // Landscape: a 300 px square centred in 400 px gives the view 50..350. Mirrored x: Left 100 >
  // Right -100 gives X scale -1.5, so 60 mm maps to 200 - 90 = 110. Y down: Top below Bottom gives
  // Y scale -1.5, so 50 mm maps to 150 + 75 = 225.
  struct Case {
    const char* name; TRectR mm; TRect px; TPointR scale; TRect view; TPointR p; TPoint mapped;
  } cases[] = {
      {"landscape", kSquare, kDevice, {1.5, 1.5}, {50, 0, 350, 300}, {0, 0}, {200, 150}},
      {"portrait", kSquare, {0, 0, 300, 400}, {1.5, 1.5}, {0, 50, 300, 350}, {0, 0}, {150, 200}},
      {"offset device", kSquare, {10, 20, 410, 320}, {1.5, 1.5}, {60, 20, 360, 320}, {0, 0}, {210, 170}},
      {"mirrored x", {100, 100, -100, -100}, kDevice, {-1.5, 1.5}, {50, 0, 350, 300}, {60, 0}, {110, 150}},
      {"y down", {-100, -100, 100, 100}, kDevice, {1.5, -1.5}, {50, 0, 350, 300}, {0, 50}, {200, 225}},
  };
  Surface s(400, 400, TCanvasKind::GDI);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TXCanvas per case keeps one mapping from leaking into the next.
    TXCanvas x(s.canvas());
    x.NastavTransformaci(c.mm, c.px);
    EXPECT_EQ(x.PixelPerMM_p(), c.scale);
    EXPECT_EQ(x.GetViewRect(), c.view);
    EXPECT_EQ(x.MMnaPixel(c.p), c.mapped);
    EXPECT_EQ(x.GetMMRect(), c.mm);
    EXPECT_EQ(x.GetOrigin(), (TPointR{c.mm.Left, c.mm.Top}));
    // The pixel size is the reciprocal of the scale: 1 / 1.5 mm per pixel here.
    EXPECT_DOUBLE_EQ(x.GetPixelSize().X, 1 / c.scale.X);
  }
}

TEST(CanvasDrawingMapping, PortraitViewHasItsVerticalCentreAtTheMappedOrigin) {
  Surface s(300, 400, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  x.NastavTransformaci(kSquare, TRect{0, 0, 300, 400});
  const TRect v = x.GetViewRect();
  // The vertical centre of the view, (50 + 350) / 2 = 200, is where 0 mm lands.
  EXPECT_EQ((v.Top + v.Bottom) / 2, 200);
  EXPECT_EQ(x.GetPXRect(kSquare), (TRect{0, 50, 300, 350}));
  // The integer and real overloads of GetPXRect must give the same pixel rectangle.
  EXPECT_EQ(x.GetPXRect(TRect{-100, 100, 100, -100}), (TRect{0, 50, 300, 350}));
}

TEST(CanvasDrawingMapping, DefaultMappingBeforeAnyRectangle) {
  Surface s(10, 10, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  // Before any mapping is set, one millimetre is one pixel with y flipped: (3.4, 2.6) rounds to
  // (3, -3).
  EXPECT_EQ(x.MMnaPixel(TPointR{3.4, 2.6}), (TPoint{3, -3}));
  EXPECT_EQ(x.MMnaPixel(TPointR{2.5, -1.5}), (TPoint{2, 2}));  // halves to even
  EXPECT_EQ(x.MMnaPixel(TPoint{7, 8}), (TPoint{7, -8}));
  EXPECT_EQ(x.PixelNaMM(TPoint{3, -3}), (TPointR{3, 3}));
}

TEST(CanvasDrawingMapping, SetOriginMovesTheCorner) {
  Surface s(400, 300, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  x.NastavTransformaci(kSquare, kDevice);
  const TPoint before = x.MMnaPixel(TPointR{-50, 50});
  // The given millimetre point becomes the view's top-left corner: (-50, 50) maps to (125, 75), so
  // the 300 px view runs to (425, 375).
  x.SetOrigin(TPointR{-50, 50});
  EXPECT_EQ(x.GetViewRect(), (TRect{125, 75, 425, 375}));
  EXPECT_EQ(x.MMnaPixel(x.GetOrigin()), before);
}

TEST(CanvasDrawingMapping, PixelsBackToMillimetres) {
  struct Case { const char* name; TCanvasKind kind; qreal ratio; } cases[] = {
      {"GDI", TCanvasKind::GDI, 1}, {"Direct2D", TCanvasKind::Direct2D, 1}, {"Direct2D at 2x", TCanvasKind::Direct2D, 2}};
  const TPointR points[] = {{0, 0}, {-99.3, 47.1}, {12.34, -88.8}, {100, -100}, {-0.33, 0.34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(400, 300, c.kind, c.ratio);
    TXCanvas x(s.canvas());
    x.NastavTransformaci(kSquare, kDevice);
    // At ratio 2, MMnaPixel gives logical units, so the test doubles them to reach device pixels
    // before mapping back.
    EXPECT_EQ(x.g_DPIScale_p(), (TPointR{c.ratio, c.ratio}));
    const double half = std::fabs(x.GetPixelSize().X) / 2;
    for (const TPointR& p : points) {
      const TPoint units = x.MMnaPixel(p);
      const TPoint device{int32_t(units.X * c.ratio), int32_t(units.Y * c.ratio)};
      const TPointR back = x.PixelNaMM(device);
      // The round trip may be off by at most half a pixel in millimetres.
      EXPECT_NEAR(back.X, p.X, half);
      EXPECT_NEAR(back.Y, p.Y, half);
    }
  }
}

TEST(CanvasDrawingMapping, DegenerateRectanglesGiveZeroScale) {
  Surface s(400, 300, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  // With no extent the scale is 0, so every point maps to the pixel of the origin.
  x.NastavTransformaci(TRectR{5, 5, 5, 5}, kDevice);  // no extent at all: everything at the origin
  EXPECT_EQ(x.PixelPerMM_p(), (TPointR{0, 0}));
  EXPECT_EQ(x.MMnaPixel(TPointR{-40, 70}), x.MMnaPixel(TPointR{5, 5}));
  x.NastavTransformaci(TRectR{0, 100, 0.3, 0}, kDevice);  // narrower than half a millimetre
  // The 0.3 mm width gives X scale 0, while Y alone sets the scale: 300 px / 100 mm = 3.
  EXPECT_EQ(x.PixelPerMM_p(), (TPointR{0, 3}));
  x.NastavTransformaci(kSquare, TRect{0, 0, 0, 300});  // no pixel width
  // With no pixel width, both scales drop to 0.
  EXPECT_EQ(x.PixelPerMM_p(), (TPointR{0, 0}));
}

// --- Drawing ------------------------------------------------------------------------------------

class CanvasDrawing : public ::testing::Test {
 protected:
  Surface s{400, 300, TCanvasKind::GDI};
  TXCanvas x{s.canvas()};
  void SetUp() override {
    // Standard view, a red 1-pixel pen and a solid blue brush for every drawing test.
    x.NastavTransformaci(kSquare, kDevice);
    x.SetPen(RPen{kRed, pmCopy, psSolid, {}, 1});
    x.SetBrush(RBrush{kBlue, bsSolid, {}});
  }
};

TEST_F(CanvasDrawing, LinesAndPolylines) {
  x.MoveTo(-50, 0);
  // -50..50 mm at 1.5 px/mm spans pixels 125..275, and the end pixel 275 is not drawn, so 274 is
  // red and 276 white.
  x.LineTo(TPointR{50, 0});  // pixels 125 .. 274 of row 150
  const ArrayOfRPoints l{{-50, 50}, {-50, -50}, {50, -50}};
  x.Polyline(l);
  // The polyline's left side runs down column 125 and its bottom along row 225; (200, 180) lies
  // outside both.
  ExpectPixels(s, {{125, 150, kRed}, {200, 150, kRed}, {274, 150, kRed}, {200, 149, kWhite}, {200, 151, kWhite},
                   {276, 150, kWhite}, {125, 100, kRed}, {200, 225, kRed}, {200, 180, kWhite}});
}

TEST_F(CanvasDrawing, PolygonIsOutlinedAndFilled) {
  const ArrayOfRPoints triangle{{-50, -50}, {50, -50}, {0, 50}};
  x.Polygon(triangle);
  // Inside the triangle is blue; its base on row 225 is red; (200, 70) lies above the apex at row
  // 75.
  ExpectPixels(s, {{200, 180, kBlue}, {200, 225, kRed}, {130, 100, kWhite}, {200, 70, kWhite}});
}

TEST_F(CanvasDrawing, RectanglesEllipsesBordersAndCrosses) {
  struct Case {
    const char* name;
    void (*draw)(TXCanvas&);
    std::initializer_list<Probe> probes;
  } cases[] = {
      // The box (-50, 50, 50, -50) mm covers pixels 125 .. 274 and 75 .. 224.
      {"rectangle", [](TXCanvas& c) { c.Rectangle(-50, 50, 50, -50); },
       {{125, 150, kRed}, {274, 150, kRed}, {200, 75, kRed}, {200, 224, kRed}, {200, 150, kBlue}, {275, 150, kWhite},
        {200, 225, kWhite}}},
      {"fill", [](TXCanvas& c) { c.FillRect(TRectR{-50, 50, 50, -50}); },
       {{125, 150, kBlue}, {274, 224, kBlue}, {275, 150, kWhite}, {200, 74, kWhite}}},
      {"border", [](TXCanvas& c) { c.RectBorder(TRectR{-50, 50, 50, -50}); },
       {{125, 150, kRed}, {275, 150, kRed}, {200, 75, kRed}, {200, 225, kRed}, {200, 150, kWhite}}},
      {"ellipse", [](TXCanvas& c) { c.Ellipse(TRectR{-50, 50, 50, -50}); },
       {{200, 150, kBlue}, {125, 150, kRed}, {200, 75, kRed}, {128, 78, kWhite}, {271, 221, kWhite}}},
      {"cross", [](TXCanvas& c) { c.Cross(TPointR{0, 0}, 10); },  // 10 pixels whatever the scale
       {{195, 145, kRed}, {205, 145, kRed}, {195, 155, kRed}, {200, 150, kRed}, {200, 140, kWhite}, {185, 135, kWhite}}},
  };
  // Each shape gets its own surface, so a probe cannot see pixels from an earlier shape.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface t(400, 300, TCanvasKind::GDI);
    TXCanvas xc(t.canvas());
    xc.NastavTransformaci(kSquare, kDevice);
    xc.SetPen(RPen{kRed, pmCopy, psSolid, {}, 1});
    xc.SetBrush(RBrush{kBlue, bsSolid, {}});
    c.draw(xc);
    ExpectPixels(t, c.probes);
  }
}

TEST_F(CanvasDrawing, MirroredRectangleDrawsMirrored) {
  x.NastavTransformaci(TRectR{100, 100, -100, -100}, kDevice);
  // With X mirrored, 20..60 mm maps to pixels 170..110, so pixel 140 is filled and its mirror 260
  // is not.
  x.FillRect(TRectR{20, 10, 60, -10});  // positive x lands left of the centre
  ExpectPixels(s, {{140, 150, kBlue}, {260, 150, kWhite}});
}

TEST_F(CanvasDrawing, PointListsTooShortDrawNothing) {
  const ArrayOfRPoints one{{0, 0}};
  // A Bezier chain needs a start point plus whole three-point segments (1 + 3k points), so two
  // points draw nothing.
  const ArrayOfRPoints two{{-50, 0}, {50, 0}};  // not a start point and whole Bezier segments
  x.Polyline(one);
  x.Polygon(one);
  x.PolyBezier(one);
  x.PolyBezier(two);
  x.Polyline(ArrayOfRPoints{});
  EXPECT_TRUE(s.Untouched());
}

TEST_F(CanvasDrawing, BezierChain) {
  const ArrayOfRPoints curve{{-50, 0}, {-20, 50}, {20, -50}, {50, 0}};
  x.PolyBezier(curve);
  // The four points are a start and one segment; from -50 to 50 mm the curve spans about 150
  // pixels, so it paints more than 150 red pixels.
  EXPECT_GT(s.Count(Rgb(kRed)), 150);      // at least its chord
  EXPECT_EQ(s.Count(Rgb(kBlue)), 0);       // never filled
}

TEST_F(CanvasDrawing, PolygonSetsFollowTheFillModeOnGdiOnly) {
  // An outer and an inner square, both clockwise; the inner one is a hole only in alternate mode.
  const ArrayOfRPoints squares{{-80, 80}, {80, 80}, {80, -80}, {-80, -80}, {-30, 30}, {30, 30}, {30, -30}, {-30, -30}};
  const std::vector<int32_t> counts{4, 4};
  struct Case { TCanvasKind kind; int32_t mode; TColor centre, ring; } cases[] = {
      {TCanvasKind::GDI, FillModeAlternate, kWhite, kBlue},
      {TCanvasKind::GDI, FillModeWinding, kBlue, kBlue},
      {TCanvasKind::Direct2D, FillModeWinding, kWhite, kWhite},  // no polygon sets on Direct2D
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Surface t(400, 300, c.kind);
    TXCanvas xc(t.canvas());
    xc.NastavTransformaci(kSquare, kDevice);
    xc.SetBrush(RBrush{kBlue, bsSolid, {}});
    xc.SetPolyFillMode(c.mode);
    // Each case paints a new surface, so the fixture surface stays blank for the checks below.
    xc.PolyPolygon(squares, counts, 2);
    ExpectPixels(t, {{200, 150, c.centre}, {200, 60, c.ring}});
  }
  // Counts asking for more points than there are draw nothing.
  const std::vector<int32_t> tooMany{4, 9};
  // The counts ask for 13 points but there are 8, so nothing is drawn.
  x.PolyPolygon(squares, tooMany, 2);
  // Three polygons are asked for with only two counts given, so nothing is drawn.
  x.PolyPolygon(squares, counts, 3);
  EXPECT_TRUE(s.Untouched());
  // The fixture canvas never had its fill mode set, so it still holds alternate mode.
  EXPECT_EQ(s.canvas().PolyFillMode(), FillModeAlternate);
}

// A 2 x 2 picture with one distinct colour per pixel, so each stretched quarter can be told apart.
QImage FourColours() {
  QImage img(2, 2, QImage::Format_RGB32);
  img.setPixel(0, 0, Rgb(kRed));
  img.setPixel(1, 0, qRgb(0, 255, 0));
  img.setPixel(0, 1, Rgb(kBlue));
  img.setPixel(1, 1, qRgb(0, 0, 0));
  return img;
}

TEST_F(CanvasDrawing, PicturesStretchedAndMirroredByTheBox) {
  // The box covers pixels 125..275 and 75..225, so each source pixel fills a 75 x 75 block: (150,
  // 100) is the red quarter and (250, 200) the black one.
  x.StretchDraw(TRectR{-50, 50, 50, -50}, FourColours(), 255);
  // X 60..90 mm maps to pixels 290..335 and y -60..-90 mm to rows 240..285. With Top below Bottom
  // the picture is flipped: blue near row 250, red near row 280.
  x.StretchDraw(TRectR{60, -90, 90, -60}, FourColours(), 255);  // Top below Bottom: upside down
  // Without stretching, each picture pixel covers one device pixel, so (67, 15) is past the
  // picture and stays white.
  x.Draw(-90, 90, FourColours(), 255);                          // natural size at (65, 15)
  ExpectPixels(s, {{150, 100, kRed}, {250, 200, 0}, {150, 200, kBlue}, {295, 250, kBlue}, {295, 280, kRed},
                   {65, 15, kRed}, {66, 16, 0}, {67, 15, kWhite}});
}

TEST(CanvasDrawingOpacity, OnlyDirect2DBlendsPictures) {
  struct Case { TCanvasKind kind; int lo, hi; } cases[] = {{TCanvasKind::GDI, 0, 0}, {TCanvasKind::Direct2D, 120, 135}};
  for (const auto& c : cases) {
    Surface t(400, 300, c.kind);
    TXCanvas xc(t.canvas());
    xc.NastavTransformaci(kSquare, kDevice);
    // Opacity 128 is about half: GDI ignores it and leaves pure red (green 0), while Direct2D
    // blends about half of the white into the red.
    xc.StretchDraw(TRectR{-50, 50, 50, -50}, FourColours(), 128);
    const int green = qGreen(t.At(150, 100));  // red over white: green shows how much white is left
    EXPECT_GE(green, c.lo);
    EXPECT_LE(green, c.hi);
  }
}

TEST(CanvasDrawingText, TextInMillimetres) {
  EnsureGuiApplication();
  Surface s(400, 300, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  x.NastavTransformaci(kSquare, kDevice);
  RFont f;
  f.setName("DejaVu Sans");
  f.Color = kBlue;
  f.PixelsPerInch = 96;
  f.Size = 24;
  // At 96 pixels per inch the 24 pt font is the given size in canvas pixels; TextWidth and
  // TextHeight turn the canvas extent into millimetres by dividing by 1.5.
  x.SetFont(f);
  // A clear brush, so only glyph pixels are blue and the count below sees no background.
  x.SetBrush(RBrush{kWhite, bsClear, {}});
  EXPECT_EQ(x.TextWidth(""), 0);
  const int32_t w1 = x.TextWidth("W"), w4 = x.TextWidth("WWWW");
  EXPECT_EQ(w4, std::lround(s.canvas().TextExtent("WWWW").cx / 1.5));
  EXPECT_GT(w4, 3 * w1);
  EXPECT_EQ(x.TextHeight("W"), std::lround(s.canvas().TextExtent("W").cy / 1.5));
  x.TextOut(-50, 50, "WWWW");  // top-left corner at pixel (125, 75)
  const TSize e = s.canvas().TextExtent("WWWW");
  const QImage& img = s.Done();
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int px = 0; px < img.width(); ++px) {
      if (img.pixel(px, y) != Rgb(kBlue)) continue;
      (px >= 125 && px < 125 + e.cx && y >= 75 && y < 75 + e.cy ? inside : outside)++;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

TEST(CanvasDrawingText, TextBackgroundByKindAndBackgroundMode) {
  EnsureGuiApplication();
  struct Case { const char* name; TCanvasKind kind; int32_t mode; bool background; } cases[] = {
      {"GDI opaque", TCanvasKind::GDI, BkModeOpaque, true},
      {"GDI transparent", TCanvasKind::GDI, BkModeTransparent, false},
      {"Direct2D", TCanvasKind::Direct2D, BkModeOpaque, true},
      {"Direct2D transparent", TCanvasKind::Direct2D, BkModeTransparent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(400, 300, c.kind);
    TXCanvas x(s.canvas());
    x.NastavTransformaci(kSquare, kDevice);
    // The yellow brush shows as text background only where the canvas paints one.
    x.SetBrush(RBrush{kYellow, bsSolid, {}});
    x.SetBkMode(c.mode);
    x.TextOut(TPointR{-50, 50}, "Hi");
    // Both kinds paint the background for opaque mode and leave it out for transparent mode.
    EXPECT_EQ(s.Count(Rgb(kYellow)) > 0, c.background);
  }
}

// --- Pens, brushes, fonts and modes ---------------------------------------------------------------

TEST(CanvasDrawingState, PensByKind) {
  // GDI turns any pen mode into pmCopy and keeps width 0. Direct2D also forces pmCopy and raises
  // any width below 1 to 1, as in widths 0 and -4.
  struct Case { TCanvasKind kind; RPen in, out; } cases[] = {
      {TCanvasKind::GDI, {0x123456, pmXor, psDash, {}, 3}, {0x123456, pmCopy, psDash, {}, 3}},
      {TCanvasKind::GDI, {7, pmNot, psSolid, {}, 0}, {7, pmCopy, psSolid, {}, 0}},
      {TCanvasKind::Direct2D, {7, pmNot, psDot, {}, 0}, {7, pmCopy, psDot, {}, 1}},
      {TCanvasKind::Direct2D, {7, pmCopy, psClear, {}, -4}, {7, pmCopy, psClear, {}, 1}},
      {TCanvasKind::Direct2D, {7, pmCopy, psSolid, {}, 2}, {7, pmCopy, psSolid, {}, 2}},
  };
  for (const auto& c : cases) {
    Surface s(4, 4, c.kind);
    TXCanvas x(s.canvas());
    x.SetPen(c.in);
    const RPen got = x.Pen();
    EXPECT_EQ(got.Color, c.out.Color);
    EXPECT_EQ(got.Mode, c.out.Mode);
    EXPECT_EQ(got.Style, c.out.Style);
    EXPECT_EQ(got.Width, c.out.Width);
  }
  // The helper functions used on their own apply the same per-kind rules as SetPen.
  RPen gdi, d2d;
  ApplyRPenToPen(RPen{1, pmXor, psDot, {}, 0}, gdi);
  ApplyRPenToD2DPen(RPen{1, pmXor, psDot, {}, 0}, d2d);
  EXPECT_EQ(gdi.Mode, pmCopy);
  EXPECT_EQ(gdi.Width, 0);
  EXPECT_EQ(d2d.Width, 1);
}

TEST(CanvasDrawingState, BrushesAndBackgroundModes) {
  Surface g(4, 4, TCanvasKind::GDI), d(4, 4, TCanvasKind::Direct2D);
  TXCanvas gx(g.canvas()), dx(d.canvas());
  for (TXCanvas* x : {&gx, &dx}) {
    x->SetBrush(RBrush{0x0A0B0C, bsDiagCross, {}});
    EXPECT_EQ(x->Brush().Color, 0x0A0B0C);
    EXPECT_EQ(x->Brush().Style, bsDiagCross);
    x->SetBrush(RBrush{0x0A0B0C, bsSolid, {}});
  }
  // On GDI, SetBkMode returns the mode that was in effect before the call.
  EXPECT_EQ(gx.SetBkMode(BkModeTransparent), BkModeOpaque);  // the previous mode
  EXPECT_EQ(gx.SetBkMode(BkModeOpaque), BkModeTransparent);
  EXPECT_EQ(gx.Brush().Style, bsSolid);
  // On Direct2D it returns the mode given; transparent mode turns the brush style into bsClear.
  EXPECT_EQ(dx.SetBkMode(BkModeOpaque), BkModeOpaque);  // the given mode; nothing changes
  EXPECT_EQ(dx.Brush().Style, bsSolid);
  EXPECT_EQ(dx.SetBkMode(BkModeTransparent), BkModeTransparent);
  EXPECT_EQ(dx.Brush().Style, bsClear);
}

TEST(CanvasDrawingState, FontRecordOntoTheCanvas) {
  Surface s(4, 4, TCanvasKind::GDI);
  TXCanvas x(s.canvas());
  RFont f;
  f.Color = 0x0000FF;
  f.Height = 5;  // overruled by the size
  f.setName("DejaVu Serif");
  f.Pitch = fpFixed;
  f.PixelsPerInch = 120;
  f.Size = 12;
  f.Style = fsBold | fsItalic;
  x.SetFont(f);
  // The canvas height follows from the size at its own 96 pixels per inch: 12 * 96 / 72 = 16,
  // stored as -16.
  EXPECT_EQ(s.canvas().Font.Height, -16);  // 12 pt at the canvas's 96 pixels per inch
  const RFont back = x.Font();
  EXPECT_EQ(back.Height, -16);
  EXPECT_EQ(back.PixelsPerInch, 120);  // taken over without rescaling
  // Reading back converts the 16 px at the record's 120 pixels per inch: 16 * 72 / 120 = 9.6,
  // rounded to 10.
  EXPECT_EQ(back.Size, 10);            // 16 px at 120 pixels per inch, rounded
  EXPECT_EQ(back.name(), "DejaVu Serif");
  EXPECT_EQ(back.Pitch, fpFixed);
  EXPECT_EQ(back.Style, fsBold | fsItalic);
  EXPECT_EQ(back.Color, 0x0000FF);
  // A name of 300 units is read back cut to 255.
  s.canvas().Font.Name = QString(300, u'x');
  EXPECT_EQ(x.Font().name().size(), 255);
}

TEST(CanvasDrawingState, SwitchingCanvases) {
  Surface g1(4, 4, TCanvasKind::GDI), g2(4, 4, TCanvasKind::GDI), d1(4, 4, TCanvasKind::Direct2D),
      d2(4, 4, TCanvasKind::Direct2D);
  TXCanvas x(g1.canvas());
  EXPECT_EQ(x.GDIHandle(), &g1.painter());
  // Setting a canvas of the kind already in use changes nothing; a canvas of the other kind
  // replaces it.
  x.SetCanvas_p(g2.canvas());  // same kind: ignored
  EXPECT_EQ(x.Canvas_p(), &g1.canvas());
  x.SetCanvas_p(d1.canvas());
  EXPECT_EQ(x.Canvas_p(), &d1.canvas());
  EXPECT_EQ(x.D2DCanvas_p(), &d1.canvas());
  EXPECT_EQ(x.GDICanvas_p(), nullptr);
  // On a Direct2D canvas there is no GDI canvas and no painter handle.
  EXPECT_EQ(x.GDIHandle(), nullptr);
  x.SetCopyMode(0x00660046);  // ignored on Direct2D
  // The copy mode set above did not reach the Direct2D canvas, which keeps its own.
  EXPECT_EQ(d1.canvas().CopyMode, 0x00CC0020);
  x.SetCanvas_p(d2.canvas());
  EXPECT_EQ(x.Canvas_p(), &d1.canvas());
  x.SetCanvas_p(g2.canvas());
  EXPECT_EQ(x.Canvas_p(), &g2.canvas());
  EXPECT_EQ(x.D2DCanvas_p(), nullptr);
  x.SetCopyMode(0x00660046);
  // Back on GDI, the copy mode reaches the canvas.
  EXPECT_EQ(g2.canvas().CopyMode, 0x00660046);
}

}  // namespace
