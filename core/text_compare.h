#pragma once
// Equality of texts typed by people (machine names, unit, wedge and applicator codes, dose-point
// and user names) without regard to letter case: accented capitals match their small letters.

#include <QString>

inline bool SameTextIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Equality of names that ignores the case of the ASCII letters A-Z and of nothing else
// (structure and outline names): 'a' matches 'A', but an accented letter matches only itself.
inline bool SameTextIgnoringAsciiCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}
