// The geometry of the open leaves of a beam or one of its segments: the row classes against the
// jaws, the jaw rectangle the open rows need, the outline of the opening, its area and its
// separate apertures.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace mlc_rows;

namespace {

// The rows between the jaws across the leaves (class 0): the lowest and the highest.
struct ClassZeroRows {
  int32_t first = -1, last = -1;
};

// The polygon of rows first..last, bank-0 side up the rows and bank-1 side back down, not yet
// closed, turned or mirrored. The jaw across the leaves cuts the lower edge of row `cutLow`
// and the upper edge of row `cutHigh`.
ArrayOfRPoints RowsPolygon(const TMLeaf& leaf, const PTMLK& D, const JawRoles& J, int32_t first, int32_t last,
                           int32_t cutLow, int32_t cutHigh, double& area) {
  const int32_t n = RowCount(leaf);
  const bool odd = n % 2 != 0;
  const int32_t mid = odd ? n / 2 : n / 2 - 1;
  const double half = odd ? leaf.MLC->GetSirkaListku(n / 2) / 2.0 : 0.0;
  const int32_t m = last - first + 1;
  const int32_t L = 4 * m;
  ArrayOfRPoints p(static_cast<size_t>(L));
  for (int32_t k = first; k <= last; ++k) {
    const int32_t j = k - first;
    double x1 = -D.banks[0][size_t(k)];
    x1 = std::min(std::max(x1, -J.JL1), J.JL2);
    double x2 = D.banks[1][size_t(k)];
    x2 = std::max(std::min(x2, J.JL2), -J.JL1);
    const RowBand b = BandOf(leaf, k);
    double yA = b.lower, yB = b.upper;
    if (k == cutLow) {
      if ((J.JA1 >= 0 && b.v < -J.JA1) || (J.JA1 < 0 && -J.JA1 < b.v) ||
          (J.JA1 < 0 && k == mid && half > 0 && -J.JA1 < half))
        yA = -J.JA1;
    }
    if (k == cutHigh) {
      if ((J.JA2 >= 0 && J.JA2 < b.v) || (J.JA2 >= 0 && k == mid && half > 0 && J.JA2 < half) ||
          (J.JA2 < 0 && b.v < J.JA2))
        yB = J.JA2;
    }
    area += std::fabs(x1 - x2) * std::fabs(yA - yB);
    p[size_t(2 * j)] = {x1, yA};
    p[size_t(2 * j + 1)] = {x1, yB};
    p[size_t(L - 2 * j - 1)] = {x2, yA};
    p[size_t(L - 2 * j - 2)] = {x2, yB};
  }
  return p;
}

// Last step of every outline: from the leaves' frame (x along the travel, bank 0 on the negative
// side; y across the rows, row 0 on the negative side) into the beam's-eye view, whose y is
// mirrored (Y1 at the top). Leaves along X keep their travel as x and have row 0 on the Y1 side.
// Leaves along Y have their rows as x, row 0 on the X1 side, and bank 0 on the Y1 side: the side
// the leaves are opened to from the jaws, drawn and mapped on, and the rows are classed against.
void ToBeamsEyeView(ArrayOfRPoints& p, TOsa axis) {
  for (TPointR& q : p) q = axis == OsaY ? TPointR{q.Y, -q.X} : TPointR{q.X, -q.Y};
}

bool SameX(const TPointR& a, const TPointR& b) { return std::fabs(a.X - b.X) <= 0.001; }

}  // namespace

TBeam::LeafSelection TBeam::SelectLeaves(int32_t Segment) {
  LeafSelection s;
  if (IMRTSequence && IMRTSequence->PocetSeg > 0 && Segment >= 0) {
    const TIMRTSequence& q = *IMRTSequence;
    if (Segment >= q.PocetSeg)
      throw EVemraError("Segment " + std::to_string(Segment) + " is beyond the last segment of the sequence (" +
                        std::to_string(q.PocetSeg) + " segments)");
    if (size_t(Segment) >= q.Kolimace.size() || (MLeaf && size_t(Segment) >= q.TMLK.size()))
      throw EVemraError("The sequence holds no jaws or leaves of segment " + std::to_string(Segment));
    s.leaves = MLeaf ? &IMRTSequence->TMLK[size_t(Segment)] : nullptr;
    s.kolimace = &IMRTSequence->Kolimace[size_t(Segment)];
    s.segment = Segment;
    return s;
  }
  s.leaves = MLeaf ? &MLeaf->TMLK : nullptr;
  s.kolimace = &Kolimace;
  return s;
}

int32_t TBeam::ListekMeziClonamiY(int32_t ind, const TKolimace& Kolim) const {
  const TMLC& mlc = MlcOf(MLeaf.get());
  if (ind < 0 || ind >= mlc.NumberOfLeafs) throw EVemraError("Leaf row " + std::to_string(ind) + " is not in the MLC");
  const JawRoles J = RolesOf(mlc.Axis, Kolim.Rozmer);
  const double J1 = J.JA1, J2 = J.JA2;
  if (J1 + J2 <= 0) return 1;
  const double v = MLeaf->VzdalenostListku(ind);
  const double w = mlc.GetSirkaListku(ind);
  if (v <= 0) {
    if (!(-J1 < v + w)) return 1;
    return J2 < 0 && J2 - 0.001 < v ? 2 : 0;
  }
  if (!(v - w < J2)) return 2;
  return J1 < 0 && v < -J1 + 0.001 ? 1 : 0;
}

int32_t TBeam::ListekMeziClonamiY(int32_t ind, int32_t Segment) {
  return ListekMeziClonamiY(ind, *SelectLeaves(Segment).kolimace);
}

int32_t TBeam::ListekMeziClonamiY(int32_t ind, const TRozmeryPole& RP) const {
  return ListekMeziClonamiY(ind, TKolimace{RP, 0});
}

TRozmeryPole TBeam::RozmeryPolePoldleMLC(const PTMLK& MLK, const TKolimace& Kolim) const {
  if (!MLeaf || MLK.banks[0].empty()) return Kolimace.Rozmer;
  const TMLC& mlc = MlcOf(MLeaf.get());
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(MLK, n);
  const OpenRows r = FindOpenRows(MLK, n, MLeaf->MinVzdalenostListku());
  // No open row asks for no particular rectangle: the beam keeps its own jaws.
  if (!r.any) return Kolimace.Rozmer;
  return JawsOf(mlc.Axis, OpenRowsRectangle(*MLeaf, MLK, r, Kolim.Rozmer, true, OzrJed->Presah_Ext()));
}

ArrayOfRPoints TBeam::ObrysMLC_IMRT(bool DozSepPamel_Zapocitat, const PTMLK& D_MLK, const TKolimace& Kolim,
                                    double& plocha) const {
  try {
    const TRozmeryPole& rp = Kolim.Rozmer;
    if (!MLeaf || !MLeaf->MLC) {
      plocha = (rp.X1 + rp.X2) * (rp.Y1 + rp.Y2);
      return {};
    }
    (void)DozSepPamel_Zapocitat;  // the outline is the same either way
    const TMLC& mlc = *MLeaf->MLC;
    const int32_t n = mlc.NumberOfLeafs;
    CheckBanks(D_MLK, n);
    const JawRoles J = RolesOf(mlc.Axis, rp);
    if (!(J.JA1 + J.JA2 > 1e-14) || !(J.JL1 + J.JL2 > 1e-14)) return {};
    int32_t first = -1, last = -1;
    for (int32_t k = 0; k < n; ++k) {
      if (ListekMeziClonamiY(k, Kolim) != 0) continue;
      if (first < 0) first = k;
      last = k;
    }
    if (first < 0) throw EVemraError("ind1>ind2");
    double area = 0;
    ArrayOfRPoints p = RowsPolygon(*MLeaf, D_MLK, J, first, last, first, last, area);
    plocha = area;
    // Zero-width end rows (closed, or clipped to nothing) are dropped. All four corners of such a
    // row go while another row remains: keeping its two upper corners would leave a spike along
    // the next row's edge whenever the closed pair stands outside that row's opening.
    bool removed = true;
    while (removed) {
      removed = false;
      int32_t L = int32_t(p.size()) - 1;
      if (L >= 3 && SameX(p.front(), p.back()) && SameX(p[1], p[size_t(L - 1)])) {
        const int32_t k = L >= 7 ? 2 : 1;
        p.erase(p.begin(), p.begin() + k);
        p.erase(p.end() - k, p.end());
        removed = true;
        L -= 2 * k;
      }
      if (L > 2) {
        const int32_t h = L / 2;
        if (SameX(p[size_t(h)], p[size_t(h + 1)]) && SameX(p[size_t(h - 1)], p[size_t(h + 2)])) {
          if (L >= 7) p.erase(p.begin() + h - 1, p.begin() + h + 3);
          else p.erase(p.begin() + h, p.begin() + h + 2);
          removed = true;
        }
      }
    }
    p.push_back(p.front());
    ToBeamsEyeView(p, mlc.Axis);
    return p;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "ObrysMLC_IMRT", e.what());
    return {};
  }
}

ArrayOfRPoints TBeam::ObrysMLC_IMRT(bool DozSepPamel_Zapocitat, int32_t NoSeq, double& plocha) {
  try {
    if (!MLeaf || !MLeaf->MLC) {
      const TRozmeryPole& rp = Kolimace.Rozmer;
      plocha = (rp.X1 + rp.X2) * (rp.Y1 + rp.Y2);
      return {};
    }
    const LeafSelection s = SelectLeaves(NoSeq);
    const PTMLK copy = *s.leaves;
    return ObrysMLC_IMRT(DozSepPamel_Zapocitat, copy, *s.kolimace, plocha);
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "ObrysMLC_IMRT", e.what());
    return {};
  }
}

D2ArrayOfRPoints TBeam::ObrysMLC_IMRT_Universal(bool Multi, bool DozSepPamel_Zapocitat, const PTMLK& D_MLK,
                                                const TKolimace& Kolim, std::vector<double>& plocha,
                                                ArrOfPoint& Indexy) const {
  plocha.clear();
  Indexy.clear();
  try {
    const TRozmeryPole& rp = Kolim.Rozmer;
    if (!MLeaf || !MLeaf->MLC) {
      plocha = {(rp.X1 + rp.X2) * (rp.Y1 + rp.Y2)};
      return {{{-rp.X1, -rp.Y1}, {-rp.X1, rp.Y2}, {rp.X2, rp.Y2}, {rp.X2, -rp.Y1}, {-rp.X1, -rp.Y1}}};
    }
    (void)DozSepPamel_Zapocitat;
    const TMLC& mlc = *MLeaf->MLC;
    const int32_t n = mlc.NumberOfLeafs;
    CheckBanks(D_MLK, n);
    const JawRoles J = RolesOf(mlc.Axis, rp);
    if (!(J.JA1 + J.JA2 > 1e-14) || !(J.JL1 + J.JL2 > 1e-14)) throw EVemraError("J1+J2=0 or I1+I2=0");
    int32_t first = -1, last = -1;
    for (int32_t k = 0; k < n; ++k) {
      if (ListekMeziClonamiY(k, Kolim) != 0) continue;
      if (first < 0) first = k;
      last = k;
    }
    if (first < 0) throw EVemraError("ind1>ind2");
    bool anyOpen = false;
    for (int32_t k = first; k <= last; ++k) anyOpen = anyOpen || Gap(D_MLK, k) > 0;
    if (!anyOpen) return {};

    const auto& b0 = D_MLK.banks[0];
    const auto& b1 = D_MLK.banks[1];
    auto closedInItself = [&](int32_t i) {
      return std::min(b0[size_t(i)], J.JL1) + std::min(b1[size_t(i)], J.JL2) <= 0;
    };
    D2ArrayOfRPoints result;
    int32_t start = first;
    if (Multi)
      while (start <= last && closedInItself(start)) ++start;
    while (start <= last) {
      int32_t end = last;
      if (Multi) {
        for (int32_t i = start; i <= last; ++i) {
          bool splitBelowOrSelf = false, splitAbove = false;
          for (int32_t k = (i > start ? i - 1 : i); k <= (i < last ? i + 1 : i); ++k) {
            const bool split = std::min(b0[size_t(i)], J.JL1) + std::min(b1[size_t(k)], J.JL2) <= 0 ||
                               ListekMeziClonamiY(k, Kolim) != 0;
            if (!split) continue;
            if (k > i) splitAbove = true;
            else splitBelowOrSelf = true;
          }
          if (splitBelowOrSelf) {
            end = i - 1;
            break;
          }
          if (splitAbove) {
            end = i;
            break;
          }
        }
      }
      if (end >= start) {
        Indexy.push_back(TPoint{start, end});
        double area = 0;
        ArrayOfRPoints p = RowsPolygon(*MLeaf, D_MLK, J, start, end, first, last, area);
        p.push_back(p.front());
        plocha.push_back(area);
        result.push_back(std::move(p));
      }
      start = std::max(end + 1, start + 1);
      if (Multi)
        while (start <= last && closedInItself(start)) ++start;
    }
    for (int32_t i = int32_t(result.size()) - 1; i >= 0; --i) {
      if (result[size_t(i)].size() < 5) {
        result.erase(result.begin() + i);
        plocha.erase(plocha.begin() + i);
        Indexy.erase(Indexy.begin() + i);
        continue;
      }
      ToBeamsEyeView(result[size_t(i)], mlc.Axis);
    }
    return result;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "ObrysMLC_IMRT_Multi", e.what());
    plocha.clear();
    Indexy.clear();
    return {};
  }
}

D2ArrayOfRPoints TBeam::ObrysMLC_IMRT_Universal(bool Multi, bool DozSepPamel_Zapocitat, int32_t NoSeq,
                                                std::vector<double>& plocha, ArrOfPoint& Indexy) {
  try {
    const LeafSelection s = SelectLeaves(NoSeq);
    if (!MLeaf || !MLeaf->MLC) return ObrysMLC_IMRT_Universal(Multi, DozSepPamel_Zapocitat, PTMLK{}, *s.kolimace, plocha, Indexy);
    const PTMLK copy = *s.leaves;
    return ObrysMLC_IMRT_Universal(Multi, DozSepPamel_Zapocitat, copy, *s.kolimace, plocha, Indexy);
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "ObrysMLC_IMRT_Multi", e.what());
    plocha.clear();
    Indexy.clear();
    return {};
  }
}

PTMLK TBeam::MLC_se_Separaci_Lamel(int32_t NoSeq) {
  try {
    if (!MLeaf) return {};
    const LeafSelection s = SelectLeaves(NoSeq);
    PTMLK copy = *s.leaves;
    const TMLC& mlc = MlcOf(MLeaf.get());
    const JawRoles J = RolesOf(mlc.Axis, s.kolimace->Rozmer);
    if (!(J.JA1 + J.JA2 > 1e-14) || !(J.JL1 + J.JL2 > 1e-14)) throw EVemraError("J1+J2=0 or I1+I2=0");
    bool any = false;
    for (int32_t k = 0; k < mlc.NumberOfLeafs && !any; ++k) any = ListekMeziClonamiY(k, *s.kolimace) == 0;
    if (!any) throw EVemraError("ind1>ind2");
    return copy;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "MLC_se_Separaci_Lamel", e.what());
    return {};
  }
}
