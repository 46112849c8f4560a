// The consistent opposed field of a beam: the gantry turned by half a turn and jaws, leaves,
// blocks and wedge mirrored (or the collimator turned) so that the opposed field covers the
// same area of the patient.

#include "beam/beam.h"
#include "geometry/points.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The leaves seen from the other side of the patient across the leaf travel: each row's banks
// change places.
PTMLK BanksExchanged(const PTMLK& m) {
  PTMLK r;
  r.banks[0] = m.banks[1];
  r.banks[1] = m.banks[0];
  return r;
}

// The leaves mirrored along the leaf travel: row k takes row n - 1 - k.
PTMLK RowsReversed(const PTMLK& m) {
  PTMLK r = m;
  for (auto& bank : r.banks) std::reverse(bank.begin(), bank.end());
  return r;
}

void MirrorBlocks(TBlocks* blocks, bool negateX) {
  if (!blocks) return;
  for (int32_t i = 0; i < blocks->PocetBloku(); ++i) {
    for (TPointR& p : blocks->GetBlok(i)->Hranice) {
      if (negateX) p.X = -p.X;
      else p.Y = -p.Y;
    }
  }
}

}  // namespace

void TBeam::DusledneProtilehlePole(TBeam& Beam) const {
  const double c = Kolimace.Uhel;
  const bool straight = std::fabs(c) < 1e-14 || std::fabs(2 * kPi - c) < 1e-14;
  const bool not90 = std::fabs(c - kPi / 2) >= 0.01;
  const bool not270 = std::fabs(c - 3 * kPi / 2) >= 0.01;
  const double turnedAngle = UpravaUhlu(2 * kPi - c, true);
  const TOzrJednotka* unit = OzrJed ? OzrJed : Beam.OzrJed;
  const TXOzarovac* machine = unit ? unit->Ozr() : nullptr;
  const bool canTurn = machine && machine->KolimatorVMezich(turnedAngle * kDegreesPerRadian);
  const bool wedgeNeedsTurn = Klin && (Klin->DruhKlinu == Externi || Klin->PocetPozic == Jedna);
  const bool oblique = !straight && std::fabs(c - kPi) >= 0.01 && not90 && not270;

  // Which way the leaves travel decides which mirror exchanges banks and which reverses rows.
  const TMLC* mlc = Beam.MLeaf && Beam.MLeaf->MLC ? Beam.MLeaf->MLC : (MLeaf ? MLeaf->MLC : nullptr);
  const bool leavesAlongX = !mlc || mlc->Axis != OsaY;
  const bool mirrorLeaves = Beam.MLeaf && MLeaf;

  Beam.Kolimace.Rozmer = Kolimace.Rozmer;
  TRozmeryPole& jaws = Beam.Kolimace.Rozmer;
  if (canTurn && (wedgeNeedsTurn || oblique)) {
    double a = turnedAngle;
    if (a >= 2 * kPi) a -= 2 * kPi;
    if (a < 0) a += 2 * kPi;
    Beam.Kolimace.Uhel = a;
    std::swap(jaws.X1, jaws.X2);
    if (mirrorLeaves) Beam.MLeaf->TMLK = leavesAlongX ? BanksExchanged(MLeaf->TMLK) : RowsReversed(MLeaf->TMLK);
    MirrorBlocks(Beam.Blocks.get(), true);
  } else {
    if (not90 && not270) {
      std::swap(jaws.X1, jaws.X2);
      if (mirrorLeaves) Beam.MLeaf->TMLK = leavesAlongX ? BanksExchanged(MLeaf->TMLK) : RowsReversed(MLeaf->TMLK);
      MirrorBlocks(Beam.Blocks.get(), true);
    } else {
      std::swap(jaws.Y1, jaws.Y2);
      if (mirrorLeaves) Beam.MLeaf->TMLK = leavesAlongX ? RowsReversed(MLeaf->TMLK) : BanksExchanged(MLeaf->TMLK);
      MirrorBlocks(Beam.Blocks.get(), false);
    }
    if (Beam.Klin) {
      TPoziceKlinu& w = Beam.Klin->Pozice;
      switch (w) {
        case WIN: w = WOUT; break;
        case WOUT: w = WIN; break;
        case WLeft: w = WRight; break;
        case WRight: w = WLeft; break;
      }
    }
  }

  if (Beam.MLeaf) {
    Beam.ClonyZMLC(-1, false, false);
    if (!Beam.OzrJed) throw EVemraError("The opposed beam has no treatment unit");
    Beam.MLCHraniceZMLCObrysu(Beam.OzrJed->OKr, -1, nullptr);
  }

  Beam.setPocG_p(UpravaUhlu(Uhel.PocG + kPi, true));
  Beam.setKoncG_p(UpravaUhlu(Uhel.KoncG + kPi, true));
  Beam.BodCPS = BodCPS;
  Beam.NaplneniBoduCPPoleObecne(BodCPS, 1);
  Beam.UvolniDRR();
}
