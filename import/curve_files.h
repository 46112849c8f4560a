#pragma once
// Readers of measured-data exports: the text files themselves (single-byte Latin-1 text, any of
// the three line ends, bounded in size), the VEMRA_Data curve file (one record per curve), the
// lines of one scan of an MC2 file with its tags and data block, and the date text of MC2 files.

#include "core/persistent.h"
#include "core/types.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Exports of water-phantom software are at most a few MB; anything larger is refused unread.
inline constexpr qint64 kMaxMeasuredDataFileBytes = 64LL * 1024 * 1024;

// The lines of a measured-data text file: bytes read as Latin-1, lines ending at LF, CR LF or CR
// (a line end at the very end adds no empty line). Throws EVemraError when the file is missing,
// cannot be read or is larger than kMaxMeasuredDataFileBytes.
QStringList ReadMeasuredDataLines(const QString& fileName);

// A decimal number with '.' as the decimal point, blanks around it allowed; nothing else (no
// ',' and no text that is not a finite number: "nan", "inf" and "1e999" are refused). Throws
// EVemraError "'<text>' is not a valid floating point value".
double StrToFloatDot(QStringView s);

// Whether `line` passed through ControlCharsToBlanks would equal `text`, or have `word` as its
// first word (the text up to the first blank); no text is made, as these run on every line.
bool BlankedEquals(QStringView line, QStringView text);
bool BlankedFirstWordIs(QStringView line, QStringView word);

// One curve of a VEMRA_Data file.
class TVemraData : public TVemraObject {
 public:
  QString NazevOzarovace;  // treatment machine
  QString Zareni;          // radiation as written
  QString ID_Krivky;       // "DDC", "XPRF", "YPRF", "DIAGONAL"
  double Energie = 0;      // read in single precision
  bool FFF = false;
  int32_t SSD = 0;         // rounded
  int32_t h = 0;           // depth, rounded
  int32_t oa = 0;          // off-axis distance, Round(value * 10)
  TRozmeryPole RozmeryPole;  // each jaw Round(size * 5 / 10)
  QString Klin;            // wedge code; empty for an open field
  TFunkceR Krivka;         // position (mm) against measured value

  // The same values as read, before rounding (single precision widened): the field sizes, the
  // depth (0 when absent) and the SSD.
  double SizeXAsRead = 0;
  double SizeYAsRead = 0;
  double DepthAsRead = 0;
  double SSDAsRead = 0;

  // X for "X", Co60 for "CO60", elektrony for "ELECTRONS" (any case), Cs137 for anything else.
  TZareni GetRadiation() const;
};

// Reads a VEMRA_Data file: its curves in file order (TVemraData items), or nullptr after one
// error line ("Unit: XTypyProDozimData, function: NactiVemraACTI; Error: ...").
std::unique_ptr<TVemraList> NactiVemraACTI(const QString& fileName);
// The same, throwing EVemraError with the reason instead of writing it.
std::unique_ptr<TVemraList> ReadVemraDataFile(const QString& fileName);

// The lines of one scan of an MC2 file, as read.
class TMC2StringList : public QStringList {
 public:
  using QStringList::QStringList;

  // The text after the first '=' of the first line whose key (the text before that '=', leading
  // TABs dropped) is exactly TAG; empty when no line has that key.
  QString GetTAG_String(const QString& TAG) const;
  // The points between "BEGIN_DATA" and "END_DATA" (position and value); empty when there is no
  // data block, and empty after one error line when the block is damaged.
  TFunkceR GetData() const;
  // The same, throwing EVemraError for a damaged block.
  TFunkceR GetDataOrThrow() const;
};

// "05-Mar-2024 7:4:9": day of two digits, English month abbreviation, year, then hour, minute
// and second without leading zeros. The date is an OLE date.
QString DatumProMC2(double date);
