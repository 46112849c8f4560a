// CTest label: previews

// The totals and choices the previews show before a send: each beam's MU summed over its segments
// whatever the MU box counted, and the leaf banks and wedge family that follow the machine.
#include "app/tests/main_window_previews_support.h"
#include "beam/tests/default_linacs.h"
#include "core/language_text.h"

#include <QLocale>

using namespace previews_test;

// Before anything is sent, the preview's status line shows the MU every beam will deliver: the sum
// of its segments' MU, whatever the MU box counted (per segment, step, dwell or phase).
using MainWindowPreviewsTotals = MainWindowPreviewsViews;
TEST_F(MainWindowPreviewsTotals, TotalMUShownIsThePlans) {
  auto m = default_linacs::Talvex();
  PreviewForm& w = Window(*m);
  const struct { int tab, pattern; } cases[] = {{1, 0}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 5}, {2, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tab) + "/" + std::to_string(c.pattern));
    Build(w, c.tab, c.pattern, "200", {160, 160});
    ASSERT_NE(w.OzarPlan, nullptr);
    const TIMRTSequence* seq = w.OzarPlan->Pole(0)->IMRTSequence_p();
    ASSERT_NE(seq, nullptr);
    double sum = 0;
    for (int32_t s = 0; s < seq->PocetSeg; ++s) sum += seq->MUs[size_t(s)];
    EXPECT_EQ(w.StatusBar2->PanelText(2), LanguageText(3110).arg(QString::number(sum, 'f', 1).replace(u'.', QLocale().decimalPoint().at(0))));
  }
}

// The choices that follow the machine: the leaf banks are named along the MLC's travel with the
// leading bank shown, and the motorised-wedge family is offered only where the unit has the wedge.
TEST_F(MainWindowPreviewsTotals, MachineChoicesFollowTheLinac) {
  const struct {
    std::unique_ptr<TXOzarovac> (*make)();
    int bank1, bank2;
    bool wedge;
  } cases[] = {{default_linacs::OstrelHD, 2518, 2519, false},
               {default_linacs::Talvex, 2518, 2519, true},
               {default_linacs::Calvaro, 3118, 3119, false}};
  for (const auto& c : cases) {
    auto m = c.make();
    SCOPED_TRACE(m->Nazev.toStdString());
    PreviewForm& w = Window(*m);
    Build(w, 2, 1, "200", {160, 160});
    EXPECT_EQ(w.RadioGroup1->Item(0)->text(), LanguageText(c.bank1));
    EXPECT_EQ(w.RadioGroup1->Item(1)->text(), LanguageText(c.bank2));
    EXPECT_EQ(w.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(w.TabControl1->isTabEnabled(3), c.wedge);
  }
}
