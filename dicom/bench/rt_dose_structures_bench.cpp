// Encoding speed of the RT Dose and RT Structure Set writers. RT Dose: voxel grids of 50 x 50 x 40,
// 100 x 100 x 75, 200 x 200 x 150 and 512 x 512 x 150 voxels in implicit VR, reported as data-set
// bytes per second; the largest also written by pydicom in the same run (dicom/bench/
// pydicom_rtdose_write.py, the same doses in the same order), each after one untimed warm-up.
// RT Structure Set: 20 structures with one 200-point contour on every slice of a study of 38, 75
// and 150 slices, reported as time per structure set.
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/common_settings.h"
#include "core/dose_grids.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "dicom/data_elements.h"
#include "dicom/rtdose_writer.h"
#include "dicom/rtstruct_writer.h"
#include "machines/treatment_machine.h"
#include "plan/plan.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <numbers>

namespace {

void Settings() {
  if (!CommonData) CommonData = std::make_unique<TCommonData>();
}

void BM_RTDose(benchmark::State& state) {
  Settings();
  auto study = phantom_study::BuildWithoutModel();
  study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
  auto machine = default_linacs::Talvex();
  TOzarovaciPlan plan(study.get(), machine.get(), QStringLiteral("Bench"), QStringLiteral("1.2.826.1.6"), _klasik,
                      nullptr);
  plan.setPocetFrakci_p(30);
  const uint32_t nx = uint32_t(state.range(0)), ny = uint32_t(state.range(1)), nz = uint32_t(state.range(2));
  TVoxelField grid(2.5, {-100, -100, -100}, {nx, ny, nz});
  grid.DoseField.resize(size_t(nx) * ny * nz);
  for (size_t i = 0; i < grid.DoseField.size(); ++i) {
    grid.DoseField[i].Status = C_Calculated;
    grid.DoseField[i].D = double(i % 60000) / 1000;
  }
  RDavkaDICOM d;
  d.Pole = &grid;
  ByteArray packet;
  // One untimed run first, as the peer gets one.
  DICOM_RT_Dose(packet, 1, kImplicitVRLittleEndian, &plan, d, QStringLiteral("A"), QStringLiteral("B"),
                QStringLiteral("123"), QString(), QString(), QStringLiteral("1"), nullptr);
  for (auto _ : state) {
    DICOM_RT_Dose(packet, 1, kImplicitVRLittleEndian, &plan, d, QStringLiteral("A"), QStringLiteral("B"),
                  QStringLiteral("123"), QString(), QString(), QStringLiteral("1"), nullptr);
    if (packet.empty()) state.SkipWithError("the writer failed");
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size() - 12));
  state.counters["MB"] = double(packet.size() - 12) / 1e6;
}

// A study of n transverse slices 2 mm apart, each with a CT matrix and the phantom's outline, and
// 20 structures with a 200-point circle on every slice.
std::unique_ptr<TCTStudy> Study(int n) {
  auto study = std::make_unique<TCTStudy>();
  study->setSOPI_UID_P(QStringLiteral("1.2.826.1.1"));
  study->Struktury_p()->setSOPI_UID_p(QStringLiteral("1.2.826.1.5"));
  const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  for (int s = 0; s < 20; ++s) {
    study->Struktury_p()->Add(std::make_unique<TStructura>(QStringLiteral("S") + QString::number(s), uint8_t(ROI),
                                                           TColor(0x00FF00), 1.0, true));
  }
  for (int k = 0; k < n; ++k) {
    auto rez = std::make_unique<TCTRez>(study.get());
    rez->setSouradnice_p(-n + 2.0 * k);
    rez->setSOPInst_UID_p(QStringLiteral("1.2.826.1.4.") + QString::number(k + 1));
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(phantom_study::Outline(), 0);
    rez->PridejObrysStruktury(o);
    for (int s = 0; s < 20; ++s) {
      ArrayOfRPoints circle;
      for (int i = 0; i < 200; ++i) {
        const double a = 2 * std::numbers::pi * i / 200;
        circle.push_back({(5 + s) * std::cos(a), (5 + s) * std::sin(a)});
      }
      auto c = std::make_unique<TObrysStruktury>(QStringLiteral("S") + QString::number(s), true, false,
                                                 std::make_unique<TVemraList>());
      c->PridaniKrivky(circle, 0);
      rez->PridejObrysStruktury(c);
    }
    study->AddRez(std::move(rez));
  }
  for (int k = 0; k < study->PocetRezu(); ++k) study->Rez(k)->VypocetSyntetickeMaticeHustot(*study->Struktury_p());
  study->setPolohaPac_p(HFS);
  return study;
}

void BM_RTStructureSet(benchmark::State& state) {
  Settings();
  const auto study = Study(int(state.range(0)));
  ByteArray packet;
  for (auto _ : state) {
    DICOM_RT_Structure_Set(packet, 1, kImplicitVRLittleEndian, QStringLiteral("A"), QStringLiteral("B"),
                           QStringLiteral("123"), QString(), study.get(), nullptr, QString(), nullptr);
    if (packet.empty()) state.SkipWithError("the writer failed");
    benchmark::DoNotOptimize(packet.data());
  }
  state.counters["MB"] = double(packet.size() - 12) / 1e6;
}

// pydicom writing the same grid: the script times each repeat itself (the array is made once,
// outside the timing); the first repeat is the warm-up and is not counted.
void BM_RTDosePydicom(benchmark::State& state) {
  const std::string command = "/usr/bin/python3 '" + std::string(PROJECT_SOURCE_DIR) +
                              "/dicom/bench/pydicom_rtdose_write.py' " + std::to_string(state.range(0)) + " " +
                              std::to_string(state.range(1)) + " " + std::to_string(state.range(2)) + " " +
                              std::to_string(state.max_iterations + 1) + " 2>&1";
  std::vector<double> seconds;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) seconds.push_back(std::atof(line));
    pclose(p);
  }
  if (seconds.size() != size_t(state.max_iterations) + 1) {
    state.SkipWithError("pydicom did not run (is /usr/bin/python3 with pydicom and numpy installed?)");
    return;
  }
  size_t k = 1;
  for (auto _ : state) state.SetIterationTime(seconds[k++]);
  const double bytes = 2.0 * double(state.range(0)) * double(state.range(1)) * double(state.range(2));
  state.SetBytesProcessed(int64_t(double(state.iterations()) * bytes));
}

BENCHMARK(BM_RTDose)->Args({50, 50, 40})->Args({100, 100, 75})->Args({200, 200, 150})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTDose)->Args({512, 512, 150})->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTDosePydicom)->Args({512, 512, 150})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTStructureSet)->Arg(38)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
