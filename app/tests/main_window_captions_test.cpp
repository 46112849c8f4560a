// The window after a language switch and before a send: every caption in the new language with
// the chosen family, pattern, parameters and plan kept; and the send's progress bar at 0 while the
// library reports the progress of the previews' plans, moving only once something is sent.
// CTest label: main-window
#include "app/tests/app_editing_support.h"
#include "core/desktop.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>

#include <string>
#include <vector>

namespace {

using MainWindowCaptionsSwitch = AppEditingFixture;

QString GantryCaption(TJazyk language, const QString& degrees) {
  return LanguageTextIn(language, 3121) + u": "_qs + degrees + QChar(0x00B0);
}

TEST_F(MainWindowCaptionsSwitch, ASwitchToCzechRecaptionsEveryControlAndKeepsThePattern) {
  TEditingForm& w = Open();
  Choose(w, 2, 3);  // the dynamic family's half-gap steps I
  Type(w.Edit3, u"250"_qs);
  Enter(w.Edit3);
  Pump();
  w.StepSegment(true);  // the gantry caption names the angle of the step shown
  const TOzarovaciPlan* plan = w.OzarPlan.get();
  ASSERT_NE(plan, nullptr);
  const int builds = w.builds;
  const QString english = w.Panel30->text();
  ASSERT_TRUE(english.startsWith(u"Gantry: "_qs)) << english.toStdString();
  const QString degrees = english.mid(8).chopped(1);

  for (const TJazyk language : {Cz, Eng}) {
    SCOPED_TRACE(language == Cz ? "Czech" : "English");
    w.RadioGroup3->Item(language == Cz ? 1 : 0)->click();
    Pump();
    ASSERT_EQ(CurrentLanguage(), language);
    for (const CaptionCase& c : CaptionCases()) {
      if (std::string(c.control) == "Label4") continue;  // the chosen pattern's MU caption, below
      SCOPED_TRACE(c.control);
      EXPECT_EQ(c.shown(w), c.expected(language));
    }
    EXPECT_EQ(w.Panel30->text(), GantryCaption(language, degrees));
    EXPECT_EQ(w.Panel11->text(), w.Panel30->text());
    EXPECT_EQ(w.Label4->text(), LanguageTextIn(language, 3113));  // MU per step
    EXPECT_EQ(w.RadioGroup2->title(), LanguageTextIn(language, 1986));
    EXPECT_EQ(w.RadioGroup2->Item(0)->text(), LanguageTextIn(language, 3117));
    EXPECT_EQ(w.RadioGroup2->Item(3)->text(), LanguageTextIn(language, 2513) + u" I"_qs);
    // The choice, the typed MU and the plan stay; nothing was built anew.
    EXPECT_EQ(w.TabControl1->currentIndex(), 2);
    EXPECT_EQ(w.RadioGroup2->ItemIndex(), 3);
    EXPECT_EQ(w.Edit3->text(), u"250"_qs);
    EXPECT_EQ(w.OzarPlan.get(), plan);
    EXPECT_EQ(w.builds, builds);
  }
  // The Czech texts of these captions really differ from the English ones.
  for (const TextNumber n : {3121, 3122, 3123, 3124, 3125, 3126}) EXPECT_NE(LanguageTextIn(Cz, n), LanguageTextIn(Eng, n)) << n;
  Close(w);
}

// The program's desktop as far as progress goes: the library's progress reaches the window's
// sink on the GUI thread, handed over from other threads as the Qt desktop does it.
class TProgressDesktop : public TQuietDesktop {
 public:
  void Progress(int32_t position, int32_t maximum) override {
    TQuietDesktop::Progress(position, maximum);
    QPointer<TQuolvaneForm> w = Window();
    if (!w) return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      w->ShowLibraryProgress(position, maximum);
    } else {
      QMetaObject::invokeMethod(w, [w, position, maximum] { if (w) w->ShowLibraryProgress(position, maximum); },
                                Qt::QueuedConnection);
    }
  }

 private:
  static TQuolvaneForm* Window() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* form = dynamic_cast<TQuolvaneForm*>(top)) return form;
    }
    return nullptr;
  }
};

using MainWindowCaptionsProgress = AppEditingFixture;

TEST_F(MainWindowCaptionsProgress, TheBarStaysAtZeroUntilSomethingIsSent) {
  TProgressDesktop progress;
  const TScopedDesktop installed(&progress);
  // The start-up builds the phantom, whose workers report their progress up to its end, and the
  // first plan with its previews.
  TEditingForm& w = Open();
  const auto reports = progress.progress();
  ASSERT_FALSE(reports.empty()) << "no progress reported: the test would show nothing";
  EXPECT_EQ(reports.back().first, reports.back().second);
  Pump();
  EXPECT_EQ(w.ProgressBar1->value(), 0);

  std::vector<int> shown;
  QObject::connect(w.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { shown.push_back(v); });
  for (const auto& [tab, pattern] : {std::pair{1, 0}, std::pair{2, 5}, std::pair{0, 0}}) Choose(w, tab, pattern);
  Pump();
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](int v) { return v != 0; }), 0);

  // After a save the bar is back at 0.
  w.CheckBox1->setChecked(true);
  w.BitBtn1Click();
  Pump();
  EXPECT_TRUE(w.StatusBar4->PanelText(0).contains(u".dcm"_qs)) << w.StatusBar4->PanelText(0).toStdString();
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  Close(w);
}

}  // namespace
