#pragma once
// A white offscreen surface of w x h pixels with a millimetre canvas over it, for pixel probes of
// drawing routines in headless tests.

#include "core/canvas.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace paint_surface {

inline const QRgb kWhite = qRgb(255, 255, 255);

// Painting text and images needs an application object; a test binary makes one at first use.
inline void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vemra_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

class Surface {
 public:
  Surface(int w, int h, TCanvasKind kind = TCanvasKind::GDI) : img_(w, h, QImage::Format_RGB32) {
    EnsureGuiApplication();
    img_.fill(Qt::white);
    painter_ = std::make_unique<QPainter>(&img_);
    canvas_ = std::make_unique<TPaintCanvas>(*painter_, kind);
    x_ = std::make_unique<TXCanvas>(*canvas_);
  }
  TXCanvas& x() { return *x_; }
  // The picture, painting ended.
  const QImage& Done() {
    if (painter_->isActive()) painter_->end();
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

}  // namespace paint_surface
