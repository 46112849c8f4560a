// Speed of two steps of building a photon model: one correction of a fluence profile 400 mm long
// of 801 points (a 300 x 300 mm field at 100 mm depth, along X) with 1 worker and with every
// core, and the TAR table from M0's eight open depth doses.

#include "beammodel/tests/commissioning_test_model.h"
#include "core/parallel_for.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

namespace {

TFunkceR MeasuredProfile() {
  TFunkceR p;
  for (int i = 0; i <= 800; ++i) {
    const double x = -200 + 0.5 * i;
    p.push_back({x, 0.5 * (std::erf((x + 165) / 4) - std::erf((x - 165) / 4)) * (1 + 0.0002 * std::abs(x)) + 0.01});
  }
  return p;
}

void BM_ProfileCorrection(benchmark::State& state) {
  const commissioning_test::M0 m0 = commissioning_test::MakeM0();
  TModelzareniX& m = m0.model();
  const TFunkceR measured = MeasuredProfile();
  SetWorkerCount(int(state.range(0)));
  for (auto _ : state) {
    const TFunkceR r = PhotonFittingAccess::PFS(m, {300, 300}, nullptr, OsaX, 100, 0, measured, 2, nullptr);
    if (r.size() != measured.size()) {
      state.SkipWithError("the correction failed");
      break;
    }
    benchmark::DoNotOptimize(r.data());
  }
  SetWorkerCount(0);
  state.SetLabel(std::to_string(state.range(0)) + " workers");
}
BENCHMARK(BM_ProfileCorrection)
    ->Arg(1)
    ->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TarTableFromDepthDoses(benchmark::State& state) {
  commissioning_test::M0 m0 = commissioning_test::MakeM0();
  TModelzareniX& m = m0.model();
  for (auto _ : state) {
    state.PauseTiming();
    auto dd = commissioning_test::MakeMeasuredData();  // the step normalises the curves in place
    state.ResumeTiming();
    if (!PhotonFittingAccess::VypocetTabulkyTAR(m, *dd)) {
      state.SkipWithError("the TAR step failed");
      break;
    }
    benchmark::DoNotOptimize(m.TAR.data());
  }
}
BENCHMARK(BM_TarTableFromDepthDoses)->Unit(benchmark::kMillisecond);

}  // namespace
