#pragma once
// Cutting texts from users, configuration files, measured-data exports and DICOM strings into
// numbers and fields: two tolerant number converters (decimal comma, stray blanks), a scanner
// that walks one text and returns the next number, field, word or run of characters, and two
// splitters that turn a text into a list of fields.
//
// The Scan* functions share one cursor per thread: starting a scan abandons the one under way
// on that thread. The splitters use a cursor of their own and leave the shared one alone.

#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <string_view>

// A set of characters; only characters 0..255 can belong to it.
class TCharSet {
 public:
  TCharSet() = default;
  TCharSet(std::u16string_view chars);  // NOLINT: a set is naturally written as its characters
  bool contains(QChar c) const { return c.unicode() < 256 && bits_[c.unicode()]; }

 private:
  std::bitset<256> bits_;
};

// Blanks (U+0020 only) are removed, every ',' becomes '.', one trailing '.' is dropped, and the
// rest is read as a decimal number (sign, digits with at most one '.', exponent) regardless of
// the locale. errorPosition is 0 when the whole text was read, otherwise the 1-based position
// in the cleaned text of the first character that cannot be read (value then 0). An empty text
// gives 0 with error position 0.
void StrToDoubleLoose(const QString& s, double& value, int32_t& errorPosition);
// The same, in single precision (a value beyond its range is an error).
void StrToSingleLoose(const QString& s, float& value, int32_t& errorPosition);

// Characters 0..32 trimmed from both ends.
QString TrimBlanksAndControls(const QString& s);

// One scan over one text. Positions are 1-based; size + 1 means the end is reached.
class TTextScanner {
 public:
  void setText(const QString& s);
  int32_t position() const { return pos_; }

  bool nextSingle(float& v);
  bool nextDouble(double& v);
  bool nextInteger(int32_t& v);
  bool nextChars(QString& s, int32_t n);
  QString fieldTo(QChar ch);
  bool fieldToFlag(QString& s, QChar ch);
  QString fieldToSet(const TCharSet& set);
  QString wordTo();

 private:
  template <class T, class Convert>
  bool nextNumber(T& v, const TCharSet& delimiters, Convert convert);
  template <class IsDelimiter>
  QString fieldUntil(IsDelimiter isDelimiter);
  bool pastEnd() const { return pos_ > size_; }

  QString text_;
  int32_t pos_ = 1;
  int32_t size_ = 0;
};

// The shared cursor of the calling thread.
void ScanSetText(const QString& s);
bool ScanNextSingle(float& v);
bool ScanNextDouble(double& v);
bool ScanNextInteger(int32_t& v);
bool ScanNextChars(QString& s, int32_t n);
QString ScanFieldTo(QChar ch);
bool ScanFieldToFlag(QString& s, QChar ch);
QString ScanFieldToSet(const TCharSet& set);
QString ScanWordTo();

// The fields of `text` between the characters `ch`: empty fields inside and at the start stay,
// a `ch` at the very end adds no empty field. An empty text gives no fields.
QStringList SplitText(const QString& text, QChar ch);
// The fields between characters of `set`, each trimmed of characters 0..32; empty fields left out.
QStringList SplitTextBySet(const QString& text, const TCharSet& set);
