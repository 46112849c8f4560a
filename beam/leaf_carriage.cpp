// The leaf carriage of an MLC that carries each bank on a travelling carriage: the carriage
// follows the most open leaf of its bank, a leaf may lag behind it only by its row's inward
// limit, and step-and-shoot and sliding-window sequences are checked against the leaf limits.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace mlc_rows;

namespace {

bool HasCarriage(const TMLeaf* leaf) { return leaf && leaf->MLC && leaf->MLC->VozikMLC; }

// The largest bank-0 and bank-1 positions over the first n rows.
TPoziceVoziku LargestPositions(const PTMLK& m, int32_t n, TPoziceVoziku from) {
  CheckBanks(m, n);
  for (int32_t k = 0; k < n; ++k) {
    from.X1 = std::max(from.X1, m.banks[0][size_t(k)]);
    from.X2 = std::max(from.X2, m.banks[1][size_t(k)]);
  }
  return from;
}

// Makes the per-segment carriage list as long as the sequence; new entries are unset.
void CoverCarriages(TIMRTSequence& q) {
  if (q.PozVoz.size() < size_t(std::max(q.PocetSeg, 0)))
    q.PozVoz.resize(size_t(q.PocetSeg), TPoziceVoziku{kCarriageUnset, kCarriageUnset});
}

// Pulls every leaf that lags behind its carriage by more than its row's inward limit up to that
// limit; a row wholly outside the jaw opening across the leaves is closed to the gap g against
// the pulled leaf. True when nothing moved.
bool PullLaggingLeaves(const TMLeaf& leaf, PTMLK& m, const TRozmeryPole& jaws, const TPoziceVoziku& P, double g) {
  const TMLC& mlc = *leaf.MLC;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  const JawRoles J = RolesOf(mlc.Axis, jaws);
  int32_t lo = -1, hi = -1;
  for (int32_t k = 0; k < n; ++k) {
    const double v = leaf.VzdalenostListku(k);
    const double w = mlc.GetSirkaListku(k);
    // The row's inner edge lies inside the opening.
    if (std::abs(v) - w < (v <= 0 ? J.JA1 : J.JA2)) {
      if (lo < 0) lo = k;
      hi = k;
    }
  }
  if (lo < 0) {
    lo = 0;
    hi = -1;
  }
  bool ok = true;
  for (int32_t k = 0; k < n; ++k) {
    const double limY = mlc.GetLimityListku(k).Y;
    const bool outside = k < lo || k > hi;
    double& b0 = m.banks[0][size_t(k)];
    double& b1 = m.banks[1][size_t(k)];
    if (b0 < P.X1 + limY) {
      b0 = P.X1 + limY;
      if (outside) b1 = g - b0;
      ok = false;
    }
    if (b1 < P.X2 + limY) {
      b1 = P.X2 + limY;
      if (outside) b0 = g - b1;
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool TBeam::VozikZMLC(int32_t Segment) {
  if (!MLeaf) return true;
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) Segment = -1;
  const LeafSelection s = SelectLeaves(Segment);
  const TPoziceVoziku P =
      LargestPositions(*s.leaves, MlcOf(MLeaf.get()).NumberOfLeafs, TPoziceVoziku{kCarriageUnset, kCarriageUnset});
  if (s.segment < 0) {
    MLeaf->PozVoz = P;
  } else {
    CoverCarriages(*IMRTSequence);
    IMRTSequence->PozVoz[size_t(s.segment)] = P;
  }
  return KontrolaListkuVeVoziku(s.segment);
}

TPoziceVoziku TBeam::VozikZMLC(const PTMLK& E_MLK) const {
  if (!MLeaf) throw EVemraError("The beam has no leaf set");
  return LargestPositions(E_MLK, MlcOf(MLeaf.get()).NumberOfLeafs, TPoziceVoziku{kCarriageUnset, kCarriageUnset});
}

bool TBeam::VozikZMLC_AllSegements(bool PodleNejvetsiho) {
  if (!MLeaf || !MLeaf->MLC) return true;
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) return VozikZMLC(-1);
  TIMRTSequence& q = *IMRTSequence;
  CoverCarriages(q);
  if (!PodleNejvetsiho) {
    for (int32_t s = 0; s < q.PocetSeg; ++s)
      if (!VozikZMLC(s)) return false;
    return true;
  }
  const int32_t n = MLeaf->MLC->NumberOfLeafs;
  TPoziceVoziku P{kCarriageUnset, kCarriageUnset};
  for (int32_t s = 0; s < q.PocetSeg; ++s) P = LargestPositions(*SelectLeaves(s).leaves, n, P);
  for (int32_t s = 0; s < q.PocetSeg; ++s) q.PozVoz[size_t(s)] = P;
  bool ok = true;
  for (int32_t s = 0; s < q.PocetSeg && ok; ++s) ok = KontrolaListkuVeVoziku(s);
  MLeaf->PozVoz = P;
  return ok;
}

bool TBeam::KontrolaListkuVeVoziku(int32_t Segment) {
  if (!HasCarriage(MLeaf.get())) return true;
  const double g = MLeaf->MinVzdalenostListku();
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) Segment = -1;
  const LeafSelection s = SelectLeaves(Segment);
  PTMLK m = *s.leaves;
  TPoziceVoziku P = MLeaf->PozVoz;
  if (s.segment >= 0) {
    CoverCarriages(*IMRTSequence);
    P = IMRTSequence->PozVoz[size_t(s.segment)];
  }
  const bool ok = PullLaggingLeaves(*MLeaf, m, s.kolimace->Rozmer, P, g);
  *s.leaves = std::move(m);
  UpravPoziciListkuProExport(s.segment);
  return ok;
}

PTMLK TBeam::KontrolaListkuVeVoziku(const TRozmeryPole& RP, const TPoziceVoziku& PV, const PTMLK& E_MLK) {
  PTMLK m = E_MLK;
  if (!HasCarriage(MLeaf.get())) return m;
  PullLaggingLeaves(*MLeaf, m, RP, PV, MLeaf->MinVzdalenostListku());
  UpravPoziciListkuProExport(m);
  return m;
}

bool TBeam::KontrolaSegmentu() {
  try {
    if (!MLeaf) throw EVemraError("The beam has no leaf set");
    if (!IMRTSequence) throw EVemraError("The beam has no segment sequence");
    if (!OzrJed) throw EVemraError("The beam has no treatment unit");
    const TMLC& mlc = MlcOf(MLeaf.get());
    TIMRTSequence& q = *IMRTSequence;
    // The leaves are held to the reach and the largest field along their own travel.
    const double reach = AlongTravel(mlc.Axis, OzrJed->Presah_Ext());
    double C0 = 0, C1 = 0;
    if (mlc.VozikMLC) {
      for (int32_t s = q.PocetSeg - 1; s >= 0; --s) {
        if (!VozikZMLC(s)) {
          q.DelSegment(s);
          continue;
        }
        C0 = std::max(C0, q.PozVoz[size_t(s)].X1);
        C1 = std::max(C1, q.PozVoz[size_t(s)].X2);
      }
    }
    const int32_t n = mlc.NumberOfLeafs;
    const double halfMax = AlongTravel(mlc.Axis, OzrJed->MaxPole) / 2;
    for (int32_t s = q.PocetSeg - 1; s >= 0; --s) {
      const PTMLK& m = *SelectLeaves(s).leaves;
      CheckBanks(m, n);
      if (n <= 0) continue;
      double m0 = m.banks[0][0], m1 = m.banks[1][0];
      bool removed = false;
      for (int32_t k = 0; k < n; ++k) {
        const TPoint lim = mlc.GetLimityListku(k);
        const double b0 = m.banks[0][size_t(k)], b1 = m.banks[1][size_t(k)];
        if (b0 < lim.Y + C0 || b1 < lim.Y + C1) {
          q.DelSegment(s);
          error_output::WriteLine(std::string_view(
              "Class: TBeam, function: KontrolaSegmentu; Note: Leaves can not travel so far to the opposite site -> "
              "segment removed."));
          removed = true;
          break;
        }
        m0 = std::min(m0, b0);
        m1 = std::min(m1, b1);
        if (b0 > lim.X + C0 || b1 > lim.X + C1) throw EVemraError("Too large field to be created by the MLC!");
        if (b0 > halfMax || b1 > halfMax) throw EVemraError("Too large field!");
      }
      if (!removed && (m0 < -reach || m1 < -reach))
        throw EVemraError("Jaws can not travel so far to the opposite site!");
    }
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "function", "KontrolaSegmentu", e.what());
    return false;
  }
}

bool TBeam::KontrolaSlidingWindow() {
  try {
    if (!MLeaf) throw EVemraError("The beam has no leaf set");
    if (!IMRTSequence || IMRTSequence->PocetSeg <= 0 || IMRTSequence->Kolimace.empty())
      throw EVemraError("The beam has no sliding-window sequence");
    const TMLC& mlc = MlcOf(MLeaf.get());
    // The first control point's jaws along the leaf travel.
    const JawRoles J = RolesOf(mlc.Axis, IMRTSequence->Kolimace[0].Rozmer);
    const double X1 = J.JL1, X2 = J.JL2;
    for (int32_t k = 0; k < mlc.NumberOfLeafs; ++k) {
      const TPoint lim = mlc.GetLimityListku(k);
      const double over = std::abs(double(lim.Y));
      if (!mlc.VozikMLC) {
        if (lim.X < X1 || lim.X < X2) throw EVemraError("Leaves can not open so much");
        if (over < X1 || over < X2) throw EVemraError("Leaves can not travel so far to the opposite site");
      } else if (over < X1 + X2) {
        throw EVemraError("Leaves limits do not allow such a Sliding Window sequence; Beam:" +
                          Nazev.toStdString());
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "function", "KontrolaSlidingWindow", e.what());
    return false;
  }
}
