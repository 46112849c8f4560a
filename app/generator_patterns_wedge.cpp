// The motorised-wedge test fields: three square sizes, each with the wedge left and right; all
// monitor units are wedged.

#include "app/generator_patterns.h"

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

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

namespace {

// The steps of the beam's wedge sequence with `wedged` wedged MU, counted as the RT Plan writer
// counts the segments it delivers.
int32_t KeptWedgeSteps(TBeam& beam, double wedged) {
  const TMU_Cas* mu = beam.MU_Time_p();
  double delivered = 0;
  const TZyraWedgeSequence z = beam.ZyraWedgeSequence(0.0, mu ? mu->MUo : 0.0, wedged, delivered);
  int32_t n = 0;
  for (size_t i = 1; i < z.size(); ++i) n += z[i].MU > 0 ? 1 : 0;
  return n;
}

}  // namespace

TWedgeSteps WedgeSteps(TBeam& beam, double wedgedMU) {
  // With the most MU a beam may have, no strip's share falls below a segment's least MU.
  const int32_t designed = KeptWedgeSteps(beam, kMaxMonitorUnits);
  return {designed, wedgedMU == kMaxMonitorUnits ? designed : KeptWedgeSteps(beam, wedgedMU)};
}

double LeastWholeWedgeMU(TBeam& beam) {
  const int32_t designed = KeptWedgeSteps(beam, kMaxMonitorUnits);
  // The shares are cumulative and rounded to the tenth, and a strip that starts to be kept takes
  // its MU from the next one: more MU can lose a step that fewer kept (30 MU keep every step of
  // the smallest left wedge, 31 do not). So the MU are counted down from the most a beam may have
  // to the first that loses a step.
  for (double mu = kMaxMonitorUnits - 1; mu >= kMinMonitorUnits; --mu) {
    if (KeptWedgeSteps(beam, mu) != designed) return mu + 1;
  }
  return kMinMonitorUnits;
}

void RequireWholeWedges(TOzarovaciPlan& plan) {
  for (int32_t k = 0; k < plan.PocetPoli(); ++k) {
    TBeam* beam = plan.Pole(k);
    const TKlFiltr* wedge = beam ? beam->Klin_p() : nullptr;
    if (!wedge || wedge->DruhKlinu != Zyrawedge || !beam->MU_Time_p()) continue;
    const double mu = beam->MU_Time_p()->MUw;
    const TWedgeSteps steps = WedgeSteps(*beam, mu);
    if (steps.Whole()) continue;
    const QString least = QString::number(LeastWholeWedgeMU(*beam));
    const QString kept = QString::number(steps.Kept), designed = QString::number(steps.Designed);
    throw EPatternRefusal("the wedged MU of " + QString::number(mu).toStdString() + " keep " + kept.toStdString() +
                              " of the " + designed.toStdString() + " steps of the motorised wedge; at least " +
                              least.toStdString() + " are needed",
                          LanguageText(3208).arg(QString::number(mu), kept, designed, least));
  }
}
