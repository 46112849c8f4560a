/*
 * Keeps an off-screen RGB32 picture with a QPainter held open on it for the widget's whole life,
 * and gives that painter to one GDI-kind canvas through which owners draw. Paint events draw
 * nothing new: they let OnPaint run, then copy the damaged rectangle of the picture to the screen.
 * A resize ends the painter, copies the old picture into a new one of the new size filled with the
 * control's colour, and begins the painter on the new picture, so the canvas keeps drawing into
 * the current picture.
 */
#include "app/paint_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

// TColor holds red in its lowest byte, then green, then blue: 0x00FF8000 gives red 0x00, green
// 0x80, blue 0xFF.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A picture of at least one pixel, so that the canvas always has a device to draw on.
QImage NewPicture(QSize size, TColor fill) {
  QImage image(std::max(size.width(), 1), std::max(size.height(), 1), QImage::Format_RGB32);
  image.fill(ToQColor(fill));
  return image;
}

}  // namespace

// image_ is declared before painter_ and FGDICanvas, so it exists before the painter begins on it;
// the widget's size at construction may be zero, which NewPicture raises to 1x1.
TAcceleratedPaintBox::TAcceleratedPaintBox(QWidget* owner) : QWidget(owner), image_(NewPicture(size(), 0)) {
  // The copied picture covers every pixel of the damaged rectangle, so Qt need not erase the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  painter_.begin(&image_);
  FGDICanvas = std::make_unique<TPaintCanvas>(painter_, TCanvasKind::GDI);
}

TAcceleratedPaintBox::~TAcceleratedPaintBox() {
  // The canvas is dropped while the painter it was given is still active.
  FGDICanvas.reset();
  painter_.end();
}

void TAcceleratedPaintBox::SetEnabledD2D(bool value) {
  // No accelerated canvas exists, so it can never be switched on.
  if (fDisableD2D || value == FUseD2D) return;
  FUseD2D = false;
}

TRect TAcceleratedPaintBox::ClientRect_p() const { return TRect{0, 0, width(), height()}; }

void TAcceleratedPaintBox::FillArea(const TRect& r, TColor c) {
  TPaintCanvas& canvas = Canvas_p();
  canvas.Pen.Color = c;
  canvas.Brush.Color = c;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(r);
}

void TAcceleratedPaintBox::FillClientRect(TColor Clr) { FillArea(ClientRect_p(), Clr); }

// The bottom and top bands span the full width, while the left and right bands only span Rect's
// height, so no corner is filled twice. For a client of (0,0,100,80) and Rect (10,20,90,60):
// (0,60,100,80), (0,0,100,20), (0,20,10,60), (90,20,100,60).
void TAcceleratedPaintBox::ClearSurroundings(const TRect& Rect) {
  const TRect c = ClientRect_p();
  const auto fill = [&](const TRect& r) {
    if (r.Right > r.Left && r.Bottom > r.Top) FillArea(r, color_);
  };
  if (Rect.Bottom < c.Bottom) fill(TRect{c.Left, Rect.Bottom, c.Right, c.Bottom});
  if (c.Top < Rect.Top) fill(TRect{c.Left, c.Top, c.Right, Rect.Top});
  if (c.Left < Rect.Left) fill(TRect{c.Left, Rect.Top, Rect.Left, Rect.Bottom});
  if (Rect.Right < c.Right) fill(TRect{Rect.Right, Rect.Top, c.Right, Rect.Bottom});
}

void TAcceleratedPaintBox::paintEvent(QPaintEvent* e) {
  Canvas_p().Brush.Color = color_;
  if (OnPaint) OnPaint(this);
  QPainter p(this);
  // Source and target use the same rectangle, because the picture always has the widget's size
  // after resizeEvent.
  p.drawImage(e->rect(), image_, e->rect());
}

void TAcceleratedPaintBox::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The picture follows the control's size; what was drawn stays where it was.
  QImage resized = NewPicture(e->size(), color_);
  // The painter must leave image_ before image_ is replaced; the scoped copy painter ends before
  // the move.
  painter_.end();
  {
    QPainter copy(&resized);
    copy.drawImage(0, 0, image_);
  }
  image_ = std::move(resized);
  painter_.begin(&image_);
  if (OnResize) OnResize(this);
}

namespace {

TPaintBoxMouse MouseOf(const QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  return TPaintBoxMouse{e->button(), e->buttons(), e->modifiers(), p.x(), p.y()};
}

}  // namespace

void TAcceleratedPaintBox::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(MouseOf(e));
  // Accepting keeps the press or move from going on to the parent widget.
  e->accept();
}

void TAcceleratedPaintBox::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(MouseOf(e));
  e->accept();
}
