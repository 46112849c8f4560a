// The choice of the test: the pattern list of each test family, the default parameters of each
// pattern (which parameter panels are shown and with which values), and the family, pattern
// and leading-bank choices, each of which ends in a new plan drawn in the previews.

#include "app/form_controls.h"
#include "app/main_window.h"
#include "core/accessories.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int32_t kPatternItemHeight = 45;  // pixels per item of the pattern list

QStringList PatternItems(int32_t tab) {
  const auto texts = [](std::initializer_list<int32_t> numbers) {
    QStringList items;
    for (int32_t n : numbers) items << LanguageText(n);
    return items;
  };
  switch (tab) {
    case 0: return texts({2360, 2361, 2362, 2363, 2359, 2366, 2367, 2477, 2654});
    case 1: return texts({2368, 2353, 2356, 2354}) << u"MLCSoftEpid"_qs;
    case 2:
      return texts({3117, 2478, 2357}) << LanguageText(2513) + u" I"_qs << LanguageText(2513) + u" II"_qs
                                       << LanguageText(2356) << LanguageText(2521);
    case 3: {
      QStringList items;
      for (const char* size : {" 50x50", " 100x100", " 200x200"}) {
        for (int32_t side : {2482, 2483}) items << LanguageText(side) + u", "_qs + LanguageText(133) + QString::fromLatin1(size);
      }
      return items;
    }
    default: return {};
  }
}

}  // namespace

// The text of the MU box: what the typed number counts. The beam's total differs from it in every
// pattern that gives the typed MU to each segment, step, dwell or phase, and is shown with the preview.
int32_t TQuolvaneForm::MUBoxText(int32_t tab, int32_t pattern) {
  switch (tab) {
    case 1: return 3112;
    case 2: {
      // Sliding window, separated gaps, adjoining strips, half-gap steps I and II, pyramid, breathing window.
      constexpr int32_t kDynamic[] = {3111, 3114, 3113, 3113, 3113, 3115, 3116};
      return pattern >= 0 && pattern < 7 ? kDynamic[pattern] : 3111;
    }
    case 3: return 2520;
    default: return 3111;
  }
}


void TQuolvaneForm::ShowPatternNames() {
  RadioGroup2->setTitle(LanguageText(1986));
  const QStringList names = PatternItems(TabControl1->currentIndex());
  for (int32_t i = 0; i < RadioGroup2->Count() && i < names.size(); ++i) RadioGroup2->Item(i)->setText(names[i]);
}

void TQuolvaneForm::FillPatternList() {
  Guarded("FillPatternList", [this] {
    const int32_t tab = TabControl1->currentIndex();
    Edit2->setText(u"0"_qs);
    RadioGroup2->setTitle(LanguageText(1986));
    RadioGroup2->SetItems({});
    bool listed = true;
    if (tab == 3) {
      // The wedge family needs the selected unit's motorised wedge.
      if (OzrJed && OzrJed->Get_ZyraWedge()) {
        RadioGroup2->SetItems(PatternItems(3));
      } else {
        listed = false;
        Desktop().Beep();
        VmRMessageBox(LanguageText(2484), QString(), 0, 4, -1, -1);
        tabChangeInCode_ = true;
        TabControl1->setCurrentIndex(0);
        tabChangeInCode_ = false;
        TabControl1Change();
      }
    } else {
      RadioGroup2->SetItems(PatternItems(tab));
    }
    if (!listed) return;  // the return to the first family has listed its patterns
    Panel34->setVisible(tab == 2);
    if (CheckBox5->isChecked() && tab != 2) {
      CheckBox5->setChecked(false);  // its handler leaves arc mode and rebuilds
      FjeArc = false;
    }
    // The list is as high as its items, at most as high as the family's column.
    const QWidget* column = TabControl1->parentWidget();
    const int32_t limit = column ? column->height() : TabControl1->height();
    RadioGroup2->setFixedHeight(std::min(limit, kPatternItemHeight * RadioGroup2->Count()));
    // Selecting the first item is a choice of pattern like any other.
    RadioGroup2->SetItemIndex(0);
    RadioGroup2Click();
  });
}

void TQuolvaneForm::ApplyPatternDefaults() {
  struct TRestore {
    TQuolvaneForm* form;
    ~TRestore() {
      for (int32_t panel = 0; panel < 3; ++panel) form->SetStatusText(QString(), panel);
      form->ShowBuildFailure();  // a plan the new defaults could not build says why
      Desktop().SetBusyCursor(false);
    }
  };
  Guarded("ApplyPatternDefaults", [this] {
    TRestore restore{this};  // also after a failure
    const int32_t tab = TabControl1->currentIndex();
    const int32_t pattern = RadioGroup2->ItemIndex();
    const TMLC* mlc = Ozar ? Ozar->MLC.get() : nullptr;
    const TXOzarovac* unitMachine = OzrJed ? OzrJed->Ozr() : nullptr;
    const bool alongX = mlc && mlc->Axis == OsaX;
    const auto show = [](std::initializer_list<QWidget*> panels) {
      for (QWidget* p : panels) p->show();
    };
    // The lengths a pattern sets are taken even where the same text was refused with another gap
    // or field: whether a field and a gap leave strips depends on both.
    const auto size = [this](const QString& x, const QString& y) {
      PutParameterText(Edit13, x);
      PutParameterText(Edit14, y);
    };
    const auto gapWidth = [this](const QString& gap) { PutParameterText(Edit15, gap); };
    const auto narrowGaps = [&] {
      // The width across the leaves is the MLC's whole reach; the gap at least its minimum.
      PutParameterText(Edit13, u"205"_qs);
      if (mlc) PutParameterText(Edit14, QString::number(Round(mlc->MaxMLCField_Y)));
      if (unitMachine && unitMachine->MLC) gapWidth(QString::number(Round(std::max(1.0, unitMachine->MLC->MinMezera + 0.2))));
      show({Panel19, Panel25, Panel26});
    };
    const auto fixedFields = [this] {
      // The plan is built once, below.
      const QSignalBlocker b2(CheckBox2), b3(CheckBox3);
      CheckBox2->setChecked(false);
      CheckBox3->setChecked(false);
      CheckBox4->setChecked(false);
      Panel5->setEnabled(false);
    };

    // 1. The defaults of every pattern, then those of the chosen one.
    Edit2->setText(u"0"_qs);
    Edit3->setText(u"100"_qs);
    Edit14->setEnabled(true);
    Panel5->setEnabled(true);
    for (QWidget* p : std::initializer_list<QWidget*>{RadioGroup1, Panel19, Panel25, Panel26, Panel28}) p->hide();
    switch (tab) {
      case 0:
        if (pattern == 0) {
          size(u"60"_qs, u"60"_qs);
          show({Panel25});
        } else if (pattern == 7) {
          Edit1->setText(u"0"_qs);
          if (alongX) size(u"400"_qs, u"400"_qs); else size(u"574"_qs, u"220"_qs);
          fixedFields();
        } else if (pattern == 8) {
          size(u"100"_qs, u"100"_qs);
          show({Panel25});
        }
        break;
      case 1:
        if (pattern == 0) {
          Edit3->setText(u"20"_qs);
          size(u"200"_qs, u"220"_qs);
          gapWidth(u"20"_qs);
          show({Panel25, Panel26});
        } else if (pattern == 1) {
          Edit3->setText(u"100"_qs);
          narrowGaps();
        } else if (pattern == 2) {
          Edit3->setText(u"20"_qs);
        } else if (pattern == 3) {
          Edit3->setText(u"4"_qs);
          size(u"100"_qs, u"100"_qs);
          Edit16->setText(u"25"_qs);
          show({Panel25, Panel28});
        } else if (pattern == 4) {
          Edit1->setText(u"0"_qs);
          Edit2->setText(u"270"_qs);
          size(u"400"_qs, u"400"_qs);
          fixedFields();
        }
        if (pattern == 0 || pattern == 1) RadioGroup1->show();
        break;
      case 2:
        if (pattern == 0) {
          Edit3->setText(u"200"_qs);
          size(u"200"_qs, u"220"_qs);
          gapWidth(u"20"_qs);
          show({Panel25, Panel26});
        } else if (pattern == 1) {
          Edit3->setText(u"600"_qs);
          narrowGaps();
        } else if (pattern >= 2 && pattern <= 4) {
          Edit3->setText(u"200"_qs);
          size(u"160"_qs, u"160"_qs);
          gapWidth(pattern == 2 ? u"10"_qs : u"20"_qs);
          show({Panel25, Panel26});
        } else if (pattern == 5) {
          Edit3->setText(u"140"_qs);
        } else if (pattern == 6) {
          Edit3->setText(u"200"_qs);
          if (alongX) size(u"200"_qs, u"220"_qs); else size(u"574"_qs, u"200"_qs);
        }
        if (pattern < 4 || pattern > 6) RadioGroup1->show();
        break;
      case 3:
        if (pattern >= 0 && pattern <= 5) Edit3->setText(u"200"_qs);
        break;
      default:
        break;
    }

    // 2. Send only with a pattern chosen.
    patternChosen_ = pattern > -1;
    UpdateAssociationControls();
    if (!patternChosen_) VmRMessageBox(u"Ještě to nemáš napsané!"_qs, QString(), 0, 2, -1, -1);

    // 3. The monitor-unit label: what one typed MU stands for in the pattern.
    Label4->setText(LanguageText(MUBoxText(tab, pattern)));

    // 4. The first segment; the step buttons only where there are segments or several fields.
    sgm = 0;
    const bool steps = !(tab == 0 && pattern != 7);
    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6}) b->setEnabled(steps);

    // 5.-8. The values of the edits, then the plan, under the busy cursor.
    ReadParameterEdits();
    Desktop().SetBusyCursor(true);
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

// Back to the export page, as code does it: the page switch of the user (which writes the
// configuration) does not run. Pending events run twice before and twice after the switch, so
// the choice that called it is drawn before the page changes and the page before the list fills.
void TQuolvaneForm::ShowExportPage() {
  Desktop().ProcessEvents();
  Desktop().ProcessEvents();
  if (PageControl1->currentIndex() == 1) {
    switchingInCode_ = true;
    PageControl1->setCurrentIndex(0);
    currentPage_ = 0;
    switchingInCode_ = false;
  }
  Desktop().ProcessEvents();
  Desktop().ProcessEvents();
}

void TQuolvaneForm::TabControl1Change() {
  Guarded("TabControl1Change", [this] {
    ShowExportPage();
    FillPatternList();
  });
}

void TQuolvaneForm::RadioGroup2Click() {
  Guarded("RadioGroup2Click", [this] {
    ShowExportPage();
    ApplyPatternDefaults();
  });
}

void TQuolvaneForm::RadioGroup1Click() {
  Guarded("RadioGroup1Click", [this] {
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}
