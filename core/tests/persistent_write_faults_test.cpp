// The file replacement under faults a user meets: a file beyond the process's size limit, and a
// save killed half-way, whose temporary file the next save on this host takes away.
// CTest label: persistence peer
#include "core/persistent.h"
#include "core/tests/child_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

QByteArray ReadFile(const QString& fn) {
  QFile f(fn);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder, hidden names included.
QStringList Contents(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString HostName() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return QString::fromLocal8Bit(name).replace(u'/', u'_');
}

// Bytes that differ from position to position, so a file cut anywhere shows.
QByteArray Pattern(qsizetype size, char seed) {
  QByteArray b(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) b[i] = char(seed + i * 7 + i / 251);
  return b;
}

TEST(PersistentWriteFaults, SizeLimitFailsTheSaveNotTheProcess) {
  struct Case {
    const char* what;
    bool oldFile;
  } cases[] = {{"over an old file", true}, {"the first save", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString file = dir.filePath("Plan.vmr");
    const QByteArray old = Pattern(3000, 'a');
    if (c.oldFile) WriteFileAtomically(file, old);
    const child_process::Outcome out = child_process::Run([&] {
      if (!child_process::LimitFileSize(4096)) return 2;
      try {
        WriteFileAtomically(file, Pattern(100000, 'n'));
      } catch (const EVemraError& e) {
        child_process::Report(e.what());
        return 0;
      }
      return 1;
    });
    ASSERT_TRUE(out.exited) << "ended by signal " << out.signal;
    ASSERT_EQ(out.code, 0) << "2: no limit, 1: the save did not fail";
    EXPECT_EQ(out.report, "Cannot write file " + file.toStdString() + ": File too large");
    if (c.oldFile) {
      EXPECT_EQ(ReadFile(file), old);
      EXPECT_EQ(Contents(dir), QStringList{"Plan.vmr"});
    } else {
      EXPECT_TRUE(Contents(dir).isEmpty()) << Contents(dir).join(u' ').toStdString();
    }
  }
}

// Waits for a name ending in ".tmp" to be created in the folder watched by `fd`; false after ten
// seconds without one.
bool TemporaryFileCreated(int fd) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0 && std::string_view(e->name).ends_with(".tmp")) return true;
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
}

TEST(PersistentWriteFaults, ASaveKilledHalfWayLeavesNoLitterAfterTheNextSave) {
  const QByteArray big = Pattern(32 << 20, 'k');
  struct Case {
    const char* what;
    int signal;
  } cases[] = {
      {"killed", SIGKILL},
      {"beyond the size limit with SIGXFSZ not ignored", SIGXFSZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString file = dir.filePath("Plan.vmr");

    // The save is killed once its temporary file exists; a save that ends first is tried again.
    child_process::Outcome out;
    pid_t child = 0;
    const auto litter = [&] { return Contents(dir).filter(u".tmp"_qs); };
    for (int attempt = 0; attempt < 20 && (out.signal != c.signal || litter().isEmpty()); ++attempt) {
      WriteFileAtomically(file, "old");
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE), 0);
      out = child_process::Run(
          [&] {
            if (c.signal == SIGXFSZ) {
              ::signal(SIGXFSZ, SIG_DFL);
              rlimit limit{};
              ::getrlimit(RLIMIT_FSIZE, &limit);
              limit.rlim_cur = 1 << 20;
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            }
            WriteFileAtomically(file, big);
            return 0;
          },
          [&](pid_t pid) {
            child = pid;
            if (c.signal == SIGKILL && TemporaryFileCreated(watch)) ::kill(pid, SIGKILL);
          });
      ::close(watch);
    }
    ASSERT_EQ(out.signal, c.signal) << "exit code " << out.code;
    EXPECT_EQ(ReadFile(file), "old");

    // The dead writer's temporary file names this host and its process.
    const QStringList left = litter();
    ASSERT_EQ(left.size(), 1);
    const QString ours = u"Plan.vmr."_qs + HostName() + u'.';
    EXPECT_TRUE(left[0].startsWith(ours + QString::number(child) + u'.')) << left[0].toStdString();

    // Temporary files the next save must leave: another host's, a live process's (this one's) and
    // another file's.
    const QString hex = u".0.0123456789abcdef.tmp"_qs;
    const QStringList kept = {
        u"Plan.vmr.other-"_qs + HostName() + u'.' + QString::number(child) + hex,
        ours + QString::number(::getpid()) + hex,
        u"Other.vmr."_qs + HostName() + u'.' + QString::number(child) + hex,
    };
    for (const QString& name : kept) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    WriteFileAtomically(file, "new");
    EXPECT_EQ(ReadFile(file), "new");
    QStringList expected = kept;
    expected << u"Plan.vmr"_qs;
    expected.sort();
    EXPECT_EQ(Contents(dir), expected);
  }
}

}  // namespace
