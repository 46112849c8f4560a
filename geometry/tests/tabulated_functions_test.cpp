// CTest label: tabulated-functions

#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TFunkceR Table(std::initializer_list<THFunkceR> e) { return TFunkceR(e); }
int High(const TFunkceR& t) { return int(t.size()) - 1; }

TEST(TabulatedFunctions, InterpolationTable) {
  struct Case { TFunkceR t; double x; double f; } cases[] = {
      {Table({{3, 7}}), -100, 7},                       // one entry: a constant
      {Table({{3, 7}}), 1e9, 7},
      {Table({{0, 0}, {10, 100}}), -5, -50},            // first pair extended below
      {Table({{0, 0}, {10, 100}}), 15, 150},            // last pair extended above
      {Table({{0, 0}, {10, 100}}), 10, 100},
      {Table({{0, 0}, {10, 100}}), 2.5, 25},
      {Table({{0, 1}, {5, 2}, {5, 7}, {10, 8}}), 5, 2},   // the scan stops at the first x >= 5
      {Table({{0, 1}, {5, 2}, {5, 7}, {10, 8}}), 7.5, 7.5},
      {Table({{0, 1}, {5, 2}, {5, 7}, {10, 8}}), 20, 10},
      {Table({{5, 2}, {5, 7}, {10, 8}}), 5, 7},         // equal x in the pair used: the upper entry
      {Table({{5, 2}, {5, 7}, {10, 8}}), -40, 7},
      {Table({{0, 1}, {10, 2}, {10, 5}}), 11, 5},
      {Table({{0, 1}, {10, 2}, {10, 5}}), 1e6, 5},
      {Table({{0, 0.1}, {0.3, 0.7}, {1, 0.9}}), 0.3, 0.7},  // a node gives its own value exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " entries=" << c.t.size());
    EXPECT_EQ(InterpolateFunkceR(c.t, High(c.t), c.x), c.f);
  }
  // Only entries 0..high are read: a longer table with a smaller high ignores the tail.
  TFunkceR t = Table({{0, 0}, {1, 1}, {2, 100}});
  EXPECT_DOUBLE_EQ(InterpolateFunkceR(t, 1, 2), 2);
}

TEST(TabulatedFunctions, IntegerArgumentTable) {
  VFunkce t{{0, 1.0f}, {10, 3.0f}, {10, 9.0f}};
  EXPECT_DOUBLE_EQ(InterpolateVFunkce(t, 2, 5.0f), 2.0);
  EXPECT_DOUBLE_EQ(InterpolateVFunkce(t, 2, -5.0f), 0.0);
  EXPECT_DOUBLE_EQ(InterpolateVFunkce(t, 2, 12.0f), 9.0);  // equal integer x: upper entry
  EXPECT_DOUBLE_EQ(InterpolateVFunkce(t, 0, 12.0f), 1.0);
}

TEST(TabulatedFunctions, ArrayAtFractionalIndex) {
  const std::vector<double> v{10, 20, 30};
  struct Case { double t, f; } cases[] = {{1.5, 25}, {3, 40}, {-1, 0}, {0, 10}, {2, 30}, {0.25, 12.5}};
  for (auto c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_DOUBLE_EQ(InterpolateArrayAtIndex(v, c.t), c.f);
  }
  EXPECT_EQ(InterpolateArrayAtIndex({4}, 99), 4);
  // Indices far outside any integer range extrapolate instead of overflowing.
  EXPECT_DOUBLE_EQ(InterpolateArrayAtIndex(v, 1e12), 10 + 1e12 * 10);
  EXPECT_TRUE(std::isnan(InterpolateArrayAtIndex(v, std::nan(""))));
}

TEST(TabulatedFunctions, InverseLookup) {
  struct Case { TFunkceR t; double y; double x; } cases[] = {
      {Table({{0, 1}, {1, 2}, {2, 3}}), 2.5, 1.5},
      {Table({{0, 1}, {1, 2}, {2, 3}}), 5, 4},           // extrapolated past the end
      {Table({{0, 1}, {1, 2}, {2, 3}}), 0, -1},          // and before the start
      {Table({{0, 3}, {1, 2}, {2, 1}}), 2.5, 0.5},       // falling table
      {Table({{0, 1}, {1, 2}, {2, 3}, {3, 3}}), 10, 2},  // flat last pair: no extrapolation
      {Table({{0, 5}, {1, 5}, {2, 6}, {3, 8}}), 7, 2.5}, // leading run of equal values skipped
      {Table({{0, 0}, {1, 10}, {2, 0}, {3, 10}}), 5, 0.5},  // non-monotonic: the first crossing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "y=" << c.y);
    error_output::Capture cap;
    EXPECT_DOUBLE_EQ(INVRFLINP(c.t, High(c.t), c.y), c.x);
    EXPECT_EQ(cap.count(), 0);
  }
}

TEST(TabulatedFunctions, InverseLookupRejectsTablesWithoutChange) {
  const TFunkceR bad[] = {Table({{0, 1}, {1, 2}}), Table({{0, 1}, {1, 1}, {2, 3}}), Table({{0, 4}, {1, 4}, {2, 4}}),
                          Table({{0, 4}})};
  for (const auto& t : bad) {
    SCOPED_TRACE(t.size());
    error_output::Capture cap;
    EXPECT_EQ(INVRFLINP(t, High(t), 1.5), NotFoundValue);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), "Unit: XProc, function: INVRFLINP; Error: Doubled value of function F !");
  }
}

TEST(TabulatedFunctions, SlopeMaximumMirror) {
  const TFunkceR t = Table({{0, 0}, {10, 20}, {20, 20}});
  EXPECT_DOUBLE_EQ(CurveSlopeAt(t, 2, 5), 2);
  EXPECT_DOUBLE_EQ(CurveSlopeAt(t, 4, 10), 1);    // window straddles the knee
  EXPECT_DOUBLE_EQ(CurveSlopeAt(t, 4, -50), 2);   // x clamped to the start, window clipped
  EXPECT_DOUBLE_EQ(CurveSlopeAt(t, 4, 50), 0);

  EXPECT_EQ(MaximumOfCurve(Table({{1, 5}, {2, 9}, {3, 9}, {4, 1}})), (THFunkceR{2, 9}));  // first maximum
  EXPECT_EQ(MaximumOfCurve({}), (THFunkceR{0, -1000000}));

  EXPECT_EQ(MirrorCurveX(Table({{1, 10}, {2, 20}, {3, 30}})), Table({{-3, 30}, {-2, 20}, {-1, 10}}));
  EXPECT_TRUE(MirrorCurveX({}).empty());
}

TEST(TabulatedFunctions, LevelCrossings) {
  const TFunkceR peak = Table({{0, 0}, {1, 10}, {2, 0}});
  EXPECT_EQ(CurveLevelCrossings(peak, 5), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(CurveLevelCrossings(peak, 10), (std::vector<float>{1.0f}));  // the apex counts once
  EXPECT_TRUE(CurveLevelCrossings(peak, 11).empty());
  EXPECT_TRUE(CurveLevelCrossings(Table({{0, 0}}), 0).empty());
  // A rising vertex exactly on the level counts once, not for both segments.
  EXPECT_EQ(CurveLevelCrossings(Table({{0, 0}, {1, 5}, {2, 10}}), 5), (std::vector<float>{1.0f}));
}

TEST(TabulatedFunctions, Regressions) {
  double a = -7, b = -7, r = -7;
  ASSERT_TRUE(RGLWEP(Table({{0, 1}, {1, 3}, {2, 5}}), 2, a, b, r));
  EXPECT_DOUBLE_EQ(a, 1);
  EXPECT_DOUBLE_EQ(b, 2);
  EXPECT_DOUBLE_EQ(r, 1);

  ASSERT_TRUE(RGLWEP(Table({{0, 5}, {1, 3}, {2, 1}, {3, -1}}), 3, a, b, r));
  EXPECT_DOUBLE_EQ(b, -2);
  EXPECT_DOUBLE_EQ(r, -1);

  // Too few points, or all x equal (a vertical line): false and the outputs untouched.
  a = b = r = -7;
  EXPECT_FALSE(RGLWEP(Table({{0, 1}, {1, 3}}), 1, a, b, r));
  EXPECT_FALSE(RGLWEP(Table({{0.1, 1}, {0.1, 3}, {0.1, 4}}), 2, a, b, r));
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(r, -7);

  double q = -7;
  ASSERT_TRUE(RegressionThroughOrigin(Table({{1, 2}, {2, 4}, {3, 6}}), 2, b, q));
  EXPECT_DOUBLE_EQ(b, 2);
  EXPECT_DOUBLE_EQ(q, 1);
  // Points exactly on a line through the origin whose sums round: the quality is still 1.
  const TFunkceR proportional[] = {
      Table({{2, 0.02}, {0.2, 0.002}, {1, 0.01}, {4, 0.04}, {0.5, 0.005}, {0.5, 0.005}, {0.5, 0.005}}),
      Table({{1.5, 0.015}, {1.5, 0.015}, {0.1, 0.001}, {2, 0.02}, {0.5, 0.005}, {2, 0.02}, {0.1, 0.001}, {0.1, 0.001},
             {2, 0.02}}),
  };
  for (const TFunkceR& t : proportional) {
    SCOPED_TRACE(t.size());
    ASSERT_TRUE(RegressionThroughOrigin(t, High(t), b, q));
    EXPECT_NEAR(b, 0.01, 1e-15);
    EXPECT_DOUBLE_EQ(q, 1);
  }
  b = q = -7;
  EXPECT_FALSE(RegressionThroughOrigin(Table({{1, 2}, {2, 4}}), 1, b, q));
  EXPECT_FALSE(RegressionThroughOrigin(Table({{0, 2}, {0, 4}, {0, 1}}), 2, b, q));
  EXPECT_EQ(b, -7);
  EXPECT_EQ(q, -7);
}

// The prepared curve must read every table exactly as the two linear routines do: the same bits
// (NaN included) and the same error lines, on sorted tables, runs of equal x or values, tables out
// of order or holding NaN, and reads below, at, between and beyond the entries.
TEST(TabulatedFunctions, PreparedCurveReadsAsTheLinearRoutines) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const auto probes = [&](const TFunkceR& t, bool values) {
    std::vector<double> p = {-inf, inf, nan, -0.0, 0.0, -1e300, 1e300};
    for (size_t i = 0; i < t.size(); ++i) {
      const double v = values ? t[i].f : t[i].x;
      p.insert(p.end(), {v, std::nextafter(v, -inf), std::nextafter(v, inf), v - 0.5, v + 0.25});
    }
    return p;
  };
  const auto check = [&](const TFunkceR& t, int high) {
    SCOPED_TRACE(testing::Message() << "entries=" << t.size() << " high=" << high);
    const TPreparedCurve c(t, high);
    for (double x : probes(t, false)) {
      SCOPED_TRACE(testing::Message() << "x=" << x);
      ASSERT_EQ(bits(c.At(x)), bits(InterpolateFunkceR(t, high, x)));
    }
    for (double y : probes(t, true)) {
      SCOPED_TRACE(testing::Message() << "y=" << y);
      error_output::Capture expectedLines;
      const double expected = INVRFLINP(t, high, y);
      const int expectedCount = expectedLines.count();
      error_output::Capture lines;
      ASSERT_EQ(bits(c.Inverse(y)), bits(expected));
      ASSERT_EQ(lines.count(), expectedCount);
    }
  };

  const TFunkceR tables[] = {
      Table({{3, 7}}),                                              // high 0: a constant, an error inverse
      Table({{0, 0}, {10, 100}}),                                   // high 1
      Table({{-40, 0.005}, {-20, 0.1}, {0, 0.5}, {20, 0.9}, {40, 1}}),
      Table({{0, 1}, {5, 2}, {5, 7}, {5, 7}, {10, 8}}),             // a run of equal x inside
      Table({{5, 2}, {5, 7}, {10, 8}, {10, 9}}),                    // equal x at both ends
      Table({{0, 5}, {1, 5}, {2, 5}, {3, 6}, {4, 8}, {5, 8}}),      // leading and trailing equal values
      Table({{0, 9}, {1, 7}, {2, 7}, {3, 1}, {4, 0}}),              // falling values
      Table({{0, 0}, {1, 10}, {2, 0}, {3, 10}}),                    // values up and down
      Table({{0, 0}, {3, 1}, {2, 2}, {1, 3}, {4, 4}}),              // x out of order inside
      Table({{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}}),              // x descending
      Table({{9, 0}, {1, 1}, {2, 2}, {3, 3}, {-9, 4}}),             // only the uncompared ends out of order
      Table({{0, 0}, {1, 1}, {nan, 2}, {3, 3}, {4, 4}}),            // NaN among the compared x
      Table({{nan, 0}, {1, 1}, {2, 2}, {nan, 3}}),                  // NaN at the ends
      Table({{0, 0}, {1, 1}, {2, nan}, {3, 3}, {4, 4}}),            // NaN among the values
      Table({{-inf, 0}, {0, 1}, {inf, 2}, {inf, 3}}),
      Table({{0, 4}, {1, 4}, {2, 4}}),                              // no change of value
  };
  for (const TFunkceR& t : tables) {
    for (int high = 0; high < int(t.size()); ++high) check(t, high);  // a shorter high ignores the tail
  }

  // Many small tables from a few integers, so that equal x and values are common; half of them
  // sorted in x, half in values, the rest as drawn.
  std::mt19937 random(20261215);
  for (int n = 0; n < 3000; ++n) {
    TFunkceR t(1 + random() % 12);
    for (THFunkceR& e : t) e = {double(int(random() % 9) - 4), double(int(random() % 7)) / 4};
    if (n % 4 == 0) std::sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.x < b.x; });
    if (n % 4 == 1) std::sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.f < b.f; });
    if (n % 4 == 2) std::sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.x < b.x || (a.x == b.x && a.f > b.f); });
    check(t, High(t));
    if (HasFailure()) return;
  }
}

}  // namespace
