/*
 * Converts a tab-separated scanner export into an MC2 scan file. PrevodSUNnaMC2 checks the input
 * and output names, reads the scan count and cuts the lines between BEGIN SCAN and END SCAN into
 * scans. ParseScan gathers each scan's header items and its single dose table into a Scan.
 * WriteScan then picks the curve type, writes a fixed block of tags through Writer, sorts or trims
 * the rows and writes positions in millimetres. Writer only collects bytes, and the file is
 * written once after every scan is done, so an exception while converting leaves the file
 * unwritten.
 */
#include "import/scanner_export.h"

#include "core/accessories.h"
#include "core/clock.h"
#include "core/desktop.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "core/text_scanner.h"
#include "import/curve_files.h"
#include "machines/treatment_unit.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace scanner_export {

namespace {

// v rounded to `digits` significant digits, in fixed notation with `decimals` decimals.
std::string FixedAfterSignificant(double v, int digits, int decimals) {
  // Infinite or NaN values are refused here; to_chars would otherwise write them as text that is
  // no number.
  if (!std::isfinite(v)) throw EVemraError("A number of the scan cannot be written");
  char buf[400];
  // Rounding to significant digits is done by printing in scientific notation with digits-1
  // decimals and reading the text back. For example, 1234.5678 with 5 digits prints as 1.2346e+03,
  // reads back as 1234.6 and is then written as 1234.60.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  double rounded = 0;
  std::from_chars(buf, r.ptr, rounded);
  r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) throw EVemraError("A number of the scan cannot be written");
  std::string s(buf, r.ptr);
  // A text made only of '-', '0' and '.' is a negative zero, such as -0.004 written as -0.00, so
  // the sign is dropped.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

std::string Fixed2(double v) { return FixedAfterSignificant(v, 5, 2); }
std::string Fixed10(double v) { return FixedAfterSignificant(v, 10, 10); }

}  // namespace scanner_export

namespace {

using scanner_export::Fixed10;
using scanner_export::Fixed2;

// Every label and scan type of the export is compared without regard to case.
bool Same(QStringView a, QLatin1String b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The whole line is split on every call, and an index past the last field gives an empty text.
QString Field(const QString& line, int i) {
  const QStringList f = line.split(u'\t');
  return i < f.size() ? f[i] : QString();
}

// Restores the cursor on every way out.
class BusyCursor {
 public:
  BusyCursor() { Desktop().SetBusyCursor(true); }
  ~BusyCursor() { Desktop().SetBusyCursor(false); }
};

// Beeps and shows the text in a message box; each caller then returns an empty name.
void Refuse(const QString& text) {
  Desktop().Beep();
  VmRMessageBox(text, QString(), 0, 0, -1, -1);
}

// One dose-table row, taken from fields 1 to 4 of the line; field 0 is not used.
struct Row {
  double X = 0, Y = 0, Z = 0;  // as read, in the unit of the scan
  // The value as a number; it is used only when a row is interpolated at the surface.
  double V = 0;
  QString Value;  // the measured value as written in the export
};

enum class CurveType { PDD, Inplane, Crossplane };

struct Scan {
  // Millimetres per unit of the scan: 10 for cm, 25.4 for inch and 1 otherwise.
  double unit = 1;
  QString scanType, linac, beamType = QStringLiteral("Photon"), energy = QStringLiteral("0");
  // When the scan has no SSD item this stays empty, and an empty SSD tag is written.
  std::optional<double> ssd;
  QString wedgeType, wedgeAngle = QStringLiteral("0");
  double sizeX = 0, sizeY = 0;
  std::vector<Row> rows;
};

// The value of the first line of the scan whose first field is `label` (or, with prefix > 0,
// whose first `prefix` characters are the label); nullptr-like empty optional when none.
std::optional<qsizetype> FindItem(const QStringList& lines, QLatin1String label, int prefix = 0) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    // Without a prefix, the first field up to the first tab must equal the label. With a prefix,
    // only that many leading characters are compared.
    const bool hit = prefix > 0 ? Same(QStringView(l).left(prefix), label) : Same(QStringView(l).left(l.indexOf(u'\t') < 0 ? l.size() : l.indexOf(u'\t')), label);
    if (hit) return i;
  }
  return std::nullopt;
}

Scan ParseScan(const QStringList& lines) {
  Scan s;
  // Returns the second field of the first line that carries the label, or nothing. An absent item
  // leaves the Scan default in place.
  auto item = [&](QLatin1String label, int prefix = 0) -> std::optional<QString> {
    const auto i = FindItem(lines, label, prefix);
    if (!i) return std::nullopt;
    return Field(lines[*i], 1);
  };
  if (auto u = item(QLatin1String("Measurement Unit"))) {
    const QString t = u->trimmed();
    s.unit = Same(t, QLatin1String("cm")) ? 10.0 : Same(t, QLatin1String("inch")) ? 25.4 : 1.0;
  }
  if (auto v = item(QLatin1String("Summary Scan Type"))) s.scanType = v->trimmed();
  if (auto v = item(QLatin1String("Delivery System"))) s.linac = *v;
  if (auto v = item(QLatin1String("Summary Beam Type"))) s.beamType = *v;
  if (auto v = item(QLatin1String("Summary Energy (MV/MeV)"))) s.energy = *v;
  // 26 is the length of the label, so the line only has to start with it.
  if (auto v = item(QLatin1String("Source to Surface Distance"), 26)) s.ssd = StrToFloatDot(*v);
  if (auto v = item(QLatin1String("Summary Wedge Type"))) s.wedgeType = *v;
  if (auto v = item(QLatin1String("Summary Wedge Angle (degrees)"))) s.wedgeAngle = *v;
  // 19 is the length of the label. The Y size is read from the very next line, so the two items
  // must stand one after the other.
  const auto fx = FindItem(lines, QLatin1String("Summary FieldSize X"), 19);
  if (!fx || *fx + 1 >= lines.size()) throw EVemraError("A scan without its field size");
  s.sizeX = StrToFloatDot(Field(lines[*fx], 1));
  s.sizeY = StrToFloatDot(Field(lines[*fx + 1], 1));

  // Exactly one dose table.
  qsizetype begin = -1;
  // The whole scan is searched, so a second table is refused rather than ignored.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (Same(QStringView(lines[i]).left(16), QLatin1String("BEGIN DOSE TABLE"))) {
      if (begin >= 0) throw EVemraError("A scan with more than one dose table");
      begin = i;
    }
  }
  if (begin < 0) throw EVemraError("A scan without a dose table");
  // Data rows start three lines after BEGIN DOSE TABLE. Scan lines that end before END DOSE TABLE
  // fail.
  for (qsizetype i = begin + 3;; ++i) {
    if (i >= lines.size()) throw EVemraError("A dose table without its end");
    // Fields 1 to 5 of the row, cut without copying the line.
    const QStringView line(lines[i]);
    QStringView f[5];
    qsizetype start = 0;
    int nf = 0;
    // At most five fields are cut. The loop stops early when no tab follows, so nf counts the
    // fields actually present.
    while (nf < 5) {
      const qsizetype tab = line.indexOf(u'\t', start);
      f[nf++] = line.mid(start, (tab < 0 ? line.size() : tab) - start);
      if (tab < 0) break;
      start = tab + 1;
    }
    // The end marker is checked in field 0 before the five-field check, so it may stand alone on
    // its line.
    if (Same(f[0], QLatin1String("END DOSE TABLE"))) break;
    if (nf < 5) throw EVemraError("A dose-table row without five fields");
    Row r;
    r.X = StrToFloatDot(f[1]);
    r.Y = StrToFloatDot(f[2]);
    r.Z = StrToFloatDot(f[3]);
    r.V = StrToFloatDot(f[4]);
    // The text is kept so that the value is written exactly as exported.
    r.Value = f[4].toString();
    s.rows.push_back(std::move(r));
  }
  return s;
}

double Coordinate(const Row& r, CurveType t) {
  // Depth scans run along Z, crossplane profiles along X and inplane profiles along Y.
  return t == CurveType::PDD ? r.Z : t == CurveType::Crossplane ? r.X : r.Y;
}

// Sorted by the scan coordinate (equal coordinates keep their order); of neighbours whose
// coordinates differ by 0.001 or less only the last one stays.
void SortAndDropRepeats(std::vector<Row>& rows, CurveType t) {
  // stable_sort keeps the file order of rows with equal coordinates, so among them the last one in
  // the file is the one kept below.
  std::stable_sort(rows.begin(), rows.end(),
                   [t](const Row& a, const Row& b) { return Coordinate(a, t) < Coordinate(b, t); });
  if (rows.size() < 2) return;
  std::vector<Row> kept;
  kept.reserve(rows.size());
  kept.push_back(std::move(rows.back()));
  // Walks from the end and compares each row with the last row kept, not with its neighbour.
  // Coordinates 0, 0.0005, 0.001 and 0.0015 keep only 0.0015, since each of the others lies within
  // 0.001 of it. The list is then reversed to ascend again.
  for (size_t i = rows.size() - 1; i-- > 0;) {
    if (std::fabs(Coordinate(kept.back(), t) - Coordinate(rows[i], t)) <= 0.001) continue;
    kept.push_back(std::move(rows[i]));
  }
  std::reverse(kept.begin(), kept.end());
  rows = std::move(kept);
}

// Negative depths are cut away: rows before the surface go, and the last of them becomes a
// row at depth 0 with the value interpolated toward the first row below the surface.
void CutAtSurface(std::vector<Row>& rows) {
  // Trace with Z -2, -1, 3 and V 10, 20, 50. The row at -2 is passed over, because -1 is still not
  // below the surface. The row at -1 becomes Z 0 with V 20 + 1*(50-20)/4 = 27.5. The loop then
  // stops at that row, and the single row before it is erased.
  size_t first = 0;
  while (first < rows.size() && rows[first].Z < 0) {
    // A negative row with no row after it means that no depth of the scan reaches the surface.
    if (first + 1 >= rows.size()) throw EVemraError("A depth scan that ends above the surface");
    const Row& r0 = rows[first];
    const Row& r1 = rows[first + 1];
    // While the next row is not below the surface, the current row is only dropped. A next row at
    // exactly 0 stops the loop there and is kept as it is.
    if (r1.Z <= 0) {
      ++first;
      continue;
    }
    Row cut;
    cut.X = r0.X;
    cut.Y = r0.Y;
    cut.Z = 0.0;
    cut.V = r0.V + (-r0.Z) * (r1.V - r0.V) / (r1.Z - r0.Z);
    // The new row has no exported text, so its value is written with ten decimals.
    cut.Value = QString::fromStdString(Fixed10(cut.V));
    rows[first] = std::move(cut);
  }
  rows.erase(rows.begin(), rows.begin() + ptrdiff_t(first));
}

// The code of the unit's first wedge of the kind and angle, or the angle text.
QString WedgeValue(const Scan& s, int32_t a, const TOzrJednotka* unit) {
  // An empty wedge type counts as an open field, and an open field keeps the angle text.
  const bool open = s.wedgeType.isEmpty() || s.wedgeType == QLatin1String("Open Field");
  const bool fixed = s.wedgeType == QLatin1String("Fixed Wedge");
  // Codes are looked up only when a unit is given and its radiation is Cs137, Co60 or X.
  if (!open && unit && (unit->Zareni == Cs137 || unit->Zareni == Co60 || unit->Zareni == X)) {
    for (const auto& item : unit->Kliny_Aplikatory.items()) {
      const auto* w = dynamic_cast<const TKlFiltr*>(item.get());
      if (!w) continue;
      // A fixed wedge matches external and internal wedges. Any other wedge type matches dynamic,
      // Zyrawedge and virtual ones.
      const bool kindFits = fixed ? (w->DruhKlinu == Externi || w->DruhKlinu == Interni)
                                  : (w->DruhKlinu == Dynamicky || w->DruhKlinu == Zyrawedge || w->DruhKlinu == Virtualni);
      // The rounded angle must lie within 1 degree of the wedge's angle, and the first match wins.
      if (kindFits && std::fabs(a - w->wa) < 1) return w->Kod;
    }
  }
  return s.wedgeAngle;
}

class Writer {
 public:
  void line(std::string_view s) {
    out_.append(s.data(), qsizetype(s.size()));
    out_.append("\r\n", 2);
  }
  // Tags are written as two tabs, key=value and CR LF. WrittenByConversion looks for the PROGRAM
  // tag in exactly this form.
  void tag(std::string_view key, std::string_view value) {
    out_.append("\t\t", 2);
    out_.append(key.data(), qsizetype(key.size()));
    out_.append('=');
    out_.append(value.data(), qsizetype(value.size()));
    out_.append("\r\n", 2);
  }
  void tag(std::string_view key, const char* value) { tag(key, std::string_view(value)); }
  void tag(std::string_view key, const std::string& value) { tag(key, std::string_view(value)); }
  // Texts are converted to Latin-1 before they are written.
  void tag(std::string_view key, const QString& value) {
    const QByteArray v = value.toLatin1();
    tag(key, std::string_view(v.constData(), size_t(v.size())));
  }
  // Data rows are three tabs, the position, two tabs and the value text.
  void row(const std::string& position, const QString& value) {
    out_.append("\t\t\t", 3);
    out_.append(position.data(), qsizetype(position.size()));
    out_.append("\t\t", 2);
    out_.append(value.toLatin1());
    out_.append("\r\n", 2);
  }
  QByteArray& bytes() { return out_; }

 private:
  QByteArray out_;
};

void WriteScan(Writer& w, int n, Scan& s, bool rezatHD, const TOzrJednotka* unit) {
  CurveType type;
  bool diagonal = false;
  if (Same(s.scanType, QLatin1String("Depth Scan"))) {
    type = CurveType::PDD;
  } else if (Same(s.scanType, QLatin1String("Crossline")) || Same(s.scanType, QLatin1String("Inline")) ||
             Same(s.scanType, QLatin1String("Profile at Angle"))) {
    if (s.rows.empty()) throw EVemraError("A profile without rows");
    // These are the extents between the first and last rows, in millimetres. Both above 10 mm mark
    // a diagonal profile. Otherwise the longer extent picks the axis, and a tie gives crossplane.
    const double dx = std::fabs(s.rows.back().X - s.rows.front().X) * s.unit;
    const double dy = std::fabs(s.rows.back().Y - s.rows.front().Y) * s.unit;
    diagonal = dx > 10 && dy > 10;
    type = diagonal || dy > dx ? CurveType::Inplane : CurveType::Crossplane;
  } else {
    throw EVemraError("A scan of unknown type");
  }

  // Numbers below 10 get two blanks, so BEGIN_SCAN  9 and BEGIN_SCAN 10 have the same length.
  const std::string blanks = n < 10 ? "  " : " ";
  w.line("\tBEGIN_SCAN" + blanks + std::to_string(n));
  w.tag("TASK_NAME", scanner_export::kTaskName);
  w.tag("PROGRAM", scanner_export::kProgram);
  w.tag("MEAS_DATE", scanner_export::kMeasDate);
  w.tag("LINAC", s.linac);
  std::string modality = "EL";
  if (Same(s.beamType, QLatin1String("Photon"))) {
    double e = 0;
    int32_t err = 0;
    StrToDoubleLoose(s.energy, e, err);
    // A photon energy from 1 to 1.3 gives modality CO and isocenter 800.0. Any other photon
    // energy, or one that cannot be read, gives X. Beams that are not photons give EL.
    modality = err == 0 && e >= 1 && e <= 1.3 ? "CO" : "X";
  }
  w.tag("MODALITY", modality);
  w.tag("ISOCENTER", modality == "CO" ? "800.0" : "1000.0");
  w.tag("INPLANE_AXIS", "Inplane");
  w.tag("CROSSPLANE_AXIS", "Crossplane");
  w.tag("DEPTH_AXIS", "Depth");
  w.tag("INPLANE_AXIS_DIR", "TARGET_GUN");
  w.tag("CROSSPLANE_AXIS_DIR", "LEFT_RIGHT");
  w.tag("DEPTH_AXIS_DIR", "UP_DOWN");
  w.tag("ENERGY", s.energy);
  w.tag("SSD", s.ssd ? Fixed2(*s.ssd * s.unit) : std::string());
  w.tag("SCD", "450.00");
  // The angle is rounded to whole degrees. Below 1, the angle text is written as WEDGE_ANGLE.
  // Otherwise WEDGE carries the unit's wedge code, or the angle text when no code fits.
  const int32_t a = Round(StrToFloatDot(s.wedgeAngle));
  if (a < 1) {
    w.tag("WEDGE_ANGLE", s.wedgeAngle);
  } else {
    w.tag("WEDGE", WedgeValue(s, a, unit));
  }
  // The export's Y size is written as the inplane size and its X size as the crossplane size.
  w.tag("FIELD_INPLANE", Fixed2(s.sizeY * s.unit));
  w.tag("FIELD_CROSSPLANE", Fixed2(s.sizeX * s.unit));
  w.tag("FIELD_TYPE", "RECTANGULAR");
  w.tag("GANTRY", "0.00");
  w.tag("GANTRY_UPRIGHT_POSITION", "0");
  w.tag("GANTRY_ROTATION", "CW");
  w.tag("COLL_ANGLE", "0.00");
  w.tag("COLL_OFFSET_INPLANE", "0.00");
  w.tag("COLL_OFFSET_CROSSPLANE", "0.00");
  w.tag("SCAN_DEVICE", "MP3");
  w.tag("SCAN_DEVICE_SETUP", "BARA_LEFT_RIGHT");
  w.tag("ELECTROMETER", "TANDEM");
  w.tag("RANGE_FIELD", "AUTO");
  w.tag("RANGE_REFERENCE", "AUTO");
  w.tag("DETECTOR", "THIMBLE_CHAMBER");
  w.tag("DETECTOR_SUBCODE", "SEMIFLEX");
  w.tag("DETECTOR_RADIUS", "2.75");
  w.tag("DETECTOR_NAME", scanner_export::kDetectorName);
  w.tag("DETECTOR_SN", scanner_export::kDetectorSN);
  w.tag("DETECTOR_CALIBRATION", scanner_export::kDetectorCalibration);
  w.tag("DETECTOR_IS_CALIBRATED", "1");
  w.tag("REF_FIELD_DEPTH", "0.00");
  w.tag("REF_FIELD_DEFINED", "ISOCENTER");
  w.tag("REF_FIELD_INPLANE", "100.00");
  w.tag("REF_FIELD_CROSSPLANE", "100.00");
  w.tag("SCAN_CURVETYPE", type == CurveType::PDD       ? "PDD"
                          : type == CurveType::Inplane ? "INPLANE_PROFILE"
                                                       : "CROSSPLANE_PROFILE");
  // A profile's depth is the Z of its first row.
  if (type != CurveType::PDD) w.tag("SCAN_DEPTH", Fixed2(s.rows.front().Z * s.unit));
  w.tag("SCAN_OFFAXIS_INPLANE", "0.00");
  w.tag("SCAN_OFFAXIS_CROSSPLANE", "0.00");
  w.tag("SCAN_ANGLE", "0.00");
  w.tag("SCAN_DIAGONAL", diagonal ? "FIRST_DIAGONAL" : "NOT_DIAGONAL");
  w.tag("SCAN_DIRECTION", "NEGATIVE");
  w.tag("MEAS_PRESET", "TIME_PRESET");
  w.tag("MEAS_TIME", "0.400");
  w.tag("MEAS_UNIT", "A.U.");
  w.tag("SCAN_SPEEDS", scanner_export::kScanSpeeds);
  w.tag("DELAY_TIMES", scanner_export::kDelayTimes);
  w.tag("INCLINATION_ANGLE", "0.00");
  w.tag("PRESSURE", "1013.20");
  w.tag("TEMPERATURE", "20.00");
  w.tag("NORM_TEMPERATURE", "20.00");
  w.tag("CORRECTION_FACTOR", "1.0000");
  if (modality == "EL") w.tag("CORRECTIONS", "IAEA_398");

  // Diagonal rows keep their file order, which the sign given by halves below relies on.
  if (!diagonal) SortAndDropRepeats(s.rows, type);
  // Cutting runs after sorting, because it walks from the shallowest row.
  if (rezatHD && type == CurveType::PDD) CutAtSurface(s.rows);

  w.line("\t\tBEGIN_DATA");
  const size_t half = s.rows.size() / 2;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const Row& r = s.rows[i];
    const double x = r.X * s.unit, y = r.Y * s.unit, z = r.Z * s.unit;
    double p = type == CurveType::PDD ? z : type == CurveType::Crossplane ? x : y;
    // A diagonal position is the distance from the axis, negative for the first half of the rows.
    // With 5 rows half is 2, so rows 0 and 1 are negative and rows 2 to 4 positive.
    if (diagonal) p = (i < half ? -1 : 1) * std::sqrt(x * x + y * y);
    w.row(Fixed2(p), r.Value);
  }
  w.line("\t\tEND_DATA");
  w.line("\tEND_SCAN" + blanks + std::to_string(n));
}

// Whether the file at `name` is an MC2 file written by this conversion.
bool WrittenByConversion(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Only the first 4096 bytes are read, so the PROGRAM tag of the first scan has to lie within
  // them.
  const QByteArray head = f.read(4096);
  return head.startsWith("BEGIN_SCAN_DATA\r\n") &&
         head.contains(QByteArray("\r\n\t\tPROGRAM=") + scanner_export::kProgram + "\r\n");
}

QString DerivedOutputName(const QString& input) {
  const QFileInfo fi(input);
  const QString name = fi.fileName();
  // The last dot starts the extension, so a.b.txt gives a.b.mcc. A name without a dot gets .mcc
  // appended, and the folder is kept.
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString base = dot < 0 ? name : name.left(dot);
  return fi.path() + u'/' + base + QStringLiteral(".mcc");
}

}  // namespace

QString PrevodSUNnaMC2(const QString& vstup, const QString& vystup, bool rezatHD, const TOzrJednotka* jednotka) {
  BusyCursor cursor;
  if (!QFileInfo(vstup).isFile()) {
    Refuse(QStringLiteral("File does not exist ") + vstup);
    return {};
  }
  QString output = vystup;
  // Only a derived name is checked for a foreign file; an output named by the caller is replaced
  // whatever it holds.
  if (output.isEmpty()) {
    output = DerivedOutputName(vstup);
    if (QFileInfo::exists(output) && !WrittenByConversion(output)) {
      Refuse(QStringLiteral("File already exists and was not made by this conversion ") + output);
      return {};
    }
  }
  for (int i = 0; i < 3; ++i) Desktop().ProcessEvents();
  const QStringList lines = ReadMeasuredDataLines(vstup);

  int32_t count = 0;
  for (const QString& l : lines) {
    const QStringList f = l.split(u'\t');
    // split gives at least one field, so f[0] always exists. The first File Scan Count line
    // decides, and a count that is no integer throws outside the try below.
    if (Same(f[0], QLatin1String("File Scan Count"))) {
      const QString t = f.size() > 1 ? f[1].trimmed() : QString();
      bool ok = false;
      count = t.toInt(&ok);
      if (!ok) throw EVemraError(("'" + t + "' is not a valid integer value").toStdString());
      break;
    }
  }
  // A file without a count line leaves 0 and is refused like a zero count.
  if (count < 1) {
    Refuse(QStringLiteral("Number of curves is zero"));
    return {};
  }

  // From here on, any exception ends in an empty result with no message.
  try {
    // Every scan found is converted, whatever the count said.
    std::vector<QStringList> scans;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // The lines after BEGIN SCAN up to END SCAN form one scan; the marker lines themselves are
      // left out.
      if (!Same(QStringView(lines[i]).left(10), QLatin1String("BEGIN SCAN"))) continue;
      QStringList scan;
      for (++i;; ++i) {
        if (i >= lines.size()) throw EVemraError("A scan without its end");
        if (Same(QStringView(lines[i]).left(8), QLatin1String("END SCAN"))) break;
        scan.append(lines[i]);
      }
      scans.push_back(std::move(scan));
    }

    Writer w;
    // One time stamp is written as both the creation and the modification date.
    const std::string now = DatumProMC2(DateTimeToOle(vemra_clock::Now())).toStdString();
    w.line("BEGIN_SCAN_DATA");
    w.line("\tFORMAT=CC-Export V1.9");
    w.line("\tFILE_CREATION_DATE=" + now);
    w.line("\tLAST_MODIFIED=" + now);
    for (size_t n = 0; n < scans.size(); ++n) {
      Scan s = ParseScan(scans[n]);
      // Scans are numbered from 1 in the order they appear in the export.
      WriteScan(w, int(n + 1), s, rezatHD, jednotka);
    }
    w.line("END_SCAN_DATA");
    WriteFileAtomically(output, w.bytes());
  } catch (const std::exception&) {
    return {};
  }
  return output;
}
