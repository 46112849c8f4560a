// Reading speed of the RT Plan reader on the writer's own data sets on the 80-pair linac: one
// dynamic arc of 30, 300 and 3,000 control points and static plans of 4, 16 and 64 beams. The
// cost per read must grow linearly with the control points and the beams. Reported as time per
// plan read into a fresh plan.
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/accessories.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_reader.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

std::unique_ptr<TXOzarovac> Linac() {
  auto m = default_linacs::OstrelHD();
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  return m;
}

struct Setup {
  std::unique_ptr<TCTStudy> study = phantom_study::BuildWithoutModel();
  std::unique_ptr<TXOzarovac> machine = Linac();
  std::unique_ptr<TOzarovaciPlan> plan;

  Setup() {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
    CommonData->setFractScheme_p(QStringLiteral("1111100"));
    study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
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
