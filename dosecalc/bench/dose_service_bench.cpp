// The remote calculation's own costs: a pencil-beam request with a 512 x 512 density grid of 60
// and 120 slices sent to a server on the loopback until its answer arrives (bytes per second);
// the translation of the four-field box on the water block into its request and its sending;
// and the filling of a 160 x 120 x 120 plan grid from one and four beam doses (nodes per second).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dosecalc/tests/dose_service_convert_support.h"
#include "dosecalc/tests/dose_service_server.h"
#include "dosecalc/tests/plan_dose_support.h"

namespace zd = zarn::dosecalc;
using namespace plan_dose_test;

namespace {

// A request as the pencil-beam translation makes it: 16-bit densities of a 512 x 512 x slices
// grid of 1 mm pixels and 2.5 mm slices, four beams.
zd::TPlan_ PencilBeamRequest(uint32_t slices) {
  zd::TPlan_ p;
  p.set_plan_id("Bench");
  p.set_calibration(zd::CALIBRATION_DOSE_TO_WATER);
  p.set_uncertainty(zd::UNCERTAINTY_FINE);
  auto* density = p.mutable_patient_model()->mutable_density();
  density->mutable_origin()->set_x(-256);
  density->mutable_origin()->set_y(-256);
  density->mutable_origin()->set_z(-75);
  density->mutable_spacing()->set_x(1);
  density->mutable_spacing()->set_y(1);
  density->mutable_spacing()->set_z(2.5);
  density->mutable_size()->set_x(512);
  density->mutable_size()->set_y(512);
  density->mutable_size()->set_z(slices);
  std::string pixels(size_t(512) * 512 * slices * 2, '\0');
  for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = char(0xE8), pixels[i + 1] = char(0x03);  // 1000
  density->set_pixels(std::move(pixels));
  for (uint32_t b = 1; b <= 4; ++b) p.add_beams()->set_beam_id(b);
  return p;
}

void BM_SendPencilBeamRequest(benchmark::State& state) {
  const uint32_t slices = uint32_t(state.range(0));
  const zd::TPlan_ request = PencilBeamRequest(slices);
  dose_service_test::Server server;
  server.SetScript({dose_service_test::Progress(100)});
  const auto bytes = int64_t(request.ByteSizeLong());
  for (auto _ : state) {
    zd::TBeamDoseCollector collector;
    zd::TDoseCalcService_Client client("127.0.0.1", server.port());
    client.CalculatePlan(request, collector.Callback());
    // The server answers once it holds the whole request.
    if (collector.Wait(4, std::chrono::seconds(60), nullptr, std::chrono::milliseconds(1)) !=
        zd::TBeamDoseCollector::TWaitEnd::ProgressWithoutDose)
      state.SkipWithError("no answer");
  }
  state.SetBytesProcessed(bytes * int64_t(state.iterations()));
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_SendPencilBeamRequest)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

// The translation of the four-field box on the water block (its density grid at the body model's
// 2 x 2 x 5 mm) and the sending of the request, until the server's answer arrives.
void BM_BuildAndSendPencilBeamRequest(benchmark::State& state) {
  dose_service_convert_test::ConvertRig t;
  FourFieldBox(t.plan());
  for (int32_t i = 0; i < t.plan().PocetPoli(); ++i) {
    auto mu = std::make_unique<TMU_Cas>();
    mu->MUo = 100;
    t.plan().Pole(i)->setMU_Time_p(std::move(mu));
  }
  t.server.SetScript({dose_service_test::Progress(100)});
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!t.plan().InicializaceVoxelField(5, true)) state.SkipWithError("no grid");
    state.ResumeTiming();
    zd::TBeamDoseCollector collector;  // outlives the client, whose reader thread feeds it
    zd::TDoseCalcService_Client client("127.0.0.1", t.server.port());
    const zd::TPlan_ request = t.plan().ConvertToPBSPplanVmr(client);
    if (request.plan_id().empty()) state.SkipWithError("the translation failed");
    client.CalculatePlan(request, collector.Callback());
    if (collector.Wait(4, std::chrono::seconds(60), nullptr, std::chrono::milliseconds(1)) !=
        zd::TBeamDoseCollector::TWaitEnd::ProgressWithoutDose)
      state.SkipWithError("no answer");
    bytes += int64_t(request.ByteSizeLong());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildAndSendPencilBeamRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

struct FillSetup {
  calc_beam_test::Rig rig{water_block::Build()};
  std::vector<zd::TBeamDose> doses;
  FillSetup() {
    FourFieldBox(*rig.plan);
    for (int32_t i = 0; i < rig.plan->PocetPoli(); ++i) {
      auto mu = std::make_unique<TMU_Cas>();
      mu->MUo = 100 + i;
      rig.plan->Pole(i)->setMU_Time_p(std::move(mu));
    }
    rig.plan->NormH = rig.plan->DavkaNaFrakci;
    // 160 x 120 x 120 nodes of 2.5 mm inside the block (plan y from -305 to -5).
    for (uint32_t b = 1; b <= 4; ++b)
      doses.push_back(dose_service_test::BeamDose(
          b, 160, 120, 120, [b](uint32_t i, uint32_t j, uint32_t k) { return float(b * 1e-3 + i + j + k); }, 2.5, -200,
          5, -150));
  }
};

void BM_FillPlanGrid(benchmark::State& state) {
  static FillSetup setup;
  const std::vector<zd::TBeamDose> doses(setup.doses.begin(), setup.doses.begin() + state.range(0));
  for (auto _ : state)
    if (!setup.rig.plan->NaplnDDzRVQ(doses, false)) state.SkipWithError("the fill failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 160 * 120 * 120);
}
BENCHMARK(BM_FillPlanGrid)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
