#include "beammodel/block_mlc_factors.h"

#include "beammodel/photon_model.h"
#include "core/accessories.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "geometry/contour_tests.h"
#include "geometry/tabulated_functions.h"
#include "machines/leaf_positions.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Leaf-end and block-edge profiles reach their limits this far from the edge.
constexpr double kReach = 40;

const TFunkceR kNoShifts;

// The value of a leaf-end or gap profile at the distance d from the leaf end; LeafEdgeValue's rule.
double EdgeValue(const TPreparedCurve& Prof, const TPreparedCurve& Shifts, double d, double y) {
  if (std::isinf(d) || d <= -kReach) return 1;
  if (Shifts.table().size() > 1) d -= Shifts.At(std::fabs(y));
  if (Prof.table().empty()) throw EVemraError("Missing leaf-end profile");
  if (d > kReach) return Prof.table().back().f;
  return Prof.At(d);
}

// Where the profile falls to half of its value at d.
double HalfValuePosition(const TPreparedCurve& Prof, double d) {
  if (Prof.table().size() < 2) throw EVemraError("Missing leaf-end profile");
  const double x = Prof.Inverse(Prof.At(d) / 2);
  if (x == NotFoundValue) throw EVemraError("The leaf-end profile is flat");
  return x;
}

// The leaf set's own profiles, each with its search prepared: the gap profile, the shifts by
// distance from the axis, and no shifts at all.
struct LeafCurves {
  const TPreparedCurve& gap;
  const TPreparedCurve& shifts;
  const TPreparedCurve& none;
};

// The value under a leaf of row R, read with the profile of opening O. Closed is set when the
// row is a closed pair: its value then stands alone.
double UnderLeaf(const TMLeaf& L, const LeafCurves& C, const TOtvor& O, const TPreparedCurve& Prof,
                 const TPointInMLC& R, const TPointR& P, double E, bool& Closed) {
  const TMLC& mlc = *L.MLC;
  double hs = O.RelHSF;
  double sh = R.Rada._1 ? R.Shf.shf1 : R.Shf.shf2;
  const double e = R.Rada._1 ? R.PozL.x1 : R.PozL.x2;
  double v;
  Closed = R.ListSv;
  if (R.ListSv) {
    if (mlc.BackUpClona) {
      v = EdgeValue(C.gap, C.none, R.XD[0] + L.SfDS, 0);
      hs = L.HSF_DS;
    } else {
      // The closed tips' x: a bank-1 position counts from the axis towards the left.
      const double tip = R.Rada._1 ? -R.PozL.x1 : R.PozL.x1;
      v = mlc.DozSepLam / 2 > std::fabs(tip - P.X) ? L.Tds : L.Transmise;
    }
    v = std::max(v, EdgeValue(Prof, C.none, std::min(R.YD[0], R.Dmin), 0));
    return hs * std::min(v, E);
  }
  if (R.XD[0] > R.Dmin && R.YD[0] > R.Dmin) {
    v = EdgeValue(Prof, C.none, R.Dmin + (R.Q.Konx ? O.Sh : 0) + sh, 0);
  } else if (R.YD[0] > R.XD[0]) {
    if (R.Q.Konx) sh += HalfValuePosition(Prof, R.XD[1]);
    v = EdgeValue(Prof, C.shifts, R.XD[0] + sh, e);
  } else {
    if (R.Q.Konx) sh = HalfValuePosition(Prof, R.YD[1]);
    v = EdgeValue(Prof, C.none, R.YD[0] + sh, 0);
  }
  if (R.PodClonouY && R.PodClonouX) {
    v = 0.85 * std::min(v, E);
  } else if (R.PodClonouY || R.PodClonouX) {
    v = 0.9 * std::min(v, E);
  } else {
    if (mlc.BackUpClona && !R.PodBackUpCln) v = std::min(1.05 * v, 0.5);
    v = std::min(v, E);
  }
  return hs * v;
}

// The value in the opening O of row R.
double InOpening(const TMLeaf& L, const LeafCurves& C, const TOtvor& O, const TPreparedCurve& Prof,
                 const TPointInMLC& R, const TPointR& P, double E) {
  double hs = O.RelHSF;
  if (R.PodClonouY) return hs * E;
  const double a = EdgeValue(Prof, C.shifts, R.XD[0], R.PozL.x1) * EdgeValue(Prof, C.shifts, R.XD[1], R.PozL.x2);
  double v;
  if (R.Dmin >= 0) {
    v = std::min(a, EdgeValue(Prof, C.none, -R.Dmin, 0));
  } else {
    const double b = EdgeValue(Prof, C.none, R.YD[0], 0) * EdgeValue(Prof, C.none, R.YD[1], 0);
    v = R.Q.Konx ? a * b : std::min(a, b);
  }
  if (L.MLC->BackUpClona && (P.X < -L.RP.X1 || P.X > L.RP.X2)) {
    v *= L.MLC->ProzBackUpCl;
    if (R.ListSv) hs = L.HSF_DS;
  }
  return hs * std::min(v, E);
}

}  // namespace

double LeafEdgeValue(const TFunkceR& Prof, const TFunkceR& Shifts, double d, double y) {
  return EdgeValue(TPreparedCurve(Prof, int(Prof.size()) - 1), TPreparedCurve(Shifts, int(Shifts.size()) - 1), d, y);
}

double GetBlockFactor(const TModelzareniX& M, const TVemraList* Blocks, const TPointR& P, int32_t D) {
  try {
    if (!M.MFBloku || M.MFBloku->FPrf.empty()) return -1;
    if (!Blocks || Blocks->Count() == 0) return 1;
    const TFunkceR& prof = M.MFBloku->FPrf;
    const int high = int(prof.size()) - 1;
    const double ssd = M.SSDr();
    if (ssd <= 0) return -1;
    // The outlines lie in the tray plane: the point is taken there, the distance back here.
    const double m = D / ssd;
    const TPointR Q{m * P.X, m * P.Y};
    double result = 1;
    for (int32_t i = 0; i < Blocks->Count(); ++i) {
      const TBlok* B = dynamic_cast<const TBlok*>(Blocks->Item(i));
      if (!B || B->Hranice.empty()) continue;
      const double dist = DistanceToPolyline(Q, B->Hranice) / m;
      const bool inside = PointInsideContour(B->Hranice, int(B->Hranice.size()) - 1, Q);
      double v;
      if (inside != B->Negativ) {
        v = dist > kReach ? prof[size_t(high)].f : InterpolateFunkceR(prof, high, dist);
      } else {
        v = dist > kReach ? 1 : InterpolateFunkceR(prof, high, -dist);
      }
      result *= B->VahovyFaktor * v + 1 - B->VahovyFaktor;
    }
    return result;
  } catch (const std::exception&) {
    return -1;
  }
}

TMLCFactors::TMLCFactors(const TMLeaf& L)
    : L_(&L),
      gap_(L.FlPrfGap, int(L.FlPrfGap.size()) - 1),
      shifts_(L.Shifts, int(L.Shifts.size()) - 1),
      none_(kNoShifts, -1) {
  profiles_.reserve(L.Otvory.size());
  for (const TOtvor& O : L.Otvory) profiles_.emplace_back(O.FlPrfMLC, int(O.FlPrfMLC.size()) - 1);
}

double TMLCFactors::At(const TPointR& P, double E) {
  try {
    const TMLeaf& L = *L_;
    if (!L.MLC) return -1;
    const int32_t count = int32_t(L.Otvory.size());
    // A map is read row by row: the leaf row and its openings follow from y alone.
    if (!(P.Y == rowY_)) {
      const int32_t row = L.GetIndexLisku(-P.Y);
      const TIndexy openings = row >= 0 ? L.GetIndexy(row) : TIndexy{-1, -1};
      rowY_ = P.Y;
      row_ = row;
      openings_ = openings;
    }
    const int32_t il = row_;
    if (il < 0) return -1;
    const TIndexy oo = openings_;
    if (oo.i < 0 || oo.i >= count) return -1;
    const LeafCurves C{gap_, shifts_, none_};
    const TOtvor& O = L.Otvory[size_t(oo.i)];
    const TPointInMLC R = L.VzdalenostiBoduOdListku(P, il, O);
    if (R.err) return -1;
    if (!R.P_podListkem) return InOpening(L, C, O, profiles_[size_t(oo.i)], R, P, E);

    bool closed = false;
    const double v = UnderLeaf(L, C, O, profiles_[size_t(oo.i)], R, P, E, closed);
    if (closed || oo.j == oo.i) return v;
    if (oo.j < 0 || oo.j >= count) return -1;
    const TOtvor& O2 = L.Otvory[size_t(oo.j)];
    const TPointInMLC R2 = L.VzdalenostiBoduOdListku(P, il, O2);
    if (R2.err) return -1;
    return std::max(v, UnderLeaf(L, C, O2, profiles_[size_t(oo.j)], R2, P, E, closed));
  } catch (const std::exception&) {
    return -1;
  }
}

double GetMLCFactor(const TPointR& P, const TMLeaf& L, double E) {
  try {
    return TMLCFactors(L).At(P, E);
  } catch (const std::exception&) {
    return -1;
  }
}
