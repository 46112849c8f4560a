// The step-and-shoot test beams: adjoining strips, separated gaps, the pyramid, the small-MU
// segments and the fixed leaf-test sequence. Each stored segment keeps the full-field jaws of
// its pattern while its leaves form the strip, gap or window.

#include "app/generator_patterns.h"

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/stream.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"

#include <cmath>
#include <numbers>

namespace {

// Adjoining strips of the gap width stepping across the field.
void AdjoiningStrips(TGeneratorRun& run) {
  const double gap = run.in->GapW;
  const double reach = run.LeafReach();
  // The reach is checked on the X size whatever the MLC's axis.
  if (BeyondLeafReach(run.out->FSize.X, gap, reach)) {
    run.out->FSize.X = (reach + gap) * 2;
    run.LeafReachMessage();
    // Across leaves that travel along Y the cut is the field the X jaws give the plan: the X box
    // shows it. The focus stays on the motion-axis box: the X box, left, would take its text to
    // whole leaves (258 to 258.3 mm), which lies beyond the reach again, and the message and the
    // focus would come back each time the user left it.
    if (!run.MotionX()) run.ShowFieldXInItsBox();
  }
  double& size = run.MotionSize();
  const int32_t g = StripCount(1, 0, run.StripGeometry());
  // A field narrower than one strip would leave the beam without a segment and the field 0.
  run.RequireStrips(g, "the field is too small for one strip of the gap width");
  size = 2 * g * gap;
  run.SetMotionSizeEdit(2 * g * gap);

  run.MotionJaw1() = run.MotionJaw2() = g * gap;
  run.CrossJawsHalf();
  run.WriteCollimation();
  run.FitBeamLeaves();
  run.JawA() = g * gap;
  run.JawB() = gap - g * gap;
  run.WriteCollimation();
  run.FitBeamLeaves();

  for (int32_t k = -g; k < g; ++k) {
    run.JawA() = -k * gap;
    run.JawB() = gap - run.JawA();
    run.CrossJawsHalf();
    run.FillFromMotionJaws();
    const int32_t s = run.AppendSegment(run.StartGantry(), true);
    run.MotionJaw1() = run.MotionJaw2() = g * gap;
    run.FinishSegment(s, run.mu, 1);
  }
}

// Gaps of the gap width, 50 mm apart.
void SeparatedGaps(TGeneratorRun& run) {
  const double gap = run.in->GapW;
  if (!run.MotionX()) {
    // Across leaves that travel along Y the pattern takes 570 mm, whatever the X box held: the box
    // shows the field the X jaws give the plan.
    run.out->FSize = {570, 205};
    run.ShowFieldXInItsBox();
  }
  const double reach = run.LeafReach();
  double& size = run.MotionSize();
  if (BeyondLeafReach(size, gap, reach)) {
    size = (reach + gap) * 2;
    run.LeafReachMessage(run.MotionX() ? 0 : 13);
  }
  int32_t g = int32_t(std::trunc(size / 100));
  if (std::abs(size / 2 - 50.0 * g) > std::abs(size / 2 - (50.0 * g + 50)) &&
      run.MaxMotionField() / 2 >= 50.0 * g + 50 + gap / 2 && reach >= 50.0 * g + 50 - gap / 2) {
    ++g;
  }
  const double full = 50.0 * g + gap / 2;
  run.MotionJaw1() = run.MotionJaw2() = full;
  size = 100.0 * g + gap;
  run.SetMotionSizeEdit(size);
  run.CrossJawsHalf();
  run.WriteCollimation();
  run.FitBeamLeaves();

  for (int32_t k = -g; k <= g; ++k) {
    run.JawA() = gap / 2 - 50.0 * k;
    run.JawB() = gap - run.JawA();
    run.FillFromMotionJaws();
    const int32_t s = run.AppendSegment(run.StartGantry(), false);
    run.MotionJaw1() = run.MotionJaw2() = full;
    run.FinishSegment(s, run.mu, 1);
  }
}

// A square shrinking from 140 to 20 mm by 10 mm per side.
void Pyramid(TGeneratorRun& run) {
  run.out->FSize = {140, 140};
  run.kol.Rozmer = {70, 70, 70, 70};
  run.WriteCollimation();
  for (int32_t k = 0; k <= 6; ++k) {
    const double v = 70.0 - 10.0 * k;
    run.kol.Rozmer = {v, v, v, v};
    // Leaves from the X jaws, which equal the Y jaws here.
    const int32_t n = run.Mlc().NumberOfLeafs;
    run.lp.banks[0].assign(size_t(n), v);
    run.lp.banks[1].assign(size_t(n), v);
    const int32_t s = run.AppendSegment(run.StartGantry(), true);
    run.MotionJaw1() = run.MotionJaw2() = 70;
    run.FinishSegment(s, run.mu, 1);
  }
}

// Identical segments of few MU; leaf pair 0 alternates so consecutive segments differ.
void SmallMUSegments(TGeneratorRun& run) {
  const TPointR f = run.out->FSize;
  run.kol.Rozmer = {f.X / 2, f.X / 2, f.Y / 2, f.Y / 2};
  run.WriteCollimation();
  for (int32_t k = 0; k < run.in->FSgm; ++k) {
    run.ResizeLeaves();
    const int32_t s = run.AppendSegment(run.StartGantry(), true);
    // The segment keeps its own banks: the change goes to them.
    PTMLK& banks = run.Sequence().TMLK[size_t(s)];
    if (banks.banks[0].empty() || banks.banks[1].empty()) throw EVemraError("the MLC has no leaves");
    banks.banks[1][0] = (k % 2 == 0 ? 11.0 : 10.0) - banks.banks[0][0];
    run.FinishSegment(s, run.mu, 1);
  }
}

// The fixed leaf test at gantry 0 with the collimator at 270, 180, 90 and 0 degrees.
void SoftEpid(TGeneratorRun& run) {
  constexpr double pi = std::numbers::pi;
  run.out->Panel5Enabled = false;
  run.out->Edit1 = u"0"_qs;
  run.out->Edit2 = u"270"_qs;
  run.out->Edit3 = u"5"_qs;
  run.beam->setPocG_p(0);
  run.beam->setKoncG_p(0);
  const int32_t count = run.Mlc().NumberOfLeafs;
  const int32_t n = count == 40 ? 1 : 2;
  TMLeaf* leaf = run.beam->MLeaf_p();
  if (!leaf) throw EVemraError("the beam has no leaves");
  auto both = [&](auto value) {
    for (auto& bank : run.lp.banks) bank.assign(size_t(count), 0.0);
    for (int32_t i = 0; i < count; ++i) run.lp.banks[0][size_t(i)] = run.lp.banks[1][size_t(i)] = value(i);
  };
  auto append = [&](double x, double y, double angle) {
    run.kol.Rozmer = {x, x, y, y};
    run.kol.Uhel = angle;
    const int32_t s = run.AppendSegment(0, false);
    run.FinishSegment(s, 5, 1);
  };

  both([n](int32_t i) {
    if (i < 7 * n) return 20.0;
    if (i < 9 * n) return 10.0;
    if (i < 30 * n) return (i / n - 9) % 3 < 2 ? 120.0 : 10.0;
    if (i < 33 * n) return 120.0;
    return 20.0;
  });
  append(200, 120, 3 * pi / 2);
  run.WriteCollimation();
  both([n](int32_t i) { return i >= 19 * n && i < 21 * n ? 10.0 : 20.0; });
  append(200, 10, 3 * pi / 2);

  TIMRTSequence& seq = run.Sequence();
  const struct { int32_t from; double angle; } copies[] = {
      {1, pi}, {0, pi}, {0, pi / 2}, {1, pi / 2}, {1, 0}, {0, 0}};
  for (const auto& c : copies) {
    if (!seq.CopyAndAddSegment(c.from)) throw EVemraError("a segment could not be copied");
    const size_t s = size_t(seq.PocetSeg - 1);
    seq.Kolimace[s].Uhel = c.angle;
    seq.MUs[s] = 5;
    seq.WSegs[s] = 1;
    run.beam->MU_Time_p()->MUo += 5;
    ++run.segment;
  }

  both([&](int32_t i) {
    const double e = leaf->VzdalenostListku(i);
    return e > -136 && e <= 136 ? 125.0 : 20.0;
  });
  append(200, 125, 0);
  for (int32_t m = 0; m <= 10; ++m) {
    const double bank1 = 110.0 - 20.0 * m;
    for (auto& bank : run.lp.banks) bank.assign(size_t(count), 20.0);
    for (int32_t i = 0; i < count; ++i) {
      const double e = leaf->VzdalenostListku(i);
      if (e > -131 && e <= 131) {
        run.lp.banks[0][size_t(i)] = bank1;
        run.lp.banks[1][size_t(i)] = 20 - bank1;
      }
    }
    append(200, 120, 0);
  }
}

}  // namespace

void RunSegmentedStaticPattern(TGeneratorRun& run) {
  run.beam->setKoncG_p(run.beam->PocG_p());
  run.Sequence();
  switch (run.in->Pattern) {
    case 0: AdjoiningStrips(run); break;
    case 1: SeparatedGaps(run); break;
    case 2: Pyramid(run); break;
    case 3: SmallMUSegments(run); break;
    case 4: SoftEpid(run); return;  // whole MU in every segment: stored exactly as they are
    default: throw EVemraError("pattern " + std::to_string(run.in->Pattern) + " does not exist in family 1");
  }
  StoreSegmentMUs(run);
}
