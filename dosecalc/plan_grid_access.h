#pragma once
// The plan's voxel grid made on demand, one way for the point doses, the dose planes and the
// histograms.

class TOzarovaciPlan;

namespace plan_grid {

// The plan's grid, made when missing (the common settings' voxel size) or without nodes (its own
// voxel size); false when it cannot be made.
bool EnsureGrid(TOzarovaciPlan& plan);

}  // namespace plan_grid
