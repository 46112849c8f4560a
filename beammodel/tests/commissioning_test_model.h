#pragma once
// The known photon model M0 and the measured data it implies, for the tests of the steps that
// build a model from measurements: data generated from M0 must lead the build back to M0.
//
// M0 is the analytic-TAR test model on a unit with a 400 x 400 mm largest field, measured at a
// fixed SSD of 1000 mm, reference depth 100 mm; smooth jaw-edge profiles, an open-field
// modification factor that rises with the distance from the axis and a constant open-field
// attenuation matrix. Its depth doses are made by inverting the relation by which the TAR step
// turns depth doses into TARs, with the peak-scatter factor PS(r) = TAR(Hm, r): an exact
// interpolation across field sizes would give M0's TAR back. Shared by the tests and the
// benchmark, so it throws instead of asserting.

#include "beammodel/photon_model.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

// The tests' window on the private build steps of the photon model.
struct PhotonFittingAccess {
  static bool VypocetTabulkyTAR(TModelzareniX& m, TDozimetrickaData& DD) { return m.VypocetTabulkyTAR(DD); }
  static TFunkceR PFS(TModelzareniX& m, TPointR Pole, const TKlFiltr* Kl, TOsa Osa, double h, uint8_t Druh,
                      const TFunkceR& DPrf, int32_t Iter, TMLeaf* MLf) {
    return m.PFS(Pole, Kl, Osa, h, Druh, DPrf, Iter, MLf);
  }
  static TModelzareniX::TBuildState& State(TModelzareniX& m) { return m.BuildState; }
};

namespace commissioning_test {

using photon_dose_test::AnalyticTAR;
using photon_dose_test::kHm;

inline constexpr int32_t kSsd = 1000;
inline constexpr int32_t kHref = 100;
inline constexpr double kLargestField = 400;  // mm, square
// Sides (mm) of the measured open depth doses, and how deep they were measured.
inline constexpr std::array<double, 11> kSquares = {50, 60, 80, 100, 120, 150, 200, 250, 300, 350, 400};
inline constexpr int kMeasuredDepth = 300;
// The constant open-field attenuation matrix and the coefficient on the axis, per mm. The
// zero-field TAR falls as exp(-0.005 (d - Hm)) beyond the maximum, so a build finds Mi0 0.005.
inline constexpr double kOpenFieldMu = 0.0045;
inline constexpr double kAxisMu = 0.005;
inline constexpr double kAbsoluteDose = 0.8;  // Gy per 100 MU under reference conditions

// Open-field modification by whole millimetres from the axis, 301 entries.
inline double OpenFieldFactor(int i) { return 1 + 0.0004 * i; }
// Peak-scatter factor by equivalent radius.
inline double PeakScatter(double r) { return AnalyticTAR(kHm, r); }
// Head-scatter factor by square side.
inline double HeadScatter(double side) { return 0.94 + 0.06 * (1 - std::exp(-side / 120)); }
// Output factor by square side, 1 for the 100 mm field.
inline double OutputFactor(double side) {
  const double rs = std::sqrt(std::numbers::pi);
  return HeadScatter(side) * PeakScatter(side / rs) / (HeadScatter(100) * PeakScatter(100 / rs));
}

// Relative depth dose (1 at Hm) at depth d of the square field of side s at the surface: the
// field has the side s (SSD + d)/SSD at depth d, and the TAR step reads it back as
// TAR(d, r) = ((SSD + d)/(SSD + Hm))^2 DD(d) PS(r) with r that side's equivalent radius.
inline double DepthDose(double s, int d) {
  const double r = s * (kSsd + d) / kSsd / std::sqrt(std::numbers::pi);
  const double invSq = double(kSsd + kHm) / double(kSsd + d);
  return invSq * invSq * AnalyticTAR(d, r) / PeakScatter(r);
}

// M0 as the build would leave it before its TAR step reads PS: PS by radius at every TAR column.
struct M0 {
  photon_dose_test::TestBeam beam;
  TModelzareniX& model() const { return beam.model(); }
  TOzrJednotka& unit() const { return *beam.unit; }
};

inline TFunkceR PeakScatterByRadius() {
  TFunkceR ps;
  for (int k = 0; k <= 30; ++k) ps.push_back({10.0 * k, PeakScatter(10.0 * k)});
  return ps;
}

inline M0 MakeM0() {
  photon_dose_test::ModelOptions o;
  o.zareni = X;
  o.geometry = _SSDg;
  o.ssd = kSsd;
  o.href = kHref;
  o.opModF.resize(301);
  for (int i = 0; i <= 300; ++i) o.opModF[size_t(i)] = OpenFieldFactor(i);
  M0 m{photon_dose_test::MakeBeam(o)};
  m.unit().setMaxPole_p({kLargestField, kLargestField});
  TModelzareniX& x = m.model();
  x.PS = PeakScatterByRadius();
  x.SpekD.Mi0 = kAxisMu;
  auto mat = std::make_unique<TMatMi>();
  mat->WID = "None";
  mat->MMI.fill(kOpenFieldMu);
  x.SpekD.AddDataSpktDistr(std::move(mat));
  return m;
}

// The measured data M0 implies: open depth doses in per cent of their maximum, 1 mm apart from
// the surface to 300 mm; peak-scatter factors at the sides whose equivalent radii are the TAR
// columns; head-scatter and output factors; the absolute dose.
inline std::unique_ptr<TDozimetrickaData> MakeMeasuredData() {
  auto dd = std::make_unique<TDozimetrickaData>("M0", "X06", 6, X, kSsd, kHref, _SSDg);
  const double rs = std::sqrt(std::numbers::pi);
  for (double s : kSquares) {
    auto c = std::make_unique<THD>();
    c->KodKlinu = "None";
    c->VelikostPole = s;
    double top = 0;
    for (int d = 0; d <= kMeasuredDepth; ++d) top = std::max(top, DepthDose(s, d));
    for (int d = 0; d <= kMeasuredDepth; ++d) c->KrivkaHD.push_back({double(d), 100 * DepthDose(s, d) / top});
    dd->KolHD.Add_CurveHD(std::move(c));
  }
  for (int k = 0; k <= 30; ++k) dd->PScT.push_back({10.0 * k * rs, PeakScatter(10.0 * k)});
  for (double s : {20.0, 40.0, 60.0, 100.0, 150.0, 200.0, 300.0, 400.0}) {
    dd->HScT.push_back({s, HeadScatter(s)});
    dd->OFT_X.push_back({s, OutputFactor(s)});
  }
  dd->AbsD = std::make_unique<TAbsDavka>();
  dd->AbsD->D = kAbsoluteDose;
  return dd;
}

}  // namespace commissioning_test
