#pragma once
// A free-standing beam on one unit of a machine built by the test, with a leaf set of the
// machine's MLC when it has one: what the MLC tests start from.

#include "beam/beam.h"
#include "machines/treatment_machine.h"

#include <memory>

namespace beam_mlc_test {

// The beam refers to the machine's unit and MLC: the machine must outlive it.
inline std::unique_ptr<TBeam> FreeBeam(TXOzarovac& machine, int unit = 0, const TRozmeryPole& jaws = {50, 50, 50, 50}) {
  auto b = std::make_unique<TBeam>();
  TOzrJednotka* u = machine.Svazek(unit);
  b->Ozar.NazevOzarovace = machine.Nazev;
  b->Ozar.KodZareni = u->KodZareni;
  b->setOzrJed_p(u);
  b->Kolimace.Rozmer = jaws;
  if (machine.MLC) {
    b->MLeaf = std::make_unique<TMLeaf>(*machine.MLC);
    b->MLeaf->TMLK.banks[0].assign(size_t(machine.MLC->NumberOfLeafs), 0.0);
    b->MLeaf->TMLK.banks[1].assign(size_t(machine.MLC->NumberOfLeafs), 0.0);
  }
  return b;
}

// Gives the beam a sequence of `count` segments with the beam's jaws and leaves.
inline void AddSegments(TBeam& b, int count, bool dynamic = false) {
  b.IMRTSequence = std::make_unique<TIMRTSequence>(dynamic);
  for (int i = 0; i < count; ++i)
    b.IMRTSequence->AddSegment(b.Kolimace, b.MLeaf ? b.MLeaf->TMLK : PTMLK{}, float(b.Uhel.PocG), 1, 0, 0, 0, 0);
}

}  // namespace beam_mlc_test
