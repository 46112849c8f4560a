// The beam against a CT slice: whether its central axis runs parallel to the slice plane, the
// slice's distance from the axis and the collimator's turn seen from the slice, the axis angle
// inside the slice, the divergence factors that carry jaw, block and leaf coordinates to the
// levels drawn in the slice, and which slice of a list the beam belongs to.

#include "beam/beam.h"
#include "beam/slice_helpers.h"
#include "ct/slice.h"

#include <cmath>

namespace {

using slice_helpers::At;
using slice_helpers::kPi;
using slice_helpers::kTwoPi;
using slice_helpers::OneStepIntoTurn;
using slice_helpers::SliceDistance;

}  // namespace

// For each plane, the gantry and table angles (radians) listed count as a central axis parallel to
// the slice; any other slice type is never parallel.
bool TBeam::Rovnobeznost_CP_CTRez(const TCTRez& CTRez, double UhGantry, double UhStolu) const {
  const double g = UhGantry, t = UhStolu;
  switch (CTRez.TypeOfSlice()) {
    case transverzalni: return At(t, 0) || At(g, 0) || At(g, kPi);
    case sagitalni: return At(t, kPi / 2) || At(t, 3 * kPi / 2) || At(g, 0) || At(g, kPi);
    case frontalni: return At(g, kPi / 2) || At(g, 3 * kPi / 2);
    default: return false;
  }
}

// Dist is the signed distance from the start or end entry point to the slice along the plane's
// normal, e.g. a transverse slice at s = 10 with E.z = 4 gives 6. UhOt is the collimator angle
// seen from the slice.
void TBeam::CP_CTDistAUhelOt(const TCTRez& CTR, TUhelKyvu UK, double& Dist, double& UhOt) const {
  const T3DPointR E = BodVstupuCP[UK == koncovy ? 1 : 0];
  const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  // Snapping a near-zero table angle to exactly 0 lets the sagittal branch's t == 0 test pick the
  // gantry formula.
  const double t = At(Uhel.PocStul, 0) ? 0.0 : Uhel.PocStul;
  const double c = Kolimace.Uhel;
  const double s = CTR.Souradnice_p();
  switch (CTR.TypeOfSlice()) {
    case transverzalni:
      Dist = s - E.z;
      // With t ≠ 0 the table term's sign follows the gantry: g = 0 gives c + t and g = π gives c −
      // t.
      UhOt = c + t * std::cos(g);
      break;
    case sagitalni:
      Dist = E.x - s;
      UhOt = t == 0 ? c + g - 3 * kPi / 2 : c - t + 3 * kPi / 2;
      break;
    case frontalni:
      Dist = s - E.y;
      UhOt = c + g;
      break;
    default:
      // No other plane passes the parallel test its callers make first.
      return;
  }
  UhOt = OneStepIntoTurn(UhOt);
}

// The axis angle inside the slice. It stays at the table angle when no listed case matches, e.g. a
// sagittal slice at an oblique table and gantry. The default branch serves frontal and any other
// slice type.
double TBeam::VstupniUhel(const TCTRez& PlanCTRez, TUhelKyvu UK) const {
  const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  const double t = Uhel.PocStul;
  double a = t;
  switch (PlanCTRez.TypeOfSlice()) {
    // Gantry 0 gives π/2.
    case transverzalni: a = kPi / 2 - g; break;
    case sagitalni:
      if (At(t, kPi / 2)) a = g + kPi / 2;
      else if (At(t, 3 * kPi / 2)) a = kPi / 2 - g;
      else if (At(g, 0)) a = kPi / 2;
      else if (At(g, kPi)) a = 3 * kPi / 2;
      break;
    default:
      if (At(t, kPi / 2)) a = t + kTwoPi;
      else if (At(t, 3 * kPi / 2)) a = t + kPi;
      else if (At(g, 3 * kPi / 2)) a = t + kPi;
      break;
  }
  return OneStepIntoTurn(a);
}

// A point 1000 mm from SmerBod in the entry direction. If either coordinate exceeds the 16-bit
// range, the point is halved toward the origin, at most twice: SmerBod (40000, 0) at angle 0 gives
// 41000, then 20500.
TPointR TBeam::VstupBodZUhlu(double VstupUh, const TPointR& SmerBod) {
  TPointR v{SmerBod.X + 1000 * std::cos(VstupUh), SmerBod.Y + 1000 * std::sin(VstupUh)};
  for (int pass = 0; pass < 2; ++pass) {
    if (std::abs(v.X) > 32767 || std::abs(v.Y) > 32767) {
      v.X /= 2;
      v.Y /= 2;
    }
  }
  return v;
}

// For SSD the factor is OK/R; otherwise it is (R − distance)/R, e.g. R = 1000 with the slice 100
// mm off gives 0.9. Without a unit it is 1.
double TBeam::ZmenseniPoleNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const {
  if (!OzrJed) return 1;
  const double R = OzrJed->OKr;
  if (TechnikaOzareni == SSD) return OK != R ? OK / R : 1.0;
  return (R - SliceDistance(BodVstupuCP[UK == koncovy ? 1 : 0], BodCP, AktCTRez)) / R;
}

// Only SSD beams magnify at the exit; the factor is rescaled by OK/R when OK differs from R.
double TBeam::ZvetseniPoleNaVystupu(const TCTRez& AktCTRez) const {
  if (!OzrJed) return 1;
  const double R = OzrJed->OKr;
  if (TechnikaOzareni != SSD) return 1;
  const double f = (OK + SliceDistance(BodVstupuCP[0], BodCPS, AktCTRez)) / OK;
  return OK != R ? f * OK / R : f;
}

// Unlike the field factors, the block factors are divided by 1000 rather than by the unit's OKr.
double TBeam::ZmenseniBlockuNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const {
  if (!OzrJed) return 1;
  if (TechnikaOzareni == SSD) return OK / 1000;
  return (OzrJed->OKr - SliceDistance(BodVstupuCP[UK == koncovy ? 1 : 0], BodCP, AktCTRez)) / 1000;
}

double TBeam::ZvetseniBlockuNaVystupu(const TCTRez& AktCTRez) const {
  if (!OzrJed) return 1;
  if (TechnikaOzareni == SSD) return (OK + SliceDistance(BodVstupuCP[0], BodCPS, AktCTRez)) / 1000;
  return OzrJed->OKr / 1000.0;
}

// The leaf factor uses the leaf set's SHD as the reference distance, and is 1 without a leaf set.
double TBeam::ZmenseniMLCNaVstupu(const TCTRez& AktCTRez, TUhelKyvu UK) const {
  if (!OzrJed || !MLeaf) return 1;
  const double shd = MLeaf->SHD;
  if (TechnikaOzareni == SSD) return OK / shd;
  return (OzrJed->OKr - SliceDistance(BodVstupuCP[UK == koncovy ? 1 : 0], BodCP, AktCTRez)) / shd;
}

// The slice must pass the parallel test at the start angles, and its plane coordinate must lie
// within 0.5 of BodCPS on that plane's axis.
bool TBeam::StejnyRez(const TCTRez& CTR) const {
  if (!Rovnobeznost_CP_CTRez(CTR, Uhel.PocG, Uhel.PocStul)) return false;
  const double s = CTR.Souradnice_p();
  switch (CTR.TypeOfSlice()) {
    case transverzalni: return std::abs(s - BodCPS.z) < 0.5;
    case sagitalni: return std::abs(s - BodCPS.x) < 0.5;
    case frontalni: return std::abs(s - BodCPS.y) < 0.5;
    default: return false;
  }
}

TCTRez* TBeam::CTRezZIdentifikatoru(const TVemraList& KolekceCTRezu) const {
  for (int32_t i = 0; i < KolekceCTRezu.Count(); ++i) {
    TCTRez* r = KolekceCTRezu.ItemAs<TCTRez>(i);
    if (r && r->TypeOfSlice() == Rez.Rovina && std::abs(r->Souradnice_p() - Rez.Souradnice) < 0.1) return r;
  }
  return nullptr;
}
