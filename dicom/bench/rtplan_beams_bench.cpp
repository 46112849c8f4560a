// Encoding speed of the RT Plan writer on the shared phantom: a 16-beam static plan, a plan of one
// 20-segment static beam and a plan of one 100-control-point dynamic arc, each written whole into
// its data-transfer packet. Reported as time per plan.
#include "beam/tests/default_linacs.h"
#include "dicom/bench/rtplan_bench_plan.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "machines/segment_sequence.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

struct Setup : rtplan_bench::PlanSetup {
  Setup() : PlanSetup(default_linacs::Talvex()) {}

  void Sequence(TBeam& b, bool dynamic, int n, double gantry, double step) {
    b.setIMRTSequence_p(std::make_unique<TIMRTSequence>(dynamic));
    for (int k = 0; k < n; ++k) {
      const double w = dynamic ? 40 : 100.0 - 4.0 * k;
      const TKolimace kol{{w, w, w, w}, 0};
      b.Kolimace = kol;
      b.MLCPodleClon(-1);
      b.IMRTSequence_p()->AddSegment(kol, b.MLeaf_p()->TMLK, float((gantry + step * k) * kRad), 1, 1, 5, 0, 0);
    }
  }
};

void Encode(benchmark::State& state, Setup& s) {
  ByteArray packet;
  for (auto _ : state) {
    DICOM_RTPlan_Universal(packet, 1, kImplicitVRLittleEndian, s.plan.get(), 1.0, QStringLiteral("A"),
                           QStringLiteral("B"), QStringLiteral("123"), QString(), QString(), QString(), nullptr,
                           nullptr, -1, false);
    if (packet.empty()) state.SkipWithError("the writer failed");
    benchmark::DoNotOptimize(packet.data());
  }
  state.counters["bytes"] = double(packet.size());
}

void BM_StaticPlan16Beams(benchmark::State& state) {
  Setup s;
  for (int i = 0; i < 16; ++i) s.Add(i + 1, 30 + 2 * i).SetUhly(22.5 * i * kRad, 22.5 * i * kRad, 0, 0);
  Encode(state, s);
}

void BM_Static20Segments(benchmark::State& state) {
  Setup s;
  s.Sequence(s.Add(1, 100), false, 20, 0, 0);
  Encode(state, s);
}

void BM_Arc100ControlPoints(benchmark::State& state) {
  Setup s;
  TBeam& b = s.Add(1, 40);
  b.setTechnikaOzareni_p(KYV);
  b.ApplyAngles(-150 * kRad, 150 * kRad, 0, 0, 1);
  s.Sequence(b, true, 100, -150, 3);
  Encode(state, s);
}

BENCHMARK(BM_StaticPlan16Beams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Static20Segments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arc100ControlPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
