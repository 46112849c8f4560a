#pragma once
// A linac built in memory for the beam and plan tests: machine "Linac A" with a 10-leaf MLC of
// 10 mm leaves, a 6 MV photon unit "X06" (tray factor 0.97, used with the MLC) and a 9 MeV
// electron unit "E09".

#include "machines/tests/leaves_test_mlc.h"
#include "machines/treatment_machine.h"

#include <QString>

#include <memory>

namespace study_plan_test {

inline std::unique_ptr<TXOzarovac> MakeLinac(const QString& name = QStringLiteral("Linac A")) {
  auto m = std::make_unique<TXOzarovac>();
  m->Nazev = name;
  m->FAD = 1000;
  m->Aktivni = 1;
  m->MLC = MakeUniformMlc(10, 10.0f);
  auto add = [&](const QString& code, TZareni z, double e) {
    auto u = std::make_unique<TOzrJednotka>(m.get());
    u->KodZareni = code;
    u->Zareni = z;
    u->Energie = e;
    u->MultileafCol = z != elektrony;
    u->SAD = 1000;
    u->OKr = 1000;
    u->TrayFactor = 0.97;
    u->Schvalen = true;
    m->AddSvazek(u);
  };
  add(QStringLiteral("X06"), X, 6);
  add(QStringLiteral("E09"), elektrony, 9);
  return m;
}

}  // namespace study_plan_test
