#include "app/event_log.h"

#include "app/user_folder.h"
#include "core/error_output.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends the bytes with one write at the end of the file, so a line of another writer never
// lands inside ours. A write cut short (a full disk, the size limit) is taken back, so the file
// still ends where a line ended and the next line starts a line of its own. True when the whole
// line is in the file.
bool AppendWhole(const QByteArray& path, const QByteArray& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ssize_t n = -1;
  do {
    n = ::write(fd, bytes.constData(), size_t(bytes.size()));
  } while (n < 0 && errno == EINTR);
  if (n > 0 && n < bytes.size()) {
    // Only while the file still ends where our write left it: bytes another writer added since
    // are not ours to cut.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= n && ::fstat(fd, &st) == 0 && st.st_size == end) (void)!::ftruncate(fd, end - n);
  }
  const bool closed = ::close(fd) == 0;
  return n == bytes.size() && closed;
}

}  // namespace

TEventLog::TEventLog() : QLV_LogFName(UserConfigurationFile(kLogFileName)) {}

void TEventLog::AppendLogLine(const QString& line) noexcept {
  try {
    if (!QLV_LogFName.isEmpty() && AppendWhole(QFile::encodeName(QLV_LogFName), line.toUtf8() + "\r\n")) return;
  } catch (...) {
    // Falls through to the error output: not even an allocation failure may escape.
  }
  error_output::WriteLine(line);
}

QString ErrorLogLine(const QString& method, const QString& message) {
  return u"Class: TQuolvanForm, method: "_qs + method + u"; Error:"_qs + message;
}
