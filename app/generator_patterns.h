#pragma once
// The working state of one generator run and the three test families built on it. Internal to
// the generator: the window uses app/test_plan_generator.h.

#include "app/test_plan_generator.h"
#include "core/stream.h"
#include "core/types.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TBeam;
class TIMRTSequence;
class TMLC;

// A failure the user can mend by another choice, told in the language of the user interface; the
// English message is the log's line, as for every other failure of the generator.
class EPatternRefusal : public EVemraError {
 public:
  EPatternRefusal(const std::string& logText, QString reason) : EVemraError(logText), Reason(std::move(reason)) {}
  QString Reason;
};

// What the count of strips of the gap width depends on, mm.
struct TStripGeometry {
  TPointR field;      // the field size
  bool motionX;       // the leaves travel along X
  double gap;         // the gap width
  double reach;       // how far a leaf may cross the axis
  double maxField;    // the unit's largest field along the leaves' motion
  double minLeafGap;  // the least gap of opposing leaves
};

// The strips (windows, half gaps) that pattern `pattern` of family `tab` makes of the field along
// the leaves' motion, counted as the pattern counts them, after the pattern's cut of the field to
// the leaf reach: the field divided by the strip width, and one more where the half field lies
// nearer the next strip's edge and both the unit's field and the leaves reach it. Only for the
// patterns that divide the field by the gap width (StripsNeeded > 0); throws for the others and for
// a quotient no integer holds.
int32_t StripCount(int32_t tab, int32_t pattern, const TStripGeometry& g);
// The strips a pattern needs to build anything: 1 for the adjoining strips of both families and the
// sliding window, 2 (half gaps) for the half-gap steps; 0 for a pattern that does not divide the
// field by the gap width.
int32_t StripsNeeded(int32_t tab, int32_t pattern);
// Whether half of `size` less `margin` lies beyond the leaf reach `reach` (mm): by more than a size
// cut to the reach, (reach + margin) * 2, carries in its last bits, so that a field cut once is not
// cut (and told) again at every rebuild.
bool BeyondLeafReach(double size, double margin, double reach);
// The quotient truncated, refused when it is no finite number that an integer holds (a gap width
// of 0, a field of NaN).
int32_t TruncCount(double value, const char* what);

struct TGeneratorRun {
  const TGeneratorInputs* in = nullptr;
  TGeneratorOutputs* out = nullptr;  // its FSize is the working field size
  TOzarovaciPlan* plan = nullptr;
  TBeam* beam = nullptr;             // the working beam
  TKolimace kol;                     // the working collimation
  PTMLK lp;                          // the working leaf arrays
  int32_t segment = 0;               // next segment index
  double startAngle = 0, stopAngle = 0, collimatorAngle = 0;  // radians
  double mu = 100;
  std::vector<double> designedMUs;   // each segment's MU as designed, before it is stored in float

  // The MLC of the beam's machine (the plan's copy).
  TMLC& Mlc() const;
  // Leaves travel along X.
  bool MotionX() const;
  double& MotionJaw1();
  double& MotionJaw2();
  // The leading jaw A and the trailing jaw B of the motion axis.
  double& JawA();
  double& JawB();
  // Both cross-axis jaws at half the cross-axis field size.
  void CrossJawsHalf();
  double& MotionSize();
  double CrossSize() const;
  // How far a leaf may cross the axis, mm.
  double LeafReach() const;
  // The motion-axis member of the unit's largest field.
  double MaxMotionField() const;
  // The least gap of the beam's opposing leaves, mm.
  double MinLeafGap() const;
  // The field, gap and machine the strip count of the pattern depends on, as the run holds them.
  TStripGeometry StripGeometry() const;
  // Refuses a count below the strips the pattern needs: an EPatternRefusal that logs `logText`
  // and tells the user the field and the gap.
  void RequireStrips(int32_t count, const char* logText) const;
  void WriteCollimation();
  void FitBeamLeaves();
  TIMRTSequence& Sequence();

  // Segment-append step: the working leaves sized to the MLC and, for the plain fill, set to the
  // motion-axis jaws; the segment appended with the working collimation (fitted: its leaves then
  // follow its jaws). Gives the new segment's index.
  void FillFromMotionJaws();
  void ResizeLeaves();
  int32_t AppendSegment(double gantry, bool fitted);
  // After the pattern reset its jaws: the working collimation, MU and weight become the
  // segment's, the MU is added to the beam's and kept as designed, the counter advances.
  void FinishSegment(int32_t index, double mu, double weight);
  // The start angle within [0, 2 pi).
  double StartGantry() const;

  // Beep and the leaf-reach box; the motion-axis size box shows the cut size and takes the
  // focus (focusEdit, when not 0, names another box).
  void LeafReachMessage(int32_t focusEdit = 0);
  void SetMotionSizeEdit(double value);
  // The X box shows the working field's X size: across leaves that travel along Y, where the
  // pattern sets that size itself.
  void ShowFieldXInItsBox();
};

// Stores the MUs of the working beam's segments, as designed (`designedMUs`, one per segment, in
// segment order, as FinishSegment kept them), in the single precision the sequence keeps them in, so that their sum as the RT
// Plan writer adds them is the beam's designed meterset, and makes that sum the beam's MU, which
// the window shows. Each value rounded on its own would carry its own error into the sum: 9999 MU
// over a sliding window would be written as 9999.0002. So the running sum of the designed MUs is
// rounded down instead, to a binary step fine enough to change no delivery and coarse enough that
// every segment's MU on it is exact in single precision (the spacing of single-precision numbers
// at the largest segment's MU: 2^-10 MU at 9999 MU), and the last segment that carries MU takes
// the remainder, never less than its own designed MU. A designed meterset on that step (every
// whole MU, and fractions down to the step) is written exactly; any other one as closely as single
// precision lets the remainder come, within half its spacing (2^-11 MU at most).
void StoreSegmentMUs(TGeneratorRun& run);

void RunNonSegmentedPattern(TGeneratorRun& run);
void RunSegmentedStaticPattern(TGeneratorRun& run);
void RunSegmentedDynamicPattern(TGeneratorRun& run);
// False when the unit has no motorised wedge (after its error box).
bool RunMotorisedWedgePattern(TGeneratorRun& run);
// Refuses a plan with a beam whose motorised wedge, as the plan is finished, would not keep every
// step with its wedged MU: an EPatternRefusal that names the least whole MU that would.
void RequireWholeWedges(TOzarovaciPlan& plan);

// The arc of a dynamic pattern: its length (radians), direction (+1 or -1) and K, the length in
// whole 10-degree steps. Without an arc: length 0, direction +1. Each end counts as the position
// it names within one turn, so no arc is longer than a whole turn. Start and stop at one angle
// (0 and 360, 90 and 450, 0 and 0) are a whole turn. "CW" decides the direction only for a whole
// turn or when an end lies at 180 degrees.
struct TArcValues {
  double length = 0;
  int32_t dir = 1;
  int32_t K = 0;
};
TArcValues ArcValues(double start, double stop, bool arc, bool cw);
// The smallest c >= 1 with q * c >= K; throws when there is none.
int32_t RepetitionCount(int32_t q, int32_t K);
