// The leaves, jaws or aperture blocks of a beam fitted to a structure's outline as the source
// sees it, and the jaws across the leaves set to one curve's extent.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "geometry/contour_tests.h"
#include "geometry/margins.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace mlc_rows;

namespace {

constexpr int32_t kButtonsOk = 0, kButtonsYesNo = 1;
constexpr int32_t kIconWarning = 2, kIconQuestion = 3;
constexpr double kFar = 999999;

// Where one horizontal line crosses the curves: the largest crossing count and, over the curves
// it crosses twice, the left-most and right-most crossing.
struct LineCut {
  int32_t count = 0;
  double left = kFar, right = -kFar;
  bool two() const { return count >= 2; }
};

LineCut Cut(const D2ArrayOfRPoints& curves, double y) {
  LineCut c;
  for (const ArrayOfRPoints& k : curves) {
    TPointR L{}, R{};
    const int32_t n = CrossingsWithHorizontal(k, y, L, R);
    c.count = std::max(c.count, n);
    if (n < 2) continue;
    c.left = std::min(c.left, L.X);
    c.right = std::max(c.right, R.X);
  }
  return c;
}

}  // namespace

void TBeam::MLC_Bloky_PodleStruktury(bool Listky, const QString& Struct, int32_t TypSevreni, double lem,
                                     double F_zoom, int32_t Segment) {
  try {
    if (!BevRez) throw EVemraError("The beam has no beam's-eye view");
    const D2ArrayOfRPoints curves = BevRez->GetObrysStruktury2D(Struct);
    FitToCurves(Listky, curves, TypSevreni, lem, F_zoom, Segment);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: MLC_Bloky_PodleStruktury; Error: ") + e.what());
  }
}

void TBeam::MLC_Bloky_PodleStruktury(bool Listky, const D2ArrayOfRPoints& Struct, int32_t TypSevreni, double lem,
                                     double F_zoom, int32_t Segment) {
  try {
    FitToCurves(Listky, Struct, TypSevreni, lem, F_zoom, Segment);
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: MLC_Bloky_PodleStruktury; Error: ") + e.what());
  }
}

void TBeam::FitToCurves(bool Listky, const D2ArrayOfRPoints& given, int32_t TypSevreni, double lem, double F_zoom,
                        int32_t Segment) {
  // No outline (an unknown structure) changes nothing.
  bool anyPoint = false;
  for (const auto& k : given) anyPoint = anyPoint || !k.empty();
  if (!anyPoint) return;
  if (!(F_zoom > 0)) throw EVemraError("The zoom factor must be positive");
  const D2ArrayOfRPoints curves = lem > 0 ? UniformMarginOfCurveSet(lem, given) : given;
  if (Listky) {
    FitLeavesToCurves(curves, TypSevreni, F_zoom, Segment);
    return;
  }
  // Aperture blocks.
  if (!OzrJed) throw EVemraError("The beam has no treatment unit");
  if (OzrJed->OBT < 1) {
    VmRMessageBox(LanguageText(231), QString(), kButtonsOk, kIconWarning, -1, -1);
    UvolniBloky();
    return;
  }
  if (!Blocks) {
    Blocks = std::make_unique<TBlocks>();
    Blocks->Popis.clear();
    Blocks->SBD = OzrJed->OBT;
  } else {
    for (int32_t i = 0; i < Blocks->PocetBloku(); ++i) {
      if (!Blocks->GetNegativ(i)) continue;
      if (VmRMessageBox(LanguageText(232), QString(), kButtonsYesNo, kIconQuestion, -1, -1) != kAnswerYes) return;
      Blocks->DelBlok(i);
      break;
    }
  }
  for (const ArrayOfRPoints& k : curves) {
    if (k.size() < 4) continue;
    auto blok = std::make_unique<TBlok>();
    blok->Negativ = true;
    blok->VahovyFaktor = 1.0;
    for (const TPointR& p : k) {
      const TPointR r = RotatePoint2D(-Kolimace.Uhel, TPointR{0, 0}, p);
      blok->Hranice.push_back({r.X / F_zoom, r.Y / F_zoom});
    }
    Blocks->AddBlok(std::move(blok));
  }
  if (Blocks->PocetBloku() == 0) UvolniBloky();
}

void TBeam::FitLeavesToCurves(const D2ArrayOfRPoints& curves, int32_t TypSevreni, double F_zoom, int32_t Segment) {
  // Into the collimator frame: y turned over, then the collimator angle.
  D2ArrayOfRPoints k = curves;
  for (auto& c : k)
    for (TPointR& p : c) p = RotatePoint2D(Kolimace.Uhel, TPointR{0, 0}, TPointR{p.X, -p.Y});
  const bool hasSegments = IMRTSequence && IMRTSequence->PocetSeg > 0;
  if (!hasSegments) Segment = -1;
  if (!MLeaf || !MLeaf->MLC) {
    if (IMRTSequence)
      for (PTMLK& s : IMRTSequence->TMLK) s = PTMLK{};
    double minX = 4294967295.0, maxX = -4294967295.0, minY = 4294967295.0, maxY = -4294967295.0;
    for (const auto& c : k)
      for (const TPointR& p : c) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
      }
    TRozmeryPole r{-minX, maxX, -minY, maxY};
    const TClona clona = OzrJed ? OzrJed->Clona : symetricka;
    const bool symX = Tvar == _symetricke || clona == Y_asymetricka;
    const bool symY = Tvar == _symetricke || clona == X_asymetricka;
    if (symX) r.X1 = r.X2 = std::max(r.X1, r.X2);
    if (symY) r.Y1 = r.Y2 = std::max(r.Y1, r.Y2);
    r.X1 /= F_zoom;
    r.X2 /= F_zoom;
    r.Y1 /= F_zoom;
    r.Y2 /= F_zoom;
    if (Segment >= 0 && hasSegments) {
      TKolimace& sk = IMRTSequence->Kolimace.at(size_t(Segment));
      sk.Rozmer = r;
      sk.Uhel = Kolimace.Uhel;
    } else {
      Kolimace.Rozmer = r;
    }
    return;
  }
  const TMLC& mlc = *MLeaf->MLC;
  // Leaves along Y have their rows along the view's x (row 0 on the X1 side) and travel along its
  // y (bank 0 on the Y1 side), as the outline draws them: in the frame reached so far the two
  // coordinates only change places.
  if (mlc.Axis == OsaY)
    for (auto& c : k)
      for (TPointR& p : c) p = TPointR{p.Y, p.X};
  LeafSelection sel = SelectLeaves(Segment);
  if (!sel.leaves) throw EVemraError("The beam has no leaf positions");
  const int32_t n = RowCount(*MLeaf);
  CheckBanks(*sel.leaves, n);
  PTMLK& m = *sel.leaves;
  for (int32_t i = 0; i < n; ++i) {
    m.banks[0][size_t(i)] = 0;
    m.banks[1][size_t(i)] = mlc.MinMezera;
    const double d = MLeaf->VzdalenostListku(i), w = mlc.GetSirkaListku(i);
    const double centre = d < 0 ? d + w / 2 : d - w / 2;
    const double inner = d < 0 ? d + w : d - w;
    const LineCut cutC = Cut(k, centre * F_zoom), cutO = Cut(k, d * F_zoom), cutI = Cut(k, inner * F_zoom);
    double left = kFar, right = -kFar;
    auto widen = [&](const LineCut& c) {
      if (!c.two()) return;
      left = std::min(left, c.left);
      right = std::max(right, c.right);
    };
    if (TypSevreni == 1) {
      if (cutC.two()) {
        left = cutC.left;
        right = cutC.right;
      } else {
        widen(cutO);
        widen(cutI);
      }
    } else if (TypSevreni == 2) {
      widen(cutC);
      widen(cutO);
      widen(cutI);
    } else if (TypSevreni == 3) {
      // Open only where all three lines meet the outline, so that the opening stays inside it.
      if (cutC.two() && cutO.two() && cutI.two()) {
        left = std::max({cutC.left, cutO.left, cutI.left});
        right = std::min({cutC.right, cutO.right, cutI.right});
      }
    }
    if (left < kFar && right > -kFar && right > left) {
      m.banks[0][size_t(i)] = -left / F_zoom;
      m.banks[1][size_t(i)] = right / F_zoom;
    }
    const double limY = mlc.GetLimityListku(i).Y;
    for (auto& bank : m.banks) bank[size_t(i)] = std::max(bank[size_t(i)], limY);
  }
  UpravPoziciListkuProExport(Segment);
  ClonyZMLC(Segment, true, false);
  MLCHraniceZMLCObrysu(OzrJed ? OzrJed->OKr : 0, Segment, nullptr);
}

void TBeam::LamelyDleStruktury(const ArrayOfRPoints& Krv, double lem, double F) {
  try {
    if (Krv.size() < 3 || !MLeaf || !MLeaf->MLC) return;
    const TOsa axis = MLeaf->MLC->Axis;
    if (axis != OsaX && axis != OsaY) return;
    if (!OzrJed) throw EVemraError("The beam has no treatment unit");
    if (!(F > 0)) throw EVemraError("The zoom factor must be positive");
    double minC = 4294967295.0, maxC = -4294967295.0;
    for (const TPointR& p : Krv) {
      const double c = axis == OsaX ? p.Y : p.X;
      minC = std::min(minC, c);
      maxC = std::max(maxC, c);
    }
    const double M = (axis == OsaX ? OzrJed->MaxPole.Y : OzrJed->MaxPole.X) / 2;
    const TPointR reach = OzrJed->Presah_Ext();
    const double R = axis == OsaX ? reach.Y : reach.X;
    // One rule for both sides: the jaw opens to the outline plus the margin, crossing the centre
    // line by at most the reach when the outline lies wholly beyond it.
    auto opening = [&](double v) { return std::min(M, std::max(v, -R)); };
    const double fedByMax = opening(maxC / F + lem), fedByMin = opening(-minC / F + lem);
    TRozmeryPole& r = Kolimace.Rozmer;
    if (axis == OsaX) {
      r.Y1 = fedByMax;
      r.Y2 = fedByMin;
    } else {
      r.X2 = fedByMax;
      r.X1 = fedByMin;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, Method: LamelyDleStruktury; Error: ") + e.what());
  }
}
