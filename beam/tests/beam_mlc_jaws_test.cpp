// Jaws and leaves from each other, and the field-size check, on free-standing beams.
// CTest label: mlc
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using beam_mlc_test::AddSegments;
using beam_mlc_test::FreeBeam;

namespace {

class BeamMlcJaws : public ::testing::Test {
 protected:
  void SetUp() override { QuietDesktop().Reset(); }
  void TearDown() override { QuietDesktop().Reset(); }
};

TEST_F(BeamMlcJaws, LeavesOpenToTheJawsAndCloseOutsideThem) {
  auto machine = default_linacs::Talvex();  // 40 rows of 10 mm, limits -125 .. 164..200
  auto b = FreeBeam(*machine, 0, {60, 60, 50, 50});
  b->MLCPodleClon(-1);
  const PTMLK& m = b->MLeaf->TMLK;
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    const bool inside = k >= 15 && k <= 24;
    EXPECT_EQ(m.banks[0][size_t(k)], 60);
    EXPECT_EQ(m.banks[1][size_t(k)], inside ? 60 : 5 - 60);
  }
  // X1 = 150: a closed row would put bank 1 at -145, past its limit of -125; the pair moves back.
  b->Kolimace.Rozmer = {150, 20, 50, 50};
  b->MLCPodleClon(-1);
  EXPECT_EQ(m.banks[0][0], 130);
  EXPECT_EQ(m.banks[1][0], -125);
  EXPECT_EQ(m.banks[0][20], 150);
  // Beyond a row's outward limit the leaf stops at it (row 0 reaches 164).
  b->Kolimace.Rozmer = {190, 190, 200, 200};
  b->MLCPodleClon(-1);
  EXPECT_EQ(m.banks[0][0], 164);
  EXPECT_EQ(m.banks[0][20], 190);
}

// A jaw standing beyond the leaves' travel must not open the rows it closes: the pair meets inside
// the travel, at the minimum gap, whatever side the jaw lies on.
TEST_F(BeamMlcJaws, ClosedRowsStayClosedWithinTheTravel) {
  auto machine = default_linacs::Talvex();  // limits -125 .. 164..200, gap 5
  const TRozmeryPole jaws[] = {{-150, 200, 50, 50}, {-200, 200, 200, -200}, {200, -150, 50, 50}, {300, 300, 30, 30}};
  for (const TRozmeryPole& r : jaws) {
    SCOPED_TRACE(std::to_string(r.X1) + " " + std::to_string(r.X2) + " " + std::to_string(r.Y1) + " " +
                 std::to_string(r.Y2));
    auto b = FreeBeam(*machine, 0, r);
    b->MLCPodleClon(-1);
    const PTMLK& m = b->MLeaf->TMLK;
    for (int k = 0; k < 40; ++k) {
      SCOPED_TRACE(k);
      const TPoint L = machine->MLC->GetLimityListku(k);
      for (const auto& bank : m.banks) {
        EXPECT_GE(bank[size_t(k)], L.Y);
        EXPECT_LE(bank[size_t(k)], L.X);
      }
      if (b->ListekMeziClonamiY(k, r) != 0) {
        EXPECT_DOUBLE_EQ(m.banks[0][size_t(k)] + m.banks[1][size_t(k)], 5.0);
      }
    }
  }
}

TEST_F(BeamMlcJaws, LeavesAlongYOpenToTheYJaws) {
  auto machine = default_linacs::Calvaro();
  auto b = FreeBeam(*machine, 0, {30, 30, 25, 45});
  b->MLCPodleClon(-1);
  const PTMLK& m = b->MLeaf->TMLK;
  EXPECT_EQ(m.banks[0][40], 25);
  EXPECT_EQ(m.banks[1][40], 45);
  EXPECT_EQ(m.banks[0][0], 25);
  EXPECT_EQ(m.banks[1][0], 5 - 25);
  // The copy overload takes the positions from the given rectangle, the classes from the beam.
  PTMLK e;
  b->MLCPodleClon(-1, TRozmeryPole{300, 300, 10, 12}, e);
  ASSERT_EQ(e.banks[0].size(), 80u);
  EXPECT_EQ(e.banks[0][40], 10);
  EXPECT_EQ(e.banks[1][40], 12);
  EXPECT_EQ(e.banks[1][0], 5 - 10);
}

// Random jaw rectangles inside the leaf limits, above the minimum field, with each jaw across
// the leaves strictly inside a row: the jaws come back from the leaves they opened.
TEST_F(BeamMlcJaws, JawsComeBackFromTheLeavesTheyOpened) {
  struct M {
    const char* name;
    std::unique_ptr<TXOzarovac> (*make)();
  } machines[] = {{"Ostrel HD", default_linacs::OstrelHD},
                  {"Talvex", default_linacs::Talvex},
                  {"odd", default_linacs::OddLinac},
                  {"carriage", default_linacs::CarriageLinac},
                  {"Calvaro", default_linacs::Calvaro}};
  std::mt19937 rng(1214);
  std::uniform_real_distribution<double> U(0, 1);
  error_output::Capture log;
  for (const M& mm : machines) {
    SCOPED_TRACE(mm.name);
    auto machine = mm.make();
    machine->Svazek(0)->MinPole = TPointR{10, 10};
    const TMLC& mlc = *machine->MLC;
    const bool alongY = mlc.Axis == OsaY;
    for (int trial = 0; trial < 100; ++trial) {
      SCOPED_TRACE(trial);
      // Across the leaves each jaw edge lies in the middle 80 % of a row, away from its edges.
      // Rows from the centre line (an odd count's middle row reaches half its width past it);
      // row 0 is left out so that the field stays above the unit's minimum.
      auto inRow = [&](double reach) {
        const double w = mlc.GetSirkaListku(0);
        const double start = mlc.NumberOfLeafs % 2 ? w / 2 : 0;
        const int rows = int((reach - start) / w);
        const int r = 1 + int(U(rng) * (rows - 1));
        return start + r * w + (0.1 + 0.8 * U(rng)) * w;
      };
      const double a1 = inRow(alongY ? 280 : 150), a2 = inRow(alongY ? 280 : 150);
      const double l1 = 6 + U(rng) * 100, l2 = 6 + U(rng) * 100;
      const TRozmeryPole jaws = alongY ? TRozmeryPole{a1, a2, l1, l2} : TRozmeryPole{l1, l2, a1, a2};
      auto b = FreeBeam(*machine, 0, jaws);
      b->Tvar = _asymetricke;
      b->MLCPodleClon(-1);
      b->Kolimace.Rozmer = {1, 1, 1, 1};  // forgotten: only the leaves and the clipping jaws remain
      b->Kolimace.Rozmer = jaws;
      b->ClonyZMLC(-1, false, false);
      const TRozmeryPole& r = b->Kolimace.Rozmer;
      EXPECT_NEAR(r.X1, jaws.X1, 1e-9);
      EXPECT_NEAR(r.X2, jaws.X2, 1e-9);
      EXPECT_NEAR(r.Y1, jaws.Y1, 1e-9);
      EXPECT_NEAR(r.Y2, jaws.Y2, 1e-9);
    }
  }
  EXPECT_EQ(log.count(), 0);
  EXPECT_EQ(QuietDesktop().beeps(), 0);
}

TEST_F(BeamMlcJaws, JawsFromLeavesTakeTheRowEdgesWhenAsked) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {40, 30, 45, 33});
  b->MLCPodleClon(-1);
  b->ClonyZMLC(-1, true, false);
  // Rows 15 (-50..-40) to 23 (30..40) are open; their outer edges become the Y jaws.
  EXPECT_EQ(b->Kolimace.Rozmer.Y1, 50);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 40);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 40);
  EXPECT_EQ(b->Kolimace.Rozmer.X2, 30);
}

// A 6 mm opening under a 5 mm minimum gap and a 10 mm minimum field: each side widens by 2 mm,
// unless the minimum gap counts as 0.
TEST_F(BeamMlcJaws, JawsFromLeavesKeepTheUnitsMinimumField) {
  for (bool zeroGap : {false, true}) {
    SCOPED_TRACE(zeroGap);
    auto machine = default_linacs::Talvex();
    machine->Svazek(0)->MinPole = TPointR{10, 10};
    auto b = FreeBeam(*machine, 0, {3, 3, 50, 50});
    b->MLCPodleClon(-1);
    b->ClonyZMLC(-1, false, zeroGap);
    EXPECT_EQ(b->Kolimace.Rozmer.X1, zeroGap ? 3 : 5);
    EXPECT_EQ(b->Kolimace.Rozmer.X2, zeroGap ? 3 : 5);
  }
}

TEST_F(BeamMlcJaws, NoOpenRowLeavesTheJawsAlone) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine, 0, {30, 30, 30, 30});
  for (auto& bank : b->MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 2.5);
  b->ClonyZMLC(-1, false, false);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 30);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 30);
}

TEST_F(BeamMlcJaws, RectangleTestShapeAndEdgeRows) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine, 0, {30, 30, 30, 30});
  b->MLCPodleClon(-1);
  EXPECT_TRUE(b->MLCJeObdelnik(-1));
  EXPECT_EQ(b->TvarProVypocet(-1), _symetricke);
  b->MLeaf->TMLK.banks[0][40] += 0.09;
  EXPECT_TRUE(b->MLCJeObdelnik(-1));
  b->MLeaf->TMLK.banks[0][40] += 0.02;
  EXPECT_FALSE(b->MLCJeObdelnik(-1));
  b->Tvar = _asymetricke;
  EXPECT_EQ(b->TvarProVypocet(-1), _asymetricke);
  b->MLCPodleClon(-1);
  b->Kolimace.Rozmer.X2 = 31;
  b->MLCPodleClon(-1);
  b->Tvar = _symetricke;
  EXPECT_EQ(b->TvarProVypocet(-1), _asymetricke);

  // Rows 34 (-30..-25) to 45 (25..30) are open.
  EXPECT_EQ(b->KrajniListek(34, -1), -1);
  EXPECT_EQ(b->KrajniListek(45, -1), 1);
  EXPECT_EQ(b->KrajniListek(40, -1), 0);
  for (auto& bank : b->MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 2.5);
  b->MLeaf->TMLK.banks[1][50] = 20;
  EXPECT_EQ(b->KrajniListek(50, -1), -11);

  // A beam without leaves has no edge rows: the neutral answer, never an exception.
  b->UvolniMLC();
  EXPECT_EQ(b->KrajniListek(50, -1), 0);
}

TEST_F(BeamMlcJaws, OutlineStoredAsTheBorderAtTheLeafDistance) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {20, 20, 20, 20});
  b->MLCPodleClon(-1);
  b->MLeaf->SHD = 500;
  b->MLCHraniceZMLCObrysu(1000, -1, nullptr);
  ASSERT_FALSE(b->MLeaf->Hranice.empty());
  double xmax = -1e9;
  for (const TPointR& p : b->MLeaf->Hranice) xmax = std::max(xmax, p.X);
  EXPECT_DOUBLE_EQ(xmax, 10);
  TMLeaf other(*machine->MLC);
  other.SHD = 2000;
  b->MLCHraniceZMLCObrysu(1000, -1, &other);
  xmax = -1e9;
  for (const TPointR& p : other.Hranice) xmax = std::max(xmax, p.X);
  EXPECT_DOUBLE_EQ(xmax, 40);
}

TEST_F(BeamMlcJaws, AnglesIntoOneTurn) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  constexpr double two = 2 * std::numbers::pi;
  b->Uhel = TUhly{-0.1, two, 0.5, -two, 1};
  b->Kolimace.Uhel = two + 0.2;
  b->KontrolaUhluGCT();
  EXPECT_DOUBLE_EQ(b->Uhel.PocG, two - 0.1);
  EXPECT_DOUBLE_EQ(b->Uhel.KoncG, 0);
  EXPECT_DOUBLE_EQ(b->Uhel.PocStul, 0.5);
  EXPECT_DOUBLE_EQ(b->Uhel.KoncStul, 0);
  EXPECT_NEAR(b->Kolimace.Uhel, 0.2, 1e-15);
}

// Moving one jaw along the leaves drags the leaves that stand beyond it.
TEST_F(BeamMlcJaws, LeavesFollowAMovedJaw) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
  b->MLCPodleClon(-1);
  b->Kolimace.Rozmer.X2 = 20;
  b->MLCPodleJedneClony(1, false, -1);
  const PTMLK& m = b->MLeaf->TMLK;
  EXPECT_EQ(m.banks[1][20], 20);
  EXPECT_EQ(m.banks[0][20], 50);
  // The closed rows: bank 1 already below 20 stays.
  EXPECT_EQ(m.banks[1][0], -45);
  // With shift, the open rows move to the jaw even when they stood inside it.
  b->Kolimace.Rozmer.X1 = 70;
  b->MLCPodleJedneClony(0, true, -1);
  EXPECT_EQ(m.banks[0][20], 70);
  EXPECT_EQ(m.banks[0][15], 70);
  // X1 and X2 below the minimum gap: nothing moves.
  b->Kolimace.Rozmer.X1 = 1;
  b->Kolimace.Rozmer.X2 = 1;
  b->MLCPodleJedneClony(0, false, -1);
  EXPECT_EQ(m.banks[0][20], 70);
}

// The field-size check without MLC, and with one, on the beam and on a segment.
TEST_F(BeamMlcJaws, FieldSizeCheck) {
  struct Case {
    const char* name;
    bool mlc;
    TTvar shape;
    TRozmeryPole jaws;
    TPointR edge;
    TRozmeryPole expected;
    bool result;
  } cases[] = {
      {"symmetric over max", false, _symetricke, {250, 250, 50, 50}, {0, 0}, {200, 200, 50, 50}, false},
      {"symmetric within", false, _symetricke, {100, 100, 50, 50}, {0, 0}, {100, 100, 50, 50}, true},
      {"symmetric under min", false, _symetricke, {3, 3, 50, 50}, {0, 0}, {5, 5, 50, 50}, false},
      {"asymmetric min by X1", false, _asymetricke, {3, 4, 50, 50}, {1, 0}, {6, 4, 50, 50}, false},
      {"asymmetric min no edge", false, _asymetricke, {3, 4, 50, 50}, {0, 0}, {3, 4, 50, 50}, false},
      {"asymmetric reach", false, _asymetricke, {-30, 60, 50, 50}, {0, 0}, {-20, 60, 50, 50}, false},
      {"mlc over the bank", true, _asymetricke, {250, 50, 50, 250}, {0, 0}, {200, 50, 50, 200}, false},
      {"mlc gap by X2", true, _asymetricke, {1, 2, 50, 50}, {2, 0}, {1, 4, 50, 50}, false},
      {"mlc overlap by Y1", true, _asymetricke, {50, 50, -30, 10}, {0, 1}, {50, 50, -10, 10}, false},
      {"mlc within", true, _asymetricke, {50, 60, 70, 80}, {0, 0}, {50, 60, 70, 80}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = default_linacs::Talvex();
    TOzrJednotka& u = *machine->Svazek(0);
    u.MinPole = TPointR{10, 10};
    u.Presah = TPointR{20, 20};
    if (!c.mlc) machine->MLC.reset();
    auto b = FreeBeam(*machine, 0, c.jaws);
    b->Tvar = c.shape;
    if (c.mlc) b->MLCPodleClon(-1);
    QuietDesktop().Reset();
    error_output::Capture log;
    EXPECT_EQ(b->KontrolaVelikostiPole(c.edge, -1), c.result);
    const TRozmeryPole& r = b->Kolimace.Rozmer;
    EXPECT_DOUBLE_EQ(r.X1, c.expected.X1);
    EXPECT_DOUBLE_EQ(r.X2, c.expected.X2);
    EXPECT_DOUBLE_EQ(r.Y1, c.expected.Y1);
    EXPECT_DOUBLE_EQ(r.Y2, c.expected.Y2);
    EXPECT_EQ(QuietDesktop().beeps(), c.result ? 0 : 1);
    EXPECT_EQ(log.count(), 0);
  }
}

TEST_F(BeamMlcJaws, FieldSizeCheckOfASegmentAndOfAMissingOne) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
  b->MLCPodleClon(-1);
  AddSegments(*b, 3);
  b->IMRTSequence->Kolimace[2].Rozmer.X1 = 260;
  EXPECT_FALSE(b->KontrolaVelikostiPole(TPointR{0, 0}, 2));
  EXPECT_EQ(b->IMRTSequence->Kolimace[2].Rozmer.X1, 200);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(QuietDesktop().beeps(), 1);

  error_output::Capture log;
  EXPECT_FALSE(b->KontrolaVelikostiPole(TPointR{0, 0}, 3));
  ASSERT_EQ(log.count(), 1);
  EXPECT_NE(log.line(0).find("Class: TBeam, function: KontrolaVelikostiPole; Error: Segment 3"), std::string::npos);
  EXPECT_EQ(QuietDesktop().beeps(), 2);
}

TEST_F(BeamMlcJaws, ABeamWhoseMachineHasNoMlcLosesItsLeaves) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
  const std::unique_ptr<TMLC> removed = std::move(machine->MLC);  // outlives the beam's leaf set
  b->Tvar = _asymetricke;
  EXPECT_TRUE(b->KontrolaVelikostiPole(TPointR{0, 0}, -1));
  EXPECT_EQ(b->MLeaf, nullptr);
}

TEST_F(BeamMlcJaws, FieldLimitsAndAccessoryTexts) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  EXPECT_EQ(b->MaxPole(), (TPointR{400, 400}));
  EXPECT_EQ(b->GetKodKlinu(), LanguageText(915));
  EXPECT_EQ(b->GetKodAOrientaciKlinu(), LanguageText(915));
  EXPECT_EQ(b->GetKodAplikatoru(), QString());
  b->Klin = machine->Svazek(0)->Get_ZyraWedge();
  ASSERT_NE(b->Klin, nullptr);
  b->Klin->Pozice = WOUT;
  EXPECT_EQ(b->GetKodAOrientaciKlinu(), QStringLiteral("ZyraW  ") + LanguageText(153));
  EXPECT_EQ(b->GetKodKlinu(), QStringLiteral("ZyraW"));
  EXPECT_EQ(b->MaxPole(), (TPointR{270, 300}));
  b->Klin->DruhKlinu = Virtualni;
  EXPECT_EQ(b->MinPole().Y, 60);

  TOzrJednotka electrons(machine.get());
  electrons.KodZareni = QStringLiteral("E09");
  electrons.Zareni = elektrony;
  electrons.MaxPole = TPointR{250, 250};
  b->OzrJed = &electrons;
  EXPECT_EQ(b->GetKodKlinu(), QString());
  EXPECT_EQ(b->GetKodAOrientaciKlinu(), QString());
  EXPECT_EQ(b->GetKodAplikatoru(), LanguageText(166));
  b->Klin.reset();
  b->Aplikator = std::make_unique<TElAplikator>();
  b->Aplikator->NazevApl = QStringLiteral("A10");
  b->Aplikator->EPole = TPointR{100, 100};
  EXPECT_EQ(b->GetKodAplikatoru(), QStringLiteral("A10"));
  EXPECT_EQ(b->MaxPole(), (TPointR{100, 100}));
  EXPECT_EQ(b->MinPole(), (TPointR{100, 100}));
}

// Along Y the rows are classed by X1 on the row-0 side, and the jaws come back from the leaves
// on the same sides: asymmetric X jaws return as they were, or at the outer row edges when the
// jaws across the leaves go to their maximum.
TEST_F(BeamMlcJaws, JawsAlongYComeBackOnTheirOwnSides) {
  for (bool yMax : {false, true}) {
    SCOPED_TRACE(yMax);
    auto machine = default_linacs::Calvaro();  // row i from -287 + 7.175 i
    auto b = FreeBeam(*machine, 0, {50, 100, 30, 40});
    b->Tvar = _asymetricke;
    b->MLCPodleClon(-1);
    // Rows 33 (-50.225 .. -43.05) to 53 (93.275 .. 100.45) open from -30 to 40.
    EXPECT_EQ(b->MLeaf->TMLK.banks[0][33], 30);
    EXPECT_EQ(b->MLeaf->TMLK.banks[1][53], 40);
    EXPECT_EQ(b->MLeaf->TMLK.banks[1][54], 5 - 30);
    b->ClonyZMLC(-1, yMax, false);
    const TRozmeryPole& r = b->Kolimace.Rozmer;
    EXPECT_NEAR(r.X1, yMax ? 50.225 : 50, 1e-4);
    EXPECT_NEAR(r.X2, yMax ? 100.45 : 100, 1e-4);
    EXPECT_EQ(r.Y1, 30);
    EXPECT_EQ(r.Y2, 40);
  }
}

// A jaw across the leaves moved in closes the rows it leaves at the bank-0 tip of the outer open
// row; moved out again, only the end row it reaches takes the positions of the nearest open row.
TEST_F(BeamMlcJaws, LeavesFollowAJawAcrossThem) {
  auto machine = default_linacs::Talvex();  // row i from -200 + 10 i
  auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
  b->MLCPodleClon(-1);  // rows 15 .. 24 open
  const PTMLK& m = b->MLeaf->TMLK;
  b->Kolimace.Rozmer.Y2 = 20;
  b->MLCPodleJedneClony(3, false, -1);
  EXPECT_EQ(m.banks[1][21], 50);
  EXPECT_EQ(m.banks[0][22], 50);
  EXPECT_EQ(m.banks[1][22], -45);
  b->Kolimace.Rozmer.Y2 = 50;
  b->MLCPodleJedneClony(3, false, -1);
  EXPECT_EQ(m.banks[1][24], 50);
  EXPECT_EQ(m.banks[0][24], 50);
  EXPECT_EQ(m.banks[1][23], -45);
}

// Under a virtual wedge the field is at least 60 mm along Y: the moved jaw, or both, make up for
// the shortfall.
TEST_F(BeamMlcJaws, VirtualWedgeKeepsSixtyMillimetresAlongY) {
  struct Case {
    TPointR edge;
    double y1, y2;
  } cases[] = {{{0, 0}, 30, 30}, {{0, 1}, 40, 20}, {{0, 2}, 20, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge.Y);
    auto machine = default_linacs::Talvex();
    auto b = FreeBeam(*machine, 0, {50, 40, 20, 20});
    b->Klin = std::make_unique<TKlFiltr>();
    b->Klin->DruhKlinu = Virtualni;
    b->Klin->MaxPole = TPointR{400, 400};
    b->MLCPodleClon(-1);
    QuietDesktop().Reset();
    EXPECT_FALSE(b->KontrolaVelikostiPole(c.edge, -1));
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.Y1, c.y1);
    EXPECT_DOUBLE_EQ(b->Kolimace.Rozmer.Y2, c.y2);
    EXPECT_EQ(QuietDesktop().beeps(), 1);
  }
}

}  // namespace
