#pragma once
// Dates and the injectable clock. Stored dates are OLE automation dates: days since
// 30 December 1899, the fraction being the time of day (local time, as the user sees it).

#include <QDateTime>

#include <functional>

double DateTimeToOle(const QDateTime& t);
QDateTime OleToDateTime(double d);

namespace vemra_clock {
// The current local time; tests replace the source to make dates and UIDs deterministic.
QDateTime Now();
void SetSource(std::function<QDateTime()> source);  // empty: the system clock
}  // namespace vemra_clock
