#include "core/error_output.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace error_output {
namespace {
std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
}  // namespace

void WriteLine(std::string_view line) noexcept {
  try {
    std::string text(line);
    std::lock_guard lock(g_mutex);
    if (g_sink) {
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

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> previous;
};

Capture::Capture() : state_(new State) {
  std::lock_guard lock(g_mutex);
  state_->previous = g_sink;
  State* s = state_;
  g_sink = [s](const std::string& line) {
    std::lock_guard l(s->mutex);
    s->lines.push_back(line);
  };
}

Capture::~Capture() {
  {
    std::lock_guard lock(g_mutex);
    g_sink = state_->previous;
  }
  delete state_;
}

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
