#pragma once
// A temporary working directory for each configuration test, with the common settings as the
// program's start-up leaves them (defaults, lengths in millimetres), put back afterwards.

#include "app/configuration.h"
#include "app/event_log.h"
#include "core/common_settings.h"
#include "core/language_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline const QString kTestLocalIP = u"10.1.2.3"_qs;

class AppConfigFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    savedSettings_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
    CommonData->SetLengthUnit(mm);
    // Made after the move, so both files lie in the test's working directory.
    log_ = std::make_unique<TEventLog>();
    config_ = std::make_unique<TQuolvaneConfiguration>(*log_, kTestLocalIP);
  }
  void TearDown() override {
    config_.reset();
    log_.reset();
    QDir::setCurrent(savedDir_);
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
  QStringList LogLines() const {
    QString text = QString::fromUtf8(Bytes(log_->FileName()));
    if (text.isEmpty()) return {};
    EXPECT_TRUE(text.endsWith(u"\r\n"_qs));
    text.chop(2);
    return text.split(u"\r\n"_qs);
  }

  QTemporaryDir dir_;
  TEventLog& log() { return *log_; }
  TQuolvaneConfiguration& config() { return *config_; }

  std::unique_ptr<TEventLog> log_;
  std::unique_ptr<TQuolvaneConfiguration> config_;

 private:
  QString savedDir_;
  std::unique_ptr<TCommonData> savedSettings_;
};
