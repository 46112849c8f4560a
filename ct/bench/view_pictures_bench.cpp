// Drawing slice pictures onto a 1,000 x 1,000 pixel view: one matrix of growing size, four
// modalities in quadrants, and a growing number of structures of 500-point curves.

#include "core/canvas.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Creates a QGuiApplication once, only when no application object exists yet; argc and argv are
// static because Qt requires them to stay valid for the application's whole lifetime.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "ct_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// Builds an n x n matrix over the same 500 mm square at every size, so the pixel pitch is 500 / (n
// - 1), about 1.96 mm for n = 256. The values repeat a pattern within 0..1999, shifted by seed so
// that each quadrant's matrix differs. The positive window 0..2000 covers all of them.
std::unique_ptr<TCTMaticeObjekt> Matrix(int n, int seed) {
  auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-250, 250, 250, -250}, TPointR{500.0 / (n - 1), 500.0 / (n - 1)},
                                             TPoint{n, n});
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 2000};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m->SetValueOfMatrix(i, j, uint16_t((i * 7 + j * 13 + seed) % 2000));
  return m;
}

// The members must stay in this order, because each is constructed over the one before it. The
// transform maps the 500 mm square onto 1000 pixels, which is 0.5 mm per pixel.
struct View {
  QImage img{1000, 1000, QImage::Format_RGB32};
  QPainter painter{&img};
  TPaintCanvas canvas{painter, TCanvasKind::GDI};
  TXCanvas x{canvas};
  View() { x.NastavTransformaci(TRectR{-250, 250, 250, -250}, TRect{0, 0, 1000, 1000}); }
};

void BM_ZobrazeniMatice(benchmark::State& state) {
  EnsureGuiApplication();
  TCTRez slice;
  slice.SetCTMatici(Matrix(int(state.range(0)), 0), CTM_R);
  View v;
  // Only the drawing of the single raw matrix is timed; the slice and view are built once outside
  // the loop.
  for (auto _ : state) benchmark::DoNotOptimize(slice.ZobrazeniMatice(v.x, CTraw_T, true, 0));
}
BENCHMARK(BM_ZobrazeniMatice)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// Two 512 and two 256 matrices under four matrix types, drawn together through one call with the
// four display types in the same order.
void BM_ZobrazeniMaticeQ(benchmark::State& state) {
  EnsureGuiApplication();
  TCTStudy study;
  TCTRez slice(&study);
  slice.SetCTMatici(Matrix(512, 0), CTM_R);
  slice.SetCTMatici(Matrix(512, 1), CTM_Paint);
  slice.SetCTMatici(Matrix(256, 2), CTM_NMR);
  slice.SetCTMatici(Matrix(256, 3), CTM_PET);
  View v;
  for (auto _ : state)
    benchmark::DoNotOptimize(slice.ZobrazeniMaticeQ({10, 20}, v.x, {CTraw_T, CTPaint_T, NMR_T, PET_T}, true, 0));
}
BENCHMARK(BM_ZobrazeniMaticeQ)->Unit(benchmark::kMillisecond);

void BM_VykresleniVseho(benchmark::State& state) {
  EnsureGuiApplication();
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  TCTRez slice(&study);
  // Adds range(0) structures. Each is one closed ellipse of 500 points whose semi-axes grow by 2
  // mm per structure (20 x 15 mm for k = 0), with its own colour 0x00FF00 + k.
  for (int k = 0; k < state.range(0); ++k) {
    const QString name = QStringLiteral("S%1").arg(k);
    set.Add(std::make_unique<TStructura>(name, uint8_t(ROI), 0x00FF00 + k, 1.0, true));
    ArrayOfRPoints c;
    for (int i = 0; i < 500; ++i) {
      const double t = 2 * std::numbers::pi * i / 500;
      c.push_back({(20 + 2 * k) * std::cos(t), (15 + 2 * k) * std::sin(t)});
    }
    auto o = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(c, 0);
    slice.PridejObrysStruktury(o);
  }
  View v;
  for (auto _ : state) slice.VykresleniVseho(v.x, set, HFS, 1);
}
BENCHMARK(BM_VykresleniVseho)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
