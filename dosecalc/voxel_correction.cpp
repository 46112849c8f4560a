// The voxel-based inhomogeneity corrections ETAR and MCKC: the body sampled on a coarse voxel
// grid inside the beam at construction, and at each point an effective scatter density (and for
// X-ray units an effective primary density driving a lateral transport of the primary) from the
// voxels weighted by distance and direction.

#include "dosecalc/calc_beam.h"

#include "beammodel/correction_tables.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Lateral attenuation of the transported primary (per mm) and the bone exponent by TPR20/10.
const TFunkceR kMCkoefTable{{0.67, 0.584}, {0.732, 0.366}, {0.78, 0.249}};
const TFunkceR kKkostTable{{0.571, 0.0}, {0.67, 0.04}, {0.732, 0.1}, {0.78, 0.2}};

constexpr double kRadToDeg = 180 / std::numbers::pi;

// Reads v[a] with a bounds check, so a negative or too-large index throws instead of reading
// outside the table. The same helper serves the angular correction tables and the cosine and sine
// tables.
template <class V>
double Entry(const V& v, int32_t a, const char* what) {
  if (a < 0 || size_t(a) >= v.size()) throw EVemraError(std::string("The correction table has no ") + what + " entry for that angle");
  return v[size_t(a)];
}

}  // namespace

// Both lookups interpolate over the whole table, passing the index of its last entry.
double MCkoefAt(double TPR20_10) { return InterpolateFunkceR(kMCkoefTable, int(kMCkoefTable.size()) - 1, TPR20_10); }
double K_kostAt(double TPR20_10) { return InterpolateFunkceR(kKkostTable, int(kKkostTable.size()) - 1, TPR20_10); }

// Faster uncertainty levels get coarser voxels: 20, 15 and 10 mm, and 5 mm for any other level.
double VoxelSizeFor(TUncertainty u) {
  switch (u) {
    case UNCERTAINTY_EXTRA_FAST:
      return 20;
    case UNCERTAINTY_FAST:
      return 15;
    case UNCERTAINTY_FINE:
      return 10;
    default:
      return 5;
  }
}

// Any exception, including those thrown here, ends with VoxelsForIC empty, which makes
// VoxelCorrection throw later. RmaxF is set before the early return, so every correction kind gets
// 10 times the column count of the first TAR row.
void TCalBeam::PrepareVoxelsForIC() noexcept {
  try {
    VoxelsForIC.clear();
    if (!MZX || MZX->TAR.empty()) throw EVemraError("The calculation beam has no photon model");
    RmaxF = 10 * int32_t(MZX->TAR[0].size());
    if (KN != TKorekceNaNehomogenity::ETAR && KN != TKorekceNaNehomogenity::MCKC) return;
    const TTabulkaProMCKC* T = MZX->TabulkaProGETAR.get();
    if (!T) throw EVemraError("The photon model has no correction table");
    const double tpr = MZX->TPR20_10_p();
    // Caesium and cobalt units skip the transported primary. Other units get the table's maximum
    // range and the lateral attenuation from TPR20/10.
    if (Zareni == Cs137 || Zareni == Co60) {
      GETAR = false;
      Lem = 0;
    } else {
      GETAR = true;
      Rpr_max = T->Rm_el;
      MCkoef = MCkoefAt(tpr);
      Lem = 40;
    }
    Mi_2 = T->Mi2;
    VoxSize = VoxelSizeFor(MCperform);
    _A1 = std::make_unique<T3DTransformace>(T3DTransformace::InitInvMat(Gantry, -Stul));
    _A2 = std::make_unique<T3DTransformace>(T3DTransformace::InitInvMat(0, -Kolimator));
    K_kost = K_kostAt(tpr);

    const T3DRect& box = Telo->_3DRect_p();
    const T3DPointR& O = Telo->Pocatek_p();
    // Voxel counts round up, so the grid covers the body box. For example, a 305 mm extent with 20
    // mm voxels gives ceil(15.25) = 16. Centres start half a voxel from the body origin.
    const int32_t nx = int32_t(std::ceil((box.RT.x - box.LB.x) / VoxSize));
    const int32_t ny = int32_t(std::ceil((box.RT.y - box.LB.y) / VoxSize));
    const int32_t nz = int32_t(std::ceil((box.RT.z - box.LB.z) / VoxSize));
    const TRectR& R = FM->MMRect;
    TVoxelsForIC kept;
    for (int32_t i = 0; i < nz; ++i) {
      for (int32_t j = 0; j < ny; ++j) {
        for (int32_t k = 0; k < nx; ++k) {
          const T3DPointR c{O.x + (k + 0.5) * VoxSize, O.y + (j + 0.5) * VoxSize, O.z + (i + 0.5) * VoxSize};
          // A voxel is dropped when its centre has zero density, when its projection lies outside
          // the map rectangle, or when its mean density is zero.
          if (Telo->RelElHust_1000_I(c) == 0) continue;
          const T3DPointR Pl = ToLocalCoordinates(A1.get(), A2.get(), BodCP, c);
          // Scaling by OKr over the axial distance from the focus projects the local point onto
          // the map plane.
          const double v = OKr / std::fabs(OhniskoB.y - Pl.y);
          const TPointR proj{Pl.x * v, Pl.z * v};
          if (!R.Contains(proj)) continue;
          const double ro = Telo->PrumHustota_v_Bodu(c, VoxSize);
          if (ro == 0) continue;
          // A negative depth aborts the whole preparation, leaving no voxels.
          const int32_t h = Telo->HloubkaBodu(c, Ohnisko, OC);
          if (h < 0) throw EVemraError("The depth of a voxel cannot be found");
          const double N = FM->BeamLetValue(proj);
          const double dist2 = std::pow(OhniskoB.DistanceFrom(Pl), 2);
          TVoxelForIC vox;
          vox.Q = Pl;
          vox.Vox = T3DRect{{Pl.x - VoxSize / 2, Pl.y - VoxSize / 2, Pl.z - VoxSize / 2},
                            {Pl.x + VoxSize / 2, Pl.y + VoxSize / 2, Pl.z + VoxSize / 2}};
          vox.Ro = float(ro);
          // hom_1 weights the primary: the inverse-square factor times zero-field TAR at the voxel
          // depth times the map value. hom_2 weights the scatter: SAR at an equivalent radius from
          // Ectv and the projection scale, times Sgm and the map value.
          vox.hom_1 = float(sqrPref / dist2 * photon_dose::DepthRow(MZX->TAR_0, h, "zero-field TAR") * N);
          vox.hom_2 = float(MZX->SAR(Ectv / (v * std::sqrt(std::numbers::pi)), h) * T->Sgm * N);
          kept.push_back(vox);
        }
      }
    }
    kept.shrink_to_fit();
    VoxelsForIC = std::move(kept);
  } catch (...) {
    VoxelsForIC.clear();
  }
}

// Points whose projection (Pl scaled by s) falls outside the map rectangle get the Batho factor
// instead of the voxel sum.
double TCalBeam::VoxelCorrection(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh, double s,
                                 double Rekv) const {
  if (VoxelsForIC.empty()) throw EVemraError("The calculation beam has no correction voxels");
  if (!MZX || !FM || !MZX->TabulkaProGETAR) throw EVemraError("The calculation beam has no photon model or map");
  const TTabulkaProMCKC& T = *MZX->TabulkaProGETAR;
  const double X = Pl.x * s, Z = Pl.z * s;
  if (!FM->MMRect.Contains(TPointR{X, Z})) {
    const double f = BPL(P, Rekv);
    if (f < 0) throw EVemraError("The Batho correction failed");
    return f;
  }
  const int32_t rd = Telo->RadHloubkaBodu(P, Ohnisko, OC);
  if (rd < 0) throw EVemraError("The radiological depth of the point cannot be found");
  // The effective depth is the radiological depth, but never less than Hm.
  const int32_t d = std::max(rd, Hm);

  double Sw = 0, Srw = 0, Sp = 0, Srp = 0, rho_here = 0;
  for (const TVoxelForIC& V : VoxelsForIC) {
    // Voxels more than 50 mm nearer the focus than the point are ignored. The voxel containing the
    // point only supplies its own density.
    if (Pl.y - 50 > V.Q.y) continue;
    if (V.Vox.Contains(Pl)) {
      rho_here = V.Ro;
      continue;
    }
    const double r = Pl.DistanceFrom(V.Q);
    // This is the angle between the beam axis and the direction from the point to the voxel, in
    // whole degrees. A voxel straight downstream gives 0 and one beside the point gives 90. U is
    // the distance in cm, and weights fall off as 1/U².
    const int32_t a = Round(std::acos(std::clamp((V.Q.y - Pl.y) / r, -1.0, 1.0)) * kRadToDeg);
    const double U = 0.1 * r;
    const double w = (V.hom_1 * Entry(T.B_, a, "B_") * std::exp(-Entry(T.bb, a, "bb") * U) + V.hom_2 * std::exp(-Mi_2 * U)) / (U * U);
    Sw += w;
    Srw += V.Ro * w;
    // The primary density uses only forward voxels (a < 100) within Rpr_max. Terms whose exponent
    // exceeds 7 or is NaN are skipped.
    if (GETAR && a < 100 && Rpr_max > r) {
      const double Wp = U * Entry(T.aa, a, "aa");
      if (!(Wp > 7)) {
        const double e = V.hom_1 * (Entry(T.A_, a, "A_") * std::exp(-Wp) / (U * U));
        Sp += e;
        Srp += e * V.Ro;
      }
    }
  }
  // With no weight at all, the scatter density defaults to 1. The density-scaled radius is capped
  // at RmaxF.
  const double rho_s = Sw == 0 ? 1 : Srw / Sw;
  const double R = std::min(rho_s * Rekv, double(RmaxF));
  const double SARw = MZX->SAR(Rekv, h);
  const double SARh = MZX->SAR(R, d);
  // Scatter is the water scatter Sh rescaled by the SAR ratio at the scaled radius and the
  // effective depth.
  const double Sc = Sh * SARh / SARw;

  double Pw, Ph;
  if (GETAR) {
    double k = 1;
    // Above a local density of 1.1, the primary is also scaled by the mean density along the ray
    // raised to the bone exponent.
    if (Telo->PrumHustota_v_Bodu(P, 3) > 1.1) {
      const double m = Telo->PrumernaHustotaPoPaprsku(P, Ohnisko, Hm);
      if (m < 0) throw EVemraError("The mean density along the ray cannot be found");
      k = std::pow(m, K_kost);
    }
    double rho_p;
    if (Sp == 0) {
      rho_p = Telo->PrumHustota_v_Bodu(P, VoxSize);
    } else {
      if (rho_here == 0) rho_here = Telo->PrumHustota_v_Bodu(P, VoxSize);
      // The blend is 40% neighbour density and 60% local density, floored at 0.1. For example, 0.3
      // and 0.2 give 0.12 + 0.12 = 0.24.
      rho_p = 0.4 * Srp / Sp + 0.6 * rho_here;
      if (!(rho_p > 0.1)) rho_p = 0.1;
    }
    Pw = TransportedPrimary(*FM, TPointR{X, Z}, h, 1.0);
    Ph = k * TransportedPrimary(*FM, TPointR{X, Z}, d, rho_p);
  } else {
    const double N = FM->BeamLetValue(TPointR{X, Z});
    Pw = photon_dose::DepthRow(MZX->TAR_0, h, "zero-field TAR") * N;
    Ph = photon_dose::DepthRow(MZX->TAR_0, d, "zero-field TAR") * N;
  }
  const double CF = (Ph + Sc) / (Pw + Sh);
  if (!std::isfinite(CF)) throw EVemraError("The voxel correction is not finite");
  return CF;
}

// The map is averaged over rings of radius i+0.5, 12 samples per ring starting at 15°, each ring
// weighted by exp(-mu·i). The average is then scaled by zero-field TAR at the depth. n is where
// the weight falls to 1%: for mu = 0.366, n = round(4.605/0.366) = 13. The centre gets weight
// 12(1−e^−mu). Non-positive samples add weight but no value, which lowers the average.
double TCalBeam::TransportedPrimary(const TFluencniMapa& map, TPointR P, int32_t depth, double rho) const {
  if (!MZX) throw EVemraError("The calculation beam has no photon model");
  const double mu = MCkoef * rho;
  if (!(mu > 0)) throw EVemraError("The lateral attenuation of the primary is not positive");
  const int32_t n = Round(-std::log(0.01) / mu);
  const double F0 = map.NactiHodnotu(P, 0);
  double Wsum = 12 * (1 - std::exp(-mu));
  double Vsum = Wsum * F0;
  const std::vector<double>& C = MZX->TabulkaCos_p();
  const std::vector<double>& S = MZX->TabulkaSin_p();
  for (int32_t i = 1; i <= n; ++i) {
    const double radius = i + 0.5;
    const double wi = std::exp(-mu * i);
    for (int32_t deg = 15; deg < 360; deg += 30) {
      const double F = map.BeamLetValue(TPointR{P.X + radius * Entry(C, deg, "cosine"), P.Y + radius * Entry(S, deg, "sine")});
      if (F > 0) Vsum += wi * F;
      Wsum += wi;
    }
  }
  return photon_dose::DepthRow(MZX->TAR_0, depth, "zero-field TAR") * Vsum / Wsum;
}
