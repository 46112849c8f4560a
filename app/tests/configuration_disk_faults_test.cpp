// The application's own files under the faults a user meets: a log line at a full disk or the
// file-size limit, a configuration file cut short, and the program's first configuration written
// beyond the size limit.
// CTest label: configuration peer
#include "app/configuration.h"
#include "app/event_log.h"
#include "app/tests/app_config_support.h"
#include "app/tests/app_shell_support.h"
#include "core/error_output.h"
#include "core/tests/child_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Everything in the folder, hidden names included.
QStringList Contents(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// --- The event log --------------------------------------------------------------------------------

using ConfigurationDiskFaultsLog = AppConfigFixture;

TEST_F(ConfigurationDiskFaultsLog, ALineBeyondTheSizeLimitIsWrittenWholeOrNotAtAll) {
  const QString line = u"Class: TQuolvanForm, method: BitBtn1Click; Error:"_qs + QString(120, u'x');
  const qsizetype lineBytes = line.toUtf8().size() + 2;
  log().AppendLogLine(u"first"_qs);
  const QByteArray before = Bytes(log().FileName());
  ASSERT_EQ(before, "first\r\n");
  // Room for nothing, one byte, half the line, all but its line break, all but the last byte.
  for (const qsizetype room : {qsizetype(0), qsizetype(1), lineBytes / 2, lineBytes - 2, lineBytes - 1}) {
    SCOPED_TRACE(room);
    const child_process::Outcome out = child_process::Run([&] {
      if (!child_process::LimitFileSize(rlim_t(before.size() + room))) return 2;
      log().AppendLogLine(line);
      return 0;
    });
    ASSERT_TRUE(out.exited) << "ended by signal " << out.signal;
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(Bytes(log().FileName()), before);
    // The line is not lost: it reaches standard error, once.
    EXPECT_EQ(child_process::Occurrences(out.errors, line.toStdString()), 1) << out.errors;
  }
  // The next line starts at a line start.
  log().AppendLogLine(u"next"_qs);
  EXPECT_EQ(Bytes(log().FileName()), "first\r\nnext\r\n");
  EXPECT_EQ(LogLines(), (QStringList{u"first"_qs, u"next"_qs}));
}

// A small tmpfs mounted over a folder while it lives.
class SmallDisk {
 public:
  SmallDisk(const QString& folder, const char* size) : path_(QFile::encodeName(folder)) {
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  QByteArray path_;
  bool mounted_ = false;
};

// Writes bytes to the file until the disk is full; the bytes written.
qint64 FillDisk(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return 0;
  const QByteArray block(512, 'f');
  qint64 written = 0;
  for (;;) {
    const qint64 n = f.write(block);
    if (n > 0) written += n;
    if (n != block.size() || !f.flush()) break;
  }
  return written;
}

TEST_F(ConfigurationDiskFaultsLog, ALineAtAFullDiskIsWrittenWholeOrNotAtAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk is made by mounting a small tmpfs, which needs root";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SmallDisk disk(folder.path(), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine refuses to mount a tmpfs";

  // The log fills most of one page of the disk; the rest of the disk is filled up, so the page's
  // last bytes are all a new line can get.
  TEventLog small(folder.filePath(u"QLV_LogFile.txt"_qs));
  const QString old = QString(4000, u'o');
  small.AppendLogLine(old);
  const QByteArray before = Bytes(small.FileName());
  ASSERT_EQ(before.size(), 4002);
  ASSERT_GT(FillDisk(folder.filePath(u"filler"_qs)), 0);

  const QString line = QString(300, u'n');
  error_output::Capture errors;
  small.AppendLogLine(line);
  EXPECT_EQ(Bytes(small.FileName()), before);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0), line.toStdString());

  ASSERT_TRUE(QFile::remove(folder.filePath(u"filler"_qs)));
  small.AppendLogLine(u"next"_qs);
  EXPECT_EQ(Bytes(small.FileName()), before + "next\r\n");
}

// --- A configuration file cut short -------------------------------------------------------------

struct Cut {
  const char* what;
  QByteArray bytes;
  const char* missing;  // what the log line names as missing: a section, then a blank
};

// The file cut at the n-th (from 0) occurrence of `at`, before it or after it.
QByteArray CutAt(const QByteArray& file, const char* at, int n, bool after) {
  qsizetype k = -1;
  for (int i = 0; i <= n; ++i) k = file.indexOf(at, k + 1);
  EXPECT_GE(k, 0) << at;
  return file.left(after ? k + qsizetype(std::strlen(at)) : k);
}

// The file cut at places where a killed writer or a full disk may have left it.
std::vector<Cut> Cuts(const QByteArray& file) {
  QByteArray noFirstBegin = file;
  noFirstBegin.replace("<LU_1 begin>\r\n", "");
  return {
      {"between sections, one of three left", CutAt(file, "<LU_1 end>\r\n", 0, true), "section LU_2 "},
      {"between sections, two of three left", CutAt(file, "<LU_2 end>\r\n", 0, true), "section LU_3 "},
      {"inside a section, at a line end", CutAt(file, "<Collimator end>\r\n", 1, true), "section LU_2 "},
      {"inside a section, inside a line", CutAt(file, "X15;", 2, false), "section LU_3 "},
      {"just before a section's end", CutAt(file, "<LU_3 end>", 0, false), "section LU_3 "},
      {"the first section's begin missing", noFirstBegin, "section LU_1 "},
      // The DICOM services and units are whole; only the linacs are gone.
      {"before the number of linacs", CutAt(file, "<Number of linacs>", 0, false), "the number of linacs "},
      {"after the services", CutAt(file, "<Dicom end>\r\n", 0, true), "the number of linacs "},
  };
}

using ConfigurationDiskFaultsConfig = AppConfigFixture;

TEST_F(ConfigurationDiskFaultsConfig, ACutFileIsRefusedAndKeptAsBad) {
  const QByteArray file = ConfigText(UserConfiguration());
  Write(config().FileName(), file);
  ASSERT_TRUE(config().ReadConfigFile());
  ASSERT_EQ(config().KolekceOzr->Count(), 3);

  const QString bad = config().FileName() + u".bad"_qs;
  int lines = 0;
  for (const Cut& c : Cuts(file)) {
    SCOPED_TRACE(c.what);
    Write(config().FileName(), c.bytes);
    EXPECT_FALSE(config().ReadConfigFile());
    EXPECT_EQ(Bytes(bad), c.bytes);
    EXPECT_EQ(Bytes(config().FileName()), c.bytes);  // reading writes nothing back
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), ++lines);
    EXPECT_TRUE(log.back().startsWith(u"Class: TQuolvanForm, method: FormCreate; Error:The file is cut short: "_qs +
                                      QString::fromLatin1(c.missing)))
        << log.back().toStdString();
    EXPECT_TRUE(log.back().contains(bad)) << log.back().toStdString();
  }
}

// --- The program's start-up -----------------------------------------------------------------------

using ConfigurationDiskFaultsStartUp = AppShellFixture;

TEST_F(ConfigurationDiskFaultsStartUp, ACutFileIsNotWrittenBack) {
  const Cut cut = Cuts(ConfigText(UserConfiguration()))[1];  // M1 and M2 whole, M3 missing
  Write(config().FileName(), cut.bytes);
  TQuolvaneForm& w = Start();
  const QStringList cutLines = LogLines().filter(u"The file is cut short"_qs);
  ASSERT_EQ(cutLines.size(), 1) << LogLines().join(u'|').toStdString();
  EXPECT_TRUE(cutLines[0].contains(u"section LU_3 "_qs)) << cutLines[0].toStdString();
  Close(w);
  // The defaults replace the file; the user's linacs are only in the copy.
  EXPECT_EQ(Bytes(config().FileName() + u".bad"_qs), cut.bytes);
  const QByteArray written = Bytes(config().FileName());
  EXPECT_TRUE(written.contains("<Number of linacs>\t3;\r\n"));
  EXPECT_FALSE(written.contains("<LU Name>\tM1;")) << written.toStdString();
  EXPECT_FALSE(written.contains("<LU Name>\tM2;"));
}

#ifdef QA_PLANS_PROGRAM
TEST_F(ConfigurationDiskFaultsStartUp, TheFirstConfigurationBeyondTheSizeLimitIsAnErrorNotADeath) {
  // The program starts in an empty folder with a size limit below its first configuration, and
  // SIGXFSZ at its default (it ends a process unless the program ignores it).
  ASSERT_TRUE(Contents(QDir::currentPath()).isEmpty());
  ASSERT_TRUE(Contents(UserConfigurationFolder()).isEmpty());
  const QByteArray program(QA_PLANS_PROGRAM);
  const std::string expected = "Class: TQuolvanForm, method: WriteConfigFile; Error:Cannot write file " +
                               config().FileName().toStdString() + ": File too large";
  bool logged = false;
  const child_process::Outcome out = child_process::Run(
      [&] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 500;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        ::execv(program.constData(), argv);
        return 3;
      },
      [&](pid_t pid) {
        // The program keeps running with its message on the screen: it is ended once the line is
        // in the log, or when it ends by itself.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
          logged = LogLines().contains(QString::fromStdString(expected));
          siginfo_t ended{};
          if (logged || (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)) break;
          ::usleep(20000);
        }
        ::kill(pid, SIGTERM);
      });
  EXPECT_NE(out.signal, SIGXFSZ) << "the program died of the size limit";
  EXPECT_TRUE(out.signal == SIGTERM || out.exited) << "signal " << out.signal << ", exit " << out.code;
  EXPECT_TRUE(logged) << "log: " << LogLines().join(u'|').toStdString() << "\nerrors: " << out.errors;
  EXPECT_FALSE(QFile::exists(config().FileName()));
  EXPECT_TRUE(Contents(UserConfigurationFolder()).filter(u".tmp"_qs).isEmpty())
      << Contents(UserConfigurationFolder()).join(u' ').toStdString();
  // Nothing of the program's went to the folder it was started from.
  EXPECT_TRUE(Contents(QDir::currentPath()).isEmpty()) << Contents(QDir::currentPath()).join(u' ').toStdString();
}
#endif

}  // namespace
