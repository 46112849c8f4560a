#include "beammodel/photon_dose.h"

#include "beammodel/wedge_config_records.h"
#include "core/numeric.h"
#include "machines/treatment_unit.h"

#include <cmath>

using photon_dose::DepthRow;

namespace {

constexpr int kPrimaryRays = 12;      // rays of the primary kernel, 30 degrees apart
constexpr int kFirstPrimaryRay = 15;  // degrees
constexpr double kRingWidth = 10;     // mm, the TAR columns and the scatter rings

TPointR Scaled(TPointR P, double F) { return TPointR{F * P.X, F * P.Y}; }

}  // namespace

double TModelzareniX::VypocetPrimarnihoZareni(const TFluencniMapa& FM, TPointR P, int32_t h) const {
  const double tar0 = DepthRow(TAR_0, h, "zero-field TAR table");
  const TZareni z = OwnerOrThrow().Zareni_p();
  if (!FM.MMRect.Contains(P) || z == Cs137 || z == Co60) return tar0 * FM.NactiHodnotu(P, kPrimaryFluenceFloor);

  if (Tab_dPR.empty()) throw EVemraError("The photon beam model has no primary-kernel weights");
  // The kernel's weights by distance, averaged over rays at 15, 45, ..., 345 degrees; a sample
  // on a cell without fluence still counts in the weight, so fluence near an edge lowers it.
  double N = kPrimaryRays * Tab_dPR[0] * FM.NactiHodnotu(P, 0);
  double D = kPrimaryRays * Tab_dPR[0];
  for (int a = kFirstPrimaryRay; a < 360; a += 360 / kPrimaryRays) {
    const double c = TabulkaCos[size_t(a)], s = TabulkaSin[size_t(a)];
    for (size_t i = 1; i < Tab_dPR.size(); ++i) {
      const double r = double(i) + 0.5;  // the middle of the kernel's interval [i, i + 1) mm
      const double H = FM.BeamLetValue(TPointR{P.X + r * c, P.Y + r * s});
      D += Tab_dPR[i];
      if (H > 0) N += Tab_dPR[i] * H;
    }
  }
  return tar0 * N / D;
}

double TModelzareniX::PrRad(const TKlFiltr* w, int32_t h, TPointR P, const TFluencniMapa& FluencniMapa) const {
  double R;
  try {
    const double dh = h - Hm;
    const double S0 = SpekD.SpktrDif(GetIdenKl(nullptr), P);
    const double Prim = VypocetPrimarnihoZareni(FluencniMapa, P, h);
    if (!w) {
      R = Prim * std::exp(dh * S0);
    } else {
      const double Sw = SpekD.SpktrDif(GetIdenKl(w), P);
      if (w->TF == 1) {
        R = Prim * std::exp(dh * Sw);
      } else {
        // A partly wedged beam (the motorised wedge): its wedged and its open part.
        R = Prim * (w->TF * std::exp(dh * Sw) + (1 - w->TF) * std::exp(dh * S0));
      }
    }
  } catch (const std::exception&) {
    R = -1;
  }
  return R > kPrimaryDoseFloor ? R : kPrimaryDoseFloor;
}

double TModelzareniX::ScrRad(int32_t h, TPointR P, double F, const TFluencniMapa& FluencniMapa, int32_t DTh) const {
  try {
    if (DTh < 1 || DTh > 360) throw EVemraError("The angular step of the scatter rays must lie in 1..360 degrees");
    if (!(F > 0) || !std::isfinite(F)) throw EVemraError("The factor into the map's plane must be positive");
    const std::vector<double>& T = DepthRow(Tab_dSAR, h, "scatter table");
    const size_t n = T.size();
    if (n == 0) throw EVemraError("The scatter table has no rings");

    // The map's extent in the calculation plane.
    const TRectR& M = FluencniMapa.MMRect;
    const double left = M.Left / F, right = M.Right / F, top = M.Top / F, bottom = M.Bottom / F;
    auto inExtent = [&](TPointR Q) { return Q.X >= left && Q.X <= right && Q.Y >= bottom && Q.Y <= top; };
    const bool outside = !inExtent(P);

    // In the build-up region a point inside the field takes the scatter of the central axis.
    TPointR C = P;
    double V0 = 0;
    const bool buildUp = h < Hbu;
    if (buildUp) {
      V0 = FluencniMapa.BeamLetValue(Scaled(P, F));
      if (V0 > 0.5) C = TPointR{0, 0};
    }

    double S = 0;
    for (int32_t a = DTh / 2; a < 360; a += DTh) {
      const double dx = kRingWidth * TabulkaCos[size_t(a)], dy = kRingWidth * TabulkaSin[size_t(a)];
      // Sample j lies in the middle of ring j, (j + 0.5) ring widths from the centre.
      for (size_t j = 0;; ++j) {
        const TPointR Q{C.X + (double(j) + 0.5) * dx, C.Y + (double(j) + 0.5) * dy};
        if (inExtent(Q)) {
          if (j > n - 1 || T[j] == 0) break;
          const double V = FluencniMapa.BeamLetValue(Scaled(Q, F));
          if (V > 0) S += V * T[j];
        } else if (!outside || j + 1 > n - 1) {
          // A ray from a point outside the map walks inward ring by ring until it meets it.
          break;
        }
      }
    }
    if (buildUp && V0 > 1) S *= V0;
    S /= double(360 / DTh);
    if (!(S >= 0)) throw EVemraError("Negative scatter");
    return S;
  } catch (const std::exception&) {
    return kDoseFailure;
  }
}

double TModelzareniX::DoseFromBeamlet(TPointR P, TPointR Q, int32_t h, TPointR BS, double Rbeamlet, double FV,
                                      bool& Owner) const {
  try {
    const std::vector<double>& T = DepthRow(Tab_dSAR, h, "scatter table");
    if (T.empty()) throw EVemraError("The scatter table has no rings");
    const double area = Rbeamlet * Rbeamlet / (kRingWidth * kRingWidth);  // the beamlet's share of ring 0
    const TRectR beamlet{Q.X - BS.X / 2, Q.Y + BS.Y / 2, Q.X + BS.X / 2, Q.Y - BS.Y / 2};
    double r = 0;
    if (beamlet.Contains(P) && !Owner) {
      const std::vector<double>& tarRow = DepthRow(TAR, h, "TAR table");
      if (tarRow.empty()) throw EVemraError("The TAR table has no columns");
      Owner = true;
      const double E = std::exp(std::abs(h - Hm) * SpekD.SpktrDif(GetIdenKl(nullptr), P));
      r = FV * (E * tarRow[0] + area * T[0]);
    } else {
      const double d = std::hypot(Q.X - P.X, Q.Y - P.Y);
      if (d < RmaxF) {
        const size_t t = size_t(Trunc(d / kRingWidth));
        // Ring t has 2t + 1 times the area of ring 0; a radius the table does not reach adds nothing.
        if (t < T.size()) r = FV * area / double(2 * t + 1) * T[t];
      }
    }
    return r < 0 ? 0 : r;
  } catch (const std::exception&) {
    return kDoseFailure;
  }
}
