#pragma once
// What the DRR calculation offers besides the calculation itself (ct/beam_images.h declares
// that): the focus its rays are cast towards, and a fault switch for tests.

#include "core/types.h"

class TBeam;

// The focus the rays are cast towards: the beam's entry point 1 plus the focus-entry distance
// along the start gantry and couch angles, each offset rounded to a whole millimetre.
T3DPointR PointOnBeamAxis(const TBeam& Beam);

namespace drr_calculation {

// Makes worker `worker` of every later calculation fail before it writes its first row, as a
// worker stopped by an error would; -1 (the start value) lets every worker run. For tests of the
// failure path only.
void FailWorkerForTests(int worker);

}  // namespace drr_calculation
