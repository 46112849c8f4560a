// Point doses per second of one calculation beam on one thread for every correction and for an
// electron beam (100 x 100 mm field on the water block with a lung slab), and the construction
// time of a calculation beam for 100 x 100 and 200 x 200 mm MLC fields with and without the
// voxels of the ETAR correction.

#include "dosecalc/tests/calc_beam_support.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace calc_beam_test;
using Correction = TKorekceNaNehomogenity;

namespace {

Rig& SharedRig() {
  static Rig rig(water_block::Build(water_block::Slab::lung));
  return rig;
}

std::vector<T3DPointR> Points() {
  std::vector<T3DPointR> p;
  for (double d = 5; d <= 250; d += 15) {
    for (double x = -60; x <= 60; x += 10) p.push_back(T3DPointR{x, -d, 0.37 * x});
  }
  return p;
}

TCalBeamPtr Make(const TBeam& b, Correction kn, TUncertainty precision) {
  Rig& rig = SharedRig();
  rig.plan->TypKorNaNeh = kn;
  rig.plan->MCparam.MCperform = precision;
  TCalBeamPtr cb = TCalBeam::Create(const_cast<TBeam&>(b), 0, 0);
  rig.plan->TypKorNaNeh = Correction::none;
  return cb;
}

void RunPoints(benchmark::State& state, const TCalBeam& cb) {
  if (!cb.inicializovan) {
    state.SkipWithError("calculation beam not built");
    return;
  }
  const std::vector<T3DPointR> points = Points();
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cb.DoseInPoint(points[n]));
    n = n + 1 == points.size() ? 0 : n + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DoseInPoint(benchmark::State& state) {
  const auto kn = Correction(state.range(0));
  const auto precision = TUncertainty(state.range(1));
  auto b = SharedRig().Square(100);
  auto cb = Make(*b, kn, precision);
  state.counters["voxels"] = double(cb->VoxelsForIC.size());
  RunPoints(state, *cb);
}
BENCHMARK(BM_DoseInPoint)
    ->ArgNames({"correction", "precision"})
    ->Args({int(Correction::none), UNCERTAINTY_EXTRA_FAST})
    ->Args({int(Correction::PBC), UNCERTAINTY_EXTRA_FAST})
    ->Args({int(Correction::GBPL), UNCERTAINTY_EXTRA_FAST})
    ->Args({int(Correction::ETAR), UNCERTAINTY_EXTRA_FAST})  // 20 mm voxels
    ->Args({int(Correction::ETAR), UNCERTAINTY_FINE})        // 10 mm
    ->Args({int(Correction::ETAR), UNCERTAINTY_EXTRA_FINE})  // 5 mm
    ->Unit(benchmark::kMicrosecond);

void BM_DoseInPointElectron(benchmark::State& state) {
  auto b = SharedRig().Electron();
  auto cb = Make(*b, Correction::none, UNCERTAINTY_EXTRA_FAST);
  RunPoints(state, *cb);
}
BENCHMARK(BM_DoseInPointElectron)->Unit(benchmark::kMicrosecond);

void BM_Construction(benchmark::State& state) {
  const double side = double(state.range(0));
  const auto kn = Correction(state.range(1));
  auto b = SharedRig().Square(side);
  for (auto _ : state) {
    auto cb = Make(*b, kn, UNCERTAINTY_FINE);
    if (!cb->inicializovan) state.SkipWithError("calculation beam not built");
    benchmark::DoNotOptimize(cb.get());
  }
}
BENCHMARK(BM_Construction)
    ->ArgNames({"side", "correction"})
    ->Args({100, int(Correction::none)})
    ->Args({100, int(Correction::ETAR)})
    ->Args({200, int(Correction::none)})
    ->Args({200, int(Correction::ETAR)})
    ->Unit(benchmark::kMillisecond);

}  // namespace
