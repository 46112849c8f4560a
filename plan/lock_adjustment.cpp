// The adjustment of every MLC beam before its plan is locked or after it is unlocked: the leaf
// pairs under the jaws are closed to a defined gap next to the opening, and the jaws along the
// leaves are brought into what the machine delivers, or taken back from the MLC opening.

#include "core/error_output.h"
#include "core/numeric.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The gaps that the pairs under the jaws are closed to.
struct ClosingGaps {
  bool fromOpening = false;  // each side takes the gap of its nearest open pair (a sliding window)
  double gap = 0;            // otherwise this gap on both sides
};

// Closes the pairs of m that lie under the jaws kol, each around the centre of the nearest pair
// inside the jaw opening, and keeps both leaves within their travel (bank 2's inward limit shifted
// by the carriage position, the outward limits extended by the carriage's reach).
// With no pair inside the opening the leaves stay as they are.
void CloseUnderJaws(const TBeam& B, const TMLC& mlc, const TKolimace& kol, PTMLK& m, double carriage,
                    const ClosingGaps& gaps) {
  const int32_t n = mlc.NumberOfLeafs;
  const double reach = mlc.VozikMLC ? mlc.VozikMLC->MaxPos : 0.0;
  if (m.banks[0].size() < size_t(n) || m.banks[1].size() < size_t(n))
    throw EVemraError("The leaf positions hold fewer rows than the MLC (" + std::to_string(n) + ")");
  std::vector<int32_t> cls(static_cast<size_t>(n));
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < n; ++i) {
    cls[size_t(i)] = B.ListekMeziClonamiY(i, kol);
    if (cls[size_t(i)] != 0) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return;
  auto& b1 = m.banks[0];
  auto& b2 = m.banks[1];
  const double gap1 = gaps.fromOpening ? b1[size_t(first)] + b2[size_t(first)] : gaps.gap;
  const double gap2 = gaps.fromOpening ? b1[size_t(last)] + b2[size_t(last)] : gaps.gap;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = cls[size_t(i)];
    if (c == 0) continue;
    const size_t ref = size_t(c == 1 ? first : last);
    const double b = c == 1 ? gap1 : gap2;
    const double centre = (b1[ref] - b2[ref]) / 2;
    // The pair meets where both leaves can reach: each at most its outward limit plus the
    // carriage's reach, bank 2 at least its inward limit shifted by the carriage. The rows have
    // limits of their own, so the centre of a wide open row may lie beyond a closed row's reach;
    // a gap wider than both leaves can hold shrinks to what they can.
    const TPoint L = mlc.GetLimityListku(i);
    const double out = L.X + reach;
    const double inward = L.Y + carriage;
    const double lowest = std::max(double(L.Y), b - out), highest = std::min(out, b - inward);
    double t1 = centre + b / 2;
    if (lowest <= highest) {
      t1 = std::clamp(t1, lowest, highest);
      b1[size_t(i)] = t1;
      b2[size_t(i)] = b - t1;
    } else {
      b1[size_t(i)] = std::clamp(t1, double(L.Y), out);
      b2[size_t(i)] = std::clamp(b - t1, inward, std::max(out, inward));
    }
  }
}

// The jaws of one pair along the leaves: X1 and X2 for leaves travelling along X, else Y1 and Y2.
double& Jaw1(TRozmeryPole& r, bool alongX) { return alongX ? r.X1 : r.Y1; }
double& Jaw2(TRozmeryPole& r, bool alongX) { return alongX ? r.X2 : r.Y2; }

// ClonyZMLC for the beam (-1) or a segment, the two jaws across the leaves kept as they were.
void JawsFromLeaves(TBeam& B, int32_t segment, TRozmeryPole& jaws, bool alongX) {
  const TRozmeryPole before = jaws;
  B.ClonyZMLC(segment, false, false);
  if (alongX) {
    jaws.Y1 = before.Y1;
    jaws.Y2 = before.Y2;
  } else {
    jaws.X1 = before.X1;
    jaws.X2 = before.X2;
  }
}

void AdjustBeam(TBeam& B, bool lock) {
  TMLeaf& leaf = *B.MLeaf_p();
  if (!leaf.MLC) throw EVemraError("The leaves of beam " + std::to_string(B.Cislo_p()) + " have no MLC");
  const TMLC& mlc = *leaf.MLC;
  const TOzrJednotka* unit = B.OzrJed_p();
  if (!unit) throw EVemraError("Beam " + std::to_string(B.Cislo_p()) + " has no treatment unit");
  TIMRTSequence* seq = B.IMRTSequence_p();
  const int32_t segments = seq ? std::max(seq->PocetSeg, 0) : 0;
  if (seq && (seq->Kolimace.size() < size_t(segments) || seq->TMLK.size() < size_t(segments)))
    throw EVemraError("The sequence of beam " + std::to_string(B.Cislo_p()) + " holds fewer jaws or leaves than segments");

  double g = leaf.MinVzdalenostListku();
  if (!(g > 0)) g = 0;
  const int32_t gmin = Round(g);

  // 1. The pairs under the jaws.
  if (mlc.VzdPodClonou > gmin || seq) {
    ClosingGaps gaps;
    if (!lock) {
      gaps.gap = gmin;
    } else if (seq && seq->Dynamicky) {
      gaps.fromOpening = true;
    } else {
      gaps.gap = mlc.VzdPodClonou;
    }
    const bool carriage = mlc.VozikMLC != nullptr;
    CloseUnderJaws(B, mlc, B.Kolimace_p(), leaf.TMLK, carriage ? leaf.PozVoz.X2 : 0.0, gaps);
    for (int32_t k = 0; k < segments; ++k) {
      double c = 0;
      if (carriage) c = size_t(k) < seq->PozVoz.size() ? seq->PozVoz[size_t(k)].X2 : kCarriageUnset;
      CloseUnderJaws(B, mlc, seq->Kolimace[size_t(k)], seq->TMLK[size_t(k)], c, gaps);
    }
  }

  // 2. The jaws along the leaves.
  const bool alongX = mlc.Axis == OsaX;
  const TPointR reach = unit->Presah_p();
  const TPointR extended = unit->Presah_Ext();
  const float d = float(alongX ? extended.X - reach.X : extended.Y - reach.Y);
  const bool mlcExtendsReach = !(std::fabs(double(d)) < 0.01);
  const double minJaw = -(alongX ? reach.X : reach.Y);

  if (mlc.BackUpClona && lock) {
    if (!mlcExtendsReach) return;
    auto clamp = [&](TRozmeryPole& r) {
      Jaw1(r, alongX) = std::max(Jaw1(r, alongX), minJaw);
      Jaw2(r, alongX) = std::max(Jaw2(r, alongX), minJaw);
    };
    clamp(B.Kolimace.Rozmer);
    for (int32_t k = 0; k < segments; ++k) clamp(seq->Kolimace[size_t(k)].Rozmer);
  } else if (!mlc.BackUpClona && lock) {
    const double half = (alongX ? unit->MaxPole_p().X : unit->MaxPole_p().Y) / 2;
    Jaw1(B.Kolimace.Rozmer, alongX) = Jaw2(B.Kolimace.Rozmer, alongX) = half;
    for (int32_t k = 0; k < segments; ++k) {
      TRozmeryPole& r = seq->Kolimace[size_t(k)].Rozmer;
      Jaw1(r, alongX) = Jaw2(r, alongX) = half;
    }
  } else {
    if (mlc.BackUpClona && !mlcExtendsReach) return;
    JawsFromLeaves(B, -1, B.Kolimace.Rozmer, alongX);
    for (int32_t k = 0; k < segments; ++k) JawsFromLeaves(B, k, seq->Kolimace[size_t(k)].Rozmer, alongX);
  }
}

}  // namespace

void TOzarovaciPlan::UpravaPlanuPredZamcenim_Odemcenim(bool zamknout) {
  try {
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* B = Pole(i);
      if (B && B->MLeaf_p()) AdjustBeam(*B, zamknout);
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(
        std::string("Unit: XOzarPlan, procedure TOzarovaciPlan.UpravaPlanuPredZamcenim_Odemcenim; error: ") + e.what());
  }
}
