// Histograms and dose planes on the water block with a 2.5 mm grid over the study's box, every
// node filled with a smooth dose (no calculation is timed): the histogram of the body and of a
// 60 mm target, the first call (node search and binning) against a refresh (binning only), and
// the node search alone; the transverse plane on the grid's nodes, the plane over the box at a
// 1 mm step, and the beam's-eye-view plane of a 300 mm picture.

#include "core/dose_grids.h"
#include "ct/bev_picture.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "dosecalc/tests/calc_beam_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace calc_beam_test;

namespace {

struct Setup {
  Rig rig{water_block::Build()};
  TBeam* beam = nullptr;
  QString body;

  Setup() {
    TCTStudy& s = *rig.study;
    TOzarovaciPlan& p = *rig.plan;
    s.Struktury_p()->Add(std::make_unique<TStructura>(QStringLiteral("PTV"), uint8_t(TV), TColor(0), 1.0, true));
    for (int32_t i = 0; i < s.PocetRezu(); ++i) {
      TCTRez* r = s.Rez(i);
      if (std::fabs(r->Souradnice_p()) > 30) continue;
      auto o = std::make_unique<TObrysStruktury>(QStringLiteral("PTV"), true, false, std::make_unique<TVemraList>());
      o->PridaniKrivky(water_block::Rectangle(-30, -130, 30, -70), 0);
      r->PridejObrysStruktury(o);
    }
    body = s.Struktury_p()->IDStrukturyTelo();
    if (!p.InicializaceVoxelField(2.5, true)) throw EVemraError("grid not made");
    TVoxelField& g = *p.VoxelField;
    for (size_t i = 0; i < g.DoseField.size(); ++i) {
      if (g.DoseField[i].Status == C_OutOfBody) continue;
      const T3DPointR P = g.GetVoxel(int32_t(i));
      g.DoseField[i] = TDoseElement{C_Calculated, {}, 1.0 + 0.5 * std::exp(-(P.x * P.x + P.z * P.z) / 20000) + P.y / 1000};
    }
    p.setCelkovaDavka_p(60);
    p.ReferencUroven = 1;
    p.NormH = 1;
    p.DavkoveBody->AddICRUPoint({0, -100, 0}, QStringLiteral("ICRU"));
    auto b = rig.Square(100);
    beam = b.get();
    if (!p.AddField(b)) throw EVemraError("beam not added");
    beam->setBevRez_p(std::make_unique<TBevRez>(beam));
    beam->BevRez_p()->MMRect = TRectR{-150, 150, 150, -150};
  }
};

Setup& Shared() {
  static Setup s;
  return s;
}

// range(0): 0 body, 1 target; range(1): 1 first call (the node list found anew), 0 refresh.
void BM_VypocetStruktura(benchmark::State& state) {
  Setup& s = Shared();
  const QString id = state.range(0) == 0 ? s.body : QStringLiteral("PTV");
  TOzarovaciPlan& p = *s.rig.plan;
  if (!p.VypocetStruktura(id, nullptr)) state.SkipWithError("histogram failed");
  for (auto _ : state) {
    if (state.range(1) == 1) {
      state.PauseTiming();
      p.KolekceHistogramu->DelHistogram(id);
      state.ResumeTiming();
    }
    if (!p.VypocetStruktura(id, nullptr)) state.SkipWithError("histogram failed");
  }
  state.counters["nodes"] = double(p.GetHistogram(id) ? p.GetHistogram(id)->Nstr : 0);
  state.counters["grid_nodes"] = double(p.VoxelField->DoseField.size());
}
BENCHMARK(BM_VypocetStruktura)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"target", "first"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Plane(benchmark::State& state) {
  Setup& s = Shared();
  TOzarovaciPlan& p = *s.rig.plan;
  TCTRez rez(s.rig.study.get());
  rez.setSouradnice_p(1.25);
  int64_t pixels = 0;
  for (auto _ : state) {
    std::unique_ptr<T2D_DoseField> plane;
    switch (state.range(0)) {
      case 0: plane = p._2D_DoseField(rez); break;
      case 1: plane = p._2D_DoseField(rez, 1.0); break;
      default: plane = p._2D_DoseField(s.beam, -1, T3DPointR{0, -100, 0}); break;
    }
    if (!plane) {
      state.SkipWithError("plane failed");
      break;
    }
    pixels = int64_t(plane->DoseField.size());
  }
  state.counters["pixels"] = double(pixels);
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_Plane)->DenseRange(0, 2)->ArgNames({"nodes_box1mm_bev"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
