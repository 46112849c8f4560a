// The window's side of the phantom study and the test-plan generator: the phantom built once at
// start-up, the plan UID, and the generator's parameter record filled from the controls and its
// results put back into them.

#include "app/form_controls.h"
#include "app/main_window.h"
#include "app/phantom_study.h"
#include "core/accessories.h"
#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/progress_bar.h"
#include "ct/study.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

void TQuolvaneForm::BuildPhantomStudy() {
  SetStatusText(LanguageText(2320) + u". "_qs + LanguageText(2084), 0);
  ProgressBar1->setValue(Round(0.8 * ProgressBar1->maximum()));
  progressShown_ = true;
  struct TCleanUp {
    TQuolvaneForm* form;
    ~TCleanUp() {
      form->progressShown_ = false;
      for (int32_t panel = 0; panel < 3; ++panel) form->SetStatusText(QString(), panel);
      Desktop().SetBusyCursor(false);
      form->UpdateAssociationControls();
      form->ProgressBar1->setValue(0);
      Desktop().ProcessEvents();
    }
  } cleanUp{this};
  Desktop().SetBusyCursor(true);
  Desktop().ProcessEvents();
  Desktop().ProcessEvents();
  OzarPlan.reset();  // a plan never outlives its study
  CTStudie.reset();
  TProgressBar progress;
  progress.setMax(ProgressBar1->maximum());
  CTStudie = BuildPhantom(&progress);
}

void TQuolvaneForm::ShowLibraryProgress(int32_t position, int32_t maximum) {
  if (!progressShown_) return;
  if (maximum <= 0) {
    ProgressBar1->setValue(0);
    return;
  }
  ProgressBar1->setMaximum(maximum);
  ProgressBar1->setValue(position);
}

void TQuolvaneForm::NewPlanUID(TOzarovaciPlan& plan) { ::NewPlanUID(plan); }

TGeneratorInputs TQuolvaneForm::GeneratorInputs() const {
  TGeneratorInputs in = ChoiceInputs();
  // The MU as its edit holds it, judged as its edit judges it, as the angles are.
  in.Edit3 = QString::number(AcceptedParameter(Edit3).value_or(FMUs), 'g', 17);
  return in;
}

TGeneratorInputs TQuolvaneForm::ChoiceInputs() const {
  TGeneratorInputs in;
  in.Tab = TabControl1->currentIndex();
  in.Pattern = RadioGroup2->ItemIndex();
  if (in.Pattern >= 0 && in.Pattern < RadioGroup2->Count()) in.PatternName = RadioGroup2->Item(in.Pattern)->text();
  in.LeadingBank = RadioGroup1->ItemIndex() == 1 ? 1 : 0;
  in.Ozar = Ozar;
  in.OzrJed = OzrJed;
  in.CTStudie = CTStudie.get();
  // The angles and MU as their edits hold them, each judged as its edit judges it: a text the edit
  // refuses never reaches the plan, the value last applied stands in for it.
  const auto accepted = [this](const QLineEdit* edit, double applied) {
    return QString::number(AcceptedParameter(edit).value_or(applied), 'g', 17);
  };
  in.Edit1 = accepted(Edit1, UhPocG);
  in.Edit2 = accepted(Edit2, UhCol);
  in.Edit3 = QString::number(FMUs, 'g', 17);
  in.Edit4 = accepted(Edit4, UhKoncG);
  in.FSize = FSize;
  in.GapW = GapW;
  in.UhCol = UhCol;
  in.DoseRate = DoseRate;
  in.FSgm = FSgm;
  in.FjeArc = FjeArc;
  in.AllGantryAngles = CheckBox2->isChecked();
  in.AllCollimatorAngles = CheckBox3->isChecked();
  in.DetectorInBlockHolder = CheckBox4->isChecked();
  in.ArcCW = CheckBox6->isChecked();
  in.EnergyIndex = ComboBox2->currentIndex();
  in.LengthUnit = CommonData ? CommonData->LengthUnit() : u"mm"_qs;
  return in;
}

// The choices that depend on the selected machine: the leaf banks are named along the MLC's travel,
// and the motorised-wedge family is offered only on a unit that has such a wedge.
void TQuolvaneForm::ShowMachineChoices() {
  const bool alongY = Ozar && Ozar->MLC && Ozar->MLC->Axis == OsaY;
  RadioGroup1->Item(0)->setText(LanguageText(alongY ? 3118 : 2518));
  RadioGroup1->Item(1)->setText(LanguageText(alongY ? 3119 : 2519));
  if (RadioGroup1->ItemIndex() < 0) RadioGroup1->SetItemIndex(0);  // bank 1 leads unless chosen otherwise
  TabControl1->setTabEnabled(3, OzrJed && OzrJed->Get_ZyraWedge() != nullptr);
}

bool TQuolvaneForm::VytvorExportniPlan() {
  TGeneratorOutputs out;
  out.sgmMax = sgmMax;
  out.FieldId = Edit17->text();
  out.FieldCaption = Edit18->text();
  const TGeneratorInputs in = GeneratorInputs();
  ShowMachineChoices();
  const bool built = ::VytvorExportniPlan(in, OzarPlan, out, [this](const QString& line) { AppendLogLine(line); });
  if (!in.Ozar) return built;
  dm = out.dm;
  Panel5->setEnabled(out.Panel5Enabled);
  Edit17->setText(out.FieldId);
  Edit18->setText(out.FieldCaption);
  FSize = out.FSize;
  // What the generator writes back is what the plan holds: it replaces a text refused before.
  if (out.SizeEdit == 13) PutParameterText(Edit13, out.SizeEditText);
  if (out.SizeEdit == 14) PutParameterText(Edit14, out.SizeEditText);
  if (out.FocusEdit == 13) Edit13->setFocus();
  if (out.FocusEdit == 14) Edit14->setFocus();
  if (out.Edit1) PutParameterText(Edit1, *out.Edit1);
  if (out.Edit2) PutParameterText(Edit2, *out.Edit2);
  if (out.Edit3) PutParameterText(Edit3, *out.Edit3);
  if (out.Edit13) PutParameterText(Edit13, *out.Edit13);
  buildFailure_ = built ? QString() : out.Failure;
  ShowBuildFailure();
  if (built) {
    sgm = out.sgm;
    sgmMax = out.sgmMax;
    shownGantry_ = out.GantryDegrees;
    ShowGantryCaption();
  }
  return built;
}

void TQuolvaneForm::ShowBuildFailure() {
  const QString shown = buildFailure_.isEmpty() ? QString() : LanguageText(3205).arg(buildFailure_);
  // A failure told earlier goes once a plan is built; other texts of the panel stay.
  if (shown.isEmpty() && StatusBar4->PanelText(0) != shownBuildFailure_) return;
  SetStatusText(shown, 0);
  shownBuildFailure_ = shown;
}
