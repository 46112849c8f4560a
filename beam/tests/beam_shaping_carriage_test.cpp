// The leaf carriage placed from the leaves, leaves pulled into its reach, and the checks of
// step-and-shoot and sliding-window sequences against the leaf limits.
// CTest label: shaping
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

using beam_mlc_test::AddSegments;
using beam_mlc_test::FreeBeam;

namespace {

// Every leaf of both banks at `open`.
void OpenAll(PTMLK& m, double open) {
  for (auto& bank : m.banks) std::fill(bank.begin(), bank.end(), open);
}

void SetOvertravel(TXOzarovac& machine, int32_t limX, int32_t limY) {
  for (int32_t k = 0; k < machine.MLC->NumberOfLeafs; ++k) machine.MLC->SetLimityListku(k, TPoint{limX, limY});
}

bool SameLeaves(const PTMLK& a, const PTMLK& b) { return a.banks[0] == b.banks[0] && a.banks[1] == b.banks[1]; }

class BeamShapingCarriage : public ::testing::Test {
 protected:
  void SetUp() override { QuietDesktop().Reset(); }
  void TearDown() override { QuietDesktop().Reset(); }
};

TEST_F(BeamShapingCarriage, WithoutCarriageNothingMovesButThePositionIsStored) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {100, 100, 50, 50});
  OpenAll(b->MLeaf->TMLK, 40);
  b->MLeaf->TMLK.banks[0][3] = -120;  // far behind the others: no carriage holds it back
  b->MLeaf->TMLK.banks[1][30] = 90;
  const PTMLK before = b->MLeaf->TMLK;
  EXPECT_TRUE(b->KontrolaListkuVeVoziku(-1));
  EXPECT_TRUE(SameLeaves(b->MLeaf->TMLK, before));
  EXPECT_TRUE(b->VozikZMLC(-1));
  EXPECT_TRUE(SameLeaves(b->MLeaf->TMLK, before));
  EXPECT_EQ(b->MLeaf->PozVoz.X1, 40);
  EXPECT_EQ(b->MLeaf->PozVoz.X2, 90);
  // The leaf-set overloads: maxima, and the set back unchanged.
  const TPoziceVoziku P = b->VozikZMLC(before);
  EXPECT_EQ(P.X1, 40);
  EXPECT_EQ(P.X2, 90);
  EXPECT_TRUE(SameLeaves(b->KontrolaListkuVeVoziku(TRozmeryPole{100, 100, 50, 50}, P, before), before));
  // A beam without leaf set has nothing to place.
  auto open = FreeBeam(*machine);
  open->MLeaf.reset();
  EXPECT_TRUE(open->VozikZMLC(-1));
  EXPECT_TRUE(open->KontrolaListkuVeVoziku(-1));
  EXPECT_TRUE(open->VozikZMLC_AllSegements(true));
}

// Rows 15..24 lie under the Y jaws of 50 mm. A leaf 200 mm behind its carriage with an
// overtravel of 150 mm is pulled to 150 mm behind; outside the jaws its row closes against it.
TEST_F(BeamShapingCarriage, LaggingLeafIsPulledToTheReachOfItsCarriage) {
  auto machine = default_linacs::CarriageLinac();
  SetOvertravel(*machine, 150, -150);
  auto b = FreeBeam(*machine, 0, {100, 100, 50, 50});
  PTMLK& m = b->MLeaf->TMLK;
  OpenAll(m, 100);
  m.banks[0][20] = -100;  // inside the jaws
  m.banks[0][5] = -100;   // outside, below the jaws
  m.banks[1][33] = -100;  // outside, above the jaws, bank 1
  m.banks[1][24] = -50;   // exactly at the reach: stays
  const PTMLK before = m;
  EXPECT_FALSE(b->VozikZMLC(-1));
  EXPECT_EQ(b->MLeaf->PozVoz.X1, 100);
  EXPECT_EQ(b->MLeaf->PozVoz.X2, 100);
  const double g = b->MLeaf->MinVzdalenostListku();
  ASSERT_EQ(g, 5);
  EXPECT_EQ(m.banks[0][20], -50);
  EXPECT_EQ(m.banks[1][20], 100);
  EXPECT_EQ(m.banks[0][5], -50);
  EXPECT_EQ(m.banks[1][5], g + 50);
  EXPECT_EQ(m.banks[1][33], -50);
  EXPECT_EQ(m.banks[0][33], g + 50);
  EXPECT_EQ(m.banks[1][24], -50);
  for (int k : {0, 14, 15, 19, 21, 25, 39}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(m.banks[0][size_t(k)], before.banks[0][size_t(k)]);
    EXPECT_EQ(m.banks[1][size_t(k)], before.banks[1][size_t(k)]);
  }
  // Once within reach the check finds nothing more to move.
  EXPECT_TRUE(b->KontrolaListkuVeVoziku(-1));

  // The overload for given jaws and carriage corrects the passed set alike.
  const PTMLK fixed = b->KontrolaListkuVeVoziku(TRozmeryPole{100, 100, 50, 50}, TPoziceVoziku{100, 100}, before);
  EXPECT_TRUE(SameLeaves(fixed, m));
  // Jaws that open every row: no row is closed, only the lagging leaves move.
  const PTMLK wide = b->KontrolaListkuVeVoziku(TRozmeryPole{100, 100, 200, 200}, TPoziceVoziku{100, 100}, before);
  EXPECT_EQ(wide.banks[0][5], -50);
  EXPECT_EQ(wide.banks[1][5], 100);
}

TEST_F(BeamShapingCarriage, SegmentsInOrderStopAtTheFirstOutOfReach) {
  auto machine = default_linacs::CarriageLinac();
  auto b = FreeBeam(*machine, 0, {100, 100, 200, 200});
  OpenAll(b->MLeaf->TMLK, 40);
  AddSegments(*b, 4);
  TIMRTSequence& q = *b->IMRTSequence;
  q.TMLK[1].banks[0][7] = -60;  // 100 behind the carriage at 40, reach 50
  q.TMLK[2].banks[0][7] = -60;
  q.TMLK[3].banks[1][8] = 70;
  q.PozVoz[2] = q.PozVoz[3] = TPoziceVoziku{kCarriageUnset, kCarriageUnset};
  const PTMLK third = q.TMLK[2], fourth = q.TMLK[3];
  EXPECT_FALSE(b->VozikZMLC_AllSegements(false));
  EXPECT_EQ(q.PozVoz[0].X1, 40);
  EXPECT_EQ(q.PozVoz[1].X1, 40);
  EXPECT_EQ(q.TMLK[1].banks[0][7], -10);
  for (int s : {2, 3}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(q.PozVoz[size_t(s)].X1, kCarriageUnset);
    EXPECT_EQ(q.PozVoz[size_t(s)].X2, kCarriageUnset);
  }
  EXPECT_TRUE(SameLeaves(q.TMLK[2], third));
  EXPECT_TRUE(SameLeaves(q.TMLK[3], fourth));
  EXPECT_EQ(b->MLeaf->PozVoz.X1, kCarriageUnset);
}

TEST_F(BeamShapingCarriage, SegmentsByTheLargestShareOneCarriage) {
  auto machine = default_linacs::CarriageLinac();
  auto b = FreeBeam(*machine, 0, {100, 100, 200, 200});
  OpenAll(b->MLeaf->TMLK, 0);
  AddSegments(*b, 3);
  TIMRTSequence& q = *b->IMRTSequence;
  q.TMLK[0].banks[0][3] = 80;   // the largest bank 0 of all segments
  q.TMLK[2].banks[1][9] = 60;   // the largest bank 1
  EXPECT_FALSE(b->VozikZMLC_AllSegements(true));  // bank 0 at 0 lags 80 behind 80, reach 50
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(q.PozVoz[size_t(s)].X1, 80);
    EXPECT_EQ(q.PozVoz[size_t(s)].X2, 60);
  }
  EXPECT_EQ(b->MLeaf->PozVoz.X1, 80);
  EXPECT_EQ(b->MLeaf->PozVoz.X2, 60);
  // The first segment was pulled (and made the result False); the later ones were left alone.
  EXPECT_EQ(q.TMLK[0].banks[0][0], 30);
  EXPECT_EQ(q.TMLK[1].banks[0][0], 0);
  // Without segments the beam's own leaves place the carriage.
  auto single = FreeBeam(*machine, 0, {100, 100, 200, 200});
  OpenAll(single->MLeaf->TMLK, 20);
  EXPECT_TRUE(single->VozikZMLC_AllSegements(true));
  EXPECT_EQ(single->MLeaf->PozVoz.X1, 20);
}

class BeamShapingCarriageSegments : public BeamShapingCarriage {};

// Talvex without carriage: LimY -125, LimX 164 (row 0) .. 200, MaxPole 400.
TEST_F(BeamShapingCarriageSegments, OvertravelRemovesTheSegmentAndTheCheckGoesOn) {
  auto machine = default_linacs::Talvex();
  machine->Svazek(0)->Presah = TPointR{200, 200};
  auto b = FreeBeam(*machine, 0, {60, 60, 60, 60});
  OpenAll(b->MLeaf->TMLK, 30);
  AddSegments(*b, 3);
  b->IMRTSequence->TMLK[2].banks[1][10] = -130;  // past -125
  b->IMRTSequence->TMLK[2].banks[0][10] = 140;
  b->IMRTSequence->TMLK[0].banks[0][4] = 50;
  error_output::Capture lines;
  EXPECT_TRUE(b->KontrolaSegmentu());
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0),
            "Class: TBeam, function: KontrolaSegmentu; Note: Leaves can not travel so far to the opposite site -> "
            "segment removed.");
  ASSERT_EQ(b->IMRTSequence->PocetSeg, 2);
  EXPECT_EQ(b->IMRTSequence->TMLK[0].banks[0][4], 50);
}

TEST_F(BeamShapingCarriageSegments, ErrorsEndTheCheckWithOneLine) {
  struct Case {
    const char* name;
    int segment, bank, row;
    double value;
    double presah;
    const char* message;
    int kept;  // segments left
  } cases[] = {
      {"opened past LimX", 1, 0, 0, 170, 200, "Too large field to be created by the MLC!", 3},
      {"opened past half MaxPole", 2, 1, 20, 199, 200, "Too large field!", 3},
      {"travels past the jaw reach", 2, 0, 20, -40, 30, "Jaws can not travel so far to the opposite site!", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = default_linacs::Talvex();
    machine->Svazek(0)->Presah = TPointR{c.presah, c.presah};
    machine->Svazek(0)->MaxPole = TPointR{390, 400};
    auto b = FreeBeam(*machine, 0, {60, 60, 60, 60});
    OpenAll(b->MLeaf->TMLK, 30);
    AddSegments(*b, 3);
    b->IMRTSequence->TMLK[size_t(c.segment)].banks[c.bank][size_t(c.row)] = c.value;
    error_output::Capture lines;
    EXPECT_FALSE(b->KontrolaSegmentu());
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string("Class: TBeam, function: KontrolaSegmentu; Error: ") + c.message);
    EXPECT_EQ(b->IMRTSequence->PocetSeg, c.kept);
  }
  // Without a sequence there is nothing to check.
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  error_output::Capture lines;
  EXPECT_FALSE(b->KontrolaSegmentu());
  EXPECT_EQ(lines.count(), 1);
}

// With a carriage every segment is first brought within reach; a segment that had to be
// corrected is removed silently, and the largest carriage of the kept ones is the reference
// for the overtravel test of all of them.
TEST_F(BeamShapingCarriageSegments, CarriageSegmentsAreTestedAgainstTheLargestCarriage) {
  auto machine = default_linacs::CarriageLinac();  // LimY -50, LimX 150
  machine->Svazek(0)->Presah = TPointR{200, 200};
  auto b = FreeBeam(*machine, 0, {100, 100, 200, 200});
  OpenAll(b->MLeaf->TMLK, 0);
  AddSegments(*b, 3);
  TIMRTSequence& q = *b->IMRTSequence;
  OpenAll(q.TMLK[0], 100);       // carriage 100: kept
  q.TMLK[1].banks[0][6] = -40;   // own carriage 0: within reach, but not of the carriage at 100
  q.TMLK[2].banks[1][6] = 80;    // lags 80 behind its own carriage: corrected, removed
  error_output::Capture lines;
  EXPECT_TRUE(b->KontrolaSegmentu());
  // Segment 2 removed silently, segment 1 with the note.
  ASSERT_EQ(lines.count(), 1);
  EXPECT_NE(lines.line(0).find("segment removed."), std::string::npos);
  ASSERT_EQ(q.PocetSeg, 1);
  EXPECT_EQ(q.TMLK[0].banks[0][0], 100);
  EXPECT_EQ(q.PozVoz[0].X1, 100);
}

TEST_F(BeamShapingCarriageSegments, SlidingWindowAgainstTheLeafLimits) {
  struct Case {
    const char* name;
    bool carriage;
    int32_t limX, limY;
    TRozmeryPole first;
    const char* message;  // none: passes
  } cases[] = {
      {"2 x 160 on 150 overtravel", false, 200, -150, {160, 160, 50, 50},
       "Leaves can not travel so far to the opposite site"},
      {"opened past LimX", false, 150, -200, {160, 100, 50, 50}, "Leaves can not open so much"},
      {"within the limits", false, 200, -160, {160, 160, 50, 50}, nullptr},
      {"carriage, sum beyond overtravel", true, 150, -100, {60, 50, 50, 50},
       "Leaves limits do not allow such a Sliding Window sequence; Beam:Sweep"},
      {"carriage, sum at overtravel", true, 150, -100, {50, 50, 50, 50}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = c.carriage ? default_linacs::CarriageLinac() : default_linacs::Talvex();
    SetOvertravel(*machine, c.limX, c.limY);
    auto b = FreeBeam(*machine, 0, c.first);
    b->Nazev = QStringLiteral("Sweep");
    AddSegments(*b, 3, true);
    b->IMRTSequence->Kolimace[1].Rozmer = {400, 400, 50, 50};  // only the first segment counts
    error_output::Capture lines;
    EXPECT_EQ(b->KontrolaSlidingWindow(), c.message == nullptr);
    if (c.message) {
      ASSERT_EQ(lines.count(), 1);
      EXPECT_EQ(lines.line(0), std::string("Class: TBeam, function: KontrolaSlidingWindow; Error: ") + c.message);
    } else {
      EXPECT_EQ(lines.count(), 0);
    }
  }
}

}  // namespace
