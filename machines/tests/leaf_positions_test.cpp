// CTest label: leaves

#include "core/error_output.h"
#include "machines/leaf_positions.h"
#include "machines/tests/leaves_test_mlc.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(LeafPositions, NewSetHasEveryLeafAtZeroAndTheCarriageUnset) {
  auto mlc = MakeUniformMlc(80, 5);
  TMLeaf l(*mlc);
  // The set points to the collimator it was made from.
  EXPECT_EQ(l.MLC, mlc.get());
  // Each bank starts with one 0 per leaf row, SHD at 1000, and both carriage positions at the
  // unset value shown.
  EXPECT_EQ(l.TMLK.banks[0], std::vector<double>(80, 0.0));
  EXPECT_EQ(l.TMLK.banks[1], std::vector<double>(80, 0.0));
  EXPECT_EQ(l.SHD, 1000);
  EXPECT_EQ(l.PozVoz.X1, -4294967295.0);
  EXPECT_EQ(l.PozVoz.X2, -4294967295.0);
  EXPECT_EQ(l.ObjType, 0);
  EXPECT_TRUE(l.Otvory.empty());
}

TEST(LeafPositions, EdgesAndRowsOfEightyFiveMillimetreLeaves) {
  auto mlc = MakeUniformMlc(80, 5);
  TMLeaf l(*mlc);
  // Eighty 5 mm rows span u from -200 to 200, row i from -200 + 5i to -195 + 5i. Rows below the
  // middle report their lower edge, rows above their upper edge.
  struct { int32_t row; float edge; } edges[] = {{0, -200}, {1, -195}, {39, -5}, {40, 5}, {41, 10}, {79, 200}};
  for (auto c : edges) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(l.VzdalenostListku(c.row), c.edge);
  }
  // A u on a border between rows belongs to the upper row, and u beyond either end is clamped to
  // row 0 or 79.
  struct { double u; int32_t row; } rows[] = {{-250, 0}, {-200, 0}, {-199.9, 0}, {-195, 1}, {-0.01, 39},
                                              {0, 40},   {4.99, 40}, {5, 41},    {199.9, 79}, {200, 79}, {1e9, 79}};
  for (auto c : rows) {
    SCOPED_TRACE(c.u);
    EXPECT_EQ(l.GetIndexLisku(c.u), c.row);
  }
}

TEST(LeafPositions, OddCountCentresTheMiddleRowOnItsExactHalfWidth) {
  // The middle 5 mm row spans -2.5 to 2.5 and the others stack outward from it, so row 1 spans
  // -12.5 to -2.5.
  auto mlc = MakeMlc({10, 10, 5, 10, 10});
  TMLeaf l(*mlc);
  // The odd middle row reports its lower edge, -2.5, like the rows below it.
  struct { int32_t row; float edge; } edges[] = {{0, -22.5f}, {1, -12.5f}, {2, -2.5f}, {3, 12.5f}, {4, 22.5f}};
  for (auto c : edges) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(l.VzdalenostListku(c.row), c.edge);
  }
  struct { double u; int32_t row; } rows[] = {{-22.5, 0}, {-12.5, 1}, {-2.6, 1}, {-2.5, 2}, {2.4, 2}, {2.5, 3}, {22.4, 4}};
  for (auto c : rows) {
    SCOPED_TRACE(c.u);
    EXPECT_EQ(l.GetIndexLisku(c.u), c.row);
  }
}

// For a width table symmetric about its middle, the outer edge of each row (on the stacking axis)
// and the band edges of the openings (in the beam's-eye view, y = -u) describe the same bands.
TEST(LeafPositions, EdgeComputationsAgreeForSymmetricWidthTables) {
  const std::vector<std::vector<float>> tables = {
      std::vector<float>(80, 5.0f), {10, 10, 5, 10, 10}, {10, 5, 5, 10}, {7.175f, 2.5f, 3.0f, 2.5f, 7.175f},
      {10, 10, 10, 10, 5, 5, 5, 5, 5, 5, 5, 5, 10, 10, 10, 10}};
  for (const auto& widths : tables) {
    SCOPED_TRACE(widths.size());
    auto mlc = MakeMlc(widths);
    TMLeaf l(*mlc);
    const int32_t n = int32_t(widths.size());
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const TPointR band = l.LeafBandEdges(i);  // X: upper y, Y: lower y
      // LeafBandEdges works in y = -u, so the outer u edge is -band.X for a lower-half row and
      // -band.Y for an upper-half one. An odd middle row counts with the lower half.
      const bool lowerHalf = i < n / 2 || (n % 2 == 1 && i == n / 2);
      const double outer = lowerHalf ? -band.X : -band.Y;
      // Widths such as 7.175 in float leave up to 1e-5 of rounding between the two computations.
      EXPECT_NEAR(l.VzdalenostListku(i), outer, 1e-5);
    }
  }
}

TEST(LeafPositions, WithoutCollimatorEdgesAndRowsAreNotFound) {
  auto mlc = MakeUniformMlc(4, 10);
  TMLeaf l(*mlc);
  // Without a collimator, VzdalenostListku gives the sentinel shown and GetIndexLisku gives -1.
  l.MLC = nullptr;
  EXPECT_EQ(l.VzdalenostListku(0), 2147483648.0f);
  EXPECT_EQ(l.GetIndexLisku(0), -1);
}

TEST(LeafPositions, RowOfATipPrefersBankOneThenTheLowestRow) {
  auto mlc = MakeUniformMlc(6, 10);
  TMLeaf l(*mlc);
  // Bank-1 tips lie at minus the stored value and bank-2 tips at the value itself. A position
  // matches a tip within 0.1 mm.
  l.TMLK.banks[0] = {0, 0, 9.95, 10, 30, 30};
  l.TMLK.banks[1] = {-10.05, 0, 0, 0, 30, 30};
  struct { double pos; int32_t bank, row; } cases[] = {
      {-10, 1, 2},   // bank 1 rows 2 and 3 and bank 2 row 0 all within 0.1 mm
      {-10.09, 1, 3},
      {-10.12, 2, 0},
      {30, 2, 4},
      {-30.2, -1, -1},
      {5, -1, -1}};
  // At -10.09, bank 1 row 2 is 0.14 mm off and row 3 is 0.09 mm off, so row 3 matches. At -10.12
  // no bank-1 tip is close enough, and bank 2 row 0, 0.07 mm off, answers. 30 matches only bank 2,
  // and -30.2 matches nothing.
  for (auto c : cases) {
    SCOPED_TRACE(c.pos);
    const TIndexy r = l.IndexListku(c.pos);
    EXPECT_EQ(r.i, c.bank);
    EXPECT_EQ(r.j, c.row);
  }
}

TEST(LeafPositions, ReachOfTheCollimatorFollowsItsAxisAndCarriage) {
  auto mlc = MakeMlc({10, 10, 5, 5}, false, true, 150, -20);  // M = 30: rows 0-1 below, 2-3 above
  mlc->SetLimityListku(2, TPoint{180, -40});
  TMLeaf l(*mlc);
  EXPECT_EQ(l.MaxMLCRect(), (TRectR{180, 10, 180, 20}));
  EXPECT_EQ(l.MinMLCRect(), (TRectR{0, 5, 0, 10}));  // every inward limit crosses the axis

  // Adding the carriage and turning the axis changes both rectangles, so the set reads the
  // collimator at each call.
  mlc->VozikMLC = std::make_unique<TVozikMLC>();
  mlc->VozikMLC->MaxPos = 20;
  mlc->VozikMLC->MinPos = 30;
  mlc->Axis = OsaY;
  EXPECT_EQ(l.MaxMLCRect(), (TRectR{20, 200, 10, 200}));
  EXPECT_EQ(l.MinMLCRect(), (TRectR{10, 10, 5, 10}));

  // Limits that never reach the axis side give no reach along the leaves.
  mlc->VozikMLC->MaxPos = -500;
  mlc->Axis = OsaX;
  EXPECT_EQ(l.MaxMLCRect().Left, 0);
  EXPECT_EQ(l.MaxMLCRect().Right, 0);
}

TEST(LeafPositions, SmallestGapUsesTheCarriageOnlyWhenItsPositionsAreSet) {
  auto mlc = MakeMlc({10, 10}, false, true, 200, -150);
  TMLeaf l(*mlc);
  EXPECT_EQ(l.MinVzdalenostListku(), 5);
  mlc->VozikMLC = std::make_unique<TVozikMLC>();
  EXPECT_EQ(l.MinVzdalenostListku(), 5);  // positions unset
  l.PozVoz = {0, 0};
  EXPECT_EQ(l.MinVzdalenostListku(), 5);  // c = -300
  // Row 0's inward limit of -2, with carriage positions of 10, raises the smallest gap to 16.
  mlc->SetLimityListku(0, TPoint{200, -2});
  l.PozVoz = {10, 10};
  EXPECT_EQ(l.MinVzdalenostListku(), 16);
}

TEST(LeafPositions, PointBetweenTipsIsClosedOnBankOneAndOpenOnBankTwo) {
  auto mlc = MakeUniformMlc(4, 10);  // rows 0..3 at y 20..10, 10..0, 0..-10, -10..-20
  TMLeaf l(*mlc);
  // Row 1 (y from 10 to 0) is open from x = -20, bank 1's 20 taken negatively, to x = 30. Rows 0
  // and 2 have both tips at 0.
  l.TMLK.banks[0] = {0, 20, 0, 0};
  l.TMLK.banks[1] = {0, 30, 0, 0};
  struct { TPointR p; bool between; } cases[] = {{{-20, 5}, true}, {{29.99, 5}, true}, {{30, 5}, false},
                                                 {{-20.01, 5}, false}, {{0, 15}, false}, {{0, -5}, false},
                                                 {{0, 10}, true}, {{0, 0}, false}};
  // The bank-1 tip -20 counts as between and the bank-2 tip 30 does not. y = 10 belongs to row 1
  // and y = 0 to the closed row 2.
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X << ", " << c.p.Y);
    EXPECT_EQ(l.BodMeziListky(c.p), c.between);
  }
}

TEST(LeafPositions, RectangleOnEightyRowsOpensTheRowsInsideAndClosesTheRestAtTheX1Jaw) {
  auto mlc = MakeUniformMlc(80, 5);
  TMLeaf l(*mlc);
  // Rows whose band lies inside u from -50 to 50 open to 50 on both banks.
  EXPECT_TRUE(l.MLCzPole(TRozmeryPole{50, 50, 50, 50}));
  for (int i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    const bool open = i >= 30 && i <= 49;  // rows 29 and 50 only touch the field edges
    EXPECT_EQ(l.TMLK.banks[0][size_t(i)], 50);
    // A closed row keeps bank 1 at the X1 jaw, tip at x = -50, and brings bank 2 to -45, 5 mm from
    // it.
    EXPECT_EQ(l.TMLK.banks[1][size_t(i)], open ? 50 : -45);
  }
  // ECtv is the equivalent square 2ab / (a + b) = 2 × 100 × 100 / 200 = 100.
  EXPECT_DOUBLE_EQ(l.ECtv, 100);
}

TEST(LeafPositions, RectangleKeepsLeavesWithinTheirTravel) {
  // Four 10 mm rows; the field covers rows 1 and 2 (u from -5 to 5).
  auto mlc = MakeMlc({10, 10, 10, 10}, false, true, 200, -20);
  mlc->SetLimityListku(2, TPoint{40, 0});
  TMLeaf l(*mlc);
  l.MLCzPole(TRozmeryPole{50, 30, 5, 5});
  // Rows 0 and 3: bank 2 would close at 5 - 50 = -45, beyond its innermost -20: it takes -20
  // and bank 1 the rest of the gap.
  const double expected[4][2] = {{25, -20}, {50, 30}, {40, 30}, {25, -20}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Row 2's outward limit of 40 holds bank 1 at 40, though the field asks for 50.
    EXPECT_EQ(l.TMLK.banks[0][size_t(i)], expected[i][0]);
    EXPECT_EQ(l.TMLK.banks[1][size_t(i)], expected[i][1]);
  }
  // An open leaf is held at its innermost position.
  l.MLCzPole(TRozmeryPole{50, -10, 5, 5});
  // With X2 = -10, row 1 takes -10, within its travel, while row 2's innermost 0 keeps it at 0.
  EXPECT_EQ(l.TMLK.banks[1][1], -10);
  EXPECT_EQ(l.TMLK.banks[1][2], 0);

  // The carriage moves the outward limit.
  mlc->VozikMLC = std::make_unique<TVozikMLC>();
  mlc->VozikMLC->MaxPos = 30;
  // The carriage's MaxPos of 30 extends each outward limit: 200 + 30 = 230 for row 1 and 40 + 30 =
  // 70 for row 2. Closed row 0 keeps its 25.
  l.MLCzPole(TRozmeryPole{300, 300, 5, 5});
  EXPECT_EQ(l.TMLK.banks[0][1], 230);
  EXPECT_EQ(l.TMLK.banks[1][1], 230);
  EXPECT_EQ(l.TMLK.banks[0][2], 70);
  EXPECT_EQ(l.TMLK.banks[0][0], 25);
  // The 600 × 10 mm field gives 2 × 600 × 10 / 610.
  EXPECT_DOUBLE_EQ(l.ECtv, 2.0 * 600 * 10 / 610);
}

TEST(LeafPositions, RowAgainstFieldCountsEdgeContactAsOutside) {
  auto mlc = MakeUniformMlc(4, 10);  // rows at u -20..-10, -10..0, 0..10, 10..20
  TMLeaf l(*mlc);
  const TRozmeryPole field{50, 50, 10, 10};
  // The result is 0 for overlap, 1 below and 2 above. Row 0 ends at u = -10, exactly where the
  // field starts, so it counts as below.
  EXPECT_EQ(l.LeafRowPositionToField(0, field), 1);
  EXPECT_EQ(l.LeafRowPositionToField(1, field), 0);
  EXPECT_EQ(l.LeafRowPositionToField(2, field), 0);
  EXPECT_EQ(l.LeafRowPositionToField(3, field), 2);
  // A field wholly on one side of the axis.
  EXPECT_EQ(l.LeafRowPositionToField(1, TRozmeryPole{50, 50, -2, 15}), 1);
  EXPECT_EQ(l.LeafRowPositionToField(3, TRozmeryPole{50, 50, -2, 15}), 0);
}

// --- Stored record ---

Bytes LeafRecord() {
  Bytes b;
  // The layout is ObjType and ECtv, then bank 1 as a count and its values, bank 2 the same way,
  // then SHD. The outline, reserved points and carriage block follow in each test.
  b.u16(0).f64(12.5);
  b.i32(2).f64(1.5).f64(-2);
  b.i32(2).f64(3).f64(4);
  b.i32(1000);
  return b;
}

TEST(LeafPositionsRecord, SavedRecordHasTheStoredLayoutAndLeavesTheSetAsItWas) {
  auto mlc = MakeUniformMlc(2, 10);
  TMLeaf l(*mlc);
  l.ECtv = 12.5;
  l.TMLK.banks[0] = {1.5, -2};
  l.TMLK.banks[1] = {3, 4};
  l.PozVoz = {-7.25, 8};
  l.Hranice = {{1, 2}, {3, 4}};
  Bytes expected = LeafRecord();
  // Save writes an empty outline and an empty reserved list, carriage flag 1 with both positions,
  // and a trailing 0. Hranice is not written yet stays in the set.
  expected.i32(0).i32(0).i32(1).f64(-7.25).f64(8).i32(0);
  EXPECT_EQ(SaveBytes(l), expected.bytes());
  EXPECT_EQ(l.Hranice, (ArrayOfRPoints{{1, 2}, {3, 4}}));
}

TEST(LeafPositionsRecord, LoadSkipsOutlinesAndReadsTheCarriage) {
  Bytes b = LeafRecord();
  b.i32(1).f64(9).f64(9);            // an outline of one point, dropped
  b.i32(2).f64(1).f64(1).f64(2).f64(2);  // reserved points, dropped
  // Flag 1 is followed by X1, X2 and a trailing i32.
  b.i32(1).f64(-3).f64(4.5).i32(0);
  b.u16(0x1234);  // the next record
  const QByteArray bytes = b;
  TStreamReader r(bytes);
  error_output::Capture errors;
  auto l = TMLeaf::Load(r);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(errors.count(), 0);
  // Two bytes remain, so Load stops at the end of its own record.
  EXPECT_EQ(r.remaining(), 2u);
  // A loaded set has no collimator.
  EXPECT_EQ(l->MLC, nullptr);
  EXPECT_EQ(l->ECtv, 12.5);
  EXPECT_EQ(l->TMLK.banks[0], (std::vector<double>{1.5, -2}));
  EXPECT_EQ(l->TMLK.banks[1], (std::vector<double>{3, 4}));
  EXPECT_EQ(l->SHD, 1000);
  EXPECT_TRUE(l->Hranice.empty());
  EXPECT_EQ(l->PozVoz.X1, -3);
  EXPECT_EQ(l->PozVoz.X2, 4.5);
  EXPECT_EQ(l->Imax, 0);
}

TEST(LeafPositionsRecord, RecordWithoutCarriageBlockGetsPositionsOf400) {
  Bytes b;
  // Bank 2's count -1 and the reserved count -5 read as empty lists here, whereas a negative
  // outline count is refused below. Carriage flag 0 ends the record and puts both positions at
  // 400.
  b.u16(3).f64(0).i32(0).i32(-1).i32(777).i32(0).i32(-5).i32(0);
  const QByteArray bytes = b;
  TStreamReader r(bytes);
  auto l = TMLeaf::Load(r);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(l->ObjType, 3);  // kept as stored
  EXPECT_TRUE(l->TMLK.banks[0].empty());
  EXPECT_TRUE(l->TMLK.banks[1].empty());
  EXPECT_EQ(l->SHD, 777);
  EXPECT_EQ(l->PozVoz.X1, 400.0);
  EXPECT_EQ(l->PozVoz.X2, 400.0);
}

TEST(LeafPositionsRecord, SavedSetLoadsBackWithoutOutlineOpeningsOrCollimator) {
  auto mlc = MakeUniformMlc(4, 10);
  TMLeaf l(*mlc);
  l.TMLK.banks[0] = {0, 20, 20, 0};
  l.TMLK.banks[1] = {0, 20, 20, 0};
  l.Hranice = {{0, 0}};
  // The two open rows, 20 on each bank, form one opening.
  l.NaplnPodleTMLK(TRozmeryPole{50, 50, 50, 50});
  ASSERT_EQ(l.Otvory.size(), 1u);
  const QByteArray bytes = SaveBytes(l);
  TStreamReader r(bytes);
  auto back = TMLeaf::Load(r);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->TMLK.banks[0], l.TMLK.banks[0]);
  // The unset carriage value survives the round trip. Openings, outline, collimator and vX1, vX2
  // are not stored.
  EXPECT_EQ(back->PozVoz.X1, -4294967295.0);
  EXPECT_TRUE(back->Hranice.empty());
  EXPECT_TRUE(back->Otvory.empty());
  EXPECT_EQ(back->MLC, nullptr);
  EXPECT_EQ(back->vX1, 0);
  EXPECT_EQ(back->vX2, 0);
}

TEST(LeafPositionsRecord, DamagedRecordWritesOneLineAndGivesNoSet) {
  struct Case { const char* what; QByteArray bytes; };
  const Case cases[] = {
      {"negative outline count", LeafRecord().i32(-1).i32(0).i32(0)},
      {"bank longer than the stream", Bytes().u16(0).f64(0).i32(3).f64(1).f64(2)},
      {"outline longer than the stream", LeafRecord().i32(5).f64(1).f64(1)},
      {"reserved list longer than the stream", LeafRecord().i32(0).i32(2).f64(1)},
      {"cut inside the carriage", LeafRecord().i32(0).i32(0).i32(1).f64(1).u16(0)},
  };
  // Each case writes exactly one error line with the Load prefix and returns nullptr: a negative
  // outline count, or a bank or list running past the end of the stream.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    error_output::Capture errors;
    EXPECT_EQ(TMLeaf::Load(r), nullptr);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.line(0).rfind("Class: TMLeaf, constructor: Load; Error: ", 0), 0u) << errors.line(0);
  }
}

TEST(LeafPositionsRecord, CopyCarriesPositionsAndResetsTheSourcesOpenings) {
  auto mlc = MakeUniformMlc(4, 10);
  TMLeaf l(*mlc);
  l.TMLK.banks[0] = {0, 20, 20, 0};
  l.TMLK.banks[1] = {0, 20, 20, 0};
  l.ParamKonvx = 1;
  // Both banks at 20 give an opening from x = -20 to 20, kept as vX1 and vX2.
  l.NaplnPodleTMLK(TRozmeryPole{50, 50, 50, 50});
  ASSERT_EQ(l.Otvory.size(), 1u);
  l.TMLK.banks[1].clear();
  l.Hranice = {{1, 1}, {2, 2}};
  l.ECtv = 70;
  l.SHD = 950;
  l.PozVoz = {1, 2};
  l.Transmise = 0.015;
  l.FlPrfGap = {{0, 1}};
  l.Shifts = {{0, 1}};
  l.HSc_max = 3;

  // Kopie copies the collimator pointer, banks, outline, ECtv, SHD, carriage, Transmise and
  // opening edges. The copy's openings, HSc_max, ParamKonvx and Imax start at 0.
  auto c = l.Kopie();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->MLC, mlc.get());
  EXPECT_EQ(c->TMLK.banks[0], (std::vector<double>{0, 20, 20, 0}));
  EXPECT_TRUE(c->TMLK.banks[1].empty());
  EXPECT_EQ(c->Hranice, l.Hranice);
  EXPECT_EQ(c->ECtv, 70);
  EXPECT_EQ(c->SHD, 950);
  EXPECT_EQ(c->PozVoz.X2, 2);
  EXPECT_EQ(c->Transmise, 0.015);
  EXPECT_EQ(c->vX1, -20);
  EXPECT_EQ(c->vX2, 20);
  EXPECT_TRUE(c->Otvory.empty());
  EXPECT_EQ(c->HSc_max, 0);
  EXPECT_EQ(c->ParamKonvx, 0);
  EXPECT_EQ(c->Imax, 0);

  // The source keeps its positions but not its openings and model values.
  EXPECT_TRUE(l.Otvory.empty());
  EXPECT_TRUE(l.FlPrfGap.empty());
  EXPECT_TRUE(l.Shifts.empty());
  EXPECT_EQ(l.Transmise, 0);
  EXPECT_EQ(l.ParamKonvx, 0);
  EXPECT_EQ(l.Imax, 0);
  // vX1 and HSc_max stay in the source.
  EXPECT_EQ(l.vX1, -20);
  EXPECT_EQ(l.HSc_max, 3);
}

}  // namespace
