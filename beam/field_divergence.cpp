// Editing a beam in a slice view: the divergence factors at the displayed entry point and at the
// depth of the mouse, new jaws from a dragged field edge, gantry or table angles from a direction
// drawn in the slice, and the angle resets.

#include "beam/beam.h"
#include "beam/slice_helpers.h"
#include "ct/slice.h"
#include "geometry/points.h"

#include <cmath>
#include <optional>

using slice_helpers::At;
using slice_helpers::kPi;
using slice_helpers::kTwoPi;
using slice_helpers::OneStepIntoTurn;
using slice_helpers::SliceDistance;

namespace {

int Index(TUhelKyvu UK) { return UK == koncovy ? 1 : 0; }

double GantryOf(const TBeam& b, TUhelKyvu UK) { return UK == koncovy ? b.Uhel.KoncG : b.Uhel.PocG; }

// The SSD form of the displayed entry level: the source distance of the displayed entry point,
// deeper (+) or shallower (-) than the body entry along the axis.
double SsdDisplayedEntryDistance(const TBeam& b, const TCTRez& slice) {
  const double s = SliceDistance(b.BodVstupuCPU[0], b.BodCPS, slice) < SliceDistance(b.BodVstupuCP[0], b.BodCPS, slice)
                       ? 1.0
                       : -1.0;
  return b.OK + s * SliceDistance(b.BodVstupuCPU[0], b.BodVstupuCP[0], slice);
}

// The factor at the mouse's depth and its offset across the axis; none when the displayed entry
// point and the central point coincide along the axis, where no depth can be interpolated.
std::optional<double> FactorAtDepth(const TBeam& b, const TPointR& MousePoint, const TCTRez& slice, TUhelKyvu UK,
                                    double& VzCP) {
  const TPointR C = Point3DToSlice2D(b.BodCPS, slice);
  const TPointR P = Point3DToSlice2D(b.BodVstupuCPU[Index(UK)], slice);
  const double a = b.VstupniUhel(slice, UK);
  const TPointR Pr = RotatePoint2D(a, C, P), Mr = RotatePoint2D(a, C, MousePoint);
  VzCP = Mr.Y - Pr.Y;
  if (!b.OzrJed) return 1.0;
  const double along = C.X - Pr.X;
  if (along == 0) return std::nullopt;
  const double t = (Mr.X - Pr.X) / along;
  const double in = b.ZmenseniPoleNaVstupuU(slice, UK), out = b.ZvetseniPoleNaVystupu(slice);
  const double f = std::abs(in + (out - in) * t);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

}  // namespace

double TBeam::ZmenseniPoleNaVstupuU(const TCTRez& AktCTRez, TUhelKyvu UK) const {
  if (!OzrJed) return 1;
  const double R = OzrJed->SSDr();
  if (TechnikaOzareni == SSD) {
    const double f = SsdDisplayedEntryDistance(*this, AktCTRez) / OK;
    return OK != R ? f * OK / R : f;
  }
  return (R - SliceDistance(BodVstupuCPU[Index(UK)], BodCP, AktCTRez)) / R;
}

double TBeam::ZmenseniBlockuNaVstupuU(const TCTRez& AktCTRez, TUhelKyvu UK) const {
  if (!OzrJed) return 1;
  if (TechnikaOzareni == SSD) return SsdDisplayedEntryDistance(*this, AktCTRez) / 1000;
  return (OzrJed->SSDr() - SliceDistance(BodVstupuCPU[Index(UK)], BodCP, AktCTRez)) / 1000;
}

double TBeam::ZvetseniPoleVObecVzdalenosti(const TPointR& MousePoint, const TCTRez& AktCTRez, TUhelKyvu UK,
                                           double& VzCP) const {
  // A degenerate depth gives the neutral factor, as a beam without unit does.
  return FactorAtDepth(*this, MousePoint, AktCTRez, UK, VzCP).value_or(1.0);
}

void TBeam::NewFieldSize(const TCTRez& CTR, TUhelKyvu UK, uint8_t hrana, const TPointR& MousePoint, double& x1,
                         double& x2, double& y1, double& y2) const {
  const TRozmeryPole& J = Kolimace.Rozmer;
  x1 = J.X1;
  x2 = J.X2;
  y1 = J.Y1;
  y2 = J.Y2;
  if (hrana < 1 || hrana > 4 || !OzrJed) return;

  double VzCP = 0;
  const std::optional<double> F = FactorAtDepth(*this, MousePoint, CTR, UK, VzCP);
  if (!F || *F == 0) return;
  double v = VzCP / *F;  // the offset carried back to the jaw reference plane

  double dist = 0, UhOt = 0;
  CP_CTDistAUhelOt(CTR, UK, dist, UhOt);
  switch (hrana) {
    case 1: v *= -std::sin(UhOt); break;
    case 2: v *= std::cos(UhOt); break;
    case 3: v *= std::sin(UhOt); break;
    default: v *= -std::cos(UhOt); break;
  }
  const double g = GantryOf(*this, UK);
  if ((CTR.TypeOfSlice() == frontalni && !At(g, kPi / 2)) || (CTR.TypeOfSlice() == sagitalni && At(g, kPi))) v = -v;

  const double a = std::abs(v);
  const TPointR m = MinPole();
  const TClona clona = OzrJed->Clona_p();
  const bool yEdge = hrana == 1 || hrana == 3;
  bool symmetric;
  if (yEdge) {
    symmetric = Tvar == _symetricke || (clona != asymetricka && clona != Y_asymetricka && v != 0);
  } else {
    symmetric = Tvar == _symetricke || (clona != asymetricka && clona != X_asymetricka);
  }

  if (symmetric) {
    // Only edge 1 accepts exactly the smallest field.
    const bool fits = hrana == 1 ? 2 * a >= m.Y : 2 * a > (yEdge ? m.Y : m.X);
    if (!fits) return;
    if (yEdge) y1 = y2 = a;
    else x1 = x2 = a;
    return;
  }
  switch (hrana) {
    case 1:
      y1 = v;
      if (m.Y > y1 + y2) y1 = m.Y - y2;
      break;
    case 3:
      y2 = v;
      if (m.Y > y1 + y2) y2 = m.Y - y1;
      break;
    case 2:
      x1 = v;
      if (m.X > x1 + x2) x1 = m.X - x2;
      break;
    default:
      x2 = v;
      if (m.X > x1 + x2) x2 = m.X - x1;
      break;
  }
}

void TBeam::VypocetUhluICE(const TCTRez& PlanCTRez, TUhelKyvu UK, const TPointR& VstupBod, const TPointR& SmerBod) {
  // The drawn direction, measured from +y towards +x.
  double a;
  if (std::abs(VstupBod.X - SmerBod.X) <= 1e-14) {
    a = VstupBod.Y < SmerBod.Y ? kPi : 0;
  } else if (std::abs(VstupBod.Y - SmerBod.Y) <= 1e-14) {
    a = VstupBod.X < SmerBod.X ? 3 * kPi / 2 : kPi / 2;
  } else {
    const double T = std::atan((VstupBod.Y - SmerBod.Y) / (VstupBod.X - SmerBod.X));
    a = VstupBod.X > SmerBod.X ? kPi / 2 - T : -(T + kPi / 2);
  }

  // The fields are written directly: no end-gantry coupling and no copy into the segments.
  double& gantry = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  switch (PlanCTRez.TypeOfSlice()) {
    case transverzalni:
    case sikma: gantry = a; break;
    case sagitalni:
      if (At(Uhel.PocStul, 3 * kPi / 2) || std::abs(Uhel.PocStul) < 0.01) gantry = a;
      else if (At(Uhel.PocStul, kPi / 2)) gantry = kTwoPi - a;
      break;
    case frontalni:
      if (At(Uhel.PocG, kPi / 2)) Uhel.PocStul = kPi / 2 - a;
      else if (At(Uhel.PocG, 3 * kPi / 2)) Uhel.PocStul = -kPi / 2 - a;
      break;
    default: break;
  }
  Uhel.PocG = OneStepIntoTurn(Uhel.PocG);
  Uhel.KoncG = OneStepIntoTurn(Uhel.KoncG);
  Uhel.PocStul = OneStepIntoTurn(Uhel.PocStul);
  Uhel.KoncStul = OneStepIntoTurn(Uhel.KoncStul);
  // The table turns no further than 120 degrees either way.
  if (Uhel.PocStul > 2 * kPi / 3 && Uhel.PocStul <= kPi) Uhel.PocStul = 2 * kPi / 3;
  else if (Uhel.PocStul > kPi && Uhel.PocStul <= 4 * kPi / 3) Uhel.PocStul = 4 * kPi / 3;
}

void TBeam::ResetToGantryAngle(double NomUhel) {
  setPocG_p(NomUhel);
  setKoncG_p(NomUhel);
  SetSegmentGantry(NomUhel);
}

void TBeam::ResetToColAngle(double NomUhel) {
  Kolimace.Uhel = NomUhel;
  SetSegmentCollimatorAngle(NomUhel);
}
