// Where the settings live: the configuration file and the event log in the per-user configuration
// folder whatever folder the program starts from; a configuration left in the current folder
// carried over once, byte for byte, with the original left alone and one log line naming both
// paths; a damaged one carried over and then kept as damaged; and a folder that cannot be made
// stopping the start-up with a message instead of losing settings.
// CTest label: configuration
#include "app/tests/app_shell_support.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

using ConfigurationLocation = AppShellFixture;

const QStringList kUserMachines = {u"M1"_qs, u"M2"_qs, u"M3"_qs};
const QStringList kDefaultMachines = {u"Ostrel HD"_qs, u"Talvex"_qs, u"Calvaro"_qs};

// The configuration file of the folder the program was started from.
QString CurrentFolderConfig() { return QDir::current().filePath(u"QLV_ConfigFile.txt"_qs); }

QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

TEST_F(ConfigurationLocation, TheCurrentFoldersConfigurationIsTakenOverOnce) {
  const QByteArray user = ConfigText(UserConfiguration());
  const QString old = CurrentFolderConfig();
  Write(old, user);
  const QDateTime written = QFileInfo(old).lastModified();
  ASSERT_FALSE(QFile::exists(config().FileName()));

  TQuolvaneForm& first = Start();
  ASSERT_FALSE(first.StartupFailed());
  EXPECT_EQ(Items(first.ComboBox1), kUserMachines);
  EXPECT_EQ(first.Configuration()->DCMSList.at(0)->AET, u"OWN_AE"_qs);
  // Copied unchanged (a good reading writes nothing back), the original left as it was.
  EXPECT_EQ(Bytes(config().FileName()), user);
  EXPECT_EQ(Bytes(old), user);
  const QStringList takeOver = LogLines().filter(old);
  ASSERT_EQ(takeOver.size(), 1) << LogLines().join(u'|').toStdString();
  EXPECT_TRUE(takeOver[0].contains(config().FileName())) << takeOver[0].toStdString();
  Close(first);
  EXPECT_EQ(Bytes(old), user);
  EXPECT_EQ(QFileInfo(old).lastModified(), written);
  EXPECT_EQ(Files(QDir::currentPath()), QStringList{u"QLV_ConfigFile.txt"_qs});  // no log, no copy here

  // The current folder's file changes afterwards: the next start reads the per-user file alone.
  QStringList changed = UserConfiguration();
  changed.replaceInStrings(u"<LU Name>\tM"_qs, u"<LU Name>\tOther "_qs);
  Write(old, ConfigText(changed));
  const QByteArray kept = Bytes(config().FileName());
  TQuolvaneForm& second = Start();
  ASSERT_FALSE(second.StartupFailed());
  EXPECT_EQ(Items(second.ComboBox1), kUserMachines);
  EXPECT_EQ(LogLines().filter(old).size(), 1);
  EXPECT_EQ(Bytes(config().FileName()), kept);
  Close(second);
  EXPECT_EQ(Bytes(old), ConfigText(changed));
}

TEST_F(ConfigurationLocation, WithoutAnyConfigurationTheDefaultsGoToThePerUserFolder) {
  // The folder under the test's own XDG_CONFIG_HOME, named after the program; made when missing.
  EXPECT_EQ(UserConfigurationFolder(), QDir(configHome_.path()).filePath(u"qa-plans"_qs));
  ASSERT_TRUE(QDir(UserConfigurationFolder()).removeRecursively());
  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  EXPECT_EQ(Items(w.ComboBox1), kDefaultMachines);
  EXPECT_EQ(w.Configuration()->FileName(), config().FileName());
  EXPECT_EQ(w.EventLog()->FileName(), log().FileName());
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Number of linacs>\t3;\r\n"));
  Close(w);
  EXPECT_TRUE(LogLines().filter(QDir::currentPath()).isEmpty()) << LogLines().join(u'|').toStdString();
  EXPECT_TRUE(Files(QDir::currentPath()).isEmpty()) << Files(QDir::currentPath()).join(u' ').toStdString();
}

TEST_F(ConfigurationLocation, ADamagedFileTakenOverIsKeptAsADamagedConfiguration) {
  // Cut before its linacs: the DICOM services are whole, so a reading that took it for a file
  // without linacs would write the defaults over them.
  const QByteArray user = ConfigText(UserConfiguration());
  const QByteArray cut = user.left(user.indexOf("<Number of linacs>"));
  const QString old = CurrentFolderConfig();
  Write(old, cut);

  TQuolvaneForm& w = Start();
  ASSERT_FALSE(w.StartupFailed());
  EXPECT_EQ(Items(w.ComboBox1), kDefaultMachines);
  const QString bad = config().FileName() + u".bad"_qs;
  EXPECT_EQ(Bytes(bad), cut);
  EXPECT_EQ(Bytes(old), cut);
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 2) << log.join(u'|').toStdString();
  EXPECT_TRUE(log[0].contains(old) && log[0].contains(config().FileName())) << log[0].toStdString();
  EXPECT_TRUE(log[1].startsWith(
      u"Class: TQuolvanForm, method: FormCreate; Error:The file is cut short: the number of linacs is missing"_qs))
      << log[1].toStdString();
  EXPECT_TRUE(log[1].contains(bad)) << log[1].toStdString();
  EXPECT_TRUE(Bytes(config().FileName()).contains("<Number of linacs>\t3;\r\n"));
  Close(w);

  // The defaults now stand in the per-user file: the damaged file is not taken over again.
  TQuolvaneForm& again = Start();
  EXPECT_EQ(LogLines().filter(old).size(), 1);
  EXPECT_EQ(Bytes(bad), cut);
  Close(again);
}

TEST_F(ConfigurationLocation, AFolderThatCannotBeMadeStopsTheStartWithAMessage) {
  // A file stands where a folder of the path must be.
  const QString blocker = QDir(configHome_.path()).filePath(u"blocker"_qs);
  Write(blocker, "not a folder");
  ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + u"/home"_qs)));
  const QString folder = blocker + u"/home/qa-plans"_qs;
  ASSERT_EQ(UserConfigurationFolder(), folder);
  const QByteArray user = ConfigText(UserConfiguration());
  Write(CurrentFolderConfig(), user);

  error_output::Capture errors;
  TQuolvaneForm& w = Start();
  EXPECT_TRUE(w.StartupFailed());
  EXPECT_EQ(w.Configuration(), nullptr);
  const auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.contains(u"Cannot create the folder "_qs + folder)) << boxes[0].Text.toStdString();
  ASSERT_EQ(errors.count(), 1);
  EXPECT_NE(errors.line(0).find(folder.toStdString()), std::string::npos) << errors.line(0);
  Close(w);
  // Nothing was written anywhere: not the defaults, not the log, not over the user's file.
  EXPECT_EQ(Bytes(CurrentFolderConfig()), user);
  EXPECT_EQ(Files(QDir::currentPath()), QStringList{u"QLV_ConfigFile.txt"_qs});
  EXPECT_EQ(Bytes(blocker), "not a folder");
}

TEST_F(ConfigurationLocation, AFailedTakeOverStopsTheStartAndCreatesNothing) {
  // A folder of the configuration's name cannot be read as a file.
  ASSERT_TRUE(QDir().mkdir(CurrentFolderConfig()));
  TQuolvaneForm& w = Start();
  EXPECT_TRUE(w.StartupFailed());
  EXPECT_EQ(w.Configuration(), nullptr);
  const auto boxes = desktop_.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.contains(CurrentFolderConfig())) << boxes[0].Text.toStdString();
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].contains(CurrentFolderConfig()) && log[0].contains(config().FileName())) << log[0].toStdString();
  Close(w);
  EXPECT_FALSE(QFile::exists(config().FileName()));  // so the next start tries again
}

}  // namespace
