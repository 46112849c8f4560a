// Outlines at positions between drawn slices: blended or shifted curves at any z, gaps inside
// region-of-interest structures filled, and interpolated curves confirmed.

#include "structures/interpolation.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/points.h"

#include <QString>

#include <cmath>
#include <exception>
#include <memory>
#include <string>

namespace {

// The blend of two equally long point lists; the last point is set equal to the first so the
// result stays closed.
ArrayOfRPoints BlendClosed(const ArrayOfRPoints& L, const ArrayOfRPoints& U, double a) {
  // Only the shorter length is used; resampled inputs of equal length use every point. With a =
  // 0.25, each point lies a quarter of the way from L to U.
  const size_t n = std::min(L.size(), U.size());
  ArrayOfRPoints out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = {(1 - a) * L[i].X + a * U[i].X, (1 - a) * L[i].Y + a * U[i].Y};
  }
  // Overwriting the last point with the first closes the outline even when the blend leaves the
  // two ends apart.
  if (n > 0) out[n - 1] = out[0];
  return out;
}

ArrayOfRPoints Shifted(const ArrayOfRPoints& C, int32_t dx, int32_t dy) {
  ArrayOfRPoints out = C;
  for (TPointR& p : out) {
    p.X += dx;
    p.Y += dy;
  }
  return out;
}

// One curve at z from the lower curve KL (at zL) and the upper curve KU (at zU); empty when the
// shapes cannot be divided into corresponding points.
ArrayOfRPoints InterpolatedCurve(const ArrayOfRPoints& KL, const ArrayOfRPoints& KU, double z, double zL, double zU,
                                 bool KopieNejblizsiho) {
  // The two lengths decide between shifting and blending, and later set the point count.
  const double LL = PolylineLength(KL), LU = PolylineLength(KU);
  if (std::min(LL, LU) < 15 || KopieNejblizsiho) {
    // Small curves keep their shape: the nearer one moves with its box centre, by whole mm.
    const TPointR cL = RectRCentre(BoundingRectR(KL)), cU = RectRCentre(BoundingRectR(KU));
    // The curve nearer to z is moved toward the other curve's box centre. For zL = 0, zU = 10 and
    // z = 7: 7 > 3, so f = (7 − 10)/(0 − 10) = 0.3, and KU moves 30% of the centre gap, rounded to
    // whole units.
    if (std::fabs(z - zL) > std::fabs(z - zU)) {
      const double f = (z - zU) / (zL - zU);
      return Shifted(KU, Round((cL.X - cU.X) * f), Round((cL.Y - cU.Y) * f));
    }
    // When z is equally far from both slices, the lower curve is the one shifted.
    const double f = (z - zL) / (zU - zL);
    return Shifted(KL, Round((cU.X - cL.X) * f), Round((cU.Y - cL.Y) * f));
  }
  // Both curves are divided into the same N points so that points correspond by index before
  // blending.
  const int32_t N = InterpolationPointCount(LL, LU);
  const ArrayOfRPoints SL = SegmentaceObrPro3D(KL, N, 8);
  const ArrayOfRPoints SU = SegmentaceObrPro3D(KU, N, 8);
  // An empty division means the shapes do not match; the caller then skips this curve number.
  if (SL.empty() || SU.empty()) return {};
  const double l = (z - zL) / (zU - zL);
  const size_t n = std::min(SL.size(), SU.size());
  ArrayOfRPoints out(n);
  for (size_t k = 0; k < n; ++k) {
    out[k] = {double(Round((1 - l) * SL[k].X + l * SU[k].X)), double(Round((1 - l) * SL[k].Y + l * SU[k].Y))};
  }
  return out;
}

}  // namespace

// The rules are checked in order, and the first match wins. LL = 150 gives 75 points. LL = 500
// with LU = 1500 gives 150. LL = 300 with LU = 400 falls through to 100.
int32_t InterpolationPointCount(double LL, double LU) {
  if (LL < 200) return Round(LL / 2);
  if (LU < 200) return Round(LU / 2);
  if (LL > 1000) return Round(LL / 10);
  if (LU > 1000) return Round(LU / 10);
  return 100;
}

std::unique_ptr<TVemraList> TCTStudy::InterpolovanyObrys(double z_sourad, bool KopieNejblizsiho,
                                                         const QString& IDStr) const {
  // Returns nullptr when no slice with the structure lies on one side of z, when no curve could be
  // made, or when an exception is caught and logged.
  try {
    const TCTRez* lower = nullptr;
    const TCTRez* upper = nullptr;
    const int32_t n = GetNumberTrCT();
    for (int32_t r = 0; r < n; ++r) {
      const TCTRez* rez = Rez(r);
      const double z = rez->Souradnice_p();
      // A slice exactly at z is skipped, so the result always comes from the neighbours and is
      // never that slice's own outline.
      if (z == z_sourad || !rez->ExistujeObrysStruktury(IDStr)) continue;
      // Slices are visited in index order: lower keeps the last slice below z and upper the first
      // above it. These are the nearest slices when z rises with index.
      if (z < z_sourad) lower = rez;
      if (z > z_sourad && !upper) upper = rez;
    }
    if (!lower || !upper) return nullptr;
    const double zL = lower->Souradnice_p(), zU = upper->Souradnice_p();
    const TObrysStruktury* OL = lower->ZiskejObrysStruktury(IDStr);
    const TObrysStruktury* OU = upper->ZiskejObrysStruktury(IDStr);
    std::unique_ptr<TVemraList> out;
    auto add = [&out](int32_t ID, const ArrayOfRPoints& points) {
      if (!out) out = std::make_unique<TVemraList>();
      out->Add(std::make_unique<TKrivkaObrysu>(ID, points, false));
    };
    // With equal curve counts, curves are paired by number 1..count; with unequal counts, no
    // pairing is tried.
    if (OL->PocetKrivek() == OU->PocetKrivek()) {
      for (int32_t i = 1; i <= OL->PocetKrivek(); ++i) {
        const ArrayOfRPoints KL = OL->VyberKrivku(i), KU = OU->VyberKrivku(i);
        // A number missing or empty on either slice has nothing to blend.
        if (KL.empty() || KU.empty()) continue;
        const ArrayOfRPoints K = InterpolatedCurve(KL, KU, z_sourad, zL, zU, KopieNejblizsiho);
        // The list is created on the first added curve, so the result stays null when no curve is
        // produced.
        if (!K.empty()) add(i, K);
      }
      return out;
    }
    // With differing counts, the curves of the nearer slice are copied unchanged; a tie goes to
    // the lower slice.
    const TObrysStruktury* nearer = std::fabs(z_sourad - zL) > std::fabs(z_sourad - zU) ? OU : OL;
    for (int32_t i = 1; i <= nearer->PocetKrivek(); ++i) add(i, nearer->VyberKrivku(i));
    return out;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TCTStudy, Function: InterpolovanyObrys; Error: ") + e.what());
    return nullptr;
  }
}

// Unlike the other overload, a slice exactly at z counts as lower, and one side is enough. With
// only one side, a = 0, and that slice's curves come back resampled and closed.
D2ArrayOfRPoints TCTStudy::InterpolovanyObrys(double z_sourad, const QString& IDStr) const {
  const TCTRez* lower = nullptr;
  const TCTRez* upper = nullptr;
  const int32_t n = GetNumberTrCT();
  for (int32_t r = 0; r < n; ++r) {
    const TCTRez* rez = Rez(r);
    if (!rez->ExistujeObrysStruktury(IDStr)) continue;
    if (rez->Souradnice_p() <= z_sourad) {
      lower = rez;
    } else if (!upper) {
      upper = rez;
    }
  }
  if (!lower && !upper) return {};
  if (!lower) lower = upper;
  if (!upper) upper = lower;
  const double zL = lower->Souradnice_p(), zU = upper->Souradnice_p();
  // For zL = 0, zU = 10 and z = 5, a = 0.5.
  const double a = lower == upper ? 0.0 : (z_sourad - zL) / (zU - zL);
  const TObrysStruktury* OL = lower->ZiskejObrysStruktury(IDStr);
  const TObrysStruktury* OU = upper->ZiskejObrysStruktury(IDStr);
  D2ArrayOfRPoints out;
  for (int32_t c = 0; c < OL->PocetKrivek(); ++c) {
    const TKrivkaObrysu& KL = OL->Krivka(c);
    // Curves are paired by ID, not by position; a lower curve with no match above is left out.
    const TKrivkaObrysu* KU = OU->GetKrivku(KL.ID);
    if (!KU) continue;
    const ArrayOfRPoints L = ObrysEkvidistBodu(KL.BodyKrivky, ContourResamplingCount);
    const ArrayOfRPoints U = ObrysEkvidistBodu(KU->BodyKrivky, ContourResamplingCount);
    if (L.empty() || U.empty()) continue;
    out.push_back(BlendClosed(L, U, a));
  }
  return out;
}

// Reports nothing to interpolate and leaves Str as it is.
bool TCTStudy::NutnoDinterpolovat(std::vector<QString>& /*Str*/) const { return false; }

// Fills each slice missing from an ROI structure between its lowest and highest drawn slices.
// Returns true when any such slice was found, even if nothing could be added to it.
bool TCTStudy::Dointerpolovani() {
  bool found = false;
  if (!Struktury) return false;
  for (int32_t s = 0; s < Struktury->Count(); ++s) {
    const TStructura* st = Struktury->Struktura(s);
    if (!st || st->TypStruktury != ROI) continue;
    const QString& ID = st->Popis;
    const TSchemaKrivekStruktury schema = ZjistiSchemaKrivek(ID, false);
    if (schema.Min > schema.Max) continue;
    for (int32_t i = schema.Min + 1; i < schema.Max; ++i) {
      TCTRez& rez = *Rez(i);
      if (rez.ExistujeObrysStruktury(ID)) continue;
      found = true;
      // Slices are visited upward, so after a gap slice gets an outline, the next gap slice blends
      // from it. This fills a run of gaps from the bottom up.
      const TCTRez& lowerRez = *Rez(i - 1);
      const TObrysStruktury* OL = lowerRez.ZiskejObrysStruktury(ID);
      const TCTRez* upperRez = nullptr;
      for (int32_t j = i + 1; j <= schema.Max && !upperRez; ++j) {
        if (Rez(j)->ExistujeObrysStruktury(ID)) upperRez = Rez(j);
      }
      // A lower slice left empty by a gap that could not be filled gives nothing to blend.
      if (!OL || !upperRez || OL->PocetKrivek() == 0) continue;
      const TObrysStruktury* OU = upperRez->ZiskejObrysStruktury(ID);
      if (OU->PocetKrivek() == 0) continue;
      const TKrivkaObrysu* KL = nullptr;
      const TKrivkaObrysu* KU = nullptr;
      // The search runs from the last lower curve back to the first and takes the first whose ID
      // also exists above. Without any match, the first curve on each side is used.
      for (int32_t c = OL->PocetKrivek() - 1; c >= 0 && !KL; --c) {
        const TKrivkaObrysu& k = OL->Krivka(c);
        if (const TKrivkaObrysu* u = OU->GetKrivku(k.ID)) {
          KL = &k;
          KU = u;
        }
      }
      if (!KL) {
        KL = &OL->Krivka(0);
        KU = &OU->Krivka(0);
      }
      const double zL = lowerRez.Souradnice_p(), zU = upperRez->Souradnice_p();
      // For a lower slice at 10, a gap at 12 and an upper slice at 16, x = 2/6 ≈ 0.33.
      const double x = (rez.Souradnice_p() - zL) / (zU - zL);
      const ArrayOfRPoints L = ObrysEkvidistBodu(KL->BodyKrivky, ContourResamplingCount);
      const ArrayOfRPoints U = ObrysEkvidistBodu(KU->BodyKrivky, ContourResamplingCount);
      if (L.empty() || U.empty()) continue;
      auto outline = std::make_unique<TObrysStruktury>(ID, true, false);
      // Each filled slice gets one curve, numbered with the lower curve's ID.
      outline->PridaniKrivky(BlendClosed(L, U, x), KL->ID);
      rez.PridejObrysStruktury(outline);
    }
  }
  return found;
}

// An empty IDStr means every structure. For each chosen ID, SetInterpolaceProKrivku is called with
// 0 and false on every slice.
void TCTStudy::PotvrzeniInterpolaci(const QString& IDStr) {
  std::vector<QString> IDs;
  if (!IDStr.isEmpty()) {
    IDs.push_back(IDStr);
  } else if (Struktury) {
    for (int32_t s = 0; s < Struktury->Count(); ++s) {
      if (const TStructura* st = Struktury->Struktura(s)) IDs.push_back(st->Popis);
    }
  }
  const int32_t n = GetNumberTrCT();
  for (const QString& ID : IDs) {
    for (int32_t r = 0; r < n; ++r) Rez(r)->SetInterpolaceProKrivku(ID, 0, false);
  }
}
