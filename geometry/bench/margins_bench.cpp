// Set margins (UniformMarginOfCurveSet) beside GEOS buffer (round joins, 8 segments per quarter
// circle) on the same outline in the same iteration. Wavy and lobed outlines of 250, 1,000 and
// 4,000 vertices (about 100 mm across) at -10, -5, -3, 3, 5 and 10 mm, and jagged stars of
// 1,000, 4,000 and 10,000 spikes grown by 5 mm. The counters hold the fastest time of each (ms)
// and their ratio, ours / GEOS; without GEOS only ours is timed.

#include "geometry/margins.h"
#include "geometry/tests/polygons_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>

namespace {

enum Shape { kWavy, kLobed, kStar };
const char* const kShapeNames[] = {"wavy", "lobed", "star"};

const ArrayOfRPoints& Outline(int shape, int n) {
  static std::map<std::pair<int, int>, ArrayOfRPoints> cache;
  ArrayOfRPoints& C = cache[{shape, n}];
  if (C.empty()) {
    switch (shape) {
      case kWavy: C = polygons_support::WavyContour(n, {0, 0}, 50, 0.4); break;
      case kLobed: C = polygons_support::LobedContour(n, {0, 0}, 50, 5); break;
      default: C = polygons_support::JaggedStar(n);
    }
  }
  return C;
}

void MarginArgs(benchmark::internal::Benchmark* b) {
  for (const int shape : {kWavy, kLobed}) {
    for (const int n : {250, 1000, 4000}) {
      for (const int d : {-10, -5, -3, 3, 5, 10}) b->Args({shape, n, d});
    }
  }
  for (const int n : {1000, 4000, 10000}) b->Args({kStar, n, 5});
}

std::string Label(const benchmark::State& state) {
  return std::string(kShapeNames[state.range(0)]) + " " + std::to_string(state.range(1)) + " vertices, " +
         std::to_string(state.range(2)) + " mm";
}

void BM_MarginAgainstGeosBuffer(benchmark::State& state) {
  const ArrayOfRPoints& C = Outline(int(state.range(0)), int(state.range(1)));
  const double d = double(state.range(2));
  const D2ArrayOfRPoints K{C};
  using Clock = std::chrono::steady_clock;
  double bestOurs = 1e300;
  size_t curves = 0;
#ifdef VEMRA_HAVE_GEOS
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* g = polygons_support::ToGeos(ctx, C);
  double bestGeos = 1e300;
#endif
  // Ours and GEOS one after the other in every iteration, so that both meet the same load on a
  // shared machine.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    curves = UniformMarginOfCurveSet(d, K).size();
    benchmark::DoNotOptimize(curves);
    const auto t1 = Clock::now();
    bestOurs = std::min(bestOurs, std::chrono::duration<double, std::milli>(t1 - t0).count());
#ifdef VEMRA_HAVE_GEOS
    GEOSGeometry* buffer = GEOSBuffer_r(ctx, g, d, 8);
    benchmark::DoNotOptimize(buffer);
    GEOSGeom_destroy_r(ctx, buffer);
    const auto t2 = Clock::now();
    bestGeos = std::min(bestGeos, std::chrono::duration<double, std::milli>(t2 - t1).count());
#endif
  }
  state.counters["ours_ms"] = bestOurs;
  state.counters["curves"] = double(curves);
#ifdef VEMRA_HAVE_GEOS
  state.counters["geos_ms"] = bestGeos;
  state.counters["ratio"] = bestOurs / bestGeos;
  GEOSGeom_destroy_r(ctx, g);
  GEOS_finish_r(ctx);
#endif
  state.SetLabel(Label(state));
}
BENCHMARK(BM_MarginAgainstGeosBuffer)->Apply(MarginArgs)->Unit(benchmark::kMillisecond)->MinTime(0.3);

}  // namespace
