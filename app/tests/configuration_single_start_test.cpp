// The program started again as a user starts it, each start a real process from a folder of its
// own: a second start on the per-user folder of a running program shows its box in the
// configuration's language, writes nothing and ends when the box is answered, while the first
// goes on and logs the refusal once; a start after the first closed runs, and so does a start
// after the first was killed, taking over the lock it left; a start on another per-user folder
// runs beside the first. A start refused in the moment between the first's taking the lock and
// its listening is still heard.
// CTest label: configuration peer
#include "app/configuration_lock.h"
#include "app/tests/app_config_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef QA_PLANS_PROGRAM

namespace {

using ConfigurationSingleStart = AppConfigFixture;

// Bounds generous enough for a loaded two-core machine.
constexpr int kStartBound = 60000;
constexpr int kEndBound = 30000;

// Waits until `done` holds or the bound passes; false on the bound.
bool WaitFor(const std::function<bool()>& done, int bound = kStartBound) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The file of that name in a per-user folder.
QString FileIn(const QString& folder, const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); }

// The program started from `folder` with its per-user folder under `configHome`, on the platform
// given ("offscreen", or "xcb" on the virtual screen `display`).
std::unique_ptr<QProcess> StartProgram(const QString& folder, const QString& configHome, const QString& platform,
                                       const QString& display = QString()) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"XDG_CONFIG_HOME"_qs, configHome);
  environment.insert(u"QT_QPA_PLATFORM"_qs, platform);
  if (!display.isEmpty()) environment.insert(u"DISPLAY"_qs, display);
  p->setProcessEnvironment(environment);
  p->setWorkingDirectory(folder);
  p->setProcessChannelMode(QProcess::MergedChannels);
  p->start(QString::fromUtf8(QA_PLANS_PROGRAM), {});
  EXPECT_TRUE(p->waitForStarted(kStartBound)) << p->errorString().toStdString();
  return p;
}

// Whether the program still runs. QProcess learns of an end only in its own event loop or in a
// wait, which this test does not otherwise run: state() alone would say "running" for good.
bool Runs(QProcess& p) {
  p.waitForFinished(0);
  return p.state() == QProcess::Running;
}

// Lines as one text, which a failure prints readably.
std::string Text(const QStringList& lines) { return lines.join(u'\n').toStdString(); }

// The file's identity on its file system; a file written anew (to a temporary file renamed over
// it) has another. 0 when there is no such file.
ino_t FileIdentity(const QString& fileName) {
  struct stat info {};
  return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_ino : 0;
}

// Ends a program as the desktop does at a shutdown; true when it closed by itself with status 0.
bool EndProgram(QProcess& p) {
  p.terminate();
  return p.waitForFinished(kEndBound) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A virtual screen (Xvfb) on a display it chose free, for the start whose box is answered.
class VirtualScreen {
 public:
  VirtualScreen() {
    server_.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"1280x1024x24"_qs, u"-nolisten"_qs, u"tcp"_qs});
    if (!server_.waitForStarted(kStartBound)) return;
    WaitFor([&] {
      server_.waitForReadyRead(100);
      return server_.canReadLine() || server_.state() != QProcess::Running;
    });
    const QByteArray number = server_.readLine().trimmed();
    if (!number.isEmpty()) display_ = u':' + QString::fromLatin1(number);
  }
  ~VirtualScreen() {
    server_.terminate();
    server_.waitForFinished(kEndBound);
  }
  const QString& Display() const { return display_; }

  // Presses Return in the first window the process shows; false when it shows none in time.
  bool PressReturnInWindowOf(qint64 pid) const {
    QByteArray window;
    WaitFor([&] {
      window = Xdotool({u"search"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(pid)}).split('\n').value(0).trimmed();
      return !window.isEmpty();
    });
    if (window.isEmpty()) return false;
    // The key's release may find the window already gone: what xdotool says then is no fault.
    Xdotool({u"key"_qs, u"--window"_qs, QString::fromLatin1(window), u"Return"_qs});
    return true;
  }

 private:
  QByteArray Xdotool(const QStringList& arguments) const {
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_qs, display_);
    p.setProcessEnvironment(environment);
    p.start(u"xdotool"_qs, arguments);
    p.waitForFinished(kEndBound);
    return p.readAllStandardOutput();
  }

  QProcess server_;
  QString display_;
};

// What lies in a folder: each file's bytes and time of change.
std::map<QString, std::pair<QByteArray, QDateTime>> Contents(const QString& folder) {
  std::map<QString, std::pair<QByteArray, QDateTime>> contents;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    QFile file(f.filePath());
    contents[f.fileName()] = {file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), f.lastModified()};
  }
  return contents;
}

enum class TFirstStart { Runs, Closed, Killed };

struct SecondStartCase {
  const char* what;
  TFirstStart first;
  bool sameFolder;       // the second start's per-user folder is the first's
  const char* language;  // of the configuration in the first's folder
  bool refused;
};

const SecondStartCase kSecondStarts[] = {
    {"a second start on the same folder", TFirstStart::Runs, true, "Cz", true},
    {"a start after the first closed", TFirstStart::Closed, true, "Eng", false},
    {"a start after the first was killed", TFirstStart::Killed, true, "Eng", false},
    {"a start on another folder while the first runs", TFirstStart::Runs, false, "Eng", false},
};

TEST_F(ConfigurationSingleStart, ASecondStartOnTheSameFolderIsRefusedAndWritesNothing) {
  VirtualScreen screen;
  ASSERT_FALSE(screen.Display().isEmpty()) << "no virtual screen (Xvfb)";

  for (const SecondStartCase& c : kSecondStarts) {
    SCOPED_TRACE(c.what);
    QTemporaryDir row;
    ASSERT_TRUE(row.isValid());
    const QString home = row.filePath(u"home"_qs), otherHome = row.filePath(u"other home"_qs);
    const QString folder = QDir(home).filePath(QString::fromLatin1(kApplicationName));
    const QString secondFolder = c.sameFolder ? folder : QDir(otherHome).filePath(QString::fromLatin1(kApplicationName));
    for (const char* made : {"home", "other home", "first start", "second start"}) ASSERT_TRUE(QDir(row.path()).mkpath(QString::fromLatin1(made)));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList configuration = UserConfiguration();
    configuration.replaceInStrings(u"<Language>\tEng;"_qs, u"<Language>\t"_qs + QString::fromLatin1(c.language) + u';');
    const QString configFile = FileIn(folder, kConfigFileName);
    Write(configFile, ConfigText(configuration));
    const QString lockFile = FileIn(folder, kLockFileName);
    const ino_t written = FileIdentity(configFile);
    const QString log = FileIn(folder, kLogFileName);
    const auto holds = [](const QString& lock, const QProcess& p) { return Bytes(lock) == QByteArray::number(p.processId()) + '\n'; };

    std::unique_ptr<QProcess> first = StartProgram(row.filePath(u"first start"_qs), home, u"offscreen"_qs);
    // Started once it holds the lock and its socket is there: the folder then holds all it will
    // hold while the first waits for the user (and a killed first leaves its socket behind).
    const QString socketFile = FileIn(folder, kStartSocketName);
    ASSERT_TRUE(WaitFor([&] { return holds(lockFile, *first) && QFileInfo(socketFile).exists(); })) << first->readAll().toStdString();
    const qint64 firstId = first->processId();
    if (c.first == TFirstStart::Closed) {
      ASSERT_TRUE(EndProgram(*first)) << first->readAll().toStdString();
      EXPECT_EQ(Bytes(lockFile), QByteArray());  // a clean close leaves the lock empty
      // Closed as the user closes it: the window wrote its settings.
      EXPECT_NE(FileIdentity(configFile), written);
      EXPECT_FALSE(QFileInfo::exists(socketFile));
    } else if (c.first == TFirstStart::Killed) {
      first->kill();
      ASSERT_TRUE(first->waitForFinished(kEndBound));
      ASSERT_EQ(Bytes(lockFile), QByteArray::number(firstId) + '\n');
      ASSERT_TRUE(QFileInfo(socketFile).exists());
    }
    const auto before = Contents(folder);
    const QStringList logBefore = LogLinesOf(log);

    const QString secondStart = row.filePath(u"second start"_qs);
    const QString secondHome = c.sameFolder ? home : otherHome;
    std::unique_ptr<QProcess> second =
        c.refused ? StartProgram(secondStart, secondHome, u"xcb"_qs, screen.Display()) : StartProgram(secondStart, secondHome, u"offscreen"_qs);
    const QString refusal = LanguageTextIn(QString::fromLatin1(c.language) == u"Cz"_qs ? Cz : Eng, 3210).arg(folder);

    if (c.refused) {
      // The first program logs the refusal, once, while the box waits for its answer.
      const QString refusedLine = u"A second start of the program (process "_qs + QString::number(second->processId()) +
                                  u") on the configuration in "_qs + folder + u" was refused"_qs;
      EXPECT_TRUE(WaitFor([&] { return LogLinesOf(log).size() > logBefore.size(); })) << "no log line of the refusal";
      EXPECT_EQ(Text(LogLinesOf(log)), Text(logBefore + QStringList{refusedLine}));
      EXPECT_TRUE(Runs(*second)) << "ended before its box was answered";
      ASSERT_TRUE(screen.PressReturnInWindowOf(second->processId())) << "no box";
      ASSERT_TRUE(second->waitForFinished(kEndBound)) << "the box was answered, the program goes on";
      EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(second->exitCode(), 1);
      EXPECT_TRUE(QString::fromUtf8(second->readAll()).contains(refusal)) << refusal.toStdString();

      // Nothing written: the first's files as they were but for its own log line, nothing where
      // the second was started; the first goes on with its lock and closes as ever.
      auto after = Contents(folder);
      ASSERT_EQ(after.count(QString::fromLatin1(kLogFileName)), 1u);
      after.erase(QString::fromLatin1(kLogFileName));
      auto expected = before;
      expected.erase(QString::fromLatin1(kLogFileName));
      EXPECT_EQ(after, expected);
      EXPECT_TRUE(QDir(secondStart).isEmpty());
      EXPECT_TRUE(Runs(*first));
      EXPECT_TRUE(holds(lockFile, *first));
      EXPECT_TRUE(EndProgram(*first)) << first->readAll().toStdString();
      EXPECT_EQ(Bytes(lockFile), QByteArray());
      EXPECT_NE(FileIdentity(configFile), written) << "the first wrote its settings at its close";
      EXPECT_EQ(Text(LogLinesOf(log)), Text(logBefore + QStringList{refusedLine}));
      continue;
    }

    // The second start runs: it holds the lock of its folder and closes as ever.
    const QString secondLock = FileIn(secondFolder, kLockFileName);
    EXPECT_TRUE(WaitFor([&] { return holds(secondLock, *second) || !Runs(*second); }));
    EXPECT_TRUE(holds(secondLock, *second)) << second->readAll().toStdString();
    EXPECT_TRUE(EndProgram(*second)) << second->readAll().toStdString();
    if (c.sameFolder) {
      // Read once the second has ended, so that every line it wrote is there (the lock is taken
      // before the log is written): a lock left by a killed program is named once, and its socket
      // gives way to the new holder's, so nothing failed.
      const QStringList taken = c.first == TFirstStart::Killed
                                    ? QStringList{u"The configuration in "_qs + folder + u" was locked by process "_qs +
                                                  QString::number(firstId) + u", which no longer runs; its lock is taken over"_qs}
                                    : QStringList{};
      EXPECT_EQ(Text(LogLinesOf(log)), Text(logBefore + taken));
    } else {
      // Beside the first, whose folder it never touched and which keeps its lock.
      EXPECT_EQ(Contents(folder), before);
      EXPECT_TRUE(Runs(*first));
      EXPECT_TRUE(holds(lockFile, *first));
    }
    EXPECT_FALSE(QString::fromUtf8(second->readAll()).contains(refusal));
    EXPECT_EQ(Bytes(secondLock), QByteArray());
    EXPECT_TRUE(QFileInfo::exists(FileIn(secondFolder, kConfigFileName)));
    if (Runs(*first)) {
      EXPECT_TRUE(EndProgram(*first)) << first->readAll().toStdString();
    }
    EXPECT_TRUE(LogLinesOf(log).filter(u"was refused"_qs).isEmpty());
  }
}

// The first program stands, for a moment, between taking the lock and listening (it is still
// writing its lock file and its log). The test takes that place itself: it holds the lock, and
// listens only after the second start has met no socket (on a slow machine the second comes later,
// which makes the case no harder). The refused start waits for the holder, which then hears it.
TEST_F(ConfigurationSingleStart, AStartRefusedBeforeTheFirstListensIsHeardOnceItListens) {
  QTemporaryDir row;
  ASSERT_TRUE(row.isValid());
  const QString home = row.filePath(u"home"_qs), start = row.filePath(u"second start"_qs);
  const QString folder = QDir(home).filePath(QString::fromLatin1(kApplicationName));
  ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(start));
  const QByteArray lockPath = QFile::encodeName(FileIn(folder, kLockFileName));
  const QByteArray socketPath = QFile::encodeName(FileIn(folder, kStartSocketName));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path) << socketPath.toStdString();
  std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));

  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Descriptor lock{::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  ASSERT_GE(lock.fd, 0);
  ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);

  std::unique_ptr<QProcess> second = StartProgram(start, home, u"offscreen"_qs);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const Descriptor listening{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_GE(listening.fd, 0);
  ASSERT_EQ(::bind(listening.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(listening.fd, 8), 0);

  pollfd waiting{listening.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, kEndBound), 1) << "the refused start never told the holder";
  const Descriptor peer{::accept(listening.fd, nullptr, nullptr)};
  ASSERT_GE(peer.fd, 0);
  ucred credentials{};
  socklen_t size = sizeof credentials;
  ASSERT_EQ(::getsockopt(peer.fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size), 0);
  EXPECT_EQ(qint64(credentials.pid), second->processId());
  EXPECT_TRUE(Runs(*second)) << "refused, it waits for its box to be answered";
  second->kill();
  EXPECT_TRUE(second->waitForFinished(kEndBound));
}

}  // namespace

#endif
