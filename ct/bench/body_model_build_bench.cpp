// Building the body model of a synthetic 512 x 512 x 150 study (1 mm pixels, 2.5 mm apart, a
// 1,000-point body outline per slice), with one worker and with every core.

#include "core/parallel_for.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace {

std::unique_ptr<TCTStudy> SyntheticStudy() {
  auto study = std::make_unique<TCTStudy>();
  const QString body = study->Struktury_p()->IDStrukturyTelo();
  for (int s = 0; s < 150; ++s) {
    ArrayOfRPoints outline;
    const double a = 200 + 20 * std::sin(0.05 * s), b = 140 + 10 * std::cos(0.07 * s);
    for (int i = 0; i < 1000; ++i) {
      const double t = 2 * std::numbers::pi * i / 1000;
      const double wobble = 1 + 0.03 * std::sin(9 * t + 0.1 * s);
      outline.push_back({0.37 + a * wobble * std::cos(t), -0.21 + b * wobble * std::sin(t)});
    }
    outline.push_back(outline.front());
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(2.5 * s);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-256, 256, 256, -256}, TPointR{1, 1});
    for (int32_t r = 0; r < m->Rows(); ++r)
      for (int32_t c = 0; c < m->Columns(); ++c) m->Matice[size_t(r)][size_t(c)] = uint16_t(900 + (r * 7 + c * 13 + s) % 400);
    rez->SetCTMatici(std::move(m), CTM_R);
    study->AddRez(std::move(rez));
  }
  study->setStul_p({0, -150, 0});
  return study;
}

void BuildBodyModel(benchmark::State& state) {
  static std::unique_ptr<TCTStudy> study = SyntheticStudy();
  const int workers = state.range(0) == 0 ? int(std::max(1u, std::thread::hardware_concurrency())) : int(state.range(0));
  SetWorkerCount(workers);
  for (auto _ : state) {
    if (!study->VytvorModelTela(nullptr, true)) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(study->ModelTela_p());
  }
  SetWorkerCount(0);
  const auto& d = study->ModelTela_p()->Rozmery_p();
  const double voxels = double(d.X) * d.Y * d.Z;
  state.counters["workers"] = workers;
  state.counters["voxels/s"] = benchmark::Counter(voxels * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Real time for the speed-up; the process CPU time (all workers) shows the work itself, which a
// loaded machine does not change.
BENCHMARK(BuildBodyModel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
