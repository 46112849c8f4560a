#pragma once
// The image control of a printed report, as far as the library draws on it: a printable width
// and height in the report's own units, a client rectangle in pixels, and the picture that a
// millimetre canvas draws on.

#include "core/types.h"

#include <QImage>

class TReportImage {
 public:
  // A white picture of ClientWidth x ClientHeight pixels.
  TReportImage(double PrintableWidth, double PrintableHeight, int32_t ClientWidth, int32_t ClientHeight)
      : width_(PrintableWidth), height_(PrintableHeight), picture_(ClientWidth, ClientHeight, QImage::Format_RGB32) {
    picture_.fill(Qt::white);
  }

  double PrintableWidth() const { return width_; }
  double PrintableHeight() const { return height_; }
  TRect ClientRect() const { return TRect{0, 0, picture_.width(), picture_.height()}; }
  QImage& Picture() { return picture_; }
  const QImage& Picture() const { return picture_; }

 private:
  double width_, height_;
  QImage picture_;
};
