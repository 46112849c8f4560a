/*
 * Each call holds lock_ only while it reads or writes lines_, so a window reading the log never
 * sees a half-changed list.
 */
#include "core/memo.h"

int32_t TMemo::Add(const QString& line) {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.append(line);
  // The index is taken under the same lock, so workers adding at once each get their own line's
  // index.
  return int32_t(lines_.size() - 1);
}

void TMemo::SetLine(int32_t index, const QString& line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index >= 0 && index < lines_.size()) lines_[index] = line;
}

int32_t TMemo::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int32_t(lines_.size());
}

QString TMemo::Line(int32_t index) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= lines_.size()) return {};
  return lines_[index];
}

QStringList TMemo::Lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_;
}
