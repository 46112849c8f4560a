// Speed of summing segment fluences into a beam's map: 100 segment maps of 200 x 200 cells added
// with their weights. Items are segment maps, so items_per_second is maps added per second.

#include "machines/fluence_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kSegments = 100;

// Segment maps of 1 mm cells over a 200 x 200 mm field, each open over a strip of its own with a
// soft transmission elsewhere.
std::vector<std::unique_ptr<TFluencniMapa>> SegmentMaps(const TRozmeryPole& field, double grid) {
  std::vector<std::unique_ptr<TFluencniMapa>> maps;
  for (int s = 0; s < kSegments; ++s) {
    auto m = std::make_unique<TFluencniMapa>(field, grid);
    for (auto& row : m->Mapa) std::fill(row.begin(), row.end(), 0.02);
    const double x0 = -100 + 1.5 * s;
    m->UlozHodnotu(TRectR{x0, 60, x0 + 40, -60}, 1.0);
    maps.push_back(std::move(m));
  }
  return maps;
}

void AddSegments(benchmark::State& state, const TRozmeryPole& sumField, double sumGrid) {
  const auto segments = SegmentMaps(TRozmeryPole{-100, 99, 99, -100}, 1.0);
  TFluencniMapa sum(sumField, sumGrid);
  for (auto _ : state) {
    sum.Nulovani();
    for (const auto& m : segments) sum.Add(m.get(), 0.01);
    benchmark::DoNotOptimize(sum.Mapa[100][100]);
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}

// The beam's map on the segments' own grid.
void BM_AddSegmentFluencesSameGrid(benchmark::State& state) {
  AddSegments(state, TRozmeryPole{-100, 99, 99, -100}, 1.0);
}
BENCHMARK(BM_AddSegmentFluencesSameGrid)->Unit(benchmark::kMillisecond);

// The beam's map on a shifted grid of the same cell count, interpolating between cells.
void BM_AddSegmentFluencesShiftedGrid(benchmark::State& state) {
  AddSegments(state, TRozmeryPole{-99.7, 99.3, 99.3, -99.7}, 1.0);
}
BENCHMARK(BM_AddSegmentFluencesShiftedGrid)->Unit(benchmark::kMillisecond);

}  // namespace
