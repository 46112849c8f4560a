// Margin structures: a new structure's outlines from target structures grown or shrunk, minus
// ROI structures grown or shrunk, cut to restricting structures or to the body. Two builders:
// on 3D margin matrices with the margin workers, or slice by slice from surfaces.

#include "structures/margin_structures.h"
#include "structures/margin_engine.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/points.h"
#include "geometry/prepared_contour.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Start bounds of an empty box: the first Add or AddZ replaces them.
constexpr double kStartBox = 4294967295.0;

void ReportDoplnPovrch(std::string_view message) { ReportError("Class", "TCTStudy", "method", "DoplnPovrch", message); }

// Everything a call is given, checked before anything is built.
void CheckInput(const TCTStudy& study, const TStructura& Struct, const std::vector<std::pair<const TLem*, const TID_Data*>>& roles,
                const std::vector<int32_t>& CRS) {
  const TStructury* set = study.Struktury_p();
  bool held = false;
  // Matched by address; with no structure set nothing is held and the call is refused.
  for (int32_t i = 0; set && i < set->Count() && !held; ++i) held = set->Struktura(i) == &Struct;
  if (!held) throw std::invalid_argument("The new structure does not belong to the study's structure set");
  for (const auto& [lem, ids] : roles) {
    // Each margin list must have exactly one margin per structure of its role.
    if (lem->size() != ids->size()) throw std::invalid_argument("Margin and structure lists differ in length");
    for (const TDvojiceBodu3DR& m : *lem) {
      for (const T3DPointR& p : m) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
          throw std::invalid_argument("Margin is not a finite number");
        }
      }
    }
  }
  const int32_t nTr = study.GetNumberTrCT();
  // CRS entries are study slice indices, later matched against the positions that MarginSlices
  // records.
  for (int32_t s : CRS) {
    if (s < 0 || s >= nTr) throw std::invalid_argument("Slice index " + std::to_string(s) + " names no transverse slice");
  }
}

// Each of the six components within 0.01 counts as zero; a lone zero-margin target is then copied
// rather than computed.
bool Zero(const TDvojiceBodu3DR& m) {
  for (const T3DPointR& p : m) {
    if (std::fabs(p.x) > 0.01 || std::fabs(p.y) > 0.01 || std::fabs(p.z) > 0.01) return false;
  }
  return true;
}

TObrysStruktury& OutlineOf(TCTRez& rez, const QString& ID) {
  TObrysStruktury* outline = rez.ZiskejObrysStruktury(ID);
  if (!outline) {
    auto created = std::make_unique<TObrysStruktury>(ID, true, false, std::make_unique<TVemraList>());
    outline = created.get();
    rez.PridejObrysStruktury(created);
  }
  return *outline;
}

// The target's curves, interpolated ones included, under their own numbers.
void CopyCurves(TCTStudy& study, const QString& source, const QString& dest) {
  // A curve number is copied onto slice s only when s falls inside one of that curve's runs (X to
  // Y, both included).
  const TSchemaKrivekStruktury scheme = study.ZjistiSchemaKrivek(source, false);
  for (int32_t s = scheme.Min; s <= scheme.Max; ++s) {
    TCTRez* rez = study.Rez(s);
    if (!rez) continue;
    for (size_t k = 0; k < scheme.Index.size(); ++k) {
      const bool inRun = std::any_of(scheme.Usek[k].begin(), scheme.Usek[k].end(),
                                     [s](const TPoint& r) { return r.X <= s && s <= r.Y; });
      if (!inRun) continue;
      const ArrayOfRPoints curve = rez->ZiskejKrivkuStruktury(source, scheme.Index[k]);
      if (!curve.empty()) OutlineOf(*rez, dest).PridaniKrivky(curve, scheme.Index[k]);
    }
  }
}

struct TBox {
  double x0 = kStartBox, y0 = kStartBox, z0 = kStartBox;
  double x1 = -kStartBox, y1 = -kStartBox, z1 = -kStartBox;
  // Only x decides emptiness; callers test z0 > z1 on their own, since Add and AddZ fill separate
  // axes.
  bool Empty() const { return x0 > x1; }
  void Add(const TRectR& r) {
    x0 = std::min(x0, r.Left);
    x1 = std::max(x1, r.Right);
    y0 = std::min(y0, r.Bottom);
    y1 = std::max(y1, r.Top);
  }
  void AddZ(double z) {
    z0 = std::min(z0, z);
    z1 = std::max(z1, z);
  }
};

// The transverse slices within [z0 - 0.1, z1 + 0.1], in study order, with their positions.
void MarginSlices(const TCTStudy& study, double z0, double z1, TCTStudy::TMarginSlices& list,
                  std::vector<int32_t>& positions) {
  const int32_t nTr = study.GetNumberTrCT();
  for (int32_t s = 0; s < nTr; ++s) {
    TCTRez* rez = study.Rez(s);
    // A missing slice ends the whole build rather than leaving a gap in the list.
    if (!rez) throw std::runtime_error("Slice " + std::to_string(s) + " of the study is missing");
    const double z = rez->Souradnice_p();
    if (z >= z0 - 0.1 && z <= z1 + 0.1) {
      list.push_back(rez);
      // positions[p] is the study index of list[p], which Chosen compares against CRS.
      positions.push_back(s);
    }
  }
}

// `count` matrices over the box at the cell size, every cell 0.8; refused beyond the cell limit.
TArr_2D_DoseField MakeMatrices(size_t count, const TBox& b, double cell, size_t stacks) {
  // Cells per axis: a width of 100 at cell 0.7 gives trunc(142.86) + 1 = 143.
  const double nx = std::trunc((b.x1 - b.x0) / cell) + 1, ny = std::trunc((b.y1 - b.y0) / cell) + 1;
  // stacks only scales this limit (2 for the result matrices, 1 for the work matrices); the
  // negated compare also refuses a NaN size.
  if (!(nx * ny * double(count) * double(stacks) <= double(margin_structures::kMaxMarginCells))) {
    throw std::invalid_argument("Margins too large: the matrices would exceed " +
                                std::to_string(margin_structures::kMaxMarginCells) + " cells");
  }
  TArr_2D_DoseField m;
  for (size_t i = 0; i < count; ++i) {
    m.push_back(std::make_unique<T2D_DoseField>(TPointR{b.x0, b.y0}, T2Dim{uint32_t(nx), uint32_t(ny)}, cell));
    std::fill(m.back()->DoseField.begin(), m.back()->DoseField.end(), 0.8);
  }
  return m;
}

bool Chosen(const std::vector<int32_t>& CRS, int32_t position) {
  // An empty CRS chooses every slice.
  return CRS.empty() || std::find(CRS.begin(), CRS.end(), position) != CRS.end();
}

// One region given by curves read even-odd, with the sampled points of its boundary.
struct TRegion {
  std::vector<PreparedContour> curves;
  std::vector<TRectR> boxes;
  ArrayOfRPoints samples;

  explicit TRegion(const D2ArrayOfRPoints& K, bool sample = false) {
    for (const ArrayOfRPoints& c : K) {
      // Curves under 3 points form no area and are skipped.
      if (c.size() < 3) continue;
      boxes.push_back(BoundingRectR(c));
      curves.emplace_back(c, int(c.size()) - 1);
      if (sample) {
        const ArrayOfRPoints s = ObrysEkvidistBodu(c, 0);
        samples.insert(samples.end(), s.begin(), s.end());
      }
    }
  }
  bool Inside(const TPointR& P) const {
    bool in = false;
    for (size_t k = 0; k < curves.size(); ++k) {
      // Even-odd: each curve containing P toggles the answer, so a curve lying inside another cuts
      // a hole; the box test skips most curves cheaply.
      if (PointInRectR(boxes[k], P) && curves[k].Inside(P)) in = !in;
    }
    return in;
  }
  // No sampled point closer than d (strict) or within d (inclusive).
  bool FarFrom(const TPointR& P, double d, bool inclusive) const {
    const double d2 = d * d;
    // Squared distances avoid a root; with no samples every point counts as far.
    for (const TPointR& s : samples) {
      const double q = (s.X - P.X) * (s.X - P.X) + (s.Y - P.Y) * (s.Y - P.Y);
      if (inclusive ? q <= d2 : q < d2) return false;
    }
    return true;
  }
};

// The regions of one surface layer: its traced outlines as one region, each cap as its own.
std::vector<TRegion> LayerRegions(const margin_structures::TSurface& s, size_t l) {
  std::vector<TRegion> regions;
  const D2ArrayOfRPoints& curves = s.Obalka.Povrch[l];
  // The first RegionCurves[l] curves, clamped to the layer's count, are read together; for 3
  // curves with RegionCurves 2 the regions are {c0, c1} and {c2}.
  const size_t n = std::min(s.RegionCurves[l], curves.size());
  regions.emplace_back(D2ArrayOfRPoints(curves.begin(), curves.begin() + long(n)));
  for (size_t k = n; k < curves.size(); ++k) regions.emplace_back(D2ArrayOfRPoints{curves[k]});
  return regions;
}

template <class Visit>
void ForCells(T2D_DoseField& M, Visit visit) {
  // Every cell is visited with its centre point, and its value is passed by reference so visit can
  // set it.
  for (size_t k = 0; k < M.DoseField.size(); ++k) visit(M.DoseField[k], M.GetPixel(int32_t(k)));
}

// The first list slice within 0.1 mm of z that `accept` takes; -1 when none.
template <class Accept>
int32_t ListSliceAt(const TCTStudy::TMarginSlices& list, double z, Accept accept) {
  for (size_t p = 0; p < list.size(); ++p) {
    const double zs = list[p]->Souradnice_p();
    // Slices are tried in list order, and accept sees the slice's own z, not the layer's.
    if (std::fabs(zs - z) <= 0.1 && accept(zs)) return int32_t(p);
  }
  return -1;
}

}  // namespace

double margin_structures::MatrixCellSize(double dx, double dy) {
  // Either extent decides, so the smaller one rules: dx 100 and dy 200 give 0.7, since 100 < 120.
  if (dx < 80 || dy < 80) return 0.5;
  if (dx < 120 || dy < 120) return 0.7;
  if (dx < 150 || dy < 150) return 1.0;
  return 1.3;
}

void TCTStudy::DoplnPovrch(const TStructura& Struct, const TLem& LemTumPlus, const TLem& LemTumMinus,
                           const TLem& LemROIPlus, const TLem& LemROIMinus, const TID_Data& IDTumPlus,
                           const TID_Data& IDTumMinus, const TID_Data& IDROIPlus, const TID_Data& IDROIMinus,
                           const TID_Data& IDOmez, TProgressBar* PB, TMemo* Memo, const std::vector<int32_t>& CRS) {
  try {
    CheckInput(*this, Struct, {{&LemTumPlus, &IDTumPlus}, {&LemTumMinus, &IDTumMinus}, {&LemROIPlus, &IDROIPlus},
                               {&LemROIMinus, &IDROIMinus}}, CRS);
    const QString& name = Struct.Popis_p();
    // A single target with zero margin and no other role or restriction copies its curves and
    // builds no matrices.
    if (IDTumPlus.size() == 1 && IDTumMinus.empty() && IDROIPlus.empty() && IDROIMinus.empty() && IDOmez.empty() &&
        Zero(LemTumPlus[0])) {
      CopyCurves(*this, IDTumPlus[0], name);
      return;
    }

    TBox box;
    for (const TID_Data* ids : {&IDTumPlus, &IDTumMinus}) {
      for (const QString& ID : *ids) {
        const TSchemaKrivekStruktury scheme = ZjistiSchemaKrivek(ID, false);
        for (int32_t s = scheme.Min; s <= scheme.Max; ++s) {
          const TCTRez* rez = Rez(s);
          const TObrysStruktury* o = rez ? rez->ZiskejObrysStruktury(ID) : nullptr;
          if (!o) continue;
          for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
            if (!o->Krivka(c).BodyKrivky.empty()) box.Add(BoundingRectR(o->Krivka(c).BodyKrivky));
          }
          box.AddZ(rez->Souradnice_p());
        }
      }
    }
    // Only targets, grown or shrunk, set the box; ROIs and restrictions can only remove cells from
    // it.
    if (box.Empty() || box.z0 > box.z1) return;  // no target curve: nothing to add

    // g is the largest grow-target component, never below 0.
    double g = 0;
    for (const TDvojiceBodu3DR& m : LemTumPlus) {
      for (const T3DPointR& p : m) g = std::max({g, p.x, p.y, p.z});
    }
    // The low sides widen by g, the high sides by 2g.
    box.x0 -= g, box.y0 -= g, box.z0 -= g;
    box.x1 += 2 * g, box.y1 += 2 * g, box.z1 += 2 * g;
    if (!CRS.empty()) {
      // With chosen slices, z spans from the first to the last CRS entry as given, plus or minus
      // g; a span under 5 widens by 3 each way, so one slice at z 10 with g 0 gives 7 to 13.
      box.z0 = Rez(CRS.front())->Souradnice_p() - g;
      box.z1 = Rez(CRS.back())->Souradnice_p() + g;
      if (box.z1 - box.z0 < 5) {
        box.z0 -= 3;
        box.z1 += 3;
      }
    }
    const double cell = margin_structures::MatrixCellSize(box.x1 - box.x0, box.y1 - box.y0);
    // Two cells of spare border on every side, after the cell size is chosen from the padded
    // extent.
    box.x0 -= 2 * cell, box.y0 -= 2 * cell, box.x1 += 2 * cell, box.y1 += 2 * cell;

    TMarginSlices list;
    std::vector<int32_t> positions;
    MarginSlices(*this, box.z0, box.z1, list, positions);
    if (list.empty()) return;
    // The result matrices are checked at twice their count; the work matrices are refilled for
    // every structure.
    TArr_2D_DoseField result = MakeMatrices(list.size(), box, cell, 2);
    TArr_2D_DoseField work = MakeMatrices(list.size(), box, cell, 1);

    // Roles run in this order on the same result matrices: both target roles mark cells 1.0, then
    // both ROI roles reset their cells to 0.8, so ROIs are taken away from the targets.
    VypocetLemuStruktur(1, list, LemTumPlus, IDTumPlus, cell, result, work, PB, Memo);
    VypocetLemuStruktur(2, list, LemTumMinus, IDTumMinus, cell, result, work, PB, Memo);
    VypocetLemuStruktur(3, list, LemROIPlus, IDROIPlus, cell, result, work, PB, Memo);
    VypocetLemuStruktur(4, list, LemROIMinus, IDROIMinus, cell, result, work, PB, Memo);
    // Restriction applies only when restricting structures are named; it clears result cells
    // outside them.
    if (!IDOmez.empty() && !OmezeniTelaLemem(IDOmez, list, result, PB, Memo)) {
      throw std::runtime_error("Restriction failed");
    }
    for (size_t p = 0; p < list.size(); ++p) {
      // Only chosen slices get outlines, smoothed with window 3 and with axis-collinear points
      // removed.
      if (Chosen(CRS, positions[p])) OutlineFromMarginMatrix(name, *list[p], *result[p], cell, 3, true);
    }
  } catch (const std::exception& e) {
    // Failures are reported, not rethrown; outlines already added to earlier slices stay.
    ReportDoplnPovrch(e.what());
  }
}

void TCTStudy::DoplnPovrch(const TStructura& Struct, TProgressBar* PB, const TLem& LemTumPlus, const TLem& LemTumMinus,
                           const TLem& LemROIPlus, const TLem& LemROIMinus, const TID_Data& IDTumPlus,
                           const TID_Data& IDTumMinus, const TID_Data& IDROIPlus, const TID_Data& IDROIMinus,
                           bool OmezTelo, TMemo*, const std::vector<int32_t>& CRS) {
  try {
    CheckInput(*this, Struct, {{&LemTumPlus, &IDTumPlus}, {&LemTumMinus, &IDTumMinus}, {&LemROIPlus, &IDROIPlus},
                               {&LemROIMinus, &IDROIMinus}}, CRS);
    const QString& name = Struct.Popis_p();
    // The same short-cut as in the matrix builder, with the body cut standing in for restricting
    // structures.
    if (IDTumPlus.size() == 1 && IDTumMinus.empty() && IDROIPlus.empty() && IDROIMinus.empty() && !OmezTelo &&
        Zero(LemTumPlus[0])) {
      CopyCurves(*this, IDTumPlus[0], name);
      return;
    }

    // Surfaces of the four roles; the shrinking roles take the structures' own outlines. A
    // failed surface ends the call: its builder's line, then ours.
    const TDvojiceBodu3DR none{};
    auto surfaces = [&](const TLem& lem, const TID_Data& ids, bool grow) {
      std::vector<margin_structures::TSurface> out(ids.size());
      for (size_t i = 0; i < ids.size(); ++i) {
        try {
          // Shrinking roles are built with a zero margin, so their surface is the structure's own
          // outline; the shrink is applied below by distance.
          margin_structures::BuildSurface(*this, grow ? lem[i] : none, ids[i], out[i]);
        } catch (const std::exception& e) {
          ReportError("Class", "TCTStudy", "method", "PovrchKolemJedneStruktury", e.what());
          // Rethrown, so the failure is reported twice: once under the surface builder's name here
          // and again by the handler at the end.
          throw;
        }
      }
      return out;
    };
    const auto tumPlus = surfaces(LemTumPlus, IDTumPlus, true);
    const auto tumMinus = surfaces(LemTumMinus, IDTumMinus, false);
    const auto roiPlus = surfaces(LemROIPlus, IDROIPlus, true);
    const auto roiMinus = surfaces(LemROIMinus, IDROIMinus, false);

    TBox box;
    for (const auto* set : {&tumPlus, &tumMinus}) {
      for (const margin_structures::TSurface& s : *set) {
        for (size_t l = 0; l < s.Obalka.Sour.size(); ++l) {
          box.AddZ(s.Obalka.Sour[l]);
          for (const ArrayOfRPoints& c : s.Obalka.Povrch[l]) {
            if (!c.empty()) box.Add(BoundingRectR(c));
          }
        }
      }
    }
    if (box.Empty() || box.z0 > box.z1) return;  // no target layer: nothing to add
    // The box is built from the surfaces' own layers, already grown, so no margin padding is added
    // beyond two cells.
    const double cell = margin_structures::SurfaceCellSize(box.x1 - box.x0, box.y1 - box.y0);
    box.x0 -= 2 * cell, box.y0 -= 2 * cell, box.x1 += 2 * cell, box.y1 += 2 * cell;

    TMarginSlices list;
    std::vector<int32_t> positions;
    MarginSlices(*this, box.z0, box.z1, list, positions);
    if (list.empty()) return;
    TArr_2D_DoseField M = MakeMatrices(list.size(), box, cell, 1);
    // Grown roles accept any list slice near the layer.
    auto any = [](double) { return true; };

    // Grown targets.
    for (const margin_structures::TSurface& s : tumPlus) {
      for (size_t l = 0; l < s.Obalka.Sour.size(); ++l) {
        const int32_t p = ListSliceAt(list, s.Obalka.Sour[l], any);
        if (p < 0) continue;
        const std::vector<TRegion> regions = LayerRegions(s, l);
        ForCells(*M[size_t(p)], [&](double& v, const TPointR& P) {
          for (const TRegion& r : regions) {
            if (r.Inside(P)) {
              // Inside any region of the layer, the cell joins the new structure.
              v = 1.0;
              return;
            }
          }
        });
      }
    }
    // The least and greatest z of a surface's own layers.
    auto range = [](const margin_structures::TSurface& s, double& z1, double& z2) {
      z1 = kStartBox, z2 = -kStartBox;
      for (double z : s.Obalka.Sour) z1 = std::min(z1, z), z2 = std::max(z2, z);
    };
    // Shrunk targets: a cell stays only when no sampled outline point lies closer than d.
    for (size_t i = 0; i < tumMinus.size(); ++i) {
      const margin_structures::TSurface& s = tumMinus[i];
      // Only the first point's x component sets the shrink distance, taken as a magnitude.
      const double d = std::fabs(LemTumMinus[i][0].x);
      double z1, z2;
      range(s, z1, z2);
      for (size_t l = 0; l < s.Obalka.Sour.size(); ++l) {
        // A layer is used only when it lies at least d inside the surface's z range: layers from 0
        // to 20 with d 5 give layers 5 to 15.
        const int32_t p = ListSliceAt(list, s.Obalka.Sour[l], [&](double z) { return z - z1 >= d && z2 - z >= d; });
        if (p < 0) continue;
        const TRegion region(s.Obalka.Povrch[l], true);
        ForCells(*M[size_t(p)], [&](double& v, const TPointR& P) {
          // The cell joins when it is inside and no sampled point lies closer than d.
          if (region.Inside(P) && region.FarFrom(P, d, false)) v = 1.0;
        });
      }
    }
    // Grown ROIs.
    for (const margin_structures::TSurface& s : roiPlus) {
      for (size_t l = 0; l < s.Obalka.Sour.size(); ++l) {
        const int32_t p = ListSliceAt(list, s.Obalka.Sour[l], any);
        if (p < 0) continue;
        const std::vector<TRegion> regions = LayerRegions(s, l);
        ForCells(*M[size_t(p)], [&](double& v, const TPointR& P) {
          // Only cells already in the structure (above 0.8) can be removed.
          if (!(v > 0.8)) return;
          for (const TRegion& r : regions) {
            if (r.Inside(P)) {
              v = 0.8;
              return;
            }
          }
        });
      }
    }
    // Shrunk ROIs: a cell goes only when every sampled outline point lies farther than d.
    for (size_t i = 0; i < roiMinus.size(); ++i) {
      const double d = std::fabs(LemROIMinus[i][0].x);
      double z1, z2;
      range(roiMinus[i], z1, z2);
      // Unlike the other roles, outlines here are read from each list slice within the z range
      // shrunk by d, not from the surface's layers.
      for (size_t p = 0; p < list.size(); ++p) {
        const double z = list[p]->Souradnice_p();
        if (!(z - z1 >= d && z2 - z >= d)) continue;
        const TObrysStruktury* o = list[p]->ZiskejObrysStruktury(IDROIMinus[i]);
        if (!o || o->PocetKrivek() == 0) continue;
        D2ArrayOfRPoints curves;
        for (int32_t c = 0; c < o->PocetKrivek(); ++c) curves.push_back(o->Krivka(c).BodyKrivky);
        const TRegion region(curves, true);
        ForCells(*M[p], [&](double& v, const TPointR& P) {
          // A cell is removed when it is inside the ROI and no sampled point lies within d, the
          // limit itself included.
          if (v > 0.8 && region.Inside(P) && region.FarFrom(P, d, true)) v = 0.8;
        });
      }
    }
    // The body cut, on slices that have a body outline.
    if (OmezTelo) {
      const QString body = Struktury_p()->IDStrukturyTelo();
      // An empty body ID skips the cut; slices with no body outline keep all their cells.
      for (size_t p = 0; !body.isEmpty() && p < list.size(); ++p) {
        const TObrysStruktury* o = list[p]->ZiskejObrysStruktury(body);
        if (!o || o->PocetKrivek() == 0) continue;
        std::vector<PreparedContour> curves;
        for (int32_t c = 0; c < o->PocetKrivek(); ++c) {
          const ArrayOfRPoints& k = o->Krivka(c).BodyKrivky;
          if (!k.empty()) curves.emplace_back(k, int(k.size()) - 1);
        }
        ForCells(*M[p], [&](double& v, const TPointR& P) {
          if (!(v > 0.8)) return;
          for (const PreparedContour& c : curves) {
            // Here any body curve containing P keeps the cell: no even-odd reading.
            if (c.Inside(P)) return;
          }
          v = 0.8;
        });
      }
    }
    for (size_t p = 0; p < list.size(); ++p) {
      // Window 5 and no collinear removal, unlike the matrix builder.
      if (Chosen(CRS, positions[p])) OutlineFromMarginMatrix(name, *list[p], *M[p], cell, 5, false);
    }
  } catch (const std::exception& e) {
    ReportDoplnPovrch(e.what());
  }
}
