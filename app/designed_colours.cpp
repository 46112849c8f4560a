#include "app/designed_colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {

struct TColourPair {
  QColor background, text;
};

constexpr QColor kBlack(0, 0, 0);

TColourPair Pair(TDesignedColour colour) {
  switch (colour) {
    case TDesignedColour::Cream: return {QColor(255, 251, 240), kBlack};
    case TDesignedColour::RefusedPink: return {QColor(255, 221, 221), kBlack};
    case TDesignedColour::White: return {QColor(255, 255, 255), kBlack};
    case TDesignedColour::EchoGreen: return {QColor(0x9D, 0xD8, 0x72), kBlack};
    case TDesignedColour::ButtonShadow: return {QColor(160, 160, 160), kBlack};
  }
  return {QColor(255, 255, 255), kBlack};
}

QString Rgb(const QColor& c) {
  return u"rgb(%1, %2, %3)"_qs.arg(c.red()).arg(c.green()).arg(c.blue());
}

// A disabled edit keeps the desktop's disabled text, as on the desktop the colours were designed
// for: it shows a value that does not apply, and it looks it.
QString EditStyle(const QColor& background, const QColor& text) {
  return u"QLineEdit { background-color: %1; } QLineEdit:enabled { color: %2; }"_qs.arg(Rgb(background), Rgb(text));
}

void Fill(QWidget* widget, const QColor& background, const QColor& text) {
  // Only the window pair: a Text set here would reach the edits and lists inside, which are
  // drawn on the desktop's Base.
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, text);
  widget->setPalette(p);
  widget->setAutoFillBackground(true);
}

}  // namespace

QColor DesignedBackground(TDesignedColour colour) { return Pair(colour).background; }

QString DesignedEditStyle(TDesignedColour colour) {
  const TColourPair pair = Pair(colour);
  return EditStyle(pair.background, pair.text);
}

QString DesktopEditStyle(const QWidget* edit) {
  const QPalette desktop = QApplication::palette(edit);
  return EditStyle(desktop.color(QPalette::Base), desktop.color(QPalette::Text));
}

void FillWithDesignedColour(QWidget* widget, TDesignedColour colour) {
  const TColourPair pair = Pair(colour);
  Fill(widget, pair.background, pair.text);
}

void FillWithButtonFace(QWidget* widget) {
  const QPalette desktop = QApplication::palette(widget);
  Fill(widget, desktop.color(QPalette::Button), desktop.color(QPalette::ButtonText));
}
