#pragma once
// What every curve import of the dosimetric data set shares: the scanner-export step, the
// readers of MC2 scan files and MP3 exports, equivalent squares and the texts of the messages.
// The readers throw EVemraError with the message the import reports.

#include "beammodel/dosimetric_data.h"
#include "core/error_output.h"
#include "import/curve_files.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace import_frame {

[[noreturn]] void Fail(const QString& message);
// The message of a caught failure, as the import reports it.
QString MessageOf(const std::exception& e);

// One import into the dosimetric data set: runs `read`; a failure puts its message in *EMsg (when
// given) and writes the data set's error line for `function`. Whether the import succeeded.
template <class Read>
bool GuardedImport(std::string_view function, QString* EMsg, Read&& read) {
  try {
    read();
    return true;
  } catch (const std::exception& e) {
    if (EMsg) *EMsg = MessageOf(e);
    ReportClassError("TDozimetrickaData", function, e.what());
    return false;
  }
}

// Fixed notation with one decimal (energies in messages).
QString Fixed1(double v);
// A whole number for messages ("1000" for 1000.0); the value rounded when it has decimals.
QString Whole(double v);

// Round(2ab / (a + b)); a field whose sides do not add up to a positive size fails.
int32_t EquivalentSquare(double a, double b);
// Round(sqrt(pi) * 0.5 * d).
int32_t EquivalentSquareOfCircle(double d);

// For a scanner export: the unit `svazek` of the first machine named exactly `owner` in the
// machine collection (none when there is no such machine) gives the wedge codes; the export is
// converted beside itself and the name of the MC2 file is returned. Fails when the collection
// cannot be read or the conversion gives no file.
QString ConvertScannerExport(const QString& file, const QString& owner, const QString& svazek);

// The file an import reads: a scanner export is converted first and then read as the MC2 file it
// became (kind turns to PTW_MC2); every other kind is read as it is.
QString ReadableFile(const QString& file, TTypExperDat& kind, const QString& owner, const QString& svazek);

// The scans of an MC2 file, one after the other.
class TMC2ScanReader {
 public:
  enum Result { ScanRead, Done, TooShort, NoScanNumber };

  explicit TMC2ScanReader(QStringList lines);
  // Whether the first line is exactly "BEGIN_SCAN_DATA".
  bool HasHeader() const;
  QString FirstLine() const { return lines_.isEmpty() ? QString() : lines_[0]; }
  // Reads the next scan into `scan` (its lines after the BEGIN_SCAN line up to and with the
  // END_SCAN line) and its number into n.
  Result Next(int32_t& n, TMC2StringList& scan);
  // After TooShort: whether the file ended inside a scan (rather than while looking for one).
  bool EndedInsideScan() const { return insideScan_; }

 private:
  QStringList lines_;
  qsizetype next_ = 1;
  QString current_;
  bool afterScan_ = false;
  bool insideScan_ = false;
};

// The ten fields of an MP3 curve's header line.
struct TMP3Header {
  QString Line;     // the whole line
  QString Name;     // characters 1 to 21 as they stand
  QString Type;     // "CAX", "PRX", "PRY"
  int32_t Radiation = 0;  // 2 for electrons
  int32_t SSD = 0;
  int32_t Accessory = 0;
  int32_t Size5 = 0;
  int32_t Size6 = 0;
  float Energy = 0;
  int32_t Depth = 0;  // tenths of a millimetre
  int32_t N = 0;      // number of points
};

// Walks an MP3 export: header lines, numbers across line ends, whole lines.
class TMP3Reader {
 public:
  explicit TMP3Reader(QStringList lines);
  // Whether the first line is exactly "BEGIN_EXPORT"; then three lines are passed over.
  bool HasHeader() const;
  QString FirstLine() const { return lines_.isEmpty() ? QString() : lines_[0]; }
  void SkipHead() { line_ = 4; col_ = 0; }
  // The next whole line as the header of a curve; false at the end of the file.
  bool NextLine(QString& line);
  // Whether the first 21 characters of the line are "END_GROUP" (any case).
  static bool IsEndGroup(const QString& line);
  // The name, the type and the ten numbers of a header line.
  static TMP3Header ParseHeader(const QString& line);
  // The next number after the cursor, across line ends; fails at the end of the file.
  double NextNumber(const char* what);
  int32_t NextInteger(const char* what);
  // Passes over the rest of the current line.
  void SkipRestOfLine();
  // The N points: position in tenths of a millimetre and value, read across line ends.
  std::vector<std::pair<int32_t, int32_t>> ReadPoints(int32_t n);
  bool AtEnd() const { return line_ >= lines_.size(); }

 private:
  QStringView NextToken(const char* what);
  QStringList lines_;
  qsizetype line_ = 1;
  qsizetype col_ = 0;
};

// "None" for the open field; "Apl" + number for electrons, else "w" + number.
QString MP3WedgeCode(int32_t radiation, int32_t accessory);

}  // namespace import_frame
