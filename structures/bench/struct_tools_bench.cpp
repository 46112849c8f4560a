// Cost of the structure tools: the exact restriction beside GEOS's intersection and difference
// of the same polygons, the mask restriction per slice, the interpolation at any z, and the
// renumbering across slices; with the sizes that show how cost grows.

#include "geometry/tests/polygons_support.h"
#include "structures/tests/margin_test_support.h"

#include <benchmark/benchmark.h>

namespace {

using polygons_support::WavyContour;

// Builds one slice holding two wavy contours of n points each, under structures S and T. The
// second is built at {15, 5} with 1.3 as its last argument, where the first uses {0, 0} and 0.0.
margin_test::Study TwoContours(int n) {
  margin_test::Study s(1, 0, 2);
  s.Curve(0, "S", WavyContour(n, {0, 0}, 30, 0.0));
  s.Curve(0, "T", WavyContour(n, {15, 5}, 30, 1.3));
  return s;
}

// Each iteration rebuilds the study while timing is paused. Every timed call therefore starts from
// the same two contours, and the cost of building them stays out of the figures.
void BM_FastRestriction(benchmark::State& st) {
  const int n = int(st.range(0));
  // The second argument is the restriction type, run with 2 and 3. BM_GeosBoolean reads the same
  // value to choose intersection for 2 and difference otherwise, so the two sets of rows line up.
  const uint8_t typ = uint8_t(st.range(1));
  for (auto _ : st) {
    st.PauseTiming();
    margin_test::Study s = TwoContours(n);
    st.ResumeTiming();
    s->OmezeniStrukturyStrukturou_FAST(typ, "S", "T", {});
    // Reading the outline count of slice 0 after the call keeps the result observed, so the
    // restriction cannot be optimised away.
    benchmark::DoNotOptimize(s.Slice(0).PocetObrysu());
  }
}
// Three point counts times two types give six runs. Each point count is four times the one before,
// which shows how the cost grows with n.
BENCHMARK(BM_FastRestriction)->ArgsProduct({{250, 1000, 4000}, {2, 3}})->Unit(benchmark::kMicrosecond);

#ifdef VEMRA_HAVE_GEOS
// The context and both input geometries are made once, before the loop, so only the boolean
// operation and the freeing of its result are timed.
void BM_GeosBoolean(benchmark::State& st) {
  const int n = int(st.range(0));
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSGeometry* a = polygons_support::ToGeos(ctx, WavyContour(n, {0, 0}, 30, 0.0));
  GEOSGeometry* b = polygons_support::ToGeos(ctx, WavyContour(n, {15, 5}, 30, 1.3));
  for (auto _ : st) {
    GEOSGeometry* r = st.range(1) == 2 ? GEOSIntersection_r(ctx, a, b) : GEOSDifference_r(ctx, a, b);
    benchmark::DoNotOptimize(r);
    // Each result is destroyed inside the loop, so memory does not build up across iterations.
    GEOSGeom_destroy_r(ctx, r);
  }
  GEOSGeom_destroy_r(ctx, a);
  GEOSGeom_destroy_r(ctx, b);
  GEOS_finish_r(ctx);
}
BENCHMARK(BM_GeosBoolean)->ArgsProduct({{250, 1000, 4000}, {2, 3}})->Unit(benchmark::kMicrosecond);
#endif

// Mask restriction at a fixed 1000 points and type 2 only, with no size sweep. The study is
// rebuilt untimed as in BM_FastRestriction.
void BM_SlowRestrictionPerSlice(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    margin_test::Study s = TwoContours(1000);
    st.ResumeTiming();
    s->OmezeniStrukturyStrukturou_SLOW(2, "S", "T", {}, nullptr);
  }
}
BENCHMARK(BM_SlowRestrictionPerSlice)->Unit(benchmark::kMillisecond);

// 20 structures of one curve on two slices; the list form at the middle.
void BM_InterpolationList(benchmark::State& st) {
  const int n = int(st.range(0));
  margin_test::Study s(2, 0, 10);
  std::vector<QString> ids;
  for (int k = 0; k < 20; ++k) {
    ids.push_back(QString("S%1").arg(k));
    // Radius and last argument grow with k, so the 20 structures differ. The slice-1 curve of each
    // is built at {3, 2} with a larger radius.
    s.Curve(0, ids.back(), WavyContour(n, {0, 0}, 30 + k, 0.1 * k));
    s.Curve(1, ids.back(), WavyContour(n, {3, 2}, 35 + k, 0.2 * k));
  }
  for (auto _ : st) {
    // The overload with false runs for each of the 20 ids. When 5.0 lies between the two slices,
    // each call resamples and blends both curves.
    for (const QString& id : ids) benchmark::DoNotOptimize(s->InterpolovanyObrys(5.0, false, id));
  }
}
BENCHMARK(BM_InterpolationList)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// Two studies of 40 slices each carry a GTV curve of 200 points on every slice. The second study's
// curve is built at {8, 3}, the first at {0, 0}.
void BM_Itv40Slices(benchmark::State& st) {
  margin_test::Study a(40, 0, 2), b(40, 0, 2);
  for (margin_test::Study* s : {&a, &b}) {
    (*s)->Struktury_p()->Add(std::make_unique<TStructura>("GTV", uint8_t(TV), 0xFF, 0, true));
  }
  for (int i = 0; i < 40; ++i) {
    a.Curve(i, "GTV", WavyContour(200, {0, 0}, 25, 0.0));
    b.Curve(i, "GTV", WavyContour(200, {8, 3}, 25, 0.0));
  }
  const TStructura itv("ITV", uint8_t(TV), 0xFF, 0, true);
  // With zds 0, the z of the second study is used unshifted. The ITV definition is built once,
  // outside the loop.
  for (auto _ : st) a->VytvoreniITV(0, b.study.get(), "GTV", itv);
}
BENCHMARK(BM_Itv40Slices)->Unit(benchmark::kMillisecond);

void BM_Renumbering150Slices(benchmark::State& st) {
  margin_test::Study s(150, 0, 2);
  for (int i = 0; i < 150; ++i) {
    // Each of the 150 slices holds three curves of S, of 100 points each, built at x −80, 0 and 80
    // with radii 20, 25 and 30.
    for (int k = 0; k < 3; ++k) s.Curve(i, "S", WavyContour(100, {-80.0 + 80 * k, 0}, 20 + 5 * k, 0.0));
  }
  for (auto _ : st) s->PrehazeniCiselKrivekObrysu("S");
}
BENCHMARK(BM_Renumbering150Slices)->Unit(benchmark::kMillisecond);

}  // namespace
