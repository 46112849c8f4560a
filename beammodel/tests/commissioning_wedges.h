#pragma once
// M0's wedges for the tests of the wedge build steps and of the whole build: a solid external
// 45 degree wedge of 200 x 200 mm, mounted WIN/WOUT or WLeft/WRight, and a dynamic wedge, with
// their factor tables, 100 mm depth doses and profiles at the reference depth and at M0's
// measuring depth. The profiles are smooth analytic shapes: a flat open axis with a jaw
// penumbra, and an exponential fall along the wedge axis.

#include "beammodel/tests/commissioning_test_model.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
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

// --- M0's own wedges -----------------------------------------------------------------------------
// The data above are shapes for the single steps; the whole build needs the doses M0 itself gives
// with a wedge in the beam, or the wedge step would find negative primaries beyond the edges.

namespace commissioning_test {

// M0's wedged beam is slightly harder than its open beam, the same everywhere in the field.
inline constexpr double kWedgeMu = 0.0043;

inline TOsa WedgeAxisOf(const TKlFiltr& w) { return w.OrientaceZ == WIN || w.OrientaceZ == WOUT ? OsaY : OsaX; }

// Gives M0 its own data of the wedge w: the open field's edges, a fluence falling as
// exp(-kWedgeSlope x) along the wedge axis, no extra attenuation of oblique rays, and for a
// solid wedge its own constant attenuation matrix.
inline void GiveM0Wedge(M0& m, const TKlFiltr& w) {
  TModelzareniX& x = m.model();
  auto K = std::make_unique<TDataKln>();
  K->Kod = w.Kod;
  K->ZaklPoz = w.OrientaceZ;
  K->WD = WedgeAxisOf(w);
  for (double s : {50.0, 100.0, 150.0, 200.0}) K->WFs.push_back({s / std::sqrt(std::numbers::pi), 0.5 + 0.0002 * s});
  K->FPrfLWF = std::move(*x.FieldEdges->Copy());
  auto wd = std::make_unique<TFPrfWD>();
  wd->EC = WedgeAxisOf(w) == OsaY ? w.MaxPole.X : w.MaxPole.Y;
  for (int i = -120; i <= 120; ++i) wd->FPrfWDr.push_back({2.0 * i, std::exp(-kWedgeSlope * 2.0 * i)});
  K->FPrf_WD.Add_FPrfWD(std::move(wd));
  const bool solid = w.DruhKlinu == Externi || w.DruhKlinu == Interni;
  if (solid) K->KorPrKl = {{0, 1}, {20, 1}};
  x.DataKlinu.Del_DataKln(w.Kod);
  x.DataKlinu.Add_DataKln(std::move(K));
  if (solid) {
    auto mat = std::make_unique<TMatMi>();
    mat->WID = w.Kod;
    mat->MMI.fill(kWedgeMu);
    x.SpekD.AddDataSpktDistr(std::move(mat));
  }
}

// The wedge as the dose functions see it in the beam.
inline std::unique_ptr<TKlFiltr> InBeam(const TKlFiltr& w) {
  std::unique_ptr<TKlFiltr> c = w.Copy();
  c->TF = 1.0;
  c->Pozice = c->OrientaceZ;
  return c;
}

inline std::unique_ptr<TFluencniMapa> WedgeMap(const TModelzareniX& m, const TKlFiltr& w, TPointR field) {
  auto map = VytvorFluencniMapu(m, TRozmeryPole{-field.X / 2, field.X / 2, field.Y / 2, -field.Y / 2}, &w, nullptr,
                                nullptr, 2);
  if (!map) throw std::runtime_error("no wedge map");
  return map;
}

// M0's wedged profiles (X and Y) of each size at depth h, for a model that holds the wedge.
inline void AddM0WedgeProfiles(TDozimetrickaData& dd, const TModelzareniX& m, const TKlFiltr& wedge,
                               const std::vector<TPointR>& sizes, int32_t h, double step) {
  const std::unique_ptr<TKlFiltr> w = InBeam(wedge);
  for (TPointR s : sizes) {
    const auto map = WedgeMap(m, *w, s);
    for (TOsa axis : {OsaX, OsaY}) {
      auto p = std::make_unique<TProfilPole>(w->Kod, axis, s, h);
      p->Krivka = DoseProfile(m, *map, axis, h, Reach((axis == OsaX ? s.X : s.Y) / 2, h, axis), step, w.get());
      // A Y profile is stored as the scanner measures it, mirrored: the data set's look-up
      // mirrors it back into the beam's y.
      if (axis == OsaY) p->Krivka = MirrorCurveX(p->Krivka);
      dd.KolPrf.AddProfilPole(std::move(p));
    }
  }
}

// M0's wedge-factor table and, for a solid wedge, its 100 x 100 mm depth dose relative to its
// maximum, 1 mm apart to kMeasuredDepth.
inline void AddM0WedgeFactorsAndDepthDose(TDozimetrickaData& dd, const TModelzareniX& m, const TKlFiltr& wedge) {
  auto f = std::make_unique<TKlFaktory>();
  f->KodKlinu = wedge.Kod;
  for (double s : {50.0, 100.0, 150.0, 200.0}) f->Faktory.push_back({s, 0.5 + 0.0002 * s});
  dd.KolKlFakt.Add(std::move(f));
  if (wedge.DruhKlinu != Externi && wedge.DruhKlinu != Interni) return;
  const std::unique_ptr<TKlFiltr> w = InBeam(wedge);
  const auto map = WedgeMap(m, *w, {100, 100});
  std::vector<double> v(size_t(kMeasuredDepth) + 1);
  for (int d = 0; d <= kMeasuredDepth; ++d) {
    const double invSq = double(kSsd + m.Hm) / double(kSsd + d);
    const double S = m.ScrRad(d, {0, 0}, double(kSsd) / (kSsd + d), *map, 10);
    if (S < 0) throw std::runtime_error("no scatter");
    v[size_t(d)] = (m.PrRad(w.get(), d, {0, 0}, *map) + S) * invSq * invSq;
  }
  const double top = *std::max_element(v.begin(), v.end());
  auto c = std::make_unique<THD>();
  c->KodKlinu = wedge.Kod;
  c->VelikostPole = 100;
  for (int d = 0; d <= kMeasuredDepth; ++d) c->KrivkaHD.push_back({double(d), v[size_t(d)] / top});
  dd.KolHD.Add_CurveHD(std::move(c));
}

}  // namespace commissioning_test

namespace commissioning_test {

// The whole build's wedges: the solid W45 and the dynamic EDW, both mounted `mounting`.
inline void MountWholeBuildWedges(M0& m, TPoziceKlinu mounting) {
  m.unit().Kliny_Aplikatory_p().Add(MakeWedge("W45", Externi, mounting));
  m.unit().Kliny_Aplikatory_p().Add(MakeWedge("EDW", Dynamicky, mounting));
}

// M0's whole measured data set for a unit with the whole build's wedges: open profiles, block,
// the wedges' factors, depth dose and profiles at Href (the largest field and one narrower across
// the wedge) and at the other depths of the set, all from M0's own doses with its own wedge data
// (held by a second M0, so that the build starts from a model without them).
inline std::unique_ptr<TDozimetrickaData> MakeWholeData(const M0& m, const ProfileSet& set, TPoziceKlinu mounting) {
  auto dd = MakeProfileData(m, set);
  M0 truth = MakeM0();
  const bool alongY = mounting == WIN || mounting == WOUT;
  const TPointR narrow = alongY ? TPointR{100, 200} : TPointR{200, 100};
  for (const char* kod : {"W45", "EDW"}) {
    const auto w = MakeWedge(kod, kod[0] == 'W' ? Externi : Dynamicky, mounting);
    GiveM0Wedge(truth, *w);
    AddM0WedgeProfiles(*dd, truth.model(), *w, {{200, 200}, narrow}, kHref, set.step);
    for (int32_t h : set.diagonalDepths) {
      if (h != kHref) AddM0WedgeProfiles(*dd, truth.model(), *w, {{200, 200}}, h, set.step);
    }
    AddM0WedgeFactorsAndDepthDose(*dd, truth.model(), *w);
  }
  // Head-scatter factors 1 for the 100 mm field, and the output factors M0 gives on the axis at
  // the reference depth, the square field of side s at the surface.
  const TModelzareniX& x = truth.model();
  const double k = double(kSsd + kHref) / kSsd;
  auto axisDose = [&](double s) {
    const double e = s * k / 2;
    const auto map = VytvorFluencniMapu(x, TRozmeryPole{-e, e, e, -e}, nullptr, nullptr, nullptr, s < 100 ? 1.0 : 2.0);
    if (!map) throw std::runtime_error("no open map");
    const double S = x.ScrRad(kHref, {0, 0}, 1 / k, *map, 10);
    if (S < 0) throw std::runtime_error("no scatter");
    return x.PrRad(nullptr, kHref, {0, 0}, *map) + S;
  };
  const double d100 = axisDose(100);
  for (size_t i = 0; i < dd->HScT.size(); ++i) {
    dd->HScT[i].f /= HeadScatter(100);
    dd->OFT_X[i].f = dd->HScT[i].f * axisDose(dd->OFT_X[i].x) / d100;
  }
  return dd;
}

}  // namespace commissioning_test
