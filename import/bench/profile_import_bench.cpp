// Speed of the profile imports on generated MC2 files of about 0.5, 2 and 8 MB: field profiles
// (100 profiles in the 2 MB file, each of its own field size) and asymmetric-field profiles
// (each of its own jaw offset). Bytes are the file sizes, so bytes_per_second is the reading
// speed; the three sizes show how the cost grows.

#include "beammodel/dosimetric_data.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Points per profile: 100 profiles of this many points make about 2 MB.
constexpr int kPoints = 900;

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

QString WriteFile(const QString& name, const std::string& text) {
  const QString path = Dir().path() + u'/' + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.data(), qint64(text.size()));
  return path;
}

std::string Profiles(int scans, bool asymmetric) {
  std::string t = "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n";
  char line[600];
  for (int s = 1; s <= scans; ++s) {
    const int size = 40 + s;
    std::snprintf(line, sizeof line,
                  "\tBEGIN_SCAN %d\r\n\t\tSCAN_CURVETYPE=CROSSPLANE_PROFILE\r\n\t\tLINAC=Linac1\r\n\t\tMODALITY=X\r\n"
                  "\t\tENERGY=6.00\r\n\t\tINPLANE_AXIS_DIR=TARGET_GUN\r\n\t\tCROSSPLANE_AXIS_DIR=LEFT_RIGHT\r\n"
                  "\t\tSSD=1000.00\r\n\t\tWEDGE=\r\n\t\tFIELD_INPLANE=%d.00\r\n\t\tFIELD_CROSSPLANE=%d.00\r\n"
                  "\t\tFIELD_TYPE=RECTANGULAR\r\n\t\tGANTRY=0.00\r\n\t\tCOLL_ANGLE=0.00\r\n"
                  "\t\tCOLL_OFFSET_INPLANE=0.00\r\n\t\tCOLL_OFFSET_CROSSPLANE=%s\r\n\t\tSCAN_DIAGONAL=NOT_DIAGONAL\r\n"
                  "\t\tSCAN_DEPTH=100.00\r\n\t\tSCAN_ANGLE=0.00\r\n\t\tINCLINATION_ANGLE=0.00\r\n\t\tBLOCK=\r\n"
                  "\t\tBEGIN_DATA\r\n",
                  s, asymmetric ? 100 : size, asymmetric ? 100 : size,
                  asymmetric ? std::to_string(-(s % 50)).c_str() : "0.00");
    t += line;
    for (int k = 0; k < kPoints; ++k) {
      const double x = -0.5 * kPoints + k;
      std::snprintf(line, sizeof line, "\t\t\t%.2f\t\t%.6f\r\n", x, 100.0 / (1 + std::exp((std::fabs(x) - 0.5 * size) / 3)));
      t += line;
    }
    std::snprintf(line, sizeof line, "\t\tEND_DATA\r\n\tEND_SCAN %d\r\n", s);
    t += line;
  }
  return t + "END_SCAN_DATA\r\n";
}

void Import(benchmark::State& state, bool asymmetric) {
  const std::string text = Profiles(int(state.range(0)), asymmetric);
  const QString file = WriteFile(asymmetric ? "asym.mcc" : "profiles.mcc", text);
  TDozimetrickaData d("Linac1", "X06", 6, X, 1000, 100, _SSDg);
  for (auto _ : state) {
    QString msg;
    const bool ok = asymmetric ? d.NactiProfKrivkyAsym(false, PTW_MC2, file, msg) : d.NactiProfiloveKrivky(PTW_MC2, file, msg);
    if (!ok) state.SkipWithError(msg.toStdString().c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_ImportFieldProfiles(benchmark::State& state) { Import(state, false); }
void BM_ImportAsymmetricProfiles(benchmark::State& state) { Import(state, true); }

}  // namespace

BENCHMARK(BM_ImportFieldProfiles)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAsymmetricProfiles)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
