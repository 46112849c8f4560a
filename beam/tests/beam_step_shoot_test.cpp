// Step-and-shoot sequencing: the crossing search and its helpers, the sequencer's levels,
// segments and parking, and the refinement and drawing that follow it.
// CTest label: sequencers
#include "beam/tests/step_shoot_support.h"
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/random_source.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Linac;
using step_shoot_test::Make;
using step_shoot_test::MapOf;
using step_shoot_test::PairY;

bool Contains(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

// A map of 40 x 40 cells of 5 mm over (-100, -100) .. (100, 100).
std::unique_ptr<TFluencniMapa> Map40(const std::function<double(double, double)>& f) {
  return MapOf(-100, -100, 5, 40, 40, f);
}

// value from x0 to x1 on the rows of pairs first .. last of the beam, 0 elsewhere.
std::function<double(double, double)> Plateau(const TBeam& b, int32_t first, int32_t last, double x0, double x1,
                                              double value = 1) {
  const double yTop = PairY(b, first), yBottom = PairY(b, last);
  const double half = b.MLeaf->MLC->GetSirkaListku(first) / 2 - 0.1;  // the cells under the pairs' bands
  const double lo = std::min(yTop, yBottom) - half, hi = std::max(yTop, yBottom) + half;
  return [=](double x, double y) { return x > x0 && x < x1 && y > lo && y < hi ? value : 0.0; };
}

// --- The crossing helpers ---

struct DropCase {
  std::vector<float> in;
  double threshold;
  const char* kind;
  std::vector<float> out;
};

TEST(BeamStepShootCrossings, DropNarrowCrossingPairsMarksBeforeRemoving) {
  const DropCase cases[] = {
      {{10, 20, 25, 40}, 5, "Valey", {10, 40}},              // a gap of exactly the threshold merges
      {{10, 20, 25, 40}, 5 - 1e-13, "Valey", {10, 20, 25, 40}},  // one a little wider stays
      {{10, 20, 25, 40}, 5 - 1e-15, "Valey", {10, 40}},      // within the tolerance it merges
      {{10, 12, 25, 40}, 2, "Peak", {25, 40}},               // a narrow interval goes
      {{10, 12, 25, 40}, 2, "Valey", {10, 12, 25, 40}},
      {{0, 1, 2, 3, 10, 20}, 1, "Valey", {0, 3, 10, 20}},
      {{0, 1, 2, 3, 10, 20}, 1, "Peak", {10, 20}},
      {{}, 1, "Peak", {}},
      {{5, 6, 7}, 1, "Valey", {5}},  // an odd tail takes part in the last pair it belongs to
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.threshold << " on " << c.in.size() << " crossings");
    EXPECT_EQ(DropNarrowCrossingPairs(c.in, c.threshold, c.kind), c.out);
  }
}

TEST(BeamStepShootCrossings, WidenNarrowLeafGapsByShortfall) {
  struct Case {
    std::vector<int32_t> in;
    double MinSeg;
    std::vector<int32_t> out;
  } cases[] = {
      {{2, 4}, 10, {2, 5}},             // exactly MinSeg wide: one step more on the right
      {{2, 3}, 10, {2, 4}},             // shortfall of exactly one step: still one step
      {{10, 11}, 20, {8, 13}},          // shortfall 15 > step: Ceil(7.5 / 5) = 2 on each side
      {{10, 11}, 16, {8, 13}},          // shortfall 11: Ceil(5.5 / 5) = 2 on each side
      {{2, 5}, 10, {2, 5}},             // wider than MinSeg: unchanged
      {{1, 2, 10, 11}, 7, {1, 3, 10, 12}},
      {{1, 2, 3}, 7, {1, 3, 3}},        // a lone last entry is left alone
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MinSeg " << c.MinSeg);
    std::vector<int32_t> v = c.in;
    WidenNarrowLeafGaps(v, c.MinSeg, 5);
    EXPECT_EQ(v, c.out);
  }
}

TEST(BeamStepShootCrossings, ListsPerPairWithGridIndices) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  b.FluencniMapa = Map40(Plateau(b, 36, 43, -20, 20));
  // Crossings at x = -20 and 20: grid lines 16 and 24 of a 5 mm step.
  D2IntegerArray lists = b.KorenyVeFluencniMape(0.5, 0, 5);
  ASSERT_EQ(lists.size(), 80u);
  for (int32_t i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    if (i >= 36 && i <= 43) EXPECT_EQ(lists[size_t(i)], (std::vector<int32_t>{16, 24}));
    else EXPECT_TRUE(lists[size_t(i)].empty());  // the profile never reaches the level
  }
  // A 32 mm step puts -20 exactly half-way between lines 2 (-36) and 3 (-4): the lower index.
  lists = b.KorenyVeFluencniMape(0.5, 0, 32);
  ASSERT_EQ(lists.size(), 80u);
  EXPECT_EQ(lists[40], (std::vector<int32_t>{2, 4}));
  // MinSeg wider than the interval widens it by whole steps on both sides.
  lists = b.KorenyVeFluencniMape(0.5, 60, 5);
  EXPECT_EQ(lists[40], (std::vector<int32_t>{14, 26}));
}

TEST(BeamStepShootCrossings, OddCountFailsTheWholeSearch) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  // Pair 40's profile starts above the level and falls once, at the level and at 0.95 of it.
  auto f = Plateau(b, 36, 43, -20, 20);
  const double y40 = PairY(b, 40);
  b.FluencniMapa = Map40([&](double x, double y) { return std::fabs(y - y40) < 2 && x < 0 ? 1.0 : f(x, y); });
  error_output::Capture cap;
  EXPECT_TRUE(b.KorenyVeFluencniMape(0.5, 0, 5).empty());
  EXPECT_TRUE(b.KorenyVeFluencniMapeIMAT(0.5, 0, 5).empty());
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0), "Class: TBeam, method: KorenyVeFluencniMape; Error: Error: Odd number of results");
  EXPECT_EQ(cap.line(1), "Class: TBeam, method: KorenyVeFluencniMapeIMAT; Error: Error: Odd number of results");
}

TEST(BeamStepShootCrossings, CrossingOnTheRightEdgeTakesTheLastGridLine) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  // The map's right edge is x = 95, grid line 39. The profile rises at 50 and falls to the level
  // at the edge: the falling crossing rounds to 95 in single precision.
  b.FluencniMapa = Map40([&](double x, double y) { return std::fabs(y - PairY(b, 40)) < 2 && x > 50 && x < 95 ? 1.0 : 0.0; });
  error_output::Capture cap;
  const D2IntegerArray lists = b.KorenyVeFluencniMape(0.5 + 1e-9, 0, 5);
  EXPECT_EQ(cap.count(), 0);
  ASSERT_EQ(lists.size(), 80u);
  EXPECT_EQ(lists[40], (std::vector<int32_t>{30, 39}));
}

TEST(BeamStepShootCrossings, ArcSearchMergesShallowDipsAndWidensNothing) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  const double y40 = PairY(b, 40);
  // Pair 40: a plateau from -40 to 40 with a dip of two cells around 0.
  auto withDip = [&](double dip) {
    return Map40([=](double x, double y) {
      if (std::fabs(y - y40) > 2 || x < -40 || x > 40) return 0.0;
      return std::fabs(x) < 5 ? dip : 1.0;
    });
  };
  struct Case {
    double dip;
    std::vector<int32_t> plain, arc;
  } cases[] = {
      {0.8, {12, 19, 21, 28}, {12, 28}},           // 0.8 > 0.75 x 0.9: the arc search merges
      {0.3, {12, 19, 21, 28}, {12, 19, 21, 28}},   // a deep dip stays in both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dip);
    b.FluencniMapa = withDip(c.dip);
    EXPECT_EQ(b.KorenyVeFluencniMape(0.9, 0, 5)[40], c.plain);
    EXPECT_EQ(b.KorenyVeFluencniMapeIMAT(0.9, 0, 5)[40], c.arc);
  }
  // An interval no wider than MinSeg disappears in the arc search and is widened in the other.
  b.FluencniMapa = Map40([&](double x, double y) { return std::fabs(y - y40) < 2 && std::fabs(x) < 5 ? 1.0 : 0.0; });
  EXPECT_TRUE(b.KorenyVeFluencniMapeIMAT(0.5, 12, 5)[40].empty());
  EXPECT_EQ(b.KorenyVeFluencniMape(0.5, 12, 5)[40], (std::vector<int32_t>{19, 22}));
}

// --- The sequencer ---

TEST(BeamStepShootSequencer, NonPositiveStepChangesNothing) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  beam_mlc_test::AddSegments(b, 2);
  const TIMRTSequence* before = b.IMRTSequence.get();
  for (double step : {0.0, -1.0}) {
    EXPECT_TRUE(b.IMRTSequencerIIIR(0, 5, step, false));  // even without a fluence map
    EXPECT_EQ(b.IMRTSequence.get(), before);
    EXPECT_EQ(b.IMRTSequence->PocetSeg, 2);
  }
}

TEST(BeamStepShootSequencer, WithoutFluenceMapFailsAndLeavesNoSequence) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  beam_mlc_test::AddSegments(b, 2);
  error_output::Capture cap;
  EXPECT_FALSE(b.IMRTSequencerIIIR(0, 5, 1, false));
  EXPECT_EQ(b.IMRTSequence, nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TBeam, method: IMRTSequencerIIIR; Error: \"FluencniMapa=nil\" !");
}

// Weights: the first level min + 0.6 step, every later one a whole step.
TEST(BeamStepShootSequencer, LevelWeightsAndNegativeMinimumWithAdd) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  // Two terraces: 1 over pairs 30..49 from -40 to 40, 2 over pairs 35..44 from -20 to 20.
  auto low = Plateau(b, 30, 49, -40, 40), high = Plateau(b, 35, 44, -20, 20);
  b.FluencniMapa = Map40([&](double x, double y) { return low(x, y) + high(x, y); });
  ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
  ASSERT_EQ(b.IMRTSequence->PocetSeg, 2);
  EXPECT_FLOAT_EQ(b.IMRTSequence->WSegs[0], 0.6f);
  EXPECT_FLOAT_EQ(b.IMRTSequence->WSegs[1], 1.0f);
  EXPECT_DOUBLE_EQ(b.FluenceStep, 1);
  EXPECT_FALSE(b.IMRTSequence->Dynamicky);
  // The larger segment first, then the smaller one, both rectangles of whole cells.
  const PTMLK& s0 = b.IMRTSequence->TMLK[0];
  EXPECT_DOUBLE_EQ(s0.banks[0][40], 40);
  EXPECT_DOUBLE_EQ(s0.banks[1][40], 40);
  EXPECT_NEAR(b.IMRTSequence->SegsArea[0], 80.0 * 100, 1e-6);
  EXPECT_NEAR(b.IMRTSequence->SegsArea[1], 40.0 * 50, 1e-6);

  // A cell of -1: with add the minimum counts as 0; without add the first level is -0.9, which
  // the profile (never below 0) does not cross, and the next level weighs a whole step.
  b.FluencniMapa->Mapa[0][0] = -1;
  ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
  ASSERT_EQ(b.IMRTSequence->PocetSeg, 2);
  EXPECT_FLOAT_EQ(b.IMRTSequence->WSegs[0], 1.0f);
  b.IMRTSequence.reset();
  ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, true));
  ASSERT_EQ(b.IMRTSequence->PocetSeg, 2);
  EXPECT_FLOAT_EQ(b.IMRTSequence->WSegs[0], 0.6f);
}

TEST(BeamStepShootSequencer, SingleRowRuns) {
  struct Case {
    const char* what;
    bool talvex;
    double x0, x1, step, grid;
    int32_t segments;
  } cases[] = {
      {"5 mm row: Y opening below 10 mm, deleted", false, -15, 15, 1, 5, 0},
      {"10 mm row 30 mm long: kept", true, -15, 15, 1, 5, 1},
      // Level 0.5 crosses at -5 and 0: grid lines -6 and 0 of a 2 mm grid.
      {"10 mm row 6 mm long: narrower than 10 mm, no segment", true, -5, 0, 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Linac l = Make(c.talvex ? default_linacs::Talvex() : default_linacs::OstrelHD());
    TBeam& b = *l.beam;
    const int32_t pair = c.talvex ? 20 : 40;
    b.FluencniMapa = Map40(Plateau(b, pair, pair, c.x0, c.x1));
    ASSERT_TRUE(b.IMRTSequencerIIIR(0, c.grid, c.step, false));
    EXPECT_EQ(b.IMRTSequence->PocetSeg, c.segments);
  }
}

TEST(BeamStepShootSequencer, ManyIntervalsUnderTwoPairsEndInTheLoopGuard) {
  auto machine = default_linacs::OstrelHD();
  machine->MLC->MinMezera = 0;
  Linac l = Make(std::move(machine), {200, 200, 100, 100});
  TBeam& b = *l.beam;
  // 1 mm cells, 402 wide, 10 high: pairs 39 and 40 see 100 peaks each.
  b.FluencniMapa = MapOf(-200, -5, 1, 402, 10, [](double x, double) {
    const int32_t j = int32_t(std::floor(x + 200));
    return j < 400 && j % 4 >= 2 ? 1.0 : 0.0;
  });
  error_output::Capture cap;
  EXPECT_FALSE(b.IMRTSequencerIIIR(0, 1, 1, false));
  EXPECT_EQ(b.IMRTSequence, nullptr);
  ASSERT_GE(cap.count(), 1);
  EXPECT_EQ(cap.line(cap.count() - 1), "Class: TBeam, method: IMRTSequencerIIIR; Error: Infinite loop \"(prch>100)\" !");
}

TEST(BeamStepShootSequencer, FailedAppendingRunLeavesTheFirstPassAsItWas) {
  Linac l = Make(default_linacs::OstrelHD(), {200, 200, 100, 100});
  TBeam& b = *l.beam;
  auto low = Plateau(b, 30, 49, -40, 40), high = Plateau(b, 35, 44, -20, 20);
  b.FluencniMapa = Map40([&](double x, double y) { return low(x, y) + high(x, y); });
  ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
  const QByteArray first = record_test::SaveBytes(*b.IMRTSequence);
  const TIMRTSequence* seq = b.IMRTSequence.get();
  // Fluence at x = 100 .. 210: the inner leaves reach 200.
  b.FluencniMapa = MapOf(-300, -100, 5, 120, 40, Plateau(b, 35, 44, 100, 210));
  error_output::Capture cap;
  EXPECT_FALSE(b.IMRTSequencerIIIR(0, 5, 1, true));
  EXPECT_EQ(cap.line(cap.count() - 1), "Class: TBeam, method: IMRTSequencerIIIR; Error: Segment limits error");
  ASSERT_EQ(b.IMRTSequence.get(), seq);
  EXPECT_EQ(record_test::SaveBytes(*b.IMRTSequence), first);
  // Without add the same failure leaves no sequence.
  EXPECT_FALSE(b.IMRTSequencerIIIR(0, 5, 1, false));
  EXPECT_EQ(b.IMRTSequence, nullptr);
}

// Pairs 36..43 between two blocks of one level are closed inside the run and parked.
TEST(BeamStepShootSequencer, ClosedPairsInsideTheRunAreParked) {
  auto blocks = [](const TBeam& b) {
    auto a = Plateau(b, 30, 35, -20, 20), c = Plateau(b, 44, 49, -20, 20);
    return Map40([=](double x, double y) { return a(x, y) + c(x, y); });
  };
  {
    SCOPED_TRACE("with X jaw: under the nearer X jaw at the minimum gap");
    Linac l = Make(default_linacs::OstrelHD());
    TBeam& b = *l.beam;
    b.FluencniMapa = blocks(b);
    ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
    ASSERT_EQ(b.IMRTSequence->PocetSeg, 1);
    const PTMLK& s = b.IMRTSequence->TMLK[0];
    const TRozmeryPole& j = b.IMRTSequence->Kolimace[0].Rozmer;
    for (int32_t i = 36; i <= 43; ++i) {
      SCOPED_TRACE(i);
      EXPECT_DOUBLE_EQ(s.banks[0][size_t(i)] + s.banks[1][size_t(i)], 5);
      const double b0 = s.banks[0][size_t(i)];
      EXPECT_TRUE(b0 == -j.X2 || b0 == j.X1 + 10) << b0;
    }
    EXPECT_DOUBLE_EQ(s.banks[0][30], 20);
    EXPECT_DOUBLE_EQ(s.banks[1][49], 20);
  }
  {
    SCOPED_TRACE("without X jaw: a seeded random position near the beam's own leaves");
    auto machine = default_linacs::OstrelHD();
    machine->MLC->NoXJaw = true;
    Linac l = Make(std::move(machine));
    TBeam& b = *l.beam;
    b.FluencniMapa = blocks(b);
    std::set<double> seen;
    std::vector<double> firstRun;
    for (uint64_t seed : {7u, 7u, 8u, 9u, 10u}) {
      vemra_random::Seed(seed);
      ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
      const PTMLK& s = b.IMRTSequence->TMLK[0];
      std::vector<double> run;
      for (int32_t i = 36; i <= 43; ++i) {
        const double b0 = s.banks[0][size_t(i)];
        EXPECT_DOUBLE_EQ(b0 + s.banks[1][size_t(i)], 5);
        // (Trunc((20 - 100) / 5) + r - 2) x 5 with r in 0 .. 4.
        EXPECT_TRUE(b0 >= -90 && b0 <= -70 && std::fmod(b0, 5) == 0) << b0;
        seen.insert(b0);
        run.push_back(b0);
      }
      if (firstRun.empty()) {
        firstRun = run;
      } else if (seed == 7u) {
        EXPECT_EQ(run, firstRun);  // the same seed, the same parking
      }
    }
    EXPECT_GE(seen.size(), 2u);
  }
}

TEST(BeamStepShootSequencer, RunBeyondTheYReachParksTheRowsOutsideIt) {
  // Ostrel's unit has no Y reach: a run wholly on one side of the axis starts (or ends) at the
  // first pair from its outer end that holds the smallest left or the largest right index, and
  // the rows beyond that pair are parked on its side, twice the minimum gap past its tip.
  struct Block {
    int32_t first, last;
    double x0, x1;
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    int32_t pair;      // the pair the run now ends at
    int side;          // the bank that holds the extreme position
    int32_t from, to;  // the parked rows
  } cases[] = {
      {"beyond the axis, smallest left index", {{45, 45, -10, 10}, {46, 46, -30, 10}, {47, 50, -10, 30}}, 46, 0, 0, 45},
      {"beyond the axis, largest right index", {{45, 45, -10, 10}, {46, 46, -10, 30}, {47, 50, -30, 10}}, 46, 1, 0, 45},
      {"before the axis, from the upper end", {{30, 32, -10, 30}, {33, 33, -30, 10}, {34, 34, -10, 10}}, 33, 0, 34, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Linac l = Make(default_linacs::OstrelHD());
    TBeam& b = *l.beam;
    std::vector<std::function<double(double, double)>> parts;
    for (const Block& k : c.blocks) parts.push_back(Plateau(b, k.first, k.last, k.x0, k.x1));
    b.FluencniMapa = Map40([&](double x, double y) {
      double v = 0;
      for (const auto& f : parts) v = std::max(v, f(x, y));
      return v;
    });
    ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
    ASSERT_GE(b.IMRTSequence->PocetSeg, 1);
    const PTMLK& s = b.IMRTSequence->TMLK[0];
    EXPECT_DOUBLE_EQ(s.banks[c.side][size_t(c.pair)], 30);
    for (int32_t i = c.from; i <= c.to; ++i) {
      SCOPED_TRACE(i);
      EXPECT_DOUBLE_EQ(s.banks[c.side][size_t(i)], 40);
      EXPECT_DOUBLE_EQ(s.banks[1 - c.side][size_t(i)], -35);
    }
  }
}

TEST(BeamStepShootSequencer, OpeningsBelowMinSegAreaAreClosedInsideTheSegment) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  auto big = Plateau(b, 30, 35, -20, 20), small = Plateau(b, 44, 45, -5, 5);
  b.FluencniMapa = Map40([&](double x, double y) { return big(x, y) + small(x, y); });
  ASSERT_TRUE(b.IMRTSequencerIIIR(300, 5, 1, false));
  ASSERT_EQ(b.IMRTSequence->PocetSeg, 1);
  const PTMLK& s = b.IMRTSequence->TMLK[0];
  EXPECT_DOUBLE_EQ(s.banks[0][30] + s.banks[1][30], 40);
  EXPECT_DOUBLE_EQ(s.banks[0][44] + s.banks[1][44], 5);
  EXPECT_DOUBLE_EQ(s.banks[0][45] + s.banks[1][45], 5);
  EXPECT_NEAR(b.IMRTSequence->SegsArea[0], 6 * 5 * 40.0, 1e-6);
}

// --- Refinement ---

// Segments open (gap 20) over pairs lo .. hi, closed at the minimum gap elsewhere.
void AddOpenSegment(TBeam& b, int32_t lo, int32_t hi) {
  const int32_t n = b.MLeaf->MLC->NumberOfLeafs;
  PTMLK m;
  for (int32_t i = 0; i < n; ++i) {
    const bool open = i >= lo && i <= hi;
    m.banks[0].push_back(open ? 10 : 0);
    m.banks[1].push_back(open ? 10 : 5);
  }
  b.IMRTSequence->AddSegment(b.Kolimace, m, 0, 1, 0, 0, 0, 0);
}

TEST(BeamStepShootRefinement, EccentricSegmentsAreDeleted) {
  struct Case {
    const char* what;
    bool odd;
    std::vector<std::pair<int32_t, int32_t>> segments;  // open pairs; (-1, -1): none
    int32_t MinPocSeg;
    std::vector<std::pair<int32_t, int32_t>> kept;
  } cases[] = {
      {"40 pairs: one side only goes, across the middle stays", false,
       {{19, 20}, {0, 19}, {20, 39}, {-1, -1}}, 0, {{19, 20}}},
      {"stops once MinPocSeg + 1 would be undercut", false, {{19, 20}, {0, 19}, {20, 39}, {-1, -1}}, 2,
       {{19, 20}, {0, 19}}},
      {"MinPocSeg at the count deletes nothing", false, {{0, 19}, {20, 39}}, 2, {{0, 19}, {20, 39}}},
      {"41 pairs: the middle pair counts for both halves", true, {{20, 20}, {21, 40}, {0, 19}, {5, 25}}, 0,
       {{20, 20}, {5, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Linac l = Make(c.odd ? default_linacs::OddLinac() : default_linacs::Talvex());
    TBeam& b = *l.beam;
    b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
    for (auto [lo, hi] : c.segments) AddOpenSegment(b, lo, hi);
    EXPECT_EQ(b.SmazatExcentrickeSegmenty(c.MinPocSeg), int32_t(c.kept.size()));
    ASSERT_EQ(b.IMRTSequence->PocetSeg, int32_t(c.kept.size()));
    for (size_t k = 0; k < c.kept.size(); ++k) {
      const PTMLK& m = b.IMRTSequence->TMLK[k];
      EXPECT_DOUBLE_EQ(m.banks[0][size_t(c.kept[k].first)] + m.banks[1][size_t(c.kept[k].first)], 20);
      EXPECT_DOUBLE_EQ(m.banks[0][size_t(c.kept[k].second)] + m.banks[1][size_t(c.kept[k].second)], 20);
    }
  }
  Linac l = Make(default_linacs::Talvex());
  EXPECT_EQ(l.beam->SmazatExcentrickeSegmenty(0), 0);  // no sequence
}

TEST(BeamStepShootRefinement, LeafTipsMoveOutwardOntoTheGrid) {
  Linac l = Make(default_linacs::Talvex(), {100, 100, 50, 50});
  TBeam& b = *l.beam;
  b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  PTMLK m;
  m.banks[0].assign(40, 12.3);
  m.banks[1].assign(40, 12.3);
  const struct {
    int32_t pair;
    double b0, b1, e0, e1;
  } rows[] = {
      {20, 12, 10, 15, 10},      // the left tip moves out to -15, the right one is on a line
      {21, 3.2, 0.1, 5, 5},
      {22, -7.5, 12.5, -5, 15},  // a left tip across the axis moves out too
      {10, 12.3, 12.3, 12.3, 12.3},  // beyond the Y jaws: left alone
  };
  for (const auto& r : rows) {
    m.banks[0][size_t(r.pair)] = r.b0;
    m.banks[1][size_t(r.pair)] = r.b1;
  }
  b.IMRTSequence->AddSegment(TKolimace{{100, 100, 50, 50}, 0}, m, 0, 1, 0, 0, 0, 0);
  b.DigitalizacePozicListku();  // without DigOptFlMapa: nothing
  EXPECT_DOUBLE_EQ(b.IMRTSequence->TMLK[0].banks[0][20], 12);
  b.IMRTSequence->DigOptFlMapa = Map40([](double, double) { return 0.0; });
  b.DigitalizacePozicListku();
  const PTMLK& s = b.IMRTSequence->TMLK[0];
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pair);
    EXPECT_NEAR(s.banks[0][size_t(r.pair)], r.e0, 1e-12);
    EXPECT_NEAR(s.banks[1][size_t(r.pair)], r.e1, 1e-12);
  }
  double area = 0;
  b.ObrysMLC_IMRT(false, 0, area);
  EXPECT_GT(area, 0);
  EXPECT_DOUBLE_EQ(b.IMRTSequence->SegsArea[0], area);
}

TEST(BeamStepShootRefinement, AddedSegmentsCoverWhatIsMissing) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  EXPECT_EQ(b.DoplnSegmenty(0), 0);  // no sequence
  auto low = Plateau(b, 30, 49, -40, 40), high = Plateau(b, 35, 44, -20, 20);
  b.FluencniMapa = Map40([&](double x, double y) { return low(x, y) + high(x, y); });
  ASSERT_TRUE(b.IMRTSequencerIIIR(0, 5, 1, false));
  const TFluencniMapa* own = b.FluencniMapa.get();

  // The aperture sum itself as the asked-for map: nothing is missing.
  b.IMRTSequence->DigOptFlMapa = b.FluencniMapa->Copy();
  b.IMRTSequence->DigOptFlMapa = b.SuperpoziceSegmentu();
  ASSERT_NE(b.IMRTSequence->DigOptFlMapa, nullptr);
  EXPECT_EQ(b.DoplnSegmenty(0), 0);
  EXPECT_EQ(b.IMRTSequence->PocetSeg, 2);
  EXPECT_EQ(b.FluencniMapa.get(), own);

  // Without the second segment its patch is missing: the outer block (0.4 left) and the inner
  // one (1.4 left) are sequenced again.
  b.IMRTSequence->DigOptFlMapa = b.FluencniMapa->Copy();
  b.IMRTSequence->DelSegment(1);
  const int32_t added = b.DoplnSegmenty(0);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(b.IMRTSequence->PocetSeg, 1 + added);
  EXPECT_EQ(b.FluencniMapa.get(), own);
  const PTMLK& s = b.IMRTSequence->TMLK[2];
  EXPECT_DOUBLE_EQ(s.banks[0][40] + s.banks[1][40], 40);

  // No map to compare with: -1 with the routine's line after the map routine's.
  b.IMRTSequence->DigOptFlMapa.reset();
  error_output::Capture cap;
  EXPECT_EQ(b.DoplnSegmenty(0), -1);
  ASSERT_GE(cap.count(), 1);
  EXPECT_TRUE(Contains(cap.line(cap.count() - 1), "Unit: TBeam, method: DoplnSegmenty; Error: "));
  EXPECT_EQ(b.FluencniMapa.get(), own);
}

// --- Drawing the crossings ---

class BeamStepShootDrawing : public ::testing::Test {
 protected:
  QImage img{400, 400, QImage::Format_RGB32};
  QPainter painter;
  std::unique_ptr<TPaintCanvas> canvas;
  std::unique_ptr<TXCanvas> x;

  // 1 px/mm, the millimetre origin in the middle.
  void SetUp() override {
    img.fill(Qt::white);
    painter.begin(&img);
    canvas = std::make_unique<TPaintCanvas>(painter, TCanvasKind::GDI);
    x = std::make_unique<TXCanvas>(*canvas);
    x->NastavTransformaci(TRectR{-200, 200, 200, -200}, TRect{0, 0, 400, 400});
  }
  const QImage& Done() {
    if (painter.isActive()) painter.end();
    return img;
  }
  bool RedAt(double mmX, double mmY) {
    const TPoint p = x->MMnaPixel(TPointR{mmX, mmY});
    return Done().pixel(p.X, p.Y) == qRgb(255, 0, 0);
  }
  int RedPixels() {
    const QImage& im = Done();
    int n = 0;
    for (int yy = 0; yy < im.height(); ++yy)
      for (int xx = 0; xx < im.width(); ++xx) n += im.pixel(xx, yy) == qRgb(255, 0, 0);
    return n;
  }
};

TEST_F(BeamStepShootDrawing, GridMarkersStandAtTheCrossings) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  b.FluenceStep = 1;
  auto map = Map40(Plateau(b, 40, 40, -20, 20));
  b.ZobrazKorenyVeFluencMapeGridu(map.get(), *x, 1.0, 1, 3, 5);
  EXPECT_EQ(b.FluencniMapa, nullptr);  // the beam's map is as it was
  const double y = PairY(b, 40);
  EXPECT_TRUE(RedAt(-20, y));
  EXPECT_TRUE(RedAt(20, y));
  EXPECT_FALSE(RedAt(0, y));
}

TEST_F(BeamStepShootDrawing, OutOfRangeLevelsDrawNothing) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  b.FluenceStep = 1;
  auto map = Map40(Plateau(b, 40, 40, -20, 20));
  b.FluencniMapa = map->Copy();
  for (int32_t no : {0, 4}) {
    b.ZobrazKorenyVeFluencMapeGridu(map.get(), *x, 1.0, no, 3, 5);
    b.ZobrazKorenyVeFluencMape(*x, 1.0, no, 3);
  }
  b.ZobrazKorenyVeFluencMapeGridu(nullptr, *x, 1.0, 1, 3, 5);
  b.FluenceStep = 0;
  b.ZobrazKorenyVeFluencMapeGridu(map.get(), *x, 1.0, 1, 3, 5);
  EXPECT_EQ(RedPixels(), 0);
}

TEST_F(BeamStepShootDrawing, OwnMapMarkersAtIndexAndLeafEdge) {
  Linac l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  // A map whose left edge is at 0 mm: index k stands at k mm. Pair 45 (above the middle) is
  // drawn at its edge distance minus half its width, 27.5 mm.
  const double y45 = PairY(b, 45);
  b.FluencniMapa = MapOf(0, -100, 5, 40, 40, [&](double xx, double yy) {
    return std::fabs(yy - y45) < 2 && xx > 40 && xx < 60 ? 1.0 : 0.0;
  });
  b.ZobrazKorenyVeFluencMape(*x, 1.0, 1, 1);
  EXPECT_TRUE(RedAt(40, 27.5));
  EXPECT_TRUE(RedAt(60, 27.5));
  EXPECT_FALSE(RedAt(50, 27.5));
}

}  // namespace
