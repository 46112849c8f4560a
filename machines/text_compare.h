#pragma once
// Comparisons of machine names and unit, wedge and applicator codes, which the department types
// in any case.

#include <QString>

inline bool SameTextIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}
