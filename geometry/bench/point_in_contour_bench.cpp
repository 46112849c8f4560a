// Point-in-contour throughput: a 1,000-vertex contour tested against 1,000,000 points spread
// over its bounding box (about half inside). Reported as points per second.

#include "geometry/contour_tests.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Closed contour of vertices points around the origin with radius 100 + 15 sin 7a + 5 cos 23a, so
// it stays between 80 and 120, inside the ±125 probe square. The first point is repeated at the
// end, hence the extra reserved slot.
ArrayOfRPoints WavyContour(int vertices) {
  ArrayOfRPoints c;
  c.reserve(size_t(vertices) + 1);
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * std::numbers::pi * i / vertices;
    const double r = 100 + 15 * std::sin(7 * a) + 5 * std::cos(23 * a);
    c.push_back({r * std::cos(a), r * std::sin(a)});
  }
  c.push_back(c.front());
  return c;
}

void BM_PointInsideContour(benchmark::State& state) {
  const ArrayOfRPoints contour = WavyContour(1000);
  // Index of the repeated closing point, 1000 here.
  const int high = int(contour.size()) - 1;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-125, 125);
  std::vector<TPointR> points(1000000);
  for (auto& p : points) p = {coord(rng), coord(rng)};

  int64_t inside = 0;
  for (auto _ : state) {
    for (const TPointR& p : points) inside += PointInsideContour(contour, high, p);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
  // inside sums over all iterations, so it is divided by iterations times points to give the
  // inside fraction of one pass.
  state.counters["inside_share"] = double(inside) / double(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_PointInsideContour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
