// Encoding speed of the RT Plan writer on the shared phantom: a 16-beam static plan, a plan of one
// 20-segment static beam and a plan of one 100-control-point dynamic arc, each written whole into
// its data-transfer packet. Reported as time per plan.
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/accessories.h"
#include "core/common_settings.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

struct Setup {
  std::unique_ptr<TCTStudy> study = phantom_study::BuildWithoutModel();
  std::unique_ptr<TOzarovaciPlan> plan;

  Setup() {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
    CommonData->setFractScheme_p(QStringLiteral("1111100"));
    study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
    auto machine = default_linacs::Talvex();
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("Bench"),
                                            QStringLiteral("1.2.826.1.6"), _klasik, nullptr);
    plan->setPocetFrakci_p(1);
    plan->setDavkaNaFrakci_p(2.0);
    plan->DavkoveBody_p()->AddICRUPoint({0, 0, 0}, QStringLiteral("ICRU"));
  }

  TBeam& Add(int32_t number, double w) {
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setCislo_p(number);
    auto t = std::make_unique<TMU_Cas>();
    t->MUo = 100;
    b->setMU_Time_p(std::move(t));
    b->setRozmeryPole_p({w, w, w, w});
    b->setMLeaf_p(std::make_unique<TMLeaf>(*b->OzrJed_p()->Ozr()->MLC));
    b->MLCPodleClon(-1);
    TBeam& ref = *b;
    plan->KolekcePoli->Add(std::move(b));
    return ref;
  }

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
