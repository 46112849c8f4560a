// The isocentre dialog of verification plans, headless: the choice list, the display unit, the
// key filter, the refused OK and the chooser that the plan's set-up calls.
// CTest label: dialogs
#include "app/iso_dialog.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/tests/phantom_study.h"
#include "ct/tests/study_query_support.h"
#include "plan/isocentre_chooser.h"
#include "plan/plan.h"
#include "app/tests/widget_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using study_query::AddCurve;
using study_query::AddStructure;

// Fixture for the isocentre dialog tests. Each test gets fresh common settings and its own study
// and plan, and TearDown restores the settings so that a unit set by one test, such as
// centimetres, does not reach the next.
class IsoDialog : public ::testing::Test {
 protected:
  // The widget application is started once for the suite, because every test here creates and
  // shows real widgets.
  static void SetUpTestSuite() { widget_application::Start(); }
  static void TearDownTestSuite() { widget_application::Stop(); }

  void SetUp() override {
    // The global settings are moved aside and replaced with defaults, so each test starts in the
    // default length unit. TearDown moves them back.
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    // Clearing the quiet desktop matters because tests compare its beeps and messages against
    // absolute counts, such as three beeps or one message.
    QuietDesktop().Reset();
  }
  void TearDown() override {
    // The plan was built with a raw pointer to the study, so it is released before the study.
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
    QuietDesktop().Reset();
  }

  // A plan on study s (the phantom when none is given).
  TOzarovaciPlan& Plan(std::unique_ptr<TCTStudy> s = nullptr) {
    // A study the test passes in is taken over; otherwise the phantom without a model is built. A
    // second call replaces both the study and the plan.
    study_ = s ? std::move(s) : phantom_study::BuildWithoutModel();
    auto machine = default_linacs::OstrelHD();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine.get(), u"P"_qs, u"1.2.3"_qs, _klasik, nullptr);
    return *plan_;
  }

  // Shown and active, so that the focus moves between the edits as the user moves it.
  static void Show(TEditIsoForm& f) {
    f.show();
    f.activateWindow();
    // A failed assertion in this void helper returns only from Show, not from the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  }
  static QStringList Entries(const TEditIsoForm& f) {
    QStringList l;
    for (int i = 0; i < f.ComboBox1->count(); ++i) l << f.ComboBox1->itemText(i);
    return l;
  }
  static void Choose(TEditIsoForm& f, const QString& entry) {
    // findText gives -1 for an absent entry, and the assertion then leaves Choose before
    // setCurrentIndex could take it.
    const int i = f.ComboBox1->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    f.ComboBox1->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's pick. Emitting it
    // here runs the dialog's handler as a user's choice would.
    emit f.ComboBox1->activated(i);
  }
  // The unit factor is single precision: a typed centimetre comes back within a micrometre.
  static void ExpectPoint(const T3DPointR& p, const T3DPointR& q, double e = 1e-9) {
    EXPECT_NEAR(p.x, q.x, e);
    EXPECT_NEAR(p.y, q.y, e);
    EXPECT_NEAR(p.z, q.z, e);
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(IsoDialog, CaptionsAndTheChoiceListInOrder) {
  TOzarovaciPlan& p = Plan();
  AddStructure(*study_, u"PTV"_qs, TV, 1.0);
  AddStructure(*study_, u"SIM"_qs, SIsoc, 0);
  AddCurve(*study_->Rez(2), u"PTV"_qs, study_query::Rectangle(-10, -20, 10, 0));
  AddCurve(*study_->Rez(4), u"PTV"_qs, study_query::Rectangle(-4, -30, 2, 4));
  AddCurve(*study_->Rez(7), u"SIM"_qs, {{6, -12}});
  TEditIsoForm f;
  f.OzarPlan = &p;
  Show(f);
  EXPECT_EQ(f.windowTitle(), LanguageText(1941));
  EXPECT_EQ(f.BitBtn1->text(), LanguageText(700));
  EXPECT_EQ(f.BitBtn2->text(), LanguageText(701));
  EXPECT_EQ(f.Label7->text(), LanguageText(2494));
  EXPECT_EQ(f.BodNula, u"Phantom zero point"_qs);
  EXPECT_EQ(f.StredFant, u"Phantom centre"_qs);
  EXPECT_EQ(f.Label2->text(), u"mm"_qs);
  // Simulated isocentres, the zero point (the phantom has a slice at 0), the centre, the rest.
  const QString body = study_->Struktury_p()->IDStrukturyTelo();
  // The order is the simulated isocentre, the zero point, the phantom centre, the body structure
  // and then the remaining structures (here PTV).
  EXPECT_EQ(Entries(f), (QStringList{u"SIM"_qs, f.BodNula, f.StredFant, body, u"PTV"_qs}));
  // The first entry is chosen and shown: the simulated isocentre, its z shown negated.
  EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
  ExpectPoint(f.NoveIsoc_p(), {6, -12, 10});
  EXPECT_EQ(f.Edit1->text(), u"6"_qs);
  EXPECT_EQ(f.Edit2->text(), u"-12"_qs);
  EXPECT_EQ(f.Edit3->text(), u"-10"_qs);

  Choose(f, f.BodNula);
  ExpectPoint(f.NoveIsoc_p(), {0, 0, 0});
  Choose(f, f.StredFant);
  const T3DRect& box = study_->p_3DRect();
  ExpectPoint(f.NoveIsoc_p(), {(box.LB.x + box.RT.x) / 2, (box.LB.y + box.RT.y) / 2, (box.LB.z + box.RT.z) / 2});
  Choose(f, u"PTV"_qs);
  ExpectPoint(f.NoveIsoc_p(), {0, -13, -10});  // centre of x -10..10, y -30..4, z -15..-5
  // Zaram keeps the box whose centre was taken. Its lower corner joins both curves: x -10 from the
  // slice 2 rectangle and y -30 from the slice 4 rectangle.
  EXPECT_EQ(f.Zaram.LB, (T3DPointR{-10, -30, -15}));
}

// A marker gives the first point of its first curve: M1 gives (7, 8) from slice 6, not (9, 9) and
// not slice 9's point. M2 has no curves, so choosing it keeps the previous point and writes
// nothing to the error log.
TEST_F(IsoDialog, MarkerPointsAndAMarkerWithoutCurves) {
  TOzarovaciPlan& p = Plan();
  AddStructure(*study_, u"M1"_qs, Marker, 0);
  AddStructure(*study_, u"M2"_qs, Marker, 0);
  AddCurve(*study_->Rez(6), u"M1"_qs, {{7, 8}, {9, 9}});
  AddCurve(*study_->Rez(9), u"M1"_qs, {{1, 1}});
  TEditIsoForm f;
  f.OzarPlan = &p;
  Show(f);
  Choose(f, u"M1"_qs);
  ExpectPoint(f.NoveIsoc_p(), {7, 8, 5});
  error_output::Capture log;
  Choose(f, u"M2"_qs);
  ExpectPoint(f.NoveIsoc_p(), {7, 8, 5});
  EXPECT_EQ(log.count(), 0) << log.all();
}

TEST_F(IsoDialog, NoZeroPointWithoutASliceAtZero) {
  for (bool simIso : {false, true}) {
    SCOPED_TRACE(simIso);
    // The slices lie at -7.5, 2.5 and 12.5, none at 0, so the zero-point entry must be missing.
    auto s = study_query::Phantom({-7.5, 2.5, 12.5});
    s->Spocti3DRect();
    TCTStudy& study = *s;
    TOzarovaciPlan& p = Plan(std::move(s));
    if (simIso) {
      AddStructure(study, u"SIM"_qs, SIsoc, 0);
      AddCurve(*study.Rez(1), u"SIM"_qs, {{1, 2}});
    }
    TEditIsoForm f;
    f.OzarPlan = &p;
    Show(f);
    const QStringList l = Entries(f);
    EXPECT_FALSE(l.contains(f.BodNula));
    // Without the zero point, the phantom centre leads the list unless a simulated isocentre comes
    // first.
    EXPECT_EQ(l.first(), simIso ? u"SIM"_qs : f.StredFant);
    // The dialog is hidden before the next pass, whose Plan call replaces the study and plan this
    // dialog points to.
    f.hide();
  }
}

TEST_F(IsoDialog, CentimetresShownAndTyped) {
  CommonData->SetLengthUnit(cm);
  TOzarovaciPlan& p = Plan();
  TEditIsoForm f;
  f.OzarPlan = &p;
  // Kf scales millimetres to the display unit and dm is the number of decimals shown.
  EXPECT_EQ(f.Kf, 0.1f);
  EXPECT_EQ(f.dm, 1);
  // With Kf 0.1 and one decimal, 123.4 mm shows as 12.3, -20 as -2.0, and z -250 as 25.0.
  f.NaplnIsoc({123.4, -20, -250});
  EXPECT_EQ(f.Edit1->text(), u"12.3"_qs);
  EXPECT_EQ(f.Edit2->text(), u"-2.0"_qs);
  EXPECT_EQ(f.Edit3->text(), u"25.0"_qs);  // the display z runs the other way
  Show(f);
  // Filled edits: nothing preselected, nothing replaced.
  EXPECT_EQ(f.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(f.Edit1->text(), u"12.3"_qs);
  EXPECT_EQ(f.Label4->text(), f.Jed);

  f.Edit1->setFocus();
  f.Edit1->clear();
  // Typing 5 in centimetres gives x = 5 / 0.1 = 50 mm once the edit is left.
  QTest::keyClicks(f.Edit1, u"5"_qs);
  f.Edit2->setFocus();  // leaving the edit reads it
  ExpectPoint(f.NoveIsoc_p(), {50, -20, -250}, 1e-5);
  EXPECT_EQ(f.ComboBox1->currentIndex(), -1);
}

TEST_F(IsoDialog, KeyFilterBeepsAtAnythingButANumber) {
  TOzarovaciPlan& p = Plan();
  TEditIsoForm f;
  f.OzarPlan = &p;
  Show(f);
  f.Edit1->setFocus();
  f.Edit1->clear();
  // Of "-1a2.5,e+", the letter a, the comma and the letter e are refused with one beep each, which
  // makes three. The minus, digits, point and plus are kept.
  QTest::keyClicks(f.Edit1, u"-1a2.5,e+"_qs);
  EXPECT_EQ(f.Edit1->text(), u"-12.5+"_qs);
  EXPECT_EQ(QuietDesktop().beeps(), 3);
  // Backspace and the arrow keys are editing keys: they pass the filter without a beep.
  QTest::keyClick(f.Edit1, Qt::Key_Backspace);
  EXPECT_EQ(f.Edit1->text(), u"-12.5"_qs);
  QTest::keyClick(f.Edit1, Qt::Key_Left);
  EXPECT_EQ(QuietDesktop().beeps(), 3);
}

TEST_F(IsoDialog, TextThatIsNoNumberIsReportedAndKeepsThePoint) {
  TOzarovaciPlan& p = Plan();
  TEditIsoForm f;
  f.OzarPlan = &p;
  f.NaplnIsoc({1, 2, -3});
  Show(f);
  f.Edit1->setFocus();
  // "1-2" is built only from characters the key filter keeps, yet it is no number. Leaving the
  // edit logs one EditExit line, shows one message box and keeps the previous point.
  f.Edit1->setText(u"1-2"_qs);
  error_output::Capture log;
  f.Edit2->setFocus();
  ExpectPoint(f.NoveIsoc_p(), {1, 2, -3});
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Form: TEditIsoForm, method: EditExit; Error: ", 0), 0u) << log.line(0);
  EXPECT_EQ(QuietDesktop().messages().size(), 1u);
}

TEST_F(IsoDialog, OkRefusedWhileACoordinateIsEmpty) {
  TOzarovaciPlan& p = Plan();
  TEditIsoForm f;
  f.OzarPlan = &p;
  f.NaplnIsoc({1, 2, -3});
  Show(f);
  f.Edit2->clear();
  f.BitBtn1->click();
  EXPECT_TRUE(f.isVisible());
  EXPECT_NE(f.result(), QDialog::Accepted);
  f.Edit2->setText(u"7"_qs);
  f.Edit2->setFocus();
  // setText resets the modified flag, so it is set again as typing would set it.
  f.Edit2->setModified(true);
  f.BitBtn1->click();  // the edit still has the focus: what it holds is read
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Accepted);
  ExpectPoint(f.NoveIsoc_p(), {1, 7, -3});
}

TEST_F(IsoDialog, WithoutAPlan) {
  TEditIsoForm f;
  f.NaplnIsoc({1, 2, 3});
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  Show(f);
  // With no plan the choice list is hidden and the caption is empty. Leaving an edit logs that
  // OzarPlan is nil instead of reading the value.
  EXPECT_FALSE(f.ComboBox1->isVisible());
  EXPECT_TRUE(f.Label7->text().isEmpty());
  f.Edit1->setFocus();
  f.Edit1->setText(u"4"_qs);
  error_output::Capture log;
  f.Edit2->setFocus();
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Form: TEditIsoForm, method: EditExit; Error: OzarPlan=nil");
}

// The plan's set-up through the application's chooser: no Cancel button; closed without OK it
// gives the unset point and the line of text 701; with OK the typed point reaches the plan.
TEST_F(IsoDialog, ChooserShowsTheDialogForTheVerificationSetUp) {
  TOzarovaciPlan& p = Plan(phantom_study::Build());
  TQtIsocentreChooser chooser;
  // The chooser stays installed only while this scoped object lives, that is, for this test.
  const TScopedIsocentreChooser installed(&chooser);

  bool cancelHidden = false;
  // A zero-delay timer fires inside the modal event loop that InicializaceVerifplanu starts. That
  // is why the lambda can find the dialog as the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<TEditIsoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    cancelHidden = f->BitBtn2->isHidden();
    // reject closes the dialog without OK, which is the path that yields the unset point and the
    // logged text 701.
    f->reject();
  });
  error_output::Capture log;
  int32_t ind = -1;
  const T3DPointR r = p.InicializaceVerifplanu(ind);
  EXPECT_TRUE(cancelHidden);
  EXPECT_EQ(r.x, 4294967295.0);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TOzarovaciPlan, method: InicializaceVerifplanu; Error: " + LanguageText(701).toStdString());

  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<TEditIsoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    // The point is filled and then OK is clicked. The plan receives it with z moved to the nearest
    // slice, -4 becoming -5.
    f->NaplnIsoc({2, 3, -4});
    f->BitBtn1->click();
  });
  p.InicializaceVerifplanu(ind);
  ASSERT_NE(p.DavkoveBody_p()->ICRUPoint_p(), nullptr);
  EXPECT_EQ(p.DavkoveBody_p()->ICRUPoint_p()->P, (T3DPointR{2, 3, -5}));  // the nearest slice
  EXPECT_EQ(ind, 4);
}

}  // namespace
