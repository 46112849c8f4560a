#include "core/error_output.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace error_output {

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

namespace {
std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
// Live captures in the order they began. Lines go to the newest; a capture that ends takes only
// itself out, so scopes may end in any order without leaving the output pointing at a freed one.
std::vector<Capture::State*> g_captures;
// The live copies of this thread, oldest first; only this thread reads or changes them.
thread_local std::vector<ThreadCopy*> t_copies;
}  // namespace

void WriteLine(std::string_view line) noexcept {
  try {
    std::string text(line);
    // The copies first, while the text is whole (the capture below takes it); a copy that cannot
    // keep the line never keeps the line from the output.
    for (ThreadCopy* copy : t_copies) {
      try {
        copy->lines_.push_back(text);
      } catch (...) {
      }
    }
    std::lock_guard lock(g_mutex);
    if (!g_captures.empty()) {
      Capture::State* s = g_captures.back();
      std::lock_guard l(s->mutex);
      s->lines.push_back(std::move(text));
    } else if (g_sink) {
      g_sink(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  } catch (...) {
    // Writing the line never fails the routine that writes it.
  }
}

void WriteLine(const QString& line) noexcept {
  try {
    WriteLine(line.toStdString());
  } catch (...) {
  }
}

void SetSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

Capture::Capture() : state_(new State) {
  std::lock_guard lock(g_mutex);
  g_captures.push_back(state_);
}

Capture::~Capture() {
  {
    std::lock_guard lock(g_mutex);
    std::erase(g_captures, state_);
  }
  delete state_;
}

ThreadCopy::ThreadCopy() { t_copies.push_back(this); }

ThreadCopy::~ThreadCopy() { std::erase(t_copies, this); }

int Capture::count() const {
  std::lock_guard l(state_->mutex);
  return static_cast<int>(state_->lines.size());
}

std::string Capture::line(int i) const {
  std::lock_guard l(state_->mutex);
  return i >= 0 && i < static_cast<int>(state_->lines.size()) ? state_->lines[i] : std::string();
}

std::string Capture::all() const {
  std::lock_guard l(state_->mutex);
  std::string out;
  for (const auto& s : state_->lines) out += s + "\n";
  return out;
}

}  // namespace error_output

void ReportError(std::string_view owner_kind, std::string_view owner, std::string_view routine_kind,
                 std::string_view routine, std::string_view message) noexcept {
  try {
    std::string line;
    line.reserve(64 + message.size());
    line.append(owner_kind).append(": ").append(owner).append(", ");
    line.append(routine_kind).append(": ").append(routine).append("; Error: ").append(message);
    error_output::WriteLine(line);
  } catch (...) {
  }
}
