#pragma once
// The library's one error text output. Every caught failure writes exactly one line here.
// Standard error by default; tests capture it and count its lines. Thread-safe.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace error_output {

class ThreadCopy;

// Writes one line (without the newline). Never throws.
void WriteLine(std::string_view line) noexcept;
void WriteLine(const QString& line) noexcept;

// Redirects the lines to a sink; an empty function restores standard error.
void SetSink(std::function<void(const std::string&)> sink);

// Counts and keeps the lines written while it lives (for tests). Captures may nest and end in
// any order: a line goes to the newest capture still alive, and to the sink when none is.
class Capture {
 public:
  struct State;  // opaque; the output keeps the live ones
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int count() const;
  std::string line(int i) const;
  std::string all() const;
 private:
  State* state_;
};

// Keeps a copy of every line the thread that made it writes while it lives, for a caller that
// must show the user why a routine that reports only here failed. The lines go on at once and
// unchanged, as they would without it (to the newest capture, the sink or standard error), and
// lines of other threads are not copied. Copies of one thread may nest; each gets the line. A
// copy is used only on the thread that made it.
class ThreadCopy {
 public:
  ThreadCopy();
  ~ThreadCopy();
  ThreadCopy(const ThreadCopy&) = delete;
  ThreadCopy& operator=(const ThreadCopy&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }
 private:
  friend void WriteLine(std::string_view line) noexcept;
  std::vector<std::string> lines_;
};

}  // namespace error_output

// "Class: TBeam, function: Copy; Error: " + message, in the system's form.
void ReportError(std::string_view owner_kind, std::string_view owner, std::string_view routine_kind,
                 std::string_view routine, std::string_view message) noexcept;

// The common case: "Class: <cls>, function: <fn>; Error: <message>".
inline void ReportClassError(std::string_view cls, std::string_view fn, std::string_view message) noexcept {
  ReportError("Class", cls, "function", fn, message);
}
