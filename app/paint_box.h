#pragma once
// The drawing surface of the field previews: a widget that keeps its own picture, drawn through
// the plain canvas it offers (and the millimetre canvas wrapped around it), and shows that picture
// whenever it is painted. Painting itself draws nothing new: the owner draws the previews through
// the canvas, then asks for a repaint. There is no hardware-accelerated canvas here, so drawing
// always follows the rules of the GDI-like canvas.

#include "core/canvas.h"
#include "core/types.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

// A mouse event over a paint box: the button that changed, the buttons and keys held, the position.
struct TPaintBoxMouse {
  Qt::MouseButton Button = Qt::NoButton;
  Qt::MouseButtons Buttons;
  Qt::KeyboardModifiers Keys;
  int32_t X = 0, Y = 0;
};

class TAcceleratedPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TAcceleratedPaintBox(QWidget* owner = nullptr);
  ~TAcceleratedPaintBox() override;

  // Always false: the plain canvas is the only one.
  bool EnabledD2D() const { return FUseD2D; }
  // Switching the accelerated canvas on without one leaves it off.
  void SetEnabledD2D(bool value);
  void SetDisableD2D(bool value) { fDisableD2D = value; }

  // The canvas to draw on, valid for the life of the control; its picture follows the control's size.
  TPaintCanvas& Canvas_p() { return *FGDICanvas; }
  TPaintCanvas& GDICanvas() { return *FGDICanvas; }
  TPaintCanvas* D2DCanvas() const { return nullptr; }
  // The drawable rectangle (0, 0, width, height).
  TRect ClientRect_p() const;

  // Fills the whole drawable rectangle with one colour.
  void FillClientRect(TColor Clr);
  // Fills the parts of the drawable rectangle outside Rect with the control's colour.
  void ClearSurroundings(const TRect& Rect);

  // The control's colour (black for the previews).
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }

  // The picture as drawn so far.
  const QImage& Picture() const { return image_; }

  // Called at the end of every paint, before the picture is shown.
  std::function<void(TAcceleratedPaintBox*)> OnPaint;
  // Called once the picture has taken the control's new size, so its owner can draw it anew: the
  // picture keeps the old drawing at its old place until then.
  std::function<void(TAcceleratedPaintBox*)> OnResize;
  // Mouse pressed over the control, and moved over it (with no button held only while the
  // control tracks the mouse).
  std::function<void(const TPaintBoxMouse&)> OnMouseDown;
  std::function<void(const TPaintBoxMouse&)> OnMouseMove;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void FillArea(const TRect& r, TColor c);

  bool FUseD2D = false;
  bool fDisableD2D = false;
  TColor color_ = 0;
  QImage image_;
  QPainter painter_;
  std::unique_ptr<TPaintCanvas> FGDICanvas;
};
