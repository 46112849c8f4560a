#pragma once
// The export page under the user's hands: a window started on the default linacs whose first
// plan has been built, made the active window so the edits take the focus, and driven with
// real key, mouse and wheel events. The window counts its plan builds and preview redraws.

#include "app/form_controls.h"
#include "app/paint_box.h"
#include "app/tests/app_shell_support.h"
#include "core/language_text.h"
#include "plan/plan.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

// Lets the window's pending events run, for helpers outside the fixture.
inline void PumpEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// What the previews show of a plan, read from their pictures: the white centre cross of the
// normal beam's-eye view (within a pixel of the centre), the blue leaves, and the red gantry
// pointer of the normal gantry view. A view without a plan is all black.
struct TPreviewObservation {
  bool centreCross = false;
  int bluePixels = 0;
  int redPixels = 0;
  bool ShowsAPlan() const { return centreCross && bluePixels > 0 && redPixels > 0; }
};

inline TPreviewObservation ObservePreviews(const TQuolvaneForm& w) {
  TPreviewObservation o;
  const QImage& bev = w.AcceleratedPaintBox1->Picture();
  const QImage& gantry = w.AcceleratedPaintBox3->Picture();
  const auto count = [](const QImage& im, QRgb c) {
    int n = 0;
    for (int y = 0; y < im.height(); ++y) {
      for (int x = 0; x < im.width(); ++x) n += (im.pixel(x, y) | 0xFF000000) == c;
    }
    return n;
  };
  if (bev.width() > 2 && bev.height() > 2) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = bev.width() / 2 + dx, y = bev.height() / 2 + dy;
        o.centreCross = o.centreCross || (bev.pixel(x, y) | 0xFF000000) == 0xFFFFFFFF;
      }
    }
  }
  o.bluePixels = count(bev, 0xFF0000FF);
  o.redPixels = count(gantry, 0xFFFF0000);
  return o;
}

class TEditingForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;
  int builds = 0;
  int redraws = 0;
  bool generate = true;  // false: every build fails at once, so the controls show only defaults

 protected:
  bool VytvorExportniPlan() override {
    ++builds;
    return generate && TQuolvaneForm::VytvorExportniPlan();
  }
  void RedrawPreviews() override {
    ++redraws;
    TQuolvaneForm::RedrawPreviews();
  }
};

class AppEditingFixture : public AppShellFixture {
 protected:
  // A window on the configuration the reader gives (default: the default linacs of a first
  // start), its first plan built by the start-up timer, active, with the desktop's record cleared.
  TEditingForm& Open(TConfigReader reader = {}) {
    TEditingForm& w = Start<TEditingForm>(std::move(reader));
    EXPECT_FALSE(w.StartupFailed());
    w.Timer1->start(0);
    EXPECT_TRUE(PumpUntil([&] { return !w.Timer1->isActive() && w.OzarPlan != nullptr; }));
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    desktop_.Reset();
    w.builds = w.redraws = 0;
    return w;
  }

  // The family tab and pattern chosen as the user does: a click on the tab, then on the item.
  static void Choose(TEditingForm& w, int32_t tab, int32_t pattern) {
    if (w.TabControl1->currentIndex() != tab) {
      QTest::mouseClick(w.TabControl1, Qt::LeftButton, {}, w.TabControl1->tabRect(tab).center());
      Pump();
    }
    ASSERT_EQ(w.TabControl1->currentIndex(), tab);
    ASSERT_LT(pattern, w.RadioGroup2->Count());
    if (w.RadioGroup2->ItemIndex() != pattern) {
      QRadioButton* item = w.RadioGroup2->Item(pattern);
      QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
      Pump();
    }
    ASSERT_EQ(w.RadioGroup2->ItemIndex(), pattern);
  }

  // Replaces the edit's text by typing: the focus goes to it, its text is cleared (in code, so
  // no key judges the empty text) and the keys are typed. Nothing is applied until Enter or
  // leaving.
  static void Type(QLineEdit* e, const QString& keys) {
    e->setFocus(Qt::TabFocusReason);
    e->clear();
    QTest::keyClicks(e, keys);
  }
  static void Enter(QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); }
  // Leaves the edit for another control, as the Tab key does.
  static void Leave(QLineEdit* e) {
    QTest::keyPress(e, Qt::Key_Tab);
    // The key is released over the control that took the focus, as on a real keyboard.
    QWidget* next = QApplication::focusWidget();
    QTest::keyRelease(next ? next : e, Qt::Key_Tab);
    Pump();
  }

  // The colour of the edit's background, read from its picture beside the centred text.
  static QColor Background(QLineEdit* e) {
    const QImage image = e->grab().toImage();
    return image.pixelColor(5, image.height() / 2);
  }
  static inline const QColor kCream{255, 251, 240};
  static inline const QColor kPink{255, 221, 221};

  // Selects the lines of the list with clicks, the later ones with Ctrl held.
  static void SelectLines(QListWidget* list, std::initializer_list<int> rows) {
    bool first = true;
    for (int row : rows) {
      const QRect r = list->visualItemRect(list->item(row));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, first ? Qt::KeyboardModifiers{} : Qt::ControlModifier, r.center());
      first = false;
    }
    Pump();
  }
  // A turn of the mouse wheel by `notches` (up or away from the user when positive; a sideways
  // wheel or swipe: to the left) with the pointer at the centre of `at`, delivered as the window
  // system delivers it: to the window, which gives it to the widget under the pointer and on to
  // that widget's parents while none takes it.
  static void TurnWheel(QWidget* at, int notches, Qt::Orientation towards = Qt::Vertical) {
    TurnWheel(at, at->rect().center(), notches, towards);
  }
  // The same with the pointer at `point` of `at`, whatever widget lies there.
  static void TurnWheel(QWidget* at, QPoint point, int notches, Qt::Orientation towards = Qt::Vertical) {
    QWidget* window = at->window();
    const QPoint angle = towards == Qt::Vertical ? QPoint(0, 120 * notches) : QPoint(120 * notches, 0);
    QWheelEvent turn(QPointF(at->mapTo(window, point)), QPointF(at->mapToGlobal(point)), QPoint(), angle,
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    // notify, since sendEvent would mark the turn as the program's own, which Qt gives to one widget only.
    QCoreApplication::instance()->notify(window->windowHandle(), &turn);
    Pump();
  }

  // Every value the window's controls hold, one line each, named by the control (or its class):
  // texts, choices, checks, current rows, tabs and bars. The bars of the scroll area that holds
  // the window's halves are the view, not a value, and are left out, as are the parts of a combo
  // or spin box (its edit, its list), which it makes when it needs them and whose value it shows.
  static QStringList Values(const TQuolvaneForm& w) {
    const auto part = [&w](const QWidget* c) {
      for (const QWidget* p = c->parentWidget(); p && p != &w; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
      }
      return false;
    };
    QStringList out;
    for (const QWidget* c : w.findChildren<QWidget*>()) {
      if (part(c)) continue;
      const QString name = (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName()) +
                           u": "_qs;
      if (const auto* combo = qobject_cast<const QComboBox*>(c)) {
        out << name + QString::number(combo->currentIndex()) + u' ' + combo->currentText();
      } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(c)) {
        out << name + spin->text();
      } else if (const auto* tabs = qobject_cast<const QTabBar*>(c)) {
        out << name + QString::number(tabs->currentIndex());
      } else if (const auto* edit = qobject_cast<const QLineEdit*>(c)) {
        out << name + edit->text();
      } else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(c)) {
        out << name + memo->toPlainText();
      } else if (const auto* button = qobject_cast<const QAbstractButton*>(c); button && button->isCheckable()) {
        out << name + (button->isChecked() ? u"checked"_qs : u"clear"_qs);
      } else if (const auto* list = qobject_cast<const QListWidget*>(c)) {
        out << name + QString::number(list->currentRow());
      } else if (const auto* grid = qobject_cast<const QTableWidget*>(c)) {
        out << name + QString::number(grid->currentRow()) + u',' + QString::number(grid->currentColumn());
      } else if (const auto* bar = qobject_cast<const QAbstractSlider*>(c);
                 bar && bar != w.ContentScroll->verticalScrollBar() && bar != w.ContentScroll->horizontalScrollBar()) {
        out << name + QString::number(bar->value());
      }
    }
    return out;
  }

  static QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
};
