#pragma once
// The default linacs with the analytic photon model of the dose tests on their 6 MV unit (head-
// scatter factors included), and beams on them with the leaves opened to the jaws: what the
// fluence-map and dose tests start from.

#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "machines/fluence_map.h"
#include "machines/segment_sequence.h"

#include <memory>

namespace modelled_linacs {

// A default machine whose unit `unit` (X06 of "Ostrel HD" and "Talvex" is unit 0) carries the
// analytic photon model, at the unit's own distances.
inline std::unique_ptr<TXOzarovac> WithModel(std::unique_ptr<TXOzarovac> machine, int unit = 0) {
  photon_dose_test::ModelOptions o;
  o.hsf = photon_dose_test::HeadScatterTable();
  o.ssd = machine->Svazek(unit)->SSDr();
  o.sad = machine->Svazek(unit)->SAD_p();
  photon_dose_test::InstallModel(*machine->Svazek(unit), o);
  return machine;
}

// A free-standing beam of the jaws `jaws` with its leaves opened to them, the source 1000 mm
// above its entry point at the origin, gantry 0.
inline std::unique_ptr<TBeam> OpenBeam(TXOzarovac& machine, const TRozmeryPole& jaws, int unit = 0) {
  auto b = beam_mlc_test::FreeBeam(machine, unit, jaws);
  if (b->MLeaf) b->MLCPodleClon(-1);
  b->OK = 1000;
  b->BodVstupuCP[0] = {0, 0, 0};
  b->BodVystupuCP[0] = {0, -200, 0};
  return b;
}

// The summed fluence of a sequence's segment or interval maps at P: each map weighted by the
// weight its segment or interval adds (a missing map adds nothing).
inline double SummedFluence(const TIMRTSequence& seq, TPointR P) {
  double s = 0;
  for (size_t i = 0; i < seq.FMS.size(); ++i)
    if (seq.FMS[i]) s += seq.WSegs[i + 1] * seq.FMS[i]->NactiHodnotu(P, 0);
  return s;
}

}  // namespace modelled_linacs
