// Sagittal and frontal reconstruction from a study of raw matrices (one slice per iteration, the
// same interpolation by scipy's map_coordinates timed beside it), and the study's stream record
// with its body model written and read back. Studies of 38, 75 and 150 slices span the same
// 372.5 mm; 256 x 256 and 512 x 512 matrices cover the same 512 mm field.

#include "core/stream.h"
#include "ct/body_model.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

namespace {

constexpr double kLength = 372.5;  // mm from the first slice to the last
constexpr double kField = 512;     // mm across a matrix

double Spacing(int slices) { return kLength / (slices - 1); }

std::unique_ptr<TCTStudy> SyntheticStudy(int slices, int side) {
  auto study = std::make_unique<TCTStudy>();
  const QString body = study->Struktury_p()->IDStrukturyTelo();
  const double pixel = kField / side;
  for (int s = 0; s < slices; ++s) {
    ArrayOfRPoints outline;
    const double a = 200 + 20 * std::sin(0.05 * s), b = 140 + 10 * std::cos(0.07 * s);
    for (int i = 0; i < 400; ++i) {
      const double t = 2 * std::numbers::pi * i / 400;
      outline.push_back({0.37 + a * std::cos(t), -0.21 + b * std::sin(t)});
    }
    outline.push_back(outline.front());
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(Spacing(slices) * s);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(outline, 0);
    rez->PridejObrysStruktury(o);
    auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-kField / 2, kField / 2, kField / 2, -kField / 2}, TPointR{pixel, pixel});
    for (int32_t r = 0; r < m->Rows(); ++r)
      for (int32_t c = 0; c < m->Columns(); ++c) m->Matice[size_t(r)][size_t(c)] = uint16_t(900 + (r * 7 + c * 13 + s) % 400);
    rez->SetCTMatici(std::move(m), CTM_R);
    study->AddRez(std::move(rez));
  }
  study->setStul_p({0, -150, 0});
  return study;
}

// One study at a time: the largest holds 75 MB of matrices.
TCTStudy& StudyOf(int slices, int side, bool withModel) {
  static std::pair<int, int> key{0, 0};
  static std::unique_ptr<TCTStudy> study;
  if (key != std::pair{slices, side}) {
    study.reset();
    study = SyntheticStudy(slices, side);
    key = {slices, side};
  }
  if (withModel && !study->ModelTela_p()) study->VytvorModelTela(nullptr, true);
  return *study;
}

// Best milliseconds of one sagittal and one frontal slice by the reference script; negative when
// python3 or scipy is missing. Run once per study size.
std::pair<double, double> ReferenceMs(int slices, int side) {
  static std::map<std::pair<int, int>, std::pair<double, double>> cache;
  const auto key = std::pair{slices, side};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const std::string command = "/usr/bin/python3 " PROJECT_SOURCE_DIR "/ct/bench/slice_reconstruction_reference.py " +
                              std::to_string(slices) + " " + std::to_string(side) + " " + std::to_string(kField / side) +
                              " " + std::to_string(Spacing(slices)) + " 5 2>/dev/null";
  std::pair<double, double> ms{-1, -1};
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %lf", &ms.first, &ms.second) != 2) ms = {-1, -1};
    if (pclose(pipe) != 0) ms = {-1, -1};
  }
  return cache[key] = ms;
}

void Reconstruct(benchmark::State& state) {
  const int slices = int(state.range(0)), side = int(state.range(1));
  const TypRoviny plane = state.range(2) == 0 ? sagitalni : frontalni;
  TCTStudy& study = StudyOf(slices, side, false);
  int k = 0;
  int64_t pixels = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new plane each time, through the middle of the field, so no row stays cached.
    auto rez = study.RekonstrukceRezu(plane, -100.5 + (k++ % 200), false, TKombinaceMatic{1, 0, 0, 0});
    if (!rez || !rez->GetCTMatici(CTM_R)) {
      state.SkipWithError("reconstruction failed");
      break;
    }
    pixels = int64_t(rez->GetCTMatici(CTM_R)->Rows()) * rez->GetCTMatici(CTM_R)->Columns();
    benchmark::DoNotOptimize(rez);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    double(std::max<int64_t>(1, state.iterations()));
  state.counters["pixels"] = double(pixels);
  const auto [sagittalMs, frontalMs] = ReferenceMs(slices, side);
  const double reference = plane == sagitalni ? sagittalMs : frontalMs;
  if (reference > 0) {
    state.counters["scipy_ms"] = reference;
    // Above 1: faster than scipy.
    state.counters["scipy/ours"] = reference / ms;
  }
}

void Save(benchmark::State& state) {
  TCTStudy& study = StudyOf(int(state.range(0)), int(state.range(1)), true);
  size_t bytes = 0;
  for (auto _ : state) {
    TStreamWriter w;
    study.Save(w);
    bytes = w.size();
    benchmark::DoNotOptimize(w.bytes().constData());
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
  state.counters["MB"] = double(bytes) / 1e6;
}

void Load(benchmark::State& state) {
  TCTStudy& study = StudyOf(int(state.range(0)), int(state.range(1)), true);
  TStreamWriter w;
  study.Save(w);
  const QByteArray bytes = w.take();
  for (auto _ : state) {
    TStreamReader r(bytes);
    auto loaded = TCTStudy::Load(r);
    if (!loaded || !loaded->ModelTela_p() || !r.atEnd()) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
  state.counters["MB"] = double(bytes.size()) / 1e6;
}

// Arguments: slices, matrix side, plane (0 sagittal, 1 frontal). Sizes run in the order that
// keeps one study built at a time.
void Sizes(benchmark::internal::Benchmark* b, bool planes) {
  for (int side : {256, 512})
    for (int slices : {38, 75, 150})
      if (planes)
        b->Args({slices, side, 0})->Args({slices, side, 1});
      else
        b->Args({slices, side});
  b->ArgNames(planes ? std::vector<std::string>{"slices", "side", "plane"} : std::vector<std::string>{"slices", "side"});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Reconstruct)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); });
BENCHMARK(Save)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });
BENCHMARK(Load)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });

}  // namespace
