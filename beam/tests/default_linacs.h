#pragma once
// The application's three default linacs as the configuration reader builds them, and two more
// collimators for the edge cases: an odd number of leaf pairs and a leaf carriage.
//
// "Ostrel HD": 80 pairs of 5 mm travelling along X, no back-up jaws, units X06, X10, X15,
//   "X06 FFF", "X10 FFF", SSDr and SAD 1000.
// "Talvex": 40 pairs of 10 mm along X with back-up jaws; each unit (X06, X10, X15, X18) carries
//   its own motorised wedge "ZyraW".
// "Calvaro": 80 pairs of 7.175 mm along Y, every leaf limited to (110, -109), unit "X07 FFF",
//   SSDr and SAD 1435.
// Every MLC: Dynamicky, Interleaving, MinMezera 5, FMLCD 371. Units: asymmetric jaws, MaxPole of
// the leaf table, nothing else set (MinPole, Presah, collimator range stay 0). FAD is the
// source-axis distance of the units.
//
// Each call builds a new machine: a test may change it freely.

#include "core/accessories.h"
#include "machines/machine_collection.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace default_linacs {

inline std::unique_ptr<TKlFiltr> MotorisedWedge() {
  auto w = std::make_unique<TKlFiltr>();
  w->DruhKlinu = Zyrawedge;
  w->Kod = QStringLiteral("ZyraW");
  w->OrientaceZ = WLeft;
  w->PocetPozic = Dve;
  w->wa = 60;
  w->MaxPole = TPointR{270, 300};
  return w;
}

// The MLC record shared by all default machines; the leaf table is set by the caller.
inline std::unique_ptr<TMLC> BareMlc(TOsa axis, int32_t pairs, bool backUp, int32_t underJaws) {
  auto m = std::make_unique<TMLC>();
  m->Axis = axis;
  m->Dynamicky = true;
  m->Interleaving = true;
  m->MinMezera = 5;
  m->VzdPodClonou = underJaws;
  m->FMLCD = 371;
  m->NumberOfLeafs = pairs;
  m->SetLeafsLength();
  m->BackUpClona = backUp;
  return m;
}

// Limits of leaf k in the 40- and 80-pair tables: the outer pairs travel less far.
inline int32_t TableLimit(const std::vector<int32_t>& outer, int32_t k, int32_t n) {
  const int32_t fromEdge = std::min(k, n - 1 - k);
  return fromEdge < int32_t(outer.size()) ? outer[size_t(fromEdge)] : 200;
}

inline void SetXTable(TMLC& m, float width, const std::vector<int32_t>& outer) {
  const int32_t n = m.NumberOfLeafs;
  double sum = 0;
  for (int32_t k = 0; k < n; ++k) {
    m.SetSirkaListku(k, width);
    m.SetLimityListku(k, TPoint{TableLimit(outer, k, n), -125});
    sum += m.GetSirkaListku(k);
  }
  m.MaxMLCField_Y = sum;
}

inline void AddUnits(TXOzarovac& machine, const QStringList& codes, int32_t distance, TPointR maxPole,
                     bool wedge) {
  for (const QString& code : codes) {
    auto u = std::make_unique<TOzrJednotka>(&machine);
    u->KodZareni = code;
    QString digits;
    for (QChar c : code)
      if (c.isDigit()) digits += c;
    u->Energie = digits.trimmed().isEmpty() || digits.trimmed() == QStringLiteral("0") ? 6 : digits.toDouble();
    u->Zareni = code.count(QLatin1Char('F'), Qt::CaseInsensitive) >= 2 &&
                        code.count(QLatin1Char('F'), Qt::CaseInsensitive) <= 3
                    ? X_FFF
                    : X;
    u->OKr = distance;
    u->SAD = distance;
    u->MaxPole = maxPole;
    u->Clona = asymetricka;
    if (wedge) u->Kliny_Aplikatory.Add(MotorisedWedge());
    machine.AddSvazek(u);
  }
}

inline std::unique_ptr<TXOzarovac> BareMachine(const QString& name, double fad) {
  auto m = std::make_unique<TXOzarovac>();
  m->Nazev = name;
  m->Vyrobce = QStringLiteral("Ombrix");
  m->VerSyst = QStringLiteral("Korvyn");
  m->FAD = fad;
  m->Aktivni = 1;
  return m;
}

inline std::unique_ptr<TXOzarovac> OstrelHD() {
  auto m = BareMachine(QStringLiteral("Ostrel HD"), 1000);
  m->SeznamOzr = {QStringLiteral("1_LU"), QStringLiteral("2_LU"), QStringLiteral("3_LU"), QStringLiteral("4_LU")};
  m->MLC = BareMlc(OsaX, 80, false, 20);
  SetXTable(*m->MLC, 5.0f, {161, 167, 173, 178, 183, 185, 192, 197});
  AddUnits(*m,
           {QStringLiteral("X06"), QStringLiteral("X10"), QStringLiteral("X15"), QStringLiteral("X06 FFF"),
            QStringLiteral("X10 FFF")},
           1000, TPointR{400, 400}, false);
  return m;
}

inline std::unique_ptr<TXOzarovac> Talvex() {
  auto m = BareMachine(QStringLiteral("Talvex"), 1000);
  m->SeznamOzr = {QStringLiteral("1_LU"), QStringLiteral("2_LU"), QStringLiteral("3_LU"), QStringLiteral("4_LU")};
  m->MLC = BareMlc(OsaX, 40, true, 5);
  SetXTable(*m->MLC, 10.0f, {164, 175, 184, 195});
  AddUnits(*m, {QStringLiteral("X06"), QStringLiteral("X10"), QStringLiteral("X15"), QStringLiteral("X18")}, 1000,
           TPointR{400, 400}, true);
  return m;
}

inline std::unique_ptr<TXOzarovac> Calvaro() {
  auto m = BareMachine(QStringLiteral("Calvaro"), 1435);
  m->SeznamOzr = {QStringLiteral("1_LU")};
  m->MLC = BareMlc(OsaY, 80, false, 20);
  for (int32_t k = 0; k < 80; ++k) {
    m->MLC->SetSirkaListku(k, 7.175f);
    m->MLC->SetLimityListku(k, TPoint{110, -109});
  }
  m->MLC->MaxMLCField_Y = 220;
  AddUnits(*m, {QStringLiteral("X07 FFF")}, 1435, TPointR{574, 220}, false);
  return m;
}

// 41 pairs of 10 mm along X: the middle row straddles the central axis.
inline std::unique_ptr<TXOzarovac> OddLinac() {
  auto m = BareMachine(QStringLiteral("Odd"), 1000);
  m->MLC = BareMlc(OsaX, 41, false, 5);
  SetXTable(*m->MLC, 10.0f, {});
  AddUnits(*m, {QStringLiteral("X06")}, 1000, TPointR{400, 400}, false);
  return m;
}

// 40 pairs of 10 mm along X whose leaves ride on a carriage that moves 100 mm out and 50 mm in;
// each leaf reaches 150 mm out and 50 mm across the axis from the carriage.
inline std::unique_ptr<TXOzarovac> CarriageLinac() {
  auto m = BareMachine(QStringLiteral("Carriage"), 1000);
  m->MLC = BareMlc(OsaX, 40, true, 5);
  for (int32_t k = 0; k < 40; ++k) {
    m->MLC->SetSirkaListku(k, 10.0f);
    m->MLC->SetLimityListku(k, TPoint{150, -50});
  }
  m->MLC->MaxMLCField_Y = 400;
  m->MLC->VozikMLC = std::make_unique<TVozikMLC>();
  m->MLC->VozikMLC->MinPos = -50;
  m->MLC->VozikMLC->MaxPos = 100;
  AddUnits(*m, {QStringLiteral("X06")}, 1000, TPointR{400, 400}, false);
  return m;
}

// The three default machines in the order of the default configuration.
inline std::unique_ptr<TKolekceOzarovacu> DefaultCollection() {
  auto c = std::make_unique<TKolekceOzarovacu>();
  std::unique_ptr<TXOzarovac> machines[] = {OstrelHD(), Talvex(), Calvaro()};
  for (auto& m : machines) c->AddOzarovac(m);
  return c;
}

}  // namespace default_linacs
