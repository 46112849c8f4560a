#pragma once
// The application's event log: a text file in the per-user configuration folder (app/user_folder.h)
// to which every step and every caught failure of the program adds one line. UTF-8, CR LF after each line, no time stamp;
// the file is opened, appended to and closed for every line, so another program may read it
// between lines and a line is on disk once the call returns.

#include <QString>

inline constexpr const char* kLogFileName = "QLV_LogFile.txt";

class TEventLog {
 public:
  // The log file in the per-user configuration folder. Without such a folder the name is empty
  // and every line goes to the error output.
  TEventLog();
  explicit TEventLog(const QString& fileName) : QLV_LogFName(fileName) {}

  // Appends the line and a line break with a single write, whole or not at all: part of a line
  // that a full disk or the size limit cut short is taken out again. The first line creates the
  // file. Never throws: a line that cannot be written goes to the error output instead (once), so
  // no report is lost and no failure of the log ends the operation that reports.
  void AppendLogLine(const QString& line) noexcept;

  const QString& FileName() const { return QLV_LogFName; }

 private:
  QString QLV_LogFName;
};

// "Class: TQuolvanForm, method: <method>; Error:<message>": the form of the program's own error
// lines (no blank after the colon).
QString ErrorLogLine(const QString& method, const QString& message);
