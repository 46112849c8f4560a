// The plan's dose on the water block with the four-field box (100 x 100 mm fields on the
// isocentre 100 mm deep): the whole-plan calculation of a 200 mm cube of nodes at 5 and 2.5 mm
// with all cores (nodes per second as items per second, seconds per plan as the time), direct
// point doses of all beams, and the on-demand dose of a point on a fresh grid.

#include "core/dose_grids.h"
#include "dosecalc/tests/plan_dose_support.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

struct Setup {
  Rig rig{water_block::Build()};
  Setup() { FourFieldBox(*rig.plan); }
};

Setup& Shared() {
  static Setup s;
  return s;
}

void BM_WholePlan(benchmark::State& state) {
  TOzarovaciPlan& plan = *Shared().rig.plan;
  const double VS = double(state.range(0)) / 10;
  int64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GridAround(plan, VS, 100);
    plan.ResetVypSvz();
    state.ResumeTiming();
    if (!plan._3DVypocet(nullptr)) state.SkipWithError("the calculation failed");
    nodes += int64_t(plan.VoxelField->DoseField.size());
  }
  state.SetItemsProcessed(nodes);
}
BENCHMARK(BM_WholePlan)->Arg(50)->Arg(25)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_DirectPointDose(benchmark::State& state) {
  TOzarovaciPlan& plan = *Shared().rig.plan;
  if (plan.VypSvz_p().empty() && !plan.InicializaceVypSvz()) state.SkipWithError("no calculation beams");
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(-60, 60);
  for (auto _ : state) benchmark::DoNotOptimize(plan.DavkaBod_BezLI({u(gen), -100 + u(gen), u(gen)}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectPointDose)->UseRealTime();

void BM_OnDemandPointDose(benchmark::State& state) {
  TOzarovaciPlan& plan = *Shared().rig.plan;
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> u(-60, 60);
  for (auto _ : state) {
    state.PauseTiming();
    GridAround(plan, 5, 100);  // fresh: every node waiting
    state.ResumeTiming();
    benchmark::DoNotOptimize(plan.DavkaBod({u(gen), -100 + u(gen), u(gen)}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnDemandPointDose)->UseRealTime();

}  // namespace
