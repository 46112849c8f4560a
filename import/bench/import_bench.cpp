// Speed of the depth-dose import and of the scanner-export conversion on generated files of
// about 2 and 20 MB. Bytes are the file sizes, so bytes_per_second is the reading speed.
//
//   MC2 and MP3: 50 and 500 depth doses of 1,000 points each, every one of its own field size.
//   Scanner exports: 50 and 500 depth scans of 1,000 rows written deepest first with every tenth
//   depth repeated (the sort and the removal of repeated positions have work to do), and one
//   scan of 500,000 such rows, where a quadratic sort or removal would take minutes.

#include "beammodel/dosimetric_data.h"
#include "import/scanner_export.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kPoints = 1000;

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

double Dose(int k) { return 1.0 - 0.6 * (k - 150) * (k - 150) / 1e6; }

std::string MC2(int scans) {
  std::string t = "BEGIN_SCAN_DATA\r\n\tFORMAT=CC-Export V1.9\r\n";
  char line[400];
  for (int s = 1; s <= scans; ++s) {
    std::snprintf(line, sizeof line, "\tBEGIN_SCAN %d\r\n", s);
    t += line;
    std::snprintf(line, sizeof line,
                  "\t\tSCAN_CURVETYPE=PDD\r\n\t\tLINAC=Linac1\r\n\t\tENERGY=6.00\r\n\t\tSSD=1000.00\r\n\t\tWEDGE=\r\n"
                  "\t\tFIELD_INPLANE=%d.00\r\n\t\tFIELD_CROSSPLANE=%d.00\r\n\t\tFIELD_TYPE=RECTANGULAR\r\n",
                  40 + s, 40 + s);
    t += line;
    t += "\t\tGANTRY=0.00\r\n\t\tBEGIN_DATA\r\n";
    for (int k = 0; k < kPoints; ++k) {
      std::snprintf(line, sizeof line, "\t\t\t%.4f\t\t%.10f\t\t%.10f\r\n", 0.3 * k, Dose(k), 1.0);
      t += line;
    }
    std::snprintf(line, sizeof line, "\t\tEND_DATA\r\n\tEND_SCAN %d\r\n", s);
    t += line;
  }
  return t + "END_SCAN_DATA\r\n";
}

std::string MP3(int curves) {
  std::string t = "BEGIN_EXPORT\r\nexport\r\nphantom\r\nunits\r\n";
  char line[400];
  for (int c = 0; c < curves; ++c) {
    std::snprintf(line, sizeof line, "%-21s CAX 1 1000 0.0 0 %d %d 6.0 0 0 %d\r\n0.0\r\n0 0 0 0 0 0 0\r\n", "Linac1",
                  40 + c, 40 + c, kPoints);
    t += line;
    for (int k = 0; k < kPoints; ++k) {
      std::snprintf(line, sizeof line, "%d %d                              \r\n", 3 * k,
                    int(1000000 * Dose(k)));
      t += line;
    }
    t += "END_CURVE\r\n";
  }
  return t + "END_GROUP\r\n";
}

std::string ScannerExport(int scans, int rows) {
  std::string t = "Scanner Data Export\r\nFile Scan Count\t" + std::to_string(scans) + "\r\n";
  char line[400];
  for (int s = 0; s < scans; ++s) {
    t += "BEGIN SCAN\r\nMeasurement Unit\tcm\r\nSummary Scan Type\tDepth Scan\r\nDelivery System\tLinac1\r\n"
         "Summary Energy (MV/MeV)\t6\r\nSource to Surface Distance\t100\r\n";
    std::snprintf(line, sizeof line, "Summary FieldSize X\t%d\r\nSummary FieldSize Y\t%d\r\n", 4 + s, 4 + s);
    t += line;
    t += "BEGIN DOSE TABLE\r\nIndex\tX\tY\tZ\tDose\r\n\t(cm)\t(cm)\t(cm)\t(%)\r\n";
    for (int k = rows - 1; k >= 0; --k) {
      const int depth = k % 10 == 0 && k > 0 ? k - 1 : k;  // a repeated position every tenth row
      std::snprintf(line, sizeof line, "%d\t0.000\t0.000\t%.4f\t%.6f\r\n", k + 1, 0.003 * depth - 0.1,
                    100 * Dose(k % 1000));
      t += line;
    }
    t += "END DOSE TABLE\r\nEND SCAN\r\n";
  }
  return t;
}

void ImportDepthDoses(benchmark::State& state, TTypExperDat kind, const std::string& text, const char* name) {
  const QString file = WriteFile(QString::fromLatin1(name), text);
  // MP3 names fill 21 characters.
  const QString owner = kind == PTW ? QStringLiteral("Linac1").leftJustified(21) : QStringLiteral("Linac1");
  TDozimetrickaData d(owner, "X06", 6, X, 1000, 100, _SSDg);
  for (auto _ : state) {
    QString msg;
    if (!d.NactiKrivkyHD(kind, file, msg)) state.SkipWithError(msg.toStdString().c_str());
    benchmark::DoNotOptimize(d.KolHD.Count());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_ImportMC2(benchmark::State& state) {
  ImportDepthDoses(state, PTW_MC2, MC2(int(state.range(0))), "depth.mcc");
}
void BM_ImportMP3(benchmark::State& state) {
  ImportDepthDoses(state, PTW, MP3(int(state.range(0))), "depth.mp3");
}

void BM_ConvertScannerExport(benchmark::State& state) {
  const std::string text = ScannerExport(int(state.range(0)), int(state.range(1)));
  const QString file = WriteFile("export.txt", text);
  for (auto _ : state) {
    if (PrevodSUNnaMC2(file, QString(), true, nullptr).isEmpty()) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ImportMC2)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMP3)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertScannerExport)->Args({50, 1000})->Args({500, 1000})->Args({1, 500000})->Unit(benchmark::kMillisecond);
