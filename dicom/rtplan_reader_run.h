#pragma once
// The working state of one RT Plan reading, shared by its plan-level part and its beam part.
// Internal to the reader.

#include "dicom/byte_buffer.h"
#include "dicom/dataset_lookup.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TOzarovaciPlan;
class TCTStudy;
class TXOzarovac;
struct T3DPointR;

namespace rtplan_reader {

// The coordinate value of a point the data set did not give.
inline constexpr double kUnset = 4294967295.0;
// More leaf pairs than any collimator has: a larger count is damage, not a machine.
inline constexpr int32_t kMaxLeafPairs = 1000;

// The items of one sequence: the sequence's value, and each item's own elements within it.
struct TSequence {
  ByteArray value;
  std::vector<ByteView> items;
};

// One fraction group: its planned fractions and per referenced beam its number, dose and meterset.
struct TFractionEntry {
  int32_t beam = 0;
  double dose = 0;
  double meterset = 1.0;
  bool operator==(const TFractionEntry&) const = default;
};
struct TFractionRow {
  QString group;  // the Fraction Group Number as written, for messages
  int32_t fractions = 0;
  std::vector<TFractionEntry> entries;
};

struct TReading {
  std::string_view ts;
  bool explicitVR = false;
  bool utf8 = false;
  bool portal = false;
  TOzarovaciPlan* plan = nullptr;
  TCTStudy* study = nullptr;
  TXOzarovac* machine = nullptr;
  double isocentre[3] = {kUnset, kUnset, kUnset};
  std::vector<TFractionRow> fractions;
  // The motorised-wedge fields, told from the segments' jaws as read: the unlock adjustment
  // takes the jaws along the leaves from the MLC opening, which erases the travelling jaw of a
  // field written with leaves.
  struct TWedgeField {
    int32_t beam = 0;  // index in the plan's beam list
    bool x1 = false;   // X1 travels, else X2
  };
  std::vector<TWedgeField> wedgeFields;

  // --- Values of one item (or of the data set) ---
  ByteArray Raw(ByteView item, uint32_t tag) const { return ReadDCMData(item, ts, tag); }
  bool Has(ByteView item, uint32_t tag) const { return !Raw(item, tag).empty(); }
  // 8-bit text, trimmed of blanks and control characters.
  QString Text(ByteView item, uint32_t tag) const;
  // Character-set text (UTF-8 when the data set declares it), trimmed.
  QString CharsetText(ByteView item, uint32_t tag) const;
  // A strict decimal integer; an empty or malformed value throws.
  int32_t Integer(ByteView item, uint32_t tag) const;
  // The lenient decimal: blanks dropped, a comma as the point, empty or unreadable gives 0.
  double Decimal(ByteView item, uint32_t tag) const;
  // The fields of a multi-valued text, cut at "\" with the text scanner.
  QStringList Fields(ByteView item, uint32_t tag) const;
  // The items of a nested sequence of item (or of the data set), each within its own bounds.
  TSequence Sequence(ByteView item, uint32_t tag) const;
  // DICOM patient coordinates of three numbers to planning coordinates; throws when the value
  // holds fewer than three numbers or the study has no slice.
  T3DPointR PlanningPoint(ByteView item, uint32_t tag) const;

  const TFractionRow& FirstFractionRow() const;
};

// "(gggg,eeee)".
std::string TagText(uint32_t tag);
// The lenient conversion of one text.
double Loose(const QString& s, bool* ok = nullptr);

// The beams of the Beam Sequence (300A,00B0), appended to the plan; returns whether the data
// set has a non-empty Beam Sequence.
bool ReadBeams(TReading& r, ByteView dataSet);
// Throws for the first beam that the machine cannot take as written: an MLC whose leaf-pair count
// is not the machine's, or on a unit without MLC; outside portal mode, an energy no unit has.
// Runs before any beam is added, so a refused data set leaves no beam in the plan.
void CheckBeams(const TReading& r, ByteView dataSet);

// The motorised-wedge fields among the segment sequences of a plan of kind _IMRT, told before
// the unlock adjustment and kept in r for FinishBeams.
void FindMotorisedWedges(TReading& r);
// The passes over the finished beams: the motorised-wedge fields found become wedged beams,
// wedged beams lose their sequences (a plan of kind _IMRT only), then every beam's central-axis
// points, MLC outline and segment clean-up with its technique.
void FinishBeams(TReading& r);
// The collimator kind of each beam's unit finishes its jaws: the nearest electron applicator
// (throws when the unit has none), or symmetric jaws. Throws for a beam without a unit.
void FinishCollimators(TReading& r);

// Checks that every element, sequence and item of the data set fits its bytes, that every
// undefined length finds its delimiter and that nesting stays within the look-up's bound; throws
// with the place of the first damage.
void CheckStructure(ByteView dataSet, bool explicitVR);

}  // namespace rtplan_reader
