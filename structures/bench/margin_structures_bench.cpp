// Cost of margin structures: a one-slice wavy contour grown by 5 mm through the 3D builder and
// through the per-slice builder, beside the round buffer of an independent geometry library on the
// same polygon; how the 3D builder grows with the slices of a cylinder, on one worker and all; and
// the matrix builder alone (filled cells to grown cells, one worker) on balls of 15, 30 and 60 mm
// radius grown by 5 and 10 mm, beside scipy's exact distance transform plus threshold on the same
// cells (its own timing of those two steps, in /usr/bin/python3).

#include "core/memo.h"
#include "core/parallel_for.h"
#include "structures/margin_engine.h"
#include "structures/margin_structures.h"
#include "structures/tests/margin_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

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


// A ball of radius r at the origin, as the 3D builder's matrices hold it: slices 2.5 mm apart and
// the cell size and box the builder chooses for a margin m, every cell filled by its centre.
struct Ball {
  std::unique_ptr<margin_test::Study> study;
  TCTStudy::TMarginSlices list;
  TArr_2D_DoseField filled;
  double cell = 0;
  size_t Cells() const { return filled.size() * filled.front()->DoseField.size(); }
};

Ball MakeBall(double r, double m) {
  Ball b;
  const double lo = -r - m, hi = r + 2 * m;
  b.cell = margin_structures::MatrixCellSize(hi - lo, hi - lo);
  const double x0 = lo - 2 * b.cell, x1 = hi + 2 * b.cell;
  const int slices = int(std::trunc((hi - lo) / 2.5)) + 1;
  b.study = std::make_unique<margin_test::Study>(slices, lo, 2.5);
  b.list = b.study->List(0, slices - 1);
  const int n = int(std::trunc((x1 - x0) / b.cell)) + 1;
  b.filled = margin_test::Matrices(slices, {x0, x0}, n, n, b.cell, 0.8);
  for (int s = 0; s < slices; ++s) {
    const double z = lo + 2.5 * s;
    T2D_DoseField& M = *b.filled[size_t(s)];
    for (int32_t k = 0; k < int32_t(M.DoseField.size()); ++k) {
      const TPointR p = M.GetPixel(k);
      if (p.X * p.X + p.Y * p.Y + z * z <= r * r) M.DoseField[size_t(k)] = 1.0;
    }
  }
  return b;
}

const Ball& BallOf(int r, int m) {
  static std::map<std::pair<int, int>, Ball> balls;
  Ball& b = balls[{r, m}];
  if (!b.study) b = MakeBall(r, m);
  return b;
}

TArr_2D_DoseField CopyOf(const TArr_2D_DoseField& m) {
  TArr_2D_DoseField c;
  for (const auto& f : m) c.push_back(std::make_unique<T2D_DoseField>(*f));
  return c;
}

// Arguments: ball radius and margin in mm.
void BM_MarginMatrixBuilder(benchmark::State& state) {
  const int r = int(state.range(0)), m = int(state.range(1));
  const Ball& b = BallOf(r, m);
  const TDvojiceBodu3DR lem{T3DPointR{double(m), double(m), double(m)}, T3DPointR{double(m), double(m), double(m)}};
  const auto w = margin_engine::CellWindows(1, lem, b.cell);
  SetWorkerCount(1);
  for (auto _ : state) {
    state.PauseTiming();
    TArr_2D_DoseField work = CopyOf(b.filled), result = CopyOf(b.filled);
    state.ResumeTiming();
    (*b.study)->PrepareMaticiProLem(1, b.list, lem, "PTV", {}, w.lxi, w.hxi, w.lyi, w.hyi, result, work, nullptr,
                                    nullptr);
    benchmark::DoNotOptimize(work.front()->DoseField.data());
  }
  SetWorkerCount(0);
  state.counters["cells"] = double(b.Cells());
  state.counters["per_cell"] =
      benchmark::Counter(double(b.Cells()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr const char* kScipy = R"(
import sys, time
import numpy as np
from scipy.ndimage import distance_transform_edt as edt
raw = open(sys.argv[1], 'rb').read()
nz, ny, nx = (int(v) for v in np.frombuffer(raw[:12], '<i4'))
dz, cell, margin = (float(v) for v in np.frombuffer(raw[12:36], '<f8'))
filled = np.frombuffer(raw[36:36 + nz * ny * nx], 'u1').reshape(nz, ny, nx).astype(bool)
best = None
for _ in range(3):
    t = time.process_time()
    grown = edt(~filled, sampling=(dz, cell, cell)) <= margin + 1e-9
    t = time.process_time() - t
    best = t if best is None else min(best, t)
print(best, int(grown.sum()))
)";

// The same cells through scipy: the time is its own processor time of the transform and the
// threshold, the best of three (the machine may be shared: compare with the builder's CPU column).
void BM_ScipyDistanceTransform(benchmark::State& state) {
  const int r = int(state.range(0)), m = int(state.range(1));
  const Ball& b = BallOf(r, m);
  const auto dir = std::filesystem::temp_directory_path();
  const std::string data = (dir / "vemra_margin_bench.raw").string(), script = (dir / "vemra_margin_bench.py").string();
  {
    std::ofstream(script) << kScipy;
    std::ofstream f(data, std::ios::binary);
    const int32_t dims[3] = {int32_t(b.filled.size()), int32_t(b.filled.front()->Dim.Y),
                             int32_t(b.filled.front()->Dim.X)};
    const double sizes[3] = {2.5, b.cell, double(m)};
    f.write(reinterpret_cast<const char*>(dims), sizeof dims);
    f.write(reinterpret_cast<const char*>(sizes), sizeof sizes);
    for (const auto& M : b.filled)
      for (double v : M->DoseField) f.put(char(v == 1.0));
  }
  for (auto _ : state) {
    FILE* pipe = popen(("/usr/bin/python3 " + script + " " + data + " 2>&1").c_str(), "r");
    char line[256] = {};
    const bool read = pipe && fgets(line, sizeof line, pipe);
    if (!pipe || pclose(pipe) != 0 || !read) {
      state.SkipWithError("scipy's distance transform did not run");
      break;
    }
    state.SetIterationTime(std::atof(line));
  }
  std::error_code ignored;
  std::filesystem::remove(data, ignored);
  std::filesystem::remove(script, ignored);
  state.counters["cells"] = double(b.Cells());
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
BENCHMARK(BM_MarginMatrixBuilder)
    ->ArgsProduct({{15, 30, 60}, {5, 10}})
    ->ArgNames({"radius", "margin"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyDistanceTransform)
    ->ArgsProduct({{15, 30, 60}, {5, 10}})
    ->ArgNames({"radius", "margin"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
