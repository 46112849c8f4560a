// The fluence of one sliding-window interval: the leaves and jaws move continuously between two
// control points, so the interval's map is the head-scatter-weighted mean of the maps of
// intermediate positions, one sample for every 2 mm of the largest travel.

#include "beam/beam.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "machines/mlc.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A pair counts as closed when its two tips meet within 0.1 mm.
bool Closed(const PTMLK& m, size_t i) { return std::abs(m.banks[0].at(i) + m.banks[1].at(i)) <= 0.1; }

// The point a fraction x of the way from p to q: x = 0 gives p, x = 1 gives q, and p = 10, q = 20,
// x = 0.25 gives 12.5.
double Between(double p, double q, double x) { return p + x * (q - p); }

}  // namespace

// Writes into leaf.TMLK and out the leaves and jaws a fraction x of the way from control point a
// to a + 1. It reports any failure and returns false, including an index of a or a + 1 beyond the
// stored lists.
bool TBeam::GetParcSegment(int32_t a, double x, TMLeaf& leaf, TKolimace& out) const {
  try {
    if (!IMRTSequence) throw EVemraError("The beam has no segment sequence");
    const TIMRTSequence& seq = *IMRTSequence;
    if (a < 0 || a + 1 >= seq.PocetSeg) throw EVemraError("Control point " + std::to_string(a) + " out of range");
    const PTMLK& P = seq.TMLK.at(size_t(a));
    const PTMLK& Q = seq.TMLK.at(size_t(a + 1));
    PTMLK& L = leaf.TMLK;
    // The pair count comes from the working leaf set, not from the control points, so control
    // points with fewer pairs throw from at() and the call fails.
    const size_t pairs = std::max(L.banks[0].size(), L.banks[1].size());
    L.banks[0].resize(pairs);
    L.banks[1].resize(pairs);
    for (size_t i = 0; i < pairs; ++i) {
      L.banks[0][i] = Between(P.banks[0].at(i), Q.banks[0].at(i), x);
      // A pair closed at both ends stays closed wherever its closed position moves.
      L.banks[1][i] = Closed(P, i) && Closed(Q, i) ? -L.banks[0][i] : Between(P.banks[1].at(i), Q.banks[1].at(i), x);
    }
    const TKolimace& kp = seq.Kolimace.at(size_t(a));
    const TKolimace& kq = seq.Kolimace.at(size_t(a + 1));
    out.Rozmer = {Between(kp.Rozmer.X1, kq.Rozmer.X1, x), Between(kp.Rozmer.X2, kq.Rozmer.X2, x),
                  Between(kp.Rozmer.Y1, kq.Rozmer.Y1, x), Between(kp.Rozmer.Y2, kq.Rozmer.Y2, x)};
    // The collimator angle is not interpolated; it stays at control point a.
    out.Uhel = kp.Uhel;
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: GetParcSegment; Error: ") + e.what());
    return false;
  }
}

// The interval runs from control point a - 1 to a. It returns null when there is no sequence, only
// one control point, a <= 0, or any failure, which is reported.
std::unique_ptr<TFluencniMapa> TBeam::VypocetFM_SlW_seg(int32_t a, double Grid, bool first) const {
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 1 || a <= 0) return nullptr;
  int32_t sample = 0;
  try {
    const auto* model = OzrJed ? dynamic_cast<const TModelzareniX*>(OzrJed->ModelSvazku_p()) : nullptr;
    if (!model) throw EVemraError("The treatment unit has no photon beam model");
    const TRozmeryPole f = IMRTSequence->VelPoleSW_seg(a);
    // R gathers the weighted sample maps, and Normalizace is given the sum of their weights.
    auto R = VFM(*model, TRozmeryPole{-f.X1, f.X2, f.Y1, -f.Y2}, Grid);
    const double L = MaxDrList(a);
    if (L < 0) throw EVemraError("function: MaxDrList");
    TMLeaf working(*MLeaf->MLC);  // MaxDrList is negative without a leaf set
    // For a largest travel of L = 7 mm, n = 4 and x steps 0, 0.25, 0.5, 0.75, 1. With first false,
    // x = 0 (control point a - 1) is skipped.
    const int32_t n = int32_t(std::floor(L / 2)) + 1;
    double total = 0;
    for (sample = first ? 0 : 1; sample <= n; ++sample) {
      TKolimace part;
      if (!GetParcSegment(a - 1, double(sample) / n, working, part)) throw EVemraError("function: GetParcSegment");
      const TRozmeryPole& p = part.Rozmer;
      auto M = VytvorFluencniMapuSlW(*model, TRozmeryPole{-p.X1, p.X2, p.Y1, -p.Y2}, working, 1.0);
      if (!M) throw EVemraError("Function \"VytvorFluencniMapuSlW\" fault");
      // Each sample weighs by the working leaf set's HSc_max as it stands after its map is made.
      const double h = working.HSc_max;
      R->Add(M.get(), h);
      total += h;
    }
    R->Normalizace(total);
    return R;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("class: TBeam, method: VypocetFM_SlW_seg; error: ") + e.what() +
                            " (Sample: " + std::to_string(sample) + ")");
    return nullptr;
  }
}

// Sets the jaws along the leaf travel to the largest bank-0 and largest bank-1 tip. For example,
// bank 0 {5, 12, 8} gives 12. It does nothing without leaves or with an empty bank.
void TBeam::SetXJawsFromLeaves() {
  if (!MLeaf || MLeaf->TMLK.banks[0].empty() || MLeaf->TMLK.banks[1].empty()) return;
  const auto& b = MLeaf->TMLK.banks;
  const double b0 = *std::max_element(b[0].begin(), b[0].end());
  const double b1 = *std::max_element(b[1].begin(), b[1].end());
  // The jaws along the leaves follow them: Y1 and Y2 when the leaves travel along Y.
  if (MLeaf->MLC && MLeaf->MLC->Axis == OsaY) {
    Kolimace.Rozmer.Y1 = b0;
    Kolimace.Rozmer.Y2 = b1;
    return;
  }
  Kolimace.Rozmer.X1 = b0;
  Kolimace.Rozmer.X2 = b1;
}

// The largest travel of a leaf or jaw between control points k - 1 and k. It returns -1 for a
// static sequence, missing leaves, k outside 1..PocetSeg-1, or any exception.
double TBeam::MaxDrList(int32_t k) const {
  try {
    if (!IMRTSequence || IMRTSequence->PocetSeg <= 0 || !IMRTSequence->Dynamicky || !MLeaf || !MLeaf->MLC) return -1;
    const TIMRTSequence& seq = *IMRTSequence;
    if (k < 1 || k >= seq.PocetSeg) return -1;
    const TRozmeryPole& r0 = seq.Kolimace.at(size_t(k - 1)).Rozmer;
    const TRozmeryPole& r1 = seq.Kolimace.at(size_t(k)).Rozmer;
    const double jaws = std::max(std::abs(r0.Y1 - r1.Y1), std::abs(r0.Y2 - r1.Y2));
    // With no leaf positions stored, the X and Y jaws alone decide.
    if (seq.TMLK.empty())
      return std::max({std::abs(r0.X1 - r1.X1), std::abs(r0.X2 - r1.X2), jaws});
    const PTMLK& P = seq.TMLK.at(size_t(k - 1));
    const PTMLK& Q = seq.TMLK.at(size_t(k));
    const TMLC& mlc = *MLeaf->MLC;
    double result = 0;
    for (size_t i = 0; i < size_t(std::max(mlc.NumberOfLeafs, 0)); ++i) {
      // A pair is open when its tips' sum exceeds the minimum gap by more than 1e-6. Pairs closed
      // at both ends move nothing, and when every pair is closed the result is 0, jaws included.
      const bool openP = P.banks[0].at(i) + P.banks[1].at(i) > mlc.MinMezera + 1e-6;
      const bool openQ = Q.banks[0].at(i) + Q.banks[1].at(i) > mlc.MinMezera + 1e-6;
      if (!openP && !openQ) continue;
      result = std::max({result, std::abs(P.banks[0][i] - Q.banks[0][i]), std::abs(P.banks[1][i] - Q.banks[1][i]), jaws});
    }
    return result;
  } catch (...) {
    return -1;
  }
}
