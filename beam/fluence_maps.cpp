// The fluence maps a dose calculation starts from: the beam's own map, the per-segment and
// per-interval maps of its segment sequence (made in parallel, each iteration writing only its
// own slot), the envelope of a sequence's segments, the divergence factor and the depth of the
// dose maximum on the central axis.

#include "beam/beam.h"
#include "beammodel/electron_model.h"
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/parallel_for.h"
#include "core/shared_procedures.h"
#include "core/stream.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kUnset = -4294967295.0;
constexpr int32_t kIconInformation = 1;

// The field a beam model receives: edge coordinates, not openings.
TRozmeryPole EdgeField(const TRozmeryPole& r) { return {-r.X1, r.X2, r.Y1, -r.Y2}; }

const TOzrJednotka& UnitOf(const TBeam& b) {
  if (!b.OzrJed) throw EVemraError("The beam has no treatment unit");
  return *b.OzrJed;
}

const TModelzareniX& PhotonModelOf(const TBeam& b) {
  const auto* m = dynamic_cast<const TModelzareniX*>(UnitOf(b).ModelSvazku_p());
  if (!m) throw EVemraError("The treatment unit has no photon beam model");
  return *m;
}

const TModelZareniE& ElectronModelOf(const TBeam& b) {
  const auto* m = dynamic_cast<const TModelZareniE*>(UnitOf(b).ModelSvazku_p());
  if (!m) throw EVemraError("The treatment unit has no electron beam model");
  return *m;
}

void ShowInformation(const QString& text) { VmRMessageBox(text, QString(), 0, kIconInformation, -1, -1); }

}  // namespace

// The beam's own map is rebuilt from scratch on each call. An arc (KYV) with a segment sequence
// keeps no map of its own, because its maps are built per interval by CreateFluenceMapForIMRT. Any
// exception leaves FluencniMapa null and is only logged, so callers must test the map afterwards,
// as BodMaximaNaCP does.
void TBeam::CreateFluenceMap() {
  try {
    if (TechnikaOzareni == KYV && IMRTSequence) {
      FluencniMapa.reset();
      return;
    }
    // The old map is dropped before building, so a map that fails part-way never leaves a stale
    // one behind.
    FluencniMapa.reset();
    const TOzrJednotka& unit = UnitOf(*this);
    const TRozmeryPole& r = Kolimace.Rozmer;
    if (unit.Zareni_p() == elektrony) {
      const TModelZareniE& model = ElectronModelOf(*this);
      constexpr double grid = 2;
      auto map = std::make_unique<TFluencniMapa>(EdgeField(r), grid);
      const TVemraList* blocks = Blocks ? &Blocks->KolBloku_p() : nullptr;
      // The loops run Bottom..Top and Left..Right inclusive, and i and j index Mapa directly.
      for (int32_t i = map->PXRect.Bottom; i <= map->PXRect.Top; ++i) {
        for (int32_t j = map->PXRect.Left; j <= map->PXRect.Right; ++j) {
          // The sample point is the cell centre, half a grid step in from the cell's lower-left
          // corner. With grid 2 and j = 0 it lies 1 from MMRect.Left.
          const TPointR p{map->MMRect.Left + (j + 0.5) * map->Grid.X, map->MMRect.Bottom + (i + 0.5) * map->Grid.X};
          const double v = model.FluenceModifBloky(blocks, p, 1000);
          // The model's failure value must not become a cell of the map.
          if (v < 0) throw EVemraError("Function \"FluenceModifBloky\" fault");
          map->Mapa[size_t(i)][size_t(j)] = v;
        }
      }
      FluencniMapa = std::move(map);
      return;
    }
    const TModelzareniX& model = PhotonModelOf(*this);
    const double W = r.X1 + r.X2, H = r.Y1 + r.Y2;
    // The equivalent square is 2WH/(W+H), and it is 0 for an empty field. For a 40 x 40 opening it
    // is 40, so the grid is 1. For 100 x 60 it is 12000/160 = 75, so the grid is 2.
    const double equivalentSquare = W + H > 0 ? 2 * W * H / (W + H) : 0;
    const double grid = equivalentSquare <= 50 ? 1.0 : 2.0;
    // The map builder gets its own leaf set from Kopie, not the beam's MLeaf.
    std::unique_ptr<TMLeaf> leaves = MLeaf ? MLeaf->Kopie() : nullptr;
    auto map = VytvorFluencniMapu(model, EdgeField(r), Klin.get(), leaves.get(), Blocks.get(), grid);
    // A null map from VytvorFluencniMapu is the builder's failure signal.
    if (!map) throw EVemraError("Function \"VytvorFluencniMap\" fault ! ");
    FluencniMapa = std::move(map);
  } catch (const std::exception& e) {
    FluencniMapa.reset();
    error_output::WriteLine(std::string("class: TBeam, method: CreateFluenceMap; error: ") + e.what());
  }
}

// Returns true without building anything when there is no sequence or its weight list is empty.
// The beam's own map is always cleared, since a sequence is calculated only from its per-segment
// or per-interval maps. Returns false after any failure, and then no sequence map is kept.
bool TBeam::CreateFluenceMapForIMRT() {
  try {
    FluencniMapa.reset();
    if (!IMRTSequence || IMRTSequence->WSegs.empty()) return true;
    TIMRTSequence& seq = *IMRTSequence;
    // Maps from an earlier run are released before the slots are resized. Otherwise a slot this
    // pass leaves empty, such as a zero-weight interval, could still hold an old map.
    seq.UvolniFMS();
    const int32_t n = seq.PocetSeg;
    const TModelzareniX& model = PhotonModelOf(*this);
    std::string failure;
    bool ok = true;
    if (seq.Dynamicky) {
      const double Grd = 1.0;
      // A dynamic sequence needs at least two control points to form an interval. With fewer, FMS
      // stays empty and the result is still true.
      if (n < 2) return true;
      // Slot i holds the interval that ends at control point i + 1. With 5 control points there
      // are 4 slots, and slot 0 is built from control point 1.
      seq.FMS.resize(size_t(n - 1));
      ok = ParallelFor(
          size_t(n - 1),
          [&](size_t i) {
            const int32_t s = int32_t(i) + 1;
            // A zero-weight control point leaves its slot null; the superposition routines skip
            // null maps.
            if (seq.WSegs.at(size_t(s)) > 0) {
              seq.FMS[i] = VypocetFM_SlW_seg(s, Grd, i == 0);
              if (!seq.FMS[i]) throw EVemraError("Error: function VypocetFM_SlW_seg (seg " + std::to_string(s) + ")");
            }
          },
          0, &failure);
    } else {
      if (!MLeaf || !MLeaf->MLC) throw EVemraError("The beam has no leaf set for its segments");
      TMLC& mlc = *MLeaf->MLC;
      // A negative segment count is treated as 0.
      seq.FMS.resize(size_t(std::max(n, 0)));
      ok = ParallelFor(
          size_t(std::max(n, 0)),
          [&](size_t a) {
            // Each iteration builds its own leaf set from the shared MLC, so no two threads write
            // the same leaves. The map uses grid 1, with no wedge and no blocks.
            TMLeaf leaves(mlc);
            leaves.TMLK.banks[0] = seq.TMLK.at(a).banks[0];
            leaves.TMLK.banks[1] = seq.TMLK.at(a).banks[1];
            auto map = VytvorFluencniMapu(model, EdgeField(seq.Kolimace.at(a).Rozmer), nullptr, &leaves, nullptr, 1.0);
            if (!map) throw EVemraError("Calculation of \"FMS\" fault !");
            seq.FMS[a] = std::move(map);
          },
          0, &failure);
    }
    if (!ok) throw EVemraError(failure);
    return true;
  } catch (const std::exception& e) {
    // A sequence with some maps missing would be calculated with those segments silently
    // delivering nothing: it keeps none.
    if (IMRTSequence) IMRTSequence->UvolniFMS();
    error_output::WriteLine(std::string("Class: TBeam, method: CreateFluenceMapForIMRT; Error: ") + e.what());
    return false;
  }
}

// Forms the envelope of all segments. Each leaf row takes the largest position any segment has in
// that bank, and each jaw takes its largest value. For example, bank-0 row 3 at 10 in one segment
// and 25 in another gives 25. The leaves are left alone unless TMLK has an entry for every
// segment, and the jaws likewise unless Kolimace does.
void TBeam::SjednoceniSegmetu() {
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) return;
  const TIMRTSequence& seq = *IMRTSequence;
  const size_t n = size_t(seq.PocetSeg);
  if (MLeaf && seq.TMLK.size() >= n) {
    const size_t pairs = MLeaf->TMLK.banks[0].size();
    PTMLK widest;
    // Every row starts at kUnset so that the first segment's value replaces it. A row no segment
    // reaches keeps kUnset.
    widest.banks[0].assign(pairs, kUnset);
    widest.banks[1].assign(MLeaf->TMLK.banks[1].size(), kUnset);
    for (size_t s = 0; s < n; ++s) {
      for (int b = 0; b < 2; ++b) {
        const auto& bank = seq.TMLK[s].banks[b];
        // Only the first pairs rows are merged, bounded by each segment's bank length.
        for (size_t i = 0; i < pairs && i < bank.size() && i < widest.banks[b].size(); ++i)
          widest.banks[b][i] = std::max(widest.banks[b][i], bank[i]);
      }
    }
    MLeaf->TMLK = std::move(widest);
  }
  if (seq.Kolimace.size() >= n) {
    TRozmeryPole r{kUnset, kUnset, kUnset, kUnset};
    for (size_t s = 0; s < n; ++s) {
      const TRozmeryPole& k = seq.Kolimace[s].Rozmer;
      r.X1 = std::max(r.X1, k.X1);
      r.X2 = std::max(r.X2, k.X2);
      r.Y1 = std::max(r.Y1, k.Y1);
      r.Y2 = std::max(r.Y2, k.Y2);
    }
    Kolimace.Rozmer = r;
  }
}

// The divergence factor is OK plus the central-axis path from entry to exit point, divided by the
// unit's reference SSD. For example, OK 900, a path of 200 and SSD 1000 give 1.1.
double TBeam::FaktorDiv() const {
  const double ssd = OzrJed ? OzrJed->SSDr() : 0;
  return (OK + BodVystupuCP[0].DistanceFrom(BodVstupuCP[0])) / ssd;
}

// Builds a depth-dose table on the central axis in whole steps of depth and chooses a depth. It
// returns the point that lies that far beyond the entry point along the beam. hloubka is both
// input and output. On any failure the result is all kUnset, JeToMaximum stays false and the error
// is logged.
T3DPointR TBeam::BodMaximaNaCP(double& hloubka, bool& JeToMaximum) {
  T3DPointR result{kUnset, kUnset, kUnset};
  JeToMaximum = false;
  try {
    const TOzrJednotka& unit = UnitOf(*this);
    std::vector<double> table;
    const bool electrons = unit.Zareni_p() == elektrony;
    if (electrons) {
      const TModelZareniE& model = ElectronModelOf(*this);
      // The electron table covers 1.5 times Rextr, rounded. For Rextr 40 that gives depths 0..59.
      const int32_t N = Round(1.5 * model.Rextr);
      const bool Kruh = Aplikator && Aplikator->TvarApl == 2;
      const TPointR size{Kolimace.Rozmer.X1 + Kolimace.Rozmer.X2, Kolimace.Rozmer.Y1 + Kolimace.Rozmer.Y2};
      for (int32_t d = 0; d < N; ++d) {
        const double v = model.Dcp(size, d, OK + d, (OK + d) / OK, Kruh);
        if (v < 0) throw EVemraError("Depth dose at " + std::to_string(d) + " mm cannot be computed");
        table.push_back(v);
      }
    } else {
      const TModelzareniX& model = PhotonModelOf(*this);
      // The photon map is built lazily. CreateFluenceMap swallows its own errors, so the map is
      // tested again on the next line.
      if (!FluencniMapa) CreateFluenceMap();
      if (!FluencniMapa) throw EVemraError("Calculation fluence map fault");
      // d0 is the normalising distance: SSD plus Href when the unit's GED is _SSDg, otherwise SSD
      // alone.
      const double d0 = unit.GED_p() == _SSDg ? unit.SSDr() + unit.Href_p() : unit.SSDr();
      for (int32_t d = 0; d < 300; ++d) {
        const double primary = model.PrRad(Klin.get(), d, TPointR{0, 0}, *FluencniMapa);
        const double scatter = model.ScrRad(d, TPointR{0, 0}, unit.SSDr() / (OK + d), *FluencniMapa, 10);
        if (scatter == kDoseFailure) throw EVemraError("Depth dose at " + std::to_string(d) + " mm cannot be computed");
        // The dose is weighted by the inverse square of the distance. With d0 = 1000, OK = 1000
        // and d = 100, q = 1000/1100 and q² ≈ 0.826.
        const double q = d0 / (OK + d);
        table.push_back(q * q * (primary + scatter));
      }
    }
    if (table.empty()) throw EVemraError("Empty depth-dose table");
    int32_t imax = 0;
    // A strict comparison keeps the shallowest of equal maxima.
    for (size_t d = 1; d < table.size(); ++d)
      if (table[d] > table[size_t(imax)]) imax = int32_t(d);

    const int32_t last = int32_t(table.size()) - 1;
    // A hloubka of -1, within tolerance, asks for the depth of the maximum.
    if (std::abs(hloubka + 1) <= 1e-10) {
      hloubka = imax;
    } else if (!std::isfinite(hloubka) || hloubka < 0 || Round(hloubka) > last) {
      ShowInformation(LanguageText(2491));
      hloubka = imax;
    } else if (electrons && table[size_t(Round(hloubka))] < 0.85) {
      ShowInformation(LanguageText(2490));
      hloubka = imax;
    }
    // The comparison is exact, so a requested depth that equals imax also counts as the maximum.
    JeToMaximum = hloubka == imax;
    const T3DPointR dir = SmerKeZdroji(Uhel.PocG, Uhel.PocStul);
    const T3DPointR& e = BodVstupuCP[0];
    // dir points toward the source, so subtracting hloubka·dir moves from the entry point deeper
    // along the central axis.
    result = {e.x - hloubka * dir.x, e.y - hloubka * dir.y, e.z - hloubka * dir.z};
  } catch (const std::exception& ex) {
    result = {kUnset, kUnset, kUnset};
    error_output::WriteLine(std::string("unit: YBeam, method: BodMaximaNaCP:; Error: ") + ex.what());
  }
  return result;
}
