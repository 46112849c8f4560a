/*
 * Out-of-line record-reading helpers: the cut-record error, dropping a stored curve unread, and
 * reading a sub-record's presence flag.
 */
#include "beammodel/record_stream.h"

namespace beammodel_stream {

void ThrowCut() { throw EStreamError("Stream ends inside a record"); }

void SkipCurve(TStreamReader& F) {
  int32_t n = 0;
  Need(F, n);
  F.skip(F.checkedCount(n, sizeof(THFunkceR)) * sizeof(THFunkceR));
}

bool NeedFlag(TStreamReader& F) { return NeedValue<int32_t>(F) >= 1; }

}  // namespace beammodel_stream
