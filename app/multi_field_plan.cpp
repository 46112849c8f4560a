// The multi-field plan: test fields collected one at a time from the export plan, each a copy
// of its first beam with the field number and caption typed on the export page. The list box
// shows the collected beams in plan order, one line each; three buttons move the selected beam
// up or down and delete the selection.

#include "app/main_window.h"
#include "beam/beam.h"
#include "core/desktop.h"
#include "core/dose_points.h"
#include "core/shared_procedures.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace {

int32_t SelectedCount(const QListWidget* list) { return int32_t(list->selectedItems().size()); }

}  // namespace

void TQuolvaneForm::BitBtn3Click() {
  Guarded("BitBtn3Click", [this] {
    if (!OzarPlan_Multi) {
      auto plan = std::make_unique<TOzarovaciPlan>(CTStudie.get(), Ozar, u"Multiple fields"_qs, QString(), _klasik, nullptr);
      NewPlanUID(*plan);
      plan->setDavkaNaFrakci_p(1.0);
      plan->setPocetFrakci_p(5);
      plan->DavkoveBody_p()->AddICRUPoint({0, 0, 0}, u"ICRU"_qs);
      OzarPlan_Multi = std::move(plan);
    }
    TBeam* source = OzarPlan ? OzarPlan->Pole(0) : nullptr;
    if (!source) return;
    // The caption is the field's name in the plan the collected fields make.
    if (const TEditRefusal refused = CaptionRefusal(); refused.Edit) {
      RefuseInput(refused.Edit, refused.Reason);
      return;
    }
    bool isNumber = false;
    const int32_t number = Edit17->text().toInt(&isNumber);
    if (!isNumber) throw std::runtime_error(("\"" + Edit17->text() + "\" is not an integer field number").toStdString());
    // The copy is bound to the unit of the multi-field plan's own machine; a field of another
    // linac has none there.
    std::unique_ptr<TBeam> copy = source->Copy(OzarPlan_Multi.get());
    if (!copy) {
      Desktop().Beep();
      AppendLogLine(ErrorLogLine(u"BitBtn3Click"_qs, u"The field of "_qs + source->OzarJmeno_p() +
                                                         u" cannot join the multi-field plan of another linac"_qs));
      return;
    }
    copy->setCislo_p(number);
    copy->setNazev_p(Edit18->text());
    OzarPlan_Multi->KolekcePoli_p()->Add(std::move(copy));
    ListBox4->clear();
    SpeedButton7->setEnabled(false);
    SpeedButton8->setEnabled(false);
    ListMultiFieldPlan();
  });
}

void TQuolvaneForm::ListMultiFieldPlan() {
  ListBox4->clear();
  if (!OzarPlan_Multi) return;
  for (int32_t i = 0; i < OzarPlan_Multi->PocetPoli(); ++i) {
    const TBeam* b = OzarPlan_Multi->Pole(i);
    const QString unit = b && b->OzrJed_p() ? b->OzrJed_p()->ID() : QString();
    ListBox4->addItem(b ? QString::number(b->Cislo_p()) + u". "_qs + b->Nazev_p() + u" ;"_qs + unit + u';' : QString());
  }
}

void TQuolvaneForm::ListBox4Click() {
  const bool one = SelectedCount(ListBox4) == 1;
  for (QToolButton* b : {SpeedButton7, SpeedButton8, SpeedButton9}) b->setEnabled(one);
}

void TQuolvaneForm::MoveMultiFieldBeam(bool up) {
  Guarded("MoveMultiFieldBeam", [this, up] {
    if (SelectedCount(ListBox4) != 1 || !OzarPlan_Multi) return;
    int32_t i = -1;
    for (int32_t row = 0; row < ListBox4->count() && i < 0; ++row) {
      if (ListBox4->item(row)->isSelected()) i = row;
    }
    TVemraList& beams = *OzarPlan_Multi->KolekcePoli_p();
    int32_t selection = -1;
    if (up && i >= 1) {
      beams.Exchange(i, i - 1);
      selection = i - 1;
    } else if (!up && i >= 0 && i < ListBox4->count() - 1) {
      beams.Exchange(i, i + 1);
      selection = i + 1;
    }
    ListMultiFieldPlan();
    if (selection >= 0) ListBox4->item(selection)->setSelected(true);
    ListBox4Click();
  });
}

void TQuolvaneForm::SpeedButton9Click() {
  Guarded("SpeedButton9Click", [this] {
    if (OzarPlan_Multi) {
      TVemraList& beams = *OzarPlan_Multi->KolekcePoli_p();
      for (int32_t row = ListBox4->count() - 1; row >= 0; --row) {
        if (!ListBox4->item(row)->isSelected()) continue;
        if (row < beams.Count()) beams.DeleteItem(row);
        delete ListBox4->takeItem(row);
      }
    }
    ListBox4Click();
  });
}
