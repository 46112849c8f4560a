// The test parameters of the export page: each edit holds whatever reaches it (typed, pasted or
// dropped) to its key set, shows whether its text is valid, refuses a value outside its range,
// clamps the value where the pattern has limits, stores it and rebuilds the plan. Lengths typed
// are millimetres whatever length unit is configured; the unit only sets the decimals shown. The
// machine, energy and arc choices rebuild the plan the same way.

#include "app/designed_colours.h"
#include "app/form_controls.h"
#include "app/input_rules.h"
#include "app/main_window.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/text_scanner.h"
#include "geometry/points.h"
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
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr char kValidProperty[] = "parameterTextValid";
// Set when the edit's text was refused, cleared when the text changes: a text is refused once.
constexpr char kRefusedProperty[] = "parameterTextRefused";
constexpr QChar kDecimalSeparator = u'.';  // the process keeps the C number format
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

// The field sizes the edits clamp to, mm; the pyramid of the static family stops at 350.
constexpr double kMinFieldSize = 10;
constexpr double kMaxFieldSize = 400;
constexpr double kMaxPyramidFieldSize = 350;

// Cream: valid text that may be applied. Light pink (the refused colour): invalid text. Window:
// the desktop's own edit colours, which the distance edit shows while its typed text is valid.
enum class TEditColour { Cream, Pink, Window };

void SetEditColour(QLineEdit* edit, TEditColour colour) {
  const QString style = colour == TEditColour::Cream  ? DesignedEditStyle(TDesignedColour::Cream)
                        : colour == TEditColour::Pink ? DesignedEditStyle(TDesignedColour::RefusedPink)
                                                      : DesktopEditStyle(edit);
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

using TKeySet = bool (*)(char16_t);

// Holds whatever reaches an edit, typed, pasted or dropped, to the edit's key set: a text with any
// other character (a sign where none is allowed, a letter, "e", "nan", "inf") is refused whole and
// the edit keeps what it had.
class TKeySetValidator : public QValidator {
 public:
  TKeySetValidator(TKeySet keys, QObject* parent) : QValidator(parent), keys_(keys) {}
  State validate(QString& text, int&) const override {
    for (const QChar c : text) {
      // Backspace and Enter are keys of the sets, never characters of a text.
      if (c.unicode() < 32 || !keys_(c.unicode())) return Invalid;
    }
    return Acceptable;
  }

 private:
  TKeySet keys_;
};

bool Refused(const QLineEdit* edit) { return edit->property(kRefusedProperty).toBool(); }

// The edit's text refused: pink, not valid, and not judged again until the text changes.
void MarkParameterRefused(QLineEdit* edit) {
  edit->setProperty(kRefusedProperty, true);
  SetEditColour(edit, TEditColour::Pink);
}

// A segment count that rounds to no more than the pattern builds (less than 1 is taken as 1).
bool SegmentCountAllowed(double v) { return std::fabs(v) <= kMaxSegments + 1.0 && Round(v) <= kMaxSegments; }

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
    const bool angle = e == Edit1 || e == Edit2 || e == Edit4;
    e->setValidator(new TKeySetValidator(e == Edit20 ? InDigitSet : angle ? InAngleSet : InNumberSet, e));
    // A paste or drop the key set refuses beeps as a refused key does (typed keys never get here:
    // the key filter swallows them first).
    connect(e, &QLineEdit::inputRejected, this, [this] {
      if (isVisible()) Desktop().Beep();
    });
    connect(e, &QLineEdit::textChanged, e, [e] { e->setProperty(kRefusedProperty, false); });
  }
  // Code that sets a box runs its handler as a click would; the combo boxes answer the user only.
  connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(); });
  connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
  connect(CheckBox7, &QCheckBox::toggled, this, [this] { CheckBox7Click(); });
  for (QCheckBox* b : {CheckBox2, CheckBox3}) connect(b, &QCheckBox::toggled, this, [this] { AllMainAnglesClick(); });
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

std::optional<double> TQuolvaneForm::AcceptedParameter(const QLineEdit* edit) const {
  const bool empty = edit->text().trimmed().isEmpty();
  if (edit == Edit19 && empty) return 0.0;  // no dose rate set
  double v = 0;
  if (empty || !ReadNumber(edit, v)) return std::nullopt;
  bool accepted = false;
  if (edit == Edit1 || edit == Edit2 || edit == Edit4) {
    accepted = AngleAllowed(v);
  } else if (edit == Edit3) {
    // 0 stays 0: the generator gives the designed MU for it. A text that only reads as 0 is no 0.
    const std::optional<double> mu = MonitorUnitsOf(edit->text(), v);
    accepted = mu && WedgeRefusalOf(*mu).isEmpty();
  } else if (edit == Edit16) {
    accepted = SegmentCountAllowed(v);
  } else if (edit == Edit19) {
    // The plan carries the dose rate in whole MU/min: a fraction would leave as another rate.
    // 0 is "not set" only where the text is 0: "0.000…01" is a rate below 1 MU/min.
    accepted = DoseRateAllowed(v) && v == std::trunc(v) && (v != 0 || SpellsZero(edit->text()));
  } else if (edit == Edit13 || edit == Edit14 || edit == Edit15) {
    // Any finite length, which its apply clamps, unless the pattern would then make no strip.
    accepted = StripRefusalOf(edit, v).isEmpty();
  }
  if (!accepted) return std::nullopt;
  return v;
}

QString TQuolvaneForm::StripRefusalOf(const QLineEdit* edit, double typed) const {
  TGeneratorInputs in;
  in.Tab = TabControl1->currentIndex();
  in.Pattern = RadioGroup2->ItemIndex();
  in.OzrJed = OzrJed;
  in.FSize = FSize;
  in.GapW = GapW;
  const TXOzarovac* owner = OzrJed ? OzrJed->Ozr() : nullptr;
  if (!DividesFieldByGap(in.Tab, in.Pattern) || !owner || !owner->MLC || !std::isfinite(typed)) return {};
  const bool alongX = owner->MLC->Axis == OsaX;
  double& size = alongX ? in.FSize.X : in.FSize.Y;
  const auto number = [](double v) { return QString::number(v); };
  // The whole millimetres from `from` on (upwards, or downwards to `to`) that make strips run as one
  // stretch: the gap makes fewer strips as it widens, the field more as it grows. The last of
  // them, found by halving the stretch that ends it.
  const auto lastMaking = [](double from, double to, const std::function<bool(double)>& makes) {
    double good = from, bad = to;
    while (std::abs(bad - good) > 1) {
      const double middle = std::trunc((good + bad) / 2);
      (makes(middle) ? good : bad) = middle;
    }
    return good;
  };
  if (edit == Edit15) {
    const auto makes = [&in](double gap) {
      TGeneratorInputs t = in;
      t.GapW = gap;
      return MakesStrips(t);
    };
    const double least = MinimumGapWidth();
    if (makes(std::max(typed, least))) return {};
    const double from = std::ceil(least);
    if (!makes(from)) return LanguageText(3201).arg(number(size), number(from));
    // No gap wider than the field and the unit's largest field together makes a strip.
    const double beyond = from + 2 * (std::abs(size) + std::abs(OzrJed->MaxPole_p().X) + std::abs(OzrJed->MaxPole_p().Y)) + 2;
    return LanguageText(3199).arg(number(from), number(lastMaking(from, beyond, makes)), number(size));
  }
  if (edit == (alongX ? Edit13 : Edit14)) {
    const auto makes = [&in, &size](double field) {
      const double kept = size;
      size = field;
      const bool made = MakesStrips(in);
      size = kept;
      return made;
    };
    if (makes(std::clamp(typed, kMinFieldSize, kMaxFieldSize))) return {};
    const QString axis = alongX ? u"X"_qs : u"Y"_qs;
    if (!makes(kMaxFieldSize)) return LanguageText(3204).arg(axis, number(GapW), number(kMaxFieldSize));
    // The smallest whole millimetre that makes a strip; below the least field size, the least.
    const double least = makes(kMinFieldSize) ? kMinFieldSize : lastMaking(kMaxFieldSize, kMinFieldSize, makes);
    return LanguageText(3200).arg(axis, number(least), number(GapW));
  }
  return {};
}

QString TQuolvaneForm::WedgeRefusalOf(double mu) const {
  const std::optional<TWedgeJudgement> judged = JudgeWedgedMU(ChoiceInputs(), mu);
  if (!judged || judged->Steps.Whole()) return {};
  return LanguageText(3207).arg(QString::number(mu), QString::number(judged->Steps.Designed),
                                QString::number(judged->LeastMU));
}

QString TQuolvaneForm::ParameterRange(const QLineEdit* edit) const {
  const auto number = [](double v) { return QString::number(v); };
  if (double v = 0; (edit == Edit13 || edit == Edit14 || edit == Edit15) && ReadNumber(edit, v)) {
    if (QString strips = StripRefusalOf(edit, v); !strips.isEmpty()) return strips;
  }
  if (double v = 0; edit == Edit3 && ReadNumber(edit, v)) {
    if (const std::optional<double> mu = MonitorUnitsOf(edit->text(), v)) {
      if (QString wedge = WedgeRefusalOf(*mu); !wedge.isEmpty()) return wedge;
    }
  }
  if (edit == Edit3) {
    return LanguageText(3191).arg(number(kDesignedMonitorUnits), number(kMinMonitorUnits), number(kMaxMonitorUnits));
  }
  if (edit == Edit19) return LanguageText(3192).arg(number(kMinDoseRate), number(kMaxDoseRate));
  if (edit == Edit16) return LanguageText(3193).arg(kMaxSegments);
  if (edit == Edit13 || edit == Edit14) {
    const bool pyramid = edit == Edit13 && TabControl1->currentIndex() == 1 && RadioGroup2->ItemIndex() == 2;
    return LanguageText(3194).arg(number(kMinFieldSize), number(pyramid ? kMaxPyramidFieldSize : kMaxFieldSize));
  }
  if (edit == Edit15) return LanguageText(3195).arg(number(MinimumGapWidth()));
  return LanguageText(3190).arg(number(-kAngleLimit), number(kAngleLimit));
}

QLineEdit* TQuolvaneForm::RefusedParameterEdit() const {
  for (QLineEdit* e : {Edit1, Edit4, Edit2, Edit13, Edit14, Edit15, Edit3, Edit16, Edit19}) {
    if (e->isVisibleTo(this) && (Refused(e) || !IsEditValid(e) || !AcceptedParameter(e))) return e;
  }
  return nullptr;
}

double TQuolvaneForm::MinimumGapWidth() const {
  const TXOzarovac* owner = OzrJed ? OzrJed->Ozr() : nullptr;
  const double g = owner && owner->MLC ? owner->MLC->MinMezera : 0;
  // The strips of the separated-gaps pattern may close to the MLC's minimum; every other gap
  // keeps a millimetre more.
  const int32_t tab = TabControl1->currentIndex();
  return RadioGroup2->ItemIndex() == 1 && (tab == 1 || tab == 2) ? g : g + 1;
}

void TQuolvaneForm::RefuseParameter(QLineEdit* edit) {
  // Marked first: the box takes the activation, and the edit must not be judged again meanwhile.
  MarkParameterRefused(edit);
  refusingEdit_ = edit;
  try {
    RefuseInput(edit, ParameterRange(edit));
  } catch (...) {
    refusingEdit_ = nullptr;
    throw;
  }
  refusingEdit_ = nullptr;
}

void TQuolvaneForm::PutParameterText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  // A field size or gap refused with another gap or field is judged afresh: the text is no longer
  // the one refused, even where it reads the same.
  edit->setProperty(kRefusedProperty, false);
  SetEditColour(edit, TEditColour::Cream);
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
    const bool valid = ReadNumber(edit, v) && (!empty || edit == Edit19) && !Refused(edit);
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
    const bool parameter = edit == Edit1 || edit == Edit2 || edit == Edit3 || edit == Edit4 || edit == Edit13 ||
                           edit == Edit14 || edit == Edit15 || edit == Edit16 || edit == Edit19;
    // A text already refused is not refused again each time the focus moves on; and an edit that
    // held the focus only until a refusal took it back was never left by the user.
    if (!parameter || Refused(edit) || (refusingEdit_ && refusingEdit_ != edit)) return;
    const std::optional<double> accepted = AcceptedParameter(edit);
    if (!accepted) {
      // Unreadable, not finite or out of range: nothing is stored and the plan is not rebuilt.
      // Left for Send, whose press refuses it with the same box: it is told once.
      if (QApplication::focusWidget() == BitBtn1) {
        MarkParameterRefused(edit);
      } else {
        RefuseParameter(edit);
      }
      return;
    }
    SetEditColour(edit, TEditColour::Cream);
    double v = *accepted;
    const auto clamp = [&](double limit, bool keepFocus) {
      Desktop().Beep();
      v = limit;
      edit->setText(Fixed(v, dm));
      if (keepFocus) edit->setFocus();
    };
    const int32_t tab = TabControl1->currentIndex();
    const int32_t pattern = RadioGroup2->ItemIndex();
    if (edit == Edit13) {
      if (v < kMinFieldSize) {
        clamp(kMinFieldSize, false);
      } else if (v > kMaxFieldSize) {
        clamp(kMaxFieldSize, false);
      } else if (tab == 1 && pattern == 2 && v > kMaxPyramidFieldSize) {
        clamp(kMaxPyramidFieldSize, true);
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
      if (v < kMinFieldSize) {
        clamp(kMinFieldSize, true);
      } else if (v > kMaxFieldSize) {
        clamp(kMaxFieldSize, true);
      }
      FSize.Y = v;
    } else if (edit == Edit15) {
      const double g = MinimumGapWidth();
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
      DoseRate = v;
    }
    if (VytvorExportniPlan()) RedrawPreviews();
  });
}

void TQuolvaneForm::ReadParameterEdits() {
  double v = 0;
  // A text its edit refused (a gap that left the pattern no strip, say) stays unread until it changes.
  const auto read = [&v](const QLineEdit* e) {
    return !Refused(e) && !e->text().trimmed().isEmpty() && ReadNumber(e, v);
  };
  // A value its edit would refuse keeps its field, as an unreadable text does. An edit whose value
  // is taken shows it valid: a text set in code (a pattern's defaults) replaces one refused before.
  const auto taken = [](QLineEdit* e) {
    SetEditColour(e, TEditColour::Cream);
    return true;
  };
  if (read(Edit1) && AngleAllowed(v) && taken(Edit1)) UhPocG = v;
  if (read(Edit4) && AngleAllowed(v) && taken(Edit4)) UhKoncG = v;
  if (read(Edit2) && AngleAllowed(v) && taken(Edit2)) UhCol = v;
  if (read(Edit13) && taken(Edit13)) FSize.X = std::fabs(v);
  if (read(Edit14) && taken(Edit14)) FSize.Y = std::fabs(v);
  if (read(Edit15) && taken(Edit15)) GapW = std::fabs(v);
  if (read(Edit20)) GapDist = std::fabs(v);
  if (read(Edit3) && MonitorUnitsOf(Edit3->text(), std::fabs(v)) && taken(Edit3)) FMUs = std::fabs(v);
  if (read(Edit16) && SegmentCountAllowed(v) && taken(Edit16)) FSgm = Round(v);
  UpdateArcDirection();
  if (const std::optional<double> rate = AcceptedParameter(Edit19)) {
    DoseRate = *rate;
    if (!Refused(Edit19)) SetEditColour(Edit19, TEditColour::Cream);
  }
}

void TQuolvaneForm::UpdateArcDirection() {
  if (!FjeArc) return;
  // Each end as the position it names within one turn, (-180, 180], as the arc is built: 540 and
  // -180 are the half turn, -270 lies at 90.
  const auto inRange = [](double a) {
    a = UpravaUhlu(a, false);
    return a > 180 ? a - 360 : a;
  };
  const double p = inRange(UhPocG), s = inRange(UhKoncG);
  if (std::fabs(p - 180) <= 0.01 || std::fabs(s - 180) <= 0.01 || std::fabs(p + 180) <= 0.01 ||
      std::fabs(s + 180) <= 0.01) {
    // Through 180 degrees either way is as short: the user chooses.
    CheckBox6->show();
    CheckBox7->show();
    return;
  }
  CheckBox6->hide();
  CheckBox7->hide();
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
      // The direction and the main angles are set as a whole here; the plan is built once, below.
      const QSignalBlocker b2(CheckBox2), b3(CheckBox3), b6(CheckBox6), b7(CheckBox7);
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

void TQuolvaneForm::AllMainAnglesClick() {
  Guarded("AllMainAnglesClick", [this] {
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
