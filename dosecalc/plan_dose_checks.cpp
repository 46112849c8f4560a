// What the dose calculation asks of a plan before it runs: the sum-plan coefficients, whether
// monitor units are there and their calculation by plan kind, the readiness of IMRT, arc and
// motorised-wedge plans, and whether the grid around a slice still needs calculating.

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/dose_grids.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A grid's node counts as signed numbers, for index arithmetic.
struct TDims {
  // The node counts cast once to int32_t, so the plane clamp and flat index in MusimSpocist use
  // signed arithmetic.
  int32_t X, Y, Z;
  explicit TDims(const T3Dim& d) : X(int32_t(d.X)), Y(int32_t(d.Y)), Z(int32_t(d.Z)) {}
};

}  // namespace

// For each member plan among the first PSP entries of the list, k = the member's total dose / its
// ICRU point dose, and k is set on each of that member's beams. For example, 2 Gy over an ICRU
// dose of 0.8 gives k = 2.5. Any failure returns false without a message, and coefficients already
// set on earlier members stay as they are.
bool TOzarovaciPlan::VypocetKoefSumPlanu() {
  try {
    if (!Souctovy || !Owner) throw EVemraError("Not a sum plan of a study");
    if (Souctovy->PSP < 0 || size_t(Souctovy->PSP) > Souctovy->SeznamPlanu.size())
      throw EVemraError("The sum plan lists fewer plans than it counts");
    for (int32_t j = 0; j < Souctovy->PSP; ++j) {
      TOzarovaciPlan* member = Owner->GetPlan(Souctovy->SeznamPlanu[size_t(j)]);
      if (!member || member == this) throw EVemraError("Member plan not found");
      const TDavkovyBod* icru = member->DavkoveBody_p() ? member->DavkoveBody_p()->ICRUPoint_p() : nullptr;
      if (!icru) throw EVemraError("The member plan has no ICRU point");
      const double k = member->CelkovaDavka / member->DavkaBod_BezLI(icru->P);
      // A failed point dose (-1) gives a negative coefficient, an ICRU dose of 0 an infinite one.
      if (!(k >= 0) || !std::isfinite(k)) throw EVemraError("Wrong sum-plan coefficient");
      for (int32_t i = 0; i < member->PocetPoli(); ++i) {
        if (const TBeam* B = member->Pole(i)) SetSumPlanCoefOfBeam(B, k);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// True only when there is at least one beam and every beam has an MU record with positive open or
// wedged MU. A plan without beams counts as not calculated.
bool TOzarovaciPlan::MU_spocteno() const {
  if (PocetPoli() < 1) return false;
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    const TBeam* B = Pole(i);
    const TMU_Cas* mu = B ? B->MU_Time_p() : nullptr;
    if (!mu || !(mu->MUo > 0 || mu->MUw > 0)) return false;
  }
  return true;
}

// The calculation beams are made first when missing, since EquivalentRadius, which VypocetOzrCasu
// uses, reads them. Import plans keep their MU, and any other kind gives false.
bool TOzarovaciPlan::Calculation_MU() {
  if (VypSvz.empty() && !InicializaceVypSvz()) return false;
  switch (TypPlanu) {
    case _klasik:
      return VypocetOzrCasu();
    case _IMRT:
    case _ArcDynamic:
    case _IMAT:
      return IMRT_MU();
    case _import:
      return true;
    default:
      return false;
  }
}

// IMRT and IMAT plans need a sequence with non-zero segment weights on each beam and MU on all
// beams. Dynamic arcs need only non-empty segment weights. Each loop stops at the first beam that
// fails.
bool TOzarovaciPlan::IMRT_ArcPlanVporadku() {
  bool r = true;
  try {
    if (TypPlanu == _IMRT || TypPlanu == _IMAT) {
      for (int32_t i = 0; i < PocetPoli() && r; ++i) {
        const TBeam* B = Pole(i);
        const TIMRTSequence* seq = B ? B->IMRTSequence_p() : nullptr;
        r = seq && seq->WSegNotZero() && MU_spocteno();
      }
    } else if (TypPlanu == _ArcDynamic) {
      for (int32_t i = 0; i < PocetPoli() && r; ++i) {
        const TBeam* B = Pole(i);
        const TIMRTSequence* seq = B ? B->IMRTSequence_p() : nullptr;
        r = seq && !seq->WSegs.empty();
      }
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: XOzarPlan, Function: IMRT_ArcPlanVporadku; ") + e.what());
    r = false;
  }
  // A dose calculated for an earlier state of the plan never outlives a failed check.
  if (!r) ZeroDoseField();
  return r;
}

// Sum plans are never ready. Segmented plans go through IMRT_ArcPlanVporadku, which clears the
// dose when they fail. Other kinds always pass.
bool TOzarovaciPlan::TestujNormBod() {
  switch (TypPlanu) {
    case _sumacni:
      return false;
    case _IMRT:
    case _ArcDynamic:
    case _IMAT:
      return IMRT_ArcPlanVporadku();
    default:
      return true;
  }
}

// Every motorised wedge is checked, not only those up to the first failure. The values that
// ZyraWedgeEnabled fills in are not used.
bool TOzarovaciPlan::ZyraWedges_vPoradku() {
  bool r = true;
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    TBeam* B = Pole(i);
    if (!B || !B->Klin_p() || B->Klin_p()->DruhKlinu != Zyrawedge) continue;
    int32_t middle = 0, leaf1 = 0, leaf2 = 0, asym = 0;
    if (!B->ZyraWedgeEnabled(middle, leaf1, leaf2, asym)) r = false;
  }
  return r;
}

// True when the grid is missing, empty or smaller than its dimensions give. Otherwise it is true
// only when a node on the two planes around the slice is neither calculated nor out of the body.
// Other slice orientations give false.
bool TOzarovaciPlan::MusimSpocist(const TCTRez& CTR) const {
  const TVoxelField* g = VoxelField.get();
  if (!g || g->DoseField.empty() || int64_t(g->DoseField.size()) != g->VoxelCount()) return true;
  const TDims N{g->Dim};
  int axis;
  double origin;
  int32_t n;
  switch (CTR.TypeOfSlice()) {
    case transverzalni: axis = 2, origin = g->Orig.z, n = N.Z; break;
    case sagitalni: axis = 0, origin = g->Orig.x, n = N.X; break;
    case frontalni: axis = 1, origin = g->Orig.y, n = N.Y; break;
    default: return false;
  }
  int32_t k = 0, planes = 1;
  if (n > 1) {
    // For example, origin 0, voxel size 2.5 and a slice at 7 give trunc(2.8) = 2, so planes 2 and
    // 3 are checked. A slice on the last plane takes k = n - 2.
    const double t = std::trunc((CTR.Souradnice_p() - origin) / g->VoxelSize);
    // Clamped before the cast, so a slice far off the grid cannot overflow int32_t.
    k = std::isfinite(t) ? int32_t(std::clamp(t, -1e9, 1e9)) : 0;
    if (k == n - 1) k = n - 2;
    planes = 2;
  }
  const auto clamp = [](int32_t v, int32_t m) { return std::clamp(v, 0, m - 1); };
  for (int32_t p = 0; p < planes; ++p) {
    // A slice outside the grid checks the edge plane: k = -5 gives plane 0 twice.
    const int32_t plane = clamp(k + p, n);
    for (int32_t b = 0; b < (axis == 2 ? N.Y : N.Z); ++b) {
      for (int32_t a = 0; a < (axis == 0 ? N.Y : N.X); ++a) {
        int32_t i, j, kk;
        if (axis == 2) i = a, j = b, kk = plane;
        else if (axis == 0) i = plane, j = a, kk = b;
        else i = a, j = plane, kk = b;
        // x runs fastest, so the index is x + X(y + Y z), kept in int64_t.
        const TDoseElementStatus s = g->DoseField[size_t(i + N.X * (j + int64_t(N.Y) * kk))].Status;
        if (s != C_Calculated && s != C_OutOfBody) return true;
      }
    }
  }
  return false;
}
