// Isolines of a grid: the crossings of one line, the neighbour rule and the chaining into
// curves, checked on grids small enough to work out by hand and on random masks with GEOS.
// CTest label: isodoses
#include "plan/isolines.h"

#include "core/error_output.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Rows listed from row 0 (y = Orig.Y) upwards.
T2D_DoseField Grid(const std::vector<std::vector<double>>& rows, double step = 1.0, TPointR origin = {0, 0}) {
  T2D_DoseField g(origin, T2Dim{uint32_t(rows[0].size()), uint32_t(rows.size())}, step);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) g.DoseField[j + i * rows[0].size()] = rows[i][j];
  }
  return g;
}

std::string Show(const D2ArrayOfRPoints& K) {
  std::string s;
  for (const auto& c : K) {
    s += "[";
    for (const auto& p : c) s += "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")";
    s += "]";
  }
  return s;
}

struct IsolineCase {
  const char* name;
  std::vector<std::vector<double>> rows;
  double percent;
  D2ArrayOfRPoints expected;
};

const double o = 0.8;

}  // namespace

TEST(Isolines, HandWorkedGrids) {
  const std::vector<IsolineCase> cases = {
      {"all values at or below zero", {{0, -1, 0}, {0, 0, -2}, {-1, 0, 0}}, 50, {}},
      {"level of zero per cent", {{o, o, o}, {o, 1, o}, {o, o, o}}, 0, {}},
      {"negative level", {{o, o, o}, {o, 1, o}, {o, o, o}}, -10, {}},
      {"level at the maximum", {{o, o, o}, {o, 1, o}, {o, o, o}}, 100, {}},
      {"level above the maximum", {{o, o, o}, {o, 1, o}, {o, o, o}}, 120, {}},
      {"isolated peak: one closed curve of five points",
       {{o, o, o}, {o, 1, o}, {o, o, o}},
       90,
       {{{0.5, 1}, {1, 0.5}, {1.5, 1}, {1, 1.5}, {0.5, 1}}}},
      // The first row crossing lies inside the curve: grown one way, reversed, grown the other.
      {"region on the top border: open, grown from both ends",
       {{o, o, o, o}, {o, o, o, o}, {o, 1, 1, o}, {o, 1, 1, o}},
       90,
       {{{0.5, 3}, {0.5, 2}, {1, 1.5}, {2, 1.5}, {2.5, 2}, {2.5, 3}}}},
      // Without the hole the curve would close through (1, 0.5).
      {"value at or below 0.001 is a hole: the curve stays open at it",
       {{o, 0.001, o, o}, {o, 1, 1, o}, {o, o, o, o}},
       90,
       {{{2, 0.5}, {2.5, 1}, {2, 1.5}, {1, 1.5}, {0.5, 1}}}},
      // Row 1 ends at (2, 1) with 0.9 and column 2 ends there too: two coincident crossings.
      {"level equal to a grid value",
       {{o, o, o}, {o, 1, 0.9}, {o, o, o}},
       90,
       {{{2, 1}, {1, 1.5}, {2, 1}, {1, 0.5}, {0.5, 1}}}},
      {"one crossing gives nothing", {{1, o}}, 90, {}},
      {"two crossings round a corner are dropped", {{1, o}, {o, o}}, 90, {}},
      {"a curve of three crossings is dropped", {{o, 0, o}, {o, 1, o}, {o, o, o}}, 90, {}},
      // Row 1 holds only the right peak's crossings, so its curve comes first.
      {"two regions: the one with the earliest row crossing first",
       {{o, o, o, o, o, o}, {o, o, o, o, 1, o}, {o, 1, o, o, o, o}, {o, o, o, o, o, o}},
       90,
       {{{3.5, 1}, {4, 0.5}, {4.5, 1}, {4, 1.5}, {3.5, 1}}, {{0.5, 2}, {1, 1.5}, {1.5, 2}, {1, 2.5}, {0.5, 2}}}},
      // Row crossings come first in the store, so the curve runs straight up through the saddle
      // cell, then straight across it, and stays open.
      {"saddle cell",
       {{o, o, o, o}, {o, 1, o, o}, {o, o, 1, o}, {o, o, o, o}},
       90,
       {{{2, 2.5}, {2.5, 2}, {2, 1.5}, {1, 1.5}, {1.5, 2}, {1.5, 1}, {1, 0.5}, {0.5, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    error_output::Capture errors;
    const D2ArrayOfRPoints got = VypocetIsodosy(c.percent, Grid(c.rows));
    EXPECT_EQ(got, c.expected) << Show(got);
    EXPECT_EQ(errors.count(), 0);
  }
}

TEST(Isolines, OriginAndStepPlaceTheCurve) {
  const D2ArrayOfRPoints got = VypocetIsodosy(90, Grid({{o, o, o}, {o, 1, o}, {o, o, o}}, 2.0, {-10, 5}));
  const D2ArrayOfRPoints expected = {{{-9, 7}, {-8, 6}, {-7, 7}, {-8, 8}, {-9, 7}}};
  EXPECT_EQ(got, expected) << Show(got);
}

TEST(Isolines, GridWhoseValuesDoNotMatchItsDimensionsIsAnError) {
  T2D_DoseField g = Grid({{o, o, o}, {o, 1, o}, {o, o, o}});
  g.DoseField.pop_back();
  error_output::Capture errors;
  EXPECT_TRUE(VypocetIsodosy(90, g).empty());
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0).rfind("Unit: XProceduryProIsodosy, function: VypocetIsodosy; Error: ", 0), 0u);
}

TEST(Isolines, RkmEndRule) {
  struct Case {
    const char* name;
    std::vector<double> f;
    bool swap;
    ArrayOfRPoints expected;
  };
  // Line at coordinate 7, points at x = 0, 2, 4, ... (grid step 2), level 0.9.
  const std::vector<Case> cases = {
      {"rise to the level: the end is included", {0.5, 0.9, 1.2}, false, {{2, 7}}},
      {"start at the level: excluded", {0.9, 1.2}, false, {}},
      {"fall through the level", {1.3, 0.5}, false, {{1, 7}}},
      {"column: coordinates swapped", {1.3, 0.5}, true, {{7, 1}}},
      {"flat at the level never crosses", {0.9, 0.9, 0.9}, false, {}},
      {"end at or below 0.001 holds no crossing", {0.001, 1.0, 0.0005}, false, {}},
      {"one point does nothing", {0.5}, false, {}},
      {"two crossings in order", {0.5, 1.3, 0.5}, false, {{1, 7}, {3, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFunkceR profile;
    for (size_t k = 0; k < c.f.size(); ++k) profile.push_back({2.0 * double(k), c.f[k]});
    ArrayOfRPoints store(4, TPointR{-1, -1});
    int32_t count = -1;
    RKM(profile, 7, c.swap, 0.9, 2.0, store, count);
    ASSERT_EQ(count, int32_t(c.expected.size()) - 1);
    for (size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_DOUBLE_EQ(store[k].X, c.expected[k].X);
      EXPECT_DOUBLE_EQ(store[k].Y, c.expected[k].Y);
    }
  }
}

TEST(Isolines, RkmGrowsAFullStore) {
  ArrayOfRPoints store(1);
  int32_t count = -1;
  error_output::Capture errors;
  RKM({{0, 0.5}, {1, 1.3}, {2, 0.5}, {3, 1.3}}, 0, false, 0.9, 1.0, store, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(store[0], (TPointR{0.5, 0}));
  EXPECT_EQ(store[2], (TPointR{2.5, 0}));
  EXPECT_EQ(errors.count(), 0);
}

TEST(Isolines, IbvrsxNeighbourRule) {
  struct Case {
    const char* name;
    TPointR A, B;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"two edges of one cell", {0.5, 1}, {1, 0.5}, true},
      {"opposite edges of one cell", {1.5, 1}, {1.5, 2}, true},
      {"a grid line half-way between them", {0.5, 1}, {1.5, 1}, false},
      {"a row line half-way between them", {1, 0.5}, {1, 1.5}, false},
      // Within the tolerance the distance test passes, but a grid line then lies strictly
      // between the two: the tolerance only absorbs rounding, it never joins across a line.
      {"one step plus less than the tolerance", {0, 0.5}, {1 + 5e-11, 0.5}, false},
      {"one step plus more than the tolerance", {0, 0.5}, {1 + 2e-10, 0.5}, false},
      {"opposite edges with rounding noise in x", {0.1 + 0.2, 0}, {0.3, 1}, true},
      {"more than a step in y", {0.5, 0}, {0.5, 1.5}, false},
      {"the same point", {2, 1}, {2, 1}, true},
      {"a used crossing", {0.5, 1}, {kUsedCrossing, 0.5}, false},
      // Both ends on grid lines: the half-way rounding may go either way, neither line is
      // strictly between.
      {"ends on grid lines one step apart", {0, 0.5}, {1, 0.5}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IBVRSX(c.A, c.B, 1.0, {0, 0}), c.expected);
  }
  // The grid lines are counted from the origin.
  EXPECT_TRUE(IBVRSX({0.5, 1}, {1.5, 1}, 1.0, {0.5, 0}));
}

#ifdef VEMRA_HAVE_GEOS
namespace {

// 1.0 inside random blobs, rings and necks, 0.8 elsewhere, with a two-cell border of 0.8.
std::vector<double> RandomMask(std::mt19937& rng, int nx, int ny) {
  std::vector<double> v(size_t(nx * ny), o);
  std::uniform_real_distribution<double> ux(2, nx - 3), uy(2, ny - 3), ur(1.0, 6.0), u01(0, 1);
  auto set = [&](int i, int j) {
    if (i >= 2 && i < ny - 2 && j >= 2 && j < nx - 2) v[size_t(j + i * nx)] = 1.0;
  };
  auto clear = [&](int i, int j) { v[size_t(j + i * nx)] = o; };
  const int shapes = 1 + int(u01(rng) * 4);
  for (int s = 0; s < shapes; ++s) {
    const double cx = ux(rng), cy = uy(rng), r = ur(rng), kind = u01(rng);
    for (int i = 0; i < ny; ++i) {
      for (int j = 0; j < nx; ++j) {
        const double d = std::hypot(j - cx, i - cy);
        if (kind < 0.5 && d <= r) set(i, j);                       // blob
        if (kind >= 0.5 && kind < 0.75 && d <= r + 2 && d >= r) set(i, j);  // ring
      }
    }
    if (kind >= 0.75) {  // two blobs joined by a neck one cell wide
      const double cx2 = ux(rng), cy2 = cy;
      for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
          if (std::hypot(j - cx, i - cy) <= 2.5 || std::hypot(j - cx2, i - cy2) <= 2.5) set(i, j);
          if (i == int(cy) && j >= std::min(cx, cx2) && j <= std::max(cx, cx2)) set(i, j);
        }
      }
    }
  }
  if (u01(rng) < 0.3) {  // a hole cut into something
    const int ci = int(uy(rng)), cj = int(ux(rng));
    for (int i = ci - 1; i <= ci + 1; ++i)
      for (int j = cj - 1; j <= cj + 1; ++j) clear(i, j);
  }
  // No saddle cells: a 2 x 2 block whose 1.0 values lie on one diagonal only gets a third.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i + 1 < ny; ++i) {
      for (int j = 0; j + 1 < nx; ++j) {
        const bool a = v[size_t(j + i * nx)] == 1.0, b = v[size_t(j + 1 + i * nx)] == 1.0;
        const bool c = v[size_t(j + (i + 1) * nx)] == 1.0, d = v[size_t(j + 1 + (i + 1) * nx)] == 1.0;
        if ((a && d && !b && !c) || (b && c && !a && !d)) {
          v[size_t(j + i * nx)] = v[size_t(j + 1 + i * nx)] = 1.0;
          changed = true;
        }
      }
    }
  }
  return v;
}

}  // namespace

TEST(Isolines, RandomMasksGiveValidClosedCurvesAroundExactlyTheInsidePoints) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> cell(0.5, 2.0);
  std::uniform_int_distribution<int> size(12, 40);
  int curvesSeen = 0;
  for (int m = 0; m < 200; ++m) {
    SCOPED_TRACE("mask " + std::to_string(m));
    const int nx = size(rng), ny = size(rng);
    const double g = cell(rng);
    T2D_DoseField grid({-13.7, 4.2}, T2Dim{uint32_t(nx), uint32_t(ny)}, g);
    grid.DoseField = RandomMask(rng, nx, ny);
    error_output::Capture errors;
    const D2ArrayOfRPoints curves = VypocetIsodosy(90, grid);
    EXPECT_EQ(errors.count(), 0);
    std::vector<GEOSGeometry*> polygons;
    std::vector<const GEOSPreparedGeometry*> prepared;
    bool ok = true;
    for (const auto& c : curves) {
      ++curvesSeen;
      ASSERT_GE(c.size(), 5u);
      EXPECT_EQ(c.front(), c.back()) << "open curve";
      GEOSGeometry* p = polygons_support::ToGeos(ctx, c);
      EXPECT_EQ(GEOSisValid_r(ctx, p), 1);
      ok = ok && c.front() == c.back();
      polygons.push_back(p);
      prepared.push_back(GEOSPrepare_r(ctx, p));
    }
    if (ok) {
      int wrong = 0;
      for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
          const TPointR P = grid.GetPixel(i, j);
          GEOSGeometry* point = GEOSGeom_createPointFromXY_r(ctx, P.X, P.Y);
          int inside = 0;
          for (auto* pp : prepared) inside ^= GEOSPreparedContains_r(ctx, pp, point) == 1;
          GEOSGeom_destroy_r(ctx, point);
          if ((inside == 1) != (grid.DoseField[size_t(j + i * nx)] == 1.0)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    for (auto* pp : prepared) GEOSPreparedGeom_destroy_r(ctx, pp);
    for (auto* p : polygons) GEOSGeom_destroy_r(ctx, p);
  }
  EXPECT_GT(curvesSeen, 200);
  GEOS_finish_r(ctx);
}
#endif
