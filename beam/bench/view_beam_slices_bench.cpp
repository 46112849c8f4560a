// The beam in a transverse slice view: a redraw of 4, 16 and 64 beams at different gantry and
// collimator angles on a 1000 x 1000 canvas, with 40- and 80-pair leaf sets, and the cursor
// analysis per mouse position.

#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "ct/slice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The application object is static, so it outlives every benchmark. It and CommonData must exist
// before painting; a second call does nothing.
void EnsureGui() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "beam_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  if (!CommonData) CommonData = std::make_unique<TCommonData>();
}

struct Scene {
  std::unique_ptr<TXOzarovac> machine;
  std::vector<std::unique_ptr<TBeam>> beams;
  std::unique_ptr<TCTRez> slice;
  // Beams are spread evenly round the gantry with the entry point 150 mm from the isocentre: with
  // count 4 and i = 1, g = π/2 and the entry is (150, 0, 0). Collimator angles step by 0.37 rad,
  // wrapped to a turn.
  Scene(int count, bool pairs80) {
    machine = pairs80 ? default_linacs::OstrelHD() : default_linacs::Talvex();
    slice = std::make_unique<TCTRez>();
    slice->setTypeOfSlice(transverzalni);
    slice->setSouradnice_p(0);
    for (int i = 0; i < count; ++i) {
      auto b = beam_mlc_test::FreeBeam(*machine, 0, {60, 60, 60, 60});
      for (auto& bank : b->MLeaf->TMLK.banks)
        for (size_t k = 0; k < bank.size(); ++k) bank[k] = 20 + double(k % 7) * 5;
      const double g = 2 * kPi * i / count;
      b->Uhel.PocG = b->Uhel.KoncG = g;
      b->Kolimace.Uhel = std::fmod(0.37 * i, 2 * kPi);
      b->BodCP = b->BodCPS = {0, 0, 0};
      const T3DPointR e{150 * std::sin(g), 150 * std::cos(g), 0};
      b->BodVstupuCP[0] = b->BodVstupuCPU[0] = e;
      beams.push_back(std::move(b));
    }
  }
};

void Redraw(benchmark::State& state) {
  EnsureGui();
  Scene scene(int(state.range(0)), state.range(1) != 0);
  QImage img(1000, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter painter(&img);
    TPaintCanvas paint(painter, TCanvasKind::GDI);
    TXCanvas canvas(paint);
    // The 500 mm square about the isocentre fills the 1000-pixel image, two pixels per mm, with y
    // flipped.
    canvas.NastavTransformaci(TRectR{-250, 250, 250, -250}, TRect{0, 0, 1000, 1000});
    for (auto& b : scene.beams) {
      const TDvojiceBoduReal axis = b->CPPoints(canvas, *scene.slice, pocatecni);
      TPointR label;
      TCtvericeBoduReal lich;
      TPeticeBoduReal kln;
      TObrazekBlokuPoleX blocks;
      TObrIBX mlc;
      TCisloHrany edges;
      // A beam is drawn only when its field points could be worked out.
      if (b->FieldPoints(*scene.slice, pocatecni, label, lich, kln, blocks, mlc, edges))
        b->VykresleniPole(*scene.slice, Statik, canvas, label, lich, kln, blocks, mlc, 1, axis, false, nullptr, -1);
    }
    // The painter is ended each pass before the image is filled again.
    painter.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetLabel(std::to_string(state.range(0)) + " beams, " + (state.range(1) ? "80" : "40") + " pairs");
}
BENCHMARK(Redraw)->Args({4, 0})->Args({16, 0})->Args({64, 0})->Args({16, 1})->Args({64, 1})->Unit(benchmark::kMillisecond);

void CursorInSlice(benchmark::State& state) {
  EnsureGui();
  Scene scene(16, false);
  TCtvericeBoduReal lich{TPointR{-50, 150}, TPointR{50, 150}, TPointR{-60, 0}, TPointR{60, 0}};
  int k = 0;
  for (auto _ : state) {
    // The mouse x cycles over −100…99 and y steps by 7 over −150…149.
    const TPointR m{double(k % 200) - 100, double((k * 7) % 300) - 150};
    ++k;
    for (auto& b : scene.beams) {
      bool entry = false, centre = false, edge = false;
      TUhelKyvu uk = pocatecni;
      uint8_t hrana = 0;
      benchmark::DoNotOptimize(b->AnalyzaPolohyKursoru(*scene.slice, lich, m, entry, uk, centre, edge, hrana));
    }
  }
  // 16 matches the number of beams in the scene.
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(CursorInSlice)->Unit(benchmark::kMicrosecond);

void LeafUnderMouse(benchmark::State& state) {
  // The argument picks the 80-pair machine when nonzero, the 40-pair one otherwise.
  Scene scene(1, state.range(0) != 0);
  TBeam& b = *scene.beams[0];
  int k = 0;
  for (auto _ : state) {
    const TPointR m{double(k % 240) - 120, double((k * 13) % 240) - 120};
    ++k;
    bool on = false;
    TPoint leaf;
    benchmark::DoNotOptimize(b.CursorAtMLCBev(-1, 1, 0, m, on, leaf));
  }
}
BENCHMARK(LeafUnderMouse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
