#pragma once
// What the dose planes and the histograms ask of the plan's voxel grid: the interpolated dose at
// a point, the calculation of the requested nodes (locally or on the dose service), and the grid
// made when it is missing. One seam, so the planes and histograms read the grid one way.

#include "core/types.h"

class TOzarovaciPlan;
class TProgressBar;

namespace plan_grid {

// Relative dose interpolated between calculated nodes; 0 outside the grid or the body, -1 after
// one error line when a node it needs is not calculated.
double InterpolatedDose(TOzarovaciPlan& plan, const T3DPointR& P);
// Calculates every node in C_Calculate with the local engine and sets NormH; false on failure.
bool CalculateRequested(TOzarovaciPlan& plan, TProgressBar* bar);
// Calculates the whole plan on the Monte-Carlo service; false on failure.
bool CalculateOnService(TOzarovaciPlan& plan, TProgressBar* bar);
// The plan's grid, made when missing (the common settings' voxel size) or without nodes (its own
// voxel size); false when it cannot be made.
bool EnsureGrid(TOzarovaciPlan& plan);

}  // namespace plan_grid
