// Arc control points: conformed to a structure at every gantry step, or plain at a fixed step;
// and the beam's own leaf set rebuilt as the envelope of its segment sequence.

#include "beam/beam.h"
#include "beam/mlc_rows.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

using namespace mlc_rows;

namespace {
// Given as the last two values of every segment that the functions here add.
constexpr double kUnset = -4294967295.0;
// More control points than this along one arc are a mistyped step, not a plan.
constexpr double kMaxArcControlPoints = 3600;
}  // namespace

// Only a KYV beam is built; any other returns false untouched. Builds one control point per gantry
// step over the arc, fits the leaves to Struct's outline at each, and stores the fitted jaws and
// banks in that point. Any exception after the start is logged, and the angles, shape,
// collimation, leaf banks, boundaries and old sequence are put back.
bool TBeam::Set_Arc_IMRT(const QString& Struct, int32_t TypSevreni, int32_t lem, double step, double F_pole,
                         const D2ArrayOfRPoints& /*Krivky*/) {
  if (TechnikaOzareni != KYV) return false;
  // What the build changes, put back when it fails half-way.
  const TUhly uhel = Uhel;
  const TTvar tvar = Tvar;
  const TKolimace kolimace = Kolimace;
  std::optional<PTMLK> banks;
  ArrayOfRPoints hranice;
  if (MLeaf) {
    banks = MLeaf->TMLK;
    hranice = MLeaf->Hranice;
  }
  std::unique_ptr<TIMRTSequence> sequence;
  bool started = false;
  try {
    // A negated test, so a NaN step fails too.
    if (!(step > 0)) throw EVemraError("The gantry step must be positive");
    const int32_t span = ArcSpanDegrees(float(Uhel.PocG), float(Uhel.KoncG));
    const double steps = span / step;
    // A NaN ratio also fails here.
    if (!(steps <= kMaxArcControlPoints)) throw EVemraError("The gantry step is too small for the arc");
    // Both ends count: for a span of 90 with a step of 2, steps is 45 and there are 46 control
    // points.
    const int32_t count = Round(steps) + 1;
    // When the step is so much larger than the span that Round gives 0, nothing has changed yet,
    // so there is nothing to restore.
    if (count < 2) return false;
    if (!Owner || !PlanStudy()) throw EVemraError("The beam has no plan on a study");
    if (!BevRez) throw EVemraError("The beam has no beam's-eye view");
    if (!MLeaf || !MLeaf->MLC) throw EVemraError("The beam has no leaf set");
    if (!OzrJed) throw EVemraError("The beam has no treatment unit");

    const double first = ArcFirstAngle(float(Uhel.PocG), float(Uhel.KoncG));
    // From here on the beam may be changed, so a failure must restore the snapshots.
    started = true;
    // When ArcFirstAngle lies nearer the end than the start, the walk begins there: the old start
    // becomes the end.
    if (std::fabs(first - Uhel.KoncG) < std::fabs(first - Uhel.PocG)) {
      Uhel.KoncG = Uhel.PocG;
      Uhel.PocG = first;
      // The axis points follow the new start angle.
      NaplneniBoduCPPoleObecne(BodCPS, 1);
    }
    const double start = Uhel.PocG;
    Tvar = _asymetricke;
    // The old sequence is kept aside, not freed, so the failure path can put it back. On success
    // it is dropped at return.
    sequence = std::move(IMRTSequence);
    IMRTSequence = std::make_unique<TIMRTSequence>(true);
    TIMRTSequence& q = *IMRTSequence;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    for (int32_t i = 1; i <= count; ++i) {
      // Gantry angles stay within one turn: an arc across 0 goes on from 0, not past 360.
      double g = first + (i - 1) * step * (std::numbers::pi / 180);
      g = std::fmod(g, kTwoPi);
      if (g < 0) g += kTwoPi;
      if (g > kTwoPi - 1e-6) g = 0;  // a full turn in single precision is 0
      // AddSegment gives the new count, so minus one is this point's index. The point starts with
      // the beam's current jaws and leaves, which are overwritten after the fit.
      const int32_t cp = q.AddSegment(Kolimace, MLeaf->TMLK, float(g), 0, 0, 0, kUnset, kUnset) - 1;
      // The picture projects the outline from the control point's gantry angle and puts the
      // beam's own axis back afterwards.
      BevRez->UpDate(cp);
      const D2ArrayOfRPoints curves = BevRez->GetObrysStruktury2D(Struct);
      bool anyPoint = false;
      for (const ArrayOfRPoints& c : curves) anyPoint = anyPoint || !c.empty();
      // An empty outline at any single angle aborts the whole build and triggers the restore.
      if (!anyPoint)
        throw EVemraError("The structure \"" + Struct.toStdString() + "\" has no outline in the beam's-eye view");
      // These four calls run in this order for each point, and the beam's resulting Kolimace and
      // banks are copied into point cp.
      FitToCurves(true, curves, TypSevreni, lem, F_pole, -1);
      ClonyZMLC(-1, true, false);
      MLCHraniceZMLCObrysu(OzrJed->OKr, -1, nullptr);
      UpravPoziciListkuProExport(-1);
      q.Kolimace[size_t(cp)] = Kolimace;
      q.TMLK[size_t(cp)] = MLeaf->TMLK;
    }
    // The beam's own leaves now hold the last point's fit; the same calls are repeated for the
    // beam itself, and the view goes back to the beam's axis.
    Uhel.PocG = start;
    ClonyZMLC(-1, true, false);
    MLCHraniceZMLCObrysu(OzrJed->OKr, -1, nullptr);
    UpravPoziciListkuProExport(-1);
    BevRez->UpDate(-1);
    return true;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Unit: TBeam, method: Set_Arc_IMRT; Error: ") + e.what());
  }
  if (started) {
    // The swap is detected against the snapshot, so the axis points are recomputed only when the
    // start angle moved.
    const bool swapped = Uhel.PocG != uhel.PocG || Uhel.KoncG != uhel.KoncG;
    Uhel = uhel;
    if (swapped) NaplneniBoduCPPoleObecne(BodCPS, 1);
    Tvar = tvar;
    Kolimace = kolimace;
    if (MLeaf && banks) {
      MLeaf->TMLK = *banks;
      MLeaf->Hranice = hranice;
    }
    IMRTSequence = std::move(sequence);
    if (BevRez) BevRez->UpDate(-1);
  }
  return false;
}

// Replaces the sequence with plain control points every step degrees from start to end, each with
// zeroed banks sized like the beam's. An invalid step leaves a new empty sequence. For example, 0°
// to 21° with a step of 10 gives 0, 10 and 20; the next angle, 30, is clamped to 21, and because
// it lies within a third of a step of 20, it overwrites that point instead of adding one.
void TBeam::VytvoreniDynArcSegmentu(int32_t step) {
  try {
    IMRTSequence = std::make_unique<TIMRTSequence>(true);
    if (step <= 0) throw EVemraError("The gantry step must be positive");
    TIMRTSequence& q = *IMRTSequence;
    constexpr double pi = std::numbers::pi;
    const double s = step * pi / 180;
    double a0 = Uhel.PocG, a1 = Uhel.KoncG;
    // Any direction but clockwise runs counter-clockwise, so that the walk always ends.
    const int dir = Uhel.SmerKyvu == 1 ? 1 : -1;
    // Both ends are mapped into (-pi, pi] so that they compare on one line.
    if (a0 > pi) a0 -= 2 * pi;
    if (a1 > pi) a1 -= 2 * pi;
    constexpr double tol = 1e-6;
    // An end at ±pi is moved to the side that the walk approaches from; for example, a start of pi
    // walking clockwise begins at -pi.
    if (std::fabs(a0 - pi) <= tol && dir == 1) a0 = -pi;
    else if (std::fabs(a0 + pi) <= tol && dir == -1) a0 = pi;
    else if (std::fabs(a1 - pi) <= tol && dir == -1) a1 = -pi;
    else if (std::fabs(a1 + pi) <= tol && dir == 1) a1 = pi;
    PTMLK banks;
    if (MLeaf) {
      banks.banks[0].assign(MLeaf->TMLK.banks[0].size(), 0.0);
      banks.banks[1].assign(MLeaf->TMLK.banks[1].size(), 0.0);
    }
    bool hasPrev = false;
    double prev = 0;
    for (int64_t k = 0;; ++k) {
      double g = a0 + dir * double(k) * s;
      // One step past the end is still taken, so that the final point can be clamped onto the end.
      if ((dir == 1 && g < a1 + s) || (dir == -1 && g >= a1 - s)) {
        if ((dir == 1 && g > a1) || (dir == -1 && g < a1)) g = a1;
        // Stored gantry angles lie in [0, 2pi).
        const double stored = g < 0 ? g + 2 * pi : g;
        if (hasPrev && std::fabs(prev - g) < s / 3) {
          q.Gantry[size_t(q.PocetSeg - 1)] = float(stored);
        } else {
          q.AddSegment(Kolimace, banks, float(stored), 0, 0, 0, kUnset, kUnset);
        }
        prev = q.Gantry[size_t(q.PocetSeg - 1)];
        if (prev > pi) prev -= 2 * pi;
        hasPrev = true;
      }
      if ((dir == 1 && g >= a1) || (dir == -1 && g <= a1)) break;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TBeam, method: VytvoreniDynArcSegmentu; error: ") + e.what());
  }
}

// Builds a new leaf set where each leaf, in each bank, takes its largest position over the
// segments in which Gap exceeds MinMezera. For example, positions (5, 2) and (3, 4) give (5, 4).
// The unit owner's MLC is preferred over the beam's own set's MLC.
void TBeam::MLCzIMRTSekvence() {
  if (!IMRTSequence) return;
  try {
    TMLC* mlc = OzrJed && OzrJed->Owner && OzrJed->Owner->MLC ? OzrJed->Owner->MLC.get()
                                                                : (MLeaf ? MLeaf->MLC : nullptr);
    if (!mlc) throw EVemraError("The beam's machine has no MLC");
    // The new set is complete before it replaces the beam's: a failure keeps the old one.
    auto leaf = std::make_unique<TMLeaf>(*mlc);
    const int32_t n = std::max(mlc->NumberOfLeafs, 0);
    const double m = mlc->MinMezera;
    std::vector<double> b0(size_t(n), -1000.0), b1(size_t(n), -1000.0);
    const TIMRTSequence& q = *IMRTSequence;
    for (int32_t s = 0; s < q.PocetSeg; ++s) {
      const PTMLK& seg = q.TMLK.at(size_t(s));
      CheckBanks(seg, n);
      for (int32_t i = 0; i < n; ++i) {
        if (!(Gap(seg, i) > m)) continue;
        b0[size_t(i)] = std::max(b0[size_t(i)], seg.banks[0][size_t(i)]);
        b1[size_t(i)] = std::max(b1[size_t(i)], seg.banks[1][size_t(i)]);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      // -1000 in both banks marks a leaf that no segment opened; it gets half the minimum gap on
      // each side.
      if (std::fabs(b0[size_t(i)] + 1000.0) <= 1e-10 && std::fabs(b1[size_t(i)] + 1000.0) <= 1e-10)
        b0[size_t(i)] = b1[size_t(i)] = m * 0.5;
    }
    leaf->TMLK.banks[0] = std::move(b0);
    leaf->TMLK.banks[1] = std::move(b1);
    MLeaf = std::move(leaf);
    SetXJawsFromLeaves();
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("class: TBeam, method: MLCzIMRTSekvence; error: ") + e.what());
  }
}
