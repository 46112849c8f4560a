// CTest label: texts

#include "core/text_scanner.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(TextScanner, LooseNumberConversion) {
  // err is 0 on success; otherwise it is the 1-based position, counted after the U+0020 blanks are
  // removed, where the text stops being a number: "1.2.3" gives 4 (the second dot), "12,5 mm"
  // gives 5 (the 'm'), and a value too large for a double gives 1. Empty or blank text and a lone
  // "," give 0 with err 0.
  struct Case { QString in; double value; int32_t err; } cases[] = {
      {u" 1 234,5 "_qs, 1234.5, 0},
      {u"12."_qs, 12, 0},
      {u"1.2.3"_qs, 0, 4},
      {QString(), 0, 0},
      {u"   "_qs, 0, 0},
      {u","_qs, 0, 0},
      {u"-3,25e2"_qs, -325, 0},
      {u"+.5"_qs, 0.5, 0},
      {u"1,5,"_qs, 1.5, 0},         // one trailing separator is dropped
      {u"2E-3"_qs, 0.002, 0},
      {u"abc"_qs, 0, 1},
      {u"1e"_qs, 0, 2},
      {u"12,5 mm"_qs, 0, 5},        // blanks go first: "12.5mm"
      {u"-"_qs, 0, 1},
      {u"1\t"_qs, 0, 2},            // only U+0020 counts as a blank
      {u"1e400"_qs, 0, 1},          // beyond the range of a double
      {u"1e-400"_qs, 0, 0},         // too small to hold: zero
      {u"inf"_qs, 0, 1},
      {u"nan"_qs, 0, 1},
      {u"5°"_qs, 0, 2},
      {u"٣"_qs, 0, 1},              // only ASCII digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    double v = -1;
    int32_t err = -1;
    StrToDoubleLoose(c.in, v, err);
    EXPECT_EQ(err, c.err);
    if (c.err == 0) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

TEST(TextScanner, LooseSinglePrecision) {
  float v = 0;
  int32_t err = -1;
  StrToSingleLoose(u"0,1"_qs, v, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(v, 0.1f);
  // A value beyond the float range is refused with err 1 rather than stored as infinity, while
  // -3.4e38 still fits.
  StrToSingleLoose(u"1e39"_qs, v, err);  // no infinity slips through
  EXPECT_EQ(err, 1);
  StrToSingleLoose(u"-3.4e38"_qs, v, err);
  EXPECT_EQ(err, 0);
}

TEST(TextScanner, NumbersOneAfterAnother) {
  struct Case {
    QString text;
    // Each successful read skips leading blanks, reads the number and then consumes one delimiter;
    // the comma is read as a decimal separator here. In "1\r\n2", \r is the delimiter after 1 and
    // \n then blocks the next read.
    std::vector<double> values;  // read in order; the next call then answers false
  } cases[] = {
      {u"10x20"_qs, {10, 20}},
      {u"1,5;2"_qs, {1.5, 2}},
      {u"  7"_qs, {7}},
      {u"6X10"_qs, {6, 10}},
      {u"0.5\\0.25/3:4\"5"_qs, {0.5, 0.25, 3, 4, 5}},
      {u"1\r\n2"_qs, {1}},           // only one delimiter is consumed per call
      {u" "_qs, {}},
      {QString(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ScanSetText(c.text);
    for (double expected : c.values) {
      double v = -1;
      ASSERT_TRUE(ScanNextDouble(v));
      EXPECT_DOUBLE_EQ(v, expected);
    }
    double v = -1;
    EXPECT_FALSE(ScanNextDouble(v));
    EXPECT_EQ(v, -1);  // a failed read leaves the value alone
  }
}

TEST(TextScanner, FailedNumberStopsOnItsDelimiter) {
  double d = 0;
  QString rest;
  ScanSetText(u"abc;"_qs);
  // A failed read stops on its delimiter without consuming it, so ';' is what remains after "abc".
  EXPECT_FALSE(ScanNextDouble(d));
  EXPECT_TRUE(ScanNextChars(rest, 5));
  EXPECT_EQ(rest, u";"_qs);

  ScanSetText(u"10 ; 20"_qs);
  EXPECT_TRUE(ScanNextDouble(d));
  EXPECT_EQ(d, 10);
  EXPECT_FALSE(ScanNextDouble(d));  // stops at ';', blanks only are skipped
  // ScanFieldTo consumes the ';' on which the previous read stopped, so the next read reaches 20.
  EXPECT_EQ(ScanFieldTo(u';'), QString());
  EXPECT_TRUE(ScanNextDouble(d));
  EXPECT_EQ(d, 20);

  ScanSetText(u"12a"_qs);           // a bad number at the end still reaches the end
  EXPECT_FALSE(ScanNextDouble(d));
  EXPECT_FALSE(ScanNextChars(rest, 1));
}

TEST(TextScanner, Integers) {
  int32_t i = 0;
  // When reading integers the comma separates two numbers, so "1,5" gives 1 and then 5.
  ScanSetText(u"1,5"_qs);
  EXPECT_TRUE(ScanNextInteger(i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(ScanNextInteger(i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(ScanNextInteger(i));

  ScanSetText(u"-12 +7 99999999999 2.5"_qs);
  EXPECT_TRUE(ScanNextInteger(i));
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(ScanNextInteger(i));
  EXPECT_EQ(i, 7);
  // 99999999999 does not fit in int32_t; the read fails and i keeps the 7 from the previous read.
  EXPECT_FALSE(ScanNextInteger(i));  // out of range
  EXPECT_EQ(i, 7);

  float f = 0;
  ScanSetText(u"0,1x2"_qs);
  EXPECT_TRUE(ScanNextSingle(f));
  EXPECT_EQ(f, 0.1f);
  EXPECT_TRUE(ScanNextSingle(f));
  EXPECT_EQ(f, 2.0f);
}

TEST(TextScanner, Fields) {
  QString s;
  ScanSetText(u"a;;b;"_qs);
  std::vector<QString> got;
  while (ScanFieldToFlag(s, u';')) got.push_back(s);
  EXPECT_EQ(got, (std::vector<QString>{u"a"_qs, QString(), u"b"_qs}));

  ScanSetText(QString());
  EXPECT_TRUE(ScanFieldToFlag(s, u';'));
  EXPECT_TRUE(s.isEmpty());

  ScanSetText(u"key=value"_qs);
  EXPECT_EQ(ScanFieldTo(u'#'), u"key=value"_qs);  // no delimiter: the rest
  EXPECT_EQ(ScanFieldTo(u'#'), QString());

  ScanSetText(u"Doe^John/Jr\\x"_qs);
  EXPECT_EQ(ScanWordTo(), u"Doe"_qs);
  EXPECT_EQ(ScanWordTo(), u"John"_qs);
  EXPECT_EQ(ScanWordTo(), u"Jr"_qs);
  EXPECT_EQ(ScanWordTo(), u"x"_qs);

  ScanSetText(u"12|5;Ž8"_qs);
  // Ž is above 255, so the set ignores it and "Ž8" comes out as one field.
  const TCharSet set(u"|;Ž");  // characters above 255 never belong to a set
  EXPECT_EQ(ScanFieldToSet(set), u"12"_qs);
  EXPECT_EQ(ScanFieldToSet(set), u"5"_qs);
  EXPECT_EQ(ScanFieldToSet(set), u"Ž8"_qs);
}

TEST(TextScanner, RunsOfCharacters) {
  QString s;
  ScanSetText(u"AB"_qs);
  // Up to n characters are taken. The result is true while any text was left to read and false
  // once the end has been reached; an empty text gives true on the first call.
  EXPECT_TRUE(ScanNextChars(s, 3));
  EXPECT_EQ(s, u"AB"_qs);
  EXPECT_FALSE(ScanNextChars(s, 3));
  EXPECT_TRUE(s.isEmpty());

  ScanSetText(u"Q"_qs);
  EXPECT_TRUE(ScanNextChars(s, 3));
  EXPECT_EQ(s, u"Q"_qs);

  ScanSetText(u"ABCDE"_qs);
  EXPECT_TRUE(ScanNextChars(s, 0));
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(ScanNextChars(s, 2));
  EXPECT_EQ(s, u"AB"_qs);
  EXPECT_TRUE(ScanNextChars(s, 2147483647));  // the position does not wrap around
  EXPECT_EQ(s, u"CDE"_qs);
  EXPECT_FALSE(ScanNextChars(s, 1));

  ScanSetText(QString());
  EXPECT_TRUE(ScanNextChars(s, 4));
}

TEST(TextScanner, Splitters) {
  struct Case { QString text; QChar ch; QStringList fields; } cases[] = {
      {u"a,,b"_qs, u',', {u"a"_qs, QString(), u"b"_qs}},
      {u",a,"_qs, u',', {QString(), u"a"_qs}},
      {u"mm,cm,inch"_qs, u',', {u"mm"_qs, u"cm"_qs, u"inch"_qs}},
      {u"Checks#Acceptance#1234567890"_qs, u'#', {u"Checks"_qs, u"Acceptance"_qs, u"1234567890"_qs}},
      {u"x"_qs, u',', {u"x"_qs}},
      {QString(), u',', {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(SplitText(c.text, c.ch), c.fields);
  }
  const TCharSet semicolon(u";");
  EXPECT_EQ(SplitTextBySet(u"12;5"_qs, semicolon), (QStringList{u"12"_qs, u"5"_qs}));
  // SplitTextBySet trims blanks and tabs from each field and drops the fields left empty.
  EXPECT_TRUE(SplitTextBySet(u" ; "_qs, semicolon).isEmpty());
  EXPECT_EQ(SplitTextBySet(u" a ;;\tb\t;"_qs, semicolon), (QStringList{u"a"_qs, u"b"_qs}));
  EXPECT_TRUE(SplitTextBySet(QString(), semicolon).isEmpty());
}

TEST(TextScanner, SplittersAndOtherThreadsLeaveTheScanAlone) {
  // The scan position belongs to each thread and SplitText does not touch it. After reading 1, a
  // split here and a whole scan in another thread, the next read still gives 2.
  ScanSetText(u"1;2;3"_qs);
  double v = 0;
  ASSERT_TRUE(ScanNextDouble(v));
  EXPECT_EQ(SplitText(u"x,y"_qs, u','), (QStringList{u"x"_qs, u"y"_qs}));
  std::thread other([] {
    ScanSetText(u"99"_qs);
    double w = 0;
    EXPECT_TRUE(ScanNextDouble(w));
    EXPECT_EQ(w, 99);
  });
  other.join();
  ASSERT_TRUE(ScanNextDouble(v));
  EXPECT_EQ(v, 2);
}

}  // namespace
