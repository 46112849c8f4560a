#pragma once
// Equality of texts typed by people (machine names, unit, wedge and applicator codes, dose-point
// and user names) without regard to letter case: accented capitals match their small letters.

#include <QString>

inline bool SameTextIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}
