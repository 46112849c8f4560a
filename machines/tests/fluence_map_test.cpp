// CTest label: fluence-maps

#include "core/canvas.h"
#include "core/error_output.h"
#include "machines/fluence_map.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

// A map of 1 mm cells with cell [0][0] at the origin, values given bottom row first.
TFluencniMapa Cells(const D2DoubleArr& rows, TPointR grid = {1, 1}, TPointR origin = {0, 0}) {
  // The map is sized from rows[0].size() columns and rows.size() rows, so rows must not be empty.
  // With origin {0, 0} and grid {1, 1}, cell [i][j] spans x from j to j + 1 and y from i to i + 1.
  TFluencniMapa m(origin, grid, T2Dim{uint32_t(rows[0].size()), uint32_t(rows.size())});
  // Mapa is a plain field, so the rows are taken as given, ragged ones included; a later test
  // builds a ragged map the same way.
  m.Mapa = rows;
  return m;
}

// 4 columns, 3 rows: 100 + 10 * row + column. Corners 100, 103, 120, 123.
TFluencniMapa Ramp() { return Cells({{100, 101, 102, 103}, {110, 111, 112, 113}, {120, 121, 122, 123}}); }

TEST(FluenceMap, InitOverAFieldSizesAndCentres) {
  TFluencniMapa m(TRozmeryPole{-50, 50, 50, -50}, 2.0);  // X1 left, X2 right, Y1 top, Y2 bottom
  // A 100 mm field with 2 mm cells gets Trunc(100 / 2) + 1 = 51 cells per axis, and PXRect holds
  // the last indices 0 to 50. Centres start half a cell in from the left edge, so GetPoint(0, 0)
  // is -50 + 1 = -49. GetPoint(50, 50) is 51, half a cell beyond the field's edge.
  EXPECT_EQ(m.Mapa.size(), 51u);
  EXPECT_EQ(m.Mapa[0].size(), 51u);
  EXPECT_EQ(m.PXRect, (TRect{0, 50, 50, 0}));
  EXPECT_EQ(m.MMRect, (TRectR{-50, 50, 50, -50}));
  EXPECT_EQ(m.Grid, (TPointR{2, 2}));
  EXPECT_EQ(m.GetPoint(0, 0), (TPointR{-49, -49}));
  EXPECT_EQ(m.GetPoint(50, 50), (TPointR{51, 51}));
  EXPECT_EQ(m.GetAbsSumOfValues(), 0.0);
  EXPECT_EQ(m.ObjType, 0);
  // Building a map leaves inicializovan false; the record test below expects Load to set it.
  EXPECT_FALSE(m.inicializovan);

  TFluencniMapa three(TRozmeryPole{0, 100, 100, 0}, 3.0);
  EXPECT_EQ(three.Mapa[0].size(), 34u);  // Trunc(33.3) + 1
  EXPECT_EQ(three.Mapa.size(), 34u);

  // Cell sizes may differ per axis. Here 20 mm / 4 gives columns 0 to 5, and 10 mm / 1 gives rows
  // 0 to 10.
  TFluencniMapa oblong(TRectR{-10, 5, 10, -5}, TPointR{4, 1});
  EXPECT_EQ(oblong.PXRect, (TRect{0, 10, 5, 0}));
  // GetPoint takes the row index first. Row 10 gives y = -5 + 10 × 1 + 0.5 = 5.5, and column 5
  // gives x = -10 + 5 × 4 + 2 = 12.
  EXPECT_EQ(oblong.GetPoint(10, 5), (TPointR{12, 5.5}));

  // Built from an origin, a cell size and 4 columns by 3 rows, the rectangle runs from the origin
  // to the last cell's lower left corner: Right = -3 + 3 × 2 = 3 and Top = 2 + 2 × 0.5 = 3.
  TFluencniMapa byCount(TPointR{-3, 2}, TPointR{2, 0.5}, T2Dim{4, 3});
  EXPECT_EQ(byCount.MMRect, (TRectR{-3, 3, 3, 2}));
  EXPECT_EQ(byCount.PXRect, (TRect{0, 2, 3, 0}));

  TFluencniMapa empty;
  EXPECT_FALSE(empty.HasValues());
  EXPECT_EQ(empty.Grid, (TPointR{0, 0}));
  EXPECT_FALSE(empty.inicializovan);
}

// A zero, negative or NaN grid, swapped edges, an absurd cell count or a zero given count each
// throw EVemraError instead of building a map.
TEST(FluenceMap, ImpossibleGeometryIsRefused) {
  EXPECT_THROW(TFluencniMapa(TRozmeryPole{-10, 10, 10, -10}, 0.0), EVemraError);
  EXPECT_THROW(TFluencniMapa(TRozmeryPole{-10, 10, 10, -10}, -1.0), EVemraError);
  EXPECT_THROW(TFluencniMapa(TRozmeryPole{10, -10, 10, -10}, 2.0), EVemraError);  // right of left edge
  EXPECT_THROW(TFluencniMapa(TRectR{0, 10, 10, 0}, TPointR{1, NAN}), EVemraError);
  EXPECT_THROW(TFluencniMapa(TRectR{0, 1e6, 1e6, 0}, TPointR{0.01, 0.01}), EVemraError);  // 1e16 cells
  EXPECT_THROW(TFluencniMapa(TPointR{0, 0}, TPointR{1, 1}, T2Dim{0, 5}), EVemraError);
}

TEST(FluenceMap, StoringAtAPointTakesTheNearestCellHalvesToEven) {
  // The nearest cell along an axis is the coordinate minus half a cell, rounded half to even. So x
  // = 3.0 gives 2.5 and column 2, while x = 4.0 gives 3.5 and column 4.
  TFluencniMapa m = Cells(D2DoubleArr(2, std::vector<double>(6, 0.0)));
  // Cells() leaves MMRect ending at the last cell's corner, 5 by 1. Widening it lets the whole
  // last column and row count as inside.
  m.MMRect.Right = 6;  // the whole cells
  m.MMRect.Top = 2;
  m.UlozHodnotu(TPointR{3.0, 0.5}, 1);  // border of columns 2 and 3
  m.UlozHodnotu(TPointR{4.0, 0.5}, 2);  // border of columns 3 and 4
  // This point gives -0.3 and 0.7, so the nearest cell is column 0, row 1.
  m.UlozHodnotu(TPointR{0.2, 1.2}, 3);
  m.UlozHodnotu(TPointR{6.5, 0.5}, 9);  // right of the rectangle
  m.UlozHodnotu(TPointR{6.0, 0.5}, 9);  // on its edge, but the nearest cell (6) is not in the map
  m.UlozHodnotu(TPointR{1, -0.1}, 9);   // below it
  // The index overload takes row, then column; an index outside the map is dropped without an
  // error.
  m.UlozHodnotu(2, 0, 9);               // rows 0 and 1 only
  m.UlozHodnotu(0, -1, 9);
  m.UlozHodnotu(1, 5, 4);
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{0, 0, 1, 0, 2, 0}, {3, 0, 0, 0, 0, 4}}));
}

TEST(FluenceMap, ValueAtAPointInsideOnEdgesAndOutside) {
  const TFluencniMapa m = Ramp();
  // Inside, a value is bilinear between the four surrounding centres and linear beyond the last
  // centre. Outside, the same extrapolation is capped by the smallest corner cell, and then the
  // floor is applied. For (0.25, 1.5) extrapolation gives 110 - 0.25 = 109.75, capped to 100. For
  // (1.5, 0.25) it gives 101 - 2.5 = 98.5, already below 100 and kept.
  struct Case { double x, y, floor, expected; const char* what; } cases[] = {
      {1.5, 1.5, 0, 111, "on a cell centre"},
      {1.0, 1.0, 0, (100 + 101 + 110 + 111) / 4.0, "between four centres"},
      {3.75, 1.5, 0, 113.25, "last half cell on the right: inside, extrapolated"},
      {1.5, 2.75, 0, 123.5, "last half cell at the top: inside, extrapolated"},
      {0.25, 1.5, 0, 100, "first half cell on the left: outside, capped by the smallest corner"},
      {1.5, 0.25, 0, 98.5, "first half cell at the bottom: outside, below every corner"},
      {4.6, 1.5, 0, 100, "beyond the right edge: outside"},
      {0.25, 1.5, 105, 105, "capped, then raised to the floor"},
      {1.5, 1.5, 200, 200, "inside, raised to the floor"},
      {-1e12, 1e12, 0, 100, "far away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(m.NactiHodnotu(TPointR{c.x, c.y}, c.floor), c.expected);
  }
  // Outside, a value below every corner is kept.
  const TFluencniMapa dip = Cells({{5, 1, 5}, {5, 5, 5}});
  // Column 1 runs from 1 in row 0 to 5 in row 1. A tenth of a cell below the first centre gives 1
  // - 0.4 = 0.6, below the corner minimum 5.
  EXPECT_DOUBLE_EQ(dip.NactiHodnotu(TPointR{1.5, 0.4}, 0), 0.6);

  // On a map of zeros, every point, inside or far away, reads 0 and is lifted to the floor 0.05.
  const TFluencniMapa zero(TRozmeryPole{-10, 10, 10, -10}, 2.0);
  for (const TPointR& p : {TPointR{0, 0}, TPointR{-9.9, 3}, TPointR{50, 50}}) {
    EXPECT_DOUBLE_EQ(zero.NactiHodnotu(p, 0.05), 0.05);
  }
}

TEST(FluenceMap, PointOnTheFirstCentreIsInsideDespiteRounding) {
  // With 0.1 mm cells from -100 mm the first centre computes a hair below half a cell.
  TFluencniMapa m(TRozmeryPole{-100, -99, -99, -100}, 0.1);
  // Were the first centre judged outside, its value would be capped by the smallest corner, 0,
  // instead of reading 1.
  m.Mapa[0][0] = 1;  // the other corners are 0
  EXPECT_DOUBLE_EQ(m.NactiHodnotu(m.GetPoint(0, 0), 0), 1);
  TFluencniMapa sum(TRozmeryPole{-100, -99, -99, -100}, 0.1);
  // Add reads the other map at each of its own centres by the same rule, so the sum gets the full
  // 1 too.
  sum.Add(&m, 1);
  EXPECT_DOUBLE_EQ(sum.Mapa[0][0], 1);
}

TEST(FluenceMap, SingleRowOrColumnReadsConstantAcrossIt) {
  const TFluencniMapa row = Cells({{0, 10, 20}});
  // A single row cannot be interpolated in y, so x = 1.0 reads halfway between 0 and 10 whatever y
  // is. The single column likewise reads 3, halfway between 2 and 4.
  EXPECT_DOUBLE_EQ(row.NactiHodnotu(TPointR{1.0, 0.7}, 0), 5);
  const TFluencniMapa column = Cells({{2}, {4}});
  EXPECT_DOUBLE_EQ(column.NactiHodnotu(TPointR{0.6, 1.0}, 0), 3);
}

TEST(FluenceMap, MapWithoutValuesRefusesReadsAndIgnoresWrites) {
  TFluencniMapa m;
  // The geometry is set without any Mapa rows, as loading leaves a map whose values were not
  // stored.
  m.PXRect = TRect{0, 4, 4, 0};  // as loaded without values
  m.Grid = TPointR{1, 1};
  m.MMRect = TRectR{0, 5, 5, 0};
  // Writes, modifications and smoothing have no effect. Point reads and whole-map queries throw
  // EVemraError, the rectangle mean is 0 and the picture is a null image.
  m.UlozHodnotu(1, 1, 5);
  m.UlozHodnotu(TPointR{1, 1}, 5);
  m.UlozHodnotu(TRectR{0, 5, 5, 0}, 5);
  m.ModifikaceFluencniMapy(TRectR{0, 5, 5, 0}, 5);
  m.Hlazeni(2);
  EXPECT_FALSE(m.HasValues());
  EXPECT_THROW(m.NactiHodnotu(TPointR{1, 1}, 0), EVemraError);
  EXPECT_THROW(m.BeamLetValue(1, 1), EVemraError);
  EXPECT_THROW(m.FrakceSvazkuMimoTelo(), EVemraError);
  double lo, hi;
  EXPECT_THROW(m.GetMinMaxMapy(lo, hi), EVemraError);
  EXPECT_EQ(m.NactiPrumerHodnot(TRectR{0, 5, 5, 0}), 0);
  EXPECT_TRUE(m.VytvoreniObjektuTBitmap().isNull());

  // These four calls report through error_output instead of throwing, and return 0, 0 and -1. Each
  // adds one line, in call order.
  error_output::Capture errors;
  EXPECT_EQ(m.GetAbsSumOfValues(), 0);
  EXPECT_EQ(m.GetStatMax(), 0);
  EXPECT_EQ(m.GetModus(11), -1);
  m.EliminaceExtremnichHodnot(10);
  ASSERT_EQ(errors.count(), 4);
  EXPECT_EQ(errors.line(0), "Class: TFluencniMapa, function: GetAbsSumOfValues; Error: The fluence map has no values");
  EXPECT_EQ(errors.line(3), "Class: TFluencniMapa, function: EliminaceExtremnichHodnot; Error: The fluence map has no values");
}

TEST(FluenceMap, RowsOfUnequalLengthAreRefusedWhereEveryCellIsVisited) {
  // Values set directly with a short second row: the routines that walk the whole map must not
  // read or write past that row.
  const D2DoubleArr ragged{{0, 0, 0, 0}, {0, 5}, {0, 0, 0, 0}};
  // m keeps Ramp's 4 by 3 geometry while its Mapa has a row of only 2.
  TFluencniMapa m = Ramp();
  m.Mapa = ragged;
  const TFluencniMapa whole = Ramp();
  TFluencniMapa target = Ramp();
  // Add is refused in either direction. The failed Add leaves the target's values as they were, so
  // nothing is written before the refusal.
  EXPECT_THROW(target.Add(&m, 1), EVemraError);
  EXPECT_EQ(target.Mapa, Ramp().Mapa);
  EXPECT_THROW(m.Add(&whole, 1), EVemraError);
  EXPECT_THROW(m.NejblizsiNenulova(TPointR{2.5, 1.5}, SmerObc), EVemraError);
  EXPECT_THROW(m.VytvoreniObjektuTBitmap(), EVemraError);
  error_output::Capture errors;
  // Elimination reports the ragged rows through error_output and leaves the values untouched
  // instead of throwing.
  m.EliminaceExtremnichHodnot(10);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0), "Class: TFluencniMapa, function: EliminaceExtremnichHodnot; Error: The rows of the fluence map differ in length");
  EXPECT_EQ(m.Mapa, ragged);
}

TEST(FluenceMap, RectanglesByCentresAndByNearestCells) {
  const D2DoubleArr zeros(3, std::vector<double>(4, 0.0));
  // A rectangle sets the cells whose centres lie inside it, edges included. A rectangle wholly
  // beyond the map on x falls onto the nearest column, while one inside the map that holds no
  // centre sets nothing.
  struct Case { TRectR rr; D2DoubleArr expected; const char* what; } cases[] = {
      {{0.9, 2.0, 2.6, 0.5}, {{0, 7, 7, 0}, {0, 7, 7, 0}, {0, 0, 0, 0}}, "columns 1 and 2, rows 0 (centre on the edge) and 1"},
      {{10, 2.0, 12, 1.0}, {{0, 0, 0, 0}, {0, 0, 0, 7}, {0, 0, 0, 0}}, "wholly right of the map: the last column"},
      {{-5, 9, -4, -9}, {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}}, "wholly left, rows all: the first column"},
      {{1.6, 2.0, 2.4, 1.0}, zeros, "between two centres: nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFluencniMapa m = Cells(zeros);
    m.UlozHodnotu(c.rr, 7);
    EXPECT_EQ(m.Mapa, c.expected);
  }

  const TFluencniMapa ramp = Ramp();
  // The first rectangle holds 101, 102, 111 and 112, with mean 106.5; a rectangle holding no
  // centre averages to 0.
  EXPECT_DOUBLE_EQ(ramp.NactiPrumerHodnot(TRectR{0.9, 2.0, 2.6, 0.5}), 106.5);
  EXPECT_DOUBLE_EQ(ramp.NactiPrumerHodnot(TRectR{1.6, 2.0, 2.4, 1.0}), 0);
  const TFluencniMapa negative = Cells({{-1, -3}, {1, 0}});
  // The mean of -1, -3, 1 and 0 is -0.75, and it comes back as 0.
  EXPECT_DOUBLE_EQ(negative.NactiPrumerHodnot(TRectR{0, 2, 2, 0}), 0);

  TFluencniMapa m = Cells(zeros);
  m.ModifikaceFluencniMapy(TRectR{2.6, 9, 9, 1.2}, 5);  // nearest cells 2..4 and 1..9, clipped
  m.ModifikaceFluencniMapy(TRectR{0, 9, 9, 0}, -1);     // a negative value changes nothing
  m.ModifikaceFluencniMapy(TRectR{5, 9, 9, 0}, 6);      // first column 5: beyond the map
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{0, 0, 0, 0}, {0, 0, 5, 5}, {0, 0, 5, 5}}));
}

TEST(FluenceMap, WholeMapArithmetic) {
  TFluencniMapa m = Cells({{1, -2}, {4, 0}});
  // Multiplying scales every cell with its sign kept.
  m.ModifikaceFluencniMapy(3.0);
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{3, -6}, {12, 0}}));
  // Normalizace divides only by a positive argument, so 0 and -2 leave the map unchanged and 3
  // undoes the scaling.
  m.Normalizace(0);
  m.Normalizace(-2);
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{3, -6}, {12, 0}}));
  m.Normalizace(3);
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{1, -2}, {4, 0}}));
  // Nulovani zeroes every cell and keeps the map's size.
  m.Nulovani();
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{0, 0}, {0, 0}}));
}

TEST(FluenceMap, RenormalisationByTheValueOnTheAxis) {
  // This is an 11 × 11 map of 2 mm cells. The axis (0, 0) lies between the centres -1 and 1 of
  // cells 4 and 5 on each axis.
  TFluencniMapa m(TRozmeryPole{-10, 10, 10, -10}, 2.0);
  EXPECT_EQ(m.Renormalizace(), 1.0f);  // 0 on the axis divides by 1
  for (auto& row : m.Mapa) std::fill(row.begin(), row.end(), 4.0);
  // Cell [3][4] is centred at (-1, -3), away from the axis. The value at (0, 0) stays 4, and every
  // cell is divided by 4, the 8 included.
  m.Mapa[3][4] = 8;
  EXPECT_EQ(m.Renormalizace(), 4.0f);
  EXPECT_EQ(m.Mapa[0][0], 1.0);
  EXPECT_EQ(m.Mapa[3][4], 2.0);
}

TEST(FluenceMap, AddingAMapOfOtherGeometry) {
  // The other map holds x + 2y at its 1 mm cell centres from 0.5 to 7.5.
  D2DoubleArr linear(8, std::vector<double>(8));
  // Row i, column j holds x + 2y at the centre (j + 0.5, i + 0.5).
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) linear[size_t(i)][size_t(j)] = (j + 0.5) + 2 * (i + 0.5);
  const TFluencniMapa other = Cells(linear);
  // 2 mm cells centred at x -1, 1, 3 and y 1, 3, 5, all 1.
  TFluencniMapa m = Cells(D2DoubleArr(3, std::vector<double>(3, 1.0)), TPointR{2, 2}, TPointR{-2, 0});
  // A null map adds nothing.
  m.Add(nullptr, 1);
  EXPECT_EQ(m.Mapa, D2DoubleArr(3, std::vector<double>(3, 1.0)));
  // Each cell gains 0.5 times the other map's value read at its own centre by the point rule.
  m.Add(&other, 0.5);
  for (int i = 0; i < 3; ++i) {
    const double y = 1 + 2 * i;
    // For y = 1 the extrapolated -1 + 2 = 1 is below the cap 1.5 and is kept; for y = 3 and 5 the
    // cap 1.5 applies.
    SCOPED_TRACE(i);
    // Column x = -1 lies outside the other map: capped by its smallest corner, 1.5.
    EXPECT_DOUBLE_EQ(m.Mapa[size_t(i)][0], 1 + 0.5 * std::min(-1 + 2 * y, 1.5));
    EXPECT_DOUBLE_EQ(m.Mapa[size_t(i)][1], 1 + 0.5 * (1 + 2 * y));
    EXPECT_DOUBLE_EQ(m.Mapa[size_t(i)][2], 1 + 0.5 * (3 + 2 * y));
  }
  TFluencniMapa none;
  // Adding a map without values throws.
  EXPECT_THROW(m.Add(&none, 1), EVemraError);
}

TEST(FluenceMap, SmoothingMeansOverTheClippedNeighbourhood) {
  TFluencniMapa m = Cells({{0, 0, 0}, {0, 9, 0}, {0, 0, 0}});
  // A pass count of 0 or less does nothing.
  m.Hlazeni(0);
  m.Hlazeni(-1);
  EXPECT_EQ(m.Mapa[1][1], 9);
  // One pass sets each cell to the mean of its up-to-3 × 3 neighbourhood, clipped at the edges. A
  // corner sees 4 cells, 9 / 4 = 2.25; an edge cell sees 6, 9 / 6 = 1.5; the centre sees all 9, 9
  // / 9 = 1.
  m.Hlazeni(1);
  EXPECT_EQ(m.Mapa, (D2DoubleArr{{2.25, 1.5, 2.25}, {1.5, 1, 1.5}, {2.25, 1.5, 2.25}}));

  // Two passes: the second works on what the first left, row 0 included.
  TFluencniMapa line = Cells({{0, 0, 6, 0}});
  // The first pass over {0, 0, 6, 0} gives means 0, 2, 2 and 3, with the 0 stored as 0.005. The
  // second pass reads these first-pass values for every neighbour, not values it has just updated.
  line.Hlazeni(2);
  ASSERT_EQ(line.Mapa.size(), 1u);
  const double first[] = {0.005, 2, 2, 3};
  EXPECT_DOUBLE_EQ(line.Mapa[0][0], (first[0] + first[1]) / 2);
  EXPECT_DOUBLE_EQ(line.Mapa[0][2], (first[1] + first[2] + first[3]) / 3);
  EXPECT_DOUBLE_EQ(line.Mapa[0][3], (first[2] + first[3]) / 2);

  TFluencniMapa zero(TRozmeryPole{-2, 2, 2, -2}, 1.0);
  // Smoothing all zeros leaves 0.005 in each cell, so a mean of 0 comes out as 0.005.
  zero.Hlazeni(1);
  for (const auto& row : zero.Mapa)
    for (double v : row) EXPECT_EQ(v, 0.005);
}

TEST(FluenceMap, ModeLeavesTheBackgroundOut) {
  // Ten by ten cells, mostly 0. The zero background stays out of the histogram.
  TFluencniMapa m(TRozmeryPole{0, 9, 9, 0}, 1.0);
  for (int i = 2; i < 4; ++i)
    for (int j = 2; j < 4; ++j) m.Mapa[size_t(i)][size_t(j)] = 1.0;
  m.Mapa[7][7] = m.Mapa[8][8] = 0.5;
  m.Mapa[0][9] = -0.3;  // below the first class: not counted
  // The result is a class midpoint. The four 1.0 values give 1.05; once five 0.5 values outnumber
  // them, the result is 0.55.
  EXPECT_DOUBLE_EQ(m.GetModus(11), 1.05);
  m.Mapa[6][6] = m.Mapa[6][7] = m.Mapa[6][8] = 0.5;  // five halves beat four ones
  EXPECT_DOUBLE_EQ(m.GetModus(11), 0.55);

  error_output::Capture errors;
  // Class counts -3 and 1 are refused: each returns -1 and writes one error line.
  EXPECT_EQ(m.GetModus(-3), -1);
  EXPECT_EQ(m.GetModus(1), -1);
  ASSERT_EQ(errors.count(), 2);
  EXPECT_EQ(errors.line(0).rfind("Class: TFluencniMapa, function: GetModus; Error: ", 0), 0u);
}

TEST(FluenceMap, EliminationOfIsolatedMaxima) {
  auto inner = [](double a, double b, double c) {
    return Cells({{0, 0, 0, 0}, {0, a, b, 0}, {0, c, b, 0}});  // row 0 and column 0 stay 0
  };
  TFluencniMapa m = inner(1.0, 0.8, 0.5);
  // The maximum 1.0 exceeds the next value 0.8 by more than 10 %, so it is lowered to 0.8 × 1.1 =
  // 0.88. The other cells keep their values.
  m.EliminaceExtremnichHodnot(10);
  EXPECT_DOUBLE_EQ(m.Mapa[1][1], 0.88);
  EXPECT_EQ(m.Mapa[1][2], 0.8);
  EXPECT_EQ(m.Mapa[2][1], 0.5);

  TFluencniMapa near = inner(1.0, 0.95, 0.5);
  // Here 0.95 × 1.1 = 1.045 is above 1.0, so the maximum stays.
  near.EliminaceExtremnichHodnot(10);
  EXPECT_EQ(near.Mapa[1][1], 1.0);

  // Ends also where the test means nothing: a maximum of 0, a negative percentage, V 0.
  TFluencniMapa zero = inner(0, 0, 0);
  zero.EliminaceExtremnichHodnot(10);
  EXPECT_EQ(zero.Mapa[1][1], 0);
  TFluencniMapa negative = inner(1.0, 0.8, 0.5);
  negative.EliminaceExtremnichHodnot(-10);
  EXPECT_EQ(negative.Mapa[1][1], 1.0);
  TFluencniMapa flat = inner(1.0, 0.8, 0.5);
  flat.EliminaceExtremnichHodnot(0);
  EXPECT_EQ(flat.Mapa, inner(0, 0, 0).Mapa);  // every inner value levelled down to cell [0][0]
}

TEST(FluenceMap, NearestNonZeroCell) {
  const TPointR centre{1.5, 1.5};
  const TFluencniMapa zeros = Cells(D2DoubleArr(3, std::vector<double>(3, 0.0)));
  // With no positive cell around, the all-neighbour search gives -1 and the X and Y searches give
  // 0.
  EXPECT_EQ(zeros.NejblizsiNenulova(centre, SmerObc), -1);
  EXPECT_EQ(zeros.NejblizsiNenulova(centre, SmerY), 0);
  EXPECT_EQ(zeros.NejblizsiNenulova(centre, SmerX), 0);

  // A positive centre is returned as is. X takes the larger of left and right, and Y the larger of
  // below and above, even when negative. Otherwise the diagonals, or all eight neighbours for
  // SmerObc, are scanned row by row: the first positive value of a row is taken, and a later row
  // overrides an earlier one.
  struct Case { D2DoubleArr cells; TSmer smer; double expected; const char* what; } cases[] = {
      {{{0, 0, 0}, {0, 0.9, 0}, {0, 0, 0}}, SmerNed, 0.9, "a positive centre answers for itself"},
      {{{0, 0, 0}, {0.2, 0, 0.3}, {0, 0, 0}}, SmerX, 0.3, "larger of left and right"},
      {{{0, 0, 0}, {-0.2, 0, -0.3}, {0, 0, 0}}, SmerX, -0.2, "larger even when negative"},
      {{{0, 0.4, 0}, {0, 0, 0}, {0, 0, 0}}, SmerY, 0.4, "larger of below and above"},
      {{{0.2, 0, 0}, {0, 0, 0}, {0, 0, 0.7}}, SmerY, 0.7, "diagonals: the later row wins"},
      {{{0.2, 0, 0.5}, {0, 0, 0}, {0, 0, 0}}, SmerY, 0.2, "diagonals: left before right in a row"},
      {{{0, 0, 0.2}, {0.4, 0, 0}, {0, 0, 0}}, SmerObc, 0.4, "all eight: the later row wins"},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0.6, 0.1}}, SmerObc, 0.6, "all eight: first positive of the row"},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0.1}}, SmerNed, -1, "no direction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(Cells(c.cells).NejblizsiNenulova(centre, c.smer), c.expected);
  }
  // At the map's corner the neighbours are limited to the map.
  EXPECT_EQ(Cells({{0, 0.3}, {0, 0}}).NejblizsiNenulova(TPointR{-5, -5}, SmerX), 0.3);
}

TEST(FluenceMap, CellReadersLimitOrRefuseIndices) {
  const TFluencniMapa m = Ramp();
  // Index reads take row, then column, and clamp to the map. So (-4, 9) reads row 0, column 3, and
  // (7, -1) reads row 2, column 0.
  EXPECT_EQ(m.NactiHodnotu(1, 2), 112);
  EXPECT_EQ(m.NactiHodnotu(-4, 9), 103);
  EXPECT_EQ(m.NactiHodnotu(7, -1), 120);
  EXPECT_EQ(m.BeamLetValue(TPointR{2.0, 1.0}), 102);  // halves to even: column 2, row 0
  EXPECT_EQ(m.BeamLetValue(TPointR{50, 50}), 123);
  // Unlike the point overload, the two-number overload returns 0 off the cells instead of
  // clamping. (3.9, 2.9) reads the corner cell 123.
  EXPECT_EQ(m.BeamLetValue(50, 1.5), 0);
  EXPECT_EQ(m.BeamLetValue(3.9, 2.9), 123);
  EXPECT_EQ(m.BeamLetValue(-0.6, 1.5), 0);
}

TEST(FluenceMap, StatisticsOfTheCells) {
  const TFluencniMapa m = Cells({{0, 1, 2}, {3, 6, -1}});
  double lo = 0, hi = 0;
  m.GetMinMaxMapy(lo, hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 6);
  // |-1| counts as 1: 0 + 1 + 2 + 3 + 6 + 1 = 13.
  EXPECT_EQ(m.GetAbsSumOfValues(), 13);
  EXPECT_DOUBLE_EQ(m.GetStatMax(), 12);  // mean of 1, 2, 3, 6 is 3; only 6 above it: sigma 3
  // With no positive value, GetStatMax is 0.
  EXPECT_EQ(Cells({{0, -1}, {0, 0}}).GetStatMax(), 0);

  TFluencniMapa quarter(TRozmeryPole{0, 9, 9, 0}, 1.0);
  for (auto& row : quarter.Mapa) std::fill(row.begin(), row.end(), 0.5);
  // The first 25 cells (rows 0 and 1 and half of row 2) are zeroed. Then -0.0 equals 0 and is
  // counted, while 1e-12 is not, leaving 24 + 1 = 25 zero cells of 100.
  for (int k = 0; k < 25; ++k) quarter.Mapa[size_t(k / 10)][size_t(k % 10)] = 0;
  quarter.Mapa[9][9] = -0.0;  // exactly 0 as well
  quarter.Mapa[0][0] = 1e-12;
  EXPECT_DOUBLE_EQ(quarter.FrakceSvazkuMimoTelo(), 0.25);
}

TEST(FluenceMap, ProfilesAlongX) {
  const TFluencniMapa m = Ramp();  // MMRect 0..3 x 0..2
  // Profil(y, step) samples x from MMRect.Left 0 to Right 3. It interpolates along x only and
  // extrapolates without a cap: at x = 0, row 1 gives 110 - 0.5 = 109.5.
  EXPECT_EQ(m.Profil(1.5, 1.0), (TFunkceR{{0, 109.5}, {1, 110.5}, {2, 111.5}, {3, 112.5}}));
  EXPECT_EQ(m.Profil(2.5, 1.0), (TFunkceR{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));  // above the rectangle
  // The same points read by the value rule: the first lies in the left half cell, outside.
  EXPECT_EQ(m.Profil_LIY(1.5, 1.0), (TFunkceR{{0, 100}, {1, 110.5}, {2, 111.5}, {3, 112.5}}));
  // Step 2 over 0 to 3 gives only x = 0 and 2.
  EXPECT_EQ(m.Profil(1.5, 2.0).size(), 2u);
  const TFluencniMapa low = Cells({{-5, -1}, {-5, -1}});
  // The -5 read at (0.5, 0.5) comes back as 0.
  EXPECT_EQ(low.NactiHodnotuInterpolX(TPointR{0.5, 0.5}), 0);
}

TEST(FluenceMap, ProfilesAlongATurnedLine) {
  const TFluencniMapa m = Ramp();
  // Here the point rule applies. x = 0 on y = 1 lies in the left half cell and is capped to 100,
  // while x = 1 sits between four centres: (100 + 101 + 110 + 111) / 4 = 105.5.
  EXPECT_EQ(m.Profil(0.0, 1.0, 1.0), (TFunkceR{{0, 100}, {1, 105.5}, {2, 106.5}, {3, 107.5}}));
  // Turned by 90 degrees the line y = 1 runs down the map's column x = 1 from y = 2 to y = 0.
  const TFunkceR turned = m.Profil(std::numbers::pi / 2, 1.0, 1.0);
  // Between columns 0 and 1 the value is 105.5 plus 10 per mm of y. y = 0 lies below the first
  // centre, and its extrapolated 95.5, below every corner, is kept.
  const TFunkceR expected{{-2, 115.5}, {-1, 105.5}, {0, 95.5}};
  ASSERT_EQ(turned.size(), expected.size());
  // The rotation goes through the sine and cosine of π/2, so values are compared within 1e-9.
  for (size_t k = 0; k < turned.size(); ++k) {
    EXPECT_EQ(turned[k].x, expected[k].x);
    EXPECT_NEAR(turned[k].f, expected[k].f, 1e-9);
  }
  EXPECT_TRUE(m.Profil(0.3, 50.0, 1.0).empty());
}

TEST(FluenceMap, GreyPictureOnePixelPerCell) {
  // Grey indices scale linearly from the smallest value 0 (index 0) to the largest 5 (index 255),
  // 51 per unit.
  const TFluencniMapa m = Cells({{0, 1, 2}, {3, 4, 5}});
  const QImage img = m.VytvoreniObjektuTBitmap();
  ASSERT_EQ(img.format(), QImage::Format_Indexed8);
  ASSERT_EQ(img.width(), 3);
  ASSERT_EQ(img.height(), 2);
  ASSERT_EQ(img.colorCount(), 256);
  EXPECT_EQ(img.color(0), qRgb(0, 0, 0));
  EXPECT_EQ(img.color(200), qRgb(200, 200, 200));
  const int expected[2][3] = {{0, 51, 102}, {153, 204, 255}};  // scan line k shows row k
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(img.pixelIndex(j, k), expected[k][j]) << k << "," << j;

  // Equal values leave no range, so every pixel gets index 0.
  const QImage flat = Cells({{0.5, 0.5}, {0.5, 0.5}}).VytvoreniObjektuTBitmap();
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(flat.pixelIndex(j, k), 0);
}

TEST(FluenceMap, DrawnWithTheBottomRowAtTheBottom) {
  QImage surface(200, 200, QImage::Format_RGB32);
  surface.fill(qRgb(255, 0, 0));
  {
    QPainter painter(&surface);
    TPaintCanvas plain(painter, TCanvasKind::GDI);
    TXCanvas canvas(plain);
    canvas.NastavTransformaci(TRectR{-10, 10, 10, -10}, TRect{0, 0, 200, 200});
    // One column of two 5 mm cells from (0, 0): black at the bottom, white above; drawn at half
    // its size, 0 to 2.5 mm wide and 0 to 5 mm high.
    Cells({{0}, {1}}, TPointR{5, 5}).Vykresleni(canvas, 0.5);
  }
  // 10 px per mm, millimetre origin at pixel (100, 100); y grows upwards on the canvas.
  EXPECT_EQ(surface.pixel(112, 90), qRgb(0, 0, 0));        // (1.2, 1.0) mm: row 0
  // Pixel y 60 is (100 - 60) / 10 = 4 mm up, inside the upper cell, which at half size spans 2.5
  // to 5 mm.
  EXPECT_EQ(surface.pixel(112, 60), qRgb(255, 255, 255));  // (1.2, 4.0) mm: row 1
  EXPECT_EQ(surface.pixel(112, 40), qRgb(255, 0, 0));      // (1.2, 6.0) mm: above the map
  // Pixel x 140 is 4 mm, beyond the 2.5 mm width of the drawn column.
  EXPECT_EQ(surface.pixel(140, 60), qRgb(255, 0, 0));      // (4.0, 4.0) mm: right of it
  EXPECT_EQ(surface.pixel(112, 110), qRgb(255, 0, 0));     // (1.2, -1.0) mm: below it
}

TEST(FluenceMap, RecordWrittenByHandLoadsAndSavesAlike) {
  Bytes rec;
  rec.u16(0).f64(-1).f64(1).f64(1).f64(-1);  // MMRect: Left, Top, Right, Bottom
  rec.i32(0).i32(1).i32(1).i32(0);           // PXRect: Left, Top, Right, Bottom
  // These are the single grid value 2, the row count 2 and the four values row by row, bottom row
  // first.
  rec.f64(2).i32(2).f64(1).f64(2).f64(3).f64(4);
  // From origin (-1, -1) with 2 mm cells and 2 × 2 cells, MMRect is -1 to 1 and PXRect is 0 to 1,
  // as the record states.
  TFluencniMapa m(TPointR{-1, -1}, TPointR{2, 2}, T2Dim{2, 2});
  m.Mapa = {{1, 2}, {3, 4}};
  EXPECT_EQ(SaveBytes(m), rec.bytes());

  const QByteArray bytes = rec.bytes();
  TStreamReader r(bytes);
  auto l = TFluencniMapa::Load(r);
  // Load consumes exactly the record and marks the map inicializovan.
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(l->inicializovan);
  EXPECT_EQ(l->MMRect, m.MMRect);
  EXPECT_EQ(l->PXRect, m.PXRect);
  EXPECT_EQ(l->Grid, (TPointR{2, 2}));
  EXPECT_EQ(l->Mapa, m.Mapa);

  TFluencniMapa empty;
  // A map without values writes row count 0 and nothing after it.
  EXPECT_EQ(SaveBytes(empty), Bytes().u16(0).f64(0).f64(0).f64(0).f64(0).i32(0).i32(0).i32(0).i32(0).f64(0).i32(0).bytes());
}

TEST(FluenceMap, UnequalCellsAreStoredWithoutValuesAndStayInTheMap) {
  // The record carries only one grid value, so a map with 1 by 2 mm cells is saved with row count
  // 0 and no values.
  TFluencniMapa m(TRectR{0, 4, 2, 0}, TPointR{1, 2});
  m.Mapa[1][1] = 7;
  Bytes rec;
  rec.u16(0).f64(0).f64(4).f64(2).f64(0).i32(0).i32(2).i32(2).i32(0).f64(1).i32(0);
  EXPECT_EQ(SaveBytes(m), rec.bytes());
  // Saving changes neither the grid nor the values in memory.
  EXPECT_EQ(m.Grid, (TPointR{1, 2}));
  EXPECT_EQ(m.Mapa[1][1], 7);

  const QByteArray bytes = rec.bytes();
  TStreamReader r(bytes);
  auto l = TFluencniMapa::Load(r);
  // Loading sets both grid sides to the one stored value and keeps PXRect, without values.
  EXPECT_EQ(l->Grid, (TPointR{1, 1}));
  EXPECT_FALSE(l->HasValues());
  EXPECT_EQ(l->PXRect, (TRect{0, 2, 2, 0}));
}

TEST(FluenceMap, StoredRowCountOnlySaysThatValuesFollow) {
  Bytes rec;
  // PXRect Top 9 and Right 0 mean 10 rows of 1 column. The stored count 5 differs from this; being
  // non-zero, it only announces values, and all 10 are read.
  rec.u16(0).f64(0).f64(10).f64(1).f64(0).i32(0).i32(9).i32(0).i32(0).f64(1).i32(5);
  for (int k = 0; k < 10; ++k) rec.f64(k);
  const QByteArray bytes = rec.bytes();
  TStreamReader r(bytes);
  auto l = TFluencniMapa::Load(r);
  EXPECT_TRUE(r.atEnd());
  ASSERT_EQ(l->Mapa.size(), 10u);
  EXPECT_EQ(l->Mapa[9], std::vector<double>{9});
}

TEST(FluenceMap, AbsurdStoredMapsFailBeforeAllocating) {
  // Each record claims a 10 mm square with 1 mm cells. px gives PXRect, rows gives the row count,
  // and values gives how many numbers follow.
  auto record = [](TRect px, int32_t rows, int values) {
    Bytes rec;
    rec.u16(0).f64(0).f64(10).f64(10).f64(0).i32(px.Left).i32(px.Top).i32(px.Right).i32(px.Bottom);
    rec.f64(1).i32(rows);
    for (int k = 0; k < values; ++k) rec.f64(k);
    return rec.bytes();
  };
  // Each case throws EStreamError. The first has 99 of the 100 values that PXRect 0 to 9 needs,
  // the second a cell count too large to allocate, and the rest PXRect bounds that are negative or
  // do not start at 0.
  struct Case { QByteArray bytes; const char* what; } cases[] = {
      {record({0, 9, 9, 0}, 10, 99), "one cell short"},
      {record({0, 2147483647, 2147483647, 0}, 1, 4), "billions of cells"},
      {record({0, -1, 1, 0}, 1, 4), "negative top"},
      {record({0, 1, -5, 0}, 1, 4), "negative right"},
      {record({1, 1, 1, 0}, 1, 4), "left not 0"},
      {record({0, 1, 1, -1}, 1, 4), "bottom not 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    EXPECT_THROW(TFluencniMapa::Load(r), EStreamError);
  }
  // Without values the rectangle is only kept.
  const QByteArray noValues = record({0, -1, 1, 0}, 0, 0);
  TStreamReader r(noValues);
  EXPECT_FALSE(TFluencniMapa::Load(r)->HasValues());
}

TEST(FluenceMap, ValuesThatDoNotFitTheRectangleAreNotWritten) {
  // Row 1 now has 3 cells while PXRect says 2, so Save throws and the writer stays empty.
  TFluencniMapa m = Cells({{1, 2}, {3, 4}});
  m.Mapa[1].push_back(5);
  TStreamWriter w;
  EXPECT_THROW(m.Save(w), EVemraError);
  EXPECT_EQ(w.size(), 0u);
}

TEST(FluenceMap, CopyIsDeep) {
  // Changing the source after Copy leaves the copy's cell at 100, so the values are duplicated
  // along with the geometry.
  TFluencniMapa m = Ramp();
  auto c = m.Copy();
  m.Mapa[0][0] = -1;
  EXPECT_EQ(c->Mapa[0][0], 100);
  EXPECT_EQ(c->MMRect, m.MMRect);
  EXPECT_EQ(c->PXRect, m.PXRect);
  EXPECT_EQ(c->Grid, m.Grid);
}

}  // namespace
