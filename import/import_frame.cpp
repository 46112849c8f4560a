/*
 * Shared machinery for the curve imports. Fail throws EVemraError, which GuardedImport catches and
 * turns into the data set's error message. ReadableFile sends scanner exports through the machine
 * collection and a conversion to MC2 before any reader sees them. TMC2ScanReader keeps a line
 * cursor and two flags between calls to Next. TMP3Reader shares one line-and-column cursor between
 * whole-line reads and token reads, so their calls can be mixed in any order.
 */
#include "import/import_frame.h"

#include "core/numeric.h"
#include "core/stream.h"
#include "core/text_scanner.h"
#include "geometry/text_routines.h"
#include "import/scanner_export.h"
#include "machines/machine_collection.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace import_frame {

// The text is carried as std::string, and what() gives it back to MessageOf.
void Fail(const QString& message) { throw EVemraError(message.toStdString()); }

QString MessageOf(const std::exception& e) { return QString::fromStdString(e.what()); }

QString Fixed1(double v) { return QString::number(v, 'f', 1); }

QString Whole(double v) { return QString::number(v, 'f', 0); }

// For 100x200, 2*100*200/300 = 133.3, giving 133. A sum of zero or less, or NaN, fails.
int32_t EquivalentSquare(double a, double b) {
  if (!(a + b > 0)) Fail(QStringLiteral("Field size %1 x %2 mm has no area").arg(a).arg(b));
  return Round(2 * a * b / (a + b));
}

// A diameter of 100 gives 1.7725 * 0.5 * 100 = 88.6, giving 89.
int32_t EquivalentSquareOfCircle(double d) { return Round(std::sqrt(std::numbers::pi) * 0.5 * d); }

QString ReadableFile(const QString& file, TTypExperDat& kind, const QString& owner, const QString& svazek) {
  // Only SUN exports are converted. kind is updated so the caller then takes the MC2 path.
  if (kind != SUN) return file;
  QString converted = ConvertScannerExport(file, owner, svazek);
  kind = PTW_MC2;
  return converted;
}

QString ConvertScannerExport(const QString& file, const QString& owner, const QString& svazek) {
  const std::unique_ptr<TKolekceOzarovacu> machines = NacteniKolekceOzarovacu();
  if (!machines) {
    Fail(QStringLiteral("The machine collection cannot be read, so the wedges of the scanner export ") + file +
         QStringLiteral(" cannot be named"));
  }
  const TOzrJednotka* unit = nullptr;
  // The first machine whose name matches exactly supplies the unit. With no match, unit stays null
  // and is still passed to the conversion.
  for (int32_t i = 0; i < machines->Count(); ++i) {
    const TXOzarovac* m = machines->Ozarovac(i);
    if (m && m->Nazev == owner) {
      unit = m->GetSvazek(svazek);
      break;
    }
  }
  const QString mc2 = PrevodSUNnaMC2(file, QString(), true, unit);
  // An empty name from the conversion counts as failure.
  if (mc2.isEmpty()) Fail(QStringLiteral("The scanner export ") + file + QStringLiteral(" could not be converted"));
  return mc2;
}

// --- MC2 -------------------------------------------------------------------------------------

namespace {

QStringView FirstWord(const QString& s) {
  const qsizetype blank = s.indexOf(u' ');
  return blank < 0 ? QStringView(s) : QStringView(s).left(blank);
}

}  // namespace

// The cursor starts at the header line, with reading continuing from the second line.
TMC2ScanReader::TMC2ScanReader(QStringList lines) : lines_(std::move(lines)) {
  if (!lines_.isEmpty()) current_ = lines_[0];
}

bool TMC2ScanReader::HasHeader() const { return !lines_.isEmpty() && lines_[0] == QLatin1String("BEGIN_SCAN_DATA"); }

TMC2ScanReader::Result TMC2ScanReader::Next(int32_t& n, TMC2StringList& scan) {
  scan.clear();
  // After a scan, only the very next line is tested for END_SCAN_DATA. Before the first scan, the
  // search starts at the header line itself.
  if (afterScan_) {
    if (next_ >= lines_.size()) return TooShort;
    current_ = ControlCharsToBlanks(lines_[next_++]);
    if (current_ == QLatin1String("END_SCAN_DATA")) return Done;
  }
  while (FirstWord(current_) != QLatin1String("BEGIN_SCAN")) {
    if (next_ >= lines_.size()) return TooShort;
    current_ = ControlCharsToBlanks(lines_[next_++]);
  }
  TTextScanner number;
  // The scan number is read after the ten characters of "BEGIN_SCAN", so "BEGIN_SCAN  3" gives 3.
  number.setText(current_.mid(10));
  if (!number.nextInteger(n)) return NoScanNumber;
  // If the file ends in the loop below, this flag stays true for EndedInsideScan.
  insideScan_ = true;
  for (;;) {
    if (next_ >= lines_.size()) return TooShort;
    const QString& raw = lines_[next_++];
    // Lines are stored as they stand; control characters are blanked only for the END_SCAN test.
    scan.append(raw);
    if (BlankedFirstWordIs(raw, u"END_SCAN")) break;
  }
  insideScan_ = false;
  afterScan_ = true;
  return ScanRead;
}

// --- MP3 -------------------------------------------------------------------------------------

TMP3Reader::TMP3Reader(QStringList lines) : lines_(std::move(lines)) {}

bool TMP3Reader::HasHeader() const { return !lines_.isEmpty() && lines_[0] == QLatin1String("BEGIN_EXPORT"); }

bool TMP3Reader::NextLine(QString& line) {
  // A line partly consumed by token reads is finished first, so a token read followed by NextLine
  // does not return the rest of the old line.
  if (col_ > 0) SkipRestOfLine();
  if (line_ >= lines_.size()) return false;
  line = lines_[line_++];
  return true;
}

bool TMP3Reader::IsEndGroup(const QString& line) {
  return QStringView(line).left(21).compare(QLatin1String("END_GROUP"), Qt::CaseInsensitive) == 0;
}

TMP3Header TMP3Reader::ParseHeader(const QString& line) {
  TMP3Header h;
  h.Line = line;
  // The name is the first 21 characters, and the type is the first blank-delimited word after
  // them.
  h.Name = line.left(21);
  QString rest = line.mid(21);
  qsizetype i = 0;
  while (i < rest.size() && rest[i] == u' ') ++i;
  qsizetype e = i;
  while (e < rest.size() && rest[e] != u' ') ++e;
  h.Type = rest.mid(i, e - i);
  TTextScanner scan;
  scan.setText(rest.mid(e));
  float unused = 0;
  int32_t unusedInt = 0;
  int field = 0;
  // field counts from 1, so the message names the header field that failed.
  auto integer = [&](int32_t& v) {
    ++field;
    if (!scan.nextInteger(v)) Fail(QStringLiteral("MP3 data error - field %1 of the header is not a number: ").arg(field) + line);
  };
  auto single = [&](float& v) {
    ++field;
    if (!scan.nextSingle(v)) Fail(QStringLiteral("MP3 data error - field %1 of the header is not a number: ").arg(field) + line);
  };
  // The ten fields are read in file order. The third and ninth are read only to keep the position
  // and are then discarded.
  integer(h.Radiation);
  integer(h.SSD);
  single(unused);
  integer(h.Accessory);
  integer(h.Size5);
  integer(h.Size6);
  single(h.Energy);
  integer(h.Depth);
  integer(unusedInt);
  integer(h.N);
  return h;
}

QStringView TMP3Reader::NextToken(const char* what) {
  for (;;) {
    if (line_ >= lines_.size()) Fail(QStringLiteral("MP3 data error - the file ends before ") + QLatin1String(what));
    const QString& l = lines_[line_];
    while (col_ < l.size() && (l[col_] == u' ' || l[col_] == u'\t')) ++col_;
    if (col_ < l.size()) {
      const qsizetype start = col_;
      while (col_ < l.size() && l[col_] != u' ' && l[col_] != u'\t') ++col_;
      return QStringView(l).mid(start, col_ - start);
    }
    // An exhausted line moves the cursor to the start of the next one, so tokens are read across
    // line ends.
    ++line_;
    col_ = 0;
  }
}

double TMP3Reader::NextNumber(const char* what) {
  const QStringView t = NextToken(what);
  try {
    // A conversion failure is rethrown with a message naming `what`.
    return StrToFloatDot(t.toString());
  } catch (const EVemraError&) {
    Fail(QStringLiteral("MP3 data error - ") + QLatin1String(what) + QStringLiteral(" is not a number: ") + t.toString());
    return 0;
  }
}

int32_t TMP3Reader::NextInteger(const char* what) {
  const QStringView t = NextToken(what);
  const QByteArray a = t.toLatin1();
  std::string_view s(a.constData(), size_t(a.size()));
  // A leading plus is removed first. The whole token must then be consumed, so "+7" gives 7 and
  // "12a" fails.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    Fail(QStringLiteral("MP3 data error - ") + QLatin1String(what) + QStringLiteral(" is not a whole number: ") + t.toString());
  }
  return v;
}

void TMP3Reader::SkipRestOfLine() {
  // Moves to the next line whatever the column; at the end of the file only the column is reset.
  if (line_ < lines_.size()) ++line_;
  col_ = 0;
}

std::vector<std::pair<int32_t, int32_t>> TMP3Reader::ReadPoints(int32_t n) {
  if (n < 0) Fail(QStringLiteral("MP3 data error - negative number of points %1").arg(n));
  // Points are read one by one: a count is never trusted for an allocation.
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = NextInteger("the end of the point list");
    const int32_t v = NextInteger("the end of the point list");
    points.emplace_back(p, v);
  }
  return points;
}

QString MP3WedgeCode(int32_t radiation, int32_t accessory) {
  // Radiation 2 marks electrons.
  if (accessory <= 0) return QStringLiteral("None");
  return (radiation == 2 ? QStringLiteral("Apl") : QStringLiteral("w")) + QString::number(accessory);
}

}  // namespace import_frame
