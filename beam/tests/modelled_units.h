#pragma once
// Treatment units that carry the complete analytic photon model (photon_dose_test::CompleteOptions:
// TPR20/10 0.670, output, head-scatter and wedge factors, 1 Gy per 100 MU, the TAR at the
// reference depth and the correction table of a generated table file), ready for a whole
// calculation:
//   "Ostrel HD": X06 (unit 0) and "X06 FFF" (unit 3), and the synthetic electron unit E09 with
//     its applicators A10 and R06 (unit 5);
//   "Talvex": X06 (unit 0), beside its motorised wedge;
//   "Calvaro": its only unit "X07 FFF" (unit 0), at its SSD and SAD of 1435 mm: the linac has no
//     6 MV unit;
//   "Cobalt": one Co-60 unit "Co60" (unit 0) at 800 mm, no MLC, 1 Gy per minute calibrated on the
//     clock's date; it shares the accelerators' depth dose, without wedges.
// Each call builds a new machine, with a station holding the correction-table file while the
// models are installed. Shared by the tests of several folders, so it throws instead of asserting.

#include "beam/tests/default_linacs.h"
#include "beammodel/electron_model.h"
#include "beammodel/tests/correction_table_file.h"
#include "beammodel/tests/electron_test_model.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace modelled_units {

inline constexpr int kOstrelFFF = 3;      // "X06 FFF" of Ostrel HD
inline constexpr int kOstrelElectron = 5;  // E09, added after the five photon units
inline constexpr int32_t kCobaltDistance = 800;

// The complete model on unit `index` of the machine, at the unit's own distances and radiation.
inline void Install(TXOzarovac& machine, int index, bool wedges = true) {
  TOzrJednotka* unit = machine.Svazek(index);
  if (!unit) throw EVemraError("The machine has no unit " + std::to_string(index));
  photon_dose_test::ModelOptions o = photon_dose_test::CompleteOptions(unit->Zareni_p());
  o.ssd = unit->SSDr();
  o.sad = unit->SAD_p();
  o.wedges = wedges;
  photon_dose_test::InstallModel(*unit, o);
}

// Adds the electron unit E09 with the synthetic electron model and its applicators A10 (square,
// 100 x 100 mm) and R06 (round, 60 mm).
inline void AddElectronUnit(TXOzarovac& machine) {
  auto u = std::make_unique<TOzrJednotka>(&machine);
  u->setID(QStringLiteral("E09"));
  u->setZareni_p(elektrony);
  u->setEnergie_p(9);
  u->setSSDr(electron_test::kSSDr);
  u->setSAD_p(1000);
  u->Kliny_Aplikatory.Add(electron_test::Applicator(QStringLiteral("A10"), 1, {100, 100}));
  u->Kliny_Aplikatory.Add(electron_test::Applicator(QStringLiteral("R06"), 2, {60, 60}));
  auto m = std::make_unique<TModelZareniE>(u.get());
  electron_test::FillSyntheticTables(*m);
  u->setModelSvazku_p(std::move(m));
  if (!machine.AddSvazek(u)) throw EVemraError("The electron unit cannot be added");
}

inline std::unique_ptr<TXOzarovac> Ostrel() {
  correction_table_file::Station station;
  auto m = default_linacs::OstrelHD();
  Install(*m, 0);
  Install(*m, kOstrelFFF);
  AddElectronUnit(*m);
  return m;
}

inline std::unique_ptr<TXOzarovac> Talvex() {
  correction_table_file::Station station;
  auto m = default_linacs::Talvex();
  Install(*m, 0);
  return m;
}

inline std::unique_ptr<TXOzarovac> Calvaro() {
  correction_table_file::Station station;
  auto m = default_linacs::Calvaro();
  Install(*m, 0);
  return m;
}

inline std::unique_ptr<TXOzarovac> Cobalt() {
  correction_table_file::Station station;
  auto m = default_linacs::BareMachine(QStringLiteral("Cobalt"), kCobaltDistance);
  auto u = std::make_unique<TOzrJednotka>(m.get());
  u->setID(QStringLiteral("Co60"));
  u->setZareni_p(Co60);
  u->setEnergie_p(1.25);
  u->setSSDr(kCobaltDistance);
  u->setSAD_p(kCobaltDistance);
  u->setMaxPole_p(TPointR{350, 350});
  u->setClona_p(asymetricka);
  if (!m->AddSvazek(u)) throw EVemraError("The cobalt unit cannot be added");
  Install(*m, 0, false);
  return m;
}

// One modelled photon unit: what to call it, the machine that carries it, and its index there.
struct PhotonUnit {
  const char* name;
  std::function<std::unique_ptr<TXOzarovac>()> machine;
  int index;
};

// The 6 MV unit of each default linac (Calvaro's X07 FFF standing for its own), then the other
// flattening-filter-free unit and the cobalt unit.
inline std::vector<PhotonUnit> PhotonUnits() {
  return {{"Ostrel HD X06", Ostrel, 0},
          {"Talvex X06", Talvex, 0},
          {"Calvaro X07 FFF", Calvaro, 0},
          {"Ostrel HD X06 FFF", Ostrel, kOstrelFFF},
          {"Cobalt Co60", Cobalt, 0}};
}

}  // namespace modelled_units
