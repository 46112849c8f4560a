// The dynamic test beams: a sliding window, gaps and strips that dwell and move, two half-gap
// sweeps, a shrinking pyramid and a breathing window. Every segment is a control point; with an
// arc the control points are spread over it, otherwise they all share the start angle.

#include "app/generator_patterns.h"

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/numeric.h"
#include "core/stream.h"
#include "geometry/points.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kTenDegrees = 0.17453292519943295;

// An angle within 1e-4 rad of half a turn, on either side of the cut at pi.
bool AtHalfTurn(double a) { return std::abs(a - kPi) < 1e-4 || std::abs(a + kPi) < 1e-4; }

// Two angles that name one gantry position once both are taken into [0, 2pi): 0 and 2pi, 90 and
// 450 degrees. Non-finite angles are left to the length check.
bool SameAngle(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double gap = std::abs(UpravaUhlu(a, true) - UpravaUhlu(b, true));
  return std::min(gap, kTwoPi - gap) < 1e-9;
}

// The per-segment MU and its weight; a beam of 0 MU gives weight 0, not 0/0.
double Weight(double segmentMu, double mu) { return mu != 0 ? segmentMu / mu : 0.0; }

class TDynamicPattern {
 public:
  explicit TDynamicPattern(TGeneratorRun& run) : run_(run), gap_(run.in->GapW), mu_(run.mu) {
    arc_ = ArcValues(run.startAngle, run.stopAngle, run.in->FjeArc, run.in->ArcCW);
    run.beam->setSmerKyvu_p(arc_.dir);
    run.beam->setIMRTSequence_p(std::make_unique<TIMRTSequence>(true));
  }

  void Run(int32_t pattern) {
    switch (pattern) {
      case 0: SlidingWindow(); break;
      case 1: SeparatedGaps(); break;
      case 2: AdjoiningStrips(); break;
      case 3: HalfGapSteps(); break;
      case 4: TwoHalfSweeps(); break;
      case 5: Pyramid(); break;
      case 6: BreathingWindow(); break;
      default: throw EVemraError("pattern " + std::to_string(pattern) + " does not exist in family 2");
    }
    StoreSegmentMUs(run_);
  }

 private:
  // The gantry of control point j: start + dir * j * step within [0, 2 pi). The angle is stored
  // in single precision, which must not round it up to a whole turn.
  double GantryOf(int32_t j) const { return StoredAngle(UpravaUhlu(run_.startAngle + arc_.dir * j * step_, true)); }
  static double StoredAngle(double a) { return double(float(a)) >= kTwoPi ? 0.0 : a; }

  void Repetitions(int32_t q) { c_ = RepetitionCount(q, arc_.K); }

  // Appends one control point: plain fill from the motion-axis jaws, the gantry of its index.
  int32_t Append(bool fitted) {
    run_.FillFromMotionJaws();
    return run_.AppendSegment(GantryOf(run_.segment), fitted);
  }
  void Finish(int32_t s, double segmentMu) { run_.FinishSegment(s, segmentMu, Weight(segmentMu, mu_)); }
  void Finish(int32_t s, double segmentMu, double weight) { run_.FinishSegment(s, segmentMu, weight); }

  double MinGap() const { return run_.MinLeafGap(); }
  // The strips of the gap width the pattern makes of the field, as the run holds it; refused with
  // `logText` below what the pattern needs.
  int32_t Strips(const char* logText) const {
    const int32_t G = StripCount(run_.in->Tab, run_.in->Pattern, run_.StripGeometry());
    run_.RequireStrips(G, logText);
    return G;
  }
  // When half the motion-axis size less `margin` lies beyond the leaf reach, the size is cut.
  void ReachCheck(double margin, int32_t focusEdit = 0) {
    double& size = run_.MotionSize();
    const double reach = run_.LeafReach();
    if (BeyondLeafReach(size, margin, reach)) {
      size = (reach + margin) * 2;
      run_.LeafReachMessage(focusEdit);
    }
  }
  void SetMotionSize(double value) {
    run_.MotionSize() = value;
    run_.SetMotionSizeEdit(value);
  }
  void MotionJaws(double v) { run_.MotionJaw1() = run_.MotionJaw2() = v; }
  // The leading and the trailing jaw: the leaf-bank choice, unless a sweep names its own lead.
  double& A() { return lead_ < 0 ? run_.JawA() : (lead_ == 0 ? run_.MotionJaw1() : run_.MotionJaw2()); }
  double& B() { return lead_ < 0 ? run_.JawB() : (lead_ == 0 ? run_.MotionJaw2() : run_.MotionJaw1()); }

  // Pattern 0: a window of the gap width opens at the A edge, slides to the B edge and closes.
  void SlidingWindow() {
    const double D = MinGap();
    ReachCheck(D);
    const int32_t G = Strips("the field is too small for the gap of the sliding window");
    Repetitions(2 * G);
    const double f = 0.6 * mu_ / (2 * G + 2);
    const double edge = G * gap_;
    SetMotionSize(2 * edge);
    MotionJaws(edge);
    run_.CrossJawsHalf();
    run_.WriteCollimation();

    const auto segment = [&](double a, double b, double gantry, double segmentMu) {
      run_.JawA() = a;
      run_.JawB() = b;
      run_.FillFromMotionJaws();
      const int32_t s = run_.AppendSegment(gantry, true);
      MotionJaws(edge);
      Finish(s, segmentMu);
    };
    const double start = StoredAngle(run_.StartGantry());
    segment(edge, D - edge, start, 0);
    segment(edge, gap_ - edge, start, f);
    const int32_t sweep = (2 * G - 1) * c_;
    const double sweepMu = (mu_ - 2 * f) / sweep;
    for (int32_t j = 0; j < sweep; ++j) {
      const double a = edge - (j + 1) * gap_ / c_;
      segment(a, gap_ - a, start, sweepMu);
    }
    run_.JawB() = edge;
    run_.JawA() = D - edge;
    run_.FillFromMotionJaws();
    const int32_t last = run_.AppendSegment(StoredAngle(UpravaUhlu(run_.stopAngle, true)), true);
    MotionJaws(edge);
    Finish(last, f);

    // The control points between the first and the last spread evenly over the arc.
    TIMRTSequence& seq = run_.Sequence();
    const int32_t P = seq.PocetSeg;
    const double step = arc_.length / (P - 1);
    for (int32_t k = 1; k <= P - 2; ++k) seq.Gantry[size_t(k)] = float(run_.startAngle + arc_.dir * k * step);
  }

  // Pattern 1: a gap dwells at every 50 mm position and moves on to the next.
  void SeparatedGaps() {
    ReachCheck(gap_);
    const double S = run_.MotionSize(), L = run_.LeafReach(), M = run_.MaxMotionField();
    int32_t G = TruncCount(S / 100, "gaps");
    if (std::abs(S / 2 - 50.0 * G) > std::abs(S / 2 - (50.0 * G + 50)) && M / 2 >= 50.0 * G + 50 + gap_ / 2 &&
        L >= 50.0 * G + 50 - gap_ / 2) {
      ++G;
    }
    Repetitions(4 * G + 1);
    step_ = arc_.length / ((4 * G + 1) * c_);
    const double full = 50.0 * G + gap_ / 2;
    MotionJaws(full);
    SetMotionSize(100.0 * G + gap_);
    run_.CrossJawsHalf();
    run_.WriteCollimation();
    run_.FitBeamLeaves();

    // A gap whose A jaw stands at a; the leaves are touched before the segment is appended.
    const auto segment = [&](double a, double segmentMu, double weight, int widenBank) {
      run_.JawA() = a;
      run_.JawB() = gap_ - a;
      run_.FillFromMotionJaws();
      if (widenBank >= 0) run_.lp.banks[size_t(widenBank)].at(0) += 1;
      const int32_t s = run_.AppendSegment(GantryOf(run_.segment), false);
      MotionJaws(full);
      Finish(s, segmentMu, weight);
    };
    segment(full, 0, 0, -1);
    const double each = mu_ / c_;
    for (int32_t k = -G; k <= G; ++k) {
      // Pair 0 opens 1 mm wider while the gap dwells, so that consecutive points differ.
      for (int32_t n = 0; n < c_; ++n) segment(gap_ / 2 - 50.0 * k, each, 1, k < G ? 1 : 0);
      if (k < G) {
        for (int32_t m = 1; m <= c_; ++m) segment(gap_ / 2 - 50.0 * (k + double(m) / c_), each, 1, -1);
      }
    }
  }

  // Pattern 2: adjoining strips of the gap width, each dwelling and then moving one width on.
  void AdjoiningStrips() {
    ReachCheck(gap_, run_.MotionX() ? 0 : 13);
    const int32_t G = Strips("the field is too small for one strip of the gap width");
    Repetitions(4 * G + 1);
    step_ = arc_.length / ((4 * G - 1) * c_);
    const double edge = G * gap_;
    SetMotionSize(2 * edge);
    MotionJaws(edge);
    run_.CrossJawsHalf();
    run_.WriteCollimation();
    run_.FitBeamLeaves();

    const auto segment = [&](double a, double segmentMu, double weight, bool widen) {
      run_.JawA() = a;
      run_.JawB() = gap_ - a;
      const int32_t s = Append(true);
      if (widen) run_.Sequence().TMLK[size_t(s)].banks[1].at(0) += 1;
      MotionJaws(edge);
      Finish(s, segmentMu, weight);
    };
    segment(edge, 0, 0, false);
    const double each = mu_ / c_;
    for (int32_t k = -G; k <= G - 1; ++k) {
      for (int32_t n = 0; n < c_; ++n) segment(-k * gap_, each, 1, true);
      if (k < G - 1) {
        for (int32_t m = 1; m <= c_; ++m) segment(-(k + double(m) / c_) * gap_, each, 1, false);
      }
    }
  }

  // The half-gap count of patterns 3 and 4.
  int32_t HalfGapCount() const { return Strips("the field is too small for two half gaps of the gap width"); }

  // One control point of a half-gap sweep with the A jaw at a and the B jaw at b.
  void HalfStepSegment(double a, double b, double full, double segmentMu, double weight) {
    A() = a;
    B() = b;
    const int32_t s = Append(true);
    MotionJaws(full);
    Finish(s, segmentMu, weight);
  }
  // `rounds` times: c points closing jaw A by half a gap, then c points opening jaw B by as much.
  void HalfSteps(int32_t rounds, double full) {
    double a = full, b = gap_ - full;
    const double each = mu_ / c_, by = gap_ / (2 * c_);
    for (int32_t r = 0; r < rounds; ++r) {
      for (int32_t n = 0; n < c_; ++n) {
        a -= by;
        HalfStepSegment(a, b, full, each, 1);
      }
      for (int32_t n = 0; n < c_; ++n) {
        b += by;
        HalfStepSegment(a, b, full, each, 1);
      }
    }
  }

  // Pattern 3: jaw A halves the window, jaw B opens it again, from the A edge to the B edge.
  void HalfGapSteps() {
    ReachCheckAtMinGap();
    const int32_t G = HalfGapCount();
    Repetitions(4 * (G - 1));
    step_ = arc_.length / (4 * (G - 1) * c_);
    const double full = G * gap_ / 2;
    MotionJaws(full);
    SetMotionSize(G * gap_);
    run_.CrossJawsHalf();
    A() = full;
    B() = gap_ - full;
    run_.FitBeamLeaves();
    run_.WriteCollimation();
    HalfStepSegment(full, gap_ - full, full, 0, 0);
    HalfSteps(2 * G - 2, full);
  }

  // Pattern 4: two sweeps, the first led by jaw 1 of the motion axis, the second by jaw 2, each
  // from its own edge to the axis.
  void TwoHalfSweeps() {
    ReachCheckAtMinGap();
    const int32_t G = HalfGapCount();
    Repetitions(4 * G - 7);
    step_ = arc_.length / ((4 * G - 8) * c_ + 1);
    const double full = G * gap_ / 2;
    MotionJaws(full);
    SetMotionSize(G * gap_);
    run_.CrossJawsHalf();
    for (int32_t sweep = 0; sweep < 2; ++sweep) {
      lead_ = sweep;
      A() = full;
      B() = gap_ - full;
      if (sweep == 0) {
        run_.FitBeamLeaves();
        run_.WriteCollimation();
      }
      HalfStepSegment(full, gap_ - full, full, 0, 0);
      HalfSteps(G - 2, full);
    }
  }

  // The reach check with the minimum leaf gap as the margin.
  void ReachCheckAtMinGap() { ReachCheck(MinGap()); }

  // Pattern 5: a square shrinking from 140 to 20 mm in 6c equal steps.
  void Pyramid() {
    Repetitions(7);
    step_ = arc_.length / (6 * c_);
    run_.out->FSize = {140, 140};
    run_.kol.Rozmer = {70, 70, 70, 70};
    run_.WriteCollimation();
    const int32_t n = run_.Mlc().NumberOfLeafs;
    for (int32_t k = 0; k <= 6 * c_; ++k) {
      const double v = 70.0 - 10.0 * k / c_;
      run_.kol.Rozmer = {v, v, v, v};
      // Leaves from the X jaws, which equal the Y jaws here.
      run_.lp.banks[0].assign(size_t(n), v);
      run_.lp.banks[1].assign(size_t(n), v);
      const int32_t s = run_.AppendSegment(GantryOf(run_.segment), true);
      MotionJaws(70);
      if (k == 0) {
        Finish(s, 0, 0);
      } else {
        Finish(s, mu_ / (7 * c_), 1);
      }
    }
  }

  // Pattern 6: the window closes to 10 mm, opens to h - 10 and closes to 20 mm.
  void BreathingWindow() {
    Repetitions(3);
    step_ = arc_.length / (3 * c_);
    const TPointR f = run_.out->FSize;
    run_.kol.Rozmer = {f.X / 2, f.X / 2, f.Y / 2, f.Y / 2};
    run_.WriteCollimation();
    const double h = run_.MotionX() ? f.X / 2 : f.Y / 2;

    run_.FillFromMotionJaws();
    run_.FitBeamLeaves();
    const int32_t first = run_.AppendSegment(StoredAngle(run_.StartGantry()), false);
    run_.beam->MLCPodleClon(first);
    Finish(first, 0, 0);

    const double each = mu_ / c_;
    const auto segment = [&](double w) {
      MotionJaws(w);
      const int32_t s = Append(true);
      MotionJaws(h);
      Finish(s, each, 1);
    };
    for (int32_t m = 1; m <= c_; ++m) segment(h - m * (h - 10) / c_);
    for (int32_t m = 1; m <= c_; ++m) segment(m * (h - 20) / c_ + 10);
    for (int32_t m = 1; m <= c_; ++m) segment(h - 10 - m * (h - 30) / c_);
  }

  TGeneratorRun& run_;
  const double gap_;
  const double mu_;
  TArcValues arc_;
  int32_t c_ = 1;
  double step_ = 0;
  int32_t lead_ = -1;  // -1: the leaf-bank choice leads; 0 or 1: jaw 1 or 2 of the motion axis
};

}  // namespace

TArcValues ArcValues(double start, double stop, bool arc, bool cw) {
  TArcValues v;
  if (arc && SameAngle(start, stop)) {
    // Start and stop at one angle ask for a whole turn, never for an arc of length 0 that would
    // stack every control point at the start.
    v.length = kTwoPi;
    v.dir = cw ? 1 : -1;
  } else if (arc) {
    // Each end is first taken into one turn, [0, 2pi): 810 degrees, like -270, is the position
    // 90, and no arc runs for more than a turn.
    double s = UpravaUhlu(start, true), t = UpravaUhlu(stop, true);
    if (s > kPi) s -= kTwoPi;
    if (t > kPi) t -= kTwoPi;
    v.length = std::abs(s - t);
    v.dir = s < t ? 1 : -1;
    const bool sHalf = AtHalfTurn(s), tHalf = AtHalfTurn(t);
    if (sHalf && tHalf) {
      v.length = kTwoPi;
      v.dir = cw ? 1 : -1;
    } else if (sHalf) {
      v.dir = cw ? 1 : -1;
      v.length = cw ? t + kPi : kPi - t;
    } else if (tHalf) {
      v.dir = cw ? 1 : -1;
      v.length = cw ? kPi - s : s + kPi;
    }
  }
  if (!std::isfinite(v.length) || v.length > 4 * kTwoPi) throw EVemraError("the arc length is not a valid angle");
  v.K = Round(v.length / kTenDegrees);
  return v;
}

int32_t RepetitionCount(int32_t q, int32_t K) {
  if (K <= 0) {
    if (q >= 0) return 1;
  } else if (q > 0) {
    return (K + q - 1) / q;
  }
  throw EVemraError("no repetition count fits a base count of " + std::to_string(q) + " to " + std::to_string(K) +
                    " arc steps");
}

void StoreSegmentMUs(TGeneratorRun& run) {
  const std::vector<double>& designed = run.designedMUs;
  TIMRTSequence& seq = run.Sequence();
  const size_t n = size_t(std::max(seq.PocetSeg, 0));
  if (designed.size() != n || seq.MUs.size() < n) {
    throw EVemraError("the segments' designed MUs do not match the segments");
  }
  double total = 0, largest = 0;
  size_t last = n;  // the last segment that carries MU
  for (size_t s = 0; s < n; ++s) {
    if (!(std::isfinite(designed[s]) && designed[s] >= 0)) {
      throw EVemraError("a segment's designed MU is negative or no finite number");
    }
    total += designed[s];
    largest = std::max(largest, designed[s]);
    if (designed[s] > 0) last = s;
  }
  TMU_Cas* mu = run.beam->MU_Time_p();
  if (!mu) throw EVemraError("the beam has no monitor units");
  if (last == n) return;  // no MU at all: left for the limits check to refuse
  // Multiples of the step up to twice the largest MU have at most 24 significant bits.
  const double step = std::ldexp(1.0, std::ilogb(largest) - 23);
  double designedSoFar = 0, storedSoFar = 0;
  for (size_t s = 0; s < last; ++s) {
    designedSoFar += designed[s];
    // Down, so that the remainder is never less than the last segment's own MU: rounded to the
    // nearest, 7 static segments of 1.00000001 MU left the last 0.99999994, below the 1 MU the
    // writer raises a static segment to.
    const double rounded = std::floor(designedSoFar / step) * step;
    seq.MUs[s] = float(rounded - storedSoFar);
    storedSoFar = rounded;
  }
  seq.MUs[last] = float(total - storedSoFar);
  for (size_t s = last + 1; s < n; ++s) seq.MUs[s] = 0;
  // The meterset as the writer adds it: every partial sum of these values is exact in a double.
  double sum = 0;
  for (size_t s = 0; s < n; ++s) sum += double(seq.MUs[s]);
  mu->MUo = sum;
}

void RunSegmentedDynamicPattern(TGeneratorRun& run) {
  TDynamicPattern pattern(run);
  pattern.Run(run.in->Pattern);
}
