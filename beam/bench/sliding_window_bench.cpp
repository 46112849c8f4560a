// Sliding-window sequencing (the leaf-trajectory sequencer) on the 80-pair linac, on the hills of
// the step-and-shoot benchmark: 20 x 20, 40 x 40 and 60 x 40 cells of 5 mm with 10 fluence levels,
// and the 40 x 40 map with 5 and 20 levels (a map 80 cells wide asks for a field the leaves
// cannot reach, and is refused by the limits check). The control points made are reported as a
// counter.

#include "beam/tests/modelled_linacs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

// The same hill as the step-and-shoot benchmark's.
std::unique_ptr<TFluencniMapa> Hill(int cols, int rows, int levels) {
  const double w = cols * 5.0, h = rows * 5.0;
  auto m = std::make_unique<TFluencniMapa>(TPointR{-w / 2, -h / 2}, TPointR{5, 5}, T2Dim{uint32_t(cols), uint32_t(rows)});
  const double hx = w / 2 - 15, hy = h / 2 - 15;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double x = -w / 2 + (j + 0.5) * 5, y = -h / 2 + (i + 0.5) * 5;
      const double r = std::sqrt((x / hx) * (x / hx) + (y / hy) * (y / hy));
      const double bump = std::exp(-((x - hx / 2) * (x - hx / 2) + y * y) / 400.0);
      m->Mapa[size_t(i)][size_t(j)] = r < 1 ? std::round(levels * std::max(0.0, 1 - r) * 0.7 + 0.3 * levels * bump) : 0.0;
    }
  return m;
}

// args: columns, rows, levels.
void BM_IMRTSequencerSlidingWindowII(benchmark::State& state) {
  static auto machine = [] {
    auto m = modelled_linacs::WithModel(default_linacs::OstrelHD());
    m->Svazek(0)->MultileafCol = true;
    m->MLC->MaxRychl = 25;
    return m;
  }();
  const int cols = int(state.range(0)), rows = int(state.range(1)), levels = int(state.range(2));
  auto b = modelled_linacs::OpenBeam(*machine, {200, 200, 100, 100});
  b->FluencniMapa = Hill(cols, rows, levels);
  double points = 0;
  for (auto _ : state) {
    if (!b->IMRTSequencerSlidingWindowII(1, false)) {
      state.SkipWithError("sequencing failed");
      break;
    }
    points = b->IMRTSequence->PocetSeg;
    benchmark::DoNotOptimize(points);
  }
  state.counters["control_points"] = points;
}
BENCHMARK(BM_IMRTSequencerSlidingWindowII)
    ->Args({40, 40, 10})
    ->Args({20, 20, 10})
    ->Args({60, 40, 10})
    ->Args({40, 40, 5})
    ->Args({40, 40, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
