// The test parameters of the export page: each edit filters its keys, shows whether its text
// is valid, clamps the value where the pattern has limits, stores it and rebuilds the plan.
// Lengths typed are millimetres whatever length unit is configured; the unit only sets the
// decimals shown. The machine, energy and arc choices rebuild the plan the same way.

#include "app/form_controls.h"
#include "app/main_window.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/text_scanner.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>

#include <cmath>

namespace {

constexpr char kValidProperty[] = "parameterTextValid";
constexpr QChar kDecimalSeparator = u'.';  // the process keeps the C number format
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

// Cream: valid text that may be applied. Light pink: invalid text.
const QString kCreamStyle = u"QLineEdit { background-color: rgb(255, 251, 240); }"_qs;
const QString kPinkStyle = u"QLineEdit { background-color: rgb(255, 221, 221); }"_qs;

enum class TEditColour { Cream, Pink, Window };

// The system's window colour, which the distance edit shows while its typed text is valid: the
// application's, since the edit's own palette carries its cream.
QString WindowStyle(const QLineEdit* edit) {
  return u"QLineEdit { background-color: "_qs + QApplication::palette(edit).color(QPalette::Base).name() + u"; }"_qs;
}

void SetEditColour(QLineEdit* edit, TEditColour colour) {
  const QString style = colour == TEditColour::Cream ? kCreamStyle : colour == TEditColour::Pink ? kPinkStyle : WindowStyle(edit);
  if (edit->styleSheet() != style) edit->setStyleSheet(style);
  edit->setProperty(kValidProperty, colour == TEditColour::Cream);
}

bool InAngleSet(char16_t c) {
  return c == kBackspace || c == kEnter || c == u',' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
}
bool InNumberSet(char16_t c) {
  return c == kBackspace || c == kEnter || c == u',' || c == u'.' || (c >= u'0' && c <= u'9');
}
bool InDigitSet(char16_t c) { return c == kBackspace || c == kDecimalSeparator || (c >= u'0' && c <= u'9'); }

// The trimmed text read as a number; false when it cannot be read (an empty text reads as 0).
bool ReadNumber(const QLineEdit* edit, double& value) {
  int32_t error = 0;
  StrToDoubleLoose(edit->text().trimmed(), value, error);
  return error == 0 && std::isfinite(value);
}

QString Fixed(double v, int32_t decimals) { return QString::number(v, 'f', std::max(0, decimals)); }

// Forwards the key presses, key releases and the leaving of the parameter edits to the window.
class TParameterEditEvents : public QObject {
 public:
  TParameterEditEvents(TQuolvaneForm* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // A hidden or closing window edits nothing: its controls lose the focus as it goes.
    if (!edit || !form_->isVisible()) return false;
    const bool distance = edit == form_->Edit20;
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        // Only keys that type a character are filtered; moving keys, Tab and Delete edit or
        // leave the text as usual.
        if (k->text().isEmpty() || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Delete ||
            k->key() == Qt::Key_Escape || (k->modifiers() & Qt::ControlModifier)) {
          return false;
        }
        char16_t key = k->text().at(0).unicode();
        if (distance) {
          form_->Edit20KeyPress(key);
        } else {
          form_->FilterParameterKey(edit, key);
        }
        return key == 0;
      }
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->isAutoRepeat()) return false;
        if (distance) {
          form_->Edit20KeyUp();
        } else {
          const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
          form_->CheckParameterEdit(edit, enter ? kEnter : int32_t(k->key()));
        }
        return false;
      }
      case QEvent::FocusOut: {
        // Only a move to another control leaves the edit: a message box or another window
        // taking the activation does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        if (distance) {
          form_->Edit20Exit();
        } else {
          form_->ApplyParameterEdit(edit);
        }
        return false;
      }
      default:
        return false;
    }
  }

 private:
  TQuolvaneForm* form_;
};

}  // namespace

void TQuolvaneForm::ConnectEditing() {
  auto* events = new TParameterEditEvents(this);
  parameterEditEvents_ = events;
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit13, Edit14, Edit15, Edit16, Edit19, Edit20}) {
    e->installEventFilter(events);
    e->setProperty(kValidProperty, true);
  }
  // Code that sets a box runs its handler as a click would; the combo boxes answer the user only.
  connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(); });
  connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
  connect(CheckBox7, &QCheckBox::toggled, this, [this] { CheckBox7Click(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(TabControl1, &QTabBar::currentChanged, this, [this] {
    if (!tabChangeInCode_) TabControl1Change();
  });
  connect(RadioGroup2, &TRadioGroup::Click, this, &TQuolvaneForm::RadioGroup2Click);
  connect(RadioGroup1, &TRadioGroup::Click, this, &TQuolvaneForm::RadioGroup1Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TQuolvaneForm::BitBtn3Click);
  connect(ListBox4, &QListWidget::itemSelectionChanged, this, &TQuolvaneForm::ListBox4Click);
  connect(SpeedButton7, &QToolButton::clicked, this, &TQuolvaneForm::SpeedButton7Click);
  connect(SpeedButton8, &QToolButton::clicked, this, &TQuolvaneForm::SpeedButton8Click);
  connect(SpeedButton9, &QToolButton::clicked, this, &TQuolvaneForm::SpeedButton9Click);
}

bool TQuolvaneForm::IsEditValid(const QLineEdit* edit) {
  const QVariant v = edit->property(kValidProperty);
  return !v.isValid() || v.toBool();
}

void TQuolvaneForm::FilterParameterKey(QLineEdit* edit, char16_t& key) {
  const bool angle = edit == Edit1 || edit == Edit2 || edit == Edit4;
  if (key > 255 || !(angle ? InAngleSet(key) : InNumberSet(key))) {
    Desktop().Beep();
    key = 0;
  }
}

void TQuolvaneForm::CheckParameterEdit(QLineEdit* edit, int32_t key) {
  Guarded("CheckParameterEdit", [&] {
    double v = 0;
    const bool empty = edit->text().trimmed().isEmpty();
    const bool valid = ReadNumber(edit, v) && (!empty || edit == Edit19);
    if (!valid) {
      Desktop().Beep();
      SetEditColour(edit, TEditColour::Pink);
      return;
    }
    SetEditColour(edit, TEditColour::Cream);
    if (key == kEnter) ApplyParameterEdit(edit);
  });
}

void TQuolvaneForm::ApplyParameterEdit(QLineEdit* edit) {
  Guarded("ApplyParameterEdit", [&] {
    if (!IsEditValid(edit)) return;
    double v = 0;
    if (!ReadNumber(edit, v)) return;
    const auto clamp = [&](double limit, bool keepFocus) {
      Desktop().Beep();
      v = limit;
      edit->setText(Fixed(v, dm));
      if (keepFocus) edit->setFocus();
    };
    const int32_t tab = TabControl1->currentIndex();
    const int32_t pattern = RadioGroup2->ItemIndex();
    if (edit == Edit13) {
      if (v < 10) {
        clamp(10, false);
      } else if (v > 400) {
        clamp(400, false);
      } else if (tab == 1 && pattern == 2 && v > 350) {
        clamp(350, true);
      }
      FSize.X = v;
      // Leaves travelling along y: the width is a whole number of leaves, shown to 0.1 mm.
      if (Ozar && Ozar->MLC && Ozar->MLC->Axis == OsaY) {
        const double w = Ozar->MLC->GetSirkaListku(0);
        if (w > 0) {
          FSize.X = Trunc(Round(v / w) * w * 10) / 10.0;
          edit->setText(Fixed(FSize.X, dm));
        }
      }
    } else if (edit == Edit14) {
      if (v < 10) {
        clamp(10, true);
      } else if (v > 400) {
        clamp(400, true);
      }
      FSize.Y = v;
    } else if (edit == Edit15) {
      const TXOzarovac* owner = OzrJed ? OzrJed->Ozr() : nullptr;
      double g = owner && owner->MLC ? owner->MLC->MinMezera : 0;
      if (!(pattern == 1 && (tab == 1 || tab == 2))) g += 1;
      if (g > v) {
        Desktop().Beep();
        VmRMessageBox(LanguageText(1596), QString(), 0, 0, -1, -1);
        v = g;
        edit->setText(Fixed(g, 0));
        edit->setFocus();
      }
      GapW = v;
    } else if (edit == Edit2) {
      UhCol = v;
    } else if (edit == Edit1) {
      UhPocG = v;
      if (!FjeArc) {
        UhKoncG = v;
      } else {
        UpdateArcDirection();
      }
    } else if (edit == Edit4) {
      UhKoncG = v;
      UpdateArcDirection();
    } else if (edit == Edit3) {
      FMUs = v;
    } else if (edit == Edit16) {
      FSgm = std::max(1, Round(v));
    } else if (edit == Edit19) {
      DoseRate = edit->text().trimmed().isEmpty() ? 0 : v;
    } else {
      return;
    }
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

void TQuolvaneForm::ReadParameterEdits() {
  double v = 0;
  const auto read = [&v](const QLineEdit* e) { return !e->text().trimmed().isEmpty() && ReadNumber(e, v); };
  if (read(Edit1)) UhPocG = v;
  if (read(Edit4)) UhKoncG = v;
  if (read(Edit2)) UhCol = v;
  if (read(Edit13)) FSize.X = std::fabs(v);
  if (read(Edit14)) FSize.Y = std::fabs(v);
  if (read(Edit15)) GapW = std::fabs(v);
  if (read(Edit20)) GapDist = std::fabs(v);
  if (read(Edit3)) FMUs = std::fabs(v);
  if (read(Edit16)) FSgm = Round(v);
  UpdateArcDirection();
  if (ReadNumber(Edit19, v)) DoseRate = Edit19->text().trimmed().isEmpty() ? 0 : v;
}

void TQuolvaneForm::UpdateArcDirection() {
  if (!FjeArc) return;
  double p = UhPocG, s = UhKoncG;
  if (std::fabs(p - 180) <= 0.01 || std::fabs(s - 180) <= 0.01) {
    // Through 180 degrees either way is as short: the user chooses.
    CheckBox6->show();
    CheckBox7->show();
    return;
  }
  CheckBox6->hide();
  CheckBox7->hide();
  const auto inRange = [](double a) {
    if (a > 360) a -= 360;
    if (a < -360) a += 360;
    if (a > 180) a -= 360;
    return a;
  };
  p = inRange(p);
  s = inRange(s);
  // A rising angle is the direction the generator runs with "CW" checked.
  const bool cw = s > p;
  CheckBox6->setChecked(cw);
  CheckBox7->setChecked(!cw);
}

void TQuolvaneForm::Edit20KeyPress(char16_t& key) {
  if (key > 255 || !InDigitSet(key)) {
    Desktop().Beep();
    key = 0;
  }
}

void TQuolvaneForm::Edit20KeyUp() {
  double v = 0;
  const bool valid = !Edit20->text().trimmed().isEmpty() && ReadNumber(Edit20, v) && v >= 10;
  SetEditColour(Edit20, valid ? TEditColour::Window : TEditColour::Pink);
}

void TQuolvaneForm::Edit20Exit() {
  double v = 0;
  const bool valid = !Edit20->text().trimmed().isEmpty() && ReadNumber(Edit20, v);
  SetEditColour(Edit20, valid ? TEditColour::Cream : TEditColour::Pink);
}

void TQuolvaneForm::CheckBox5Click() {
  Guarded("CheckBox5Click", [this] {
    FjeArc = CheckBox5->isChecked();
    Label5->setVisible(FjeArc);
    Edit4->setVisible(FjeArc);
    Panel33->setVisible(!FjeArc);
    CheckBox6->hide();
    CheckBox7->hide();
    {
      // The direction is set as a whole here; the plan is built once, below.
      const QSignalBlocker b6(CheckBox6), b7(CheckBox7);
      if (FjeArc) {
        CheckBox2->setChecked(false);
        CheckBox3->setChecked(false);
        Edit1->setFixedWidth(40);
        Edit1->setText(u"270"_qs);
        Edit4->setText(u"90"_qs);
        CheckBox6->setChecked(true);
        CheckBox7->setChecked(false);
      } else {
        Edit1->setFixedWidth(80);
        Edit1->setText(u"0"_qs);
        Edit4->setText(u"0"_qs);
      }
    }
    ReadParameterEdits();
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

void TQuolvaneForm::CheckBox6Click() {
  Guarded("CheckBox6Click", [this] {
    if (CheckBox7->isChecked() == CheckBox6->isChecked()) CheckBox7->setChecked(!CheckBox6->isChecked());
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

void TQuolvaneForm::CheckBox7Click() {
  Guarded("CheckBox7Click", [this] {
    if (CheckBox6->isChecked() == CheckBox7->isChecked()) CheckBox6->setChecked(!CheckBox7->isChecked());
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

void TQuolvaneForm::ComboBox1Change() {
  Guarded("ComboBox1Change", [this] {
    TKolekceOzarovacu* collection = Configuration() ? Configuration()->KolekceOzr.get() : nullptr;
    Ozar = collection ? collection->GetOzarovac(ComboBox1->currentText()) : nullptr;
    dm = CommonData && CommonData->UnitOfLength() == cm ? 1 : 0;
    if (Ozar && Ozar->MLC && Ozar->MLC->Axis == OsaY) ++dm;
    // With no listed unit none is selected: no plan is built on another machine's unit.
    FillEnergyList();
    FillCompatibleMachines();
    Desktop().ProcessEvents();
    ApplyPatternDefaults();
    Desktop().ProcessEvents();
  });
}

void TQuolvaneForm::ComboBox2Change() {
  Guarded("ComboBox2Change", [this] {
    if (ComboBox2->count() > 0 && Ozar) OzrJed = Ozar->GetSvazek(ComboBox2->currentText());
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}
