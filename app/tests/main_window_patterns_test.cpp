// The choice of family and pattern: the pattern lists, the default parameters of every pattern,
// the wedge family refused without a motorised wedge, and the first plan of the start-up.
// CTest label: editing
#include "app/tests/app_editing_support.h"
#include "beam/beam.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <array>
#include <optional>

namespace {

using MainWindowPatterns = AppEditingFixture;
using MainWindowPatternsStartup = AppEditingFixture;

const QString kKept = u"7"_qs;  // a text no default writes

void SelectMachine(TEditingForm& w, int index) {
  w.ComboBox1->setFocus();
  while (w.ComboBox1->currentIndex() < index) QTest::keyClick(w.ComboBox1, Qt::Key_Down);
  PumpEvents();
}

TEST_F(MainWindowPatterns, DefaultsOfEveryPattern) {
  TEditingForm& w = Open();
  w.generate = false;  // the generator may correct texts; here only the defaults show
  w.Ozar->MLC->MaxMLCField_Y = 400;  // 80 leaves of 5 mm
  const QString mu = LanguageText(906);
  struct Case {
    int tab, pattern;
    std::array<QString, 7> texts;  // Edit1, Edit2, Edit3, Edit13, Edit14, Edit15, Edit16
    std::array<bool, 5> shown;     // Panel25, Panel26, Panel19, Panel28, RadioGroup1
    bool fixed;                    // Panel5 disabled, the three check boxes cleared
    bool steps;                    // the segment step buttons
  };
  const QString k = kKept;
  const Case cases[] = {
      {0, 0, {k, u"0"_qs, u"100"_qs, u"60"_qs, u"60"_qs, k, k}, {1, 0, 0, 0, 0}, false, false},
      {0, 1, {k, u"0"_qs, u"100"_qs, k, k, k, k}, {0, 0, 0, 0, 0}, false, false},
      {0, 3, {k, u"0"_qs, u"100"_qs, k, k, k, k}, {0, 0, 0, 0, 0}, false, false},
      {0, 6, {k, u"0"_qs, u"100"_qs, k, k, k, k}, {0, 0, 0, 0, 0}, false, false},
      {0, 7, {u"0"_qs, u"0"_qs, u"100"_qs, u"400"_qs, u"400"_qs, k, k}, {0, 0, 0, 0, 0}, true, true},
      {0, 8, {k, u"0"_qs, u"100"_qs, u"100"_qs, u"100"_qs, k, k}, {1, 0, 0, 0, 0}, false, false},
      {1, 0, {k, u"0"_qs, u"20"_qs, u"200"_qs, u"220"_qs, u"20"_qs, k}, {1, 1, 0, 0, 1}, false, true},
      {1, 1, {k, u"0"_qs, u"100"_qs, u"205"_qs, u"400"_qs, u"5"_qs, k}, {1, 1, 1, 0, 1}, false, true},
      {1, 2, {k, u"0"_qs, u"20"_qs, k, k, k, k}, {0, 0, 0, 0, 0}, false, true},
      {1, 3, {k, u"0"_qs, u"4"_qs, u"100"_qs, u"100"_qs, k, u"25"_qs}, {1, 0, 0, 1, 0}, false, true},
      {1, 4, {u"0"_qs, u"270"_qs, u"100"_qs, u"400"_qs, u"400"_qs, k, k}, {0, 0, 0, 0, 0}, true, true},
      {2, 0, {k, u"0"_qs, u"200"_qs, u"200"_qs, u"220"_qs, u"20"_qs, k}, {1, 1, 0, 0, 1}, false, true},
      {2, 1, {k, u"0"_qs, u"600"_qs, u"205"_qs, u"400"_qs, u"5"_qs, k}, {1, 1, 1, 0, 1}, false, true},
      {2, 2, {k, u"0"_qs, u"200"_qs, u"160"_qs, u"160"_qs, u"10"_qs, k}, {1, 1, 0, 0, 1}, false, true},
      {2, 3, {k, u"0"_qs, u"200"_qs, u"160"_qs, u"160"_qs, u"20"_qs, k}, {1, 1, 0, 0, 1}, false, true},
      {2, 4, {k, u"0"_qs, u"200"_qs, u"160"_qs, u"160"_qs, u"20"_qs, k}, {1, 1, 0, 0, 0}, false, true},
      {2, 5, {k, u"0"_qs, u"140"_qs, k, k, k, k}, {0, 0, 0, 0, 0}, false, true},
      {2, 6, {k, u"0"_qs, u"200"_qs, u"200"_qs, u"220"_qs, k, k}, {0, 0, 0, 0, 0}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab * 10 + c.pattern);
    Choose(w, c.tab, 0);
    QLineEdit* edits[] = {w.Edit1, w.Edit2, w.Edit3, w.Edit13, w.Edit14, w.Edit15, w.Edit16};
    for (QLineEdit* e : edits) e->setText(kKept);
    for (QCheckBox* b : {w.CheckBox2, w.CheckBox3, w.CheckBox4}) b->setChecked(true);
    for (QWidget* p : std::initializer_list<QWidget*>{w.Panel25, w.Panel26, w.Panel19, w.Panel28, w.RadioGroup1}) p->show();
    w.Edit14->setEnabled(false);
    w.Panel5->setEnabled(false);
    // A click on the item, also when it is the selected one, applies its defaults.
    QRadioButton* item = w.RadioGroup2->Item(c.pattern);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
    Pump();
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(edits[i]->text(), c.texts[i]) << edits[i]->objectName().toStdString();
    const QWidget* panels[] = {w.Panel25, w.Panel26, w.Panel19, w.Panel28, w.RadioGroup1};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(!panels[i]->isHidden(), c.shown[i]) << panels[i]->objectName().toStdString();
    EXPECT_EQ(w.Panel5->isEnabled(), !c.fixed);
    EXPECT_TRUE(w.Edit14->isEnabledTo(w.Panel5));
    for (QCheckBox* b : {w.CheckBox2, w.CheckBox3, w.CheckBox4}) EXPECT_EQ(b->isChecked(), !c.fixed);
    for (QToolButton* b : {w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton6}) EXPECT_EQ(b->isEnabled(), c.steps);
    EXPECT_EQ(w.Label4->text(), LanguageText(TQuolvaneForm::MUBoxText(c.tab, c.pattern)));
    EXPECT_EQ(w.sgm, 0);
    EXPECT_TRUE(w.BitBtn1->isEnabled());
  }
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

TEST_F(MainWindowPatterns, FieldSizesOfTheLeafTestsFollowTheMLCAxis) {
  TEditingForm& w = Open();
  SelectMachine(w, 2);  // leaves along y
  ASSERT_EQ(w.Ozar->MLC->Axis, OsaY);
  w.Ozar->MLC->MaxMLCField_Y = 219.6;  // the reach across the leaves, rounded for the edit
  w.generate = false;
  struct Case {
    int tab, pattern;
    QString x, y;
  };
  const Case cases[] = {{0, 7, u"574"_qs, u"220"_qs}, {2, 6, u"574"_qs, u"200"_qs}, {1, 1, u"205"_qs, u"220"_qs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab * 10 + c.pattern);
    Choose(w, c.tab, c.pattern);
    EXPECT_EQ(w.Edit13->text(), c.x);
    EXPECT_EQ(w.Edit14->text(), c.y);
  }
  Close(w);
}

TEST_F(MainWindowPatterns, NarrowGapDefaultIsTheMinimumGapButAtLeastOne) {
  TEditingForm& w = Open();
  w.generate = false;
  for (const auto& [minimum, shown] : {std::pair{5, u"5"_qs}, std::pair{0, u"1"_qs}, std::pair{2, u"2"_qs}}) {
    SCOPED_TRACE(minimum);
    w.Ozar->MLC->MinMezera = minimum;
    Choose(w, 1, 0);
    Choose(w, 1, 1);
    EXPECT_EQ(w.Edit15->text(), shown);
  }
  Close(w);
}

TEST_F(MainWindowPatterns, ListsOfEachFamilyAndTheirHeight) {
  TEditingForm& w = Open();
  // The family's column, which holds the tabs and the list, made 400 pixels high.
  QWidget* column = w.TabControl1->parentWidget();
  column->setFixedHeight(400);
  Pump();
  ASSERT_EQ(column->height(), 400);
  struct Case {
    int tab;
    QStringList first;
    int count;
    int height;
  };
  const Case cases[] = {
      {1, {LanguageText(2368), LanguageText(2353)}, 5, 225},
      {2, {LanguageText(3117), LanguageText(2478)}, 7, 315},
      {0, {LanguageText(2360), LanguageText(2361)}, 9, 400},  // 9 x 45 = 405 would not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    Choose(w, c.tab, 0);
    EXPECT_EQ(w.RadioGroup2->title(), LanguageText(1986));
    ASSERT_EQ(w.RadioGroup2->Count(), c.count);
    EXPECT_EQ(w.RadioGroup2->Item(0)->text(), c.first[0]);
    EXPECT_EQ(w.RadioGroup2->Item(1)->text(), c.first[1]);
    EXPECT_EQ(w.RadioGroup2->height(), c.height);
    EXPECT_EQ(w.Edit2->text(), u"0"_qs);
  }
  EXPECT_EQ(w.RadioGroup2->Item(8)->text(), LanguageText(2654));
  Choose(w, 2, 0);
  EXPECT_EQ(w.RadioGroup2->Item(3)->text(), LanguageText(2513) + u" I"_qs);
  EXPECT_EQ(w.RadioGroup2->Item(4)->text(), LanguageText(2513) + u" II"_qs);
  Close(w);
}

TEST_F(MainWindowPatterns, ArcOptionsBelongToTheDynamicFamilyOnly) {
  TEditingForm& w = Open();
  EXPECT_TRUE(w.Panel34->isHidden());
  Choose(w, 2, 0);
  EXPECT_FALSE(w.Panel34->isHidden());
  QTest::mouseClick(w.CheckBox5, Qt::LeftButton, {}, QPoint(6, w.CheckBox5->height() / 2));
  ASSERT_TRUE(w.FjeArc);
  ASSERT_EQ(w.Edit1->text(), u"270"_qs);
  Choose(w, 1, 0);
  EXPECT_TRUE(w.Panel34->isHidden());
  EXPECT_FALSE(w.CheckBox5->isChecked());
  EXPECT_FALSE(w.FjeArc);
  EXPECT_EQ(w.Edit1->text(), u"0"_qs);  // the arc's start angle is no gantry angle
  EXPECT_EQ(w.UhPocG, 0);
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_NE(w.OzarPlan->TypPlanu_p(), _ArcDynamic);
  Close(w);
}

TEST_F(MainWindowPatterns, WedgeFamilyNeedsAMotorisedWedge) {
  TEditingForm& w = Open();
  // The first default linac has no motorised wedge: its family is not offered, and a click on
  // the disabled tab changes nothing.
  EXPECT_FALSE(w.TabControl1->isTabEnabled(3));
  QTest::mouseClick(w.TabControl1, Qt::LeftButton, {}, w.TabControl1->tabRect(3).center());
  Pump();
  EXPECT_TRUE(desktop_.messages().empty());
  EXPECT_EQ(w.TabControl1->currentIndex(), 0);
  EXPECT_EQ(w.RadioGroup2->Count(), 9);
  EXPECT_EQ(w.RadioGroup2->ItemIndex(), 0);
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.OzarPlan->Nazev_p(), LanguageText(2360));

  // The second has one on every unit.
  SelectMachine(w, 1);
  EXPECT_TRUE(w.TabControl1->isTabEnabled(3));
  desktop_.Reset();
  Choose(w, 3, 3);
  EXPECT_TRUE(desktop_.messages().empty());
  ASSERT_EQ(w.RadioGroup2->Count(), 6);
  EXPECT_EQ(w.RadioGroup2->Item(3)->text(), LanguageText(2483) + u", "_qs + LanguageText(133) + u" 100x100"_qs);
  EXPECT_EQ(w.Label4->text(), LanguageText(2520));
  EXPECT_EQ(w.Edit3->text(), u"200"_qs);
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.OzarPlan->Nazev_p(), w.RadioGroup2->Item(3)->text());
  Close(w);
}

TEST_F(MainWindowPatterns, LeadingBankRebuildsWithoutApplyingDefaults) {
  TEditingForm& w = Open();
  Choose(w, 1, 0);
  ASSERT_FALSE(w.RadioGroup1->isHidden());
  w.Edit3->setText(u"33"_qs);  // typed, not applied: the defaults would write "20"
  w.builds = w.redraws = 0;
  QRadioButton* x2 = w.RadioGroup1->Item(1);
  QTest::mouseClick(x2, Qt::LeftButton, {}, QPoint(8, x2->height() / 2));
  Pump();
  EXPECT_EQ(w.RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(w.Edit3->text(), u"33"_qs);
  EXPECT_EQ(w.builds, 1);
  EXPECT_EQ(w.redraws, 1);
  Close(w);
}

TEST_F(MainWindowPatterns, PatternChoiceReturnsToTheExportPageWithoutWritingTheConfiguration) {
  TEditingForm& w = Open();
  w.PageControl1->setCurrentIndex(1);  // as the user: the file is written
  Pump();
  QFile::remove(config().FileName());
  w.TabControl1->setCurrentIndex(1);  // the tab bar lies beside the pages
  Pump();
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_FALSE(QFile::exists(config().FileName()));
  EXPECT_EQ(w.RadioGroup2->Count(), 5);
  Close(w);
}

TEST_F(MainWindowPatterns, NoPatternChosenDisablesSendAndSaysSo) {
  TEditingForm& w = Open();
  w.RadioGroup2->SetItemIndex(-1);
  w.ApplyPatternDefaults();
  EXPECT_FALSE(w.BitBtn1->isEnabled());
  const auto messages = desktop_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, u"Ještě to nemáš napsané!"_qs);
  EXPECT_TRUE(messages[0].Caption.isEmpty());
  EXPECT_EQ(messages[0].Obr, 2);
  EXPECT_FALSE(desktop_.busy());  // the cursor is back
  Close(w);
}

TEST_F(MainWindowPatternsStartup, FirstPlanIsBuiltAndDrawnASecondAfterStartUp) {
  error_output::Capture errors;
  TEditingForm& w = Start<TEditingForm>();
  ASSERT_FALSE(w.StartupFailed());
  EXPECT_EQ(w.OzarPlan, nullptr);
  EXPECT_EQ(w.RadioGroup2->Count(), 9);  // the captions listed the patterns
  EXPECT_EQ(w.RadioGroup2->ItemIndex(), 0);
  EXPECT_FALSE(ObservePreviews(w).centreCross) << "nothing is drawn before the first plan";
  ASSERT_TRUE(PumpUntil([&] { return w.OzarPlan != nullptr; }));
  // Drawn in the previews: the cross, the leaves outside the field and the gantry pointer.
  const TPreviewObservation seen = ObservePreviews(w);
  EXPECT_TRUE(seen.centreCross);
  EXPECT_GT(seen.bluePixels, 100);
  EXPECT_GT(seen.redPixels, 10);
  EXPECT_FALSE(w.Timer1->isActive());
  EXPECT_EQ(w.OzarPlan->Nazev_p(), LanguageText(2360));
  EXPECT_EQ(w.OzarPlan->Owner_p(), w.CTStudie.get());
  EXPECT_EQ(w.Edit13->text(), u"60"_qs);
  EXPECT_EQ(w.FSize.X, 60);
  EXPECT_GE(w.redraws, 1);
  // A first start plans on full units: a real energy and jaws opened to half the largest field.
  const TBeam& beam = *w.OzarPlan->Pole(0);
  ASSERT_NE(beam.OzrJed_p(), nullptr);
  EXPECT_EQ(beam.OzrJed_p()->Energie, 6);
  EXPECT_EQ(beam.Kolimace_p().Rozmer.X1, 200);
  EXPECT_EQ(beam.Kolimace_p().Rozmer.X2, 200);
  EXPECT_EQ(errors.count(), 0) << errors.all();
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_FALSE(desktop_.busy());
  EXPECT_TRUE(desktop_.messages().empty());
  Close(w);
}

}  // namespace
