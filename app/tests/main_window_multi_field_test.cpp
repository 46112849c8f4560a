// The multi-field plan: fields collected from the export plan with "Add", listed one line each,
// moved up and down and deleted with the three buttons.
// CTest label: editing
#include "app/tests/app_editing_support.h"
#include "beam/beam.h"
#include "core/dose_points.h"
#include "machines/treatment_unit.h"

#include <QPushButton>
#include <QToolButton>

namespace {

using MainWindowMultiField = AppEditingFixture;

// Sets the field number and caption, then clicks the add button with the mouse and pumps events so
// its handler runs before the checks.
void Add(TEditingForm& w, const QString& number, const QString& caption) {
  w.Edit17->setText(number);
  w.Edit18->setText(caption);
  QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
  PumpEvents();
}

// The enabled states of the up, down and delete buttons, in that order.
std::array<bool, 3> Buttons(const TEditingForm& w) {
  return {w.SpeedButton7->isEnabled(), w.SpeedButton8->isEnabled(), w.SpeedButton9->isEnabled()};
}
constexpr std::array<bool, 3> kAllOff{false, false, false};
constexpr std::array<bool, 3> kAllOn{true, true, true};

TEST_F(MainWindowMultiField, FirstAddMakesThePlanAndTheSameFieldTwiceGivesTwoCopies) {
  TEditingForm& w = Open();
  ASSERT_EQ(w.OzarPlan_Multi, nullptr);
  Add(w, u"11100"_qs, u"Ellipse"_qs);
  ASSERT_NE(w.OzarPlan_Multi, nullptr);
  const TOzarovaciPlan& multi = *w.OzarPlan_Multi;
  EXPECT_EQ(multi.Nazev_p(), u"Multiple fields"_qs);
  EXPECT_FALSE(multi.SOPI_UID_p().isEmpty());
  EXPECT_NE(multi.SOPI_UID_p(), w.OzarPlan->SOPI_UID_p());
  EXPECT_EQ(multi.TypPlanu_p(), _klasik);
  EXPECT_EQ(multi.DavkaNaFrakci_p(), 1.0);
  EXPECT_EQ(multi.PocetFrakci_p(), 5);
  EXPECT_EQ(multi.Owner_p(), w.CTStudie.get());
  const TDavkovyBod* icru = multi.DavkoveBody_p()->ICRUPoint_p();
  ASSERT_NE(icru, nullptr);
  EXPECT_EQ(icru->Nazev, u"ICRU"_qs);
  EXPECT_EQ(icru->P.x, 0);
  EXPECT_EQ(icru->P.y, 0);
  EXPECT_EQ(icru->P.z, 0);
  // Each line reads number, caption and energy code as "number. caption ;code;"; nothing is
  // selected, so all three buttons stay off.
  EXPECT_EQ(Lines(w.ListBox4), QStringList{u"11100. Ellipse ;X06;"_qs});
  EXPECT_EQ(Buttons(w), kAllOff);

  // The same field again: a second line and a second, independent beam bound to the plan's
  // own copy of the machine.
  Add(w, u"11100"_qs, u"Ellipse"_qs);
  EXPECT_EQ(Lines(w.ListBox4), (QStringList{u"11100. Ellipse ;X06;"_qs, u"11100. Ellipse ;X06;"_qs}));
  ASSERT_EQ(multi.PocetPoli(), 2);
  TBeam* a = multi.Pole(0);
  TBeam* b = multi.Pole(1);
  ASSERT_NE(a, b);
  EXPECT_EQ(a->Owner_p(), &multi);
  // The collected beam has its own unit: both beams share one copy of the machine, which differs
  // from the export plan's machine and from w.Ozar.
  EXPECT_NE(a->OzrJed_p(), w.OzarPlan->Pole(0)->OzrJed_p());
  EXPECT_EQ(a->OzrJed_p()->Ozr(), b->OzrJed_p()->Ozr());
  EXPECT_NE(a->OzrJed_p()->Ozr(), w.Ozar);
  a->setNazev_p(u"changed"_qs);
  // Renaming one beam leaves the other unchanged, so the two adds gave independent beams.
  EXPECT_EQ(b->Nazev_p(), u"Ellipse"_qs);

  // Rebuilding the export plan leaves the collected beams as they were added.
  Choose(w, 1, 0);
  ASSERT_EQ(multi.PocetPoli(), 2);
  EXPECT_EQ(multi.Pole(1)->Cislo_p(), 11100);
  EXPECT_EQ(multi.Pole(1)->OzrJed_p()->ID(), u"X06"_qs);
  Close(w);
}

TEST_F(MainWindowMultiField, AFieldNumberThatIsNoIntegerAppendsNothing) {
  TEditingForm& w = Open();
  Add(w, u"1"_qs, u"one"_qs);
  // Each text is no integer in range: a fraction, letters, empty, and a number beyond 32 bits.
  for (const QString& bad : {u"1.5"_qs, u"abc"_qs, QString(), u"99999999999"_qs}) {
    SCOPED_TRACE(bad.toStdString());
    desktop_.Reset();
    Add(w, bad, u"bad"_qs);
    const auto messages = desktop_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Obr, 4);
    // Each refusal shows one message and leaves the single earlier field in both plan and list.
    EXPECT_EQ(w.OzarPlan_Multi->PocetPoli(), 1);
    EXPECT_EQ(Lines(w.ListBox4), QStringList{u"1. one ;X06;"_qs});
  }
  Close(w);
}

TEST_F(MainWindowMultiField, AFieldOfAnotherLinacIsNotAdded) {
  TEditingForm& w = Open();
  Add(w, u"1"_qs, u"first linac"_qs);
  const int logLines = LogLines().size();
  w.ComboBox1->setFocus();
  // A key press moves the linac combo to the next linac, which rebuilds the export plan on another
  // machine.
  QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  Pump();
  ASSERT_EQ(w.ComboBox1->currentText(), u"Talvex"_qs);
  ASSERT_NE(w.OzarPlan, nullptr);
  desktop_.Reset();
  Add(w, u"2"_qs, u"second linac"_qs);
  EXPECT_EQ(w.OzarPlan_Multi->PocetPoli(), 1);
  EXPECT_EQ(Lines(w.ListBox4), QStringList{u"1. first linac ;X06;"_qs});
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_TRUE(desktop_.messages().empty());
  // The field of another linac is refused with one beep and one log line, but no message.
  EXPECT_EQ(LogLines().size(), logLines + 1);
  Close(w);
}

TEST_F(MainWindowMultiField, AddWithoutExportPlanMakesOnlyTheEmptyPlan) {
  TEditingForm& w = Open();
  // With no export plan, the add creates only the empty multi-field plan.
  w.OzarPlan.reset();
  Add(w, u"1"_qs, u"none"_qs);
  ASSERT_NE(w.OzarPlan_Multi, nullptr);
  EXPECT_EQ(w.OzarPlan_Multi->PocetPoli(), 0);
  EXPECT_EQ(w.ListBox4->count(), 0);
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

TEST_F(MainWindowMultiField, MovesAndDeletesKeepListAndPlanInStep) {
  TEditingForm& w = Open();
  Add(w, u"1"_qs, u"a"_qs);
  Add(w, u"2"_qs, u"b"_qs);
  Add(w, u"3"_qs, u"c"_qs);
  const auto numbers = [&] {
    QList<int> n;
    for (int32_t i = 0; i < w.OzarPlan_Multi->PocetPoli(); ++i) n << w.OzarPlan_Multi->Pole(i)->Cislo_p();
    return n;
  };
  struct Case {
    const char* what;
    int line;
    // A member pointer picks which button each case clicks.
    QToolButton* TEditingForm::*button;
    QList<int> order;
    int selected;  // -1: none
  };
  const Case cases[] = {
      {"up on the first", 0, &TEditingForm::SpeedButton7, {1, 2, 3}, -1},
      {"down on the last", 2, &TEditingForm::SpeedButton8, {1, 2, 3}, -1},
      {"down on the second", 1, &TEditingForm::SpeedButton8, {1, 3, 2}, 2},
      {"up on the third", 2, &TEditingForm::SpeedButton7, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectLines(w.ListBox4, {c.line});
    ASSERT_EQ(Buttons(w), kAllOn);
    QTest::mouseClick(w.*c.button, Qt::LeftButton);
    Pump();
    EXPECT_EQ(numbers(), c.order);
    QStringList lines;
    // Captions come from the numbers: field 2 was added as "b", so its line reads "2. b ;X06;".
    for (int n : c.order) lines << QString::number(n) + u". "_qs + QChar(u'a' + n - 1) + u" ;X06;"_qs;
    EXPECT_EQ(Lines(w.ListBox4), lines);
    const auto selected = w.ListBox4->selectedItems();
    // A refused move at an end clears the selection and switches all three buttons off.
    if (c.selected < 0) {
      EXPECT_TRUE(selected.isEmpty());
      EXPECT_EQ(Buttons(w), kAllOff);
    } else {
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(w.ListBox4->row(selected[0]), c.selected);
      EXPECT_EQ(Buttons(w), kAllOn);
    }
  }

  // Two lines selected: no button may act on them.
  SelectLines(w.ListBox4, {0, 2});
  ASSERT_EQ(w.ListBox4->selectedItems().size(), 2);
  EXPECT_EQ(Buttons(w), kAllOff);

  // Deleting a middle line, then the rest one by one down to the empty plan.
  SelectLines(w.ListBox4, {1});
  QTest::mouseClick(w.SpeedButton9, Qt::LeftButton);
  EXPECT_EQ(numbers(), (QList<int>{1, 3}));
  EXPECT_EQ(Lines(w.ListBox4), (QStringList{u"1. a ;X06;"_qs, u"3. c ;X06;"_qs}));
  EXPECT_EQ(Buttons(w), kAllOff);
  // Deleting the first line twice takes the count from 2 to 1 and then to 0, with list and plan
  // staying in step.
  for (int left : {1, 0}) {
    SelectLines(w.ListBox4, {0});
    QTest::mouseClick(w.SpeedButton9, Qt::LeftButton);
    EXPECT_EQ(w.ListBox4->count(), left);
    EXPECT_EQ(w.OzarPlan_Multi->PocetPoli(), left);
    EXPECT_EQ(Buttons(w), kAllOff);
  }
  ASSERT_NE(w.OzarPlan_Multi, nullptr);  // the empty plan stays
  Close(w);
}

}  // namespace
