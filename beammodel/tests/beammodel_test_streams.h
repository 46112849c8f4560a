#pragma once
// Photon and electron model records typed field by field for the beam-model tests, so that the
// layout the models read and write is stated here and not taken from the code under test. The
// measured-data set inside a record is the one sub-record produced by its own Save.

#include "beammodel/dosimetric_data.h"
#include "beammodel/tests/dosimetric_test_support.h"
#include "core/clock.h"
#include "core/station_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <zlib.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <functional>
#include <vector>

namespace beammodel_test {

using dosimetric_test::Bytes;

// A fixed clock for the tests that compare records holding dates of "now"; nested guards keep
// it until the outermost one ends.
class FixedClock {
 public:
  FixedClock() {
    if (depth()++ == 0) vemra_clock::SetSource([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 30)); });
  }
  ~FixedClock() {
    if (--depth() == 0) vemra_clock::SetSource({});
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  static int& depth() {
    static int d = 0;
    return d;
  }
};

inline QByteArray MeasuredDataRecord(TZareni z) {
  FixedClock clock;
  TDozimetrickaData d("Linac 1", z == elektrony ? "E06" : "X06", 6, z, 1000, 15, _SSDg);
  d.PScT = dosimetric_test::Curve({{50, 0.98}, {100, 1.0}});
  TStreamWriter w;
  d.Save(w);
  return w.bytes();
}

// A configuration record of a model's build.
inline void BuildRecord(Bytes& b, const QString& fn, const QString& field, int iterations) {
  b.u16(0).str(fn).str(field).i32(iterations).f64(0.75).u8(1).i32(0);
}

// One photon model record. The defaults give a fully populated "3.2: photons" model with every
// optional part present; the tests switch parts off or change the version.
struct PhotonStream {
  int objType = 7;
  double vytvoren = 45000.25;
  QString verse = "3.2: photons";
  int hm = 15;
  bool writeRmaxF = true;
  int rmaxF = 50;  // 6 TAR columns
  // TAR at depth i (mm) and column j (radius 10 j mm).
  std::function<double(int, int)> tar = [](int i, int j) { return std::exp(-0.005 * i) * (1 + 0.02 * j); };
  bool absDose = true;
  int derivedFlag = 1;
  std::vector<double> dPR = {0.4, 0.25, 0.15};
  bool tarHref = true;
  bool matMi = true;
  int spekCollNum = 3;
  bool fieldEdges = true;
  int fieldEdgeProfiles = 1;
  std::vector<double> opModF = {1.0, 1.01, 1.02, 1.03};
  bool wedge = true;
  bool blockProfile = true;
  int mlcMarker = 2;
  bool measuredData = true;
  int buildRecords = 3;
  bool correctionTable = true;
  double sgm = 0.0123;

  int Columns() const { return (writeRmaxF ? rmaxF : 250) / 10 + 1; }

  QByteArray bytes() const {
    Bytes b;
    b.u16(objType).f64(vytvoren).str(verse).i32(hm).i32(0);
    if (writeRmaxF) b.i32(rmaxF);
    const int cols = Columns();
    for (int i = 0; i <= 550; ++i) {
      for (int j = 0; j < cols; ++j) b.f64(tar(i, j));
    }
    b.curve({{10, 0.97}, {50, 1.0}, {100, 1.04}});  // PS
    b.curve({{10, 0.95}, {50, 1.0}, {100, 1.03}});  // HSF
    b.curve({{10, 0.9}, {50, 1.0}});                // OutputFac
    b.i32(absDose ? 1 : 0);
    if (absDose) b.u16(0).i32(100).i32(100).f64(1.0).f64(44000.0);
    b.i32(derivedFlag);
    if (derivedFlag >= 1) {
      for (int i = 0; i <= 550; ++i) {
        for (int j = 0; j < cols - 1; ++j) b.f64(0.001 * (j + 1) + 1e-6 * i);
      }
      b.i32(int(dPR.size()));
      for (double v : dPR) b.f64(v);
      if (tarHref) {
        b.curve({{0, 0.9}, {10, 0.92}, {20, 0.93}});
      } else {
        b.i32(0);
      }
      b.i32(0);
    }
    // Attenuation matrices: one open-field matrix, then Dmes and Mi0.
    b.list(matMi ? 1 : 0, spekCollNum);
    if (matMi) {
      b.u16(0).str("None");
      for (int k = 0; k < 51 * 51; ++k) b.f64(0.005 + 1e-6 * k);
    }
    b.i32(300).f64(0.0051);
    b.i32(fieldEdges ? 1 : 0);
    if (fieldEdges) {
      b.u16(0).curve({{0, 0}, {100, 0.5}}).curve({{0, 0}});
      b.list(fieldEdgeProfiles);
      for (int p = 0; p < fieldEdgeProfiles; ++p) {
        b.u16(0).f64(50.0 + 50 * p).curve({{-40, 0.02}, {0, 0.5}, {40, 1.0}}).curve({{-40, 0.03}, {0, 0.5}, {40, 1.0}});
      }
    }
    b.i32(int(opModF.size()));
    for (double v : opModF) b.f64(v);
    b.list(wedge ? 1 : 0);
    if (wedge) {
      b.u16(0).str("W60").u8(0).u8(0).curve({{10, 0.3}, {100, 0.32}}).curve({});
      b.u16(0).curve({}).curve({}).list(0);  // the wedge's own edge-profile set
      b.list(0);                             // profiles along the wedge direction
      b.i32(0);                              // no correction table
    }
    b.i32(blockProfile ? 1 : 0);
    if (blockProfile) b.u16(0).f64(80).curve({{-40, 0.01}, {40, 1}}).i32(0);
    b.i32(mlcMarker);
    if (mlcMarker == 1) {
      b.u16(0).f64(75).curve({{-40, 0.015}, {40, 1}}).i32(0);
    } else if (mlcMarker >= 2) {
      b.u16(0).f64(60).curve({{100, 0.5}}).list(1).u16(0).f64(100).curve({{-40, 0.015}, {40, 1}}).i32(0).i32(0);
    }
    b.i32(0).i32(0);  // reserved
    b.i32(measuredData ? 1 : 0);
    if (measuredData) b.raw(MeasuredDataRecord(X));
    b.i32(buildRecords);
    if (buildRecords > 0) {
      b.list(buildRecords);
      for (int k = 0; k < buildRecords; ++k) BuildRecord(b, "FlPrf", QString("Field %1").arg(k + 1), 10 + k);
    }
    if (correctionTable) {
      b.i32(1).u16(0);
      b.i32(2).f64(1.5).f64(2.5);  // A_
      b.i32(3).f64(0.07).f64(0.06).f64(0.05);  // B_
      b.i32(2).f64(0.1).f64(0.2);  // aa
      b.i32(1).f64(0.02);  // bb
      b.f64(sgm).f64(0.03).f64(690.776).i32(0);
    }
    b.i32(0);
    return b.bytes();
  }
};

// One electron model record: MaxH + 1 rows of Round(Rmax / 10) + 1 central-axis doses, of 51
// pencil-beam values and of one width each.
struct ElectronStream {
  int objType = 4;
  double vytvoren = 45100.5;
  QString verse = "1.0: electrons";
  int maxH = 2;
  int rmax = 10;
  bool absDose = true;
  bool measuredData = true;
  int buildRecords = 2;

  QByteArray bytes() const {
    Bytes b;
    b.u16(objType).f64(vytvoren).str(verse).f64(30.5).i32(rmax).f64(13.0).f64(24.5).f64(0.02).i32(maxH);
    const int cols = int(std::nearbyint(rmax * 0.1)) + 1;
    for (int h = 0; h <= maxH; ++h) {
      for (int m = 0; m < cols; ++m) b.f64(1.0 - 0.01 * h + 0.001 * m);
    }
    for (int h = 0; h <= maxH; ++h) {
      for (int d = 0; d <= 50; ++d) b.f64(1.0 / (1 + 0.1 * d + h));
    }
    for (int h = 0; h <= maxH; ++h) b.f64(3 + h);
    b.i32(1000);                                      // VirSSD
    b.i32(2).f64(0.01).f64(0.02);                     // HDB
    b.curve({{28.2, 0.98}, {56.4, 1.0}});             // OutputFac
    b.i32(2).str("A10").f64(1.0).str("A15").f64(1.02);  // OutFactApl
    b.i32(absDose ? 1 : 0);
    if (absDose) b.u16(0).i32(100).i32(100).f64(1.0).f64(44000.0);
    b.i32(measuredData ? 1 : 0);
    if (measuredData) b.raw(MeasuredDataRecord(elektrony));
    b.i32(buildRecords);
    if (buildRecords > 0) {
      b.list(buildRecords);
      for (int k = 0; k < buildRecords; ++k) BuildRecord(b, "TFRD", QString("A%1").arg(10 + 5 * k), 3 + k);
    }
    b.i32(0);
    return b.bytes();
  }
};

// A station whose data directory is a fresh temporary folder with an Ozar folder in it.
class TestStation {
 public:
  TestStation() : saved_(std::move(VemrAInfo)) {
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setVemraDir_p(dir_.path());
    QDir(dir_.path()).mkdir("Ozar");
  }
  ~TestStation() { VemrAInfo = std::move(saved_); }
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  QString OzarFile(const QString& name) const { return dir_.path() + "/Ozar/" + name; }
  void WriteOzarFile(const QString& name, const QByteArray& content) const {
    QFile f(OzarFile(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TVemrAInfo> saved_;
};

// One zlib stream (header, deflate data, Adler-32) of the bytes.
inline QByteArray Zlib(const QByteArray& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 1);
  out.resize(qsizetype(size));
  return out;
}

using record_test::LoadBytes;
using record_test::SaveBytes;

}  // namespace beammodel_test
