// Segment and interval fluence maps of a beam: static sequences of 10, 20 and 40 segments and a
// 50-point sliding window over a 100 x 100 mm field of 80 leaf pairs, with one worker and with
// every core; and the beam's own map of a 200 x 200 mm MLC field.

#include "beam/tests/modelled_linacs.h"
#include "core/parallel_for.h"

#include <benchmark/benchmark.h>

namespace {

PTMLK Window(size_t pairs, double xl, double g) {
  PTMLK m;
  m.banks[0].assign(pairs, -xl);
  m.banks[1].assign(pairs, xl + g);
  return m;
}

struct Rig {
  std::unique_ptr<TXOzarovac> machine = modelled_linacs::WithModel(default_linacs::OstrelHD());
};

Rig& Shared() {
  static Rig rig;
  return rig;
}

// args: segment count, 0 static / 1 sliding window, workers (0 = every core).
void BM_CreateFluenceMapForIMRT(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool sliding = state.range(1) != 0;
  auto b = modelled_linacs::OpenBeam(*Shared().machine, {50, 50, 50, 50});
  const size_t pairs = b->MLeaf->TMLK.banks[0].size();
  b->IMRTSequence = std::make_unique<TIMRTSequence>(sliding);
  for (int s = 0; s < n; ++s) {
    if (sliding) {
      b->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -60 + 110.0 * s / (n - 1), 10), 0, 1, 0, 0, 0, 0);
    } else {
      const double h = 10 + 40.0 * s / n;
      b->IMRTSequence->AddSegment({{h, h, h, h}, 0}, Window(pairs, -h, 2 * h), 0, 1, 0, 0, 0, 0);
    }
  }
  b->IMRTSequence->WSegs.assign(size_t(n), 1.0f);
  SetWorkerCount(int(state.range(2)));
  for (auto _ : state) {
    if (!b->CreateFluenceMapForIMRT()) state.SkipWithError("maps failed");
    benchmark::DoNotOptimize(b->IMRTSequence->FMS.data());
  }
  SetWorkerCount(0);
  state.counters["maps/s"] = benchmark::Counter(double(b->IMRTSequence->FMS.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateFluenceMapForIMRT)
    ->ArgsProduct({{10, 20, 40}, {0}, {1, 0}})
    ->Args({50, 1, 1})
    ->Args({50, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CreateFluenceMap200(benchmark::State& state) {
  auto b = modelled_linacs::OpenBeam(*Shared().machine, {100, 100, 100, 100});
  for (auto _ : state) {
    b->CreateFluenceMap();
    if (!b->FluencniMapa) state.SkipWithError("map failed");
  }
  state.counters["maps/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateFluenceMap200)->Unit(benchmark::kMillisecond);

}  // namespace
