// The one judge of what a text field of the window may hold: the file's own syntax, control
// characters, the separators of each field, the plan's character set and the length.
// CTest label: configuration

#include "app/input_rules.h"
#include "core/language_text.h"

#include <gtest/gtest.h>

namespace {

TEST(InputRules, RefusesWhatTheFileOrThePlanCannotCarry) {
  TFieldRules none;
  TFieldRules service;
  service.refuseComma = true;
  TFieldRules patientName;
  patientName.refuseHash = patientName.refuseCaret = patientName.refuseBackslash = true;
  TFieldRules patientId;
  patientId.refuseHash = patientId.refuseBackslash = patientId.latin1Only = true;
  patientId.maxLength = 64;
  TFieldRules spelled;  // a name or the department, which the plan writes in plain ASCII
  spelled.asciiSpelledOnly = true;
  struct Case {
    QString text;
    const TFieldRules* rules;
    QString named;  // what the refusal names; empty when the text is kept
  } cases[] = {
      {u"Ostrel HD"_qs, &none, QString()},
      {QString(), &none, QString()},
      {u"Čáslav – ústav"_qs, &none, QString()},
      {u"a;b"_qs, &none, u"\u201C;\u201D (U+003B)"_qs},
      {u"Name\n<Number of leaf pairs>\t60"_qs, &none, LanguageText(3140)},
      {u"Name\r"_qs, &none, LanguageText(3140)},
      {u"a\tb"_qs, &none, LanguageText(3141)},
      {u"a\u0007b"_qs, &none, LanguageText(3142).arg(u"0007"_qs)},
      {u"a\u0085b"_qs, &none, LanguageText(3140)},
      {u"a\u2028b"_qs, &none, LanguageText(3140)},
      {u"a,b"_qs, &none, QString()},
      {u"a,b"_qs, &service, u"\u201C,\u201D (U+002C)"_qs},
      {u"An#na"_qs, &patientName, u"\u201C#\u201D (U+0023)"_qs},
      {u"Fam^ily"_qs, &patientName, u"\u201C^\u201D (U+005E)"_qs},
      {u"a\\b"_qs, &patientName, u"\u201C\\\u201D (U+005C)"_qs},
      {u"Řehoř"_qs, &patientName, QString()},
      {u"7001é"_qs, &patientId, QString()},
      {u"ŘČ7001"_qs, &patientId, u"\u201CŘ\u201D (U+0158)"_qs},
      {u"\U0001F600"_qs, &patientId, u"\u201C\U0001F600\u201D (U+1F600)"_qs},
      {QString(64, u'7'), &patientId, QString()},
      {u"Jürgen Øster-Æbelø, Łódź 37°C ?"_qs, &spelled, QString()},
      {u"Ju\u0308rgen Mu\u0308ller"_qs, &spelled, QString()},  // pasted decomposed: the plan spells it
      {u"Αλέξης"_qs, &spelled, u"\u201CΑ\u201D (U+0391)"_qs},
      {u"Onkologie €"_qs, &spelled, u"\u201C€\u201D (U+20AC)"_qs},
      {u"2×3"_qs, &spelled, u"\u201C×\u201D (U+00D7)"_qs},
      {u"\U0001F600"_qs, &spelled, u"\u201C\U0001F600\u201D (U+1F600)"_qs},
      {u"Αλέξης"_qs, &none, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QString refusal = InputRefusal(c.text, *c.rules);
    if (c.named.isEmpty()) {
      EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    } else {
      EXPECT_TRUE(refusal.contains(c.named)) << refusal.toStdString();
    }
    // A character the plan cannot spell is refused in its own words.
    if (c.rules == &spelled && !c.named.isEmpty()) {
      EXPECT_EQ(refusal, LanguageText(3145).arg(c.named));
    }
  }
  // A person name's group separator, where a name part refuses it.
  TFieldRules namePart = patientName;
  namePart.refuseEquals = true;
  EXPECT_TRUE(InputRefusal(u"Smith=Jones"_qs, patientName).isEmpty());
  EXPECT_EQ(InputRefusal(u"Smith=Jones"_qs, namePart), LanguageText(3139).arg(u"\u201C=\u201D (U+003D)"_qs));

  // The length counts characters, not UTF-16 units, and names both numbers.
  const QString tooLong = InputRefusal(QString(65, u'7'), patientId);
  EXPECT_EQ(tooLong, LanguageText(3144).arg(65).arg(64));
  TFieldRules short16;
  short16.maxLength = 16;
  EXPECT_TRUE(InputRefusal(QString::fromUcs4(std::u32string(16, U'\U0001F600').c_str(), 16), short16).isEmpty());
}

}  // namespace
