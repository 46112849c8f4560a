#include "app/configuration_lock.h"

#include "app/configuration.h"
#include "app/event_log.h"
#include "app/user_folder.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

sockaddr_un SocketAddress(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof address.sun_path - 1));
  return address;
}

}  // namespace

TConfigurationLock::TConfigurationLock(const QString& folder) : folder_(folder) {
  folderFd_ = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    failure_ = SystemError(errno);
    return;
  }
  // Not through a link: the holder empties the file it opens.
  lockFd_ = ::openat(folderFd_, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    failure_ = SystemError(errno);
    return;
  }
  int locked = -1;
  do {
    locked = ::flock(lockFd_, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      state_ = TState::HeldByAnother;
    } else {
      failure_ = SystemError(errno);
    }
    return;
  }
  state_ = TState::Held;
  char left[32];
  const ssize_t n = ::pread(lockFd_, left, sizeof left, 0);
  if (n > 0) staleOwner_ = QString::fromLatin1(left, qsizetype(n)).trimmed();
  // The id replaces whatever a program that ended without closing left there.
  const QByteArray id = QByteArray::number(qint64(::getpid())) + '\n';
  if (::ftruncate(lockFd_, 0) == 0) (void)!::pwrite(lockFd_, id.constData(), size_t(id.size()), 0);
}

TConfigurationLock::~TConfigurationLock() {
  notifier_.reset();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlinkat(folderFd_, kStartSocketName, 0);
  }
  // An empty file tells the next holder that this program closed; the system releases the lock
  // with the descriptor.
  if (state_ == TState::Held) (void)!::ftruncate(lockFd_, 0);
  if (lockFd_ >= 0) ::close(lockFd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

QByteArray TConfigurationLock::SocketPath() const {
  // Through the folder's descriptor: a socket's address holds 107 bytes, less than a folder's
  // path may take.
  return "/proc/self/fd/" + QByteArray::number(folderFd_) + '/' + kStartSocketName;
}

bool TConfigurationLock::HearRefusedStarts(std::function<void(qint64)> heard) {
  if (state_ != TState::Held) return false;
  heard_ = std::move(heard);
  const sockaddr_un address = SocketAddress(SocketPath());
  // A socket left by a program that ended without closing gives way to this holder's.
  ::unlinkat(folderFd_, kStartSocketName, 0);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    failure_ = SystemError(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Accept(); });
  return true;
}

void TConfigurationLock::Accept() {
  for (;;) {
    const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Any error but an empty queue (no descriptor left, say) would wake the loop at once again
      // and again: later starts are then refused without a line in the log.
      if (errno != EAGAIN && errno != EWOULDBLOCK) notifier_->setEnabled(false);
      return;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool known = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    ::close(peer);
    if (known && credentials.uid == ::getuid() && heard_) heard_(credentials.pid);
  }
}

void TConfigurationLock::TellHolder() const {
  if (folderFd_ < 0) return;
  const sockaddr_un address = SocketAddress(SocketPath());
  // The holder listens a moment after it has taken the lock (its socket may not be there yet, or
  // be one a killed holder left): a start refused in between waits for it a little, so that the
  // holder's log still names it.
  constexpr int kStepMs = 20, kWaitMs = 2000;
  for (int waited = 0;; waited += kStepMs) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The connection waits in the holder's queue until its event loop takes it; nothing is sent.
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    if (connected == 0 || (error != ENOENT && error != ECONNREFUSED && error != EINTR) || waited >= kWaitMs) return;
    ::usleep(kStepMs * 1000);
  }
}

std::unique_ptr<TConfigurationLock> LockUserConfiguration() {
  QString folder;
  try {
    folder = MakeUserConfigurationFolder();
  } catch (const std::exception&) {
    return nullptr;  // the window says why it cannot open the settings
  }
  auto lock = std::make_unique<TConfigurationLock>(folder);
  TEventLog log;
  switch (lock->State()) {
    case TConfigurationLock::TState::HeldByAnother:
      return lock;  // writes nothing, not even a log line: the holder logs the refusal
    case TConfigurationLock::TState::Unavailable:
      log.AppendLogLine(ErrorLogLine(u"FormCreate"_qs, u"Cannot lock the configuration in "_qs + folder + u": "_qs +
                                                           lock->Failure() + u"; a second start on it is not refused"_qs));
      return lock;
    case TConfigurationLock::TState::Held:
      break;
  }
  if (!lock->StaleOwner().isEmpty()) {
    log.AppendLogLine(u"The configuration in "_qs + folder + u" was locked by process "_qs + lock->StaleOwner() +
                      u", which no longer runs; its lock is taken over"_qs);
  }
  const bool hears = lock->HearRefusedStarts([folder](qint64 process) {
    TEventLog().AppendLogLine(u"A second start of the program (process "_qs + QString::number(process) +
                              u") on the configuration in "_qs + folder + u" was refused"_qs);
  });
  if (!hears) {
    log.AppendLogLine(ErrorLogLine(u"FormCreate"_qs, u"Cannot listen for second starts on the configuration in "_qs +
                                                         folder + u": "_qs + lock->Failure()));
  }
  return lock;
}

void RefuseSecondStart(const TConfigurationLock& lock) {
  lock.TellHolder();
  // The language is read, never written back: the file belongs to the running program.
  const TJazyk language = ConfiguredLanguage(QDir(lock.Folder()).filePath(QString::fromLatin1(kConfigFileName)));
  SetLanguage(language == Cz ? u"Cz"_qs : u"Eng"_qs);
  const QString text = LanguageText(3210).arg(lock.Folder());
  error_output::WriteLine(text);
  VmRMessageBox(text, QString(), 0, 1, -1, -1);
}
