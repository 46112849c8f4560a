// The point-dose kernel of a calculation beam (photon: primary plus scatter, inverse square and
// the inhomogeneity correction; electron: central-axis dose times off-axis ratio) and the
// path-length and Batho power-law corrections.
//
// Every value a model or the body model gives is tested before it enters a dose: a failed depth,
// central-axis dose or off-axis ratio makes the point fail (-1) instead of scaling it.

#include "dosecalc/calc_beam.h"

#include "beammodel/electron_model.h"
#include "beammodel/photon_dose.h"
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "ct/body_model.h"
#include "machines/fluence_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// A photon dose inside the field is raised to at least this value, so 0 means only that the point
// is outside the field.
constexpr double kDoseFloor = 1e-10;
// Caps the walked path length and the TAR depth row used by BPL.
constexpr int32_t kMaxDepth = 550;

int32_t CheckedDepth(int32_t h) {
  if (h < 0) throw EVemraError("The depth of the point cannot be found");
  return h;
}

}  // namespace

// Moves P into beam coordinates and takes s=OKr/dist as the scale from the point's plane. A point
// in the plane of OhniskoB gives an infinite s and -1. Every exception becomes -1.
double TCalBeam::DoseInPoint(const T3DPointR& P) const noexcept {
  try {
    if (!Telo || !A1 || !A2) return -1;
    const T3DPointR Pl = ToLocalCoordinates(A1.get(), A2.get(), BodCP, P);
    const double dist = std::fabs(OhniskoB.y - Pl.y);
    const double s = OKr / dist;
    if (!std::isfinite(s)) return -1;
    return Zareni == elektrony ? ElectronDose(P, Pl, s) : PhotonDose(P, Pl, s);
  } catch (...) {
    return -1;
  }
}

double TCalBeam::PhotonDose(const T3DPointR& P, const T3DPointR& Pl, double s) const {
  if (!MZX || !FM) throw EVemraError("The calculation beam has no photon model or map");
  const double X = Pl.x * s, Z = Pl.z * s;
  const TRectR& R = FM->MMRect;
  // Without RozVyp, the projected point must lie in the map's rectangle. With RozVyp, it must lie
  // within radius _Rmax.
  if (!RozVyp && (X < R.Left || X > R.Right || Z < R.Bottom || Z > R.Top)) return 0;
  if (RozVyp && std::sqrt(X * X + Z * Z) > _Rmax) return 0;
  // Inverse square from Ohnisko: doubling the distance quarters q.
  const double q = PP / std::pow(Ohnisko.DistanceFrom(P), 2);
  const int32_t h = CheckedDepth(Telo->HloubkaBodu(P, Ohnisko, OC));
  const double Pr = MZX->PrRad(Klin, h, TPointR{X, Z}, *FM);
  const double Sc = MZX->ScrRad(h, TPointR{Pl.x, Pl.z}, s, *FM, Dth);
  if (Pr == kDoseFailure || Sc == kDoseFailure) return -1;
  double CF = 1;
  if (KN != TKorekceNaNehomogenity::none) {
    double Sh = Sc;
    int32_t h2 = h;
    // Above depth Hm, the correction is evaluated at Hm with the scatter recalculated there.
    if (h < Hm) {
      Sh = MZX->ScrRad(Hm, TPointR{Pl.x, Pl.z}, s, *FM, Dth);
      if (Sh == kDoseFailure) return -1;
      h2 = Hm;
    }
    CF = InhomogeneityCorrection(Pl, P, h2, Sh);
    if (CF < 0 || !std::isfinite(CF)) return -1;
  }
  // Primary plus scatter, times the inverse-square factor and the correction. Any non-finite
  // result becomes -1.
  const double D = (Pr + Sc) * q * CF;
  if (!std::isfinite(D)) return -1;
  return D > kDoseFloor ? D : kDoseFloor;
}

double TCalBeam::ElectronDose(const T3DPointR& P, const T3DPointR& Pl, double s) const {
  if (!MZE) throw EVemraError("The calculation beam has no electron model");
  const double W = RP.X2 - RP.X1, L = RP.Y1 - RP.Y2;
  const int32_t h = CheckedDepth(Telo->HloubkaBodu(P, Ohnisko, OC));
  const double wp = MZE->GetWPenBeamPrf(h);
  // For example, W=100, s=1 and wp=3 allow |Pl.x|<56. The point must also be no deeper than
  // 1.5·Rp.
  const bool inside = W / (2 * s) + 2 * wp > std::fabs(Pl.x) && L / (2 * s) + 2 * wp > std::fabs(Pl.z) && 1.5 * MZE->Rp() >= h;
  if (!inside) return 0;
  const double hr = CheckedDepth(Telo->RadHloubkaBodu(P, Ohnisko, OC));
  const double dist = std::fabs(OhniskoB.y - Pl.y);
  const double dcp = MZE->Dcp(TPointR{W, L}, hr, dist, 1 / s, KruhApl);
  if (dcp < 0 || !std::isfinite(dcp)) return -1;
  // The central-axis dose uses the full radiological depth, and the off-axis ratio uses that depth
  // capped at Rp.
  const double ha = std::min(hr, MZE->Rp());
  // Only a blocked beam passes its map and s to the off-axis ratio. Otherwise the ratio gets 1.0
  // and no map.
  const double aor = Blocks ? MZE->AOR(TPointR{Pl.x, Pl.z}, TPointR{W, L}, OK, ha, KruhApl, s, FM.get())
                            : MZE->AOR(TPointR{Pl.x, Pl.z}, TPointR{W, L}, OK, ha, KruhApl, 1.0, nullptr);
  if (aor < 0 || aor >= NotFoundValue || !std::isfinite(aor)) return -1;
  return dcp * aor * NorH;
}

// Any exception from Correction becomes -1, which PhotonDose treats as failure.
double TCalBeam::InhomogeneityCorrection(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh) const noexcept {
  try {
    return Correction(Pl, P, h, Sh);
  } catch (...) {
    return -1;
  }
}

double TCalBeam::Correction(const T3DPointR& Pl, const T3DPointR& P, int32_t h, double Sh) const {
  const double s = OKr / (OhniskoB.y - Pl.y);
  const double Rekv = Ectv / (s * std::sqrt(std::numbers::pi));
  switch (KN) {
    case TKorekceNaNehomogenity::none:
      return 1;
    case TKorekceNaNehomogenity::PBC: {
      if (!MZX) throw EVemraError("The calculation beam has no photon model");
      const int32_t d = std::max(CheckedDepth(Telo->RadHloubkaBodu(P, Ohnisko, OC)), Hm);
      // For example, Rekv=52 gives Round(5.2)-1=4. Small radii use column 0, and RmaxF caps large
      // ones.
      const int32_t c = std::max(Round(std::min(Rekv, double(RmaxF)) / 10) - 1, 0);
      const auto& rd = photon_dose::DepthRow(MZX->TAR, d, "TAR table");
      const auto& rh = photon_dose::DepthRow(MZX->TAR, h, "TAR table");
      if (size_t(c) >= rd.size() || size_t(c) >= rh.size()) throw EVemraError("The TAR table has no such radius");
      // TAR at the radiological depth (at least Hm) divided by TAR at the geometric depth h.
      return rd[size_t(c)] / rh[size_t(c)];
    }
    case TKorekceNaNehomogenity::GBPL: {
      const double f = BPL(P, Rekv);
      if (f < 0) throw EVemraError("The Batho correction failed");
      return f;
    }
    case TKorekceNaNehomogenity::ETAR:
    case TKorekceNaNehomogenity::MCKC:
      return VoxelCorrection(Pl, P, h, Sh, s, Rekv);
  }
  throw EVemraError("Unknown inhomogeneity correction");
}

// Batho power-law factor along the ray from P towards its entry point. Each step multiplies by
// (TAR(k+Hm)/TAR(Hm)) to the power (previous density - new density), and the last factor closes
// against density 1. Paths with n≤2 give 1, and failures are logged and give -1.
double TCalBeam::BPL(const T3DPointR& P, double Rekv) const noexcept {
  try {
    if (!Telo || !MZX) throw EVemraError("The calculation beam has no body model or photon model");
    // The path is walked from where the ray truly enters the body, not from the first 1 mm sample
    // inside it.
    const T3DPointR E = Telo->SurfaceCrossing(P, Ohnisko, OC);
    const double d = std::min(P.DistanceFrom(E), double(kMaxDepth));
    const int32_t n = Trunc(d);
    if (n <= 2) return 1;
    const D2DoubleArr& TAR = MZX->TAR;
    if (TAR.empty() || TAR[0].empty()) throw EVemraError("The model has no TAR table");
    const int32_t last = int32_t(TAR[0].size()) - 1;
    // Unlike PBC, the column here is Round(Rekv/10) with no -1, clamped to the table.
    const int32_t c = std::clamp(Round(Rekv / 10), 0, last);
    const auto at = [&](int32_t t) {
      const auto& row = photon_dose::DepthRow(TAR, t, "TAR table");
      if (size_t(c) >= row.size()) throw EVemraError("The TAR table has no such radius");
      return row[size_t(c)];
    };
    const double T0 = at(Hm);
    // Steps of length 2d/n. For example, d=10.4 gives n=10, four steps of 2.08 at k=4, 6, 8 and
    // 10, and a final depth index of 12+Hm.
    const T3DPointR step{(E.x - P.x) * 2 / n, (E.y - P.y) * 2 / n, (E.z - P.z) * 2 / n};
    int32_t k = 2;
    T3DPointR X = P;
    double r0 = Telo->RelElHust(P);
    double F = 1;
    for (;;) {
      k += 2;
      if (k > n) break;
      X = T3DPointR{X.x + step.x, X.y + step.y, X.z + step.z};
      const double r = Telo->RelElHust(X);
      const int32_t t = std::min(k + Hm, kMaxDepth);
      // Equal densities give an exponent of 0 and a factor of 1, so only density changes along the
      // path alter F.
      F *= std::pow(at(t) / T0, r0 - r);
      r0 = r;
    }
    const int32_t t = std::min(k + Hm, kMaxDepth);
    F *= std::pow(at(t) / T0, r0 - 1);
    return F;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("TCalBeam.BPL: ") + e.what());
    return -1;
  } catch (...) {
    error_output::WriteLine(std::string_view("TCalBeam.BPL: unknown failure"));
    return -1;
  }
}
