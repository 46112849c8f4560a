#pragma once
// A temporary working directory and a temporary per-user configuration folder for each
// configuration test (so no test reads another's settings or touches the real home folder), with
// the common settings as the program's start-up leaves them (defaults, lengths in millimetres),
// all put back afterwards; and the configuration files the tests start from.

#include "app/configuration.h"
#include "app/event_log.h"
#include "app/user_folder.h"
#include "core/common_settings.h"
#include "core/language_text.h"
#include "core/tests/child_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

inline const QString kTestLocalIP = u"10.1.2.3"_qs;

// One linac section of a test's configuration file.
struct TTestLinac {
  QString name;
  QString type;
  QString aliases;
  int pairs;
  const char* backup;  // "yes" or "no"
  int minGap;
  int minGapUnderJaws;
  QStringList codes;
};

// A configuration file as the program writes one: the banner, language, department, one DICOM
// service, units in mm and Gy, the linacs, and the default patient Jan#Novak#42. Lines without
// their line breaks.
inline QStringList TestConfigLines(const std::vector<TTestLinac>& linacs) {
  QStringList lines = {
      u"******************************************"_qs,
      u"*Quolvane configuration file*"_qs,
      u"******************************************"_qs,
      u"<Language>\tEng;"_qs,
      u"<Department>\tRadioterapie;"_qs,
      u"<Dicom begin>"_qs,
      u"<Number of dicom services>\t1;"_qs,
      u"<DCMS_1>\tOwn,OWN_AE,104,10.0.0.5,0;"_qs,
      u"<Dicom end>"_qs,
      u"<Lenght unit>\tmm;"_qs,
      u"<Dose unit>\tGy;"_qs,
      u"<Linacs begin>"_qs,
      u"<Number of linacs>\t"_qs + QString::number(linacs.size()) + u';',
  };
  for (size_t i = 0; i < linacs.size(); ++i) {
    const TTestLinac& m = linacs[i];
    const QString lu = u"LU_"_qs + QString::number(i + 1);
    lines << u'<' + lu + u" begin>"_qs << u"<LU Name>\t"_qs + m.name + u';' << u"<LU Type>\t"_qs + m.type + u';'
          << u"<Beam matched aliases>\t"_qs + m.aliases + u';' << u"<Collimator begin>"_qs
          << u"<Number of leaf pairs>\t"_qs + QString::number(m.pairs) + u';'
          << u"<Backup jaws under leaves>\t"_qs + QString::fromLatin1(m.backup) + u';'
          << u"<Min gap between leaves>\t"_qs + QString::number(m.minGap) + u';'
          << u"<Min gap between leaves under jaws>\t"_qs + QString::number(m.minGapUnderJaws) + u';'
          << u"<Collimator end>"_qs << u"<Number of X enegies>\t"_qs + QString::number(m.codes.size()) + u';';
    for (qsizetype j = 0; j < m.codes.size(); ++j) {
      const QString x = u"X_"_qs + QString::number(j + 1);
      lines << u'<' + x + u" begin>"_qs << u"<Beam Code>\t"_qs + m.codes[j] + u';' << u'<' + x + u" end>"_qs;
    }
    lines << u'<' + lu + u" end>"_qs;
  }
  lines << u"<Linacs end>"_qs << u"<Default Patient>\tJan#Novak#42;"_qs;
  return lines;
}

// A user's configuration of three linacs named M1, M2 and M3, none of them a default linac.
inline QStringList UserConfiguration() {
  std::vector<TTestLinac> linacs;
  for (int i = 1; i <= 3; ++i) {
    linacs.push_back({u"M"_qs + QString::number(i), u"Talvex"_qs, u"A"_qs, 40, "no", 5, 5, {u"X06"_qs, u"X15"_qs}});
  }
  return TestConfigLines(linacs);
}

class AppConfigFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(configHome_.isValid());
    SetApplicationIdentity();
    savedConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path() + configHomeBelow_)));
    ASSERT_TRUE(QDir().mkpath(UserConfigurationFolder()));
    savedDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    savedSettings_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
    CommonData->SetLengthUnit(mm);
    // Both files lie in the test's per-user folder, where the window opens them too.
    log_ = std::make_unique<TEventLog>();
    config_ = std::make_unique<TQuolvaneConfiguration>(*log_, kTestLocalIP);
  }
  void TearDown() override {
    config_.reset();
    log_.reset();
    QDir::setCurrent(savedDir_);
    if (savedConfigHome_) {
      qputenv("XDG_CONFIG_HOME", *savedConfigHome_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
    CommonData = std::move(savedSettings_);
    SetLanguage(u"Eng"_qs);
  }

  static QByteArray Bytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void Write(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // The lines, each ended by CR LF, after a byte-order mark.
  static QByteArray ConfigText(const QStringList& lines) {
    QByteArray b("\xEF\xBB\xBF");
    for (const QString& l : lines) b += l.toUtf8() + "\r\n";
    return b;
  }
  // The log's lines (CR LF ends each).
  QStringList LogLines() const { return LogLinesOf(log_->FileName()); }
  // The lines of a log file, of this test's folder or another.
  static QStringList LogLinesOf(const QString& fileName) {
    QString text = QString::fromUtf8(Bytes(fileName));
    if (text.isEmpty()) return {};
    EXPECT_TRUE(text.endsWith(u"\r\n"_qs));
    text.chop(2);
    return text.split(u"\r\n"_qs);
  }
  // The configuration written in a child process whose file-size limit is `limit` bytes (SIGXFSZ
  // ignored): exit 0 when the write failed, 1 when it succeeded, 2 when no limit could be set.
  child_process::Outcome WriteUnderSizeLimit(rlim_t limit) {
    return child_process::Run([&] {
      if (!child_process::LimitFileSize(limit)) return 2;
      return config().WriteConfigFile() ? 1 : 0;
    });
  }

  QTemporaryDir dir_;         // the working directory
  QTemporaryDir configHome_;  // XDG_CONFIG_HOME, or the folder below it that configHomeBelow_ names
  // A derived fixture's constructor may set it ("/home/someone/.config") for paths as long as a
  // real user's; the per-user folder is the "qa-plans" of that folder.
  QString configHomeBelow_;
  TEventLog& log() { return *log_; }
  TQuolvaneConfiguration& config() { return *config_; }

  std::unique_ptr<TEventLog> log_;
  std::unique_ptr<TQuolvaneConfiguration> config_;

 private:
  QString savedDir_;
  std::optional<QByteArray> savedConfigHome_;
  std::unique_ptr<TCommonData> savedSettings_;
};
