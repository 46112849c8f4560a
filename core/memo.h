#pragma once
// The multi-line log of a long structure operation: one line per step, the last line rewritten
// while the step runs. Worker threads write to it directly; every call only takes a short
// internal lock, so no worker ever waits for a window. The default keeps the lines (tests read
// them back); a window may later show them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

class TMemo {
 public:
  TMemo() = default;
  TMemo(const TMemo&) = delete;
  TMemo& operator=(const TMemo&) = delete;

  // Appends a line and gives its index.
  int32_t Add(const QString& line);
  // Replaces line `index`; an index outside the lines changes nothing.
  void SetLine(int32_t index, const QString& line);
  int32_t Count() const;
  // Line `index`, or an empty text outside the lines.
  QString Line(int32_t index) const;
  QStringList Lines() const;

 private:
  mutable std::mutex lock_;
  QStringList lines_;
};
