// Speed of the photon model's point dose (primary plus scatter, rays every 10 degrees) at 1,000
// points of a 100 x 100 mm field, on the model's own fluence map at 2 mm. Items are point doses, so items_per_second is point
// doses per second.

#include "beammodel/field_fluence_maps.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct PointAtDepth {
  TPointR P;
  int32_t h;
};

// 1,000 points: a 25 x 20 grid across the field and its penumbra (+-60 mm) at two depths.
std::vector<PointAtDepth> Points() {
  std::vector<PointAtDepth> pts;
  for (int32_t h : {50, 150}) {
    for (int i = 0; i < 25; ++i) {
      for (int j = 0; j < 20; ++j) pts.push_back({TPointR{-60 + 120.0 * i / 24, -60 + 120.0 * j / 19}, h});
    }
  }
  return pts;
}

void BM_PointDoses100mmField(benchmark::State& state) {
  const photon_dose_test::TestBeam b = photon_dose_test::MakeBeam();
  const TModelzareniX& m = b.model();
  const std::unique_ptr<TFluencniMapa> made = VytvorFluencniMapu(m, TRozmeryPole{-50, 50, 50, -50}, nullptr, nullptr, nullptr, 2);
  if (!made) {
    state.SkipWithError("no fluence map");
    return;
  }
  const TFluencniMapa& map = *made;
  const std::vector<PointAtDepth> pts = Points();
  for (auto _ : state) {
    double sum = 0;
    for (const PointAtDepth& p : pts) sum += m.PrRad(nullptr, p.h, p.P, map) + m.ScrRad(p.h, p.P, 1, map, kModelScatterRayStep);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK(BM_PointDoses100mmField)->Unit(benchmark::kMillisecond);

}  // namespace
