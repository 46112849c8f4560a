// The plan's voxel grid made on demand.

#include "dosecalc/plan_grid_access.h"

#include "core/common_settings.h"
#include "plan/plan.h"

namespace plan_grid {

bool EnsureGrid(TOzarovaciPlan& plan) {
  const TVoxelField* g = plan.VoxelField_p();
  if (g && !g->DoseField.empty()) return true;
  const double vs = g ? g->VoxelSize : CommonData ? CommonData->VoxelSize_p() : 0;
  return plan.InicializaceVoxelField(vs, true);
}

}  // namespace plan_grid
