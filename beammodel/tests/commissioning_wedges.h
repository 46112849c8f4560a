#pragma once
// M0's wedges for the tests of the wedge build steps and of the whole build: a solid external
// 45 degree wedge of 200 x 200 mm, mounted WIN/WOUT or WLeft/WRight, and a dynamic wedge, with
// their factor tables, 100 mm depth doses and profiles at the reference depth and at M0's
// measuring depth. The profiles are smooth analytic shapes: a flat open axis with a jaw
// penumbra, and an exponential fall along the wedge axis.

#include "beammodel/tests/commissioning_test_model.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <memory>
#include <vector>

// The tests' window on the wedge and check steps of the build.
struct PhotonBuildAccess {
  static bool VypocetFlenPrfKl(TModelzareniX& m, TDozimetrickaData& DD, const TKlFiltr& Kl, int32_t Iter) {
    return m.VypocetFlenPrfKl(DD, Kl, Iter);
  }
  static bool VypocetSpektralniDistWF(TModelzareniX& m, TDozimetrickaData& DD) { return m.VypocetSpektralniDistWF(DD); }
  static double MaxGamaOutputFactors(const TModelzareniX& m) { return m.MaxGamaOutputFactors(); }
  static void SetData(TModelzareniX& m, std::unique_ptr<TDozimetrickaData> dd) { m.DozimData = std::move(dd); }
  static TKolekceZaznamu& Records(TModelzareniX& m) { return m.ZaznamKonfSvazku; }
};

namespace commissioning_test {

inline constexpr double kWedgeSide = 200;  // mm, the wedges' largest field
inline constexpr double kWedgeAngle = 45;  // degrees: thickness rise 100 mm over the half side
inline constexpr double kWedgeSlope = 0.004;  // per mm: the fall of a wedged profile along the wedge

inline std::unique_ptr<TKlFiltr> MakeWedge(const QString& kod, TDruhKlinu kind, TPoziceKlinu orientation,
                                           TPointR maxPole = {kWedgeSide, kWedgeSide}) {
  auto w = std::make_unique<TKlFiltr>();
  w->Kod = kod;
  w->DruhKlinu = kind;
  w->OrientaceZ = orientation;
  w->Pozice = orientation;
  w->wa = kWedgeAngle;
  w->MaxPole = maxPole;
  return w;
}

// The jaw penumbra of a measured profile at distance u inside the edge (negative outside).
inline double MeasuredEdge(double u) { return 0.02 + 0.98 / (1 + std::exp(-u / 2.5)); }

// A measured profile of the field `size` along `axis` (OsaX or OsaY), from -(half + 60) to
// half + 60 mm in 1 mm steps, 1 on the axis. Along the wedge axis it falls exponentially towards
// the thick end (positive side for WIN and WRight).
inline TFunkceR WedgeProfile(TPointR size, TOsa axis, bool alongWedge) {
  const double half = (axis == OsaX ? size.X : size.Y) / 2;
  TFunkceR p;
  const int reach = int(std::lround(half)) + 60;
  for (int i = -reach; i <= reach; ++i) {
    const double x = i;
    double f = MeasuredEdge(half - std::abs(x));
    if (alongWedge) f *= std::exp(-kWedgeSlope * x);
    else f *= 1 + 0.0002 * std::abs(x);
    p.push_back({x, f});
  }
  const double axisValue = alongWedge ? MeasuredEdge(half) : MeasuredEdge(half);
  for (THFunkceR& e : p) e.f /= axisValue;
  return p;
}

// Adds the X and Y profiles of the wedge at depth h for each size; the wedge axis is Y for WIN
// and WOUT, X otherwise.
inline void AddWedgeProfiles(TDozimetrickaData& dd, const TKlFiltr& w, const std::vector<TPointR>& sizes, int32_t h) {
  const bool wedgeAlongY = w.OrientaceZ == WIN || w.OrientaceZ == WOUT;
  for (TPointR s : sizes) {
    for (TOsa axis : {OsaX, OsaY}) {
      auto p = std::make_unique<TProfilPole>(w.Kod, axis, s, h);
      p->Krivka = WedgeProfile(s, axis, (axis == OsaY) == wedgeAlongY);
      dd.KolPrf.AddProfilPole(std::move(p));
    }
  }
}

// The wedge factor table (square side against factor) and the 100 mm depth dose of a wedge.
inline void AddWedgeFactorsAndDepthDose(TDozimetrickaData& dd, const QString& kod, bool depthDose = true) {
  auto f = std::make_unique<TKlFaktory>();
  f->KodKlinu = kod;
  for (double s : {50.0, 100.0, 150.0, 200.0}) f->Faktory.push_back({s, 0.5 + 0.0002 * s});
  dd.KolKlFakt.Add(std::move(f));
  if (!depthDose) return;
  auto c = std::make_unique<THD>();
  c->KodKlinu = kod;
  c->VelikostPole = 100;
  double top = 0;
  for (int d = 0; d <= kMeasuredDepth; ++d) top = std::max(top, DepthDose(100, d) * std::exp(-0.0003 * d));
  for (int d = 0; d <= kMeasuredDepth; ++d) c->KrivkaHD.push_back({double(d), DepthDose(100, d) * std::exp(-0.0003 * d) / top});
  dd.KolHD.Add_CurveHD(std::move(c));
}

// An empty data set of M0's geometry with its profile and depth-dose distances set.
inline std::unique_ptr<TDozimetrickaData> EmptyMeasuredData() {
  auto dd = std::make_unique<TDozimetrickaData>("M0", "X06", 6, X, kSsd, kHref, _SSDg);
  dd->KolPrf.SFD = kSsd;
  dd->KolHD.SSD = kSsd;
  return dd;
}

// Mounts the wedge on M0's unit and gives the model its record with the factors, as the build
// does before the wedge steps.
inline void MountWedge(M0& m, std::unique_ptr<TKlFiltr> w) {
  auto rec = std::make_unique<TDataKln>();
  rec->Kod = w->Kod;
  rec->ZaklPoz = w->OrientaceZ;
  for (double s : {50.0, 100.0, 150.0, 200.0}) rec->WFs.push_back({s / std::sqrt(std::numbers::pi), 0.5 + 0.0002 * s});
  m.model().DataKlinu.Add_DataKln(std::move(rec));
  m.unit().Kliny_Aplikatory_p().Add(std::move(w));
}

}  // namespace commissioning_test
