// The motorised-wedge test fields: three square sizes, each with the wedge left and right; all
// monitor units are wedged.

#include "app/generator_patterns.h"

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "machines/treatment_unit.h"

bool RunMotorisedWedgePattern(TGeneratorRun& run) {
  const int32_t p = run.in->Pattern;
  if (p < 0 || p > 5) throw EVemraError("pattern " + std::to_string(p) + " does not exist in family 3");
  run.beam->MU_Time_p()->MUo = 0;
  run.beam->MU_Time_p()->MUw = run.mu;
  std::unique_ptr<TKlFiltr> wedge = run.in->OzrJed->Get_ZyraWedge();
  if (!wedge) {
    run.out->Failure = LanguageText(2484);
    VmRMessageBox(run.out->Failure, QString(), 0, 4, -1, -1);
    return false;
  }
  static constexpr double kHalf[] = {25, 25, 50, 50, 100, 100};
  wedge->Pozice = p % 2 == 0 ? WLeft : WRight;
  const double h = kHalf[p];
  run.kol.Rozmer = {h, h, h, h};
  run.beam->setKlin_p(std::move(wedge));
  run.WriteCollimation();
  run.FitBeamLeaves();
  return true;
}
