// The window's side of the generator: the phantom built by the start-up timer, and one run from
// the window's controls with its results put back into them.

#include "app/form_controls.h"
#include "app/tests/app_shell_support.h"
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

using GeneratorWindow = AppShellFixture;

TEST_F(GeneratorWindow, StartUpBuildsThePhantomAndTheWindowBuildsAPlanOnIt) {
  GeneratorForm& w = Start<GeneratorForm>();
  ASSERT_FALSE(w.StartupFailed());
  w.Timer1->start(0);
  ASSERT_TRUE(PumpUntil([&] { return !w.Timer1->isActive(); }));
  Pump();
  ASSERT_NE(w.CTStudie, nullptr);
  EXPECT_EQ(w.CTStudie->PocetRezu(), 11);
  EXPECT_TRUE(w.BitBtn1->isEnabled());
  EXPECT_EQ(w.OzarPlan, nullptr);  // the pattern defaults come later: no plan at start-up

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

  // An unreadable gantry angle: no plan, one line in the event log, no message box.
  const auto before = desktop_.messages().size();
  w.Edit1->setText(u"x"_qs);
  EXPECT_FALSE(w.VytvorExportniPlan());
  EXPECT_EQ(w.OzarPlan, nullptr);
  EXPECT_TRUE(w.Edit17->text().isEmpty());
  EXPECT_EQ(desktop_.messages().size(), before);
  Close(w);
}

}  // namespace
