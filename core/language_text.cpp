#include "core/language_text.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstddef>

// The data files as compiled in (generated from core/texts/*.txt by core/CMakeLists.txt).
namespace language_data {
extern const unsigned char kEng[];
extern const std::size_t kEngSize;
extern const unsigned char kCz[];
extern const std::size_t kCzSize;
}  // namespace language_data

namespace {

using TextTable = QHash<TextNumber, QString>;

// One text a line: the number, a TAB, the text (UTF-8). Empty lines and lines starting with
// '#' are comments. A malformed line is skipped; the tests keep the files free of them.
TextTable Parse(const unsigned char* data, std::size_t size) {
  TextTable table;
  const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  for (QStringView line : QStringView(all).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype tab = line.indexOf(u'\t');
    if (tab <= 0) continue;
    bool ok = false;
    const int n = line.left(tab).toInt(&ok);
    if (ok) table.insert(n, line.mid(tab + 1).toString());
  }
  return table;
}

const TextTable& Table(TJazyk language) {
  static const TextTable eng = Parse(language_data::kEng, language_data::kEngSize);
  static const TextTable cz = Parse(language_data::kCz, language_data::kCzSize);
  static const TextTable none;
  switch (language) {
    case Eng: return eng;
    case Cz: return cz;
    default: return none;
  }
}

std::atomic<TJazyk> g_language{Eng};

}  // namespace

QString LanguageText(TextNumber n) {
  return LanguageTextIn(g_language.load(), n);
}

void SetLanguage(const QString& code) {
  if (code == u"Eng") g_language = Eng;
  else if (code == u"Cz") g_language = Cz;
}

TJazyk CurrentLanguage() {
  return g_language.load();
}

QString LanguageTextIn(TJazyk language, TextNumber n) {
  return Table(language).value(n);
}

std::vector<TextNumber> LanguageTextNumbers(TJazyk language) {
  const TextTable& t = Table(language);
  std::vector<TextNumber> out(t.keyBegin(), t.keyEnd());
  std::sort(out.begin(), out.end());
  return out;
}
