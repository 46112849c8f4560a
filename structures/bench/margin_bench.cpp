// Cost of the margin engine: growing a structure by its margin with one worker and with all,
// the filling loop alone, and isolines of large masks; with the sizes that show how cost grows.

#include "core/parallel_for.h"
#include "plan/isolines.h"
#include "structures/margin_engine.h"
#include "structures/tests/margin_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

namespace {

// Matrix cell size and slice spacing, in the millimetres of the contours below.
constexpr double kCell = 0.7, kDz = 2.5;

// A structure of `slices` slices, each a 1,000-vertex wavy contour of radius about 25 mm, and
// matrices wide enough for a 10 mm margin.
struct Setup {
  margin_test::Study s;
  TCTStudy::TMarginSlices list;
  int cells;
  // This leaves four empty slices at each end: 4 × 2.5 mm = 10 mm, room for the largest margin in
  // z.
  explicit Setup(int slices) : s(slices + 8, 0, kDz) {
    for (int i = 4; i < slices + 4; ++i) {
      s.Curve(i, "S", margin_test::Polar(40, 40, 1000, [i](double a) { return 25 + 3 * std::sin(5 * a + 0.1 * i); }));
    }
    list = s.List(0, slices + 7);
    // int(80 / 0.7) = 114 cells a side, 79.8 mm; the contour centred at (40, 40) with radius up to
    // 28 mm plus a 10 mm margin spans 2 to 78 mm.
    cells = int(80 / kCell);
  }
  TArr_2D_DoseField Matrices(double v) const {
    return margin_test::Matrices(int(list.size()), {0, 0}, cells, cells, kCell, v);
  }
};

// Times PrepareMaticiProLem alone: the filling pass runs once before the loop, and each iteration
// gets a fresh copy of its result with the clock paused. The worker count is reset to 0
// afterwards, the value the all-core runs pass.
void Grow(benchmark::State& state, int slices, double margin, int workers) {
  SetWorkerCount(workers);
  Setup setup(slices);
  auto result = setup.Matrices(0.8);
  const TDvojiceBodu3DR m{T3DPointR{margin, margin, margin}, T3DPointR{margin, margin, margin}};
  const auto w = margin_engine::CellWindows(1, m, kCell);
  const T3DRect box = setup.s->KvadrOpsany("S", -1);
  auto filled = setup.Matrices(0.8);
  setup.s->PrepareMaticiProLem_ParallelLoop("S", 1.0, setup.list, filled, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    auto work = setup.Matrices(0.8);
    for (size_t k = 0; k < work.size(); ++k) work[k]->DoseField = filled[k]->DoseField;
    state.ResumeTiming();
    setup.s->PrepareMaticiProLem(1, setup.list, m, "S", box, w.lxi, w.hxi, w.lyi, w.hyi, result, work, nullptr,
                                 nullptr);
    benchmark::DoNotOptimize(work[0]->DoseField.data());
  }
  // Cells per pass: for 40 contour slices, 48 × 114 × 114 = 623,808; the rate counter multiplies
  // by iterations and divides by time.
  const double cellCount = double(setup.list.size()) * setup.cells * setup.cells;
  state.counters["cells/s"] = benchmark::Counter(cellCount, benchmark::Counter::kIsIterationInvariantRate);
  SetWorkerCount(0);
}

void BM_GrowOneWorker(benchmark::State& state) { Grow(state, 40, 5, 1); }
void BM_GrowAllCores(benchmark::State& state) { Grow(state, 40, 5, 0); }
void BM_GrowSlices(benchmark::State& state) { Grow(state, int(state.range(0)), 5, 0); }
// The argument is in tenths of a millimetre: 25, 50 and 100 give margins of 2.5, 5 and 10 mm.
void BM_GrowMargin(benchmark::State& state) { Grow(state, 40, double(state.range(0)) / 10, 0); }

void BM_Fill(benchmark::State& state) {
  Setup setup(40);
  auto work = setup.Matrices(0.8);
  for (auto _ : state) {
    // Refills the same matrices each iteration, so only the filling loop is measured.
    setup.s->PrepareMaticiProLem_ParallelLoop("S", 1.0, setup.list, work, nullptr, nullptr);
    benchmark::DoNotOptimize(work[0]->DoseField.data());
  }
  const double cellCount = double(setup.list.size()) * setup.cells * setup.cells;
  state.counters["cells/s"] = benchmark::Counter(cellCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Isolines(benchmark::State& state) {
  const int n = int(state.range(0));
  T2D_DoseField mask({0, 0}, T2Dim{uint32_t(n), uint32_t(n)}, 0.5);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = double(j) / n - 0.5, y = double(i) / n - 0.5;
      const double r = std::hypot(x, y), a = std::atan2(y, x);
      // Row-major with i as row: 1.0 inside a ring from radius 0.1 of the width out to a
      // seven-lobed edge at 0.3 × (1 ± 0.2), and 0.8 elsewhere.
      mask.DoseField[size_t(j + i * n)] = r < 0.3 * (1 + 0.2 * std::sin(7 * a)) && r > 0.1 ? 1.0 : 0.8;
    }
  size_t points = 0;
  for (auto _ : state) {
    const D2ArrayOfRPoints curves = VypocetIsodosy(90, mask);
    points = 0;
    for (const auto& c : curves) points += c.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["cells/s"] = benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
  // Total points in the last iteration's curves.
  state.counters["points"] = double(points);
}

}  // namespace

BENCHMARK(BM_GrowOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowSlices)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowMargin)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Isolines)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
