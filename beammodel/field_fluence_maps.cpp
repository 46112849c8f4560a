/*
 * Builds relative fluence maps of photon fields cell by cell. Each map call prepares the wedge
 * parameters and leaf openings, derives the equivalent field size, and builds the lateral profiles
 * and edge factors. It then fills the map through FillMap with a per-cell product of the wedge
 * factor, the edge or leaf factor, and the block factor. An OpeningsRelease guard releases the
 * leaf openings on every exit, and any negative cell value or caught exception turns the whole
 * result into nullptr.
 */
#include "beammodel/field_fluence_maps.h"

#include "beammodel/block_mlc_factors.h"
#include "beammodel/edge_fluence.h"
#include "beammodel/mlc_fluence_openings.h"
#include "beammodel/photon_model.h"
#include "beammodel/wedge_factors.h"
#include "machines/blocks.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// The leaf set loses its openings when a map call ends, whatever the outcome.
class OpeningsRelease {
 public:
  explicit OpeningsRelease(TMLeaf* L) : L_(L) {}
  // Runs on every return and after exceptions caught inside the call; a null leaf set is accepted.
  ~OpeningsRelease() {
    if (L_) L_->UvolniOtvory();
  }
  OpeningsRelease(const OpeningsRelease&) = delete;
  OpeningsRelease& operator=(const OpeningsRelease&) = delete;

 private:
  TMLeaf* L_;
};

// The field widened along the leaves to where the leaves open (vX1 and vX2 lie on the travel
// axis of the leaf frame).
TRozmeryPole WithLeaves(const TRozmeryPole& RP, const TMLeaf& L) {
  TRozmeryPole F = RP;
  // vX1 and vX2 are negated to become Y values; either way each edge only moves outward: Y1 up, Y2
  // down, X1 left, X2 right.
  if (LeavesAlongY(L)) {
    F.Y1 = std::max(RP.Y1, -L.vX1);
    F.Y2 = std::min(RP.Y2, -L.vX2);
    return F;
  }
  F.X1 = std::min(RP.X1, L.vX1);
  F.X2 = std::max(RP.X2, L.vX2);
  return F;
}

// Fills every cell, bottom row first, left to right, with Cell(centre); false as soon as a
// cell fails (a negative value).
template <class CellFn>
bool FillMap(TFluencniMapa& map, CellFn&& Cell) {
  for (size_t i = 0; i < map.Mapa.size(); ++i) {
    std::vector<double>& row = map.Mapa[i];
    for (size_t j = 0; j < row.size(); ++j) {
      const double v = Cell(map.GetPoint(int32_t(i), int32_t(j)));
      if (v < 0) return false;
      row[j] = v;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TFluencniMapa> VFM(const TModelzareniX& M, const TRozmeryPole& RP, double Grid) {
  // Y1 is the top edge and has the larger value, so the margin is added to it and subtracted from
  // Y2: RP {-50, 50, 50, -50} with VnePole 10 becomes {-60, 60, 60, -60}.
  const double m = M.VnePole;
  return std::make_unique<TFluencniMapa>(TRozmeryPole{RP.X1 - m, RP.X2 + m, RP.Y1 + m, RP.Y2 - m}, Grid);
}

std::unique_ptr<TFluencniMapa> VytvorFluencniMapu(const TModelzareniX& M, const TRozmeryPole& RP, const TKlFiltr* Kl,
                                                  TMLeaf* MLf, const TBlocks* Blk, double Grid) {
  const OpeningsRelease release(MLf);
  try {
    if (M.OpModF.empty()) return nullptr;
    std::unique_ptr<TParProVypKl> wedge;
    if (Kl) {
      wedge = VytvorParProVypKl(M, *Kl, RP);
      if (!wedge) return nullptr;
    }
    // Blocks given to a model without MFBloku end the call.
    if (Blk && !M.MFBloku) return nullptr;
    TRozmeryPole F = RP;
    double EC;
    if (MLf) {
      // A preparation that fails half-way would leave openings without their profiles.
      if (!PripravOtvory(M, *MLf, RP, false) || MLf->Otvory.empty()) return nullptr;
      F = WithLeaves(RP, *MLf);
      EC = MLf->ECtv;
    } else {
      // Without leaves the equivalent size is 2AB / (A + B): a 100 x 200 mm field gives 40000 /
      // 300 = 133.3 mm.
      const double A = RP.X2 - RP.X1, B = RP.Y1 - RP.Y2;
      EC = 2 * A * B / (A + B);
    }
    // The lateral profiles and the edge factors come from the jaw field RP, while the map covers
    // the leaf-widened field F.
    const std::unique_ptr<TFlPrfLP> LP = VytvorFlPrfLP(M, RP, EC, Kl);
    if (!LP) return nullptr;
    auto map = VFM(M, F, Grid);
    const TVemraList* blocks = Blk ? &Blk->KolBloku_p() : nullptr;
    const TFieldEdgeFactors edges(M, RP, Kl, *LP, MLf);
    std::optional<TMLCFactors> leaves;
    if (MLf) leaves.emplace(*MLf);
    // A negative factor from any source marks the cell as failed; otherwise the wedge factor
    // multiplies the smaller of the edge (or leaf) factor and the block factor.
    const bool filled = FillMap(*map, [&](const TPointR& P) {
      const double W = GetWedgeFactor(M, Kl, P, wedge.get());
      const double E = edges.At(P);
      if (E < 0 || W < 0) return -1.0;
      const double B = Blk ? GetBlockFactor(M, blocks, P, 1000) : 1.0;
      if (B < 0) return -1.0;
      if (!MLf) return W * std::min(E, B);
      // The leaf factor is read in the leaf frame and takes the edge factor E as its input.
      const double L = leaves->At(ToLeafFrame(*MLf, P), E);
      return L < 0 ? -1.0 : W * std::min(L, B);
    });
    if (!filled) return nullptr;
    return map;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TFluencniMapa> VytvorFluencniMapuSlW(const TModelzareniX& M, const TRozmeryPole& RP, TMLeaf& MLf,
                                                     double /*Grid*/) {
  const OpeningsRelease release(&MLf);
  try {
    if (M.OpModF.empty()) return nullptr;
    if (!PripravOtvory(M, MLf, RP, true) || MLf.Otvory.empty()) return nullptr;
    // The map covers the leaf-widened field with 1 mm cells; the profiles take the leaves' ECtv,
    // and no wedge or blocks enter the cells.
    auto map = VFM(M, WithLeaves(RP, MLf), 1);
    const std::unique_ptr<TFlPrfLP> LP = VytvorFlPrfLP(M, RP, MLf.ECtv, nullptr);
    if (!LP) return nullptr;
    const TFieldEdgeFactors edges(M, RP, nullptr, *LP, &MLf);
    TMLCFactors leaves(MLf);
    const bool filled = FillMap(*map, [&](const TPointR& P) {
      const double W = GetWedgeFactor(M, nullptr, P, nullptr);
      const double E = edges.At(P);
      if (E < 0 || W < 0) return -1.0;
      const double L = leaves.At(ToLeafFrame(MLf, P), E);
      return L < 0 ? -1.0 : W * L;
    });
    if (!filled) return nullptr;
    return map;
  } catch (const std::exception&) {
    return nullptr;
  }
}
