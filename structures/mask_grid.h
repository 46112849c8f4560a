#pragma once
// The sampling mask a set of curves is filled into before it is traced back into outlines: its
// step grows with the size of the curves' box, and it reaches two steps past the box.

#include "core/dose_grids.h"
#include "core/numeric.h"
#include "core/types.h"

inline double MaskStepForBox(double W, double H) {
  if (W < 80 || H < 80) return 0.5;
  if (W < 120 || H < 120) return 1.0;
  if (W < 140 || H < 140) return 1.5;
  return 2.0;
}

// An all-zero mask over box (Left, Top, Right, Bottom in a y-up frame) widened by two steps.
inline T2D_DoseField MaskOverBox(const TRectR& box) {
  const double W = box.Right - box.Left, H = box.Top - box.Bottom;
  const double g = MaskStepForBox(W, H);
  return T2D_DoseField({box.Left - 2 * g, box.Bottom - 2 * g},
                       T2Dim{uint32_t(Trunc((W + 4 * g) / g) + 1), uint32_t(Trunc((H + 4 * g) / g) + 1)}, g);
}
