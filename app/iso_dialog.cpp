/*
 * A tool dialog for editing an isocentre in three coordinate edits. The combo box offers the
 * study's isocentre structures, the zero point of the first slice, the phantom centre and the
 * other structures. Choosing one sets NoveIsoc in plan coordinates and shows it converted to
 * screen coordinates and length units. Typing a coordinate and leaving the edit reads all three
 * back through Bod_ScreenToVmr. OzarPlan must be set before the dialog is shown, because showEvent
 * fills the captions and then the choices from it. TQtIsocentreChooser runs the dialog modally and
 * returns the accepted flag together with NoveIsoc.
 */
#include "app/iso_dialog.h"

#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Numbers are typed and shown with a full stop, as everywhere in the program.
constexpr QChar kDecimalSeparator = u'.';

QLabel* CaptionLabel(const QString& text, int width, QWidget* owner) {
  auto* l = new QLabel(text, owner);
  l->setFixedWidth(width);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QLabel* UnitLabel(QWidget* owner) {
  auto* l = new QLabel(owner);
  l->setFixedWidth(35);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return l;
}

QLineEdit* CoordinateEdit(QWidget* owner) {
  auto* e = new QLineEdit(owner);
  e->setFixedSize(40, 21);
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return e;
}

// The midpoint of the box on each axis: LB (0, 0, 0) and RT (10, 20, 30) give (5, 10, 15).
T3DPointR BoxCentre(const T3DRect& r) {
  return {(r.LB.x + r.RT.x) / 2, (r.LB.y + r.RT.y) / 2, (r.LB.z + r.RT.z) / 2};
}

void ReportFormError(const char* method, const std::exception& e) {
  error_output::WriteLine(std::string("Form: TEditIsoForm, method: ") + method + "; Error: " + e.what());
}

}  // namespace

// Builds one row of x/y/z captions, edits and unit labels above a strip holding the choice combo
// and the two buttons.
TEditIsoForm::TEditIsoForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("EditIsoForm"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(12);
  setFont(f);
  resize(587, 113);

  Panel1 = new QWidget(this);
  Label1 = CaptionLabel(QStringLiteral("x:"), 40, Panel1);
  Label3 = CaptionLabel(QStringLiteral("y:"), 40, Panel1);
  Label5 = CaptionLabel(QStringLiteral("z:"), 40, Panel1);
  Edit1 = CoordinateEdit(Panel1);
  Edit2 = CoordinateEdit(Panel1);
  Edit3 = CoordinateEdit(Panel1);
  Label2 = UnitLabel(Panel1);
  Label4 = UnitLabel(Panel1);
  Label6 = UnitLabel(Panel1);
  auto* row = new QHBoxLayout(Panel1);
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label2),
                     static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Label4),
                     static_cast<QWidget*>(Label5), static_cast<QWidget*>(Edit3), static_cast<QWidget*>(Label6)}) {
    row->addWidget(w);
  }
  row->addStretch(1);

  Panel2 = new QWidget(this);
  Panel2->setFixedHeight(63);
  Label7 = new QLabel(Panel2);
  ComboBox1 = new QComboBox(Panel2);
  ComboBox1->setEditable(false);
  BitBtn1 = new QPushButton(Panel2);
  BitBtn1->setFixedSize(95, 32);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(Panel2);
  BitBtn2->setFixedSize(95, 32);
  auto* choice = new QVBoxLayout;
  choice->addWidget(Label7);
  choice->addWidget(ComboBox1);
  auto* strip = new QHBoxLayout(Panel2);
  strip->addLayout(choice, 1);
  strip->addWidget(BitBtn1);
  strip->addWidget(BitBtn2);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->addWidget(Panel1, 1);
  form->addWidget(Panel2);

  // The dialog filters the edits' events so that eventFilter can drop unwanted keys and commit a
  // coordinate when its edit loses the focus.
  for (QLineEdit* e : {Edit1, Edit2, Edit3}) e->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, &TEditIsoForm::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &TEditIsoForm::reject);
  // activated is emitted only for a choice the user makes, not for setCurrentIndex, so NaplnVolby
  // applies its default choice by calling ComboBox1Change itself.
  connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });

  // FormCreate.
  Jed = QStringLiteral("mm");
  // Starts from "mm" and lets DelkoveJednotky fill Jed, dm and Kf. FormatCoordinate and
  // NactiIsocentrum use dm as the number of decimals and Kf as the scale factor.
  TCommonData::DelkoveJednotky(Jed, dm, Kf);
}

void TEditIsoForm::showEvent(QShowEvent* e) {
  // The captions come first because NaplnVolby adds BodNula and StredFant as items, and
  // ComboBox1Change matches them by text.
  NastavPopisky();
  NaplnVolby();
  QDialog::showEvent(e);
}

void TEditIsoForm::NastavPopisky() {
  setWindowTitle(LanguageText(1941));
  BitBtn1->setText(LanguageText(700));
  BitBtn2->setText(LanguageText(701));
  Label7->setText(LanguageText(2494));
  for (QLabel* l : {Label2, Label4, Label6}) l->setText(Jed);
  const QStringList parts = LanguageText(2495).split(u'/');
  BodNula = parts.value(0);
  StredFant = parts.value(1);
}

// Without a plan or its study the combo box is hidden and the edits keep whatever they show.
void TEditIsoForm::NaplnVolby() {
  ComboBox1->clear();
  if (!OzarPlan || !OzarPlan->Owner_p()) {
    ComboBox1->hide();
    Label7->clear();
    return;
  }
  ComboBox1->show();
  const TCTStudy& study = *OzarPlan->Owner_p();
  const TStructury* set = study.Struktury_p();
  const int32_t n = set ? set->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    const TStructura* s = set->Struktura(i);
    if (s && s->TypStruktury_p() == SIsoc) ComboBox1->addItem(s->Popis_p());
  }
  if (const TCTRez* zero = study.GetRez(0)) {
    ComboBox1->addItem(BodNula);
    // Only z is taken from the first slice; x and y of NulaFantomu keep their current values.
    NulaFantomu.z = zero->Souradnice_p();
  }
  ComboBox1->addItem(StredFant);
  for (int32_t i = 0; i < n; ++i) {
    const TStructura* s = set->Struktura(i);
    if (s && s->TypStruktury_p() != SIsoc) ComboBox1->addItem(s->Popis_p());
  }
  // When all three edits already hold text, nothing is selected, so that point is kept. Otherwise
  // the first item is selected and applied.
  if (!Edit1->text().isEmpty() && !Edit2->text().isEmpty() && !Edit3->text().isEmpty()) {
    ComboBox1->setCurrentIndex(-1);
  } else {
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
  }
}

// The zero point and the phantom centre are matched by text before any structure is looked up, so
// a structure with one of those names can never be reached. An error is only written to the error
// output, and no message is shown.
void TEditIsoForm::ComboBox1Change() {
  try {
    const QString entry = ComboBox1->currentText();
    const TCTStudy* plansStudy = OzarPlan ? OzarPlan->Owner_p() : nullptr;
    if (entry == BodNula) {
      NoveIsoc = NulaFantomu;
      ShowIsocentre();
      return;
    }
    if (!plansStudy) throw std::runtime_error("OzarPlan=nil");
    const TCTStudy& study = *plansStudy;
    if (entry == StredFant) {
      NoveIsoc = BoxCentre(study.p_3DRect());
    } else if (const TStructura* s = study.Struktury_p() ? study.Struktury_p()->ZiskejStrukturu(entry) : nullptr) {
      if (s->TypStruktury_p() == SIsoc) {
        // Any isocentre-type structure gives the study's simulation isocentre, whichever of them
        // was chosen.
        NoveIsoc = study.SimIsocCoordinates_p();
      } else if (s->TypStruktury_p() == Marker) {
        const int32_t i = study.IndexRezuSelStruktury(s->Popis_p());
        // A marker that is not found in any slice leaves NoveIsoc unchanged, but ShowIsocentre
        // still runs and shows it again.
        if (i >= 0) {
          const TCTRez* r = study.Rez(i);
          const TObrysStruktury* o = r ? r->ZiskejObrysStruktury(s->Popis_p()) : nullptr;
          const auto* k = o && o->Krivky.Count() > 0 ? o->Krivky.ItemAs<TKrivkaObrysu>(0) : nullptr;
          if (!k || k->BodyKrivky_p().empty()) throw std::runtime_error("The marker has no point");
          NoveIsoc = {k->BodyKrivky_p()[0].X, k->BodyKrivky_p()[0].Y, r->Souradnice_p()};
        }
      } else {
        // Any other structure gives the centre of its bounding box, which is also kept in Zaram.
        Zaram = study.KvadrOpsany(s->Popis_p(), -1);
        NoveIsoc = BoxCentre(Zaram);
      }
    }
    ShowIsocentre();
  } catch (const std::exception& e) {
    ReportFormError("ComboBox1Change", e);
  }
}

QString TEditIsoForm::FormatCoordinate(double v) const {
  // Four significant digits, shown with dm decimals; more whole digits than that go to the
  // exponent form.
  const double x = v * double(Kf);
  if (!std::isfinite(x)) return QString::number(x);
  // Zero is handled on its own because log10(0) is not finite.
  if (x == 0) return QString::number(0.0, 'f', dm);
  // Counts the whole digits and rounds to four significant ones. With Kf 1, 123.456 has 3 whole
  // digits, a scale of 10 and gives 123.5. The value 0.012345 has -1 whole digits, a scale of
  // 100000 and gives 0.01235 before dm decimals cut it further.
  const int whole = int(std::floor(std::log10(std::fabs(x)))) + 1;
  if (whole > 4) return QString::number(x, 'E', 3);
  const double scale = std::pow(10.0, 4 - whole);
  return QString::number(std::round(x * scale) / scale, 'f', dm);
}

void TEditIsoForm::ShowIsocentre() {
  if (!OzarPlan || !OzarPlan->Owner_p()) return;
  // The shown values are screen coordinates, converted from the plan coordinates kept in NoveIsoc.
  const T3DPointR p = OzarPlan->Owner_p()->Bod_VmrToScreen(NoveIsoc);
  Edit1->setText(FormatCoordinate(p.x));
  Edit2->setText(FormatCoordinate(p.y));
  Edit3->setText(FormatCoordinate(p.z));
}

void TEditIsoForm::NaplnIsoc(const T3DPointR& Isoc) {
  NoveIsoc = Isoc;
  if (OzarPlan && OzarPlan->Owner_p()) {
    ShowIsocentre();
  } else {
    for (QLineEdit* e : {Edit1, Edit2, Edit3}) e->clear();
  }
}

T3DPointR TEditIsoForm::NactiIsocentrum() const {
  // Each coordinate whose edit is empty keeps this fill value. Each typed value is divided by Kf,
  // which undoes the scaling in FormatCoordinate.
  T3DPointR p{4294967295.0, 4294967295.0, 4294967295.0};
  double* coordinate[] = {&p.x, &p.y, &p.z};
  const QLineEdit* edits[] = {Edit1, Edit2, Edit3};
  for (int i = 0; i < 3; ++i) {
    const QString t = edits[i]->text();
    if (t.isEmpty()) continue;
    bool ok = false;
    const double v = t.toDouble(&ok);  // C locale: the full stop is the separator
    if (!ok) throw std::runtime_error(("'" + t + "' is not a valid floating point value").toStdString());
    *coordinate[i] = v / double(Kf);
  }
  return p;
}

void TEditIsoForm::EditExit() {
  const T3DPointR p = NactiIsocentrum();
  if (!OzarPlan || !OzarPlan->Owner_p()) throw std::runtime_error("OzarPlan=nil");
  // The text is read before the plan is checked, so text that cannot be read is reported first.
  NoveIsoc = OzarPlan->Owner_p()->Bod_ScreenToVmr(p);
  // Clears the selection so the combo box no longer names a choice the typed point came from.
  ComboBox1->setCurrentIndex(-1);
}

bool TEditIsoForm::eventFilter(QObject* watched, QEvent* e) {
  const bool edit = watched == Edit1 || watched == Edit2 || watched == Edit3;
  if (!edit) return QDialog::eventFilter(watched, e);
  if (e->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text.isEmpty()) return false;  // keys without a character: arrows, delete, shortcuts
    const char16_t c = text.at(0).unicode();
    if (c == 8) return false;            // backspace
    if (c < 32) return false;            // enter, escape and tab belong to the dialog
    // Only signs, digits and the full stop pass. Any other character beeps and is swallowed. Keys
    // that carry no character or a control character are passed on.
    const bool accepted = c <= 255 && (c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == kDecimalSeparator);
    if (!accepted) {
      Desktop().Beep();
      return true;
    }
    return false;
  }
  // Leaving the edit for another control of the dialog; not the dialog losing the focus to a
  // message box, which would otherwise report the same error again.
  if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
    try {
      EditExit();
    } catch (const std::exception& ex) {
      ReportFormError("EditExit", ex);
      VmRMessageBox(QString::fromStdString(ex.what()), windowTitle(), 0, 4, 8, -1);
    }
  }
  return false;
}

void TEditIsoForm::accept() {
  // With any coordinate empty, OK does nothing and the dialog stays open.
  if (Edit1->text().isEmpty() || Edit2->text().isEmpty() || Edit3->text().isEmpty()) return;
  // Enter in an edit closes without leaving it: read what was typed first.
  for (QLineEdit* e : {Edit1, Edit2, Edit3}) {
    if (e->hasFocus() && e->isModified()) {
      try {
        EditExit();
        // Marking the edit unmodified means it is not read a second time. If reading fails, the
        // message is shown and the dialog stays open.
        e->setModified(false);
      } catch (const std::exception& ex) {
        ReportFormError("EditExit", ex);
        VmRMessageBox(QString::fromStdString(ex.what()), windowTitle(), 0, 4, 8, -1);
        return;
      }
    }
  }
  QDialog::accept();
}

TIsocentreChoice TQtIsocentreChooser::ChooseIsocentre(TOzarovaciPlan& plan) {
  TEditIsoForm form(owner_);
  form.OzarPlan = &plan;
  // Only the OK button is shown. The NoveIsoc held by the form is returned whether or not the
  // dialog was accepted.
  form.BitBtn2->hide();
  const bool ok = form.exec() == QDialog::Accepted;
  return {ok, form.NoveIsoc_p()};
}
