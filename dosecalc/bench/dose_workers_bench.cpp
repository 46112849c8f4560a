// Voxel mode on the water block: a 100 x 100 mm open field and a 36-sub-beam arc on grids of 5
// and 2.5 mm (8 times the nodes) over a 30 mm cube at 50 to 80 mm depth, with 1 worker and with
// all cores; and the build of the arc's calculation beams with 1 worker and with all cores.
// Voxels per second come out as items per second (wall time).

#include "core/dose_grids.h"
#include "core/parallel_for.h"
#include "dosecalc/dose_workers.h"
#include "dosecalc/tests/calc_beam_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

using namespace calc_beam_test;

namespace {

struct Setup {
  Rig rig{water_block::Build()};
  std::unique_ptr<TBeam> open;  // outside the plan, whose only beam is the arc
  TBeam* arc = nullptr;
  TCalBeams openList, arcList;

  Setup() {
    open = rig.Square(100);
    openList.push_back(TCalBeam::Create(*open, 0, 0));
    auto a = rig.Beam(TRozmeryPole{50, 50, 50, 50}, 1000, 0, QStringLiteral("X06 FFF"));
    a->Cislo = 2;
    a->TechnikaOzareni = KYV;
    a->ApplyAngles(330 * kDeg, 42 * kDeg, 0, 0, 1);
    arc = a.get();
    if (!rig.plan->AddField(a)) throw EVemraError("arc not added");
    arcList = rig.plan->CreateCBs(arc);
    if (!openList[0]->inicializovan || arcList.size() != 36) throw EVemraError("calculation beams not built");
  }
};

Setup& Shared() {
  static Setup s;
  return s;
}

std::unique_ptr<TVoxelField> Grid(double step) {
  const auto n = uint32_t(std::lround(30 / step));  // 6 or 12 nodes a side: 8 times the nodes
  auto g = std::make_unique<TVoxelField>(step, T3DPointR{-15, -80, -15}, T3Dim{n, n, n});
  g->DoseField.assign(size_t(n) * n * n, TDoseElement{C_Calculate, {}, 0.0});
  return g;
}

// range(0): 0 open field, 1 arc; range(1): grid step in tenths of a mm; range(2): workers (0 all).
void BM_VoxelMode(benchmark::State& state) {
  Setup& s = Shared();
  const TCalBeams& list = state.range(0) == 0 ? s.openList : s.arcList;
  auto g = Grid(state.range(1) / 10.0);
  std::vector<int32_t> v(g->DoseField.size());
  std::iota(v.begin(), v.end(), 0);
  SetWorkerCount(int(state.range(2)));
  for (auto _ : state) {
    TObjektVypDav o(*g, v, list, nullptr);
    if (!o.Vypocet(nullptr)) state.SkipWithError("voxel calculation failed");
  }
  state.counters["workers"] = WorkerCount();
  state.counters["nodes"] = double(v.size());
  state.counters["calc_beams"] = double(list.size());
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
  SetWorkerCount(0);
}
BENCHMARK(BM_VoxelMode)
    ->ArgsProduct({{0, 1}, {50, 25}, {1, 0}})
    ->ArgNames({"arc", "grid_tenth_mm", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_InicializaceVypSvzArc(benchmark::State& state) {
  Setup& s = Shared();
  TOzarovaciPlan& plan = *s.rig.plan;
  SetWorkerCount(int(state.range(0)));
  for (auto _ : state) {
    if (!plan.InicializaceVypSvz() || plan.VypSvz_p().size() != 36) state.SkipWithError("arc not built");
  }
  plan.ResetVypSvz();
  state.counters["workers"] = WorkerCount();
  SetWorkerCount(0);
}
BENCHMARK(BM_InicializaceVypSvzArc)->Arg(1)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
