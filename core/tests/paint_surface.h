#pragma once
// A white offscreen surface of w x h pixels with a millimetre canvas over it, for pixel probes of
// drawing routines in headless tests.

#include "core/canvas.h"
#include "core/common_settings.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace paint_surface {

inline const QRgb kWhite = qRgb(255, 255, 255);

// Painting text and images needs an application object; a test binary makes one at first use.
// It lives until the process ends: destroyed among the static objects, it would clear its fonts
// after Qt's own per-thread storage is gone.
inline void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vemra_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// The one font file the drawing tests write their text in, installed by scripts/deps. A family
// that the settings name ("Times New Roman", "Tahoma") or leave empty is whatever the machine's
// font configuration serves for it, and its metrics would move every text and what it covers.
inline constexpr char kTestFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The family of kTestFontFile, registered with the application at first use; a missing file
// stops the test program with a message rather than let a machine font stand in.
inline const QString& TestFontFamily() {
  EnsureGuiApplication();
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kTestFontFile));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) qFatal("The test font %s cannot be loaded; scripts/deps installs it", kTestFontFile);
    return families.front();
  }();
  return family;
}

// Every text kind of the settings, on the display and the printer, in the test family; sizes,
// colours and styles stay as they are.
inline void UseTestFont(TCommonData& settings) {
  for (int kind = 0; kind <= ObText; ++kind)
    for (int32_t device : {1, 2}) {
      RFont f;
      settings.GetFont(TypyPismen(kind), device, f);
      f.setName(TestFontFamily());
      settings.SetFont(TypyPismen(kind), device, f);
    }
}

// Ends painting on the image and begins it again, with pen, brush, font, background, hints,
// opacity, composition, brush origin, layout direction, transformations and clipping carried over.
inline void Flush(QPainter& p, QImage& img) {
  const QPen pen = p.pen();
  const QBrush brush = p.brush(), background = p.background();
  const QFont font = p.font();
  const Qt::BGMode mode = p.backgroundMode();
  const QPainter::RenderHints hints = p.renderHints();
  const qreal opacity = p.opacity();
  const QPainter::CompositionMode composition = p.compositionMode();
  const QPoint brushOrigin = p.brushOrigin();
  const Qt::LayoutDirection direction = p.layoutDirection();
  const QRect window = p.window(), viewport = p.viewport();
  const bool viewEnabled = p.viewTransformEnabled(), worldEnabled = p.worldMatrixEnabled();
  const QTransform world = p.worldTransform();
  const bool clipping = p.hasClipping();
  const QPainterPath clip = clipping ? p.clipPath() : QPainterPath();
  p.end();
  p.begin(&img);
  p.setPen(pen);
  p.setBrush(brush);
  p.setBackground(background);
  p.setFont(font);
  p.setBackgroundMode(mode);
  p.setRenderHints(p.renderHints(), false);
  p.setRenderHints(hints, true);
  p.setOpacity(opacity);
  p.setCompositionMode(composition);
  p.setBrushOrigin(brushOrigin);
  p.setLayoutDirection(direction);
  p.setWindow(window);
  p.setViewport(viewport);
  p.setViewTransformEnabled(viewEnabled);
  p.setWorldTransform(world);
  p.setWorldMatrixEnabled(worldEnabled);
  if (clipping) p.setClipPath(clip);
}

class Surface {
 public:
  // pixelRatio > 1 stands for a high-density display: w x h device-independent pixels.
  Surface(int w, int h, TCanvasKind kind = TCanvasKind::GDI, qreal pixelRatio = 1)
      : img_(int(w * pixelRatio), int(h * pixelRatio), QImage::Format_RGB32) {
    EnsureGuiApplication();
    img_.setDevicePixelRatio(pixelRatio);
    img_.fill(Qt::white);
    painter_ = std::make_unique<QPainter>(&img_);
    canvas_ = std::make_unique<TPaintCanvas>(*painter_, kind);
    canvas_->Font.Name = TestFontFamily();
    x_ = std::make_unique<TXCanvas>(*canvas_);
  }
  TXCanvas& x() { return *x_; }
  TPaintCanvas& canvas() { return *canvas_; }
  QPainter& painter() { return *painter_; }
  // The picture drawn so far. Painting is ended, so that all of it is in the image, and begun
  // again with the painter's state as it was: a look at the picture never stops the drawing that
  // follows it.
  const QImage& Done() {
    if (painter_->isActive()) Flush(*painter_, img_);
    return img_;
  }
  QRgb At(int px, int py) { return Done().pixel(px, py); }
  bool Ink(int px, int py) { return At(px, py) != kWhite; }
  int Count(QRgb c) {
    const QImage& img = Done();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
  }
  // The number of pixels that are not white.
  int Inked() { return img_.width() * img_.height() - Count(kWhite); }
  // Whether any pixel of the box [x0, x1) x [y0, y1) differs from white.
  bool Inked(int x0, int y0, int x1, int y1) {
    const QImage& img = Done();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (img.pixel(x, y) != kWhite) return true;
    return false;
  }
  bool Untouched() { return Inked() == 0; }

 private:
  QImage img_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<TPaintCanvas> canvas_;
  std::unique_ptr<TXCanvas> x_;
};

// A white 400 x 400 picture of the plane from -200 to 200 mm both ways, 1 px per mm, with probes
// that take plane points.
class PlaneSurface : public Surface {
 public:
  explicit PlaneSurface(TCanvasKind kind = TCanvasKind::GDI) : Surface(400, 400, kind) {
    x().NastavTransformaci(TRectR{-200, 200, 200, -200}, TRect{0, 0, 400, 400});
  }
  using Surface::At;
  using Surface::Inked;
  TPoint Pixel(const TPointR& p) { return x().MMnaPixel(p); }
  QRgb At(const TPointR& p) {
    const TPoint q = Pixel(p);
    return Done().pixel(q.X, q.Y);
  }
  // Whether a pixel within one pixel of plane point p is not white.
  bool Inked(const TPointR& p) {
    const QImage& img = Done();
    const TPoint a = Pixel(p);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (img.valid(a.X + dx, a.Y + dy) && img.pixel(a.X + dx, a.Y + dy) != kWhite) return true;
    return false;
  }
  // Inked points along the segment a-b sampled every millimetre, and how many were sampled.
  std::pair<int, int> Along(const TPointR& a, const TPointR& b) {
    const QImage& img = Done();
    const int n = int(std::hypot(b.X - a.X, b.Y - a.Y));
    int inked = 0;
    for (int k = 0; k <= n; ++k) {
      const TPoint q = Pixel(TPointR{a.X + (b.X - a.X) * k / n, a.Y + (b.Y - a.Y) * k / n});
      inked += img.valid(q.X, q.Y) && img.pixel(q.X, q.Y) != kWhite;
    }
    return {inked, n + 1};
  }
  // Pixels of colour c in the three columns around plane x, over plane y from y0 to y1.
  int CountInColumn(double px, double y0, double y1, QRgb c) {
    const QImage& img = Done();
    const TPoint a = Pixel(TPointR{px, y0}), b = Pixel(TPointR{px, y1});
    int n = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int y = std::min(a.Y, b.Y); y <= std::max(a.Y, b.Y); ++y)
        if (img.valid(a.X + dx, y)) n += img.pixel(a.X + dx, y) == c;
    return n;
  }
};

}  // namespace paint_surface
