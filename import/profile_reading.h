#pragma once
// What the profile imports share beyond the common frame: the SSD a profile must have been
// measured at, numbers from MC2 tags, the scan loop with each import's own messages, the angle
// and flag lines of MP3 curves, and the normalisation of a curve.

#include "beammodel/dosimetric_data.h"
#include "import/curve_files.h"
#include "import/import_frame.h"

#include <QString>

#include <cstdint>

namespace profile_reading {

// The reference SSD of the data set: SSDr at source-surface geometry, SSDr - Href isocentric.
int32_t ExpectedSSD(VTGeometrieExpDat gd, int32_t ssdr, int32_t href);

// A tag's value as a number ('.' as the decimal point); a value that is no number fails with
// the conversion's own message.
double TagNumber(const QString& value);
// An absent tag counts as 0.
double TagNumberOrZero(const QString& value);
// Whether a tag that is present holds a value above 0.
bool AboveZero(const QString& value);

// The messages of one import's MC2 reading.
struct MC2Texts {
  QString NoHeader;        // followed by the first line
  QString EndWhileSearch;  // the file ends before the next scan
  QString EndInsideScan;   // the file ends inside a scan
  QString NoScanNumber;
};

// Reads the MC2 file scan by scan and hands each to `onScan(n, scan)`; with `firstOnly` the
// reading ends after the first scan.
template <class OnScan>
void ReadMC2Scans(const QString& file, const MC2Texts& texts, bool firstOnly, OnScan&& onScan) {
  import_frame::TMC2ScanReader reader(ReadMeasuredDataLines(file));
  if (!reader.HasHeader()) import_frame::Fail(texts.NoHeader + reader.FirstLine());
  TMC2StringList scan;
  int32_t n = 0;
  for (;;) {
    const auto r = reader.Next(n, scan);
    if (r == import_frame::TMC2ScanReader::Done) return;
    if (r == import_frame::TMC2ScanReader::TooShort) {
      import_frame::Fail(reader.EndedInsideScan() ? texts.EndInsideScan : texts.EndWhileSearch);
    }
    if (r == import_frame::TMC2ScanReader::NoScanNumber) import_frame::Fail(texts.NoScanNumber);
    onScan(n, static_cast<const TMC2StringList&>(scan));
    if (firstOnly) return;
  }
}

// The seventh integer of an MP3 flag line; fails when the line does not hold seven.
int32_t DiagonalFlag(const QString& line);

// Points in ascending position: a curve stored from its far end is turned round.
void SortAscending(TFunkceR& curve);
// Divides every value by `norm`; fails with a message naming `what` when `norm` is 0 or not a
// finite number, as nothing could then be stored.
void Normalise(TFunkceR& curve, double norm, const QString& what);
// The value at position x (linear, extrapolated beyond the ends).
double ValueAt(const TFunkceR& curve, double x);
// The largest value.
double Largest(const TFunkceR& curve);

// The VEMRA_Data file's records, or a failure with `message` (and the reader's reason) when the
// file cannot be read or holds none.
std::unique_ptr<TVemraList> ReadVemraRecords(const QString& file, const QString& message);

}  // namespace profile_reading
