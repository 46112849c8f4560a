/*
 * Checks what a text field may hold and puts its refusals into words. InputRefusal walks the text
 * one code point at a time and stops at the first refused character, which CharacterDescription
 * names. The length is checked only after every character has passed. ShowsRefused tells an edit's
 * state apart by comparing its style sheet with the refused pink style.
 */
#include "app/input_rules.h"

#include "app/designed_colours.h"
#include "core/language_text.h"
#include "geometry/text_routines.h"

#include <QLineEdit>

bool ShowsRefused(const QLineEdit* edit) {
  return edit && edit->styleSheet() == DesignedEditStyle(TDesignedColour::RefusedPink);
}

QString CharacterDescription(char32_t c) {
  // The code point in upper-case hex, padded to at least four digits: ä (0xE4) gives "00E4", while
  // a code point above 0xFFFF keeps all its digits.
  const QString code = QString::number(uint32_t(c), 16).toUpper().rightJustified(4, u'0');
  if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85) return LanguageText(3140);
  if (c == u'\t') return LanguageText(3141);
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return LanguageText(3142).arg(code);
  return u"\u201C"_qs + QString::fromUcs4(&c, 1) + u"\u201D (U+"_qs + code + u')';
}

QString InputRefusal(const QString& text, const TFieldRules& rules) {
  // Going by UCS-4 code points means a character outside the BMP counts as one character, both
  // here and in the length limit.
  const QList<uint> points = text.toUcs4();
  for (const uint p : points) {
    const char32_t c = char32_t(p);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
    if (control || c == u';' || (rules.refuseComma && c == u',') || (rules.refuseHash && c == u'#') ||
        (rules.refuseCaret && c == u'^') || (rules.refuseEquals && c == u'=') ||
        (rules.refuseBackslash && c == u'\\')) {
      return LanguageText(3139).arg(CharacterDescription(c));
    }
    if (rules.latin1Only && c > 0xFF) return LanguageText(3143).arg(CharacterDescription(c));
    if (rules.asciiSpelledOnly && !IsSpelledInAscii(c)) return LanguageText(3145).arg(CharacterDescription(c));
  }
  // Length comes last, so a text that is too long and also holds a refused character is refused
  // for the character.
  if (rules.maxLength > 0 && points.size() > rules.maxLength) {
    return LanguageText(3144).arg(points.size()).arg(rules.maxLength);
  }
  return QString();
}
