// Step-and-shoot sequencing on the 80-pair linac: maps of 20 x 20, 40 x 40 and 80 x 40 cells of
// 5 mm with 10 fluence levels, and the 40 x 40 map with 5 and 20 levels, to show how the time
// grows with the map size and the level count. The segments made are reported as a counter.

#include "beam/tests/modelled_linacs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

// A smooth hill over the middle of the map, cols x rows cells of 5 mm, with `levels` whole
// steps and a margin of zeros.
std::unique_ptr<TFluencniMapa> Hill(int cols, int rows, int levels) {
  const double w = cols * 5.0, h = rows * 5.0;
  auto m = std::make_unique<TFluencniMapa>(TPointR{-w / 2, -h / 2}, TPointR{5, 5}, T2Dim{uint32_t(cols), uint32_t(rows)});
  const double hx = w / 2 - 15, hy = h / 2 - 15;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double x = -w / 2 + (j + 0.5) * 5, y = -h / 2 + (i + 0.5) * 5;
      const double r = std::sqrt((x / hx) * (x / hx) + (y / hy) * (y / hy));
      // A bump off the centre so that rows see more than one interval.
      const double bump = std::exp(-((x - hx / 2) * (x - hx / 2) + y * y) / 400.0);
      m->Mapa[size_t(i)][size_t(j)] = r < 1 ? std::round(levels * std::max(0.0, 1 - r) * 0.7 + 0.3 * levels * bump) : 0.0;
    }
  return m;
}

// args: columns, rows, levels.
void BM_IMRTSequencerIIIR(benchmark::State& state) {
  static auto machine = [] {
    auto m = modelled_linacs::WithModel(default_linacs::OstrelHD());
    m->Svazek(0)->MultileafCol = true;  // the leaves may cross the axis as far as the MLC lets them
    return m;
  }();
  const int cols = int(state.range(0)), rows = int(state.range(1)), levels = int(state.range(2));
  auto b = modelled_linacs::OpenBeam(*machine, {200, 200, 100, 100});
  b->FluencniMapa = Hill(cols, rows, levels);
  double segments = 0;
  for (auto _ : state) {
    const bool ok = b->IMRTSequencerIIIR(0, 5, 1, false);
    if (!ok) {
      state.SkipWithError("sequencing failed");
      break;
    }
    segments = b->IMRTSequence->PocetSeg;
    benchmark::DoNotOptimize(segments);
  }
  state.counters["segments"] = segments;
}
BENCHMARK(BM_IMRTSequencerIIIR)
    ->Args({40, 40, 10})
    ->Args({20, 20, 10})
    ->Args({80, 40, 10})
    ->Args({40, 40, 5})
    ->Args({40, 40, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
