#include "app/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QTabBar>

namespace {

const char* const kGuardName = "WheelGuard";

// The controls whose value a turn of the wheel steps.
QWidget* SteppedByWheel(QObject* o) {
  if (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QTabBar*>(o)) {
    return static_cast<QWidget*>(o);
  }
  return nullptr;
}

class TWheelGuard final : public QObject {
 public:
  explicit TWheelGuard(QObject* owner) : QObject(owner) { setObjectName(QString::fromLatin1(kGuardName)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        // Qt gives combo and spin boxes the focus from the wheel before any filter sees the turn.
        // A click and Tab still give the focus.
        if (QWidget* w = SteppedByWheel(watched); w && w->focusPolicy() == Qt::WheelFocus) {
          w->setFocusPolicy(Qt::StrongFocus);
        }
        return false;
      case QEvent::Wheel:
        // Focused or not: a control that keeps the focus after a choice is carried under the
        // pointer by the very scroll the user is watching, and must not step then either.
        if (!SteppedByWheel(watched)) return false;
        // Not delivered, and not accepted: Qt offers the turn to the control's parents in turn,
        // as it does over a plain widget, so the scroll area holding the control scrolls, and a
        // touchpad's scroll that begins here stays with that scroll area.
        event->ignore();
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void InstallWheelGuard(QApplication& app) {
  if (app.findChild<QObject*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new TWheelGuard(&app));
}
