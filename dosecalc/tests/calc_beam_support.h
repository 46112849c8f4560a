#pragma once
// A plan on the water block with the analytic photon model on "Ostrel HD" (X06, and X06 FFF for
// arcs) and a synthetic electron unit E09, and beams from above on it: what the calculation-beam
// tests and the benchmark start from. Shared by both, so it throws instead of asserting.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "beam/tests/modelled_linacs.h"
#include "beam/tests/modelled_units.h"
#include "beammodel/correction_tables.h"
#include "beammodel/tests/electron_test_model.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "core/common_settings.h"
#include "ct/tests/water_block.h"
#include "dosecalc/calc_beam.h"
#include "plan/plan.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace calc_beam_test {

inline constexpr double kDeg = std::numbers::pi / 180;

// A synthetic correction table: smooth positive coefficients over the angle.
inline std::unique_ptr<TTabulkaProMCKC> CorrectionTable() {
  auto t = std::make_unique<TTabulkaProMCKC>();
  for (int a = 0; a <= 180; ++a) {
    const double c = std::cos(a * kDeg);
    t->B_.push_back(0.5 * (1 + c * c));
    t->bb.push_back(0.04 + 0.02 * a / 180.0);
  }
  for (int a = 0; a <= 104; ++a) {
    t->A_.push_back(std::exp(-a / 30.0));
    t->aa.push_back(0.5 + a / 50.0);
  }
  t->Rm_el = 30;
  t->Sgm = 0.2;
  t->Mi2 = 0.06;
  return t;
}

// The machine with the models: X06 (unit 0) and X06 FFF (unit 3) photons, E09 electrons.
inline std::unique_ptr<TXOzarovac> Machine(const photon_dose_test::ModelOptions* photon = nullptr) {
  auto machine = default_linacs::OstrelHD();
  photon_dose_test::ModelOptions o = photon ? *photon : photon_dose_test::ModelOptions{};
  if (!photon) o.hsf = photon_dose_test::HeadScatterTable();
  photon_dose_test::InstallModel(*machine->Svazek(0), o);
  photon_dose_test::ModelOptions fff = o;
  fff.zareni = X_FFF;
  photon_dose_test::InstallModel(*machine->Svazek(3), fff);
  modelled_units::AddElectronUnit(*machine);
  return machine;
}

// Everything a calculation beam borrows: settings, study, plan with its machine copy.
struct Rig {
  std::unique_ptr<TCommonData> saved;
  std::unique_ptr<TCTStudy> study;
  std::unique_ptr<TOzarovaciPlan> plan;

  explicit Rig(std::unique_ptr<TCTStudy> s, const photon_dose_test::ModelOptions* photon = nullptr)
      : saved(std::move(CommonData)), study(std::move(s)) {
    CommonData = std::make_unique<TCommonData>();
    auto machine = Machine(photon);
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("P"), QStringLiteral("1.2.3"),
                                            _klasik, nullptr);
    // The plan's copy of each photon model gets its table of the TAR at the reference depth, as
    // a loaded unit completes it, and the correction table of the voxel corrections.
    for (int u : {0, 3}) {
      auto* m = dynamic_cast<TModelzareniX*>(plan->KolOzr->Ozarovac(0)->Svazek(u)->ModelSvazku_p());
      if (!m) throw EVemraError("The plan's unit has no photon model");
      m->VypocetTabulky_TAR_Href();
      m->TabulkaProGETAR = CorrectionTable();
    }
  }
  ~Rig() {
    plan.reset();
    study.reset();
    CommonData = std::move(saved);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  TModelzareniX& PhotonModel(int unit = 0) const {
    return *dynamic_cast<TModelzareniX*>(plan->KolOzr->Ozarovac(0)->Svazek(unit)->ModelSvazku_p());
  }

  // A beam from above (gantry 0) of the square field `side` (or the jaws given), leaves opened to
  // the jaws, with its fluence map. SSD technique: the skin at the origin, the focus `ssd` above.
  std::unique_ptr<TBeam> Beam(const TRozmeryPole& jaws, double ssd = 1000, double collimator = 0,
                              const QString& code = QStringLiteral("X06")) const {
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(code);
    b->TechnikaOzareni = SSD;
    b->setKolimace_p(TKolimace{jaws, collimator});
    b->SetUhly(0, 0, 0, collimator);
    if (b->MLeaf) b->MLCPodleClon(-1);
    b->OK = ssd;
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, -100, 0}, 1);
    b->CreateFluenceMap();
    return b;
  }
  std::unique_ptr<TBeam> Square(double side, double ssd = 1000, double collimator = 0) const {
    return Beam(TRozmeryPole{side / 2, side / 2, side / 2, side / 2}, ssd, collimator);
  }
  // An electron beam of E09 with applicator A10 (none with `applicator` false), SSD 1000.
  std::unique_ptr<TBeam> Electron(bool applicator = true) const {
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(QStringLiteral("E09"));
    b->TechnikaOzareni = SSD;
    b->setKolimace_p(TKolimace{TRozmeryPole{50, 50, 50, 50}, 0});
    if (applicator) b->setAplikator_p(electron_test::Applicator(QStringLiteral("A10"), 1, {100, 100}));
    b->OK = electron_test::kSSDr;
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, -100, 0}, 1);
    b->CreateFluenceMap();
    return b;
  }
};

}  // namespace calc_beam_test
