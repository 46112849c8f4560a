// The slice-plane conversions and the bolus drawing, given a whole slice: they read its
// identification and, for the frontal plane, its extent.

#include "core/canvas.h"
#include "ct/slice.h"
#include "geometry/transforms3d.h"
#include "machines/bolus.h"

T3DPointR SlicePointTo3D(const TPointR& P, const TCTRez& slice) {
  return SlicePointTo3D(P, slice.IdentifikaceRezu, slice.GetMMRect());
}

TPointR Point3DToSlice2D(const T3DPointR& P, const TCTRez& slice) {
  return Point3DToSlice2D(P, slice.IdentifikaceRezu, slice.GetMMRect());
}

void Zobrazeni(const TBolus& Bolus, TXCanvas& Canvas, const TCTRez& CTR, int32_t Zarizeni) {
  Bolus.Zobrazeni(Canvas, CTR.IdentifikaceRezu_p(), Zarizeni);
}
