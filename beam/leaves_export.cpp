// Leaf positions made ready to leave the system: the pairs closed outside the open field are
// parked next to the opening, within their travel limits and, without interleaving, clear of
// their neighbours' opposite leaves.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/desktop.h"
#include "core/shared_procedures.h"
#include "machines/treatment_machine.h"

#include <algorithm>

using namespace mlc_rows;

namespace {

// Bank-1 position of the carriage, or 0 without a carriage.
double CarriageOffset(const TMLeaf& leaf) { return leaf.MLC->VozikMLC ? leaf.PozVoz.X2 : 0.0; }

// Closes row r to gap G with bank 0 at b0, moved back as a pair when bank 1 would pass its
// inward limit (shifted by the carriage).
void Park(const TMLC& mlc, PTMLK& m, int32_t r, double b0, double G, double Cr) {
  double t0 = b0, t1 = G - b0;
  const double limit = mlc.GetLimityListku(r).Y + Cr;
  if (t1 < limit) {
    t1 = limit;
    t0 = G - t1;
  }
  m.banks[0][size_t(r)] = t0;
  m.banks[1][size_t(r)] = t1;
}

// Without interleaving a closed row between open ones must not reach past its neighbours'
// opposite leaves.
void KeepClearOfNeighbours(PTMLK& m, int32_t first, int32_t last, double g) {
  auto& b0 = m.banks[0];
  auto& b1 = m.banks[1];
  for (int32_t r = first + 1; r < last; ++r) {
    if (Gap(m, r) != g) continue;
    for (int32_t q : {r - 1, r + 1}) {
      if (b1[size_t(r)] + b0[size_t(q)] < g) b1[size_t(r)] = g - b0[size_t(q)];
      if (b0[size_t(r)] + b1[size_t(q)] < g) b0[size_t(r)] = g - b1[size_t(q)];
    }
  }
}

const TMLC& SettingsMlc(const TXOzarovac* machine, const TMLeaf& leaf) {
  return machine && machine->MLC ? *machine->MLC : *leaf.MLC;
}

}  // namespace

void TBeam::UpravPoziciListkuProExport(int32_t Segment) {
  if (!MLeaf || !Owner) return;
  const std::optional<TTypPlanu> type = PlanType();
  if (type == _verifikacni) return;
  if (Segment >= 0 && (type == _IMRT || type == _IMAT)) return;
  const TMLC& mlc = MlcOf(MLeaf.get());
  const TMLC& settings = SettingsMlc(PlanFirstMachine(), *MLeaf);
  double g = MLeaf->MinVzdalenostListku();
  const double G = Zamceno ? std::max(double(settings.VzdPodClonou), g) : g;
  // Here a number past the last segment means the beam itself.
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0 || Segment >= IMRTSequence->PocetSeg) Segment = -1;
  const LeafSelection s = SelectLeaves(Segment);
  PTMLK& m = *s.leaves;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  const double Cr = CarriageOffset(*MLeaf);
  if (g < 0) g = 0;
  const OpenRows r = FindOpenRows(m, n, g);
  if (r.first > 0) {
    const double a = m.banks[0][size_t(r.first)], b = m.banks[1][size_t(r.first)];
    for (int32_t k = 0; k < r.first; ++k) Park(mlc, m, k, (a - b) / 2 + G / 2, G, Cr);
  }
  if (r.last < n - 1) {
    const double a = m.banks[0][size_t(r.last)], b = m.banks[1][size_t(r.last)];
    for (int32_t k = r.last + 1; k < n; ++k) Park(mlc, m, k, (a - b) / 2 + G / 2, G, Cr);
  }
  if (!settings.Interleaving && r.first < r.last) KeepClearOfNeighbours(m, r.first, r.last, g);
  bool opened = false;
  if (Klin && Klin->DruhKlinu == Virtualni && r.first < r.last) {
    for (int32_t k = r.first + 1; k < r.last; ++k) {
      if (Gap(m, k) != g) continue;
      m.banks[1][size_t(k)] += 1.0;
      opened = true;
    }
  }
  if (opened) {
    Desktop().Beep();
    VmRMessageBox(QStringLiteral("Check field size of beams with virtual wedge"), QString(), 0, 0, -1, -1);
  }
}

void TBeam::UpravPoziciListkuProExport(PTMLK& E_MLK) {
  if (!MLeaf || !Owner) return;
  const std::optional<TTypPlanu> type = PlanType();
  if (type == _IMRT || type == _IMAT || type == _verifikacni) return;
  const TMLC& mlc = MlcOf(MLeaf.get());
  const TMLC& settings = SettingsMlc(PlanFirstMachine(), *MLeaf);
  PTMLK m = E_MLK;
  const int32_t n = mlc.NumberOfLeafs;
  CheckBanks(m, n);
  double g = MLeaf->MinVzdalenostListku();
  if (g < 0) g = 0;
  const double Cr = CarriageOffset(*MLeaf);
  const OpenRows r = FindOpenRows(m, n, g);
  for (int32_t k = 0; k < r.first; ++k) Park(mlc, m, k, m.banks[0][size_t(r.first)], g, Cr);
  for (int32_t k = r.last + 1; k < n; ++k) Park(mlc, m, k, m.banks[0][size_t(r.last)], g, Cr);
  if (!settings.Interleaving && r.first < r.last) KeepClearOfNeighbours(m, r.first, r.last, g);
  E_MLK = std::move(m);
}
