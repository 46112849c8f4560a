// Reading speed of the RT Plan reader on the writer's own data sets on the 80-pair linac: one
// dynamic arc of 30, 300 and 3,000 control points and static plans of 4, 16 and 64 beams. The
// cost per read must grow linearly with the control points and the beams. Reported as time per
// plan read into a fresh plan.
#include "beam/tests/default_linacs.h"
#include "core/error_output.h"
#include "dicom/bench/rtplan_bench_plan.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_reader.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

std::unique_ptr<TXOzarovac> Linac() {
  auto m = default_linacs::OstrelHD();
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  return m;
}

struct Setup : rtplan_bench::PlanSetup {
  Setup() : PlanSetup(Linac()) {}

  ByteArray Written() {
    ByteArray packet;
    DICOM_RTPlan_Universal(packet, 1, kImplicitVRLittleEndian, plan.get(), 1.0, QStringLiteral("A"),
                           QStringLiteral("B"), QStringLiteral("123"), QString(), QString(), QString(), nullptr,
                           nullptr, -1, false);
    return DataSetFromPData(packet);
  }
};

void Read(benchmark::State& state, Setup& s) {
  const ByteArray ds = s.Written();
  if (ds.empty()) {
    state.SkipWithError("the writer failed");
    return;
  }
  for (auto _ : state) {
    TOzarovaciPlan plan(s.study.get(), s.machine.get(), QString(), QString(), _klasik, nullptr);
    T3DPointR iso{};
    double sum = 0, dpf = 0;
    if (!OzarPlan_Z_DCMRTPlanu(ds, kImplicitVRLittleEndian, &plan, s.study.get(), iso, sum, dpf)) {
      state.SkipWithError("the reader failed");
      break;
    }
    benchmark::DoNotOptimize(plan.PocetPoli());
  }
  state.counters["bytes"] = double(ds.size());
}

void BM_ReadArc(benchmark::State& state) {
  Setup s;
  const int n = int(state.range(0));
  TBeam& b = s.Add(1, 40);
  b.setTechnikaOzareni_p(KYV);
  b.ApplyAngles(-150 * kRad, 150 * kRad, 0, 0, 1);
  b.setIMRTSequence_p(std::make_unique<TIMRTSequence>(true));
  for (int k = 0; k < n; ++k) {
    const double w = 20 + (k % 20);
    const TKolimace kol{{w, w, 40, 40}, 0};
    b.Kolimace = kol;
    b.MLCPodleClon(-1);
    b.IMRTSequence_p()->AddSegment(kol, b.MLeaf_p()->TMLK, float((-150 + 300.0 * k / (n - 1)) * kRad), 1, 1, 1, 0, 0);
  }
  b.Kolimace = {{40, 40, 40, 40}, 0};
  Read(state, s);
}

void BM_ReadStaticPlan(benchmark::State& state) {
  Setup s;
  const int n = int(state.range(0));
  for (int i = 0; i < n; ++i) s.Add(i + 1, 30 + (i % 16)).SetUhly(360.0 / n * i * kRad, 360.0 / n * i * kRad, 0, 0);
  Read(state, s);
}

BENCHMARK(BM_ReadArc)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStaticPlan)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
