// The mouse wheel over the window on a screen too small for it, so that it scrolls: a turn over a
// combo box, spin box or tab bar moves the view exactly as a turn over blank room at the same point
// does and changes no value the window holds, whether or not the control holds the keyboard focus,
// and so does a scroll that carries a focused control under the resting pointer. Given the focus,
// a combo or spin box still steps by its arrow keys.
// CTest label: scrolling
#include "app/tests/app_editing_support.h"

#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

TEST_F(MainWindowWheel, ATurnOverAControlFocusedOrNotOrCarriedUnderThePointerScrollsTheViewAndChangesNothing) {
  TEditingForm& w = Open();
  QScrollBar* vertical = w.ContentScroll->verticalScrollBar();
  QScrollBar* horizontal = w.ContentScroll->horizontalScrollBar();
  QWidget* const content = w.ContentScroll->widget();
  QWidget* const viewport = w.ContentScroll->viewport();
  ASSERT_GT(vertical->maximum(), 0) << "the window scrolls on this screen";
  const auto view = [&] { return QPoint(horizontal->value(), vertical->value()); };
  const auto scrollTo = [&](QPoint at) {
    horizontal->setValue(at.x());
    vertical->setValue(at.y());
    Pump();
  };

  // What a turn of the wheel must leave as it was: every value, the plan, the keyboard focus.
  struct TState {
    QStringList values;
    int builds;
    QWidget* focus;
  };
  const auto state = [&w] { return TState{Values(w), w.builds, QApplication::focusWidget()}; };
  const auto expectKept = [&w](const TState& before) {
    EXPECT_EQ(Changes(before.values, Values(w)), "");
    EXPECT_EQ(w.builds, before.builds) << "the plan is built anew";
    EXPECT_EQ(QApplication::focusWidget(), before.focus) << "the wheel moves no focus";
  };

  enum class TStep { None, Combo, Spin };
  struct Case {
    const char* what;
    int page;  // 0: export to linac, 1: system configuration
    QWidget* control;
    TStep byKeys;  // what the arrow keys do given the keyboard focus
  };
  const Case cases[] = {
      {"machines", 0, w.ComboBox1, TStep::None},
      {"energies", 0, w.ComboBox2, TStep::Combo},
      {"compatible machines", 0, w.ComboBox3, TStep::None},
      {"family tabs", 0, w.TabControl1, TStep::None},
      {"page tabs", 0, w.PageControl1->tabBar(), TStep::None},
      {"service's Application", 1, w.ComboBox5, TStep::None},
      {"linac type", 1, w.ComboBox4, TStep::None},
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

    for (const bool focused : {false, true}) {
      SCOPED_TRACE(focused ? "the control holds the keyboard" : "the keyboard elsewhere");
      (focused ? control : (c.page == 0 ? w.Edit3 : w.Edit11))->setFocus(Qt::TabFocusReason);
      w.ContentScroll->ensureWidgetVisible(control, 0, 0);
      Pump();
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      ASSERT_EQ(control->hasFocus(), focused);
      const QPoint start = view();

      // The pointer rests on the control. Sideways too (a tilting wheel, a swipe across a
      // touchpad), by which a tab bar steps as well.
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
        scrollTo(start);

        const TState before = state();
        TurnWheel(control, turn.notches, turn.towards);
        EXPECT_EQ(view(), overBlankRoom);
        expectKept(before);
        scrollTo(start);
      }
      EXPECT_TRUE(scrolled) << "the view can scroll from where the control shows";
    }

    // The pointer rests where the scroll carries the focused control while the wheel still turns,
    // notch by notch, from one end of the view: as over blank room, the view goes on to the other.
    const QRect inContent(control->mapTo(content, QPoint(0, 0)), control->size());
    const auto underPointer = [&](int at) { return inContent.translated(content->x(), -at); };
    const auto run = [&](int from, QPoint pointer, int notches) {
      scrollTo(QPoint(horizontal->value(), from));
      std::vector<int> positions{vertical->value()};
      for (int turn = 0; turn < 100 && (positions.size() < 2 || positions.back() != positions.end()[-2]); ++turn) {
        TurnWheel(viewport, pointer, notches);
        positions.push_back(vertical->value());
      }
      positions.pop_back();  // the turn at the end, which moved nothing
      return positions;
    };
    // Down from the top, else up from the bottom; the control comes to the pointer at a position
    // the view leaves again.
    QPoint pointer;
    int notches = 0, arrival = 0;
    std::vector<int> overBlankRoom;
    content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    for (const int down : {-1, 1}) {
      overBlankRoom = run(down < 0 ? 0 : vertical->maximum(), viewport->rect().center(), down);
      for (size_t k = 1; k + 1 < overBlankRoom.size() && notches == 0; ++k) {
        const QRect there = underPointer(overBlankRoom[k]) & viewport->rect();
        if (there.isEmpty() || underPointer(overBlankRoom.front()).contains(there.center())) continue;
        pointer = there.center();
        notches = down;
        arrival = overBlankRoom[k];
      }
      if (notches != 0) break;
    }
    content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    ASSERT_NE(notches, 0) << "no scroll carries the control under a point of the view";

    ASSERT_TRUE(control->hasFocus()) << "as the turns above left it";
    scrollTo(QPoint(horizontal->value(), arrival));
    QWidget* const there = w.childAt(viewport->mapTo(&w, pointer));
    ASSERT_TRUE(there == control || control->isAncestorOf(there)) << "the control is under the pointer";
    const TState before = state();
    EXPECT_EQ(run(overBlankRoom.front(), pointer, notches), overBlankRoom);
    expectKept(before);

    // Given the focus, the arrow keys step the box.
    if (c.byKeys == TStep::None) continue;
    QWidget* const focus = QApplication::focusWidget();
    if (c.byKeys == TStep::Combo) {
      auto* box = static_cast<QComboBox*>(control);
      ASSERT_GE(box->count(), 2);
      const int index = box->currentIndex();
      const int step = index + 1 < box->count() ? 1 : -1;
      QTest::keyClick(focus, step > 0 ? Qt::Key_Down : Qt::Key_Up);
      Pump();
      EXPECT_EQ(box->currentIndex(), index + step);
    } else {
      auto* spin = static_cast<QSpinBox*>(control);
      const int value = spin->value();
      const int step = value < spin->maximum() ? 1 : -1;
      QTest::keyClick(focus, step > 0 ? Qt::Key_Up : Qt::Key_Down);
      Pump();
      EXPECT_EQ(spin->value(), value + step);
    }
  }
  Close(w);
}

}  // namespace
