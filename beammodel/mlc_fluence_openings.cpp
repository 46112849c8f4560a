/*
 * Prepares the openings of an MLC leaf set for the photon model. PripravOtvory fills the openings
 * from the jaws given in the leaf frame. It takes the transmission and shift table from the
 * model's leaf-end profiles or, when the machine's collimator has none, from its X-jaw edge
 * profiles. It then gives each opening a leaf-end profile from FlPrfOtvoru, a relative scatter
 * factor and the position of 25 % fluence, and sets the profile of the gap between closed leaves.
 * Failures surface only as a false result.
 */
#include "beammodel/mlc_fluence_openings.h"

#include "beammodel/photon_model.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "geometry/tabulated_functions.h"
#include "machines/leaf_positions.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kProfilePoints = 81;  // x = -40 ... +40 mm
constexpr int kHalfWidth = 40;

// Interpolates over the whole table, so the last index passed is size - 1.
double Read(const TFunkceR& T, double x) { return InterpolateFunkceR(T, int(T.size()) - 1, x); }

// Where the profile takes the value v.
double PositionOf(const TFunkceR& T, double v) {
  // At least two points are needed to search for a value.
  if (T.size() < 2) throw EVemraError("Missing leaf-end profile");
  const double x = INVRFLINP(T, int(T.size()) - 1, v);
  if (x == NotFoundValue) throw EVemraError("The leaf-end profile is flat");
  return x;
}

// The collimator of the machine that owns the model's treatment unit.
const TMLC& MachineMLC(const TModelzareniX& M) {
  // Each link of owner, machine and MLC is checked, and any missing one throws.
  const TOzrJednotka* unit = M.Owner_p();
  const TXOzarovac* machine = unit ? unit->Ozr() : nullptr;
  if (!machine || !machine->MLC) throw EVemraError("The beam model's machine has no MLC");
  return *machine->MLC;
}

// Profiles (equivalent size, curve) by ascending size, each of at least 81 points.
using SizedProfiles = std::vector<std::pair<double, const TFunkceR*>>;

// 81 points: at each x the profiles' values interpolated at the size `at`, at least T.
TFunkceR Interpolated(SizedProfiles profiles, double at, double T) {
  for (const auto& p : profiles) {
    if (p.second->size() < size_t(kProfilePoints)) throw EVemraError("A fluence profile holds fewer than 81 points");
  }
  // Sorting works on the by-value copy, so the caller's order is untouched.
  std::stable_sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TFunkceR table(profiles.size());
  TFunkceR out(kProfilePoints);
  for (int i = 0; i < kProfilePoints; ++i) {
    for (size_t j = 0; j < profiles.size(); ++j) table[j] = {profiles[j].first, (*profiles[j].second)[size_t(i)].f};
    // Only the first 81 points of each profile are read. Each point's x is set to i - 40, not
    // taken from the stored x.
    out[size_t(i)] = {double(i - kHalfWidth), std::max(T, Read(table, at))};
  }
  return out;
}

// The leaf-end profile of an opening of equivalent square Ctv: the model's leaf-end profiles
// when the machine's collimator has them, else its jaw-edge profiles turned to the leaf-end
// sense. Empty on failure.
TFunkceR FlPrfOtvoru(const TModelzareniX& M, const TMLC& machine, double T, double Ctv) {
  try {
    // Interpolation is read at no less than M.Hm, while the direct return of the last profile
    // compares Ctv itself.
    const double at = std::max(Ctv, double(M.Hm));
    TFunkceR out;
    if (machine.Add) {
      if (!M.KolekceFlPrfMLC) return {};
      const TVemraList& list = M.KolekceFlPrfMLC->KolekceFlPrfMLC;
      const int32_t n = list.Count();
      if (n == 0) return {};
      if (n == 1) {
        out = list.ItemAs<TFPrfMLC_B>(0)->FPrf;
        if (out.size() == size_t(kProfilePoints) + 1) out.resize(size_t(kProfilePoints));
        return out;
      }
      const TFPrfMLC_B* last = list.ItemAs<TFPrfMLC_B>(n - 1);
      // This return and the one for a single profile hand back the stored curve without the
      // normalisation below.
      if (last->EC() <= Ctv) return last->FPrf;
      SizedProfiles profiles;
      for (int32_t j = 0; j < n; ++j) {
        const TFPrfMLC_B* p = list.ItemAs<TFPrfMLC_B>(j);
        profiles.emplace_back(p->EC(), &p->FPrf);
      }
      out = Interpolated(std::move(profiles), at, T);
    } else {
      if (!M.FieldEdges) return {};
      const TFPrfL_Svazek& edges = *M.FieldEdges;
      const int32_t n = edges.KolekceFPrfL.Count();
      if (n == 0) return {};
      const TFPrfL* last = edges.GetFlPrf(n - 1);
      // Jaw-edge curves run negative under the jaw and leaf-end curves negative on the open side,
      // so the X profile is mirrored about x = 0.
      if (Ctv >= last->EC) return MirrorCurveX(last->FPrfX);
      SizedProfiles profiles;
      for (int32_t j = 0; j < n; ++j) {
        const TFPrfL* p = edges.GetFlPrf(j);
        profiles.emplace_back(p->EC, &p->FPrfX);
      }
      out = MirrorCurveX(Interpolated(std::move(profiles), at, T));
    }
    // Relative to the open side, not below the transmission, and never rising under the leaf.
    const double f0 = out[0].f;
    // out[0] lies at x = -40 on the open side. A zero, negative or NaN value there cannot scale
    // the curve.
    if (!(f0 > 0)) return {};
    for (THFunkceR& e : out) e.f = std::max(e.f / f0, T);
    // The running minimum makes the curve non-increasing: 1, 0.8, 0.9 becomes 1, 0.8, 0.8.
    for (size_t i = 1; i < out.size(); ++i) out[i].f = std::min(out[i].f, out[i - 1].f);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool LeavesAlongY(const TMLeaf& MLf) { return MLf.MLC && MLf.MLC->Axis == OsaY; }

TPointR ToLeafFrame(const TMLeaf& MLf, const TPointR& P) {
  // Example: (10, 20) becomes (-20, -10) for leaves along Y.
  return LeavesAlongY(MLf) ? TPointR{-P.Y, -P.X} : P;
}

bool PripravOtvory(const TModelzareniX& M, TMLeaf& MLf, const TRozmeryPole& RP, bool SlW) {
  try {
    MLf.UvolniOtvory();
    if (!MLf.MLC) throw EVemraError("The leaf set has no MLC");
    const TMLC& own = *MLf.MLC;
    MLf.ParamKonvx = (!SlW || own.Add) ? 0 : (own.BackUpClona ? 6 : 3);
    MLf.SaS = !SlW;
    // The jaws as distances in the leaf frame: along the travel, then across the rows.
    MLf.NaplnPodleTMLK(LeavesAlongY(MLf) ? TRozmeryPole{RP.Y1, -RP.Y2, -RP.X1, RP.X2}
                                         : TRozmeryPole{-RP.X1, RP.X2, RP.Y1, -RP.Y2});
    if (MLf.Otvory.empty()) throw EVemraError("Function \"MLf.NaplnPodleTMLK\" fault.");

    // The profile source follows the collimator of the model's machine, not MLf.MLC.
    const TMLC& machine = MachineMLC(M);
    if (machine.Add) {
      if (!M.KolekceFlPrfMLC) throw EVemraError("The beam model has no leaf-end profiles");
      MLf.Transmise = M.KolekceFlPrfMLC->ZS;
      MLf.Shifts = M.KolekceFlPrfMLC->Shifts;
    } else {
      if (!M.FieldEdges) throw EVemraError("The beam model has no field-edge profiles");
      MLf.Transmise = 0.0025;
      MLf.Shifts = M.FieldEdges->ShiftX;
      // The sign is flipped in step with mirroring the X profile into the leaf-end sense.
      for (THFunkceR& e : MLf.Shifts) e.f = -e.f;
    }

    double A = 0;
    for (size_t k = 0; k < MLf.Otvory.size(); ++k) {
      TOtvor& o = MLf.Otvory[k];
      const double Ak = o.Plocha;
      // The mean of the bounding rectangle's equivalent square and the side of the equal square.
      o.Ctv = (2 * Ak / ((o.X2 - o.X1) + (o.Y1 - o.Y2)) + std::sqrt(Ak)) / 2;
      o.FlPrfMLC = FlPrfOtvoru(M, machine, MLf.Transmise, o.Ctv);
      if (o.FlPrfMLC.empty()) throw EVemraError("FlPrf for the aperture no " + std::to_string(k) + " missing.");
      // A square of side s has the area of a circle of radius s / sqrt(pi).
      o.RelHSF = M.GetHSc(o.Ctv / std::sqrt(std::numbers::pi));
      o.Sh = PositionOf(o.FlPrfMLC, 0.25);
      A += Ak;
    }
    MLf.ECtv = (2 * A / ((MLf.vX2 - MLf.vX1) + (MLf.RP.Y1 + MLf.RP.Y2)) + std::sqrt(A)) / 2;
    MLf.HSc_max = M.GetHSc(MLf.ECtv / std::sqrt(std::numbers::pi));
    // Each opening's factor becomes relative to the whole field's.
    for (TOtvor& o : MLf.Otvory) o.RelHSF /= MLf.HSc_max;

    if (own.DozSepLam > 0) {
      MLf.FlPrfGap = FlPrfOtvoru(M, machine, MLf.Transmise, own.DozSepLam);
      if (MLf.FlPrfGap.empty()) throw EVemraError("Missing profile of the gap between closed leaves");
      MLf.HSF_DS = M.GetHSc(own.DozSepLam);
      // Example: a DozSepLam of 2 with 0.999 reached at x = -4 gives Tds = 0.25. A non-zero Tds is
      // kept as set.
      if (MLf.Tds == 0) MLf.Tds = own.DozSepLam / (2 * std::fabs(PositionOf(MLf.FlPrfGap, 0.999)));
      MLf.SfDS = PositionOf(MLf.FlPrfGap, MLf.Tds);
    } else if (own.BackUpClona) {
      MLf.FlPrfGap = FlPrfOtvoru(M, machine, MLf.Transmise, 5);
      if (MLf.FlPrfGap.empty()) throw EVemraError("Missing profile of the gap between closed leaves");
      // Here the factor is divided by HSc_max; the branch above leaves it unscaled.
      MLf.HSF_DS = M.GetHSc(8) / MLf.HSc_max;
      MLf.SfDS = PositionOf(MLf.FlPrfGap, 0.5 * own.ProzBackUpCl * Read(MLf.FlPrfGap, -own.MinMezera));
    } else {
      MLf.FlPrfGap.clear();
      MLf.HSF_DS = 1;
      MLf.SfDS = 0;
    }
    return true;
  } catch (const std::exception&) {
    // Members set before the failure stay set on the leaf set.
    return false;
  }
}
