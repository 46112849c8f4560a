// Recomputing a beam's-eye-view picture (UpDate of the whole beam) with one worker and with every
// core: on the acceptance-test phantom, and on a synthetic study of 150 slices with 20 structures
// outlined by 500-point contours.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/parallel_for.h"
#include "ct/bev_picture.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/mlc.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace {

// A closed 500-point outline around (cx, cy) with half-axes a and b, slightly wavy.
ArrayOfRPoints Ellipse(double cx, double cy, double a, double b, double phase) {
  ArrayOfRPoints pts;
  pts.reserve(501);
  for (int i = 0; i < 500; ++i) {
    const double t = 2 * std::numbers::pi * i / 500;
    const double w = 1 + 0.04 * std::sin(7 * t + phase);
    pts.push_back({cx + a * w * std::cos(t), cy + b * w * std::sin(t)});
  }
  pts.push_back(pts.front());
  return pts;
}

// The body on all 150 slices (2.5 mm apart) and 19 drawn regions, each over a run of 40 slices.
std::unique_ptr<TCTStudy> SyntheticStudy() {
  auto study = std::make_unique<TCTStudy>();
  TStructury& list = *study->Struktury_p();
  const QString body = list.ZiskejStrukturuTelo()->Popis_p();
  constexpr int kRegions = 19;
  for (int k = 0; k < kRegions; ++k)
    list.Add(std::make_unique<TStructura>(QStringLiteral("Region%1").arg(k), uint8_t(ROI), TColor(255), 1.0, true));
  for (int s = 0; s < 150; ++s) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(2.5 * s);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(Ellipse(0, 0, 160 + 10 * std::sin(0.05 * s), 110, 0.1 * s), 0);
    rez->PridejObrysStruktury(o);
    for (int k = 0; k < kRegions; ++k) {
      if (s < 5 * k || s >= 5 * k + 40) continue;
      auto r = std::make_unique<TObrysStruktury>(QStringLiteral("Region%1").arg(k), true, false,
                                                 std::make_unique<TVemraList>());
      const double angle = 2 * std::numbers::pi * k / kRegions;
      r->PridaniKrivky(Ellipse(80 * std::cos(angle), 55 * std::sin(angle), 20, 15, 0.2 * s + k), 1);
      rez->PridejObrysStruktury(r);
    }
    study->AddRez(std::move(rez));
  }
  for (int32_t s = 0; s < study->PocetRezu(); ++s) study->Rez(s)->VypocetSyntetickeMaticeHustot(list);
  study->setStul_p({0, -110, 0});
  study->setPolohaPac_p(HFS);
  study->Spocti3DRect();
  study->setStav_p(approved);
  study->VytvorModelTela(nullptr, false);
  return study;
}

// A plan on the study with one 100 x 100 mm MLC beam at gantry 30 through `isocentre`.
struct Scene {
  std::unique_ptr<TCTStudy> study;
  std::unique_ptr<TXOzarovac> machine;
  std::unique_ptr<TOzarovaciPlan> plan;
  TBeam* beam = nullptr;

  Scene(std::unique_ptr<TCTStudy> s, const T3DPointR& isocentre) : study(std::move(s)) {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
    machine = default_linacs::OstrelHD();
    plan = std::make_unique<TOzarovaciPlan>(study.get(), machine.get(), QStringLiteral("P"), QStringLiteral("1.2.3"),
                                            _klasik, nullptr);
    auto b = std::make_unique<TBeam>(plan.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setPocG_p(30 * std::numbers::pi / 180);
    b->Kolimace.Rozmer = {50, 50, 50, 50};
    TMLC& m = *b->OzrJed_p()->Ozr()->MLC;
    b->MLeaf = std::make_unique<TMLeaf>(m);
    b->MLeaf->TMLK.banks[0].assign(size_t(m.NumberOfLeafs), 0.0);
    b->MLeaf->TMLK.banks[1].assign(size_t(m.NumberOfLeafs), 0.0);
    b->MLeaf->MLCzPole(b->Kolimace.Rozmer);
    b->NaplneniBoduCPPoleObecne(isocentre, 1);
    b->setBevRez_p(std::make_unique<TBevRez>(b.get()));
    beam = b.get();
    plan->KolekcePoli->Add(std::move(b));
  }
};

void Run(benchmark::State& state, Scene& scene) {
  const int workers = state.range(0) == 0 ? int(std::max(1u, std::thread::hardware_concurrency())) : int(state.range(0));
  SetWorkerCount(workers);
  TBevRez& view = *scene.beam->BevRez_p();
  for (auto _ : state) {
    view.UpDate(-1);
    benchmark::DoNotOptimize(view.ObrysStruktury2D.data());
  }
  SetWorkerCount(0);
  if (view.ObrysStruktury2D.empty() || view.ObrysStruktury2D[0].empty()) state.SkipWithError("no body outline");
  state.counters["workers"] = workers;
}

void UpdatePhantomBeam(benchmark::State& state) {
  static Scene scene(phantom_study::Build(), T3DPointR{0, 0, 0});
  Run(state, scene);
}

void UpdateSyntheticStudyBeam(benchmark::State& state) {
  static Scene scene(SyntheticStudy(), T3DPointR{0, 0, 187.5});
  Run(state, scene);
}

// Real time for the speed-up; the process CPU time shows the work itself.
BENCHMARK(UpdatePhantomBeam)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(UpdateSyntheticStudyBeam)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
