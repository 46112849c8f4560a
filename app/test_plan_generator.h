#pragma once
// The test-plan generator: from the chosen test family, pattern and parameters it builds a whole
// treatment plan on the phantom study (beams, jaws, leaves per segment, monitor units, angles,
// wedge and block tray). The window fills one parameter record from its controls and copies the
// results back; the generator itself touches no widget, so it runs and is tested on its own.

#include "core/types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TBeam;
class TCTStudy;
class TOzarovaciPlan;
class TOzrJednotka;
class TXOzarovac;

// Everything the generator reads, as the window holds it. The angle and MU texts are numbers the
// window's edits accepted; the generator holds them to the same limits once more.
struct TGeneratorInputs {
  int32_t Tab = 0;              // test family: 0 non-segmented, 1 static, 2 dynamic, 3 wedge
  int32_t Pattern = -1;         // pattern index; -1 when none is selected
  QString PatternName;          // the pattern's list text, which names the plan
  int32_t LeadingBank = 0;      // 0: jaw 1 of the motion axis leads, 1: jaw 2 leads
  TXOzarovac* Ozar = nullptr;   // selected machine
  TOzrJednotka* OzrJed = nullptr;  // selected treatment unit
  TCTStudy* CTStudie = nullptr; // the phantom study
  QString Edit1;                // start gantry, degrees
  QString Edit2;                // collimator, degrees
  QString Edit3;                // monitor units; empty or 0 for the designed 100
  QString Edit4;                // stop gantry, degrees (arcs only)
  TPointR FSize{100, 100};      // field size, mm
  double GapW = 20;             // strip or gap width, mm
  double UhCol = 0;             // collimator angle of every collimation written, degrees
  double DoseRate = 0;          // MU/min
  int32_t FSgm = 0;             // number of segments of the small-MU pattern
  bool FjeArc = false;
  bool AllGantryAngles = false;      // "all 4 main angles" of the gantry
  bool AllCollimatorAngles = false;  // "all 4 main angles" of the collimator
  bool DetectorInBlockHolder = false;
  bool ArcCW = false;
  int32_t EnergyIndex = 0;      // index of the energy in its list, part of the field number
  QString LengthUnit = "mm";
};

// What the generator leaves for the window after a run.
struct TGeneratorOutputs {
  int32_t dm = 0;               // decimals of lengths shown
  int32_t sgm = 0;
  int32_t sgmMax = 0;           // in: the window's value, kept when the run does not set it
  // "Field ID" and "Field caption"; in: the window's texts, kept when the run keeps the plan.
  QString FieldId;
  QString FieldCaption;
  double GantryDegrees = 0;     // the first beam's start angle, which the gantry panels show
  bool Panel5Enabled = true;
  TPointR FSize{100, 100};      // the field size, as corrected by the strip patterns
  // The motion-axis size box, when a strip pattern rewrote it: 13 (X) or 14 (Y), its text and
  // the box that takes the focus after a leaf-reach message (0: none).
  int32_t SizeEdit = 0;
  QString SizeEditText;
  int32_t FocusEdit = 0;
  // Texts the fixed leaf-test pattern writes into the angle and MU boxes.
  std::optional<QString> Edit1, Edit2, Edit3;
  // The field size across the leaves' motion, when the leaf reach cut it (leaves along Y), as the
  // X box shows it: the plan's jaws across the leaves.
  std::optional<QString> Edit13;
  // Why no plan was built, as a sentence in the language of the user interface (a failure inside
  // the generator in its English words); empty after a build.
  QString Failure;
};

// --- What the test parameters may hold ---
// Every value that reaches a plan is one the plan can carry and a linac can deliver. The window
// refuses anything else where an edit is applied, the generator refuses it again, and the limits
// check before Send and Save refuses a plan that carries it all the same.

// Angles, degrees: any finite angle within ten turns either way, brought into one turn where it is
// used; a larger one is a slip of the keyboard, not a turn.
inline constexpr double kAngleLimit = 3600;
// Monitor units per beam or per segment: 0 stands for the designed 100; otherwise from 1 (the
// least a segment is written with) to 9999.
inline constexpr double kDesignedMonitorUnits = 100;
inline constexpr double kMinMonitorUnits = 1;
inline constexpr double kMaxMonitorUnits = 9999;
// Dose rate, MU/min: 0 when not set, otherwise from 1 to 10000.
inline constexpr double kMinDoseRate = 1;
inline constexpr double kMaxDoseRate = 10000;
// Segments of the small-MU pattern, the one whose count is typed. The RT Plan gives each segment
// its share of the beam's meterset by cumulative weights written to a millionth, so a segment's
// MU as read back is off by up to a millionth of the whole meterset: at this count a thousandth
// of the segment's own MU, at ten times it a hundredth. With all four gantry and collimator
// angles the plan holds sixteen beams of this many segments, which the window still rebuilds and
// redraws in a small part of a second on two cores.
inline constexpr int32_t kMaxSegments = 1000;

// A finite angle within kAngleLimit degrees either way.
bool AngleAllowed(double degrees);
// The monitor units a typed value gives: the designed 100 for 0, the value itself from
// kMinMonitorUnits to kMaxMonitorUnits; none for anything else (negative, NaN, infinite).
std::optional<double> MonitorUnitsOf(double typed);
// Whether a number's text spells zero: a digit at least, and every digit before any exponent a 0
// ("0", "0.0", "00", "0,0"). A text too small for a double reads as 0 without spelling it.
bool SpellsZero(const QString& text);
// The same for a typed text and the number read from it: only a text whose digits (before any
// exponent) are all 0 is 0. A text that reads as 0 only because it is too small for a double
// ("0.000...01") is no zero, so it lies below kMinMonitorUnits and gives none.
std::optional<double> MonitorUnitsOf(const QString& text, double read);
// 0 (not set) or a dose rate from kMinDoseRate to kMaxDoseRate MU/min.
bool DoseRateAllowed(double muPerMinute);

// Builds the export plan into OzarPlan. True when a plan was built. A missing machine beeps; a
// missing unit, MLC or study gives false and keeps the previous plan; any other failure gives
// false, one line through appendLogLine, its reason in out.Failure and no plan; so does a parameter
// outside what it may hold (above) and a field and gap that leave the pattern no strip. Only the
// missing motorised wedge leaves the plan built so far in OzarPlan.
bool VytvorExportniPlan(const TGeneratorInputs& in, std::unique_ptr<TOzarovaciPlan>& OzarPlan,
                        TGeneratorOutputs& out, const std::function<void(const QString&)>& appendLogLine);

// Whether the selected pattern divides the field along the leaves' motion by the gap width: the
// adjoining strips of the static and the dynamic family, the sliding window and the half-gap
// steps. The separated gaps stand 50 mm apart whatever their width.
bool DividesFieldByGap(int32_t tab, int32_t pattern);
// Whether the selected pattern makes of in.FSize and in.GapW, on the selected unit, the strips (or,
// for the half-gap steps, the two half gaps) it needs to build anything, counted as the generator
// counts them. True for a pattern that does not divide the field by the gap width and where no
// unit with an MLC is selected (no plan is built then).
bool MakesStrips(const TGeneratorInputs& in);
// Why a pattern makes no strip of a field of `motionSize` mm along the leaves' motion with a gap
// of `gap` mm, as the user reads it.
QString StripRefusal(double motionSize, double gap);

// --- The emulated motorised wedge ---
// A beam with the motorised wedge is delivered as a sequence (TBeam::ZyraWedgeSequence): the wedge
// segment, then one step per 10 mm strip of the field, each with its share of the wedged MU. A
// step whose share falls below the least MU a segment is delivered with is dropped, its MU carried
// on, and with fewer than 2 wedged MU there is no sequence at all: the beam then leaves as an open
// field. The generator builds no such beam, and the window takes no wedged MU that would make one.
struct TWedgeSteps {
  int32_t Designed = 0;  // the steps of the beam's field, each strip one; 0 when it has no sequence
  int32_t Kept = 0;      // the steps the sequence keeps with the wedged MU given
  bool Whole() const { return Kept == Designed; }
};
// The steps of the beam's motorised wedge with `wedgedMU` wedged MU (and the beam's open MU), as the
// RT Plan writer delivers them.
TWedgeSteps WedgeSteps(TBeam& beam, double wedgedMU);
// The least whole wedged MU from which on every whole number of wedged MU, up to kMaxMonitorUnits,
// keeps every step of the beam's wedge. The steps are not kept the more the more MU there are, so
// a value below it may keep them too, and a fraction above it may not: each value typed is judged
// on its own. kMaxMonitorUnits always keeps them: the smallest step of the wedge tables is a
// thousandth of the wedged MU.
double LeastWholeWedgeMU(TBeam& beam);
// How the plan built of `in` carries `wedgedMU` wedged MU, with the least whole MU from which on
// every whole MU keeps every step of its wedge (given only when `wedgedMU` loses one); none for a family other than the
// motorised wedge, a unit without the wedge, or inputs from which no plan is built.
struct TWedgeJudgement {
  TWedgeSteps Steps;
  double LeastMU = 0;
};
std::optional<TWedgeJudgement> JudgeWedgedMU(const TGeneratorInputs& in, double wedgedMU);

// The gantry or collimator angle as the plan writes it, in degrees: within one turn, [0, 360), to
// the tenth the RT Plan carries (359.96 is 0). The window shows every angle of a plan this way.
double DegreesInOneTurn(double radians);
// The same in whole degrees, as the beam names and the preview's strip show it (359.6 is 0).
QString WholeDegreesInOneTurn(double radians);
// The suffix the generator ends a beam's name with: ",G" and ",C" with the beam's gantry and
// collimator angles in whole degrees within one turn.
QString AngleSuffix(const TBeam& beam);

// Gives the plan a new SOP instance UID: the system's root, ".6.", then the time stamp.
void NewPlanUID(TOzarovaciPlan& plan);

// The first limit of its machine that the plan breaks, beam by beam and control point by control
// point, as the text the user reads (beam, control point, leaf or jaw, value and limit); empty
// when every beam can be delivered. A beam whose meterset, as the RT Plan writes it, is not a
// finite positive number or is above kMaxMonitorUnits, or whose unit's dose rate is set outside
// the range above, breaks a limit too. A plan that breaks a limit is neither sent nor saved.
QString DeliveryLimitsMessage(const TOzarovaciPlan& plan);

// A number shown on the window (status texts, captions): fixed-point with the given decimals and
// the locale's decimal separator; from 100000 on, with an exponent. Files never use it.
QString FixedDisplayText(double value, int32_t decimals);

// Quadrant of an angle in degrees: [0, 90) 0, [90, 180) 1, [180, 270) 2, anything else 3.
int32_t AngleQuadrant(double degrees);
