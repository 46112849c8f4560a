#pragma once
// A synthetic electron model with its tables set directly, on an electron unit (SSDr 1000 mm)
// of a machine. The central-axis table follows an analytic depth dose with a practical range of
// 50 mm, the pencil-beam profiles are Gaussians of a known width sigma(h), the virtual SSD is
// 1000 mm; output factors by field radius and for two applicators, one of them round.

#include "beammodel/electron_model.h"
#include "core/accessories.h"
#include "core/numeric.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <cmath>
#include <memory>

namespace electron_test {

constexpr double kRp = 50;        // practical range, mm
constexpr double kHref = 12;      // depth of the maximum, mm
constexpr int32_t kMaxH = 60;     // Round(1.2 Rp)
constexpr int32_t kRmax = 150;    // 16 radius columns, 0..150 mm
constexpr int32_t kSSDr = 1000;
constexpr int32_t kVirSSD = 1000;

// Central-axis depth dose of a broad field, 1 at kHref, falling to 0 at kRp.
inline double DepthDose(double h) {
  if (h <= kHref) return 0.8 + 0.2 * h / kHref;
  if (h >= kRp) return 0;
  const double t = (h - kHref) / (kRp - kHref);
  return 1 - t * t;
}
// How the central-axis dose grows with the field radius r (mm).
inline double RadiusFactor(double r) { return 0.85 + 0.15 * (1 - std::exp(-r / 25)); }
// Width of the Gaussian pencil beam at depth h, mm.
inline double Sigma(double h) { return 3 + 0.15 * h; }
inline double PencilBeam(double h, double d) { return std::exp(-d * d / (2 * Sigma(h) * Sigma(h))); }

// The model's tables and values, set on m.
inline void FillSyntheticTables(TModelZareniE& m) {
  m.Rextr = kRp;
  m.H50 = 38;
  m.Href = kHref;
  m.MaxH = kMaxH;
  m.Rmax = kRmax;
  m.VirSSD = kVirSSD;
  m.TFRD.assign(kMaxH + 1, std::vector<double>(kRmax / 10 + 1));
  m.PenBeamPrf.assign(kMaxH + 1, std::vector<double>(51));
  m.WPenBeamPrf.assign(kMaxH + 1, 0);
  for (int h = 0; h <= kMaxH; ++h) {
    for (int c = 0; c <= kRmax / 10; ++c) m.TFRD[size_t(h)][size_t(c)] = DepthDose(h) * RadiusFactor(10.0 * c);
    for (int d = 0; d <= 50; ++d) m.PenBeamPrf[size_t(h)][size_t(d)] = PencilBeam(h, d);
    m.WPenBeamPrf[size_t(h)] = Round(1.1774 * Sigma(h));
  }
  m.Dx = m.TFRD[0].back();
  m.OutputFac = {{0, 0.9}, {28, 0.97}, {56, 1.0}, {85, 1.02}};
  m.OutFactApl = {{"A10", 1.0}, {"R06", 0.97}};
}

inline std::unique_ptr<TElAplikator> Applicator(const QString& name, int32_t shape, TPointR size) {
  auto a = std::make_unique<TElAplikator>();
  a->NazevApl = name;
  a->TvarApl = shape;
  a->VelPole = size;
  a->EPole = size;
  a->Hm = 12;
  return a;
}

// A machine with one electron unit "E09" whose model is the synthetic one.
struct Rig {
  TXOzarovac machine;
  TOzrJednotka unit{&machine};
  TModelZareniE* model = nullptr;  // owned by the unit

  Rig() {
    unit.setID("E09");
    unit.setZareni_p(elektrony);
    unit.setEnergie_p(9);
    unit.setSSDr(kSSDr);
    unit.Kliny_Aplikatory.Add(Applicator("A10", 1, {100, 100}));
    unit.Kliny_Aplikatory.Add(Applicator("R06", 2, {60, 60}));
    auto m = std::make_unique<TModelZareniE>(&unit);
    FillSyntheticTables(*m);
    model = m.get();
    unit.setModelSvazku_p(std::move(m));
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

}  // namespace electron_test
