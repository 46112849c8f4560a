#include "core/clock.h"

#include <cmath>
#include <mutex>

namespace {
const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
std::mutex g_mutex;
std::function<QDateTime()> g_source;
}  // namespace

double DateTimeToOle(const QDateTime& t) {
  const double days = double(kOleEpoch.daysTo(t.date()));
  const double frac = double(t.time().msecsSinceStartOfDay()) / kMsPerDay;
  // Before the epoch the fraction still counts forward from midnight, as the OLE form says.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime OleToDateTime(double d) {
  if (!std::isfinite(d)) return {};
  const double whole = std::trunc(d);
  const double frac = std::fabs(d - whole);
  qint64 ms = qint64(std::llround(frac * kMsPerDay));
  qint64 days = qint64(whole);
  if (ms >= qint64(kMsPerDay)) {  // rounding carried into the next calendar day
    ms -= qint64(kMsPerDay);
    days += 1;  // before the epoch too: the fraction counts forward from that day's midnight
  }
  return QDateTime(kOleEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

namespace vemra_clock {
QDateTime Now() {
  std::lock_guard lock(g_mutex);
  return g_source ? g_source() : QDateTime::currentDateTime();
}
void SetSource(std::function<QDateTime()> source) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(source);
}
}  // namespace vemra_clock
