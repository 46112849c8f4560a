// The window's side of the generator: the phantom built by the start-up timer, and one run from
// the window's controls with its results put back into them.
// CTest label: generator
#include "app/form_controls.h"
#include "app/tests/app_shell_support.h"
#include "beam/tests/default_linacs.h"
#include "machines/mlc.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace {

class GeneratorForm : public TQuolvaneForm {
 public:
  using TQuolvaneForm::TQuolvaneForm;
  using TQuolvaneForm::VytvorExportniPlan;
};

using MainWindowGenerator = AppShellFixture;

TEST_F(MainWindowGenerator, StartUpBuildsThePhantomAndTheWindowBuildsAPlanOnIt) {
  GeneratorForm& w = Start<GeneratorForm>();
  ASSERT_FALSE(w.StartupFailed());
  w.Timer1->start(0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
  Pump();
  ASSERT_NE(w.CTStudie, nullptr);
  EXPECT_EQ(w.CTStudie->PocetRezu(), 11);
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_NE(w.OzarPlan, nullptr);  // the pattern defaults built the first plan

  w.TabControl1->setCurrentIndex(0);
  w.RadioGroup2->SetItems({LanguageText(2360)});
  w.RadioGroup2->SetItemIndex(0);
  w.Edit1->setText(u"0"_qs);
  w.Edit2->setText(u"0"_qs);
  w.Edit3->setText(u"100"_qs);
  w.FSize = {60, 60};
  ASSERT_TRUE(w.VytvorExportniPlan());
  ASSERT_NE(w.OzarPlan, nullptr);
  EXPECT_EQ(w.OzarPlan->Nazev_p(), LanguageText(2360));
  EXPECT_EQ(w.Edit17->text(), u"11100"_qs);
  EXPECT_EQ(w.Edit18->text(), LanguageText(2360) + u",G0,C0"_qs);
  EXPECT_EQ(w.Panel30->text(), u"Gantry: 0.0\u00B0"_qs);
  EXPECT_EQ(w.OzarPlan->Owner_p(), w.CTStudie.get());

  // A gantry angle its edit refuses never reaches the generator: the plan is built on the angle
  // last applied, without a message (the generator's own refusal of an unreadable angle is a
  // generator test).
  const auto before = desktop_.messages().size();
  w.UhPocG = 90;
  for (const QString& refused : {u"x"_qs, u"3601"_qs}) {
    SCOPED_TRACE(refused.toStdString());
    w.Edit1->setText(refused);
    ASSERT_TRUE(w.VytvorExportniPlan());
    ASSERT_NE(w.OzarPlan, nullptr);
    EXPECT_DOUBLE_EQ(w.OzarPlan->Pole(0)->PocG_p(), 3.14159265358979323846 / 2);
    EXPECT_EQ(w.Edit17->text(), u"11110"_qs);
  }
  EXPECT_EQ(desktop_.messages().size(), before);
  Close(w);
}

}  // namespace

namespace {

// The linacs of the default configuration, as the window reads them, are the shared test linacs
// the library was tested on: the two cannot drift apart.
TEST_F(MainWindowGenerator, DefaultConfigurationLinacsAreTheSharedTestLinacs) {
  TQuolvaneForm& w = Start();
  ASSERT_NE(w.Configuration(), nullptr);
  const TKolekceOzarovacu* read = w.Configuration()->KolekceOzr.get();
  ASSERT_NE(read, nullptr);
  auto shared = default_linacs::DefaultCollection();
  ASSERT_EQ(read->Count(), shared->Count());
  for (int32_t k = 0; k < shared->Count(); ++k) {
    const TXOzarovac& e = *shared->Ozarovac(k);
    SCOPED_TRACE(e.Nazev.toStdString());
    const TXOzarovac* a = read->GetOzarovac(e.Nazev);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->MLC && e.MLC);
    const TMLC &am = *a->MLC, &em = *e.MLC;
    EXPECT_EQ(am.Axis, em.Axis);
    ASSERT_EQ(am.NumberOfLeafs, em.NumberOfLeafs);
    EXPECT_EQ(am.MinMezera, em.MinMezera);
    EXPECT_EQ(am.VzdPodClonou, em.VzdPodClonou);
    EXPECT_EQ(am.BackUpClona, em.BackUpClona);
    for (int32_t i = 0; i < em.NumberOfLeafs; ++i) {
      EXPECT_FLOAT_EQ(am.GetSirkaListku(i), em.GetSirkaListku(i)) << i;
      if (em.Axis == OsaX) {
        EXPECT_EQ(am.GetLimityListku(i), em.GetLimityListku(i)) << i;
      }
    }
    ASSERT_EQ(a->PocetSvazku(), e.PocetSvazku());
    for (int32_t u = 0; u < e.PocetSvazku(); ++u) {
      const TOzrJednotka &au = *a->Svazek(u), &eu = *e.Svazek(u);
      SCOPED_TRACE(eu.KodZareni.toStdString());
      EXPECT_EQ(au.KodZareni, eu.KodZareni);
      EXPECT_EQ(au.SAD, eu.SAD);
      EXPECT_EQ(au.OKr, eu.OKr);
      EXPECT_EQ(au.Get_ZyraWedge() != nullptr, eu.Get_ZyraWedge() != nullptr);
    }
  }
  Close(w);
}

// The linacs of the window are the shared test linacs in every unit and leaf limit: energies
// from the codes, FFF radiation, the largest field, the reach across the leaves and the Y-travel
// leaves reaching 109 mm across the axis. So on the very first start, without any reading, and
// after "Create Default Data" writes the default configuration and reads it back, as every later
// start does. A plan generated on the read Ostrel HD writes no error line.
TEST_F(MainWindowGenerator, DefaultConfigurationUnitsAndYTravelLimits) {
  GeneratorForm& w = Start<GeneratorForm>();
  ASSERT_NE(w.Configuration(), nullptr);
  auto shared = default_linacs::DefaultCollection();
  for (const char* when : {"first start", "read back"}) {
    SCOPED_TRACE(when);
    if (std::string(when) == "read back") {
      desktop_.ScriptAnswers({kAnswerYes});  // yes, replace the services and linacs
      w.BitBtn2Click();
    }
    const TKolekceOzarovacu* machines = w.Configuration()->KolekceOzr.get();
    ASSERT_NE(machines, nullptr);
    for (int32_t k = 0; k < shared->Count(); ++k) {
      const TXOzarovac& e = *shared->Ozarovac(k);
      SCOPED_TRACE(e.Nazev.toStdString());
      const TXOzarovac* a = machines->GetOzarovac(e.Nazev);
      ASSERT_TRUE(a && a->MLC && a->PocetSvazku() == e.PocetSvazku());
      EXPECT_EQ(a->MLC->MaxMLCField_Y, e.MLC->MaxMLCField_Y);
      for (int32_t i = 0; i < e.MLC->NumberOfLeafs; ++i)
        EXPECT_EQ(a->MLC->GetLimityListku(i), e.MLC->GetLimityListku(i)) << i;
      for (int32_t u = 0; u < e.PocetSvazku(); ++u) {
        SCOPED_TRACE(e.Svazek(u)->KodZareni.toStdString());
        EXPECT_EQ(a->Svazek(u)->Energie, e.Svazek(u)->Energie);
        EXPECT_EQ(a->Svazek(u)->Zareni, e.Svazek(u)->Zareni);
        EXPECT_EQ(a->Svazek(u)->MaxPole.X, e.Svazek(u)->MaxPole.X);
        EXPECT_EQ(a->Svazek(u)->MaxPole.Y, e.Svazek(u)->MaxPole.Y);
      }
    }
  }

  w.Ozar = w.Configuration()->KolekceOzr->GetOzarovac(u"Ostrel HD"_qs);
  ASSERT_NE(w.Ozar, nullptr);
  w.OzrJed = w.Ozar->Svazek(0);
  w.Timer1->start(0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
  w.Ozar = w.Configuration()->KolekceOzr->GetOzarovac(u"Ostrel HD"_qs);
  w.OzrJed = w.Ozar->Svazek(0);
  w.TabControl1->setCurrentIndex(1);
  w.RadioGroup2->SetItems({LanguageText(2368)});
  w.RadioGroup2->SetItemIndex(0);
  w.Edit1->setText(u"0"_qs);
  w.Edit3->setText(u"20"_qs);
  w.FSize = {200, 220};
  error_output::Capture errors;
  ASSERT_TRUE(w.VytvorExportniPlan());
  EXPECT_EQ(errors.count(), 0) << errors.all();
  EXPECT_EQ(w.OzarPlan->Pole(0)->Kolimace_p().Rozmer.X1, 200.0) << "the jaws along the leaves open to the largest field";
  Close(w);
}

}  // namespace
