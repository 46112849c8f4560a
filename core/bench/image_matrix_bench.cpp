// Speed of the image matrix on a CT-sized slice: windowing into pictures and resampling.
// Items are pixels of the result, so items_per_second / 1e6 is megapixels per second.

#include "core/image_matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A 512 x 512 slice of 0.9766 mm pixels with a smooth body-like pattern of CT numbers.
TCTMaticeObjekt Slice() {
  TCTMaticeObjekt m(TRectR{-250, 250, 250, -250}, TPointR{500.0 / 512, 500.0 / 512});
  for (size_t i = 0; i < m.Matice.size(); ++i)
    for (size_t j = 0; j < m.Matice[i].size(); ++j) {
      const double r = std::hypot(double(i) - 256, double(j) - 256);
      m.Matice[i][j] = r > 220 ? 0 : uint16_t(1000 + 300 * std::sin(double(i) / 9) * std::cos(double(j) / 13));
    }
  m.NastavStandardniOkno(CTM_R, "telo");
  return m;
}

void BM_WindowToColourPicture(benchmark::State& state) {
  const TCTMaticeObjekt m = Slice();
  for (auto _ : state) benchmark::DoNotOptimize(m.VytvorBitmapu(TColor(state.range(0)), false));
  state.SetItemsProcessed(state.iterations() * m.PocetBoduMatice());
}
BENCHMARK(BM_WindowToColourPicture)->Arg(0)->Arg(255);  // grey, red scale

void BM_WindowToGreyBytes(benchmark::State& state) {
  const TCTMaticeObjekt m = Slice();
  for (auto _ : state) benchmark::DoNotOptimize(m.Vytvor8bitBmp());
  state.SetItemsProcessed(state.iterations() * m.PocetBoduMatice());
}
BENCHMARK(BM_WindowToGreyBytes);

void BM_ResampleTo1024(benchmark::State& state) {
  const TCTMaticeObjekt m = Slice();
  for (auto _ : state) {
    TCTMaticeObjekt work = m;
    work.ZmenaRozliseni(1024);
    benchmark::DoNotOptimize(work.Matice.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ResampleTo1024);

}  // namespace
