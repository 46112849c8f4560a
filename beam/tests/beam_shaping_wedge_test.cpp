// The motorised wedge emulated by MLC segments: which beams qualify, the strips the moving jaw
// closes, and the MU of every strip from the cumulative tables.
// CTest label: shaping
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <vector>

using beam_mlc_test::FreeBeam;

namespace {

constexpr int32_t kNone = 2147483647;

// A beam with a motorised wedge at `side`, its leaves opened to the jaws.
std::unique_ptr<TBeam> WedgeBeam(TXOzarovac& machine, TPoziceKlinu side, const TRozmeryPole& jaws) {
  auto b = FreeBeam(machine, 0, jaws);
  b->Klin = default_linacs::MotorisedWedge();
  b->Klin->Pozice = side;
  b->MLCPodleClon(-1);
  return b;
}

struct Expected {
  float mu;
  float x1, x2;
};

void ExpectSequence(const TZyraWedgeSequence& seq, const std::vector<Expected>& e) {
  ASSERT_EQ(seq.size(), e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(seq[i].MU, e[i].mu, 1e-4);
    EXPECT_EQ(seq[i].X1, e[i].x1);
    EXPECT_EQ(seq[i].X2, e[i].x2);
    EXPECT_EQ(seq[i].MotWedge, i == 0);
  }
}

class BeamShapingWedge : public ::testing::Test {
 protected:
  void SetUp() override { QuietDesktop().Reset(); }
  void TearDown() override { QuietDesktop().Reset(); }
};

// With back-up jaws (27 strips, H 135, final share 10.5 %) a 100 mm field spans strips 9 to 19.
// MU by hand for 200 emulated MU: cumulative target T27[i] x 2 minus what is given, to 0.1:
//   i  9: 33.34 -> 33.3 (sum 33.3)   i 10: 37.04 - 33.3 -> 3.7   i 11: 42.60 - 37.0 -> 5.6
//   i 12: 48.14 - 42.6 -> 5.5        i 13: 53.70 - 48.1 -> 5.6   i 14: 61.12 - 53.7 -> 7.4
//   i 15: 68.52 - 61.1 -> 7.4        i 16: 75.92 - 68.5 -> 7.4   i 17: 85.18 - 75.9 -> 9.3
//   i 18: 94.44 - 85.2 -> 9.2        i 19: 103.70 - 94.4 -> 9.3  (sum 103.7)
//   final share 0.105 x (200 - 103.7) = 10.11 -> 10.1 on element 1, which also has MUOpen 20.
TEST_F(BeamShapingWedge, LeftWedgeWithBackUpJawsClosesTenMillimetreStrips) {
  auto machine = default_linacs::Talvex();
  auto b = WedgeBeam(*machine, WLeft, {50, 50, 50, 50});
  int32_t middle = -7, ch1 = 0, ch2 = 0, asym = 5;
  EXPECT_TRUE(b->ZyraWedgeEnabled(middle, ch1, ch2, asym));
  EXPECT_EQ(middle, -7);  // no profile test with back-up jaws
  EXPECT_EQ(ch1, kNone);
  EXPECT_EQ(ch2, kNone);
  EXPECT_EQ(asym, 0);

  double given = -1;
  const TZyraWedgeSequence seq = b->ZyraWedgeSequence(30, 20, 200, given);
  ExpectSequence(seq, {{30, 50, 50},
                       {33.3f + 20 + 10.1f, 50, 50},
                       {3.7f, 45, 50},
                       {5.6f, 35, 50},
                       {5.5f, 25, 50},
                       {5.6f, 15, 50},
                       {7.4f, 5, 50},
                       {7.4f, -5, 50},
                       {7.4f, -15, 50},
                       {9.3f, -25, 50},
                       {9.2f, -35, 50},
                       {9.3f, -45, 55}});
  EXPECT_NEAR(given, 103.7 + 10.1, 1e-9);
  for (const TZyraWedgeSegment& s : seq) {
    EXPECT_EQ(s.Y1, 50);
    EXPECT_EQ(s.Y2, 50);
    EXPECT_TRUE(s.TMLK.banks[0].empty());  // the back-up jaws shape the strips
  }
}

// Few emulated MU: strips below 0.9 MU are dropped and what they would have given stays in the
// cumulative target; 0.9 to 1.0 gives 1.0. MUOmnWedge 5, by hand (T27[i] x 0.05 - given):
//   i 9: 0.8335 -> 0.8 dropped   i 10: 0.926 -> 0.9 -> 1.0   i 11: 0.065 -> 0.1 dropped
//   i 12: 0.2 dropped   i 13: 0.3 dropped   i 14: 0.5 dropped   i 15: 0.7 dropped
//   i 16: 0.898 -> 0.9 -> 1.0   i 17: 0.1   i 18: 0.4   i 19: 0.6 dropped (given 2.0)
//   final share 0.105 x 3 = 0.315 -> 0.3 on element 1; the wedge segment's 0.5 MU become 0.
TEST_F(BeamShapingWedge, SmallMuAreCarriedInTheCumulativeTarget) {
  auto machine = default_linacs::Talvex();
  auto b = WedgeBeam(*machine, WLeft, {50, 50, 50, 50});
  double given = 0;
  ExpectSequence(b->ZyraWedgeSequence(0.5, 0, 5, given), {{0, 50, 50}, {1.3f, 45, 50}, {1.0f, -15, 50}});
  EXPECT_NEAR(given, 2.3, 1e-9);

  // Below 2 emulated MU, or for an MU that is not a number, nothing is built and nothing changes.
  for (double mu : {1.9, 0.0, std::nan("")}) {
    SCOPED_TRACE(mu);
    given = 7;
    EXPECT_TRUE(b->ZyraWedgeSequence(10, 10, mu, given).empty());
    EXPECT_EQ(given, 7);
  }
  // Every strip below 1 MU: no emulated segment is left, so there is no sequence at all.
  // Strips 13 to 15 at 2 MU: 26.85 %, 30.56 %, 34.26 % give 0.5, 0.6 and 0.7.
  auto narrow = WedgeBeam(*machine, WLeft, {10, 10, 50, 50});
  given = 7;
  EXPECT_TRUE(narrow->ZyraWedgeSequence(10, 0, 2.0, given).empty());
  EXPECT_EQ(given, 7);
}

// A right wedge mirrors a left one: the same strips by their mirrored numbers, the X2 jaw closing
// from the right edge. An asymmetric field against its mirror image shows it.
TEST_F(BeamShapingWedge, RightWedgeMirrorsTheLeftWedge) {
  auto machine = default_linacs::Talvex();
  struct Case {
    TRozmeryPole jaws;
    size_t segments;
  } cases[] = {{{50, 50, 50, 50}, 12}, {{30, 70, 40, 60}, 12}, {{72, 18, 50, 50}, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jaws.X1);
    auto right = WedgeBeam(*machine, WRight, c.jaws);
    auto left = WedgeBeam(*machine, WLeft, {c.jaws.X2, c.jaws.X1, c.jaws.Y1, c.jaws.Y2});
    double givenR = 0, givenL = 0;
    const TZyraWedgeSequence r = right->ZyraWedgeSequence(25, 15, 180, givenR);
    const TZyraWedgeSequence l = left->ZyraWedgeSequence(25, 15, 180, givenL);
    ASSERT_EQ(r.size(), c.segments);
    ASSERT_EQ(l.size(), r.size());
    EXPECT_EQ(givenR, givenL);
    for (size_t i = 0; i < r.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(r[i].MU, l[i].MU);
      EXPECT_EQ(r[i].X1, l[i].X2);
      EXPECT_EQ(r[i].X2, l[i].X1);
      EXPECT_EQ(r[i].Y1, l[i].Y1);
    }
  }
  // The symmetric field's last right segment is the strip from -55 to -45.
  auto right = WedgeBeam(*machine, WRight, {50, 50, 50, 50});
  double given = 0;
  const TZyraWedgeSequence r = right->ZyraWedgeSequence(25, 15, 180, given);
  EXPECT_EQ(r.back().X1, 55);
  EXPECT_EQ(r.back().X2, -45);
  EXPECT_EQ(r[1].X2, 50);
  EXPECT_EQ(r[2].X2, 45);
}

// Without back-up jaws (32 strips, H 160, final share 1.5 %) the leaves follow the moving jaw.
// A 100 mm field spans strips 12 (-50..-40) to 21 (40..50): its X2 edge lies on the boundary of
// strip 22, which it does not enter. MU by hand for 200 emulated MU (T32[i] x 2 - given):
//   25.9, 3.7, 3.7, 3.7, 5.6, 5.5, 5.6, 7.4, 7.4, 7.4 (given 75.9);
//   final share 0.015 x 124.1 = 1.8615 -> 1.9.
TEST_F(BeamShapingWedge, WithoutBackUpJawsTheLeavesFollowTheirStrips) {
  auto machine = default_linacs::OstrelHD();  // 80 pairs of 5 mm
  auto b = WedgeBeam(*machine, WLeft, {50, 50, 50, 50});
  int32_t middle = -7, ch1 = 0, ch2 = 0, asym = 5;
  EXPECT_TRUE(b->ZyraWedgeEnabled(middle, ch1, ch2, asym));
  EXPECT_EQ(middle, 48);  // a flat top: the last row of the upward scan
  EXPECT_EQ(ch1, kNone);
  EXPECT_EQ(ch2, kNone);
  const TMLeaf before = *b->MLeaf;  // positions and carriage, compared below
  const PTMLK leaves = b->MLeaf->TMLK;

  double given = 0;
  const TZyraWedgeSequence seq = b->ZyraWedgeSequence(30, 0, 200, given);
  ExpectSequence(seq, {{30, 50, 50},
                       {25.9f + 1.9f, 50, 50},
                       {3.7f, 40, 50},
                       {3.7f, 30, 50},
                       {3.7f, 20, 50},
                       {5.6f, 10, 50},
                       {5.5f, 0, 50},
                       {5.6f, -10, 50},
                       {7.4f, -20, 50},
                       {7.4f, -30, 50},
                       {7.4f, -40, 50}});
  EXPECT_NEAR(given, 75.9 + 1.9, 1e-9);

  // The wedge segment keeps the beam's leaves; each strip segment opens its rows from -X1 to the
  // field's X2 and closes every row outside the field at the moving jaw with a 10 mm gap.
  EXPECT_EQ(seq[0].TMLK.banks[0], leaves.banks[0]);
  EXPECT_EQ(seq[0].TMLK.banks[1], leaves.banks[1]);
  for (size_t s = 1; s < seq.size(); ++s) {
    SCOPED_TRACE(s);
    for (int r = 0; r < 80; ++r) {
      const bool open = r >= 30 && r <= 49;
      EXPECT_EQ(seq[s].TMLK.banks[0][size_t(r)], seq[s].X1) << r;
      EXPECT_EQ(seq[s].TMLK.banks[1][size_t(r)], open ? leaves.banks[1][size_t(r)] : 10 - seq[s].X1) << r;
    }
    EXPECT_EQ(seq[s].Y1, 50);
    EXPECT_EQ(seq[s].Y2, 50);
  }
  // The beam itself is left exactly as it was.
  EXPECT_EQ(b->MLeaf->TMLK.banks[0], before.TMLK.banks[0]);
  EXPECT_EQ(b->MLeaf->TMLK.banks[1], before.TMLK.banks[1]);
  EXPECT_EQ(b->MLeaf->PozVoz.X1, before.PozVoz.X1);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 50);
}

// The leaf profile decides on MLCs without back-up jaws; 80 rows of 5 mm, the field's rows 30
// to 49 (Y 50), the profile bank 1 for a left wedge.
TEST_F(BeamShapingWedge, ProfileAndPositionDecideWhetherTheWedgeQualifies) {
  struct Case {
    const char* name;
    TPoziceKlinu side;
    std::vector<std::pair<int, double>> rows;  // bank-1 rows changed from 30
    double reach;
    bool enabled;
    int32_t middle, ch1, ch2, asym;
  } cases[] = {
      {"flat", WLeft, {}, 0, true, 48, kNone, kNone, 0},
      {"one peak in the upper half", WLeft, {{40, 50}}, 10, true, 40, 41, 39, 0},
      {"upper peak beyond the reach", WLeft, {{40, 50}}, 4, false, 40, 41, 39, 1},
      {"lower peak beyond the reach", WLeft, {{38, 50}}, 9, false, 38, 39, 37, 2},
      {"lower peak within the reach", WLeft, {{38, 50}}, 10, true, 38, 39, 37, 0},
      {"two peaks", WLeft, {{33, 50}, {45, 50}}, 200, false, -7, 34, 44, 0},
      {"opened beyond 160 mm", WLeft, {{35, 170}}, 200, false, -7, kNone, kNone, 0},
      {"wedge in", WIN, {}, 200, false, -7, kNone, kNone, 0},
      {"wedge out", WOUT, {}, 200, false, -7, kNone, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = default_linacs::OstrelHD();
    machine->Svazek(0)->Presah = TPointR{c.reach, c.reach};
    auto b = WedgeBeam(*machine, c.side, {30, 30, 50, 50});
    for (auto [row, value] : c.rows) b->MLeaf->TMLK.banks[1][size_t(row)] = value;
    int32_t middle = -7, ch1 = 0, ch2 = 0, asym = 5;
    EXPECT_EQ(b->ZyraWedgeEnabled(middle, ch1, ch2, asym), c.enabled);
    EXPECT_EQ(middle, c.middle);
    EXPECT_EQ(ch1, c.ch1);
    EXPECT_EQ(ch2, c.ch2);
    EXPECT_EQ(asym, c.asym);
    const PTMLK before = b->MLeaf->TMLK;
    double given = 7;
    error_output::Capture lines;
    const TZyraWedgeSequence seq = b->ZyraWedgeSequence(20, 10, 100, given);
    EXPECT_EQ(seq.empty(), !c.enabled);
    if (!c.enabled) { EXPECT_EQ(given, 7); }
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(b->MLeaf->TMLK.banks[1], before.banks[1]);
  }
  // No wedge at all.
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  int32_t middle = 0, ch1 = 0, ch2 = 0, asym = 0;
  EXPECT_FALSE(b->ZyraWedgeEnabled(middle, ch1, ch2, asym));
  double given = 7;
  EXPECT_TRUE(b->ZyraWedgeSequence(20, 10, 100, given).empty());
}

// A beam without leaf set gets one opened to its jaws for the call, and none afterwards.
TEST_F(BeamShapingWedge, BeamWithoutLeavesIsEmulatedFromItsJaws) {
  auto machine = default_linacs::Talvex();
  auto withLeaves = WedgeBeam(*machine, WLeft, {50, 50, 50, 50});
  auto without = WedgeBeam(*machine, WLeft, {50, 50, 50, 50});
  without->MLeaf.reset();
  double a = 0, c = 0;
  const TZyraWedgeSequence s1 = withLeaves->ZyraWedgeSequence(30, 20, 200, a);
  const TZyraWedgeSequence s2 = without->ZyraWedgeSequence(30, 20, 200, c);
  ASSERT_EQ(s1.size(), s2.size());
  for (size_t i = 0; i < s1.size(); ++i) {
    EXPECT_EQ(s1[i].MU, s2[i].MU);
    EXPECT_EQ(s1[i].X1, s2[i].X1);
  }
  EXPECT_EQ(without->MLeaf, nullptr);
}

}  // namespace
