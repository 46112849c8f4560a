// Polygon booleans, margins and prepared point-in-contour beside GEOS on the same inputs in the
// same run. Booleans: two overlapping contours of 100, 1,000 and 10,000 vertices each, circles,
// waves and stars (range(0): 0 circle, 1 wave, 2 star; range(1): vertices; range(2): 1 union,
// 2 intersection, 3 difference). Margins: squares of 2 to 500 mm side grown by 5 mm. Point in
// contour: 1,000,000 points against a 1,000-vertex contour.

#include "geometry/contour_tests.h"
#include "geometry/margins.h"
#include "geometry/polygon_boolean.h"
#include "geometry/prepared_contour.h"
#include "geometry/tests/polygons_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <utility>

namespace {

// Builds n points evenly spaced on the circle of radius r around c, starting at angle 0, and
// repeats the first point at the end. Example: n 4, c (0,0) and r 1 give (1,0), (0,1), (-1,0),
// (0,-1), (1,0), up to rounding.
ArrayOfRPoints Circle(int n, const TPointR& c, double r) {
  ArrayOfRPoints C;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    C.push_back({c.X + r * std::cos(a), c.Y + r * std::sin(a)});
  }
  C.push_back(C.front());
  return C;
}

// Builds each (shape, n) pair of inputs once and returns the cached pair, so our runs and the GEOS
// runs with the same arguments use identical contours. References into std::map stay valid when
// later entries are added. An empty first contour marks an entry that is not built yet.
const std::pair<ArrayOfRPoints, ArrayOfRPoints>& Pair(int shape, int n) {
  static std::map<std::pair<int, int>, std::pair<ArrayOfRPoints, ArrayOfRPoints>> cache;
  auto& p = cache[{shape, n}];
  if (p.first.empty()) {
    // Seeded with n so the star polygons depend only on their vertex count.
    std::mt19937 rng{static_cast<unsigned>(n)};
    switch (shape) {
      case 0: p = {Circle(n, {0, 0}, 100), Circle(n, {37, 11}, 90)}; break;
      case 1: p = {polygons_support::WavyContour(n, {0, 0}, 100, 0), polygons_support::WavyContour(n, {37, 11}, 90, 1.3)}; break;
      default:
        // Both stars draw from the same generator in turn, so the second does not repeat the
        // first.
        p.first = polygons_support::RandomStarPolygon(rng, {0, 0}, n, 50, 100);
        p.second = polygons_support::RandomStarPolygon(rng, {37, 11}, n, 45, 90);
    }
  }
  return p;
}

const char* const kShapes[] = {"circle", "wave", "star"};
// Index 0 is unused so that operation codes 1 to 3 index this array directly.
const char* const kOperations[] = {"", "union", "intersection", "difference"};

void BM_OursBoolean(benchmark::State& state) {
  // The first call for a pair builds it here, before the timed loop.
  const auto& [a, b] = Pair(int(state.range(0)), int(state.range(1)));
  const int code = int(state.range(2));
  size_t curves = 0;
  for (auto _ : state) {
    const D2ArrayOfRPoints R = PolygonBoolean(code, a, b);
    curves = R.size();
    benchmark::DoNotOptimize(curves);
  }
  state.SetLabel(std::string(kShapes[state.range(0)]) + " " + kOperations[code]);
}

// Three shapes, three sizes and three operations give 27 runs.
void BooleanArgs(benchmark::internal::Benchmark* b) {
  for (int shape : {0, 1, 2}) {
    for (int n : {100, 1000, 10000}) {
      for (int code : {1, 2, 3}) b->Args({shape, n, code});
    }
  }
}
BENCHMARK(BM_OursBoolean)->Apply(BooleanArgs)->Unit(benchmark::kMillisecond);

void BM_OursMargin(benchmark::State& state) {
  const double side = double(state.range(0));
  const D2ArrayOfRPoints K{polygons_support::Rect(0, 0, side, side)};
  // The result size is kept so the margin computation is not optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(UniformMarginOfCurveSet(5, K).size());
}
BENCHMARK(BM_OursMargin)->Arg(2)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Fixed seed, so every call returns the same million points and each benchmark probes the same
// positions.
std::vector<TPointR> Probes() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-125, 125);
  std::vector<TPointR> points(1000000);
  for (auto& p : points) p = {coord(rng), coord(rng)};
  return points;
}

void BM_OursPreparedPointInContour(benchmark::State& state) {
  const ArrayOfRPoints contour = polygons_support::WavyContour(1000, {0, 0}, 100, 0);
  const std::vector<TPointR> points = Probes();
  // Prepared before the loop, so only the Inside queries are timed; the second argument is the
  // index of the last point.
  const PreparedContour prepared(contour, int(contour.size()) - 1);
  int64_t inside = 0;
  for (auto _ : state) {
    // inside keeps summing over iterations and only serves to keep the results live.
    for (const TPointR& p : points) inside += prepared.Inside(p);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_OursPreparedPointInContour)->Unit(benchmark::kMillisecond);

#ifdef VEMRA_HAVE_GEOS
// Uses the same cached pair as BM_OursBoolean for each argument set; conversion to GEOS happens
// before the loop.
void BM_GeosBoolean(benchmark::State& state) {
  const auto& [a, b] = Pair(int(state.range(0)), int(state.range(1)));
  const int code = int(state.range(2));
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* ga = polygons_support::ToGeos(ctx, a);
  GEOSGeometry* gb = polygons_support::ToGeos(ctx, b);
  for (auto _ : state) {
    // Code 1 is union, code 2 is intersection, and any other code is difference.
    GEOSGeometry* g = code == 1 ? GEOSUnion_r(ctx, ga, gb) : code == 2 ? GEOSIntersection_r(ctx, ga, gb) : GEOSDifference_r(ctx, ga, gb);
    benchmark::DoNotOptimize(g);
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOSGeom_destroy_r(ctx, ga);
  GEOSGeom_destroy_r(ctx, gb);
  GEOS_finish_r(ctx);
  state.SetLabel(std::string(kShapes[state.range(0)]) + " " + kOperations[code]);
}
BENCHMARK(BM_GeosBoolean)->Apply(BooleanArgs)->Unit(benchmark::kMillisecond);

void BM_GeosMargin(benchmark::State& state) {
  const double side = double(state.range(0));
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* c = polygons_support::ToGeos(ctx, polygons_support::Rect(0, 0, side, side));
  for (auto _ : state) {
    GEOSGeometry* g = GEOSBuffer_r(ctx, c, 5, 32);  // within about 0.005 mm of the true arc
    benchmark::DoNotOptimize(g);
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOSGeom_destroy_r(ctx, c);
  GEOS_finish_r(ctx);
}
BENCHMARK(BM_GeosMargin)->Arg(2)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_GeosPreparedPointInContour(benchmark::State& state) {
  const ArrayOfRPoints contour = polygons_support::WavyContour(1000, {0, 0}, 100, 0);
  const std::vector<TPointR> points = Probes();
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* g = polygons_support::ToGeos(ctx, contour);
  // The prepared geometry is built from g and released before g at the end.
  const GEOSPreparedGeometry* prepared = GEOSPrepare_r(ctx, g);
  int64_t inside = 0;
  for (auto _ : state) {
    for (const TPointR& p : points) {
      // GEOS 3.11 has no contains-by-coordinates: each point is a geometry of its own.
      GEOSGeometry* q = GEOSGeom_createPointFromXY_r(ctx, p.X, p.Y);
      inside += GEOSPreparedContains_r(ctx, prepared, q);
      GEOSGeom_destroy_r(ctx, q);
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
  GEOSPreparedGeom_destroy_r(ctx, prepared);
  GEOSGeom_destroy_r(ctx, g);
  GEOS_finish_r(ctx);
}
BENCHMARK(BM_GeosPreparedPointInContour)->Unit(benchmark::kMillisecond);
// Ours and GEOS on the same input, one after the other in every iteration, so that both meet the
// same load on a shared machine. The counters hold the fastest time of each (in ms) and their
// ratio, ours / GEOS.
template <class Ours, class Theirs>
void Interleaved(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  using Clock = std::chrono::steady_clock;
  // Start far above any real time so the first iteration sets both minima.
  double bestOurs = 1e300, bestTheirs = 1e300;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    // theirs starts the moment ours ends, so each interval covers exactly one call.
    theirs();
    const auto t2 = Clock::now();
    // The minimum over iterations is reported, not the framework's mean time.
    bestOurs = std::min(bestOurs, std::chrono::duration<double, std::milli>(t1 - t0).count());
    bestTheirs = std::min(bestTheirs, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  state.counters["ours_ms"] = bestOurs;
  state.counters["geos_ms"] = bestTheirs;
  // Below 1 means ours was faster: 2 ms against 4 ms gives 0.5.
  state.counters["ratio"] = bestOurs / bestTheirs;
}

void BM_RatioBoolean(benchmark::State& state) {
  const auto& [a, b] = Pair(int(state.range(0)), int(state.range(1)));
  const int code = int(state.range(2));
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* ga = polygons_support::ToGeos(ctx, a);
  GEOSGeometry* gb = polygons_support::ToGeos(ctx, b);
  // Both GEOS geometries are converted before this call, so neither timing includes conversion.
  Interleaved(
      state, [&] { benchmark::DoNotOptimize(PolygonBoolean(code, a, b).size()); },
      [&] {
        GEOSGeometry* g = code == 1 ? GEOSUnion_r(ctx, ga, gb) : code == 2 ? GEOSIntersection_r(ctx, ga, gb) : GEOSDifference_r(ctx, ga, gb);
        benchmark::DoNotOptimize(g);
        GEOSGeom_destroy_r(ctx, g);
      });
  GEOSGeom_destroy_r(ctx, ga);
  GEOSGeom_destroy_r(ctx, gb);
  GEOS_finish_r(ctx);
  state.SetLabel(std::string(kShapes[state.range(0)]) + " " + kOperations[code]);
}
BENCHMARK(BM_RatioBoolean)->Apply(BooleanArgs)->Unit(benchmark::kMillisecond);

void BM_RatioMargin(benchmark::State& state) {
  const double side = double(state.range(0));
  // One square feeds both sides: as a one-curve set for ours and as a GEOS geometry for theirs.
  const ArrayOfRPoints square = polygons_support::Rect(0, 0, side, side);
  const D2ArrayOfRPoints K{square};
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* c = polygons_support::ToGeos(ctx, square);
  Interleaved(
      state, [&] { benchmark::DoNotOptimize(UniformMarginOfCurveSet(5, K).size()); },
      [&] {
        // 32 segments per quarter circle, as in BM_GeosMargin.
        GEOSGeometry* g = GEOSBuffer_r(ctx, c, 5, 32);
        benchmark::DoNotOptimize(g);
        GEOSGeom_destroy_r(ctx, g);
      });
  GEOSGeom_destroy_r(ctx, c);
  GEOS_finish_r(ctx);
}
BENCHMARK(BM_RatioMargin)->Arg(2)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
