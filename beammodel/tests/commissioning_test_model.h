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

#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_model.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "core/numeric.h"
#include "geometry/tabulated_functions.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

// The tests' window on the private build steps of the photon model.
struct PhotonFittingAccess {
  static bool VypocetTabulkyTAR(TModelzareniX& m, TDozimetrickaData& DD) { return m.VypocetTabulkyTAR(DD); }
  static TFunkceR PFS(TModelzareniX& m, TPointR Pole, const TKlFiltr* Kl, TOsa Osa, double h, uint8_t Druh,
                      const TFunkceR& DPrf, int32_t Iter, TMLeaf* MLf) {
    return m.PFS(Pole, Kl, Osa, h, Druh, DPrf, Iter, MLf);
  }
  static TModelzareniX::TBuildState& State(TModelzareniX& m) { return m.BuildState; }
  static bool VypocetFluncnichPrf_OP(TModelzareniX& m, const TDozimetrickaData& DD, int32_t Iter) {
    return m.VypocetFluncnichPrf_OP(DD, Iter);
  }
  static std::vector<double> VypoceFluenPrf_Diag(TModelzareniX& m, const TKolekceProfiluPoli& K, int32_t Iter) {
    return m.VypoceFluenPrf_Diag(K, Iter);
  }
  static void VypocetFluenPrfLamel(TModelzareniX& m, const TProfilPole& PrfX, const TProfilPole& PrfY, int32_t Iter,
                                   TFunkceR& FPrfX, TFunkceR& FPrfY, THFunkceR& ShiftX, THFunkceR& ShiftY) {
    m.VypocetFluenPrfLamel(PrfX, PrfY, Iter, FPrfX, FPrfY, ShiftX, ShiftY);
  }
  static bool VypocetSpektralniDistOP(TModelzareniX& m, const TDozimetrickaData& DD) {
    return m.VypocetSpektralniDistOP(DD);
  }
  static bool VypocetFluenPrfBlok(TModelzareniX& m, const TDozimetrickaData& DD) { return m.VypocetFluenPrfBlok(DD); }
  static bool VypocetFluenPrf_MLC(TModelzareniX& m, const TDozimetrickaData& DD) { return m.VypocetFluenPrf_MLC(DD); }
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
// The coefficient on the axis and the constant open-field attenuation matrix, per mm. The
// zero-field TAR falls as exp(-0.005 (d - Hm)) beyond the maximum, so a build finds Mi0 0.005.
// The matrix equals it: the depth doses below come from the TAR alone, and a matrix that differed
// from Mi0 would harden M0's own doses away from them by exp((Mi0 - mu)(d - Hm)).
inline constexpr double kAxisMu = 0.005;
inline constexpr double kOpenFieldMu = kAxisMu;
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

// The block tray and M0's known block-edge and leaf-end profiles (x from the edge, negative on
// the open side): logistic falls to the transmission, placed so that each takes 0.5 at x = 0.
inline constexpr int32_t kBlockTray = 650;  // mm from the source
inline constexpr double kBlockTransmission = 0.03;
inline constexpr double kLeafTransmission = 0.015;
inline double ShadowEdge(double x, double transmission, double width) {
  const double p = (0.5 - transmission) / (1 - transmission);
  const double x50 = width * std::log(p / (1 - p));  // sigma(-(x - x50) / width) = p at x = 0
  return transmission + (1 - transmission) / (1 + std::exp((x + x50) / width));
}
inline double BlockEdge(double x) { return ShadowEdge(x, kBlockTransmission, 2.5); }
inline double LeafEnd(double x) { return ShadowEdge(x, kLeafTransmission, 2.0); }
inline TFunkceR Profile81(double (*f)(double)) {
  TFunkceR c;
  for (int i = 0; i <= 80; ++i) c.push_back({i - 40.0, f(i - 40.0)});
  return c;
}

// A 40-pair MLC of 5 mm leaves (200 mm across the leaves) with X jaws, leaves travelling 200 mm
// either side of the axis.
inline std::unique_ptr<TMLC> MakeMlc() {
  auto mlc = std::make_unique<TMLC>();
  mlc->NumberOfLeafs = 40;
  mlc->setPocetL_p(40);
  for (int i = 0; i < 40; ++i) {
    mlc->SetSirkaListku(i, 5);
    mlc->SetLimityListku(i, TPoint{200, -200});
  }
  mlc->MaxMLCField_Y = 200;
  mlc->Add = true;
  mlc->NoXJaw = false;
  mlc->BackUpClona = false;
  mlc->ProzBackUpCl = 1.0;
  mlc->MinMezera = 1;
  // Stored as 0 this gap reads back as MinMezera ("not set"): give it the value a stored MLC has.
  mlc->VzdPodClonou = 1;
  return mlc;
}

// M0 as the build would leave it before its TAR step reads PS: PS by radius at every TAR column.
struct M0 {
  photon_dose_test::TestBeam beam;
  std::unique_ptr<TXOzarovac> machine;  // holds the MLC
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
  M0 m{photon_dose_test::MakeBeam(o), std::make_unique<TXOzarovac>()};
  m.unit().setMaxPole_p({kLargestField, kLargestField});
  m.unit().setOzr(m.machine.get());
  m.unit().setSBD(kBlockTray);
  m.machine->MLC = MakeMlc();
  TModelzareniX& x = m.model();
  x.PS = PeakScatterByRadius();
  x.SpekD.Mi0 = kAxisMu;
  auto mat = std::make_unique<TMatMi>();
  mat->WID = "None";
  mat->MMI.fill(kOpenFieldMu);
  x.SpekD.AddDataSpktDistr(std::move(mat));
  x.MFBloku = std::make_unique<TFPrfMLC_B>();
  x.MFBloku->FPrf = Profile81(BlockEdge);
  x.MFBloku->setZS_p(kBlockTransmission);
  x.KolekceFlPrfMLC = std::make_unique<TKolekceFlPrfMLC>();
  x.KolekceFlPrfMLC->ZS = kLeafTransmission;
  x.KolekceFlPrfMLC->Shifts = {{0, 0}};
  auto leaf = std::make_unique<TFPrfMLC_B>();
  leaf->setEC(100);
  leaf->FPrf = Profile81(LeafEnd);
  x.KolekceFlPrfMLC->KolekceFlPrfMLC.Add(std::move(leaf));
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

// --- Profiles M0 implies ----------------------------------------------------------------------

// The point at x along the axis, in the measurement plane.
inline TPointR AxisPoint(TOsa axis, double x) {
  if (axis == OsaX) return {x, 0};
  if (axis == OsaY) return {0, x};
  return {x / std::numbers::sqrt2, x / std::numbers::sqrt2};
}

// The dose profile of the map at depth h in the geometry the fitting step assumes: positions
// carried to the reference distance, the primary with its spectral factor at the slant depth,
// the scatter, the inverse square to the measurement plane; relative to the axis. Positions
// whose reference point leaves the map are dropped. A wedged map takes the wedge's own
// attenuation.
inline TFunkceR DoseProfile(const TModelzareniX& m, const TFluencniMapa& map, TOsa axis, double h, double reach,
                            double step, const TKlFiltr* wedge = nullptr) {
  const double D = kSsd + h, F = double(kSsd) / D;
  auto dose = [&](double x) {
    const TPointR p = AxisPoint(axis, x), Fp{F * p.X, F * p.Y};
    const double t = h * std::sqrt(1 + (x / D) * (x / D));
    const double P = m.VypocetPrimarnihoZareni(map, Fp, Round(t)) *
                     std::exp(std::abs(t - m.Hm) * m.SpekD.SpktrDif(GetIdenKl(wedge), Fp));
    const double S = m.ScrRad(Round(t), p, F, map, 10);
    if (S < 0) throw std::runtime_error("no scatter");
    return D * D / (x * x + D * D) * (P + S);
  };
  const double T0 = dose(0);
  TFunkceR out;
  const int n = int(std::floor(reach / step + 1e-9));
  for (int i = -n; i <= n; ++i) {
    const double x = i * step;
    const TPointR p = AxisPoint(axis, x);
    if (!map.MMRect.Contains({F * p.X, F * p.Y})) continue;
    out.push_back({x, dose(x) / T0});
  }
  return out;
}

inline std::unique_ptr<TFluencniMapa> OpenMap(const TModelzareniX& m, TPointR field) {
  auto map = VytvorFluencniMapu(m, TRozmeryPole{-field.X / 2, field.X / 2, field.Y / 2, -field.Y / 2}, nullptr, nullptr,
                                nullptr, 2);
  if (!map) throw std::runtime_error("no open map");
  return map;
}

// How far a profile of the field reaches in the measurement plane at depth h: 40 mm beyond the
// edge at the reference distance, along the diagonal to the corner region.
inline double Reach(double half, double h, TOsa axis) {
  const double k = double(kSsd + h) / kSsd;
  return (axis == Uhlopricka ? std::numbers::sqrt2 : 1.0) * (half + 40) * k;
}

inline std::unique_ptr<TProfilPole> OpenProfile(const TModelzareniX& m, TPointR field, TOsa axis, int32_t h,
                                                double step) {
  const auto map = OpenMap(m, field);
  auto p = std::make_unique<TProfilPole>(QStringLiteral("None"), axis, field, h);
  const double half = axis == OsaY ? field.Y / 2 : axis == OsaX ? field.X / 2 : std::max(field.X, field.Y) / 2;
  p->Krivka = DoseProfile(m, *map, axis, h, Reach(half, h, axis), step);
  return p;
}

// The block profile of a square field with the block edge on the axis, the block over x > 0, as
// the fitting step lays M0's block-edge profile over the open field's map.
inline std::unique_ptr<TProfil_B_MLC> BlockProfile(const TModelzareniX& m, double side, int32_t h, double step) {
  auto map = OpenMap(m, {side, side});
  for (size_t i = 0; i < map->Mapa.size(); ++i) {
    for (size_t j = 0; j < map->Mapa[i].size(); ++j) {
      const double x = map->GetPoint(int32_t(i), int32_t(j)).X;
      map->Mapa[i][j] *= x > 40 ? m.MFBloku->FPrf.back().f : x >= -40 ? InterpolateFunkceR(m.MFBloku->FPrf, 80, x) : 1.0;
    }
  }
  auto b = std::make_unique<TProfil_B_MLC>();
  b->VelikostPole = {side, side};
  b->h = h;
  b->SFD = kSsd;
  b->SBD = kBlockTray;
  b->Profil = DoseProfile(m, *map, OsaX, h, Reach(side / 2, h, OsaX), step);
  return b;
}

// An MLC profile: the leaves shape `leaves` (distances from the axis) inside the jaw field
// `jaws`; the profile runs along x through the axis.
inline std::unique_ptr<TProfil_B_MLC> MlcProfile(const M0& m0, TPointR recorded, TPointR jaws, TRozmeryPole leaves,
                                                 int32_t h, double step) {
  TMLeaf L(*m0.machine->MLC);
  if (!L.MLCzPole(leaves)) throw std::runtime_error("leaves not shaped");
  auto map = VytvorFluencniMapu(m0.model(), TRozmeryPole{-jaws.X / 2, jaws.X / 2, jaws.Y / 2, -jaws.Y / 2}, nullptr, &L,
                                nullptr, 1);
  if (!map) throw std::runtime_error("no MLC map");
  auto b = std::make_unique<TProfil_B_MLC>();
  b->VelikostPole = recorded;
  b->h = h;
  b->SFD = kSsd;
  b->Profil = DoseProfile(m0.model(), *map, OsaX, h, Reach(std::max(leaves.X1, leaves.X2), h, OsaX), step);
  return b;
}

// Which profiles a data set holds.
struct ProfileSet {
  std::vector<double> squares{50, 100, 200, 400};
  double step = 2;                             // mm between measured points
  std::vector<int32_t> diagonalDepths{kHref, 300};
  bool block = true;
  bool mlcHalfField = false;                   // one half-field MLC profile
  std::vector<double> mlcSquares;              // several square MLC profiles
};

// M0's measured data with the profiles of the set added, computed with M0 before any fit.
inline std::unique_ptr<TDozimetrickaData> MakeProfileData(const M0& m0, const ProfileSet& set) {
  std::unique_ptr<TDozimetrickaData> dd = MakeMeasuredData();
  const TModelzareniX& m = m0.model();
  for (double s : set.squares) {
    for (TOsa axis : {OsaX, OsaY}) dd->KolPrf.AddProfilPole(OpenProfile(m, {s, s}, axis, kHref, set.step));
  }
  for (int32_t h : set.diagonalDepths) {
    dd->KolPrf.AddProfilPole(OpenProfile(m, {kLargestField, kLargestField}, Uhlopricka, h, set.step));
  }
  if (set.block) dd->PrfBlk = BlockProfile(m, 150, kHref, set.step);
  if (set.mlcHalfField || !set.mlcSquares.empty()) dd->KolPrfMLC = std::make_unique<TVemraList>();
  if (set.mlcHalfField) {
    dd->KolPrfMLC->Add(MlcProfile(m0, {150, 150}, {150, 150}, TRozmeryPole{75, 0, 75, 75}, kHref, set.step));
  }
  for (double s : set.mlcSquares) {
    dd->KolPrfMLC->Add(
        MlcProfile(m0, {s, s}, {kLargestField, s}, TRozmeryPole{s / 2, s / 2, s / 2, s / 2}, kHref, set.step));
  }
  return dd;
}

}  // namespace commissioning_test
