// Speed of building a photon model's wedge data: the wedge step for M0's solid 200 x 200 mm
// wedge (fluence data and attenuation matrix, iterated on dose profiles) with 1 worker and with
// every core.

#include "beammodel/tests/commissioning_wedges.h"
#include "core/parallel_for.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void BM_WedgeStep(benchmark::State& state) {
  using namespace commissioning_test;
  SetWorkerCount(int(state.range(0)));
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    M0 m = MakeM0();
    m.model().SpekD.Dmes = 200;
    auto dd = EmptyMeasuredData();
    auto w = MakeWedge("W45", Externi, WIN);
    AddWedgeProfiles(*dd, *w, {{200, 200}, {150, 200}, {100, 200}, {60, 200}}, kHref);
    AddWedgeProfiles(*dd, *w, {{200, 200}}, 200);
    AddWedgeFactorsAndDepthDose(*dd, "W45");
    MountWedge(m, std::move(w));
    state.ResumeTiming();
    if (!PhotonBuildAccess::VypocetSpektralniDistWF(m.model(), *dd)) {
      state.SkipWithError("the wedge step failed");
      break;
    }
    iterations = PhotonBuildAccess::Records(m.model()).ItemAs<TZaznamKonfSvazku>(0)->PocetIt;
  }
  SetWorkerCount(0);
  state.SetLabel(std::to_string(state.range(0)) + " workers, " + std::to_string(iterations) + " iterations");
}
BENCHMARK(BM_WedgeStep)
    ->Arg(1)
    ->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

namespace {

// The whole build of M0's full-size data set: every open square, 1 mm between measured points.
void BM_WholeBuild(benchmark::State& state) {
  using namespace commissioning_test;
  SetWorkerCount(int(state.range(0)));
  ProfileSet set;
  set.squares = {50, 100, 150, 200, 300, 400};
  set.step = 1;
  for (auto _ : state) {
    state.PauseTiming();
    M0 m = MakeM0();
    MountWholeBuildWedges(m, WIN);
    std::unique_ptr<TVemraObject> dd = MakeWholeData(m, set, WIN);
    state.ResumeTiming();
    if (!m.model().VytvoreniModeluSvazku(dd)) {
      state.SkipWithError("the build failed");
      break;
    }
  }
  SetWorkerCount(0);
  state.SetLabel(std::to_string(state.range(0)) + " workers");
}
BENCHMARK(BM_WholeBuild)
    ->Arg(1)
    ->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
