/*
 * Reads numbers and fields out of texts. StrToDoubleLoose cleans a text, lets NumberPrefix measure
 * the longest well-formed decimal at its start and passes it to std::from_chars; StrToSingleLoose
 * narrows that result to float. TTextScanner keeps the text, a 1-based cursor and a capped size.
 * Its number readers share nextNumber, which cuts a token at a delimiter set and converts it, and
 * its field readers share fieldUntil. One thread_local scanner backs the Scan* functions, while
 * each splitter builds a scanner of its own.
 */
#include "core/text_scanner.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Integers also stop at ',' because in a real number the comma is a decimal comma and stays inside
// the token.
const TCharSet kNumberDelimiters(u"\t\n\r \"/:;X\\x");
const TCharSet kIntegerDelimiters(u"\t\n\r \"/:;X\\x,");
const TCharSet kWordDelimiters(u" /\\^");

// Length of the longest complete decimal number at the start of s (0 when there is none).
size_t NumberPrefix(std::string_view s) {
  // complete marks the end of the last full number seen: for "1.5e" the mantissa ends at 3 and the
  // bare 'e' adds nothing, so 3 is returned.
  size_t i = 0, complete = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // A sign or a '.' without any digit is no number, so "-." gives 0.
  if (mantissa == 0) return 0;
  complete = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() > 0) complete = i;
  }
  return complete;
}

// One leading '+' is stripped because std::from_chars rejects it, and a second '+' fails. The
// whole token must convert and out-of-range values fail; in both failure cases v is left
// unchanged.
bool ConvertInteger(const QString& token, int32_t& v) {
  const QByteArray a = token.toLatin1();
  std::string_view s(a.constData(), size_t(a.size()));
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  int32_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  v = out;
  return true;
}

// One scanner per thread, shared by every Scan* function on that thread.
thread_local TTextScanner t_scanner;

}  // namespace

TCharSet::TCharSet(std::u16string_view chars) {
  for (char16_t c : chars) {
    // Characters above 255 are dropped, so contains reports them absent.
    if (c < 256) bits_.set(c);
  }
}

void StrToDoubleLoose(const QString& s, double& value, int32_t& errorPosition) {
  value = 0;
  errorPosition = 0;
  // Example: " 1 234,5" cleans to "1234.5", "12." to "12", and "," to an empty text, which gives 0
  // with no error.
  QString t = s;
  t.remove(u' ');
  t.replace(u',', u'.');
  if (t.endsWith(u'.')) t.chop(1);
  if (t.isEmpty()) return;

  // Characters outside Latin-1 become '?' and so stop the number where they stand.
  const QByteArray a = t.toLatin1();
  const std::string_view text(a.constData(), size_t(a.size()));
  const size_t n = NumberPrefix(text);
  if (n < text.size()) {
    // For "12a" the prefix is 2 characters long, so the error position is 3, the 'a'.
    errorPosition = int32_t(n) + 1;
    return;
  }
  std::string_view num = text;
  if (num[0] == '+') num.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold reads as zero; too large to hold cannot be read.
    const size_t e = num.find_first_of("eE");
    // A negative exponent or a plain "0." fraction means underflow: the value stays 0 with no
    // error, while an overflow such as "1e400" reports position 1.
    const bool tiny = e != std::string_view::npos ? num.substr(e + 1).starts_with('-')
                                                  : num.starts_with("0.") || num.starts_with("-0.");
    if (!tiny) errorPosition = 1;
    return;
  }
  if (ec != std::errc() || end != num.data() + num.size()) {
    errorPosition = int32_t(end - text.data()) + 1;
    return;
  }
  value = v;
}

void StrToSingleLoose(const QString& s, float& value, int32_t& errorPosition) {
  double v = 0;
  StrToDoubleLoose(s, v, errorPosition);
  value = 0;
  if (errorPosition != 0) return;
  // Values beyond float range, such as 1e39, are an error at position 1; values too small for
  // float are not checked here.
  if (std::fabs(v) > double(FLT_MAX)) {
    errorPosition = 1;
    return;
  }
  value = float(v);
}

QString TrimBlanksAndControls(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return s.mid(b, e - b);
}

// --- The scanner ---------------------------------------------------------------------------

void TTextScanner::setText(const QString& s) {
  text_ = s;
  pos_ = 1;
  // The cap keeps size_ + 1, the end position, within int32_t.
  size_ = int32_t(std::min<qsizetype>(s.size(), std::numeric_limits<int32_t>::max() - 1));
}

template <class T, class Convert>
bool TTextScanner::nextNumber(T& v, const TCharSet& delimiters, Convert convert) {
  // Blanks are skipped up to, not past, the last character. A delimiter at the cursor fails
  // without moving it, so after an empty field every later call fails at the same spot until
  // another method moves the cursor.
  if (size_ == 0 || pastEnd()) return false;
  while (pos_ < size_ && text_[pos_ - 1] == u' ') ++pos_;
  if (delimiters.contains(text_[pos_ - 1])) return false;
  const int32_t start = pos_;
  while (pos_ <= size_ && !delimiters.contains(text_[pos_ - 1])) ++pos_;
  const QString token = text_.mid(start - 1, pos_ - start);
  T out{};
  const bool ok = convert(token, out);
  if (pos_ <= size_) {      // stopped on a delimiter: consume it only when the number was read
    // On a failed conversion the token is consumed but the delimiter is not: for "ab;3" the cursor
    // stops on the ';'.
    if (!ok) return false;
    ++pos_;
  } else {
    pos_ = size_ + 1;
  }
  if (ok) v = out;
  return ok;
}

bool TTextScanner::nextSingle(float& v) {
  // For reals a ',' stays in the token and StrToDoubleLoose reads it as a point, so "1,5" gives
  // 1.5.
  return nextNumber(v, kNumberDelimiters, [](const QString& t, float& out) {
    int32_t err = 0;
    StrToSingleLoose(t, out, err);
    return err == 0;
  });
}

bool TTextScanner::nextDouble(double& v) {
  return nextNumber(v, kNumberDelimiters, [](const QString& t, double& out) {
    int32_t err = 0;
    StrToDoubleLoose(t, out, err);
    return err == 0;
  });
}

bool TTextScanner::nextInteger(int32_t& v) {
  return nextNumber(v, kIntegerDelimiters, ConvertInteger);
}

bool TTextScanner::nextChars(QString& s, int32_t n) {
  s.clear();
  if (n <= 0 || size_ == 0) return true;
  if (pastEnd()) return false;
  // mid clips at the end, so fewer than n characters may come back; the cursor still moves by n,
  // capped at the int32_t maximum, so a request reaching the end leaves the cursor past it.
  s = text_.mid(pos_ - 1, n);
  pos_ = int32_t(std::min<int64_t>(int64_t(pos_) + n, std::numeric_limits<int32_t>::max()));
  return true;
}

template <class IsDelimiter>
QString TTextScanner::fieldUntil(IsDelimiter isDelimiter) {
  if (size_ == 0 || pastEnd()) return {};
  int32_t i = pos_;
  while (i <= size_ && !isDelimiter(text_[i - 1])) ++i;
  const QString field = text_.mid(pos_ - 1, i - pos_);
  pos_ = i <= size_ ? i + 1 : size_ + 1;
  return field;
}

QString TTextScanner::fieldTo(QChar ch) {
  return fieldUntil([ch](QChar c) { return c == ch; });
}

bool TTextScanner::fieldToFlag(QString& s, QChar ch) {
  s.clear();
  // Returns false only once the cursor is past the end; an empty text returns true without moving.
  if (size_ == 0) return true;
  if (pastEnd()) return false;
  s = fieldTo(ch);
  return true;
}

QString TTextScanner::fieldToSet(const TCharSet& set) {
  return fieldUntil([&set](QChar c) { return set.contains(c); });
}

QString TTextScanner::wordTo() {
  return fieldToSet(kWordDelimiters);
}

// --- The shared cursor -----------------------------------------------------------------------

void ScanSetText(const QString& s) { t_scanner.setText(s); }
bool ScanNextSingle(float& v) { return t_scanner.nextSingle(v); }
bool ScanNextDouble(double& v) { return t_scanner.nextDouble(v); }
bool ScanNextInteger(int32_t& v) { return t_scanner.nextInteger(v); }
bool ScanNextChars(QString& s, int32_t n) { return t_scanner.nextChars(s, n); }
QString ScanFieldTo(QChar ch) { return t_scanner.fieldTo(ch); }
bool ScanFieldToFlag(QString& s, QChar ch) { return t_scanner.fieldToFlag(s, ch); }
QString ScanFieldToSet(const TCharSet& set) { return t_scanner.fieldToSet(set); }
QString ScanWordTo() { return t_scanner.wordTo(); }

// --- Splitters -------------------------------------------------------------------------------

QStringList SplitText(const QString& text, QChar ch) {
  QStringList out;
  // fieldToFlag on an empty text returns true without moving, so the loop below would never end.
  // For "a,,b," split on ',' the fields are "a", "" and "b".
  if (text.isEmpty()) return out;
  TTextScanner scan;
  scan.setText(text);
  QString field;
  while (scan.fieldToFlag(field, ch)) out.append(field);
  return out;
}

QStringList SplitTextBySet(const QString& text, const TCharSet& set) {
  QStringList out;
  TTextScanner scan;
  scan.setText(text);
  // Each fieldToSet call consumes a delimiter or moves to the end; for " a ; ;b" split on ';' the
  // trimmed fields are "a" and "b".
  while (!text.isEmpty() && scan.position() <= text.size()) {
    const QString field = TrimBlanksAndControls(scan.fieldToSet(set));
    if (!field.isEmpty()) out.append(field);
  }
  return out;
}
