#pragma once
// Message boxes as the user sees them: what a shown box cuts of its text or leaves off its screen,
// and the application's own desktop installed for a scope, each box it shows measured and
// answered by pressing one of its buttons.

#include "app/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <deque>
#include <vector>

namespace message_box_test {

inline QString Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A rectangle of a widget's own coordinates on the desktop.
inline QRect OnDesktop(const QWidget& w, const QRect& local) {
  return QRect(w.mapToGlobal(local.topLeft()), local.size());
}

// What a shown box does not show of its text, or shows off its screen: nothing when the whole
// wrapped text lies in the label's contents, the label in the visible part of its view (or the
// view scrolls over all of it), and the box with every visible button in the available area of
// the screen it is on. `scrollAllowed` admits a text that scrolls.
inline QStringList BoxFaults(const THMessageBox& box, bool scrollAllowed = false) {
  QStringList faults;
  const QLabel& label = *box.Label1;
  const QRect contents = label.contentsRect();
  const int needed = label.heightForWidth(contents.width());
  if (needed > contents.height()) {
    faults << QStringLiteral("the wrapped text needs %1 px, the label holds %2").arg(needed).arg(contents.height());
  }
  if (label.minimumSizeHint().width() > contents.width()) {
    faults << QStringLiteral("a word needs %1 px, the label is %2 wide").arg(label.minimumSizeHint().width()).arg(contents.width());
  }
  const QScrollBar* bars[] = {box.TextScroll->verticalScrollBar(), box.TextScroll->horizontalScrollBar()};
  const QSize view = box.TextScroll->viewport()->size();
  const int hidden[] = {label.height() - view.height(), label.width() - view.width()};
  for (int b = 0; b < 2; ++b) {
    const char* direction = b == 0 ? "down" : "across";
    if (hidden[b] <= 0) continue;
    if (!scrollAllowed) {
      faults << QStringLiteral("%1 px of the label lie outside its view (%2)").arg(hidden[b]).arg(QString::fromLatin1(direction));
    } else if (!bars[b]->isVisible() || bars[b]->maximum() != hidden[b]) {
      faults << QStringLiteral("%1 px hidden %2, but the scroll bar reaches %3")
                    .arg(hidden[b])
                    .arg(QString::fromLatin1(direction))
                    .arg(bars[b]->isVisible() ? bars[b]->maximum() : 0);
    }
  }
  const QScreen* screen = box.screen();
  if (!screen) return faults << QStringLiteral("the box is on no screen");
  const QRect available = screen->availableGeometry();
  if (!available.contains(box.frameGeometry())) {
    faults << u"the box "_qs + Describe(box.frameGeometry()) + u" leaves the screen's available "_qs + Describe(available);
  }
  for (const QPushButton* button : {box.BitBtn1, box.BitBtn2, box.BitBtn3}) {
    if (button->isHidden()) continue;
    const QRect shown = OnDesktop(*button, button->rect());
    if (!available.contains(shown) || !box.rect().contains(QRect(button->mapTo(&box, QPoint()), button->size()))) {
      faults << u"button "_qs + button->text() + u" at "_qs + Describe(shown) + u" is off the box or the screen"_qs;
    }
  }
  return faults;
}

// Whether the box's text scrolls in its view, either way.
inline bool Scrolls(const THMessageBox& box) {
  const QSize view = box.TextScroll->viewport()->size();
  return box.Label1->height() > view.height() || box.Label1->width() > view.width();
}

// One box as it was shown: its faults with scrolling admitted, and whether it scrolled.
struct ShownBox {
  QString Text;
  QRect Frame;
  QStringList Faults;
  bool Scrolled = false;
};

// The application's desktop installed for the scope of the object: every message box it shows is
// measured once it is up, then answered by the button that gives the next scripted answer (by
// default the first visible button, as a user acknowledges a message).
class ShownBoxes {
 public:
  ShownBoxes() : scoped_(&desktop_) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(5);
  }
  void ScriptAnswers(std::initializer_list<int32_t> answers) { script_.insert(script_.end(), answers); }
  const std::vector<ShownBox>& boxes() const { return boxes_; }

 private:
  void Look() {
    auto* box = qobject_cast<THMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    ShownBox shown{box->Label1->text(), box->frameGeometry(), BoxFaults(*box, true), Scrolls(*box)};
    const int32_t answer = script_.empty() ? 0 : script_.front();
    if (!script_.empty()) script_.pop_front();
    QPushButton* press = nullptr;
    for (QPushButton* b : {box->BitBtn1, box->BitBtn2, box->BitBtn3}) {
      const int32_t gives = b == box->BitBtn1 ? kAnswerYes : b == box->BitBtn2 ? kAnswerNo : kAnswerCancel;
      if (!b->isHidden() && (answer == gives || (answer == 0 && !press))) press = b;
    }
    // Pressed where the user would press it: the widget at the button's centre on the desktop.
    const QPoint centre = press ? press->mapToGlobal(press->rect().center()) : QPoint();
    if (!press) {
      shown.Faults << u"no button answers "_qs + QString::number(answer);
    } else if (QApplication::widgetAt(centre) != press) {
      shown.Faults << u"button "_qs + press->text() + u" cannot be reached at its place on the desktop"_qs;
    }
    boxes_.push_back(shown);
    if (press) {
      press->click();
    } else {
      box->reject();
    }
  }

  TQtDesktop desktop_;
  TScopedDesktop scoped_;
  QTimer timer_;
  std::deque<int32_t> script_;
  std::vector<ShownBox> boxes_;
};

}  // namespace message_box_test
