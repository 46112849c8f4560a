// The generator's frame: inputs, the plan and beam every pattern starts from, the segment-append
// step, the four-angle copies, field numbers and names, and the finishing steps. The patterns of
// the families live in generator_patterns_*.cpp.

#include "app/test_plan_generator.h"

#include "app/generator_patterns.h"
#include "beam/beam.h"
#include "beam/delivery_limits.h"
#include "core/accessories.h"
#include "core/desktop.h"
#include "core/language_text.h"
#include "core/numeric.h"
#include "core/shared_procedures.h"
#include "core/stream.h"
#include "ct/dicom_uids.h"
#include "ct/study.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/rtplan_writer.h"
#include "geometry/points.h"
#include "machines/blocks.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Degrees of an angle in radians; a value within a billionth of a whole degree is that degree,
// so that 90° stored as pi/2 falls in its own quadrant and not just below it.
double Degrees(double radians) {
  // An angle meant as 90° can come out as 89.99999999999999 here; snapping to the nearest whole
  // degree when within 1e-9 turns it into 90.
  const double d = radians / kDeg;
  const double r = std::nearbyint(d);
  return std::abs(d - r) < 1e-9 ? r : d;
}

// A number typed into a box: the trimmed text, '.' or the locale's ',' as decimal separator.
double ReadNumber(const QString& text, const char* what) {
  QString t = text.trimmed();
  bool ok = false;
  double v = t.toDouble(&ok);
  if (!ok) v = QString(t).replace(u',', u'.').toDouble(&ok);
  // Infinite or NaN values are refused, as is any text neither form reads.
  if (!ok || !std::isfinite(v)) throw EVemraError(std::string("'") + t.toStdString() + "' is not a valid " + what);
  return v;
}

// Seventeen significant digits, so a refused value is shown exactly as the double holds it.
std::string NumberText(double v) { return QString::number(v, 'g', 17).toStdString(); }

void RequireAngle(double degrees, const char* what) {
  if (!AngleAllowed(degrees)) {
    throw EVemraError(std::string("the ") + what + " " + NumberText(degrees) + " lies beyond " +
                      NumberText(kAngleLimit) + " degrees either way");
  }
}

// An angle typed into a box, within the turns an angle may count.
double ReadAngle(const QString& text, const char* what) {
  const double v = ReadNumber(text, what);
  RequireAngle(v, what);
  return v;
}

// The parameters the window keeps as numbers, held to the limits the edits hold them to.
void CheckParameterValues(const TGeneratorInputs& in) {
  // A dose rate of zero passes, as DoseRateAllowed accepts it alongside the range.
  RequireAngle(in.UhCol, "collimator angle");
  if (!DoseRateAllowed(in.DoseRate)) {
    throw EVemraError("the dose rate " + NumberText(in.DoseRate) + " MU/min lies outside " + NumberText(kMinDoseRate) +
                      " to " + NumberText(kMaxDoseRate));
  }
  if (in.FSgm > kMaxSegments) {
    throw EVemraError(std::to_string(in.FSgm) + " segments are more than the " + std::to_string(kMaxSegments) +
                      " the small-MU pattern builds");
  }
  // Only finiteness is checked here; a size or gap that is finite but unfit is left to the pattern
  // builders.
  if (!std::isfinite(in.FSize.X) || !std::isfinite(in.FSize.Y) || !std::isfinite(in.GapW)) {
    throw EVemraError("the field size or the gap width is not a finite number");
  }
}

constexpr TextNumber kTab0Names[] = {2360, 2361, 2362, 2363, 2359, 2366, 2367, 2477, 2654};
constexpr TextNumber kTab1Names[] = {2368, 2353, 2356, 2354};
constexpr TextNumber kTab2Names[] = {3117, 2353, 2357, 2513, 2513, 2356, 2521};
constexpr TextNumber kTab3Names[] = {2482, 2483, 2482, 2483, 2482, 2483};

// A pattern outside its family's table, such as pattern 9 of family 0, throws rather than naming
// the beam.
QString BeamName(int32_t tab, int32_t pattern) {
  switch (tab) {
    case 0:
      if (pattern >= 0 && pattern < 9) return LanguageText(kTab0Names[pattern]);
      break;
    case 1:
      if (pattern == 4) return u"MLCSoftEpid"_qs;
      if (pattern >= 0 && pattern < 4) return LanguageText(kTab1Names[pattern]);
      break;
    case 2:
      if (pattern == 3) return LanguageText(2513) + u" I"_qs;
      if (pattern == 4) return LanguageText(2513) + u" II"_qs;
      if (pattern >= 0 && pattern < 7) return LanguageText(kTab2Names[pattern]);
      break;
    case 3:
      if (pattern >= 0 && pattern < 6) {
        static const char* const sizes[] = {" 50x50", " 50x50", " 100x100", " 100x100", " 200x200", " 200x200"};
        return LanguageText(kTab3Names[pattern]) + u", "_qs + LanguageText(133) + QString::fromLatin1(sizes[pattern]);
      }
      break;
    default:
      break;
  }
  throw EVemraError("pattern " + std::to_string(pattern) + " does not exist in family " + std::to_string(tab));
}

// The beam every pattern starts from.
std::unique_ptr<TBeam> SetUpBeam(TGeneratorRun& run) {
  const TGeneratorInputs& in = *run.in;
  auto beam = std::make_unique<TBeam>(run.plan);
  // The code is set and then read back; a value that did not take, or no unit found for it, stops
  // the build.
  beam->setOzarKod_p(in.OzrJed->KodZareni);
  if (beam->OzarKod_p() != in.OzrJed->KodZareni || !beam->OzrJed_p())
    throw EVemraError("the plan's machine has no treatment unit " + in.OzrJed->KodZareni.toStdString());
  beam->setTvar_p(_asymetricke);
  beam->setRez_p(TIdentifikaceRezu{});
  beam->setPocG_p(run.startAngle);
  // Only an arc gets its own stop angle and the arc technique; a static beam stops where it
  // starts.
  if (in.FjeArc) {
    beam->setTechnikaOzareni_p(KYV);
    beam->setKoncG_p(run.stopAngle);
  } else {
    beam->setKoncG_p(run.startAngle);
  }
  beam->setUhelKol_p(run.collimatorAngle);
  TXOzarovac* machine = beam->OzrJed_p()->Ozr();
  TMLC* mlc = machine ? machine->MLC.get() : nullptr;
  // Jaws are distances from the axis: the widest field, which every pattern then replaces.
  if (mlc && mlc->Axis == OsaY) {
    beam->setRozmeryPole_p({285, 285, 110, 110});
  } else {
    beam->setRozmeryPole_p({200, 200, 200, 200});
  }
  // The beam starts at zero MU; FinishSegment adds each segment's MU to it.
  auto mu = std::make_unique<TMU_Cas>();
  mu->MUo = 0;
  beam->setMU_Time_p(std::move(mu));
  beam->NaplneniBoduCPPoleObecne({0, 0, 0}, 1);
  if (mlc) {
    beam->setMLeaf_p(std::make_unique<TMLeaf>(*mlc));
    beam->MLCPodleClon(-1);
  }
  // Family 0 makes a classic plan; any other family makes an arc-dynamic plan when arcs are on and
  // an IMRT plan otherwise.
  run.plan->setTypPlanu_p(in.Tab == 0 ? _klasik : (in.FjeArc ? _ArcDynamic : _IMRT));
  if (in.DetectorInBlockHolder) {
    auto blocks = std::make_unique<TBlocks>();
    blocks->SBD = 600;
    auto blok = std::make_unique<TBlok>();
    blok->Negativ = false;
    blok->VahovyFaktor = 1.0;
    blok->Hranice = ArrayOfRPoints(4, TPointR{0, 0});
    blocks->AddBlok(std::move(blok));
    beam->setBlocks_p(std::move(blocks));
  }
  return beam;
}

// Every segment of the sequence gets the same gantry angle, stored as float; a beam without a
// sequence is left as it is.
void SetSegmentGantry(TBeam& beam, double angle) {
  if (TIMRTSequence* seq = beam.IMRTSequence_p()) {
    for (auto& g : seq->Gantry) g = float(angle);
  }
}

// Both the beam's collimator angle and every segment's collimation angle are set, so that they
// agree.
void SetCollimator(TBeam& beam, double angle) {
  beam.setUhelKol_p(angle);
  if (TIMRTSequence* seq = beam.IMRTSequence_p()) {
    for (auto& k : seq->Kolimace) k.Uhel = angle;
  }
}

std::unique_ptr<TBeam> CopyBeam(TBeam& beam, TOzarovaciPlan* plan) {
  auto copy = beam.Copy(plan);
  if (!copy) throw EVemraError("a beam could not be copied");
  return copy;
}

// The first beam is set to 0, and its copies at 90°, 180° and 270° (in radians) are appended at
// the end of the collection.
void FourGantryAngles(TOzarovaciPlan& plan) {
  TBeam* first = plan.Pole(0);
  first->setPocG_p(0);
  first->setKoncG_p(0);
  SetSegmentGantry(*first, 0);
  for (int32_t k = 1; k <= 3; ++k) {
    auto copy = CopyBeam(*first, &plan);
    const double g = k * std::numbers::pi / 2;
    copy->setPocG_p(g);
    copy->setKoncG_p(g);
    SetSegmentGantry(*copy, g);
    plan.KolekcePoli_p()->Add(std::move(copy));
  }
}

void FourCollimatorAngles(TOzarovaciPlan& plan) {
  const int32_t n = plan.PocetPoli();
  for (int32_t i = 0; i < n; ++i) {
    // Each earlier base already has three copies inserted after it, so base i sits at 4*i. With
    // beams A and B: A, A90, A180, A270 at 0 to 3, then B at 4, whose copies go to 5, 6 and 7.
    TBeam* base = plan.Pole(4 * i);
    SetCollimator(*base, 0);
    for (int32_t k = 1; k <= 3; ++k) {
      auto copy = CopyBeam(*base, &plan);
      SetCollimator(*copy, k * std::numbers::pi / 2);
      plan.KolekcePoli_p()->Insert(4 * i + k, std::move(copy));
    }
  }
}

void NumberAndName(TOzarovaciPlan& plan, const TGeneratorInputs& in) {
  // The MLCSoftEpid pattern (family 1, pattern 4) keeps its name without the angle suffix.
  const bool suffix = !(in.Tab == 1 && in.Pattern == 4);
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    TBeam* beam = plan.Pole(i);
    beam->NaplneniBoduCPPoleObecne(beam->BodCPS_p(), 1);
    // The number and the name name the angles as the plan carries them, within one turn: a gantry
    // typed as 720 is written 0, and its number must say the quadrant the linac goes to.
    const double g = DegreesInOneTurn(beam->PocG_p());
    const double c = DegreesInOneTurn(beam->UhelKol_p());
    // Family 1, pattern 2, energy 0, gantry 90° and collimator 0° give 20000 + 3000 + 100 + 10 + 0
    // = 23110.
    int32_t number = (in.Tab + 1) * 10000 + (in.Pattern + 1) * 1000 + (in.EnergyIndex + 1) * 100 +
                     10 * AngleQuadrant(g) + AngleQuadrant(c);
    // The asymmetric light fields add the beam index, so each of their beams gets its own number.
    if (in.Tab == 0 && in.Pattern == 7) number += i;
    beam->setCislo_p(number);
    QString name = BeamName(in.Tab, in.Pattern);
    if (suffix) name += AngleSuffix(*beam);
    beam->setNazev_p(name);
  }
}

// The small-MU pattern: every odd segment's pair 0 opens 2 mm wider than segment 0's.
void WidenOddSegments(TOzarovaciPlan& plan) {
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    TIMRTSequence* seq = plan.Pole(i)->IMRTSequence_p();
    // A beam without a sequence, segments or a first leaf of bank 1 is skipped.
    if (!seq || seq->PocetSeg < 1 || seq->TMLK.empty() || seq->TMLK[0].banks[1].empty()) continue;
    const double first = seq->TMLK[0].banks[1][0];
    // s takes 1, 3, 5, ..., bounded by both the segment count and the stored leaf sets; only leaf
    // 0 of bank 1 moves.
    for (int32_t s = 1; s < seq->PocetSeg && s < int32_t(seq->TMLK.size()); s += 2) {
      if (!seq->TMLK[size_t(s)].banks[1].empty()) seq->TMLK[size_t(s)].banks[1][0] = first + 2;
    }
  }
}

// The dynamic pyramid on an MLC along X: in every segment of the first beam the pairs outside
// that segment's cross-axis jaws close at half the minimum gap.
void CloseOutsideCrossJaws(TOzarovaciPlan& plan) {
  TBeam* first = plan.Pole(0);
  TIMRTSequence* seq = first ? first->IMRTSequence_p() : nullptr;
  const TMLeaf* leaf = first ? first->MLeaf_p() : nullptr;
  // Only the first beam is changed, and only when its MLC moves along X.
  if (!seq || !leaf || !leaf->MLC || leaf->MLC->Axis != OsaX) return;
  const TMLC& mlc = *leaf->MLC;
  const double half = mlc.MinMezera / 2.0;
  for (int32_t s = 0; s < seq->PocetSeg; ++s) {
    PTMLK& banks = seq->TMLK.at(size_t(s));
    for (int32_t i = 0; i < mlc.PocetL_p(); ++i) {
      // Pairs for which ListekMeziClonamiY gives 0 keep their positions; both banks of every other
      // pair take the same value. An out-of-range index throws, and the frame reports it as a
      // failure.
      if (first->ListekMeziClonamiY(i, seq->Kolimace.at(size_t(s))) == 0) continue;
      banks.banks[0].at(size_t(i)) = half;
      banks.banks[1].at(size_t(i)) = half;
    }
  }
}

}  // namespace

double DegreesInOneTurn(double radians) {
  // The degrees are written as text and read back; text that from_chars cannot read in full
  // throws.
  const std::string text = DegreesText(Degrees(radians));
  double degrees = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), degrees);
  if (ec != std::errc() || end != text.data() + text.size()) throw EVemraError("the angle " + text + " cannot be read");
  return degrees;
}

// The rounding comes before the modulo, so 359.6 gives 360 and then 0.
QString WholeDegreesInOneTurn(double radians) { return QString::number(Round(DegreesInOneTurn(radians)) % 360); }

QString AngleSuffix(const TBeam& beam) {
  // For example ",G90,C0".
  return u",G"_qs + WholeDegreesInOneTurn(beam.PocG_p()) + u",C"_qs + WholeDegreesInOneTurn(beam.UhelKol_p());
}

std::optional<TWedgeJudgement> JudgeWedgedMU(const TGeneratorInputs& in, double wedgedMU) {
  // Only a motorised-wedge family with a wedge on the unit and a phantom study gets a judgement.
  if (in.Tab != 3 || !in.Ozar || !in.OzrJed || !in.OzrJed->Get_ZyraWedge() || !in.CTStudie) return std::nullopt;
  // The plan as the inputs build it, with the MU that keeps every step; one beam is enough, as
  // the copies at the main angles share its field and MU.
  TGeneratorInputs probe = in;
  probe.Edit3 = QString::number(kMaxMonitorUnits);
  // The probe drops the four-angle copies and logs nothing, so one silent build of one beam
  // answers.
  probe.AllGantryAngles = probe.AllCollimatorAngles = false;
  std::unique_ptr<TOzarovaciPlan> plan;
  TGeneratorOutputs out;
  if (!VytvorExportniPlan(probe, plan, out, [](const QString&) {}) || !plan || plan->PocetPoli() < 1) return std::nullopt;
  TBeam& beam = *plan->Pole(0);
  TWedgeJudgement j;
  j.Steps = WedgeSteps(beam, wedgedMU);
  // LeastMU is filled only when the typed MU does not give whole wedge steps.
  if (!j.Steps.Whole()) j.LeastMU = LeastWholeWedgeMU(beam);
  return j;
}

QString FixedDisplayText(double value, int32_t decimals) {
  const QChar point = QLocale().decimalPoint().at(0);
  QString text;
  // At most five digits before the point; beyond that the number is written with an exponent.
  if (std::isfinite(value) && std::abs(value) < 1e5) {
    // No "-0.0" for a value that rounds to zero.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
    text = QString::number(value, 'f', decimals);
  } else {
    text = QString::number(value, 'E', 4);
  }
  return text.replace(u'.', point);
}

// NaN and infinities fail, and the limit itself passes.
bool AngleAllowed(double degrees) { return std::isfinite(degrees) && std::abs(degrees) <= kAngleLimit; }

std::optional<double> MonitorUnitsOf(double typed) {
  // Zero stands for the designed MU of the pattern; both range ends are allowed.
  if (typed == 0) return kDesignedMonitorUnits;
  if (typed >= kMinMonitorUnits && typed <= kMaxMonitorUnits) return typed;
  return std::nullopt;  // NaN fails both comparisons
}

// Only the mantissa is scanned. "0.0", "-.0" and "0e5" are spellings of zero; "", "e0" and "1e0"
// are not, the first two for want of a '0'.
bool SpellsZero(const QString& text) {
  bool zero = false;
  for (const QChar c : text) {
    if (c == u'e' || c == u'E') break;
    if (c > u'0' && c <= u'9') return false;
    if (c == u'0') zero = true;
  }
  return zero;
}

std::optional<double> MonitorUnitsOf(const QString& text, double read) {
  // A text read as 0 that does not spell zero is refused, instead of falling back to the designed
  // MU.
  if (read == 0 && !SpellsZero(text)) return std::nullopt;
  return MonitorUnitsOf(read);
}

bool DoseRateAllowed(double muPerMinute) {
  return muPerMinute == 0 || (muPerMinute >= kMinDoseRate && muPerMinute <= kMaxDoseRate);
}

int32_t AngleQuadrant(double degrees) {
  // Any degree outside 0 to 270, including 360, negatives and NaN, falls into quadrant 3.
  if (degrees >= 0 && degrees < 90) return 0;
  if (degrees >= 90 && degrees < 180) return 1;
  if (degrees >= 180 && degrees < 270) return 2;
  return 3;
}

QString DeliveryLimitsMessage(const TOzarovaciPlan& plan) {
  // Beams are checked in plan order and the first problem found is returned: meterset, then the MU
  // limit, then dose rate, then leaf and jaw limits.
  for (int32_t k = 0; k < plan.PocetPoli(); ++k) {
    TBeam* beam = plan.Pole(k);
    if (!beam) continue;
    const QString number = QString::number(beam->Cislo_p());
    // The meterset as the writer sums it, segment by segment: a linac delivers no beam of zero,
    // negative or undefined monitor units.
    const double meterset = BeamMeterset(*beam).Total();
    // The negated test also catches a NaN meterset.
    if (!(std::isfinite(meterset) && meterset > 0)) {
      return LanguageText(3196).arg(number, beam->Nazev_p(), FixedDisplayText(meterset, 2));
    }
    // No beam may carry more than the MU box takes: a test beam beyond it is a slip of the
    // keyboard or of the segment count, not a test.
    if (meterset > kMaxMonitorUnits) {
      // In full, so that the user reads the total the beam carries (249975.00, not 2.4998E+05).
      const QString total = std::abs(meterset) < 1e9
                                ? QString::number(meterset, 'f', 2).replace(u'.', QLocale().decimalPoint().at(0))
                                : FixedDisplayText(meterset, 2);
      return LanguageText(3198).arg(number, beam->Nazev_p(), total, QString::number(kMaxMonitorUnits));
    }
    if (const TOzrJednotka* unit = beam->OzrJed_p(); unit && !DoseRateAllowed(unit->RepRate_p())) {
      return LanguageText(3197).arg(number, beam->Nazev_p(), FixedDisplayText(unit->RepRate_p(), 1),
                                    QString::number(kMinDoseRate), QString::number(kMaxDoseRate));
    }
    const std::optional<TLimitViolation> v = CheckBeamLimits(*beam);
    if (!v) continue;
    using Kind = TLimitViolation::Kind;
    static const char* const kJaws[] = {"X1", "X2", "Y1", "Y2"};
    QString device;
    switch (v->What) {
      // Rows and banks are shown counting from 1; an interdigitation also names the next row and
      // the other bank, so row 4, bank 0 gives 5/1 against 6/2.
      case Kind::LeafTravel: device = LanguageText(3105).arg(v->Row + 1).arg(v->Bank + 1); break;
      case Kind::LeafGap: device = LanguageText(3107).arg(v->Row + 1); break;
      case Kind::Interdigitation:
        device = LanguageText(3108).arg(v->Row + 1).arg(v->Bank + 1).arg(v->Row + 2).arg(2 - v->Bank);
        break;
      case Kind::Jaw: device = LanguageText(3106).arg(QString::fromLatin1(kJaws[v->Jaw])); break;
    }
    // Leaf travel and jaws use the "beyond a limit" text, and gaps and interdigitation the other.
    const bool beyond = v->What == Kind::LeafTravel || v->What == Kind::Jaw;
    // One pass over all six, so that a beam name holding "%3" stays as typed.
    return LanguageText(beyond ? 3103 : 3104)
        .arg(number, beam->Nazev_p(), QString::number(v->ControlPoint), device,
             FixedDisplayText(v->Value, 2), FixedDisplayText(v->Limit, 2));
  }
  // An empty string means every beam passed.
  return {};
}

void NewPlanUID(TOzarovaciPlan& plan) {
  plan.setSOPI_UID_p(QString::fromStdString(UIDRoot() + ".6." + UIDTimeStamp()));
}

// ---------------------------------------------------------------------------------------------
// The run's working state

TMLC& TGeneratorRun::Mlc() const {
  // Every geometry helper of the run depends on this: a beam whose machine has no MLC throws.
  TOzrJednotka* unit = beam ? beam->OzrJed_p() : nullptr;
  TXOzarovac* machine = unit ? unit->Ozr() : nullptr;
  if (!machine || !machine->MLC) throw EVemraError("the beam's machine has no MLC");
  return *machine->MLC;
}

bool TGeneratorRun::MotionX() const { return Mlc().Axis == OsaX; }

// A reference into kol, so callers write the jaw along the leaf motion directly.
double& TGeneratorRun::MotionJaw1() { return MotionX() ? kol.Rozmer.X1 : kol.Rozmer.Y1; }
double& TGeneratorRun::MotionJaw2() { return MotionX() ? kol.Rozmer.X2 : kol.Rozmer.Y2; }
// Leading bank 0 makes JawA the first motion jaw; bank 1 swaps A and B.
double& TGeneratorRun::JawA() { return in->LeadingBank == 0 ? MotionJaw1() : MotionJaw2(); }
double& TGeneratorRun::JawB() { return in->LeadingBank == 0 ? MotionJaw2() : MotionJaw1(); }

void TGeneratorRun::CrossJawsHalf() {
  if (MotionX()) {
    // Cross jaws are symmetric: a cross size of 100 gives 50 on each side.
    kol.Rozmer.Y1 = kol.Rozmer.Y2 = out->FSize.Y / 2;
  } else {
    kol.Rozmer.X1 = kol.Rozmer.X2 = out->FSize.X / 2;
  }
}

double& TGeneratorRun::MotionSize() { return MotionX() ? out->FSize.X : out->FSize.Y; }
double TGeneratorRun::CrossSize() const { return MotionX() ? out->FSize.Y : out->FSize.X; }

double TGeneratorRun::LeafReach() const { return -double(Mlc().GetLimityListku(0).Y); }

double TGeneratorRun::MaxMotionField() const {
  const TPointR m = beam->MaxPole();
  return MotionX() ? m.X : m.Y;
}

double TGeneratorRun::MinLeafGap() const {
  const TMLeaf* leaf = beam->MLeaf_p();
  if (!leaf) throw EVemraError("the beam has no leaves");
  return leaf->MinVzdalenostListku();
}

void TGeneratorRun::WriteCollimation() { beam->setKolimace_p(kol); }

void TGeneratorRun::FitBeamLeaves() { beam->MLCPodleClon(-1); }

TIMRTSequence& TGeneratorRun::Sequence() {
  // The sequence is created on first use, so a pattern that appends no segment gets none.
  if (!beam->IMRTSequence_p()) beam->setIMRTSequence_p(std::make_unique<TIMRTSequence>(false));
  return *beam->IMRTSequence_p();
}

void TGeneratorRun::FillFromMotionJaws() {
  const int32_t n = Mlc().NumberOfLeafs;
  const double a = MotionJaw1(), b = MotionJaw2();
  // Every bank is reset to one value per leaf before the pairs take the two motion jaws.
  for (auto& bank : lp.banks) bank.assign(size_t(n), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    lp.banks[0][size_t(i)] = a;
    lp.banks[1][size_t(i)] = b;
  }
}

void TGeneratorRun::ResizeLeaves() {
  const int32_t n = Mlc().NumberOfLeafs;
  // Leaves already set keep their positions; new ones start at 0.
  for (auto& bank : lp.banks) bank.resize(size_t(n), 0.0);
}

int32_t TGeneratorRun::AppendSegment(double gantry, bool fitted) {
  TIMRTSequence& seq = Sequence();
  // AddSegment returns the new segment count, so the index is one less.
  const int32_t index = seq.AddSegment(kol, lp, float(gantry), 0, 0, 0, -4294967295.0, -4294967295.0) - 1;
  if (fitted) beam->MLCPodleClon(index);
  return index;
}

void TGeneratorRun::FinishSegment(int32_t index, double mu, double weight) {
  TIMRTSequence& seq = Sequence();
  // index must already exist in the sequence; the collimation is stored again as kol stands now,
  // after any change made since the append.
  seq.Kolimace[size_t(index)] = kol;
  seq.MUs[size_t(index)] = float(mu);
  seq.WSegs[size_t(index)] = float(weight);
  beam->MU_Time_p()->MUo += mu;
  // designedMUs grows with zeros to reach the index; segment counts every finished segment.
  if (designedMUs.size() <= size_t(index)) designedMUs.resize(size_t(index) + 1, 0.0);
  designedMUs[size_t(index)] = mu;
  ++segment;
}

double TGeneratorRun::StartGantry() const { return UpravaUhlu(startAngle, true); }

void TGeneratorRun::LeafReachMessage(int32_t focusEdit) {
  Desktop().Beep();
  VmRMessageBox(LanguageText(2165) + u". "_qs + LanguageText(1457) + u"!"_qs, QString(), 0, 0, -1, -1);
  // 13 and 14 stand for the X and Y length boxes, according to the leaf motion axis; a focusEdit
  // of 0 focuses that size box.
  out->SizeEdit = MotionX() ? 13 : 14;
  out->SizeEditText = QString::number(Round(MotionSize()));
  out->FocusEdit = focusEdit ? focusEdit : out->SizeEdit;
}

void TGeneratorRun::ShowFieldXInItsBox() { out->Edit13 = QString::number(out->FSize.X, 'f', out->dm); }

void TGeneratorRun::SetMotionSizeEdit(double value) {
  out->SizeEdit = MotionX() ? 13 : 14;
  out->SizeEditText = QString::number(Round(value));
}

// ---------------------------------------------------------------------------------------------
// The frame

bool VytvorExportniPlan(const TGeneratorInputs& in, std::unique_ptr<TOzarovaciPlan>& OzarPlan,
                        TGeneratorOutputs& out, const std::function<void(const QString&)>& appendLogLine) {
  // Without a machine only a beep follows: out and the previous plan are left untouched and no
  // Failure is set.
  if (!in.Ozar) {
    Desktop().Beep();
    return false;
  }
  out.FSize = in.FSize;
  const TMLC* selectedMlc = in.Ozar->MLC.get();
  const bool cm = in.LengthUnit == u"cm"_qs;
  // Decimals shown: a Y-axis MLC gives 1 in mm and 2 in cm, any other 0 in mm and 1 in cm.
  if (selectedMlc && selectedMlc->Axis == OsaY) {
    out.dm = cm ? 2 : 1;
  } else {
    out.dm = cm ? 1 : 0;
  }
  out.Panel5Enabled = true;
  bool result = false;
  try {
    // Without a usable unit the previous plan stays, and with it its field ID and caption.
    if (!in.OzrJed || !in.OzrJed->Ozr() || !in.OzrJed->Ozr()->MLC || !in.CTStudie) {
      const char* missing = !in.OzrJed || !in.OzrJed->Ozr() ? "no treatment unit is selected"
                            : !in.OzrJed->Ozr()->MLC      ? "the linac has no MLC"
                                                           : "the phantom study is missing";
      out.Failure = LanguageText(3203).arg(QString::fromLatin1(missing));
      return false;
    }
    // From here on the previous plan and its field texts are gone, even if the build then fails.
    out.FieldId.clear();
    out.FieldCaption.clear();
    OzarPlan.reset();

    TGeneratorRun run;
    run.in = &in;
    run.out = &out;
    // The boxes hold degrees and the run works in radians.
    run.startAngle = ReadAngle(in.Edit1, "gantry angle") * kDeg;
    run.stopAngle = in.FjeArc ? ReadAngle(in.Edit4, "stop angle") * kDeg : run.startAngle;
    run.collimatorAngle = ReadAngle(in.Edit2, "collimator angle") * kDeg;
    // Any spelling of zero ("0", "0.0", "00") and an empty box give the designed MU.
    const double typedMU = in.Edit3.trimmed().isEmpty() ? 0 : ReadNumber(in.Edit3, "number of monitor units");
    const std::optional<double> mu = MonitorUnitsOf(typedMU);
    if (!mu) {
      throw EVemraError("the number of monitor units " + NumberText(typedMU) + " lies outside " +
                        NumberText(kMinMonitorUnits) + " to " + NumberText(kMaxMonitorUnits));
    }
    run.mu = *mu;
    CheckParameterValues(in);

    // The dose rate is written to the unit before the pattern check, and stays there if the build
    // then fails.
    in.OzrJed->setRepRate_p(in.DoseRate);
    if (in.Pattern < 0) throw EVemraError("no test pattern is selected");
    OzarPlan = std::make_unique<TOzarovaciPlan>(in.CTStudie, in.Ozar, in.PatternName, QString(), _klasik, nullptr);
    run.plan = OzarPlan.get();
    NewPlanUID(*run.plan);
    run.plan->setDavkaNaFrakci_p(1);
    run.plan->setPocetFrakci_p(5);
    run.plan->DavkoveBody_p()->AddICRUPoint({0, 0, 0}, u"ICRU"_qs);

    // SetUpBeam reads run.plan, so the plan must already exist.
    auto beam = SetUpBeam(run);
    run.beam = beam.get();
    run.plan->KolekcePoli_p()->Add(std::move(beam));
    // The segments' collimation angle comes from UhCol, while the beam's collimator angle comes
    // from Edit2.
    run.kol.Uhel = in.UhCol * kDeg;

    bool go_on = true;
    switch (in.Tab) {
      case 0: RunNonSegmentedPattern(run); break;
      case 1: RunSegmentedStaticPattern(run); break;
      case 2: RunSegmentedDynamicPattern(run); break;
      case 3: go_on = RunMotorisedWedgePattern(run); break;
      default:
        throw EVemraError("the test family " + std::to_string(in.Tab) + " cannot be built");
    }
    if (!go_on) return false;  // the missing wedge: its message is shown, the partial plan stays

    TOzarovaciPlan& plan = *run.plan;
    // Gantry copies come first, so both options turn one beam into 16, ordered by gantry and then
    // by collimator.
    if (in.AllGantryAngles) FourGantryAngles(plan);
    if (in.AllCollimatorAngles) FourCollimatorAngles(plan);
    // Numbering comes after the copies, so each number carries its own beam's quadrants.
    NumberAndName(plan, in);
    if (!(in.Tab == 1 && in.Pattern == 4)) plan.UpravaPlanuPredZamcenim_Odemcenim(true);
    if (in.Tab == 2 && in.Pattern == 5) CloseOutsideCrossJaws(plan);
    // No motorised-wedge beam leaves with fewer steps than its field is designed with.
    if (in.Tab == 3) RequireWholeWedges(plan);
    if (in.Tab == 1 && in.Pattern == 3) WidenOddSegments(plan);
    plan.InicializaceBEVs();

    TBeam* first = plan.Pole(0);
    if (in.Tab == 0 && in.Pattern == 7) {
      out.FieldId = u"1"_qs;
      out.FieldCaption = u"Asym. light fields"_qs;
      // For the light fields, sgmMax counts beams; for any other pattern, the first beam's
      // segments.
      out.sgmMax = plan.PocetPoli() - 1;
    } else {
      out.FieldId = QString::number(first->Cislo_p());
      out.FieldCaption = first->Nazev_p();
      if (const TIMRTSequence* seq = first->IMRTSequence_p()) out.sgmMax = seq->PocetSeg - 1;
    }
    out.sgm = 0;
    out.GantryDegrees = Degrees(first->PocG_p());
    result = true;
  } catch (const std::exception& e) {
    // Any failure drops the partial plan before the log line and the message are written.
    OzarPlan.reset();
    const QString message = QString::fromStdString(e.what());
    appendLogLine(u"Class: TQuolvanForm, method: VytvorExportniPlan; Error:"_qs + message);
    // A choice the user can mend is told in the user's words; any other failure as the log has it.
    const auto* refusal = dynamic_cast<const EPatternRefusal*>(&e);
    out.Failure = refusal ? refusal->Reason : LanguageText(3203).arg(message);
    result = false;
  } catch (...) {
    OzarPlan.reset();
    appendLogLine(u"Class: TQuolvanForm, method: VytvorExportniPlan; Error:unknown failure"_qs);
    out.Failure = LanguageText(3203).arg(u"unknown failure"_qs);
    result = false;
  }
  return result;
}
