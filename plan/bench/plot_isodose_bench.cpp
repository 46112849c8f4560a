// Isodose lines, the slice colour wash and the filled isodose bands of a transverse slice of
// 125, 250 and 500 mm with 2, 8 and 16 levels; the bands with one worker and with every core.

#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "core/isodose.h"
#include "core/parallel_for.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Declared before the plan, so it is destroyed after it: the plan is built with a pointer to this
// study.
struct Scene {
  std::unique_ptr<TCTStudy> study;
  std::unique_ptr<TOzarovaciPlan> plan;
};

// A square body on five slices 5 mm apart whose image (the body plus the image's 15 mm margin)
// spans `size` mm, its body model and a 5 mm dose grid holding a conical peak at the centre
// (closed isolines at every level).
Scene& SceneOf(int size) {
  // One scene per size, built on first use and kept for the whole run. A std::map keeps its
  // elements in place, so a reference handed out earlier stays valid when other sizes are added.
  static std::map<int, Scene> scenes;
  auto found = scenes.find(size);
  if (found != scenes.end()) return found->second;
  if (!CommonData) CommonData = std::make_unique<TCommonData>();
  Scene s;
  s.study = std::make_unique<TCTStudy>();
  const QString body = s.study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  // Half the side of the square body, since the image adds 15 mm on each side: size 250 gives h =
  // 110 and a body from -110 to 110 mm.
  const double h = (size - 30) / 2.0;
  // Closed: the last point repeats the first.
  const ArrayOfRPoints outline{{-h, -h}, {-h, h}, {h, h}, {h, -h}, {-h, -h}};
  for (int k = 0; k < 5; ++k) {
    auto rez = std::make_unique<TCTRez>(s.study.get());
    // Slices at -10, -5, 0, 5 and 10 mm, matching the five 5 mm layers of the dose grid that
    // starts at z = -10.
    rez->setSouradnice_p(-10 + 5 * k);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    s.study->AddRez(std::move(rez));
  }
  for (int k = 0; k < 5; ++k) s.study->Rez(k)->VypocetSyntetickeMaticeHustot(*s.study->Struktury_p());
  s.study->setStul_p({0, -h, 0});
  s.study->setPolohaPac_p(HFS);
  s.study->Spocti3DRect();
  s.study->setStav_p(approved);
  s.study->VytvorModelTela(nullptr, false);
  auto machine = default_linacs::OstrelHD();
  s.plan = std::make_unique<TOzarovaciPlan>(s.study.get(), machine.get(), QStringLiteral("B"), QStringLiteral("1.2"),
                                            _klasik, nullptr);
  // Grid points per side at 5 mm from -h to h: size 250 gives 220 / 5 + 1 = 45, and size 125 gives
  // lround(19) + 1 = 20.
  const uint32_t n = uint32_t(std::lround(2 * h / 5.0)) + 1;
  s.plan->InicializaceVoxelField(5, T3DPointR{-h, -h, -10}, T3Dim{n, n, 5});
  TVoxelField& g = *s.plan->VoxelField;
  for (uint32_t k = 0; k < 5; ++k)
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t i = 0; i < n; ++i) {
        const double x = -h + 5.0 * i, y = -h + 5.0 * j;
        // A cone falling from 1.05 at the centre to 0.05 at distance h. The 0.02 floor keeps the
        // corners, up to h times root 2 away, positive.
        const double d = std::max(0.02, 1.05 - std::hypot(x, y) / h);
        // x runs fastest, then y, then slice.
        g.DoseField[size_t(i + n * (j + n * k))] = TDoseElement{C_Calculated, {}, d};
      }
  s.plan->setNormH_p(1);
  return scenes.emplace(size, std::move(s)).first->second;
}

void SetLevels(TOzarovaciPlan& plan, int count) {
  TISD levels;
  for (int k = 0; k < count; ++k) {
    RPropertiesOfIsodose r;
    // Levels from 10 % upward in steps of 90 / count, stored times 100: 2 levels give 1000 and
    // 5500, and 8 levels give 1000, 2125 and so on.
    r.Value = uint16_t(std::lround((10 + 90.0 * k / count) * 100));
    r.Visible = true;
    // The product can pass 24 bits for higher k, so it is masked back to a colour.
    r.Pen.Display = RPen{TColor(0x102030 * (k + 1) & 0xFFFFFF), pmCopy, psSolid, {}, 1};
    levels.push_back(r);
  }
  plan.ParamZobIsodos->setIsodosy_x100(levels);
}

// Arguments: slice size (mm), levels, workers (0 = every core).
void Prepare(benchmark::State& state, Scene*& scene) {
  // Scenes are shared between benchmarks with different level counts, so the levels are replaced
  // on every run. Each benchmark resets the worker count to 0 when it ends.
  scene = &SceneOf(int(state.range(0)));
  SetLevels(*scene->plan, int(state.range(1)));
  SetWorkerCount(int(state.range(2)));
}

void BM_IsodosniKrivky(benchmark::State& state) {
  Scene* s;
  Prepare(state, s);
  // The middle slice, at z = 0.
  TCTRez& slice = *s->study->Rez(2);
  TMaxDose check;
  // One call outside the timed loop, so a run with nothing to draw is reported as skipped rather
  // than timed.
  if (s->plan->IsodosniKrivky(slice, check).empty()) state.SkipWithError("no isodose lines");
  for (auto _ : state) {
    // A fresh TMaxDose per call, so no iteration sees what the previous one left in it.
    TMaxDose M;
    benchmark::DoNotOptimize(s->plan->IsodosniKrivky(slice, M));
  }
  SetWorkerCount(0);
}

void BM_IsodosniPlochy(benchmark::State& state) {
  Scene* s;
  Prepare(state, s);
  TCTRez& slice = *s->study->Rez(2);
  TMaxDose check;
  const QImage picture = s->plan->IsodosniPlochy(slice, CTraw_T, check, false, true);
  if (picture.isNull()) state.SkipWithError("no picture");
  state.counters["width"] = picture.width();
  for (auto _ : state) {
    TMaxDose M;
    benchmark::DoNotOptimize(s->plan->IsodosniPlochy(slice, CTraw_T, M, false, true));
  }
  SetWorkerCount(0);
}

void BM_IsodosniPlochy_B(benchmark::State& state) {
  Scene* s;
  Prepare(state, s);
  TCTRez& slice = *s->study->Rez(2);
  TMaxDose check;
  const QImage picture = s->plan->IsodosniPlochy_B(slice, CTraw_T, check, false);
  if (picture.isNull()) state.SkipWithError("no picture");
  state.counters["width"] = picture.width();
  for (auto _ : state) {
    TMaxDose M;
    benchmark::DoNotOptimize(s->plan->IsodosniPlochy_B(slice, CTraw_T, M, false));
  }
  SetWorkerCount(0);
}

// Every size with 8 levels, then 500 mm with 2 and 16 levels, all on every core.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int size : {125, 250, 500}) b->Args({size, 8, 0});
  for (const int levels : {2, 16}) b->Args({500, levels, 0});
}

// Adds a one-worker run at 500 mm with 8 levels, to compare against the same case on every core.
void SizesAndWorkers(benchmark::internal::Benchmark* b) {
  Sizes(b);
  b->Args({500, 8, 1});
}

// The lines are timed on every core only; both band methods are also timed with one worker.
BENCHMARK(BM_IsodosniKrivky)->Apply(Sizes)->ArgNames({"mm", "levels", "workers"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsodosniPlochy)->Apply(SizesAndWorkers)->ArgNames({"mm", "levels", "workers"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsodosniPlochy_B)->Apply(SizesAndWorkers)->ArgNames({"mm", "levels", "workers"})->Unit(benchmark::kMillisecond);

}  // namespace
