// Slices reconstructed from the transverse slices of a study: sagittal and frontal slices whose
// matrices are interpolated between neighbouring transverse slices and whose outlines are rebuilt
// from the crossings of the transverse outlines with the new plane, and transverse slices between
// two existing ones.

#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/study.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

std::vector<TTypCTMatice> KindsOf(const TKombinaceMatic& TKM) {
  std::vector<TTypCTMatice> kinds;
  if (TKM.CT_T) kinds.push_back(CTM_R);
  if (TKM.NMR_T) kinds.push_back(CTM_NMR);
  if (TKM.PET_T) kinds.push_back(CTM_PET);
  if (TKM.US_T) kinds.push_back(CTM_Paint);
  return kinds;
}

// Off the transverse plane a view scheme builds only combinations of at least two kinds, in the
// order CT, MR, PET, paint.
std::vector<TTypCTMatice> KindsOf(const TSchemaKukatka& SchK, TypRoviny TR) {
  if (TR == transverzalni) return {CTM_R, CTM_AHE, CTM_Paint, CTM_NMR, CTM_PET};
  bool ct = false, mr = false, pet = false, paint = false;
  for (TypMatice t : SchK) {
    ct = ct || t == CTraw_T || t == CT_T;
    mr = mr || t == NMR_T;
    pet = pet || t == PET_T;
    paint = paint || t == CTPaint_T;
  }
  // The first row whose kinds are all present decides; one kind alone builds nothing.
  struct Row {
    bool ct, mr, pet, paint;
  };
  static constexpr Row rows[] = {{1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}, {1, 1, 0, 0},
                                 {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (const Row& r : rows) {
    if ((r.ct && !ct) || (r.mr && !mr) || (r.pet && !pet) || (r.paint && !paint)) continue;
    std::vector<TTypCTMatice> kinds;
    if (r.ct) kinds.push_back(CTM_R);
    if (r.mr) kinds.push_back(CTM_NMR);
    if (r.pet) kinds.push_back(CTM_PET);
    if (r.paint) kinds.push_back(CTM_Paint);
    return kinds;
  }
  return {};
}

uint16_t Blend(double w1, const TCTMaticeObjekt* M1, double w2, const TCTMaticeObjekt* M2, const TPointR& P) {
  if (!M1 || !M2) return 0;
  const double v = w1 * M1->GetValueOfMatrix(P) + w2 * M2->GetValueOfMatrix(P);
  if (!(v > 0)) return 0;
  return uint16_t(std::min(Round(v), 65535));
}

struct Neighbours {
  const TCTMaticeObjekt* M1 = nullptr;
  const TCTMaticeObjekt* M2 = nullptr;
  double w1 = 0, w2 = 0;
};

}  // namespace

namespace {

// The work shared by both forms of the reconstruction; the scheme form limits the extent of
// sagittal and frontal matrices by the study's box and rebuilds outlines per slice.
class SliceReconstruction {
 public:
  SliceReconstruction(const TCTStudy& study, TypRoviny tr, double sr, bool boxLimits)
      : s_(study), tr_(tr), sr_(sr), boxLimits_(boxLimits) {}

  std::unique_ptr<TCTRez> Build(const std::vector<TTypCTMatice>& kinds, bool outlines, bool perCurveNumber) {
    n_ = s_.GetNumberTrCT();
    if (n_ < 1) throw EVemraError("The study has no transverse slice");
    zFirst_ = s_.Rez(0)->Souradnice_p();
    zLast_ = s_.Rez(n_ - 1)->Souradnice_p();
    // Without a matrix the outlines of a frontal plane map z onto the extent the matrices would have had.
    bottom_ = zFirst_;
    top_ = zLast_;

    auto rez = std::make_unique<TCTRez>(const_cast<TCTStudy*>(&s_));
    rez->Rekonstrukce = true;
    rez->setTypeOfSlice(tr_);
    rez->setSouradnice_p(sr_);
    if (tr_ == transverzalni)
      BuildTransverseMatrices(*rez, kinds);
    else
      for (TTypCTMatice k : kinds) BuildSectionMatrix(*rez, k);

    if (outlines && s_.Struktury_p()->Count() > 0) {
      for (int32_t i = 0; i < s_.Struktury_p()->Count(); ++i) {
        const QString name = s_.Struktury_p()->Struktura(i)->Popis_p();
        if (tr_ == transverzalni)
          InterpolatedOutline(*rez, name);
        else if (perCurveNumber)
          OutlinesPerCurveNumber(*rez, name);
        else
          OutlinesPerSlice(*rez, name);
      }
    }
    return rez;
  }

 private:
  TCTWindow Window(TTypCTMatice k) const {
    const TCTMaticeObjekt* first = s_.Rez(0)->GetCTMatici(k);
    if (!first) return {};
    if (first->CTWindow.LowLevel != 0 || first->CTWindow.HighLevel != 0) return first->CTWindow;
    for (int32_t i = 1; i < s_.PocetRezu(); ++i) {
      const TCTMaticeObjekt* m = s_.Rez(i)->GetCTMatici(k);
      if (m && (m->CTWindow.LowLevel != 0 || m->CTWindow.HighLevel != 0)) return m->CTWindow;
    }
    return {};
  }

  Neighbours At(double z, TTypCTMatice k) const {
    Neighbours n;
    TCTRez *S1 = nullptr, *S2 = nullptr;
    s_.SousediVaha(z, S1, S2, n.w1, n.w2);
    n.M1 = S1 ? S1->GetCTMatici(k) : nullptr;
    n.M2 = S2 ? S2->GetCTMatici(k) : nullptr;
    return n;
  }

  void BuildSectionMatrix(TCTRez& rez, TTypCTMatice k) {
    if (!s_.Rez(0)->GetCTMatici(k)) return;
    const bool sagittal = tr_ == sagitalni;
    // Across the plane: the union of that kind's extents over the transverse slices, or the box.
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    const T3DRect& box = s_.p_3DRect();
    if (boxLimits_ && !T3DRectIsEmpty(box)) {
      lo = sagittal ? box.LB.y : box.LB.x;
      hi = sagittal ? box.RT.y : box.RT.x;
    } else {
      for (int32_t i = 0; i < n_; ++i) {
        const TCTMaticeObjekt* m = s_.Rez(i)->GetCTMatici(k);
        if (!m) continue;
        lo = std::min(lo, sagittal ? m->ZarMM.Bottom : m->ZarMM.Left);
        hi = std::max(hi, sagittal ? m->ZarMM.Top : m->ZarMM.Right);
      }
    }
    TRectR extent = sagittal ? TRectR{zFirst_, hi, zLast_, lo} : TRectR{lo, zLast_, hi, zFirst_};
    auto M = std::make_unique<TCTMaticeObjekt>(extent, TPointR{1, 1});
    extent = M->ZarMM;
    const int32_t rows = M->Rows(), cols = M->Columns();
    if (sagittal) {
      for (int32_t j = 0; j < cols; ++j) {
        const Neighbours nb = At(extent.Left + j, k);
        for (int32_t i = 0; i < rows; ++i)
          M->Matice[size_t(i)][size_t(j)] = Blend(nb.w1, nb.M1, nb.w2, nb.M2, {sr_, extent.Bottom + i});
      }
    } else {
      for (int32_t i = 0; i < rows; ++i) {
        const Neighbours nb = At(extent.Top - i, k);
        auto& row = M->Matice[size_t(i)];
        for (int32_t j = 0; j < cols; ++j) row[size_t(j)] = Blend(nb.w1, nb.M1, nb.w2, nb.M2, {extent.Left + j, sr_});
      }
    }
    bottom_ = extent.Bottom;
    top_ = extent.Top;
    M->CTWindow = Window(k);
    rez.SetCTMatici(std::move(M), k);
  }

  void BuildTransverseMatrices(TCTRez& rez, const std::vector<TTypCTMatice>& kinds) {
    TCTRez *S1 = nullptr, *S2 = nullptr;
    double w1 = 0, w2 = 0;
    s_.SousediVaha(sr_, S1, S2, w1, w2);
    for (TTypCTMatice k : kinds) {
      const TCTMaticeObjekt* M1 = S1 ? S1->GetCTMatici(k) : nullptr;
      const TCTMaticeObjekt* M2 = S2 ? S2->GetCTMatici(k) : nullptr;
      if (!M1 || !M2) continue;
      TCTWindow window = Window(k);
      if (window.LowLevel == 0 && window.HighLevel == 0) window = M1->CTWindow;
      const TPointR px{std::max(M1->PixelSize.X, M2->PixelSize.X), std::max(M1->PixelSize.Y, M2->PixelSize.Y)};
      auto M = std::make_unique<TCTMaticeObjekt>(UnionRectR(M1->ZarMM, M2->ZarMM), px);
      const TRectR extent = M->ZarMM;
      for (int32_t i = 0; i < M->Rows(); ++i) {
        auto& row = M->Matice[size_t(i)];
        for (int32_t j = 0; j < M->Columns(); ++j)
          row[size_t(j)] = Blend(w1, M1, w2, M2, {extent.Left + j * px.X, extent.Bottom + i * px.Y});
      }
      M->CTWindow = window;
      rez.SetCTMatici(std::move(M), k == CTM_AHE ? CTM_R : k);
    }
  }

  // Between transverse slices the outline is blended from its neighbours; a structure with nothing
  // to blend still gets its (empty) outline, so every structure of the set has one.
  void InterpolatedOutline(TCTRez& rez, const QString& name) const {
    auto contour = std::make_unique<TObrysStruktury>(name, true, false, s_.InterpolovanyObrys(sr_, false, name));
    rez.PridejObrysStruktury(contour);
  }

  // The cutting line of the plane in a transverse slice.
  ArrayOfRPoints Line() const {
    const double c = Round(sr_);
    return tr_ == sagitalni ? ArrayOfRPoints{{c, 0}, {0, 1}} : ArrayOfRPoints{{0, c}, {1, 0}};
  }

  // Crossings of a transverse curve at z with the cutting line, moved into the new plane.
  ArrayOfRPoints Crossings(const ArrayOfRPoints& curve, double z) const {
    ArrayOfRPoints pts = PrusecikyPrimkySObrysem(curve, Line(), false);
    for (TPointR& p : pts) {
      if (tr_ == frontalni)
        p.Y = top_ - (z - bottom_);
      else
        p.X = Round(z);
    }
    return pts;
  }

  static const TObrysStruktury* WithCurves(const TCTRez* r, const QString& name) {
    const TObrysStruktury* o = r ? r->ZiskejObrysStruktury(name) : nullptr;
    return o && o->PocetKrivek() > 0 ? o : nullptr;
  }

  // Every outline of every curve number is kept: the first under its number, the others under
  // new numbers after all the structure's numbers.
  void OutlinesPerCurveNumber(TCTRez& rez, const QString& name) {
    const TSchemaKrivekStruktury scheme = s_.ZjistiSchemaKrivek(name, true);
    std::unique_ptr<TObrysStruktury> contour;
    std::vector<ArrayOfRPoints> extra;
    int32_t highest = 0;
    for (int32_t id : scheme.Index) highest = std::max(highest, id);
    for (int32_t id : scheme.Index) {
      D2ArrayOfRPoints rows;
      for (int32_t i = 0; i < s_.PocetRezu(); ++i) {
        const TCTRez* r = s_.Rez(i);
        if (const TObrysStruktury* o = WithCurves(r, name)) rows.push_back(Crossings(o->VyberKrivku(id), r->Souradnice_p()));
      }
      bool pairs = false;
      const D2ArrayOfRPoints outlines = RekonstrukceObrysuZPolePruseciku(rows, true, pairs);
      if (outlines.empty()) continue;
      if (!contour) contour = std::make_unique<TObrysStruktury>(name, false, false);
      contour->PridaniKrivky(outlines[0], id);
      for (size_t n = 1; n < outlines.size(); ++n) extra.push_back(outlines[n]);
    }
    for (const ArrayOfRPoints& o : extra) contour->PridaniKrivky(o, ++highest);
    if (contour) rez.PridejObrysStruktury(contour);
  }

  void OutlinesPerSlice(TCTRez& rez, const QString& name) {
    std::unique_ptr<TObrysStruktury> contour;
    D2ArrayOfRPoints rows;
    for (int32_t i = 0; i < n_; ++i) {
      const TCTRez* r = s_.Rez(i);
      const TObrysStruktury* o = WithCurves(r, name);
      if (!o) continue;
      ArrayOfRPoints all;
      for (int32_t c = 0; c < o->PocetKrivek(); ++c) all = ConcatPointArrays(all, o->Krivka(c).BodyKrivky);
      rows.push_back(Crossings(all, r->Souradnice_p()));
      if (!contour) {
        contour = o->Copy();
        if (!contour) throw EVemraError("An outline could not be copied");
        contour->ZrusKrivky();
        contour->setCara_p(false);
      }
    }
    if (!contour) return;
    bool pairs = false;
    const D2ArrayOfRPoints outlines = RekonstrukceObrysuZPolePruseciku(rows, true, pairs);
    if (outlines.empty()) return;
    for (const ArrayOfRPoints& o : outlines) contour->PridaniKrivky(o, 0);
    rez.PridejObrysStruktury(contour);
  }

  const TCTStudy& s_;
  TypRoviny tr_;
  double sr_;
  bool boxLimits_;
  int32_t n_ = 0;
  double zFirst_ = 0, zLast_ = 0, bottom_ = 0, top_ = 0;
};

}  // namespace

std::unique_ptr<TCTRez> TCTStudy::RekonstrukceRezu(TypRoviny TR, double SR, bool ZobrStr, const TKombinaceMatic& TKM) {
  try {
    return SliceReconstruction(*this, TR, SR, false).Build(KindsOf(TKM), ZobrStr, true);
  } catch (const std::exception& e) {
    ReportError("Class", "TCTStudy", "Function", "RekonstrukceRezu", e.what());
    return nullptr;
  }
}

std::unique_ptr<TCTRez> TCTStudy::RekonstrukceRezu(TypRoviny TR, double SR, bool ZobrStr, const TSchemaKukatka& SchK) {
  try {
    return SliceReconstruction(*this, TR, SR, true).Build(KindsOf(SchK, TR), ZobrStr, false);
  } catch (const std::exception& e) {
    ReportError("Class", "TCTStudy", "Function", "RekonstrukceRezu", e.what());
    return nullptr;
  }
}
