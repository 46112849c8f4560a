#pragma once
// The department's correction-table file "MCK_Table.vmr" generated for the tests: five beam
// qualities from 0.62 to 0.78 and smooth coefficient tables whose values a test can work out by
// hand, and a station (a temporary data directory) whose Ozar folder holds the file while it
// lives. Photon models read the file when they derive their attenuation.

#include "beammodel/tests/beammodel_test_streams.h"
#include "core/stream.h"

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <functional>
#include <vector>

namespace correction_table_file {

using Cell = std::function<double(int k, int j)>;  // quality row k, column j (angle j + 1)

inline const std::vector<double> kQualities = {0.62, 0.66, 0.70, 0.74, 0.78};

inline double Alk(int k, int j) { return std::exp(-0.02 * (j + 1)) * (1 + 0.1 * k); }
inline double Aatt(int k, int j) { return 0.01 * (1 + 0.05 * k) + 0.0001 * (j + 1); }

// The decompressed table file: quality count, qualities, then each table's column count and rows.
struct TableFile {
  std::vector<double> qualities = kQualities;
  int blkColumns = 180, battColumns = 180, alkColumns = 105, aattColumns = 105;
  QByteArray bytes() const {
    beammodel_test::Bytes b;
    b.i32(int(qualities.size()));
    for (double q : qualities) b.f64(q);
    auto table = [&](int cols, const Cell& v) {
      b.i32(cols);
      for (int k = 0; cols > 0 && k < int(qualities.size()); ++k) {
        for (int j = 0; j < cols; ++j) b.f64(v(k, j));
      }
    };
    table(blkColumns, [](int k, int j) { return 0.001 * (j + 1) + 0.01 * k; });
    table(battColumns, [](int, int) { return 0.5; });
    table(alkColumns, Alk);
    table(aattColumns, Aatt);
    b.i32(0);
    return b.bytes();
  }
};

// A station whose Ozar folder holds the compressed file; the station in use before comes back
// when it ends. Throws when the file cannot be written.
class Station {
 public:
  explicit Station(const TableFile& file = {}) {
    QFile f(station_.OzarFile(QStringLiteral("MCK_Table.vmr")));
    const QByteArray content = beammodel_test::Zlib(file.bytes());
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
      throw EVemraError("The correction-table file cannot be written");
  }

 private:
  beammodel_test::TestStation station_;
};

}  // namespace correction_table_file
