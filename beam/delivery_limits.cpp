// The delivery limits of a beam's jaws and leaves, control point by control point.

#include "beam/delivery_limits.h"

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <array>

using namespace mlc_rows;

namespace {

// A thousandth of a millimetre: values pass through single precision on their way into the plan.
constexpr double kTolerance = 1e-3;

// Whether value lies at most limit (+ tolerance); a NaN never does.
bool AtMost(double value, double limit) { return value <= limit + kTolerance; }
// Mirrors AtMost: a value up to a thousandth under the limit still passes, and NaN fails.
bool AtLeast(double value, double limit) { return value >= limit - kTolerance; }

// Whether rows i and i + 1 both reach at least partly between the jaws across the leaves.
std::vector<bool> RowsUnderJaws(const TMLC& mlc, const TRozmeryPole& jaws) {
  const JawRoles J = RolesOf(mlc.Axis, jaws);
  const int32_t n = mlc.NumberOfLeafs;
  double total = 0;
  for (int32_t k = 0; k < n; ++k) total += mlc.GetSirkaListku(k);
  std::vector<bool> under(size_t(std::max(n, 0)));
  // Rows are stacked from -total/2, so the bank is centred on the axis: four 10 mm rows span -20
  // to 20, and with jaws at 5 on both sides only rows 1 and 2 count as under.
  double lower = -total / 2;
  for (int32_t k = 0; k < n; ++k) {
    const double upper = lower + mlc.GetSirkaListku(k);
    // A row is under when its span overlaps the open interval between the jaws; touching an edge
    // does not count.
    under[size_t(k)] = upper > -J.JA1 && lower < J.JA2;
    lower = upper;
  }
  return under;
}

std::optional<TLimitViolation> CheckLeaves(const TMLC& mlc, const PTMLK& m, const TRozmeryPole& jaws) {
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  const double reach = mlc.VozikMLC ? mlc.VozikMLC->MaxPos : 0.0;
  const double g = mlc.MinMezera;
  TLimitViolation v;
  // Travel is checked for every row first, bank 1 before bank 2, and the first leaf out reports as
  // LeafTravel, the default kind.
  for (int32_t k = 0; k < n; ++k) {
    const TPoint L = mlc.GetLimityListku(k);
    for (int32_t b = 0; b < 2; ++b) {
      const double x = m.banks[size_t(b)][size_t(k)];
      v.Row = k;
      v.Bank = b;
      v.Value = x;
      if (!AtMost(x, L.X + reach)) {
        v.Limit = L.X + reach;
        return v;
      }
      if (!AtLeast(x, L.Y)) {
        v.Limit = L.Y;
        return v;
      }
    }
  }
  v.What = TLimitViolation::Kind::LeafGap;
  for (int32_t k = 0; k < n; ++k) {
    // Gaps are checked only once every leaf is within its travel, so the first violation reported
    // follows this order of kinds.
    if (!AtLeast(Gap(m, k), g)) {
      v.Row = k;
      v.Value = Gap(m, k);
      v.Limit = g;
      return v;
    }
  }
  // An MLC that allows interleaving has no interdigitation limit.
  if (mlc.Interleaving) return std::nullopt;
  v.What = TLimitViolation::Kind::Interdigitation;
  const std::vector<bool> under = RowsUnderJaws(mlc, jaws);
  for (int32_t k = 0; k + 1 < n; ++k) {
    if (!under[size_t(k)] || !under[size_t(k + 1)]) continue;
    // Bank 2 of row k against bank 1 of row k + 1, then bank 1 of row k against bank 2 of k + 1.
    const std::array<double, 2> sums = {m.banks[1][size_t(k)] + m.banks[0][size_t(k + 1)],
                                        m.banks[0][size_t(k)] + m.banks[1][size_t(k + 1)]};
    for (int32_t b = 0; b < 2; ++b) {
      if (AtLeast(sums[size_t(b)], g)) continue;
      v.Row = k;
      // Bank reports the bank of row k in each sum: bank 2 (1) for the first sum, bank 1 (0) for
      // the second.
      v.Bank = 1 - b;
      v.Value = sums[size_t(b)];
      v.Limit = g;
      return v;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TLimitViolation> CheckLeavesAndJaws(const TMLC* mlc, const PTMLK* leaves, const TRozmeryPole& jaws,
                                                  const TPointR& maxField) {
  const std::array<double, 4> values = {jaws.X1, jaws.X2, jaws.Y1, jaws.Y2};
  // Jaws are checked in order X1, X2, Y1, Y2 against half the largest field on their axis: with
  // maxField.X 400 the limit is 200, and 200.0005 passes while 200.002 fails.
  for (int32_t j = 0; j < 4; ++j) {
    const double limit = (j < 2 ? maxField.X : maxField.Y) / 2;
    if (AtMost(values[size_t(j)], limit)) continue;
    TLimitViolation v;
    v.What = TLimitViolation::Kind::Jaw;
    v.Jaw = j;
    v.Value = values[size_t(j)];
    v.Limit = limit;
    return v;
  }
  // Without an MLC or leaf set only the jaws are checked.
  if (!mlc || !leaves) return std::nullopt;
  return CheckLeaves(*mlc, *leaves, jaws);
}

std::optional<TLimitViolation> CheckBeamLimits(const TBeam& beam) {
  const TOzrJednotka* unit = beam.OzrJed_p();
  if (!unit) return std::nullopt;
  const TMLeaf* leaf = beam.MLeaf_p();
  const TMLC* mlc = leaf ? leaf->MLC : nullptr;
  const TIMRTSequence* seq = beam.IMRTSequence_p();
  if (!seq || seq->PocetSeg <= 0) {
    return CheckLeavesAndJaws(mlc, leaf ? &leaf->TMLK : nullptr, beam.RozmeryPole_p(), unit->MaxPole_p());
  }
  // Checked before the loop so that indexing by segment below stays inside both arrays.
  if (seq->Kolimace.size() < size_t(seq->PocetSeg) || (mlc && seq->TMLK.size() < size_t(seq->PocetSeg))) {
    throw EVemraError("The segment sequence holds fewer jaw or leaf settings than segments");
  }
  for (int32_t s = 0; s < seq->PocetSeg; ++s) {
    auto v = CheckLeavesAndJaws(mlc, mlc ? &seq->TMLK[size_t(s)] : nullptr, seq->Kolimace[size_t(s)].Rozmer,
                                unit->MaxPole_p());
    if (v) {
      // Reported as the plan writes control points: a static segment s begins at control point 2s.
      v->ControlPoint = seq->Dynamicky ? s : 2 * s;
      return v;
    }
  }
  return std::nullopt;
}
