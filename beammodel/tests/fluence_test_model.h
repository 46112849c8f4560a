#pragma once
// A synthetic photon model for the fluence tests. Every profile is flat beyond 20 mm from its
// edge and a straight line in between, so a value at a whole millimetre, and where a profile
// takes a value, can be worked out by hand. The model belongs to a unit (SSDr 1000 mm, largest
// field 400 x 400 mm) of a machine with a 40-pair MLC of 5 mm leaves (200 mm across the leaves).

#include "beammodel/photon_model.h"
#include "beammodel/wedge_config_records.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <memory>

namespace fluence_test {

inline double Clamp(double v, double lo) { return std::min(std::max(v, lo), 1.0); }

// Jaw-edge profiles (x negative under the jaw), both from 0.1: X reaches 1 at 16 mm, Y at 20 mm.
// The collimator transmission is therefore 0.1.
inline double XEdge(double d) { return Clamp(0.6 + 0.025 * d, 0.1); }
inline double YEdge(double d) { return Clamp(0.55 + 0.0225 * d, 0.1); }
// The edge profile of the wedges' own set, from 0.04.
inline double WedgeEdge(double d) { return Clamp(0.52 + 0.024 * d, 0.04); }
// Leaf-end profile (x negative in the opening) down to 0.02; block edge down to 0.05.
inline double LeafEnd(double d) { return Clamp(0.51 - 0.0245 * d, 0.02); }
inline double BlockEdge(double d) { return Clamp(0.525 - 0.02375 * d, 0.05); }
// Profile along the wedge direction of the solid, dynamic and motorised wedges.
inline double AlongWedge(double g) { return 1 - 0.004 * g; }
// Open-field modification by whole millimetres from the axis, 300 entries.
inline double OpenField(int i) { return 1 + 0.0004 * i; }
// Head-scatter factor by equivalent radius.
inline double HeadScatter(double r) { return 0.95 + 0.0005 * r; }

constexpr double kCollimatorTransmission = 0.1;
constexpr double kLeafTransmission = 0.02;  // the leaf-end profiles' ZS
constexpr double kVirtualMu = 0.01;          // attenuation that the virtual wedge's profile implies
constexpr double kVirtualAngle = 30;

inline TFunkceR Profile81(const std::function<double(double)>& f) {
  TFunkceR c;
  for (int i = 0; i <= 80; ++i) c.push_back({i - 40.0, f(i - 40.0)});
  return c;
}

inline TFunkceR Table(double from, double to, double step, const std::function<double(double)>& f) {
  TFunkceR c;
  for (double x = from; x <= to + 1e-9; x += step) c.push_back({x, f(x)});
  return c;
}

// Wedge data with the profiles above; the solid wedges' factor 0.5 at every field size.
inline std::unique_ptr<TDataKln> WedgeData(const QString& code, const TFunkceR& along) {
  auto K = std::make_unique<TDataKln>();
  K->Kod = code;
  K->ZaklPoz = WIN;
  K->WFs = {{0, 0.5}, {200, 0.5}};
  const TFunkceR edge = Profile81(WedgeEdge);
  K->FPrfLWF.Add_FPrfL({100, 100}, edge, edge);
  auto wd = std::make_unique<TFPrfWD>();
  wd->EC = 100;
  wd->FPrfWDr = along;
  K->FPrf_WD.Add_FPrfWD(std::move(wd));
  return K;
}

struct Rig {
  TXOzarovac machine;
  TOzrJednotka unit{&machine};
  std::unique_ptr<TModelzareniX> model;

  // Add: leaf-end profiles and X jaws; otherwise no X jaws and jaw profiles turned for the
  // leaf ends.
  explicit Rig(bool add = true, bool backUp = false, double dozSepLam = 0) {
    auto mlc = std::make_unique<TMLC>();
    mlc->NumberOfLeafs = 40;
    mlc->setPocetL_p(40);
    for (int i = 0; i < 40; ++i) mlc->SetSirkaListku(i, 5);
    mlc->MaxMLCField_Y = 200;
    mlc->Add = add;
    mlc->NoXJaw = !add;
    mlc->BackUpClona = backUp;
    mlc->ProzBackUpCl = backUp ? 0.3 : 1.0;
    mlc->DozSepLam = dozSepLam;
    mlc->MinMezera = 1;
    machine.MLC = std::move(mlc);
    unit.setSSDr(1000);
    unit.setMaxPole_p({400, 400});

    model = std::make_unique<TModelzareniX>(&unit);
    TModelzareniX& m = *model;
    m.Hm = 15;
    for (int i = 0; i < 300; ++i) m.OpModF.push_back(OpenField(i));
    m.HSF = Table(0, 200, 200, HeadScatter);
    m.FieldEdges = std::make_unique<TFPrfL_Svazek>();
    m.FieldEdges->Add_FPrfL({100, 100}, Profile81(XEdge), Profile81(YEdge));
    m.MFBloku = std::make_unique<TFPrfMLC_B>();
    m.MFBloku->FPrf = Profile81(BlockEdge);
    m.KolekceFlPrfMLC = std::make_unique<TKolekceFlPrfMLC>();
    m.KolekceFlPrfMLC->ZS = kLeafTransmission;
    m.KolekceFlPrfMLC->Shifts = {{0, 0}, {200, 0}};
    auto leaf = std::make_unique<TFPrfMLC_B>();
    leaf->setEC(100);
    leaf->FPrf = Profile81(LeafEnd);
    m.KolekceFlPrfMLC->KolekceFlPrfMLC.Add(std::move(leaf));

    const TFunkceR along = Table(-200, 200, 10, AlongWedge);
    m.DataKlinu.Add_DataKln(WedgeData("EXT", along));
    auto kor = WedgeData("KOR", along);
    kor->KorPrKl = {{0, 1}, {10, 0.5}};
    m.DataKlinu.Add_DataKln(std::move(kor));
    // ln of this profile is -kVirtualMu times the path through a 30 degree wedge at the eleven
    // points the fit reads.
    const double tg = std::tan(kVirtualAngle * std::numbers::pi / 180);
    m.DataKlinu.Add_DataKln(WedgeData("VIRT", Table(-100, 100, 10, [tg](double d) {
      return std::exp(-kVirtualMu * d * tg / std::cos(std::atan(std::fabs(d) / 1000)));
    })));
  }

  TMLC& mlc() { return *machine.MLC; }

  // A leaf set with every row open from x = -a to x = b.
  std::unique_ptr<TMLeaf> Leaves(double a, double b) {
    auto L = std::make_unique<TMLeaf>(mlc());
    for (int i = 0; i < 40; ++i) {
      L->TMLK.banks[0][size_t(i)] = a;
      L->TMLK.banks[1][size_t(i)] = b;
    }
    return L;
  }
};

// A wedge filter of the kind, code and position given (mounted as it stands).
inline TKlFiltr Wedge(TDruhKlinu kind, const QString& code, TPoziceKlinu position, double angle = 45) {
  TKlFiltr W;
  W.DruhKlinu = kind;
  W.Kod = code;
  W.OrientaceZ = position;
  W.Pozice = position;
  W.wa = angle;
  W.MaxPole = {200, 300};
  W.TF = 1;
  return W;
}

// Edge coordinates of a field.
inline TRozmeryPole Field(double x1, double x2, double y1, double y2) { return TRozmeryPole{x1, x2, y1, y2}; }

}  // namespace fluence_test
