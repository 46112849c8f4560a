// Union and intersection of two 1,000-vertex contours and the 5 mm margin of a 500-vertex
// contour, each beside the same operation in GEOS (inputs built once, outside the timing).

#include "geometry/margins.h"
#include "geometry/polygon_boolean.h"
#include "geometry/tests/polygons_support.h"

#include <benchmark/benchmark.h>

namespace {

using polygons_support::WavyContour;

// Each input is built on its first call, and the same static contour is returned from then on.
const ArrayOfRPoints& FirstContour() {
  static const ArrayOfRPoints c = WavyContour(1000, {0, 0}, 100, 0);
  return c;
}
const ArrayOfRPoints& SecondContour() {
  static const ArrayOfRPoints c = WavyContour(1000, {37, 11}, 90, 1.3);
  return c;
}
const ArrayOfRPoints& MarginContour() {
  static const ArrayOfRPoints c = WavyContour(500, {0, 0}, 80, 0.4);
  return c;
}

void BM_Boolean(benchmark::State& state) {
  const int code = int(state.range(0));
  // Filled by PolygonBoolean; only the value from the last iteration is reported as traced.
  BooleanOutcome outcome{};
  size_t points = 0;
  for (auto _ : state) {
    const D2ArrayOfRPoints R = PolygonBoolean(code, FirstContour(), SecondContour(), &outcome);
    // Counts the points of the first result curve only, 0 when the result is empty.
    points = R.empty() ? 0 : R[0].size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["traced"] = outcome == BooleanOutcome::Traced ? 1 : 0;
  // Any code other than 1 is labelled intersection; the registered codes are 1 and 2.
  state.SetLabel(code == 1 ? "union" : "intersection");
}
BENCHMARK(BM_Boolean)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Margin(benchmark::State& state) {
  // The contour is wrapped as a one-curve set before the loop, so only the margin is timed.
  const D2ArrayOfRPoints K{MarginContour()};
  for (auto _ : state) {
    const D2ArrayOfRPoints R = UniformMarginOfCurveSet(5, K);
    benchmark::DoNotOptimize(R.size());
  }
}
BENCHMARK(BM_Margin)->Unit(benchmark::kMillisecond);

#ifdef VEMRA_HAVE_GEOS
void BM_GeosBoolean(benchmark::State& state) {
  const int code = int(state.range(0));
  // The context and input geometries are made before the loop and not timed, and each result is
  // destroyed inside it so memory does not grow.
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* a = polygons_support::ToGeos(ctx, FirstContour());
  GEOSGeometry* b = polygons_support::ToGeos(ctx, SecondContour());
  for (auto _ : state) {
    GEOSGeometry* g = code == 1 ? GEOSUnion_r(ctx, a, b) : GEOSIntersection_r(ctx, a, b);
    benchmark::DoNotOptimize(g);
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOSGeom_destroy_r(ctx, a);
  GEOSGeom_destroy_r(ctx, b);
  // The context is finished only after every geometry made with it has been destroyed.
  GEOS_finish_r(ctx);
  state.SetLabel(code == 1 ? "union" : "intersection");
}
BENCHMARK(BM_GeosBoolean)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GeosBuffer(benchmark::State& state) {
  // Same setup as BM_GeosBoolean: conversion happens outside the timed loop.
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* c = polygons_support::ToGeos(ctx, MarginContour());
  for (auto _ : state) {
    GEOSGeometry* g = GEOSBuffer_r(ctx, c, 5, 8);  // round joins, 8 segments per quarter circle
    benchmark::DoNotOptimize(g);
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOSGeom_destroy_r(ctx, c);
  GEOS_finish_r(ctx);
}
BENCHMARK(BM_GeosBuffer)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
