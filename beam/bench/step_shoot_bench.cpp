// Step-and-shoot sequencing on the 80-pair linac: maps of 20 x 20, 40 x 40 and 80 x 40 cells of
// 5 mm with 10 fluence levels, and the 40 x 40 map with 5 and 20 levels, to show how the time
// grows with the map size and the level count. The segments made are reported as a counter.
// A second benchmark times 40 x 40 and 80 x 80 maps with 10 and 20 levels and, in the same run on
// the same maps, a unidirectional-sweep sequencer written in numpy (/usr/bin/python3). The peer
// reports its best of 200 runs, so our best run is set against it ("ratio"); our mean run against
// the same best is "ratio_mean", which on a busy machine also carries the time other work took.

#include "beam/tests/modelled_linacs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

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
// The peer: every row's levels cut into unit steps, the left leaf at the column where the row's
// rises first add up to the step, the right leaf where its falls do. It prints its best time of
// `reps` runs in milliseconds and its segment count.
constexpr const char* kSweepScript = R"PY(
import sys, time
import numpy as np

def sweep(F, step):
    lv = np.floor((F - F.min()) / step + 1e-9).astype(np.int64)
    rows, cols = lv.shape
    pad = np.zeros((rows, cols + 2), dtype=np.int64)
    pad[:, 1:-1] = lv
    inc = np.diff(pad, axis=1)
    rise = np.cumsum(np.maximum(inc, 0), axis=1)
    fall = np.cumsum(np.maximum(-inc, 0), axis=1)
    n = int(rise[:, -1].max())
    t = np.arange(1, n + 1)
    left = np.empty((n, rows), dtype=np.int64)
    right = np.empty((n, rows), dtype=np.int64)
    for i in range(rows):
        left[:, i] = np.searchsorted(rise[i], t, side='left')
        right[:, i] = np.searchsorted(fall[i], t, side='left')
    return left, right

F = np.loadtxt(sys.argv[1])
reps = int(sys.argv[2])
best = 1e9
for _ in range(reps):
    t0 = time.perf_counter()
    L, R = sweep(F, 1.0)
    best = min(best, time.perf_counter() - t0)
print(best * 1000, L.shape[0])
)PY";

// The peer's best time in milliseconds on `map`, or a negative value when it could not run.
double NumpySweepMs(const TFluencniMapa& map, double& segments) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(map.Mapa.size());
  const std::filesystem::path mapFile = dir / ("step_shoot_bench_map_" + tag + ".txt");
  const std::filesystem::path scriptFile = dir / ("step_shoot_bench_sweep_" + tag + ".py");
  {
    std::ofstream m(mapFile), sc(scriptFile);
    m.precision(17);
    for (const auto& row : map.Mapa) {
      for (double v : row) m << v << ' ';
      m << '\n';
    }
    sc << kSweepScript;
  }
  const std::string cmd = "/usr/bin/python3 " + scriptFile.string() + " " + mapFile.string() + " 200 2>/dev/null";
  double ms = -1;
  segments = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf %lf", &ms, &segments) != 2) ms = -1;
    ::pclose(p);
  }
  std::filesystem::remove(mapFile);
  std::filesystem::remove(scriptFile);
  return ms;
}

// args: columns, rows, levels.
void BM_IMRTSequencerIIIRAgainstNumpySweep(benchmark::State& state) {
  static auto machine = [] {
    auto m = modelled_linacs::WithModel(default_linacs::OstrelHD());
    m->Svazek(0)->MultileafCol = true;
    return m;
  }();
  const int cols = int(state.range(0)), rows = int(state.range(1)), levels = int(state.range(2));
  auto b = modelled_linacs::OpenBeam(*machine, {200, 200, 200, 200});
  b->FluencniMapa = Hill(cols, rows, levels);
  double segments = 0, total = 0, best = 1e300;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = b->IMRTSequencerIIIR(0, 5, 1, false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total += ms;
    best = std::min(best, ms);
    ++runs;
    if (!ok) {
      state.SkipWithError("sequencing failed");
      return;
    }
    segments = b->IMRTSequence->PocetSeg;
  }
  state.counters["segments"] = segments;
  double peerSegments = 0;
  const double peer = NumpySweepMs(*b->FluencniMapa, peerSegments);
  if (runs > 0) {
    state.counters["ours_ms"] = total / double(runs);
    state.counters["ours_best_ms"] = best;
  }
  if (peer > 0 && runs > 0) {
    state.counters["numpy_ms"] = peer;
    state.counters["numpy_segments"] = peerSegments;
    state.counters["ratio"] = best / peer;
    state.counters["ratio_mean"] = (total / double(runs)) / peer;
  }
}
BENCHMARK(BM_IMRTSequencerIIIRAgainstNumpySweep)
    ->Args({40, 40, 10})
    ->Args({40, 40, 20})
    ->Args({80, 80, 10})
    ->Args({80, 80, 20})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_IMRTSequencerIIIR)
    ->Args({40, 40, 10})
    ->Args({20, 20, 10})
    ->Args({80, 40, 10})
    ->Args({40, 40, 5})
    ->Args({40, 40, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
