// The test-plan generator end to end, one benchmark per pattern of the four families with its
// default parameters on the Talvex linac (which has the motorised wedge): the plan built on the
// phantom, encoded as an RT Plan and saved as a file. Reported as time per pattern.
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

void BM_Pattern(benchmark::State& state, pattern_defaults::Row row) {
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
  const std::string file = (s.folder / ("plan-" + std::to_string(row.tab) + "-" + std::to_string(row.pattern) + ".dcm")).string();
  std::unique_ptr<TOzarovaciPlan> plan;
  ByteArray packet;
  for (auto _ : state) {
    TGeneratorOutputs out;
    if (!VytvorExportniPlan(in, plan, out, [](const QString&) {})) {
      state.SkipWithError("the generator failed");
      break;
    }
    DICOM_RTPlan_Universal(packet, 1, kImplicitVRLittleEndian, plan.get(), 1.0, QStringLiteral("A"),
                           QStringLiteral("B"), QStringLiteral("123"), QString(), QString(), QString(), nullptr,
                           nullptr, -1, false);
    if (packet.empty()) {
      state.SkipWithError("the writer failed");
      break;
    }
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

const bool registered = [] {
  auto linac = default_linacs::Talvex();
  for (const pattern_defaults::Row& r : pattern_defaults::All(*linac)) {
    const std::string name = "BM_Pattern/tab" + std::to_string(r.tab) + "/pattern" + std::to_string(r.pattern);
    benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, r)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
