// The DRR calculation: 128^2, 256^2 and 512^2 rays through a body model of 512 x 512 voxels
// (1 x 1 mm) with 38, 75 and 150 planes of 2 mm, and 256^2 rays through one of 256 x 256 voxels
// (2 x 2 mm) with 100 planes of 3 mm (a water body with a bone and a lung insert), on 1 worker
// and on every core; the median and the fastest of 5 runs each.
//
// Beside each, plastimatch's exact CPU ray integrals of the same rays through the same volume
// (written once per plane count as a MetaImage), with OMP_NUM_THREADS at the same thread count:
// its own "Total time" line, the rendering only (the volume is read before it). Without the
// program the comparison is skipped and said so.

#include "beam/beam.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Volume {
  std::unique_ptr<TCTStudy> study;
};

// The two grids: 512 x 512 voxels of 1 x 1 mm with planes of 2 mm, or 256 x 256 voxels of
// 2 x 2 mm with planes of 3 mm; the voxel count across is the key.
double VoxelSize(int across) { return 512.0 / across; }
double PlaneGap(int across) { return across == 256 ? 3.0 : 2.0; }

// `across` x `across` voxels about the origin, `planes` planes centred on z = 0.
TCTStudy& VolumeOf(int across, int planes) {
  static std::map<std::pair<int, int>, Volume> volumes;
  Volume& v = volumes[{across, planes}];
  if (v.study) return *v.study;
  v.study = std::make_unique<TCTStudy>();
  const double size = VoxelSize(across), gap = PlaneGap(across);
  const T3DPointR origin{-256.37, -256.61, -(planes - 1) * gap / 2 - 0.23};
  auto model = std::make_unique<TModelTela>(origin, T3DPointR{size, size, gap},
                                            T3Dim{uint32_t(across), uint32_t(across), uint32_t(planes)});
  auto& m = model->MaticeRelElHust_p();
  for (int k = 0; k < planes; ++k)
    for (int j = 0; j < across; ++j)
      for (int i = 0; i < across; ++i) {
        const double x = origin.x + (i + 0.5) * size, y = origin.y + (j + 0.5) * size;
        uint16_t value = 0;
        if (std::hypot(x / 200, y / 150) <= 1) {
          value = 1000;
          if (std::hypot(x - 70, y - 30) < 40) value = 1800;
          if (std::hypot((x + 80) / 60, (y + 20) / 45) < 1) value = 300;
        }
        m[size_t(k)][size_t(j)][size_t(i)] = value;
      }
  v.study->_3DRect = model->_3DRect_p();
  v.study->setModelTela(std::move(model));
  return *v.study;
}

bool PeerInstalled() {
  static const bool installed = std::system("command -v plastimatch >/dev/null 2>&1") == 0;
  return installed;
}

// The densities of VolumeOf(across, planes) as a MetaImage of floats, voxel centres as world
// coordinates. The files written for the peer, removed when the benchmark ends.
struct TemporaryFiles {
  std::map<std::pair<int, int>, std::string> volumes;
  ~TemporaryFiles() {
    std::error_code ignored;
    for (const auto& [key, path] : volumes) std::filesystem::remove(path, ignored);
    for (const char* name : {"vemra_drr_bench_out_0000.pfm", "vemra_drr_bench_out_0000.txt"})
      std::filesystem::remove(std::filesystem::temp_directory_path() / name, ignored);
  }
};

std::string VolumeFile(int across, int planes) {
  static TemporaryFiles temporary;
  std::string& path = temporary.volumes[{across, planes}];
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() /
          ("vemra_drr_bench_" + std::to_string(across) + "_" + std::to_string(planes) + ".mha"))
             .string();
  const TModelTela& m = *VolumeOf(across, planes).ModelTela_p();
  const double size = VoxelSize(across);
  std::ofstream f(path, std::ios::binary);
  f << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
    << "Offset = " << m.Pocatek_p().x + size / 2 << " " << m.Pocatek_p().y + size / 2 << " " << m.Pocatek_p().z
    << "\nElementSpacing = " << size << " " << size << " " << PlaneGap(across) << "\nDimSize = " << across << " "
    << across << " " << planes << "\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  for (const auto& plane : m.MaticeRelElHust_p())
    for (const auto& row : plane)
      for (uint16_t v : row) {
        const float d = float(v) / 1000.0f;
        f.write(reinterpret_cast<const char*>(&d), sizeof d);
      }
  return path;
}

constexpr double kGantry = 0.5;  // about 29 degrees: oblique rays

// Arguments: DRR side in pixels, voxels across, planes, workers (0: every core).
void BM_DrrCalculation(benchmark::State& state) {
  const int side = int(state.range(0)), across = int(state.range(1)), planes = int(state.range(2));
  const int workers = int(state.range(3));
  TCTStudy& study = VolumeOf(across, planes);
  TBeam beam;
  beam.setPocG_p(kGantry);
  beam.BodVstupuCP[0] = {0, 0, 0};
  beam.OK = 1000;
  // The outline covers the whole image: every pixel is a ray.
  const double half = 256, pixel = 512.0 / side;
  TDRR drr(D2ArrayOfRPoints{{{-half, -half}, {half, -half}, {half, half}, {-half, half}}}, 1300, 0);
  drr.CTMatice = std::make_unique<TCTMaticeObjekt>(TRectR{-half, half, half, -half}, TPointR{pixel, pixel});
  SetWorkerCount(workers);
  for (auto _ : state) {
    drr.Vypocet(&study, &beam, 1000, 0, nullptr);
    benchmark::DoNotOptimize(drr.CTMatice->MaxCT_p());
  }
  SetWorkerCount(0);
  state.counters["rays"] = double(side) * side;
  state.counters["workers"] = workers == 0 ? double(WorkerCount()) : double(workers);
}

// The same rays by plastimatch; the time is its own "Total time".
void BM_PlastimatchDrr(benchmark::State& state) {
  if (!PeerInstalled()) {
    state.SkipWithError("plastimatch is not installed");
    return;
  }
  const int side = int(state.range(0)), across = int(state.range(1)), planes = int(state.range(2));
  const int threads = state.range(3) == 0 ? WorkerCount() : int(state.range(3));
  const std::string volume = VolumeFile(across, planes);
  const std::string out = (std::filesystem::temp_directory_path() / "vemra_drr_bench_out_").string();
  // Source 1000 mm from the isocentre along our beam axis, as our focus; detector as our image.
  const double ux = std::sin(kGantry), uy = std::cos(kGantry);
  const double fx = std::round(1000 * ux), fy = std::round(1000 * uy);
  const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) +
                              " plastimatch drr -t pfm -i exact -P none -r \"" + std::to_string(side) + " " +
                              std::to_string(side) + "\" -z \"512 512\" -c \"" + std::to_string((side - 1) / 2.0) + " " +
                              std::to_string((side - 1) / 2.0) + "\" --sad 1000 --sid 1300 -o \"" +
                              std::to_string(fx - 1000 * ux) + " " + std::to_string(fy - 1000 * uy) + " 0\" -n \"" +
                              std::to_string(ux) + " " + std::to_string(uy) + " 0\" --vup \"0 0 1\" -O " + out + " " +
                              volume + " 2>&1";
  const std::regex total("Total time: *([0-9.eE+-]+)");
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) text += buffer;
    if (!pipe || pclose(pipe) != 0) {
      state.SkipWithError("plastimatch failed");
      return;
    }
    std::smatch m;
    if (!std::regex_search(text, m, total)) {
      state.SkipWithError("plastimatch wrote no Total time line");
      return;
    }
    state.SetIterationTime(std::stod(m[1].str()));
  }
  state.counters["rays"] = double(side) * side;
  state.counters["workers"] = double(threads);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int workers : {1, 0}) {
    for (int side : {128, 256, 512}) b->Args({side, 512, 150, workers});
    for (int planes : {38, 75}) b->Args({512, 512, planes, workers});
    b->Args({256, 256, 100, workers});
  }
}

// On a shared machine the fastest of the runs is the steadiest figure: it is reported beside the
// median.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_DrrCalculation)->Apply(Arguments)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlastimatchDrr)->Apply(Arguments)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond)->UseManualTime();

[[maybe_unused]] const bool kSaysWhetherPeerIsThere = [] {
  if (!PeerInstalled()) std::fprintf(stderr, "plastimatch is not installed: the comparison with it is skipped\n");
  return true;
}();

}  // namespace
