// Speed of the photon fluence map of a 100 x 100 mm MLC field at the 2 mm grid of the model's
// own tables (91 x 91 cells with the 40 mm margin). Items are maps, so items_per_second is maps
// per second; the openings are prepared again for every map, as every caller does.

#include "beammodel/field_fluence_maps.h"
#include "beammodel/tests/fluence_test_model.h"
#include "machines/fluence_map.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MLCFieldMap(benchmark::State& state) {
  fluence_test::Rig rig;
  const TRozmeryPole field = fluence_test::Field(-50, 50, 50, -50);
  auto leaves = rig.Leaves(50, 50);
  for (auto _ : state) {
    auto map = VytvorFluencniMapu(*rig.model, field, nullptr, leaves.get(), nullptr, 2);
    if (!map) state.SkipWithError("no map");
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MLCFieldMap);

}  // namespace
