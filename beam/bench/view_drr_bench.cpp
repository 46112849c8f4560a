// The DRR calculation: 128^2, 256^2 and 512^2 rays through a body model of 512 x 512 voxels
// (1 x 1 mm) with 38, 75 and 150 planes of 2 mm (a water body with a bone and a lung insert),
// on 1 worker and on every core; the median of 5 runs each.
//
// The comparison with plastimatch on the same volume is not built yet: the benchmark says so
// when it starts.

#include "beam/beam.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace {

struct Volume {
  std::unique_ptr<TCTStudy> study;
};

// 512 x 512 voxels of 1 mm about the origin, `planes` planes of 2 mm centred on z = 0.
TCTStudy& VolumeOf(int planes) {
  static std::map<int, Volume> volumes;
  Volume& v = volumes[planes];
  if (v.study) return *v.study;
  v.study = std::make_unique<TCTStudy>();
  const T3DPointR origin{-256.37, -256.61, -(planes - 1) * 1.0 - 0.23};
  auto model = std::make_unique<TModelTela>(origin, T3DPointR{1, 1, 2}, T3Dim{512, 512, uint32_t(planes)});
  auto& m = model->MaticeRelElHust_p();
  for (int k = 0; k < planes; ++k)
    for (int j = 0; j < 512; ++j)
      for (int i = 0; i < 512; ++i) {
        const double x = origin.x + i + 0.5, y = origin.y + j + 0.5;
        uint16_t value = 0;
        if (std::hypot(x / 200, y / 150) <= 1) {
          value = 1000;
          if (std::hypot(x - 70, y - 30) < 40) value = 1800;
          if (std::hypot((x + 80) / 60, (y + 20) / 45) < 1) value = 300;
        }
        m[size_t(k)][size_t(j)][size_t(i)] = value;
      }
  v.study->_3DRect = model->_3DRect_p();
  v.study->setModelTela(std::move(model));
  return *v.study;
}

// Arguments: DRR side in pixels, planes, workers (0: every core).
void BM_DrrCalculation(benchmark::State& state) {
  const int side = int(state.range(0)), planes = int(state.range(1)), workers = int(state.range(2));
  TCTStudy& study = VolumeOf(planes);
  TBeam beam;
  beam.setPocG_p(0.5);  // about 29 degrees: oblique rays
  beam.BodVstupuCP[0] = {0, 0, 0};
  beam.OK = 1000;
  // The outline covers the whole image: every pixel is a ray.
  const double half = 256, pixel = 512.0 / side;
  TDRR drr(D2ArrayOfRPoints{{{-half, -half}, {half, -half}, {half, half}, {-half, half}}}, 1300, 0);
  drr.CTMatice = std::make_unique<TCTMaticeObjekt>(TRectR{-half, half, half, -half}, TPointR{pixel, pixel});
  SetWorkerCount(workers);
  for (auto _ : state) {
    drr.Vypocet(&study, &beam, 1000, 0, nullptr);
    benchmark::DoNotOptimize(drr.CTMatice->MaxCT_p());
  }
  SetWorkerCount(0);
  state.counters["rays"] = double(side) * side;
  state.counters["workers"] = workers == 0 ? double(WorkerCount()) : double(workers);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int workers : {1, 0}) {
    for (int side : {128, 256, 512}) b->Args({side, 150, workers});
    for (int planes : {38, 75}) b->Args({512, planes, workers});
  }
}

BENCHMARK(BM_DrrCalculation)->Apply(Arguments)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool kSaysWhetherPeerIsThere = [] {
  std::fprintf(stderr, std::system("command -v plastimatch >/dev/null 2>&1") != 0
                           ? "plastimatch is not installed: the comparison with it is skipped\n"
                           : "the comparison with plastimatch is not run by this benchmark\n");
  return true;
}();

}  // namespace
