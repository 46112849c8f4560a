/*
 * Keeps RFont's name in its fixed UTF-16 array, copies CT matrices by value and maps curve kinds
 * to pen slots 0 to 10, in an order unlike the enumeration's.
 */
#include "core/types.h"

#include <algorithm>

QString RFont::name() const {
  const char16_t* end = std::find(Name, Name + 256, u'\0');
  return QString::fromUtf16(Name, end - Name);
}

void RFont::setName(const QString& n) {
  // Zeroing all 256 units first leaves a terminator after any name.
  std::fill(std::begin(Name), std::end(Name), u'\0');
  const qsizetype len = std::min<qsizetype>(n.size(), 255);
  std::copy_n(reinterpret_cast<const char16_t*>(n.utf16()), len, Name);
}

TCTMatice CopyCTMatice(const TCTMatice& m) { return m; }

uint8_t PenIndexForCurve(TypyKrivek kind) {
  switch (kind) {
    case KTelo: return 0;
    case KCilObj: return 1;
    case KOblZajmu: return 2;
    case KSourSys: return 3;
    case KBolus: return 4;
    case KPole: return 5;
    case KBlok: return 6;
    case KGraf: return 7;
    case KZnacka: return 8;
    case KIsocentrum: return 9;
    default: return 10;
  }
}
