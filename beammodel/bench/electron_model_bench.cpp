// Speed of the electron model: Dcp and AOR (without and with a fluence map) at 1,000 points of a
// 100 x 100 mm field on the synthetic model, items being calls; and the whole build of the
// generated measured data set, items being builds.

#include "beammodel/tests/electron_measured_data.h"
#include "beammodel/tests/electron_test_model.h"
#include "machines/fluence_map.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct PointAtDepth {
  TPointR P;
  double h;
};

// 1,000 points: a 25 x 20 grid across the field and its penumbra (+-70 mm) at two depths.
std::vector<PointAtDepth> Points() {
  std::vector<PointAtDepth> pts;
  for (double h : {12.3, 35.7}) {
    for (int i = 0; i < 25; ++i) {
      for (int j = 0; j < 20; ++j) pts.push_back({TPointR{-70 + 140.0 * i / 24, -70 + 140.0 * j / 19}, h});
    }
  }
  return pts;
}

void BM_ElectronDcp(benchmark::State& state) {
  const electron_test::Rig rig;
  const std::vector<PointAtDepth> pts = Points();
  for (auto _ : state) {
    double sum = 0;
    for (const PointAtDepth& p : pts) sum += rig.model->Dcp({100, 100}, p.h + 0.001 * p.P.X, 1000 + p.h, 1, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pts.size()));
}
BENCHMARK(BM_ElectronDcp);

void BM_ElectronAOR(benchmark::State& state) {
  const electron_test::Rig rig;
  const std::vector<PointAtDepth> pts = Points();
  TFluencniMapa map(TRectR{-80, 80, 80, -80}, TPointR{2, 2});
  for (auto& row : map.Mapa) std::fill(row.begin(), row.end(), 0.9);
  const TFluencniMapa* fm = state.range(0) ? &map : nullptr;
  for (auto _ : state) {
    double sum = 0;
    for (const PointAtDepth& p : pts) sum += rig.model->AOR(p.P, {100, 100}, 1000, p.h, false, 1.0, fm);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pts.size()));
}
BENCHMARK(BM_ElectronAOR)->ArgName("map")->Arg(0)->Arg(1);

void BM_ElectronBuild(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    electron_data::Rig rig;
    std::unique_ptr<TVemraObject> dd = electron_data::DataSet();
    state.ResumeTiming();
    if (!rig.model->VytvoreniModeluSvazku(dd)) state.SkipWithError("build failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ElectronBuild);

}  // namespace
