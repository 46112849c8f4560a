#pragma once
// Station information and common settings for the tests that reach the data directory: a
// temporary data directory with its Ozar folder and a department name, put back afterwards.

#include "core/common_settings.h"
#include "core/station_info.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class DataDirectoryFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Ozar"));
    savedStation_ = std::move(VemrAInfo);
    savedSettings_ = std::move(CommonData);
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->setVemraDir_p(dir_.path());
    CommonData = std::make_unique<TCommonData>();
    CommonData->setDepartment("Radiotherapy");
  }
  void TearDown() override {
    VemrAInfo = std::move(savedStation_);
    CommonData = std::move(savedSettings_);
  }
  QString CollectionFile() const { return dir_.path() + "/Ozar/CollectionTreatmentMachines.vmr"; }
  QByteArray FileBytes() const {
    QFile f(CollectionFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void WriteFile(const QByteArray& bytes) const {
    QFile f(CollectionFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  QTemporaryDir dir_;

 private:
  std::unique_ptr<TVemrAInfo> savedStation_;
  std::unique_ptr<TCommonData> savedSettings_;
};
