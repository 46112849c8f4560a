/*
 * Helpers shared by the profile imports. They turn MC2 tag values into numbers, pick the expected
 * SSD, read the flag integer of an MP3 line, and order, normalise and sample TFunkceR curves. Each
 * failure goes through import_frame::Fail, and no helper keeps state between calls.
 */
#include "import/profile_reading.h"

#include "core/text_scanner.h"
#include "geometry/points.h"
#include "geometry/tabulated_functions.h"

#include <cmath>

using import_frame::Fail;

namespace profile_reading {

// At _SADg geometry the expected SSD is SSDr less Href, so 1000 and 100 give 900. Any other
// geometry keeps SSDr.
int32_t ExpectedSSD(VTGeometrieExpDat gd, int32_t ssdr, int32_t href) { return gd == _SADg ? ssdr - href : ssdr; }

double TagNumber(const QString& value) { return StrToFloatDot(value); }

bool AboveZero(const QString& value) { return !value.isEmpty() && TagNumber(value) > 0; }

double TagNumberOrZero(const QString& value) { return value.isEmpty() ? 0 : TagNumber(value); }

int32_t DiagonalFlag(const QString& line) {
  TTextScanner scan;
  scan.setText(line);
  int32_t v = 0;
  // Seven integers are read in turn into v, so only the seventh is returned. A line with fewer
  // fails at the first one missing.
  for (int i = 0; i < 7; ++i) {
    if (!scan.nextInteger(v)) Fail(QStringLiteral("MP3 data error - the flag line does not hold seven numbers: ") + line);
  }
  return v;
}

void SortAscending(TFunkceR& curve) {
  // Only the two ends are compared. When the first x exceeds the last, the whole curve is sorted
  // by x, and the count passed is the last index.
  if (curve.size() > 1 && curve.front().x > curve.back().x) ShellSortPointsByX(curve, int(curve.size()) - 1);
}

void Normalise(TFunkceR& curve, double norm, const QString& what) {
  if (norm == 0 || !std::isfinite(norm)) {
    Fail(what + QStringLiteral(" cannot be normalised: its value there is ") + QString::number(norm));
  }
  for (THFunkceR& p : curve) p.f /= norm;
}

double ValueAt(const TFunkceR& curve, double x) { return InterpolateFunkceR(curve, int(curve.size()) - 1, x); }

double Largest(const TFunkceR& curve) { return MaximumOfCurve(curve).f; }

std::unique_ptr<TVemraList> ReadVemraRecords(const QString& file, const QString& message) {
  std::unique_ptr<TVemraList> list;
  QString reason;
  try {
    list = ReadVemraDataFile(file);
  } catch (const std::exception& e) {
    reason = import_frame::MessageOf(e);
  }
  // An empty list fails as well as one that could not be read. The reader's reason is added in
  // brackets only when there is one.
  if (!list || list->Count() == 0) {
    Fail(message + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')'));
  }
  return list;
}

}  // namespace profile_reading
