// Speed of the fluence-profile fits of a photon model build on M0's full-size set (squares from
// 50 to 400 mm, 1 mm sampling, the diagonal at 100 and 300 mm, the 150 mm block profile, four
// square MLC profiles), each with 1 worker and with every core: one open-field iteration (a
// correction, after the first approximation), the whole open-field step, the block step and
// the MLC step.

#include "beammodel/tests/commissioning_test_model.h"
#include "core/parallel_for.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

using namespace commissioning_test;
using Access = PhotonFittingAccess;

const TDozimetrickaData& FullSet() {
  static const std::unique_ptr<TDozimetrickaData> dd = [] {
    const M0 m0 = MakeM0();
    ProfileSet set;
    set.squares = {50, 80, 100, 150, 200, 300, 400};
    set.step = 1;
    set.mlcSquares = {40, 80, 120, 160};
    return MakeProfileData(m0, set);
  }();
  return *dd;
}

int64_t AllCores() { return int64_t(std::max(1u, std::thread::hardware_concurrency())); }

void Label(benchmark::State& state) { state.SetLabel(std::to_string(state.range(0)) + " workers"); }

void BM_OpenFieldIteration(benchmark::State& state) {
  const TDozimetrickaData& dd = FullSet();
  M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  if (!Access::VypocetFluncnichPrf_OP(m, dd, 1)) state.SkipWithError("the first approximation failed");
  SetWorkerCount(int(state.range(0)));
  for (auto _ : state) {
    if (!Access::VypocetFluncnichPrf_OP(m, dd, 2)) {
      state.SkipWithError("the iteration failed");
      break;
    }
  }
  SetWorkerCount(0);
  Label(state);
}

template <bool (*Step)(TModelzareniX&, const TDozimetrickaData&)>
void BM_Step(benchmark::State& state) {
  const TDozimetrickaData& dd = FullSet();
  SetWorkerCount(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    M0 m0 = MakeM0();
    state.ResumeTiming();
    if (!Step(m0.model(), dd)) {
      state.SkipWithError("the step failed");
      break;
    }
  }
  SetWorkerCount(0);
  Label(state);
}

bool OpenStep(TModelzareniX& m, const TDozimetrickaData& dd) { return Access::VypocetSpektralniDistOP(m, dd); }
bool BlockStep(TModelzareniX& m, const TDozimetrickaData& dd) { return Access::VypocetFluenPrfBlok(m, dd); }
bool MlcStep(TModelzareniX& m, const TDozimetrickaData& dd) { return Access::VypocetFluenPrf_MLC(m, dd); }

BENCHMARK(BM_OpenFieldIteration)->Arg(1)->Arg(AllCores())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step<OpenStep>)->Name("BM_OpenFieldStep")->Arg(1)->Arg(AllCores())->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Step<BlockStep>)->Name("BM_BlockStep")->Arg(1)->Arg(AllCores())->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Step<MlcStep>)->Name("BM_MlcStep")->Arg(1)->Arg(AllCores())->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
