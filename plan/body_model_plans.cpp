// What a new body model does to the plans of its study.

#include "core/dose_grids.h"
#include "ct/study.h"
#include "plan/plan.h"

void TCTStudy::PlanyPoNovemModeluTela() {
  for (int32_t i = 0; i < Plany.Count(); ++i) {
    TOzarovaciPlan* plan = Plan(i);
    if (!plan) continue;
    plan->setStav_p(working);
    if (const TVoxelField* grid = plan->VoxelField_p()) {
      const double size = grid->VoxelSize;
      plan->ResetDoseField();
      plan->InicializaceVoxelField(size, _3DRect);
    }
  }
}
