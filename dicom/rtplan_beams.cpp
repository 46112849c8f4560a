#include "dicom/rtplan_run.h"

// The beams, limiting devices, wedges, blocks and control points are not written yet: the
// sequence stands at its place, empty.
void WriteBeamSequence(TDataSetWriter& out, const TRTPlanRun& run) {
  out.BeginSequence("(300A,00B0)");
  out.EndSequence();
}
