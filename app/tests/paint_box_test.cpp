// CTest label: main-window

#include "app/paint_box.h"
#include "app/tests/app_shell_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPixmap>

namespace {

constexpr TColor kRed = 0x0000FF;   // 0x00BBGGRR
constexpr TColor kGreen = 0x00FF00;

class PaintBox : public AppShellFixture {
 protected:
  // Colour 0 makes the control black. The tests read that black as the colour of cleared or newly
  // grown areas. The box is shown and events pumped before each test, so its first paint has
  // already run.
  void SetUp() override {
    AppShellFixture::SetUp();
    box_ = std::make_unique<TAcceleratedPaintBox>();
    box_->SetColor(0);
    box_->resize(100, 80);
    // Counts every paint and checks that the callback receives this box as sender; the first test
    // compares the count across a screen grab.
    box_->OnPaint = [this](TAcceleratedPaintBox* sender) {
      EXPECT_EQ(sender, box_.get());
      ++paints_;
    };
    box_->show();
    Pump();
  }
  void TearDown() override {
    box_.reset();
    AppShellFixture::TearDown();
  }
  // Reorders the TColor bytes into a Qt RGB value and masks off alpha. For example, kRed 0x0000FF
  // gives r=0xFF, g=0, b=0, so the result is 0xFF0000, which matches Pixel's masked reading of a
  // red pixel.
  static QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) & 0xFFFFFF; }
  QRgb Pixel(int x, int y) const { return box_->Picture().pixel(x, y) & 0xFFFFFF; }

  std::unique_ptr<TAcceleratedPaintBox> box_;
  int paints_ = 0;
};

TEST_F(PaintBox, PictureDrawnThroughTheMillimetreCanvasShowsWhenPainted) {
  EXPECT_FALSE(box_->EnabledD2D());
  EXPECT_EQ(box_->D2DCanvas(), nullptr);
  EXPECT_EQ(box_->Canvas_p().Kind(), TCanvasKind::GDI);
  EXPECT_EQ(box_->ClientRect_p(), (TRect{0, 0, 100, 80}));

  // 100 x 80 mm onto 100 x 80 pixels: one pixel per millimetre, the origin in the middle.
  TXCanvas canvas(box_->Canvas_p());
  canvas.NastavTransformaci(TRectR{-50, 40, 50, -40}, box_->ClientRect_p());
  canvas.SetBrush(RBrush{kRed, bsSolid, {}});
  canvas.SetPen(RPen{kRed, pmCopy, psSolid, {}, 1});
  canvas.FillRect(TRectR{-10, 20, 10, 0});  // x 40..60, y 20..40 in pixels

  struct Probe {
    int x, y;
    TColor colour;
  } probes[] = {{50, 30, kRed}, {41, 21, kRed}, {58, 38, kRed},   // inside
                {50, 50, 0},    {30, 30, 0},    {70, 30, 0},     // outside, all four sides
                {50, 10, 0},    {0, 0, 0},      {99, 79, 0}};
  // Alpha is masked off so that the picture and the grab, converted to RGB32, are compared by
  // colour alone.
  const auto check = [&](const QImage& image) {
    for (const Probe& p : probes) {
      EXPECT_EQ(image.pixel(p.x, p.y) & 0xFFFFFF, Rgb(p.colour)) << p.x << "," << p.y;
    }
  };
  check(box_->Picture());

  // What the widget shows on screen is the picture.
  const int before = paints_;
  const QImage shown = box_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(100, 80));
  check(shown);
  EXPECT_GT(paints_, before);  // the owner hears of every paint
}

TEST_F(PaintBox, PaintingAloneDrawsNothingNew) {
  box_->FillClientRect(kGreen);
  box_->Canvas_p().Brush.Color = kRed;
  box_->Canvas_p().FillRect(TRect{10, 10, 20, 20});
  // A deep copy, so the comparison is against the state from before any repaint, not a view of the
  // live picture.
  const QImage before = box_->Picture().copy();
  // With no callback, only the box's own painting runs; three repaint-and-grab rounds must leave
  // the picture unchanged.
  box_->OnPaint = nullptr;
  for (int i = 0; i < 3; ++i) {
    box_->repaint();
    box_->grab();
  }
  EXPECT_EQ(box_->Picture(), before);
}

TEST_F(PaintBox, ResizingKeepsWhatWasDrawnAndGrowsInTheControlsColour) {
  box_->Canvas_p().Brush.Color = kRed;
  box_->Canvas_p().FillRect(TRect{0, 0, 10, 10});
  box_->resize(120, 90);
  Pump();
  ASSERT_EQ(box_->Picture().size(), QSize(120, 90));
  EXPECT_EQ(Pixel(5, 5), Rgb(kRed));
  // (110, 85) lies outside the original 100 x 80 area, so it can only come from the grown part,
  // which must show the control's colour 0.
  EXPECT_EQ(Pixel(110, 85), Rgb(0));
  // Still drawable after the picture was replaced (a paint gave the brush the control's colour).
  box_->Canvas_p().Brush.Color = kRed;
  box_->Canvas_p().FillRect(TRect{110, 80, 120, 90});
  EXPECT_EQ(Pixel(115, 85), Rgb(kRed));
}

TEST_F(PaintBox, ClearSurroundingsFillsOnlyOutsideTheRectangle) {
  struct Case {
    const char* what;
    TRect keep;
    std::vector<std::pair<int, int>> cleared, kept;
  } cases[] = {
      {"inner rectangle", {20, 10, 80, 70}, {{5, 5}, {50, 75}, {10, 40}, {90, 40}}, {{20, 10}, {50, 40}, {79, 69}}},
      {"equal to the control", {0, 0, 100, 80}, {}, {{0, 0}, {99, 79}, {50, 40}}},
      {"larger than the control", {-10, -10, 200, 200}, {}, {{0, 0}, {99, 79}}},
  };
  // Each case first refills the whole control green, so no case depends on what the one before it
  // cleared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_->FillClientRect(kGreen);
    box_->ClearSurroundings(c.keep);
    for (const auto& [x, y] : c.cleared) EXPECT_EQ(Pixel(x, y), Rgb(0)) << x << "," << y;
    for (const auto& [x, y] : c.kept) EXPECT_EQ(Pixel(x, y), Rgb(kGreen)) << x << "," << y;
  }
}

TEST_F(PaintBox, AcceleratedCanvasNeverSwitchesOn) {
  // Both settings of the disable flag are tried. In each, the request to enable the accelerated
  // canvas is ignored, and Canvas_p returns the very GDI canvas object, compared by address.
  for (bool disabled : {false, true}) {
    box_->SetDisableD2D(disabled);
    box_->SetEnabledD2D(true);
    EXPECT_FALSE(box_->EnabledD2D());
    EXPECT_EQ(&box_->Canvas_p(), &box_->GDICanvas());
  }
}

}  // namespace
