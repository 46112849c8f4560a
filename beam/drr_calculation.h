#pragma once
// What tests reach of the DRR calculation (ct/beam_images.h declares the calculation itself).

namespace drr_calculation {

// Makes worker `worker` of every later calculation fail before it writes its first row, as a
// worker stopped by an error would; -1 (the start value) lets every worker run. For tests of the
// failure path only.
void FailWorkerForTests(int worker);

}  // namespace drr_calculation
