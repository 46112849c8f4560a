#pragma once
// Helpers of the measured-data import tests: the fixtures of tests/data, a temporary folder for
// files made or damaged by a test, a fixed clock, the quiet desktop, and data sets to import into.

#include "beammodel/dosimetric_data.h"
#include "core/clock.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace import_test {

inline QString Fixture(const char* name) { return QStringLiteral(TEST_DATA_DIR "/") + QLatin1String(name); }

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The clock stands at 5 March 2024 07:04:09; the desktop is the quiet one, emptied.
class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    vemra_clock::SetSource([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9)); });
    QuietDesktop().Reset();
  }
  void TearDown() override {
    vemra_clock::SetSource({});
    QuietDesktop().Reset();
  }

  QString Temp(const QString& name) const { return dir_.path() + u'/' + name; }
  QString Write(const QString& name, const QByteArray& bytes) const {
    QFile f(Temp(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(f.write(bytes), bytes.size());
    return Temp(name);
  }
  QString CopyFixture(const char* name, const QString& as = QString()) const {
    return Write(as.isEmpty() ? QLatin1String(name) : as, ReadBytes(Fixture(name)));
  }
  QStringList FilesInTemp() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir dir_;
};

// A data set of the machine "Linac1", SSDr 1000 and Href 100 at source-surface geometry.
inline std::unique_ptr<TDozimetrickaData> DataSet(double energy = 6.0, TZareni radiation = X,
                                                  const QString& owner = QStringLiteral("Linac1")) {
  return std::make_unique<TDozimetrickaData>(owner, QStringLiteral("X06"), energy, radiation, 1000, 100, _SSDg);
}

template <class L>
QByteArray StreamOf(const L& l) {
  TStreamWriter w;
  l.Save(w);
  return w.bytes();
}

}  // namespace import_test
