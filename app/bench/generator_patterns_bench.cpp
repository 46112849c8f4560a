// The test-plan generator end to end, one benchmark per pattern of the four families with its
// default parameters on the Talvex linac (which has the motorised wedge): the plan built on the
// phantom, encoded as an RT Plan and saved as a file. Reported as time per pattern. Then the
// small-MU pattern by its number of segments, which measures the largest count the window takes.
#include "app/test_plan_generator.h"
#include "app/tests/generator_pattern_defaults.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "dicom/data_elements.h"
#include "dicom/rtplan_writer.h"
#include "dicom/upper_layer.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Shared {
  std::unique_ptr<TCTStudy> study = phantom_study::Build();
  std::unique_ptr<TXOzarovac> linac = default_linacs::Talvex();
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vemra-generator-bench";

  Shared() {
    if (!CommonData) CommonData = std::make_unique<TCommonData>();
    CommonData->setFractScheme_p(QStringLiteral("1111100"));
    std::filesystem::create_directories(folder);
  }
};

Shared& Common() {
  static Shared shared;
  return shared;
}

// The parameter record of a pattern with its defaults on the shared linac.
TGeneratorInputs Inputs(const pattern_defaults::Row& row) {
  Shared& s = Common();
  TGeneratorInputs in;
  in.Tab = row.tab;
  in.Pattern = row.pattern;
  in.PatternName = QStringLiteral("Bench");
  in.Ozar = s.linac.get();
  in.OzrJed = s.linac->Svazek(0);
  in.CTStudie = s.study.get();
  in.Edit1 = QString::fromLatin1(row.gantry);
  in.Edit2 = QString::fromLatin1(row.collimator);
  in.Edit3 = QString::fromLatin1(row.mu);
  in.Edit4 = QStringLiteral("0");
  in.FSize = {row.x, row.y};
  in.GapW = row.gap;
  in.FSgm = row.sgm;
  in.DoseRate = 600;
  return in;
}

// One plan built and, when a packet is given, encoded as an RT Plan; false, with the benchmark
// skipped, when either fails.
bool BuildAndEncode(benchmark::State& state, const TGeneratorInputs& in, std::unique_ptr<TOzarovaciPlan>& plan,
                    ByteArray* packet) {
  TGeneratorOutputs out;
  if (!VytvorExportniPlan(in, plan, out, [](const QString&) {})) {
    state.SkipWithError("the generator failed");
    return false;
  }
  if (!packet) return true;
  DICOM_RTPlan_Universal(*packet, 1, kImplicitVRLittleEndian, plan.get(), 1.0, QStringLiteral("A"),
                         QStringLiteral("B"), QStringLiteral("123"), QString(), QString(), QString(), nullptr, nullptr,
                         -1, false);
  if (packet->empty()) {
    state.SkipWithError("the writer failed");
    return false;
  }
  return true;
}

void BM_Pattern(benchmark::State& state, pattern_defaults::Row row) {
  const TGeneratorInputs in = Inputs(row);
  const std::string file =
      (Common().folder / ("plan-" + std::to_string(row.tab) + "-" + std::to_string(row.pattern) + ".dcm")).string();
  std::unique_ptr<TOzarovaciPlan> plan;
  ByteArray packet;
  for (auto _ : state) {
    if (!BuildAndEncode(state, in, plan, &packet)) break;
    // Written beside the file and renamed over it, as user files are.
    const ByteArray ds = DataSetFromPData(packet);
    {
      std::ofstream f(file + ".tmp", std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(ds.data()), std::streamsize(ds.size()));
    }
    std::rename((file + ".tmp").c_str(), file.c_str());
  }
  state.counters["bytes"] = double(packet.size());
}

// The small-MU pattern (the only one whose segment count is typed) with n segments of 4 MU: the
// plan built alone, as a parameter change builds it, and built then encoded as an RT Plan, as Send
// does; with one beam, or with all four gantry and all four collimator angles, sixteen beams, the
// most a count can be multiplied by. The largest count the window accepts, kMaxSegments, is one
// the generator builds well within a second in either case.
void BM_SmallMUSegments(benchmark::State& state, bool encode, bool fourAngles) {
  TGeneratorInputs in = Inputs({1, 3, "4", 100, 100, 20, int32_t(state.range(0))});
  in.AllGantryAngles = in.AllCollimatorAngles = fourAngles;
  std::unique_ptr<TOzarovaciPlan> plan;
  ByteArray packet;
  for (auto _ : state) {
    if (!BuildAndEncode(state, in, plan, encode ? &packet : nullptr)) break;
  }
  if (encode) state.counters["bytes"] = double(packet.size());
}

// Up to the window's largest count, kMaxSegments (the generator refuses more).
BENCHMARK_CAPTURE(BM_SmallMUSegments, build, false, false)
    ->Unit(benchmark::kMillisecond)->Arg(25)->Arg(kMaxSegments / 10)->Arg(kMaxSegments);
BENCHMARK_CAPTURE(BM_SmallMUSegments, build_and_encode, true, false)
    ->Unit(benchmark::kMillisecond)->Arg(25)->Arg(kMaxSegments / 10)->Arg(kMaxSegments);
BENCHMARK_CAPTURE(BM_SmallMUSegments, sixteen_beams_build, false, true)
    ->Unit(benchmark::kMillisecond)->Arg(kMaxSegments);
BENCHMARK_CAPTURE(BM_SmallMUSegments, sixteen_beams_build_and_encode, true, true)
    ->Unit(benchmark::kMillisecond)->Arg(kMaxSegments);

const bool registered = [] {
  auto linac = default_linacs::Talvex();
  for (const pattern_defaults::Row& r : pattern_defaults::All(*linac)) {
    const std::string name = "BM_Pattern/tab" + std::to_string(r.tab) + "/pattern" + std::to_string(r.pattern);
    benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, r)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
