#pragma once
// Equality of texts typed by people (machine names, unit, wedge and applicator codes, dose-point
// and user names) without regard to letter case: accented capitals match their small letters.

#include <QString>

inline bool SameTextIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The same where a file format folds only the ASCII letters A to Z (configuration keys, machine
// names and types, structure and outline names): any other character, an accented letter too, must match exactly.
inline bool SameTextIgnoringAsciiCase(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (fold(a[i].unicode()) != fold(b[i].unicode())) return false;
  }
  return true;
}
