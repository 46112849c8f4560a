#include "app/event_log.h"

#include "core/error_output.h"

#include <QDir>
#include <QFile>

TEventLog::TEventLog() : QLV_LogFName(QDir::current().filePath(QString::fromLatin1(kLogFileName))) {}

void TEventLog::AppendLogLine(const QString& line) noexcept {
  try {
    QFile f(QLV_LogFName);
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush()) return;
  } catch (...) {
    // Falls through to the error output: not even an allocation failure may escape.
  }
  error_output::WriteLine(line);
}

QString ErrorLogLine(const QString& method, const QString& message) {
  return u"Class: TQuolvanForm, method: "_qs + method + u"; Error:"_qs + message;
}
