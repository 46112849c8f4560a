// What a new or discarded body model does to the plans of its study.

#include "ct/study.h"
#include "plan/plan.h"

void TCTStudy::ResetDosesOfPlans() {
  for (int32_t i = 0; i < Plany.Count(); ++i) {
    if (auto* plan = Plany.ItemAs<TOzarovaciPlan>(i)) {
      plan->Stav = working;
      plan->ResetDoseField();
    }
  }
}

void TCTStudy::PlanyPoNovemModeluTela() {
  for (int32_t i = 0; i < Plany.Count(); ++i) {
    if (auto* plan = Plany.ItemAs<TOzarovaciPlan>(i)) {
      plan->Stav = working;
      if (plan->VoxelField_p()) plan->ResetDoseField();
    }
  }
}
