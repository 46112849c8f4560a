/*
 * Turns measured-data exports into curves. ReadMeasuredDataLines splits a size-limited file into
 * Latin-1 lines. ReadVemraDataFile walks those lines block by block into TVemraData records, and
 * TMC2StringList looks up tags and the BEGIN_DATA to END_DATA point block in the lines of one MC2
 * scan. Parse errors are thrown as EVemraError; NactiVemraACTI and GetData report the error
 * instead and return nullptr or an empty curve. StrToFloatDot and UnitCode parse numbers strictly,
 * the scanner more loosely, and the Blanked helpers compare lines as if codes 0 to 9 were blanks
 * without building a new string.
 */
#include "import/curve_files.h"

#include "core/clock.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "core/text_scanner.h"
#include "geometry/text_routines.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

// Every VEMRA_Data parse error carries the offending line in its message, and [[noreturn]] lets
// callers use it inside an if without a following return.
[[noreturn]] void VemraLineError(const QString& line) {
  throw EVemraError(Std("Vemra_Data error (" + line + ")"));
}

// A whole word of the scanner converted to a number; false for an empty or bad word.
bool WordNumber(const QString& word, double& v) {
  int32_t err = 0;
  StrToDoubleLoose(word, v, err);
  // StrToDoubleLoose signals failure through err; the isfinite test also refuses words that parse
  // to infinity or NaN.
  return err == 0 && std::isfinite(v);
}

// The unit-code line: one integer, blanks and TABs around it allowed.
int32_t UnitCode(const QString& line) {
  const QByteArray a = TrimBlanksAndControls(line).toLatin1();
  std::string_view s(a.constData(), size_t(a.size()));
  // A single leading '+' is dropped because std::from_chars does not accept one; "+2" gives 2,
  // while "1.0", "2x" or an empty line are refused, since the parse must use up every character.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    throw EVemraError(Std("'" + line + "' is not a valid integer value"));
  }
  return v;
}

}  // namespace

QStringList ReadMeasuredDataLines(const QString& fileName) {
  const QFileInfo info(fileName);
  // A missing path and a directory get the same message.
  if (!info.exists() || info.isDir()) throw EVemraError(Std("File not found: " + fileName));
  if (info.size() > kMaxMeasuredDataFileBytes) {
    throw EVemraError(Std("File is too large for measured data (more than 64 MiB): " + fileName));
  }
  const QByteArray bytes = ReadWholeFile(fileName);
  // The size is checked again on the bytes actually read, as the file can change between the
  // QFileInfo check and the read.
  if (bytes.size() > kMaxMeasuredDataFileBytes) {
    throw EVemraError(Std("File is too large for measured data (more than 64 MiB): " + fileName));
  }
  QStringList lines;
  const char* p = bytes.constData();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* e = p;
    while (e < end && *e != '\n' && *e != '\r') ++e;
    lines.append(QString::fromLatin1(p, e - p));
    // A CR directly followed by LF counts as one line end, so "a\r\nb\rc\n" gives "a", "b" and
    // "c". After a final line end p equals end, so no empty last line is added, and an empty file
    // gives no lines.
    if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n') ++e;
    p = e + 1;
  }
  return lines;
}

double StrToFloatDot(QStringView s) {
  const QByteArray a = s.trimmed().toLatin1();
  std::string_view t(a.constData(), size_t(a.size()));
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The second '+' test refuses "++1" after the first '+' was stripped. from_chars reports
  // out-of-range text such as "1e999" through ec, and isfinite catches "inf" and "nan", which
  // from_chars accepts.
  if (t.empty() || t[0] == '+' || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) {
    throw EVemraError(Std("'" + s.toString() + "' is not a valid floating point value"));
  }
  return v;
}

namespace {

// Codes 0 to 9, TAB included, are skipped only at the start; the same codes later in the line are
// compared as blanks by Blanked.
QStringView WithoutLeadingControls(QStringView s) {
  qsizetype b = 0;
  while (b < s.size() && s[b].unicode() <= 9) ++b;
  return s.mid(b);
}

char16_t Blanked(QChar c) { return c.unicode() <= 9 ? u' ' : c.unicode(); }

}  // namespace

bool BlankedEquals(QStringView line, QStringView text) {
  const QStringView s = WithoutLeadingControls(line);
  // Sizes are compared after the leading codes are dropped, so "\tEND_DATA" matches "END_DATA" but
  // "END_DATA\t" does not, because its TAB counts as a trailing blank.
  if (s.size() != text.size()) return false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (Blanked(s[i]) != text[i].unicode()) return false;
  }
  return true;
}

bool BlankedFirstWordIs(QStringView line, QStringView word) {
  const QStringView s = WithoutLeadingControls(line);
  qsizetype end = 0;
  while (end < s.size() && Blanked(s[end]) != u' ') ++end;
  // The first word ends at the first blank or code 0 to 9; a line without one is compared whole.
  return s.left(end) == word;
}

// --- TVemraData ------------------------------------------------------------------------------

TZareni TVemraData::GetRadiation() const {
  if (Zareni.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0) return X;
  if (Zareni.compare(QLatin1String("CO60"), Qt::CaseInsensitive) == 0) return Co60;
  if (Zareni.compare(QLatin1String("ELECTRONS"), Qt::CaseInsensitive) == 0) return elektrony;
  return Cs137;
}

std::unique_ptr<TVemraList> ReadVemraDataFile(const QString& fileName) {
  QStringList lines = ReadMeasuredDataLines(fileName);
  // Blank lines after the last block are no block.
  while (!lines.isEmpty() && TrimBlanksAndControls(lines.back()).isEmpty()) lines.removeLast();

  qsizetype next = 0;
  // Every read goes through nextLine, so a block cut short anywhere throws the end-of-file error
  // rather than indexing past the list. The flag chooses whether control characters are turned
  // into blanks.
  auto nextLine = [&](bool toBlanks) -> QString {
    if (next >= lines.size()) throw EVemraError("Vemra_Data error (end of file before EOG)");
    const QString& line = lines[next++];
    return toBlanks ? ControlCharsToBlanks(line) : line;
  };

  // An empty file fails here, with empty parentheses in the message.
  if (lines.isEmpty() || ControlCharsToBlanks(lines[0]) != QLatin1String("VEMRA_Data")) {
    VemraLineError(lines.isEmpty() ? QString() : lines[0]);
  }
  next = 1;
  auto list = std::make_unique<TVemraList>();
  TTextScanner scan;
  // Each pass reads one block: unit line, curve line, SSD line, unit-code line, then point lines
  // up to EOG.
  while (next < lines.size()) {
    auto d = std::make_unique<TVemraData>();

    const QString unitLine = nextLine(true);
    scan.setText(unitLine);
    d->NazevOzarovace = scan.wordTo();
    d->Zareni = scan.wordTo();
    float e = 0;
    if (!scan.nextSingle(e)) VemraLineError(unitLine);
    d->Energie = e;

    const QString curveLine = nextLine(true);
    scan.setText(curveLine);
    d->ID_Krivky = scan.wordTo();
    float sx = 0, sy = 0;
    if (!scan.nextSingle(sx) || !scan.nextSingle(sy)) VemraLineError(curveLine);
    d->SizeXAsRead = sx;
    d->SizeYAsRead = sy;
    // Each jaw gets half the field size, rounded: a size of 100 gives X1 = X2 = 50.
    d->RozmeryPole.X1 = d->RozmeryPole.X2 = Round(double(sx) * 5 / 10);
    d->RozmeryPole.Y1 = d->RozmeryPole.Y2 = Round(double(sy) * 5 / 10);
    // Depth and off-axis distance are optional words, but when present they must be numbers; the
    // off-axis value is stored in tenths, so 2.5 becomes 25.
    const QString depthWord = scan.wordTo();
    if (!depthWord.isEmpty()) {
      double v = 0;
      if (!WordNumber(depthWord, v)) VemraLineError(curveLine);
      d->DepthAsRead = v;
      d->h = Round(v);
    }
    const QString offAxisWord = scan.wordTo();
    if (!offAxisWord.isEmpty()) {
      double v = 0;
      if (!WordNumber(offAxisWord, v)) VemraLineError(curveLine);
      d->oa = Round(v * 10);
    }

    const QString ssdLine = nextLine(true);
    scan.setText(ssdLine);
    float ssd = 0;
    if (!scan.nextSingle(ssd)) VemraLineError(ssdLine);
    d->SSDAsRead = ssd;
    d->SSD = Round(ssd);
    d->Klin = scan.wordTo();

    // The code line is passed raw because UnitCode trims blanks and control characters itself.
    const QString codeLine = nextLine(false);
    const int32_t code = UnitCode(codeLine);
    if (code < 0 || code > 2) VemraLineError(codeLine);
    // Code 0 multiplies positions by 10, code 1 keeps them and code 2 multiplies by 0.1, so with
    // code 0 a position of 1.5 becomes 15 mm.
    const double toMm = code == 0 ? 10.0 : code == 1 ? 1.0 : 0.1;

    for (;;) {
      const QString line = nextLine(true);
      // The end marker is compared exactly, so "EOG " with a trailing blank is scanned as a point
      // line and fails.
      if (line == QLatin1String("EOG")) break;
      scan.setText(line);
      float p = 0, v = 0;
      if (!scan.nextSingle(p) || !scan.nextSingle(v)) VemraLineError(line);
      d->Krivka.push_back({double(p) * toMm, double(v)});
    }
    list->Add(std::move(d));
  }
  return list;
}

std::unique_ptr<TVemraList> NactiVemraACTI(const QString& fileName) {
  try {
    return ReadVemraDataFile(fileName);
  } catch (const std::exception& e) {
    // Any std::exception from reading is reported once and turned into nullptr.
    ReportError("Unit", "XTypyProDozimData", "function", "NactiVemraACTI", e.what());
    return nullptr;
  }
}

// --- TMC2StringList --------------------------------------------------------------------------

QString TMC2StringList::GetTAG_String(const QString& TAG) const {
  for (const QString& raw : *this) {
    const qsizetype eq = raw.indexOf(u'=');
    // A line without '=' can match only an empty TAG. Otherwise the key before the first '=' is
    // compared with leading codes dropped, so "\tSSD=1000" matches "SSD"; a later line with the
    // same key is never reached.
    if (eq < 0 ? TAG.isEmpty() : BlankedEquals(QStringView(raw).left(eq), TAG)) {
      const QString line = ControlCharsToBlanks(raw);
      // The value is everything after the first '=', so "A=b=c" gives "b=c".
      return line.mid(line.indexOf(u'=') + 1);
    }
  }
  return {};
}

TFunkceR TMC2StringList::GetDataOrThrow() const {
  TFunkceR out;
  qsizetype i = 0;
  while (i < size() && !BlankedEquals(at(i), u"BEGIN_DATA")) ++i;
  // A scan without BEGIN_DATA has no block, which gives an empty result rather than an error.
  if (i == size()) return out;
  TTextScanner scan;
  for (++i;; ++i) {
    if (i >= size()) throw EVemraError("Measured data error (END_DATA missing)");
    const bool end = BlankedEquals(at(i), u"END_DATA");
    // The loop ends only at END_DATA after at least one point; running off the list throws
    // instead.
    if (end && !out.empty()) break;
    // The line right after BEGIN_DATA is always a data line.
    if (end) throw EVemraError("Measured data error (END_DATA)");
    const QString line = ControlCharsToBlanks(at(i));
    scan.setText(line);
    float p = 0, v = 0;
    if (!scan.nextSingle(p) || !scan.nextSingle(v)) throw EVemraError(Std("Measured data error (" + line + ")"));
    out.push_back({double(p), double(v)});
  }
  return out;
}

TFunkceR TMC2StringList::GetData() const {
  try {
    return GetDataOrThrow();
  } catch (const std::exception& e) {
    ReportClassError("TMC2StringList", "GetData", e.what());
    // A damaged block and a missing one both give an empty curve here; only the error line tells
    // them apart.
    return {};
  }
}

// --- Dates -----------------------------------------------------------------------------------

QString DatumProMC2(double date) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDateTime t = OleToDateTime(date);
  const int m = t.date().month();
  // An invalid OLE date gives month 0, which falls back to "Jan".
  const char* month = m >= 1 && m <= 12 ? kMonths[m - 1] : "Jan";
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(t.date().day(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(month))
      .arg(t.date().year())
      .arg(t.time().hour())
      .arg(t.time().minute())
      .arg(t.time().second());
}
