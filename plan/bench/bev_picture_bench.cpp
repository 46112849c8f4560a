// Drawing a whole beam's-eye view of the acceptance-test phantom onto a 1,000 x 1,000 picture:
// the scaling, the block and MLC bitmaps and the structure outlines (envelopes or projected slice
// contours), as a view window paints it after each change.

#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/tests/paint_surface.h"
#include "ct/bev_picture.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/blocks.h"
#include "machines/mlc.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <numbers>

namespace {

// The phantom with one 100 x 100 mm MLC beam at gantry 30 through the origin, a square block in
// its field, and the picture updated once (outlines and both bitmaps).
struct Scene {
  std::unique_ptr<TCTStudy> study = phantom_study::Build();
  std::unique_ptr<TXOzarovac> machine = default_linacs::OstrelHD();
  std::unique_ptr<TOzarovaciPlan> plan;
  TBeam* beam = nullptr;

  Scene() {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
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
    auto blocks = std::make_unique<TBlocks>();
    auto blok = std::make_unique<TBlok>();
    blok->Hranice = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {-20, -20}};
    blocks->AddBlok(std::move(blok));
    b->setBlocks_p(std::move(blocks));
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    b->setBevRez_p(std::make_unique<TBevRez>(b.get()));
    beam = b.get();
    plan->KolekcePoli->Add(std::move(b));
    beam->BevRez_p()->UpDate(-1);
  }
};

// Argument: 0 draws the envelope outlines, 1 the projected slice contours.
void DrawPhantomBeamsEyeView(benchmark::State& state) {
  paint_surface::EnsureGuiApplication();
  static Scene scene;
  const TBevRez& view = *scene.beam->BevRez_p();
  if (!view.BlckBMP_p() || !view.MlcBMP_p() || view.ObrysStruktury2D.empty()) {
    state.SkipWithError("the picture has no outlines or bitmaps");
    return;
  }
  const bool pseudo3D = state.range(0) != 0;
  QImage image(1000, 1000, QImage::Format_RGB32);
  QPainter painter(&image);
  TPaintCanvas canvas(painter, TCanvasKind::GDI);
  TXCanvas x(canvas);
  for (auto _ : state) {
    painter.fillRect(image.rect(), Qt::white);
    view.ScalePaintBox(x, TRect{0, 0, 1000, 1000}, 1, 0, 0);
    view.VykresleniBlckBMP(x, 50);
    view.VykresleniMlcBMP(x, 50);
    view.Zobrazeni(x, pseudo3D, 1, false);
    benchmark::ClobberMemory();
  }
  painter.end();
  state.counters["curves"] = [&] {
    size_t n = 0;
    for (const auto& s : pseudo3D ? view.ObrysStruktury3D : view.ObrysStruktury2D) n += s.size();
    return double(n);
  }();
}

// Real time per picture; the process CPU time also counts the painter's own helper threads
// (stretched bitmaps are scaled on several).
BENCHMARK(DrawPhantomBeamsEyeView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
