// CTest label: settings

#include "core/error_output.h"
#include "core/station_info.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

namespace {

using record_test::RawBytes;
using record_test::Int32;
using record_test::Utf16;

// The eight bytes of v are copied in host byte order. The round-trip test compares Save's output
// byte for byte, so the writer must store a double the same way.
QByteArray Double(double v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); }

// Items 1 to 15 of a station record, written by hand.
QByteArray FirstItems() {
  // Each Utf16 item is a 4-byte count followed by 2 bytes per character; items 10 and 11 are the
  // user group 2 and station 3 as 32-bit integers, and item 13 is a one-byte flag.
  return Utf16("/data") + Utf16("/data/ct") + Utf16("") + Utf16("/data/blocks") + Utf16("") + Utf16("") +
         Utf16("/data/PAC") + Utf16("") + Utf16("eva") + Int32(2) + Int32(3) + Utf16("Station3") + RawBytes({1}) +
         Utf16("viewer") + Utf16("Viewer");
}

// Items 16 to 23.
QByteArray LaterItems() {
  // "COM2" is item 16 and takes 12 bytes. Then come items 17 to 20, one byte each: 0xFF reads back
  // as digitizer -1 and 2 as monitor 2. The double is item 21, the flag byte is item 22 and the
  // 32-bit integer is item 23.
  return Utf16("COM2") + RawBytes({0xFF, 2, 0, 0}) + Double(45000.5) + RawBytes({1}) + Int32(4);
}

QByteArray ReadFile(const QString& fn) {
  QFile f(fn);
  // An unreadable file returns a marker text rather than empty bytes, so it can never match the
  // "empty" case's record of zero bytes.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& fn, const QByteArray& bytes) {
  // Install leaves the station file read-only, so the owner's write permission is restored first;
  // without it the open for writing would fail.
  QFile::setPermissions(fn, QFile::ReadOwner | QFile::WriteOwner);
  QFile f(fn);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray SaveOf(const TVemrAInfo& s) {
  TStreamWriter w;
  s.Save(w);
  return w.bytes();
}

TEST(StationInfoStation, StartUpValues) {
  TVemrAInfo s;
  // These are the start-up values: -1 for the group and the digitizer, 1 for the CT type and 0 for
  // the station; the external program does not follow setNazevExtProg_p.
  EXPECT_EQ(s.UserGroup_p(), -1);
  EXPECT_EQ(s.CisloDigitizeru_p(), -1);
  EXPECT_EQ(s.TypCTPodkladu_p(), 1);
  EXPECT_EQ(s.Stanice_p(), 0);
  EXPECT_FALSE(s.Nacteno);
  s.setNazevExtProg_p("Viewer");
  EXPECT_EQ(s.ExterniProgram_p(), "");
  s.setNameOfStanice_p("Console");
  EXPECT_EQ(s.JmenoStanice_p(), "Console");
}

TEST(StationInfoStation, RecordEndingAfterItem15IsTheOlderForm) {
  const QByteArray stored = FirstItems();
  TStreamReader r(stored);
  // A record that stops right after item 15 loads without an exception, and items 16 to 23 read as
  // zeros (digitizer 0, type 0).
  auto s = TVemrAInfo::Load(r);
  EXPECT_EQ(s->VemraDir_p(), "/data");
  EXPECT_EQ(s->Blocks_p(), "/data/blocks");
  EXPECT_EQ(s->PacDir_p(), "/data/PAC");
  EXPECT_EQ(s->UserName_p(), "eva");
  EXPECT_EQ(s->UserGroup_p(), 2);
  EXPECT_EQ(s->Stanice_p(), 3);
  EXPECT_EQ(s->JmenoStanice_p(), "Station3");
  EXPECT_TRUE(s->StretchMainForm_p());
  EXPECT_EQ(s->NazevExtProg_p(), "Viewer");
  // Nothing of the later items, and no start-up values either.
  EXPECT_EQ(s->ComPort_p(), "");
  EXPECT_EQ(s->CisloDigitizeru_p(), 0);
  EXPECT_EQ(s->CisloMonitoru_p(), 0);
  EXPECT_EQ(s->TimeCheck_p(), 0.0);
  EXPECT_FALSE(s->PodkladImpl_p());
  EXPECT_EQ(s->TypCTPodkladu_p(), 0);
  // It is written back in the full form.
  EXPECT_EQ(SaveOf(*s), stored + Utf16("") + RawBytes({0, 0, 0, 0}) + Double(0) + RawBytes({0}) + Int32(0));
}

TEST(StationInfoStation, FullRecordRoundTrips) {
  const QByteArray stored = FirstItems() + LaterItems();
  TStreamReader r(stored);
  auto s = TVemrAInfo::Load(r);
  EXPECT_EQ(s->ComPort_p(), "COM2");
  EXPECT_EQ(s->CisloDigitizeru_p(), -1);
  EXPECT_EQ(s->CisloMonitoru_p(), 2);
  EXPECT_EQ(s->TimeCheck_p(), 45000.5);
  EXPECT_TRUE(s->PodkladImpl_p());
  EXPECT_EQ(s->TypCTPodkladu_p(), 4);
  EXPECT_EQ(SaveOf(*s), stored);
}

TEST(StationInfoStation, DamagedRecordsGiveStartUpValuesAndOneLine) {
  const QByteArray first = FirstItems(), full = first + LaterItems();
  QByteArray hugeCount = full;
  // The first 4 bytes are the count of the first string, so the reader is told to expect more
  // characters than the record holds.
  hugeCount.replace(0, 4, Int32(-5));  // read as an unsigned count far beyond the record
  // The record ending after item 9 is 110 bytes: 14 + 20 + 4 + 28 + 4 + 4 + 22 + 4 + 10. It fails,
  // as does the one ending after item 17, so among these lengths only a record ending after item
  // 15 is accepted as short.
  struct Case { const char* what; QByteArray bytes; } cases[] = {
      {"empty", QByteArray()},
      {"ends after item 9", first.left(110)},
      {"cut inside item 12", first.left(first.size() - 40)},
      {"cut inside item 21", full.left(first.size() + 12 + 4 + 3)},
      {"ends after item 17", first + Utf16("COM2") + RawBytes({0xFF})},
      {"string count beyond the bytes", hugeCount},
  };
  QTemporaryDir dir;
  const QString fn = dir.filePath(kStationFileName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    // Load lets EStreamError escape. LoadStationFile turns the same bytes into one error line and
    // an object with start-up values and Nacteno false, and it leaves the damaged file on disk
    // unchanged.
    EXPECT_THROW(TVemrAInfo::Load(r), EStreamError);
    WriteFile(fn, c.bytes);
    error_output::Capture cap;
    auto s = TVemrAInfo::LoadStationFile(fn);
    ASSERT_EQ(cap.count(), 1);
    // Only the prefix is checked, using rfind at position 0, because the text after it comes from
    // the stream error.
    EXPECT_EQ(cap.line(0).rfind("Class: TVemrAInfo, function: LoadStationFile; Error: ", 0), 0u);
    EXPECT_FALSE(s->Nacteno);
    EXPECT_EQ(s->UserGroup_p(), -1);
    EXPECT_EQ(s->TypCTPodkladu_p(), 1);
    EXPECT_EQ(s->VemraDir_p(), "");
    EXPECT_EQ(ReadFile(fn), c.bytes);
  }
  WriteFile(fn, full);
  error_output::Capture cap;
  auto s = TVemrAInfo::LoadStationFile(fn);
  EXPECT_EQ(cap.count(), 0);
  EXPECT_TRUE(s->Nacteno);
  EXPECT_EQ(s->ComPort_p(), "COM2");
}

TEST(StationInfoStation, InstallWritesTheStationFileReadOnly) {
  QTemporaryDir shared, local;
  TVemrAInfo s;
  // For station 3, Install names the station "Station3", builds the PAC and wallpaper paths from
  // the shared directory, and writes the station file into the local directory with no write
  // permission for anyone.
  s.Install(3, shared.path(), local.path());
  EXPECT_EQ(s.JmenoStanice_p(), "Station3");
  EXPECT_EQ(s.PacDir_p(), shared.path() + "/PAC");
  EXPECT_EQ(s.Tapeta_p(), shared.path() + "/DefaultTapeta.bmp");
  const QString fn = local.filePath(kStationFileName);
  ASSERT_TRUE(QFile::exists(fn));
  EXPECT_FALSE(QFileInfo(fn).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
  EXPECT_EQ(ReadFile(fn), SaveOf(s));

  // A later write replaces the read-only file.
  s.setComPort_p("COM1");
  // Ulozeni replaces the read-only file. Afterwards the local directory holds only the station
  // file, with no second file beside it.
  s.Ulozeni();
  auto back = TVemrAInfo::LoadStationFile(fn);
  EXPECT_EQ(back->ComPort_p(), "COM1");
  EXPECT_EQ(back->Stanice_p(), 3);
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{kStationFileName});
}

TEST(StationInfoStation, NoWriteWhenTheLocalDirectoryIsUnreachable) {
  QTemporaryDir dir;
  TVemrAInfo s;
  s.setVemraDir_local_p(dir.filePath("missing"));
  error_output::Capture cap;
  // The local directory does not exist, so Ulozeni writes nothing, creates no directory and writes
  // no error line.
  s.Ulozeni();
  EXPECT_EQ(cap.count(), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

// The global station object for the backup cases.
class StationInfoBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    // UlozeniZalozniKopie works on the global VemrAInfo, so each test gets a fresh station 3
    // installed into the two temporary directories; TearDown drops it so no later test sees it.
    VemrAInfo = std::make_unique<TVemrAInfo>();
    VemrAInfo->Install(3, shared.path(), local.path());
  }
  void TearDown() override { VemrAInfo.reset(); }
  QString BackupDir() const { return shared.filePath("station3"); }
  QString Backup() const { return shared.filePath("station3/VemraInfo.bak"); }

  QTemporaryDir shared, local;
};

TEST_F(StationInfoBackup, ResultCodes) {
  TVemrAInfo s;
  auto global = std::move(VemrAInfo);
  // Called on a local object while the global one is missing, the method returns -1, so the result
  // depends on the global object and not on s.
  EXPECT_EQ(s.UlozeniZalozniKopie(), -1);  // no global object
  VemrAInfo = std::move(global);

  VemrAInfo->setStanice_p(0);
  // Station 0 gives 1 and creates no station directory. A missing shared directory gives 2, and a
  // file in the place of the station directory gives 3.
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 1);
  EXPECT_FALSE(QFile::exists(BackupDir()));
  VemrAInfo->setStanice_p(3);

  const QString shared = VemrAInfo->VemraDir_p();
  VemrAInfo->setVemraDir_p(shared + "/gone");
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 2);
  VemrAInfo->setVemraDir_p(shared);

  WriteFile(BackupDir(), "a file where the directory belongs");
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 3);
  QFile::remove(BackupDir());

  VemrAInfo->setVemraDir_local_p(shared + "/gone");  // no station file to copy
  // With no station file to copy the result is -1 and no backup appears.
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), -1);
  EXPECT_FALSE(QFile::exists(Backup()));
}

TEST_F(StationInfoBackup, CopiesOnlyWhenTheComparedFieldsDiffer) {
  // The first call finds no backup and copies the station file into it byte for byte.
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 0);
  const QByteArray station = ReadFile(local.filePath(kStationFileName));
  EXPECT_EQ(ReadFile(Backup()), station);

  // Fields that are not compared: no copy.
  VemrAInfo->setPacDir_p("/elsewhere");
  VemrAInfo->setUserName_p("someone");
  VemrAInfo->setCisloMonitoru_p(2);
  VemrAInfo->Ulozeni();
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 0);
  EXPECT_EQ(ReadFile(Backup()), station);

  // A compared field: the backup becomes the current station file.
  VemrAInfo->SaveTimeCheck(45001.25);
  VemrAInfo->Ulozeni();
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 0);
  EXPECT_EQ(ReadFile(Backup()), ReadFile(local.filePath(kStationFileName)));
  EXPECT_NE(ReadFile(Backup()), station);
}

TEST_F(StationInfoBackup, DamagedBackupIsReplaced) {
  ASSERT_TRUE(QDir().mkdir(BackupDir()));
  // The backup holds only 7 bytes, which is not even a whole first string. The call writes one
  // error line but still returns 0 and replaces the backup with the station file.
  WriteFile(Backup(), Utf16("/data").left(7));
  error_output::Capture cap;
  EXPECT_EQ(VemrAInfo->UlozeniZalozniKopie(), 0);
  EXPECT_EQ(cap.count(), 1);
  EXPECT_EQ(ReadFile(Backup()), ReadFile(local.filePath(kStationFileName)));
}

}  // namespace
