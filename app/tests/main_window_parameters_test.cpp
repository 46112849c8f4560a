// The test parameters typed on the export page: key filters, validity colours, clamps with
// their beeps, messages and focus, the values stored, the arc direction, and the machine
// change that finds no usable unit.
// CTest label: editing
#include "app/tests/app_editing_support.h"
#include "core/desktop.h"
#include "machines/machine_collection.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

#include <functional>

namespace {

using MainWindowParametersKeys = AppEditingFixture;
using MainWindowParametersValues = AppEditingFixture;
using MainWindowParametersArc = AppEditingFixture;
using MainWindowParametersMachine = AppEditingFixture;

// Every parameter edit shown, so each can take the focus whatever the pattern shows.
void ShowAllEdits(TEditingForm& w) {
  for (QWidget* p : std::initializer_list<QWidget*>{w.Panel25, w.Panel26, w.Panel19, w.Panel28}) p->show();
  w.Edit4->show();
  PumpEvents();
}

TEST_F(MainWindowParametersKeys, LettersAndForeignCharactersBeepAndMinusOnlyEntersTheAngles) {
  TEditingForm& w = Open();
  ShowAllEdits(w);
  struct Case {
    QLineEdit* edit;
    bool angle;
  };
  const Case cases[] = {{w.Edit1, true},  {w.Edit2, true},  {w.Edit4, true},  {w.Edit3, false}, {w.Edit13, false},
                        {w.Edit14, false}, {w.Edit15, false}, {w.Edit16, false}, {w.Edit19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit->objectName().toStdString());
    c.edit->setText(u"5"_qs);  // the keys go to the edit without moving the focus, so nothing applies

    desktop_.Reset();
    QTest::keyClick(c.edit, Qt::Key_A);
    QTest::sendKeyEvent(QTest::Click, c.edit, Qt::Key_unknown, u"\u010D"_qs, Qt::NoModifier);  // above code 255
    EXPECT_EQ(c.edit->text(), u"5"_qs);
    EXPECT_EQ(desktop_.beeps(), 2);
    EXPECT_TRUE(TQuolvaneForm::IsEditValid(c.edit));

    desktop_.Reset();
    c.edit->setCursorPosition(0);
    QTest::keyClick(c.edit, Qt::Key_Minus);
    EXPECT_EQ(c.edit->text(), c.angle ? u"-5"_qs : u"5"_qs);
    EXPECT_EQ(desktop_.beeps(), c.angle ? 0 : 1);
    EXPECT_TRUE(TQuolvaneForm::IsEditValid(c.edit));
  }
  EXPECT_EQ(w.builds, 0);  // nothing was applied
  Close(w);
}

// Text dropped onto an edit is held to the edit's key set as typed keys are: a text with a
// character the set refuses is refused whole, with a beep, and the edit keeps its text.
TEST_F(MainWindowParametersKeys, DroppedTextIsHeldToTheKeySet) {
  TEditingForm& w = Open();
  ShowAllEdits(w);
  struct Case {
    QLineEdit* edit;
    QString dropped;
    bool taken;
  };
  const Case cases[] = {
      {w.Edit3, u"-7"_qs, false},  {w.Edit3, u"1e3"_qs, false}, {w.Edit3, u"7,5"_qs, true},
      {w.Edit1, u"-7"_qs, true},   {w.Edit1, u"nan"_qs, false}, {w.Edit19, u" 7"_qs, false},
      {w.Edit16, u"7"_qs, true},   {w.Edit20, u"7,5"_qs, false}, {w.Edit20, u"7.5"_qs, true},
      {w.Edit13, u"\u0667"_qs, false},  // an Arabic-Indic seven is no digit of the set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.edit->objectName() + u' ' + c.dropped).toStdString());
    c.edit->setText(u"5"_qs);
    desktop_.Reset();
    QMimeData data;
    data.setText(c.dropped);
    const QPoint at(c.edit->width() / 2, c.edit->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.edit, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.edit, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.edit, &drop);
    EXPECT_EQ(c.edit->text().size(), c.taken ? 1 + c.dropped.size() : 1) << c.edit->text().toStdString();
    EXPECT_TRUE(c.edit->text().contains(u'5'));
    EXPECT_EQ(desktop_.beeps(), c.taken ? 0 : 1);
  }
  EXPECT_EQ(w.builds, 0);  // a drop applies nothing
  Close(w);
}

// Destroying the window while an edit holds the focus and text not yet applied: the edits lose
// the focus as they are deleted, and nothing of the half-destroyed window may run then (no clamp
// with its beep, no plan build, no configuration written).
TEST_F(MainWindowParametersKeys, DestroyingTheWindowWhileAnEditHoldsTypedTextRunsNothingOfIt) {
  struct Case {
    const char* what;
    int page;
    QLineEdit* TQuolvaneForm::*edit;
    QString keys;
  };
  const Case cases[] = {{"field size beyond its limit", 0, &TQuolvaneForm::Edit13, u"999"_qs},
                        {"an angle", 0, &TQuolvaneForm::Edit1, u"45"_qs},
                        {"the department on the configuration page", 1, &TQuolvaneForm::Edit10, u"Fyzika"_qs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEditingForm& w = Open();
    w.PageControl1->setCurrentIndex(c.page);
    Pump();
    QLineEdit* edit = w.*c.edit;
    Type(edit, c.keys);
    ASSERT_TRUE(edit->hasFocus());
    ASSERT_EQ(edit->text(), c.keys);
    desktop_.Reset();
    Destroy(w);
    Pump();
    EXPECT_EQ(desktop_.beeps(), 0);
    EXPECT_TRUE(desktop_.messages().empty());
  }
}

TEST_F(MainWindowParametersKeys, InvalidTextTurnsPinkAndLeavingItKeepsTheOldValueAndBuildsNothing) {
  TEditingForm& w = Open();
  ASSERT_EQ(w.TabControl1->currentIndex(), 0);
  ASSERT_EQ(w.RadioGroup2->ItemIndex(), 0);  // its field size is shown
  EXPECT_EQ(Background(w.Edit13), kCream);

  Type(w.Edit13, u"1.2.3"_qs);
  w.builds = w.redraws = 0;  // the focus came from another edit, which applied itself
  EXPECT_FALSE(TQuolvaneForm::IsEditValid(w.Edit13));
  EXPECT_EQ(Background(w.Edit13), kPink);
  EXPECT_GE(desktop_.beeps(), 1);
  desktop_.Reset();
  Leave(w.Edit13);
  EXPECT_EQ(w.FSize.X, 60);
  EXPECT_EQ(w.builds, 0);
  EXPECT_EQ(w.redraws, 0);
  EXPECT_EQ(Background(w.Edit13), kPink);  // stays so until a key finds the text valid
  // Leaving it says once what the edit takes, and gives the focus back.
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3194).arg(u"10"_qs, u"400"_qs));
  EXPECT_GE(desktop_.beeps(), 1);
  EXPECT_TRUE(w.Edit13->hasFocus());
  Leave(w.Edit13);
  EXPECT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(w.builds, 0);

  // Enter with the text still invalid applies nothing either; mended text applies.
  w.Edit13->setFocus(Qt::TabFocusReason);
  w.builds = w.redraws = 0;
  Enter(w.Edit13);
  EXPECT_EQ(w.builds, 0);
  QTest::keyClick(w.Edit13, Qt::Key_End);
  QTest::keyClick(w.Edit13, Qt::Key_Backspace);
  QTest::keyClick(w.Edit13, Qt::Key_Backspace);  // "1.2"
  EXPECT_EQ(Background(w.Edit13), kCream);
  desktop_.Reset();
  Leave(w.Edit13);
  EXPECT_EQ(w.FSize.X, 10);  // 1.2 mm is below the smallest field
  EXPECT_EQ(w.Edit13->text(), u"10"_qs);
  EXPECT_EQ(desktop_.beeps(), 1);
  EXPECT_EQ(w.builds, 1);
  EXPECT_EQ(w.redraws, 1);
  Close(w);
}

TEST_F(MainWindowParametersValues, TypedNumbersReachTheirFieldsWithCommaOrTrailingPoint) {
  TEditingForm& w = Open();
  ShowAllEdits(w);
  struct Case {
    QLineEdit* edit;
    QString typed;
    std::function<double()> field;
    double expected;
  };
  const Case cases[] = {
      {w.Edit3, u"1,5"_qs, [&] { return w.FMUs; }, 1.5},
      {w.Edit3, u"12."_qs, [&] { return w.FMUs; }, 12},
      {w.Edit1, u"12,25"_qs, [&] { return w.UhPocG; }, 12.25},
      {w.Edit1, u"-90"_qs, [&] { return w.UhKoncG; }, -90},  // not in arc mode: the stop follows
      {w.Edit2, u"270"_qs, [&] { return w.UhCol; }, 270},
      {w.Edit14, u"123,4"_qs, [&] { return w.FSize.Y; }, 123.4},
      {w.Edit16, u"7,5"_qs, [&] { return double(w.FSgm); }, 8},  // halves to even
      {w.Edit16, u"6,5"_qs, [&] { return double(w.FSgm); }, 6},
      {w.Edit16, u"0"_qs, [&] { return double(w.FSgm); }, 1},
      {w.Edit19, u"300"_qs, [&] { return w.DoseRate; }, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.edit->objectName() + u' ' + c.typed).toStdString());
    Type(c.edit, c.typed);
    w.builds = 0;
    Enter(c.edit);
    EXPECT_DOUBLE_EQ(c.field(), c.expected);
    EXPECT_EQ(w.builds, 1);
  }

  // Reading all edits at once knows no clamps: Edit16's 0 stays 0, the lengths and MU are
  // taken as magnitudes, an unreadable text keeps its field.
  w.Edit16->setText(u"0"_qs);
  w.Edit13->setText(u"-80"_qs);
  w.Edit14->setText(u"5"_qs);
  w.Edit3->setText(u"-12,5"_qs);
  w.Edit2->setText(u"-30"_qs);
  w.Edit15->setText(u"x"_qs);
  w.GapW = 17;
  w.ReadParameterEdits();
  EXPECT_EQ(w.FSgm, 0);
  EXPECT_EQ(w.FSize.X, 80);
  EXPECT_EQ(w.FSize.Y, 5);
  EXPECT_EQ(w.FMUs, 12.5);
  EXPECT_EQ(w.UhCol, -30);  // an angle keeps its sign
  EXPECT_EQ(w.GapW, 17);
  // A value its edit would refuse keeps its field too: nothing beyond the limits gets in this way.
  w.Edit1->setText(u"3600,1"_qs);
  w.Edit3->setText(u"10000"_qs);
  w.Edit16->setText(u"99999999999"_qs);
  w.Edit19->setText(u"0,5"_qs);
  w.DoseRate = 600;
  const double gantry = w.UhPocG;
  w.ReadParameterEdits();
  EXPECT_EQ(w.UhPocG, gantry);
  EXPECT_EQ(w.FMUs, 12.5);
  EXPECT_EQ(w.FSgm, 0);
  EXPECT_EQ(w.DoseRate, 600);
  w.Edit19->clear();
  w.ReadParameterEdits();
  EXPECT_EQ(w.DoseRate, 0);  // empty: not set

  // A segment count beyond any integer is refused with the largest count; the count and plan stay.
  w.FSgm = 25;
  Type(w.Edit16, u"99999999999"_qs);
  w.builds = 0;
  desktop_.Reset();
  Enter(w.Edit16);
  EXPECT_EQ(w.FSgm, 25);
  EXPECT_EQ(w.builds, 0);
  ASSERT_EQ(desktop_.messages().size(), 1u);
  EXPECT_EQ(desktop_.messages()[0].Text, LanguageText(3193).arg(kMaxSegments));
  EXPECT_EQ(desktop_.messages()[0].Obr, 2);
  w.Edit16->setText(u"25"_qs);

  // An emptied dose rate is 0, without a beep.
  desktop_.Reset();
  Type(w.Edit19, QString());
  w.Edit19->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w.Edit19, Qt::Key_Backspace);
  Leave(w.Edit19);
  EXPECT_EQ(w.DoseRate, 0);
  EXPECT_EQ(desktop_.beeps(), 0);
  EXPECT_TRUE(TQuolvaneForm::IsEditValid(w.Edit19));
  Close(w);
}

TEST_F(MainWindowParametersValues, FieldSizeClampsBeepAndWriteTheLimitBack) {
  TEditingForm& w = Open();
  w.generate = false;  // the strip patterns correct the size they are given; here the edit's own value shows
  struct Case {
    int tab, pattern;
    QLineEdit* TEditingForm::*edit;
    QString typed;
    QString shown;
    double stored;
    int beeps;
    bool keepsFocus;
  };
  const Case cases[] = {
      {0, 0, &TEditingForm::Edit13, u"5"_qs, u"10"_qs, 10, 1, false},
      {0, 0, &TEditingForm::Edit13, u"500"_qs, u"400"_qs, 400, 1, false},
      {0, 0, &TEditingForm::Edit13, u"360"_qs, u"360"_qs, 360, 0, false},
      {1, 2, &TEditingForm::Edit13, u"360"_qs, u"350"_qs, 350, 1, true},
      {1, 2, &TEditingForm::Edit13, u"350"_qs, u"350"_qs, 350, 0, false},
      {0, 0, &TEditingForm::Edit14, u"9,9"_qs, u"10"_qs, 10, 1, true},
      {0, 0, &TEditingForm::Edit14, u"401"_qs, u"400"_qs, 400, 1, true},
      {0, 0, &TEditingForm::Edit14, u"10"_qs, u"10"_qs, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab * 10 + c.pattern);
    SCOPED_TRACE(c.typed.toStdString());
    Choose(w, c.tab, c.pattern);
    w.Panel25->show();  // tab 1 pattern 2 hides the field size; the limit holds all the same
    Pump();
    QLineEdit* edit = w.*c.edit;
    Type(edit, c.typed);
    desktop_.Reset();
    Leave(edit);
    EXPECT_EQ(edit->text(), c.shown);
    EXPECT_DOUBLE_EQ(edit == w.Edit13 ? w.FSize.X : w.FSize.Y, c.stored);
    EXPECT_EQ(desktop_.beeps(), c.beeps);
    EXPECT_EQ(edit->hasFocus(), c.keepsFocus);
  }
  Close(w);
}

TEST_F(MainWindowParametersValues, YTravelLeavesMakeTheWidthWholeLeaves) {
  TEditingForm& w = Open();
  // The third default linac has 7.175 mm leaves travelling along y.
  w.ComboBox1->setFocus();
  QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  Pump();
  ASSERT_EQ(w.ComboBox1->currentText(), u"Calvaro"_qs);
  ASSERT_EQ(w.dm, 1);
  Choose(w, 0, 0);
  desktop_.Reset();
  Type(w.Edit13, u"100"_qs);
  Enter(w.Edit13);
  // 100 / 7.175 rounds to 14 leaves, 100.45 mm, cut to 100.4.
  EXPECT_DOUBLE_EQ(w.FSize.X, 100.4);
  EXPECT_EQ(w.Edit13->text(), u"100.4"_qs);
  EXPECT_EQ(desktop_.beeps(), 0);
  Close(w);
}

TEST_F(MainWindowParametersValues, GapBelowTheMinimumTellsTheMinimumAndKeepsTheFocus) {
  TEditingForm& w = Open();
  struct Case {
    int tab, pattern;
    QString typed;
    QString shown;  // the default linac's MinMezera is 5
    bool message;
  };
  const Case cases[] = {
      {1, 0, u"3"_qs, u"6"_qs, true},  {1, 0, u"6"_qs, u"6"_qs, false}, {1, 1, u"3"_qs, u"5"_qs, true},
      {1, 1, u"5"_qs, u"5"_qs, false}, {2, 1, u"4,9"_qs, u"5"_qs, true}, {2, 2, u"5,5"_qs, u"6"_qs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab * 10 + c.pattern);
    SCOPED_TRACE(c.typed.toStdString());
    Choose(w, c.tab, c.pattern);
    ASSERT_TRUE(w.Edit15->isVisible());
    Type(w.Edit15, c.typed);
    desktop_.Reset();
    Leave(w.Edit15);
    EXPECT_EQ(w.Edit15->text(), c.shown);
    EXPECT_DOUBLE_EQ(w.GapW, c.shown.toDouble());
    EXPECT_EQ(w.Edit15->hasFocus(), c.message);
    EXPECT_EQ(desktop_.beeps(), c.message ? 1 : 0);
    const auto messages = desktop_.messages();
    ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(messages[0].Text, LanguageText(1596));
      EXPECT_TRUE(messages[0].Caption.isEmpty());
      EXPECT_EQ(messages[0].Typ, 0);
    }
  }
  Close(w);
}

TEST_F(MainWindowParametersValues, DistanceBetweenGapsColoursAndStoresOnlyWhenAllEditsAreRead) {
  TEditingForm& w = Open();
  Choose(w, 1, 1);
  ASSERT_TRUE(w.Edit20->isVisible());
  const QColor window = QApplication::palette(w.Edit20).color(QPalette::Base);
  ASSERT_NE(window, kCream);
  ASSERT_NE(window, kPink);
  w.GapDist = 0;
  desktop_.Reset();
  Type(w.Edit20, u"5"_qs);
  w.builds = 0;
  EXPECT_EQ(Background(w.Edit20), kPink);  // below 10 while typing
  QTest::keyClick(w.Edit20, Qt::Key_0);
  EXPECT_EQ(Background(w.Edit20), window);
  QTest::keyClick(w.Edit20, Qt::Key_Backspace);
  EXPECT_EQ(desktop_.beeps(), 0);
  Leave(w.Edit20);
  EXPECT_EQ(Background(w.Edit20), kCream);  // leaving knows no minimum
  EXPECT_EQ(w.GapDist, 0);
  EXPECT_EQ(w.builds, 0);

  // Enter and letters are no keys of this edit.
  w.Edit20->setFocus(Qt::TabFocusReason);
  w.builds = 0;  // the edit the Tab went to applied itself on giving the focus back
  QTest::keyClick(w.Edit20, Qt::Key_Return);
  QTest::keyClick(w.Edit20, Qt::Key_Comma);
  EXPECT_EQ(w.Edit20->text(), u"5"_qs);
  EXPECT_EQ(desktop_.beeps(), 2);
  EXPECT_EQ(w.builds, 0);

  w.ReadParameterEdits();
  EXPECT_EQ(w.GapDist, 5);
  Close(w);
}

TEST_F(MainWindowParametersArc, DirectionFollowsTheAnglesAndIsOfferedOnlyNearHalfTurn) {
  TEditingForm& w = Open();
  Choose(w, 2, 0);
  ASSERT_TRUE(w.CheckBox5->isVisible());
  QTest::mouseClick(w.CheckBox5, Qt::LeftButton, {}, QPoint(6, w.CheckBox5->height() / 2));
  Pump();
  ASSERT_TRUE(w.FjeArc);
  EXPECT_EQ(w.Edit1->text(), u"270"_qs);
  EXPECT_EQ(w.Edit4->text(), u"90"_qs);
  EXPECT_TRUE(w.Edit4->isVisible());
  EXPECT_FALSE(w.Panel33->isVisible());
  EXPECT_TRUE(w.CheckBox6->isChecked());
  EXPECT_FALSE(w.CheckBox7->isChecked());
  EXPECT_FALSE(w.CheckBox6->isVisible());

  struct Case {
    QString start, stop;
    bool offered;
    bool cw;  // when not offered
  };
  const Case cases[] = {
      {u"270"_qs, u"90"_qs, false, true},   {u"90"_qs, u"270"_qs, false, false},  {u"350"_qs, u"10"_qs, false, true},
      {u"10"_qs, u"350"_qs, false, false},  {u"400"_qs, u"30"_qs, false, false}, {u"-370"_qs, u"0"_qs, false, true},
      // An end typed turns away is the position it names within one turn, as in the arc built:
      // at the half turn the user chooses, elsewhere the box follows the arc.
      {u"0"_qs, u"540"_qs, true, false},     {u"-180"_qs, u"90"_qs, true, false}, {u"900"_qs, u"90"_qs, true, false},
      {u"-270"_qs, u"0"_qs, false, false},  {u"0"_qs, u"-270"_qs, false, true},  {u"3500"_qs, u"10"_qs, false, true},
      {u"-3500"_qs, u"-10"_qs, false, false},
      {u"0"_qs, u"179,995"_qs, true, false}, {u"180,02"_qs, u"90"_qs, false, true}, {u"180"_qs, u"90"_qs, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.start + u" -> "_qs + c.stop).toStdString());
    w.Edit1->setText(c.start);
    w.Edit1->setFocus(Qt::TabFocusReason);
    Enter(w.Edit1);
    w.Edit4->setText(c.stop);
    w.Edit4->setFocus(Qt::TabFocusReason);
    Enter(w.Edit4);
    Pump();
    EXPECT_EQ(w.CheckBox6->isVisible(), c.offered);
    EXPECT_EQ(w.CheckBox7->isVisible(), c.offered);
    EXPECT_NE(w.CheckBox6->isChecked(), w.CheckBox7->isChecked());  // exactly one direction
    if (!c.offered) {
      EXPECT_EQ(w.CheckBox6->isChecked(), c.cw);
      // The box checked is the direction of the arc built ("CW" a rising angle).
      ASSERT_NE(w.OzarPlan, nullptr);
      EXPECT_EQ(w.OzarPlan->Pole(0)->SmerKyvu_p(), c.cw ? 1 : -1);
    }
  }

  // Near the half turn the user chooses; the other box follows.
  ASSERT_TRUE(w.CheckBox7->isVisible());
  const bool cw = w.CheckBox6->isChecked();
  w.builds = 0;
  w.CheckBox6->click();
  EXPECT_EQ(w.CheckBox6->isChecked(), !cw);
  EXPECT_EQ(w.CheckBox7->isChecked(), cw);
  EXPECT_GE(w.builds, 1);

  // Leaving arc mode gives the gantry angle back.
  QTest::mouseClick(w.CheckBox5, Qt::LeftButton, {}, QPoint(6, w.CheckBox5->height() / 2));
  EXPECT_FALSE(w.FjeArc);
  EXPECT_EQ(w.Edit1->text(), u"0"_qs);
  EXPECT_EQ(w.Edit4->text(), u"0"_qs);
  EXPECT_FALSE(w.Edit4->isVisible());
  EXPECT_TRUE(w.Panel33->isVisible());
  EXPECT_FALSE(w.CheckBox6->isVisible());
  EXPECT_EQ(w.UhPocG, 0);
  Close(w);
}

TEST_F(MainWindowParametersMachine, ChangeToAMachineWithoutUsableUnitKeepsThePreviousPlan) {
  // A second machine whose only units give electrons.
  TEditingForm& w = Open([](TQuolvaneConfiguration& config) {
    config.CreateDefaultConfiguration();
    TXOzarovac* talvex = config.KolekceOzr->GetOzarovac(u"Talvex"_qs);
    for (int32_t i = 0; i < talvex->PocetSvazku(); ++i) talvex->Svazek(i)->Zareni = elektrony;
    return true;
  });
  const TOzarovaciPlan* before = w.OzarPlan.get();
  ASSERT_NE(before, nullptr);
  // The field ID and caption belong to the kept plan: they stay with it.
  const QString fieldId = w.Edit17->text();
  const QString caption = w.Edit18->text();
  ASSERT_EQ(fieldId, QString::number(before->Pole(0)->Cislo_p()));
  ASSERT_FALSE(caption.isEmpty());
  w.ComboBox1->setFocus();
  QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  Pump();
  ASSERT_EQ(w.ComboBox1->currentText(), u"Talvex"_qs);
  EXPECT_EQ(w.ComboBox2->count(), 0);
  EXPECT_EQ(w.OzrJed, nullptr);
  EXPECT_EQ(w.OzarPlan.get(), before);
  EXPECT_EQ(w.OzarPlan->Pole(0)->OzarJmeno_p(), u"Ostrel HD"_qs);
  EXPECT_EQ(w.redraws, 0);
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(w.Edit17->text(), fieldId);
  EXPECT_EQ(w.Edit18->text(), caption);

  // Back on a usable machine the plan is built on its unit.
  QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  Pump();
  ASSERT_EQ(w.ComboBox1->currentText(), u"Calvaro"_qs);
  ASSERT_NE(w.OzrJed, nullptr);
  EXPECT_EQ(w.OzrJed->Ozr(), w.Ozar);
  ASSERT_NE(w.OzarPlan, nullptr);
  ASSERT_NE(w.OzarPlan->Pole(0), nullptr);
  EXPECT_EQ(w.OzarPlan->Pole(0)->OzarJmeno_p(), u"Calvaro"_qs);
  EXPECT_GE(w.redraws, 1);
  Close(w);
}

TEST_F(MainWindowParametersMachine, EnergyChoiceBuildsOnTheChosenUnit) {
  TEditingForm& w = Open();
  w.ComboBox2->setFocus();
  QTest::keyClick(w.ComboBox2, Qt::Key_Down);
  Pump();
  ASSERT_NE(w.OzrJed, nullptr);
  EXPECT_EQ(w.OzrJed->KodZareni, w.ComboBox2->currentText());
  EXPECT_EQ(w.OzrJed->Ozr(), w.Ozar);
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.OzarPlan->Pole(0)->OzrJed_p()->KodZareni, w.ComboBox2->currentText());
  EXPECT_EQ(w.builds, 1);
  EXPECT_EQ(w.redraws, 1);
  Close(w);
}

}  // namespace
