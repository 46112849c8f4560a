#pragma once
// A measured electron data set generated from known parameters, for the tests of the electron
// model's build: depth doses of five square fields whose fall-off is a straight line through
// the 70 % and 30 % levels meeting zero at kRp (so R50 = kRp - 0.5 kGradient), and profiles of
// a 100 x 100 mm field whose edges are error functions of a Gaussian pencil beam of width
// Sigma(h). The unit it belongs to has SSDr equal to the data set's SSD and a 10 x 10 cm
// applicator.

#include "beammodel/dosimetric_data.h"
#include "beammodel/electron_model.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace electron_data {

constexpr int32_t kSSD = 1000;
constexpr double kRp = 47.3;
constexpr double kR50 = 40.1;
constexpr double kGradient = 2 * (kRp - kR50);  // depth over which the line falls by the whole maximum
inline const std::vector<double> kFieldSizes{40, 60, 100, 150, 200};
inline const std::vector<int32_t> kProfileDepths{10, 20, 30, 40};
constexpr double kProfileField = 100;

// The depth of the maximum and the surface dose of a field of side s.
inline double DepthOfMaximum(double s) { return 10 + 0.02 * s; }
inline double SurfaceDose(double s) { return 0.72 + 0.0005 * s; }

// Relative depth dose of a field of side s: a rise to 1 at the maximum, a slight droop, then
// the straight fall-off, never below 0.
inline double DepthDose(double s, double x) {
  const double dm = DepthOfMaximum(s);
  const double shoulder = x <= dm ? SurfaceDose(s) + (1 - SurfaceDose(s)) * std::sin(0.5 * std::numbers::pi * x / dm)
                                  : 1 - 0.002 * (x - dm);
  return std::max(0.0, std::min(shoulder, (kRp - x) / kGradient));
}

inline double Sigma(double h) { return 2.5 + 0.12 * h; }

// Profile across the field of side kProfileField at depth h, 1 on the axis: the field edges
// magnified to depth h from the source at kSSD, blurred by the Gaussian pencil beam.
inline double Profile(double h, double x) {
  const double a = 0.5 * kProfileField * (kSSD + h) / kSSD;
  const double s = std::sqrt(2.0) * Sigma(h);
  auto raw = [&](double t) { return 0.5 * (std::erf((a - t) / s) + std::erf((a + t) / s)); };
  return raw(x) / raw(0);
}

inline std::unique_ptr<THD> Curve(double s, const std::function<double(double)>& f, double deepest = 70) {
  auto c = std::make_unique<THD>();
  c->VelikostPole = s;
  for (double x = 0; x <= deepest + 1e-9; x += 1) c->KrivkaHD.push_back({x, f(x)});
  return c;
}

// A profile sampled every millimetre between half-millimetre positions from `from` to `to`.
inline std::unique_ptr<TProfilPole> ProfileAt(int32_t h, double from = -100.5, double to = 100.5) {
  auto p = std::make_unique<TProfilPole>(QStringLiteral("None"), OsaX, TPointR{kProfileField, kProfileField}, h);
  for (double x = from; x <= to + 1e-9; x += 1) p->Krivka.push_back({x, Profile(h, x)});
  return p;
}

// The whole data set.
inline std::unique_ptr<TDozimetrickaData> DataSet() {
  auto d = std::make_unique<TDozimetrickaData>("Linac 1", "E09", 9, elektrony, kSSD, 12, _SSDg);
  d->AbsD = std::make_unique<TAbsDavka>();
  d->AbsD->D = 1.0;
  d->OFT_E = {{40, 0.95}, {60, 0.97}, {100, 1.0}, {150, 1.01}, {200, 1.015}};
  d->KolHD.SSD = kSSD;
  for (double s : kFieldSizes) d->KolHD.Add_CurveHD(Curve(s, [s](double x) { return DepthDose(s, x); }));
  d->KolPrf.SFD = kSSD;
  for (int32_t h : kProfileDepths) d->KolPrf.AddProfilPole(ProfileAt(h));
  return d;
}

inline std::unique_ptr<TElAplikator> Applicator(const QString& name, int32_t shape, TPointR size) {
  auto a = std::make_unique<TElAplikator>();
  a->NazevApl = name;
  a->TvarApl = shape;
  a->VelPole = size;
  a->EPole = size;
  return a;
}

// A machine with one electron unit whose model is empty, ready for a build.
struct Rig {
  TXOzarovac machine;
  TOzrJednotka* unit = nullptr;  // owned by the machine
  TModelZareniE* model = nullptr;  // owned by the unit

  Rig() {
    machine.Nazev = "Linac 1";
    machine.FAD = 1000;
    machine.Aktivni = 1;
    machine.PosledniZmena = "Commissioned";
    auto u = std::make_unique<TOzrJednotka>(&machine);
    u->setID("E09");
    u->setZareni_p(elektrony);
    u->setEnergie_p(9);
    u->setSSDr(kSSD);
    u->Kliny_Aplikatory.Add(Applicator("A10", 1, {100, 100}));
    u->Kliny_Aplikatory.Add(Applicator("A06", 1, {60, 100}));
    u->Kliny_Aplikatory.Add(Applicator("R06", 2, {60, 60}));
    auto m = std::make_unique<TModelZareniE>(u.get());
    model = m.get();
    u->setModelSvazku_p(std::move(m));
    unit = u.get();
    machine.KolekceOzrJed.Add(std::move(u));
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool Build(std::unique_ptr<TDozimetrickaData> d) {
    std::unique_ptr<TVemraObject> dd = std::move(d);
    return model->VytvoreniModeluSvazku(dd);
  }
};

}  // namespace electron_data
