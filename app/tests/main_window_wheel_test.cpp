// The mouse wheel over the window on a screen too small for it, so that it scrolls: a turn over a
// combo box, spin box or tab bar that the user has not given the keyboard focus moves the view
// exactly as a turn over blank room at the same point does, and changes no value the window holds;
// given the focus, a combo or spin box steps with the wheel and the view stays.
// CTest label: scrolling
#include "app/tests/app_editing_support.h"

#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

using MainWindowWheel = AppEditingFixture;

// What differs between two readings of the window's values: the lines only the first holds
// ("- "), then those only the second holds ("+ ").
std::string Changes(QStringList before, QStringList after) {
  before.sort();
  after.sort();
  QStringList gone, come;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(come));
  std::string out;
  for (const QString& l : gone) out += "- " + l.toStdString() + "\n";
  for (const QString& l : come) out += "+ " + l.toStdString() + "\n";
  return out;
}

// Chooses a row of a grid with a click on its cell, as the user does.
void ClickCell(QTableWidget* grid, int row) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  PumpEvents();
}

TEST_F(MainWindowWheel, ATurnWithoutTheFocusScrollsTheViewAndChangesNothingAndWithItTheBoxSteps) {
  TEditingForm& w = Open();
  QScrollBar* vertical = w.ContentScroll->verticalScrollBar();
  QScrollBar* horizontal = w.ContentScroll->horizontalScrollBar();
  ASSERT_GT(vertical->maximum(), 0) << "the window scrolls on this screen";

  enum class TStep { None, Combo, Spin };
  struct Case {
    const char* what;
    int page;  // 0: export to linac, 1: system configuration
    QWidget* control;
    TStep focused;  // what the wheel does given the keyboard focus
  };
  const Case cases[] = {
      {"machines", 0, w.ComboBox1, TStep::Combo},
      {"energies", 0, w.ComboBox2, TStep::Combo},
      {"compatible machines", 0, w.ComboBox3, TStep::Combo},
      {"family tabs", 0, w.TabControl1, TStep::None},
      {"page tabs", 0, w.PageControl1->tabBar(), TStep::None},
      {"service's Application", 1, w.ComboBox5, TStep::Combo},
      {"linac type", 1, w.ComboBox4, TStep::Combo},
      {"gap's arrows", 1, w.UpDown1, TStep::Spin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (w.PageControl1->currentIndex() != c.page) {
      QTest::mouseClick(w.PageControl1->tabBar(), Qt::LeftButton, {}, w.PageControl1->tabBar()->tabRect(c.page).center());
      Pump();
      ASSERT_EQ(w.PageControl1->currentIndex(), c.page);
      if (c.page == 1) {
        ClickCell(w.AdvStringGrid1, 1);  // a destination, whose Application shows
        ClickCell(w.AdvStringGrid2, 1);  // a linac, in the editor
      }
    }
    QWidget* const control = c.control;  // made with the window, shown or hidden
    ASSERT_TRUE(control->isVisible());
    ASSERT_TRUE(control->isEnabled());

    // The keyboard elsewhere, the control in view.
    (c.page == 0 ? w.Edit3 : w.Edit11)->setFocus(Qt::TabFocusReason);
    w.ContentScroll->ensureWidgetVisible(control, 0, 0);
    Pump();
    QWidget* const focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_FALSE(control->hasFocus());
    const QPoint start(horizontal->value(), vertical->value());
    const auto view = [&] { return QPoint(horizontal->value(), vertical->value()); };
    const auto back = [&] {
      horizontal->setValue(start.x());
      vertical->setValue(start.y());
      Pump();
    };

    // Sideways too (a tilting wheel, a swipe across a touchpad), by which a tab bar steps as well.
    struct Turn {
      Qt::Orientation towards;
      int notches;
    };
    bool scrolled = false;
    for (const Turn turn : {Turn{Qt::Vertical, 1}, Turn{Qt::Vertical, -1}, Turn{Qt::Vertical, 2},
                            Turn{Qt::Horizontal, 1}, Turn{Qt::Horizontal, -1}}) {
      SCOPED_TRACE(std::string(turn.towards == Qt::Vertical ? "vertical " : "horizontal ") + std::to_string(turn.notches));
      // The same turn over blank room: the control let the pointer through to what lies under it.
      control->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      TurnWheel(control, turn.notches, turn.towards);
      control->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      const QPoint overBlankRoom = view();
      scrolled = scrolled || overBlankRoom != start;
      back();

      const QStringList before = Values(w);
      const int builds = w.builds;
      TurnWheel(control, turn.notches, turn.towards);
      EXPECT_EQ(view(), overBlankRoom);
      EXPECT_EQ(Changes(before, Values(w)), "");
      EXPECT_EQ(w.builds, builds) << "the plan is built anew";
      EXPECT_EQ(QApplication::focusWidget(), focus) << "the wheel gives no focus";
      back();
    }
    EXPECT_TRUE(scrolled) << "the view can scroll from where the control shows";

    if (c.focused == TStep::None) continue;
    control->setFocus(Qt::TabFocusReason);
    Pump();
    ASSERT_TRUE(control->hasFocus());
    const QPoint focusedView = view();
    if (c.focused == TStep::Combo) {
      auto* box = static_cast<QComboBox*>(control);
      ASSERT_GE(box->count(), 2);
      const int index = box->currentIndex();
      const int notches = index + 1 < box->count() ? -1 : 1;  // down: the next item
      TurnWheel(control, notches);
      EXPECT_EQ(box->currentIndex(), index - notches);
    } else {
      auto* spin = static_cast<QSpinBox*>(control);
      const int value = spin->value();
      const int notches = value < spin->maximum() ? 1 : -1;  // up: one more
      TurnWheel(control, notches);
      EXPECT_EQ(spin->value(), value + notches);
    }
    EXPECT_EQ(view(), focusedView) << "a control that takes the wheel keeps it";
  }
  Close(w);
}

}  // namespace
