// Monitor units on the water block: the MU of the four-field box with its calculation beams built,
// the segment MU of an IMRT plan of 7 beams of 20 segments (1 worker and all cores), and the
// absolute dose of one 20-segment beam at a point from its MU (points per second, 1 worker and
// all cores).

#include "core/parallel_for.h"
#include "core/stream.h"
#include "dosecalc/tests/plan_dose_support.h"
#include "machines/leaf_positions.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

constexpr int kSegments = 20;

void Calibrate(TOzarovaciPlan& plan) {
  auto* m = dynamic_cast<TModelzareniX*>(plan.KolOzr->Ozarovac(0)->Svazek(0)->ModelSvazku_p());
  if (!m) throw EVemraError("no photon model");
  auto a = std::make_unique<TAbsDavka>();
  a->D = 1;
  m->AbsDavka = std::move(a);
  m->setOF_p({{0, 1}, {250, 1}});
}

struct BoxSetup {
  Rig rig{water_block::Build()};
  BoxSetup() {
    FourFieldBox(*rig.plan);
    Calibrate(*rig.plan);
    if (!rig.plan->InicializaceVypSvz()) throw EVemraError("no calculation beams");
  }
};

// Seven beams around the isocentre, each with a static sequence of 20 segments of different
// weights, every segment with the beam's own map.
struct ImrtSetup {
  Rig rig{water_block::Build()};
  ImrtSetup() {
    TOzarovaciPlan& plan = *rig.plan;
    plan.TypPlanu = _IMRT;
    Calibrate(plan);
    for (int b = 0; b < 7; ++b) {
      auto beam = Field(plan, b * 360.0 / 7, 100, b + 1);
      TMLC& mlc = *beam->OzrJed_p()->Ozr()->MLC;
      beam->MLeaf = std::make_unique<TMLeaf>(mlc);
      const size_t pairs = size_t(mlc.NumberOfLeafs);
      auto S = std::make_unique<TIMRTSequence>(false);
      for (int s = 0; s < kSegments; ++s) {
        const PTMLK leaves{{std::vector<double>(pairs, 50), std::vector<double>(pairs, 50)}};
        S->AddSegment(TKolimace{TRozmeryPole{50, 50, 50, 50}, 0}, leaves, 0, 0, 0, 0, 0, 0);
        S->WSegs.back() = float(0.5 + 0.05 * s);
        S->FMS.push_back(beam->FluencniMapa_p()->Copy());
      }
      beam->setIMRTSequence_p(std::move(S));
      beam->UvolniFlMapu();
      AddField(plan, std::move(beam));
    }
    plan.DavkoveBody->AddICRUPoint(kIso, QStringLiteral("ICRU"));
    plan.ReferencUroven = 1;
    plan.setDavkaNaFrakci_p(2);
    plan.setPocetFrakci_p(25);
    if (!plan.InicializaceVypSvz()) throw EVemraError("no calculation beams");
  }
  void Forget() {
    TOzarovaciPlan& plan = *rig.plan;
    for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
      plan.Pole(i)->IMRTSequence_p()->ZeroMUs();
      plan.Pole(i)->UvolniMU();
    }
  }
};

BoxSetup& Box() {
  static BoxSetup s;
  return s;
}

ImrtSetup& Imrt() {
  static ImrtSetup s;
  return s;
}

void BM_ConventionalMU(benchmark::State& state) {
  TOzarovaciPlan& plan = *Box().rig.plan;
  for (auto _ : state) {
    plan.NormH = -1;  // read again from the point dose
    if (!plan.VypocetOzrCasu()) state.SkipWithError("VypocetOzrCasu failed");
  }
}
BENCHMARK(BM_ConventionalMU)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: workers (0 = all cores).
void BM_SegmentMU(benchmark::State& state) {
  ImrtSetup& setup = Imrt();
  SetWorkerCount(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    setup.Forget();
    state.ResumeTiming();
    if (!setup.rig.plan->IMRT_MU()) state.SkipWithError("IMRT_MU failed");
  }
  SetWorkerCount(0);
}
BENCHMARK(BM_SegmentMU)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SegmentDoseAtPoints(benchmark::State& state) {
  ImrtSetup& setup = Imrt();
  TOzarovaciPlan& plan = *setup.rig.plan;
  setup.Forget();
  if (!plan.IMRT_MU()) state.SkipWithError("IMRT_MU failed");
  SetWorkerCount(int(state.range(0)));
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-40, 40);
  TBeam* beam = plan.Pole(0);
  for (auto _ : state) benchmark::DoNotOptimize(plan.MU_DoseInPointSegField(beam, {u(gen), -100 + u(gen), u(gen)}));
  state.SetItemsProcessed(state.iterations());
  SetWorkerCount(0);
}
BENCHMARK(BM_SegmentDoseAtPoints)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace
