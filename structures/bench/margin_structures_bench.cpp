// Cost of margin structures: a one-slice wavy contour grown by 5 mm through the 3D builder and
// through the per-slice builder, beside the round buffer of an independent geometry library on the
// same polygon; and how the 3D builder grows with the slices of a cylinder, on one worker and all.

#include "core/memo.h"
#include "core/parallel_for.h"
#include "structures/tests/margin_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#if VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

constexpr double kMargin = 5;

ArrayOfRPoints Wavy(int n) {
  return margin_test::Polar(0, 0, n, [](double a) { return 25 + 2 * std::sin(12 * a); });
}

TDvojiceBodu3DR InPlane(double m) { return {T3DPointR{m, m, 0}, T3DPointR{m, m, 0}}; }

// A study whose "PTV" is the contour on `slices` slices 2.5 mm apart, and the new structure "NEW".
std::unique_ptr<margin_test::Study> World(const ArrayOfRPoints& contour, int slices) {
  auto s = std::make_unique<margin_test::Study>(slices, 0, 2.5);
  (*s)->Struktury_p()->Add(std::make_unique<TStructura>("NEW", uint8_t(1), TColor(0), 0.0, true));
  for (int i = 0; i < slices; ++i) s->Curve(i, "PTV", contour);
  return s;
}

void Grow(benchmark::State& state, const ArrayOfRPoints& contour, int slices, bool surfaces, const TDvojiceBodu3DR& m) {
  for (auto _ : state) {
    state.PauseTiming();
    TMemo memo;
    auto s = World(contour, slices);
    const TStructura& target = *(*s)->Struktury_p()->ZiskejStrukturu("NEW");
    state.ResumeTiming();
    if (surfaces)
      (*s)->DoplnPovrch(target, nullptr, {m}, {}, {}, {}, {"PTV"}, {}, {}, {}, false, &memo, {});
    else
      (*s)->DoplnPovrch(target, {m}, {}, {}, {}, {"PTV"}, {}, {}, {}, {}, nullptr, &memo, {});
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

void BM_OneSliceMatrices(benchmark::State& state) { Grow(state, Wavy(int(state.range(0))), 1, false, InPlane(kMargin)); }
void BM_OneSliceSurfaces(benchmark::State& state) { Grow(state, Wavy(int(state.range(0))), 1, true, InPlane(kMargin)); }

// A cylinder of radius 25 mm grown by 5 mm on every side, z included.
void BM_CylinderMatrices(benchmark::State& state) {
  SetWorkerCount(int(state.range(1)));
  const TDvojiceBodu3DR m{T3DPointR{kMargin, kMargin, kMargin}, T3DPointR{kMargin, kMargin, kMargin}};
  Grow(state, margin_test::Polar(0, 0, 200, [](double) { return 25.0; }), int(state.range(0)), false, m);
  SetWorkerCount(0);
}

#if VEMRA_HAVE_GEOS
void BM_GeosBuffer(benchmark::State& state) {
  GEOSContextHandle_t h = GEOS_init_r();
  const ArrayOfRPoints c = Wavy(int(state.range(0)));
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(c.size()), 2);
  for (size_t k = 0; k < c.size(); ++k) GEOSCoordSeq_setXY_r(h, seq, unsigned(k), c[k].X, c[k].Y);
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
  for (auto _ : state) {
    GEOSGeometry* b = GEOSBuffer_r(h, polygon, kMargin, 8);
    benchmark::DoNotOptimize(b);
    GEOSGeom_destroy_r(h, b);
  }
  GEOSGeom_destroy_r(h, polygon);
  GEOS_finish_r(h);
}
BENCHMARK(BM_GeosBuffer)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_OneSliceMatrices)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSliceSurfaces)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CylinderMatrices)
    ->ArgsProduct({{10, 40, 160}, {1, 0}})
    ->ArgNames({"slices", "workers"})
    ->Unit(benchmark::kMillisecond);
