// CTest label: polygons

#include "core/error_output.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <QSysInfo>

#include <cmath>
#include <numbers>

namespace {

using polygons_support::Rect;

void ExpectPoints(const ArrayOfRPoints& got, const ArrayOfRPoints& want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].X, tol) << "point " << i;
    EXPECT_NEAR(got[i].Y, want[i].Y, tol) << "point " << i;
  }
}

TEST(Envelopes, PairsBecomeAClosedOutline) {
  const TPointR p0{0, 0}, p1{1, 1}, p2{2, 2}, p3{3, 3}, p4{4, 4}, p5{5, 5};
  struct Case { ArrayOfRPoints given, want; } cases[] = {
      {{p0, p1, p2, p3}, {p1, p3, p2, p0, p1}},
      {{p0, p1, p2, p3, p4, p5}, {p1, p3, p5, p4, p2, p0, p1}},
      {{p0, p1, p2, p3, p4}, {p1, p3, p4, p2, p0, p1}},
      {{p0, p1}, {p0, p1, p0}},
      {{p2}, {p2}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ArrayOfRPoints W = c.given;
    UpravObrysu(W);
    EXPECT_EQ(W, c.want);
  }
}

TEST(Envelopes, ExtremeMeetsOfAHorizontalLine) {
  const ArrayOfRPoints level{{2, 5}, {8, 5}};
  TDvojiceBoduReal P{TPointR{0, 7}, TPointR{0, 7}};
  EXPECT_TRUE(Pruseciky_Y({level}, 5, P));
  EXPECT_EQ(P[0], (TPointR{2, 5}));
  EXPECT_EQ(P[1], (TPointR{8, 5}));

  P = {TPointR{0, 7}, TPointR{0, 7}};
  EXPECT_FALSE(Pruseciky_Y({level, Rect(0, 0, 10, 3)}, 6, P));
  EXPECT_EQ(P[0], (TPointR{99999, 7}));
  EXPECT_EQ(P[1], (TPointR{-99999, 7}));

  // Over several curves: the left-most of all and the right-most of all; a slanted segment
  // meets the line where it crosses it.
  EXPECT_TRUE(Pruseciky_Y({Rect(0, 0, 10, 10), {{20, 0}, {30, 10}}, {}}, 4, P));
  EXPECT_EQ(P[0], (TPointR{0, 4}));
  EXPECT_EQ(P[1], (TPointR{24, 4}));
}

TEST(Envelopes, EnvelopeOfTwoContours) {
  // H = 10: lines 0.1 mm apart from y = -0.1 to y = 10.1, of which those from 0 to 10 meet.
  const ArrayOfRPoints E = Obalka_Obrysu(Rect(0, 0, 10, 10), Rect(20, 0, 30, 10));
  ASSERT_EQ(E.size(), 2u * 101 + 1);
  for (size_t i = 0; i < 101; ++i) {
    EXPECT_EQ(E[i].X, 30);  // up the right side of the second square
    EXPECT_NEAR(E[i].Y, 0.1 * double(i), 1e-12);
    EXPECT_EQ(E[101 + i].X, 0);  // down the left side of the first
    EXPECT_NEAR(E[101 + i].Y, 10 - 0.1 * double(i), 1e-12);
  }
  EXPECT_EQ(E.back(), E.front());

  EXPECT_TRUE(Obalka_Obrysu(Rect(0, 0, 10, 10), {}).empty());
  // Both at one height: the outline of that one line.
  ExpectPoints(Obalka_Obrysu({{0, 3}, {5, 3}}, {{8, 3}, {12, 3}}), {{0, 3}, {12, 3}, {0, 3}});
}

TEST(Envelopes, EnvelopeOfACurveSetStepsWholeMillimetres) {
  const D2ArrayOfRPoints K{Rect(0, -100, 10, 1500)};
  const ArrayOfRPoints C = Rect(2, 2, 4, 4);
  struct Case { double yMax; double step; int lines; } cases[] = {
      {250, 4, 66},   // Round(3.5) = 4, lines m = -1 .. Round(62.5) + 2 = 64
      {150, 2, 79},   // Round(2.5) = 2 (ties to even), m = -1 .. 77
      {400, 5, 84},   // Round(5) = 5, m = -1 .. 82
      {1000, 5, 204}, // Round(11) is capped at 5, m = -1 .. 202
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yMax);
    const ArrayOfRPoints E = Obalka_Obrysu(K, C, 0, c.yMax);
    ASSERT_EQ(E.size(), size_t(2 * c.lines + 1));
    EXPECT_EQ(E[0], (TPointR{10, -c.step}));
    EXPECT_EQ(E[1], (TPointR{10, 0}));
    EXPECT_EQ(E[size_t(c.lines) - 1].Y, c.step * (c.lines - 2));
  }
  EXPECT_TRUE(Obalka_Obrysu({}, C, 0, 100).empty());
  EXPECT_TRUE(Obalka_Obrysu(K, {}, 0, 100).empty());
  // yMax 100 below yMin: (-100 / 100 + 1) rounds to a step of 0, no line spacing.
  EXPECT_TRUE(Obalka_Obrysu(K, C, 100, 0).empty());

  error_output::Capture capture;
  EXPECT_TRUE(Obalka_Obrysu(K, C, 0, 1e12).empty());  // more lines than can be counted
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("unit YProc, function Obalka_Obrysu; Error: ", 0), 0u) << capture.line(0);
}

TEST(Envelopes, OutlineFromCurveExtremes) {
  double yMin = -1, yMax = -1;
  const D2ArrayOfRPoints lines{{{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}, {}, {{10, 2}, {0, 2}}};
  EXPECT_EQ(OutlineFromCurveExtremes(lines, yMin, yMax),
            (ArrayOfRPoints{{0, 0}, {0, 1}, {0, 2}, {10, 2}, {10, 1}, {10, 0}, {0, 0}}));
  EXPECT_EQ(yMin, 0);
  EXPECT_EQ(yMax, 2);

  yMin = yMax = -1;
  EXPECT_TRUE(OutlineFromCurveExtremes({}, yMin, yMax).empty());
  EXPECT_EQ(yMin, -1);
  EXPECT_EQ(yMax, -1);
}

TEST(EnvelopesExtrapolation, ScalesAboutTheVertexMeanAndShifts) {
  const ArrayOfRPoints square = Rect(0, 0, 10, 10);
  struct Case { TPointR shift; double f; ArrayOfRPoints given, want; } cases[] = {
      {{0, 0}, 1, square, square},
      {{0, 0}, 2, square, Rect(-5, -5, 15, 15)},
      {{3, -4}, 0.5, square, Rect(5.5, -1.5, 10.5, 3.5)},
      {{1, 1}, 3, {{2, 2}}, {{3, 3}}},  // a lone point is its own mean
      {{1, 1}, 3, {}, {}},
  };
  for (const Case& c : cases) ExpectPoints(ExtrapolaceObrysu(c.shift, c.given, c.f), c.want);
}

TEST(EnvelopesInterpolation, ContourBetweenTwoContours) {
  // Concentric circles of radius 10 and 20: every blended point lies at the weighted radius.
  const auto circle = [](double r) {
    ArrayOfRPoints c;
    for (int i = 0; i <= 72; ++i) {
      const double a = 2 * std::numbers::pi * i / 72;
      c.push_back({r * std::cos(a), r * std::sin(a)});
    }
    c.back() = c.front();
    return c;
  };
  for (double w : {0.0, 0.25, 1.0}) {
    SCOPED_TRACE(w);
    const ArrayOfRPoints R = InterpolaceKrivky(circle(10), circle(20), w);
    ASSERT_GE(R.size(), size_t(ContourResamplingCount));
    EXPECT_EQ(R.front(), R.back());
    for (const TPointR& p : R) EXPECT_NEAR(std::hypot(p.X, p.Y), 10 + 10 * w, 0.1);
  }
  EXPECT_TRUE(InterpolaceKrivky(circle(10), {}, 0.5).empty());
}

TEST(EnvelopesInterpolation, StartsAlignAcrossTheCloserDimension) {
  struct Case { const char* name; ArrayOfRPoints a, b; TPointR start; } cases[] = {
      // Same heights, widths differ: aligned on the horizontal middle line, left-most meet.
      {"wide flat pair", Rect(-20, -5, 20, 5), Rect(-30, -5, 30, 5), {-25, 0}},
      // Same widths, heights differ: aligned on the vertical middle line, lowest meet.
      {"tall narrow pair", Rect(-5, -20, 5, 20), Rect(-5, -30, 5, 30), {0, -25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrayOfRPoints R = InterpolaceKrivky(c.a, c.b, 0.5);
    ASSERT_FALSE(R.empty());
    // The start is inserted as the foot of a single-precision projection.
    EXPECT_NEAR(R.front().X, c.start.X, 1e-5);
    EXPECT_NEAR(R.front().Y, c.start.Y, 1e-5);
  }
}

TEST(EnvelopesInterpolation, AlignContourStartModes) {
  const ArrayOfRPoints diamond{{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}};
  const ArrayOfRPoints square{{0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}};
  struct Case { const char* name; ArrayOfRPoints given; int mode; ArrayOfRPoints want; } cases[] = {
      {"left-most", diamond, -1, {{0, 5}, {5, 0}, {10, 5}, {5, 10}, {0, 5}}},
      {"lowest, already first", diamond, -2, diamond},
      {"left-most, lowest among equals", square, -1, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}},
      {"lowest, left-most among equals", square, -2, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}},
      {"index", diamond, 2, {{5, 10}, {0, 5}, {5, 0}, {10, 5}, {5, 10}}},
      {"index of the closing point", diamond, 4, diamond},
      {"unknown mode", diamond, -7, diamond},
      {"horizontal middle line", square, -3, {{0, 5}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 5}}},
      {"vertical middle line", square, -4, {{5, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayOfRPoints C = c.given;
    AlignContourStart(C, c.mode);
    ExpectPoints(C, c.want);
  }
}

TEST(EnvelopesHelpers, VerticalCrossingsAndComputerName) {
  ExpectPoints(CrossingsWithVerticalLine(Rect(0, 0, 10, 10), {4, 99}), {{4, 0}, {4, 10}});
  EXPECT_EQ(GetComputerNameText(), QSysInfo::machineHostName());
}

}  // namespace
