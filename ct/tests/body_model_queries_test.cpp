// The body model's queries: the nearest-voxel look-up and its density variants, the ray walks
// for entry, exit and depths, the averaging queries, the grid helpers, and reading one model from
// many threads.
// CTest label: body-model
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "ct/body_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

void Set(TModelTela& m, int k, int j, int i, uint16_t v) { m.MaticeRelElHust_p()[k][j][i] = v; }

// Origin (-10, -20, 5), voxels 2 x 4 x 2.5, 3 columns, 2 rows, 3 planes: the box runs to
// (-6, -16, 10). Values 100 k + 10 j + i + 1, with these columns set apart:
//   (i 0, j 0): planes 1000, 1001, 1003      (i 2, j 0): 1001, 1002, 1004
//   (i 1, j 1): 500, 21000 (a mark: density 1.0), 21500 (a mark: density 1.5)
TModelTela LookupModel() {
  TModelTela m(T3DPointR{-10, -20, 5}, T3DPointR{2, 4, 2.5}, T3Dim{3, 2, 3});
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) Set(m, k, j, i, uint16_t(100 * k + 10 * j + i + 1));
    }
  }
  const uint16_t c00[] = {1000, 1001, 1003}, c20[] = {1001, 1002, 1004}, c11[] = {500, 21000, 21500};
  for (int k = 0; k < 3; ++k) {
    Set(m, k, 0, 0, c00[k]);
    Set(m, k, 0, 2, c20[k]);
    Set(m, k, 1, 1, c11[k]);
  }
  return m;
}

TEST(BodyModelQueriesLookup, NearestVoxelAtFacesPlanesAndBeyond) {
  const TModelTela m = LookupModel();
  const double hair = 1e-9;
  struct Case {
    const char* what;
    T3DPointR p;
    uint16_t raw;
  };
  const Case cases[] = {
      {"low corner", {-10, -20, 5}, 1000},
      {"high faces read the last column, row and plane", {-6, -16, 10}, 213},
      {"a hair beyond the high x face", {-6 + hair, -16, 10}, 0},
      {"a hair beyond the high y face", {-6, -16 + hair, 10}, 0},
      {"a hair beyond the last plane", {-6, -16, 10 + hair}, 0},
      {"a hair before the low x face", {-10 - hair, -20, 5}, 0},
      {"a hair before the first plane", {-10, -20, 5 - hair}, 0},
      {"inside the last column's low corner", {-6, -18, 5}, 1001},
      {"x within column 1", {-7.5, -17, 5}, 2},
      {"row 1 only on the high y face", {-9, -16, 5}, 11},
      {"half-way between planes 0 and 1 reads plane 0 (even)", {-9, -19, 6.25}, 1000},
      {"half-way between planes 1 and 2 reads plane 2 (even)", {-9, -19, 8.75}, 1003},
      {"just below half-way", {-9, -19, 6.2499}, 1000},
      {"just above half-way", {-9, -19, 6.2501}, 1001},
      {"a marked voxel", {-7, -16, 7.5}, 21000},
      {"not a number", {std::nan(""), -19, 5}, 0},
      {"infinity", {-9, std::numeric_limits<double>::infinity(), 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.RelElHust_1000(c.p), c.raw);
  }
}

TEST(BodyModelQueriesLookup, EveryDensityVariantAtPlanesHalfWayAndTheLastPlane) {
  const TModelTela m = LookupModel();
  struct Case {
    const char* what;
    T3DPointR p;
    uint16_t raw, tissue;
    double density, tissueDensity, drr;
    int32_t li;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      // Half-way: the look-up rounds halves to even, the DRR and LI forms take the lower plane
      // and interpolate (LI rounding its own halves to even: 1000.5 -> 1000, 1001.5 -> 1002).
      {"column (0,0) half-way 0-1", {-9, -19, 6.25}, 1000, 1000, 1.0, 1.0, 1.0005, 1000},
      {"column (2,0) half-way 0-1", {-6, -19, 6.25}, 1001, 1001, 1.001f, 1.001f, 1.0015, 1002},
      {"column (0,0) half-way 1-2", {-9, -19, 8.75}, 1003, 1003, 1.003f, 1.003f, 1.002, 1002},
      {"column (0,0) a quarter of the way 0-1", {-9, -19, 5.625}, 1000, 1000, 1.0, 1.0, 1.00025, 1000},
      // The last plane is not interpolated.
      {"column (0,0) on the last plane", {-9, -19, 10}, 1003, 1003, 1.003f, 1.003f, 1.003, 1003},
      // The 21000 voxel, on its plane.
      {"marked voxel on its plane", {-7, -16, 7.5}, 21000, 0, 1.0, 0, 0, 1000},
      // Between a tissue plane and a marked one: DRR reads the mark as 0, LI at its density.
      {"tissue below a mark, half-way", {-7, -16, 6.25}, 500, 500, 0.5, 0.5, 0.25, 750},
      {"two marks, half-way", {-7, -16, 8.75}, 21500, 0, 1.5, 0, 0, 1250},
      // DRR and LI bound by index: beyond the box's x face but within the last column.
      {"within the last column beyond the box", {-5, -19, 5}, 0, 0, 0, 0, 1.001, 1001},
      {"past the last column", {-4, -19, 5}, 0, 0, 0, 0, 0, 0},
      // LI truncates: less than one voxel before the origin reads column 0; DRR floors to -1.
      {"less than a voxel before the origin", {-10.5, -19, 5}, 0, 0, 0, 0, 0, 1000},
      {"beyond the last plane", {-9, -19, 10.5}, 0, 0, 0, 0, 0, 0},
      {"not a number", {nan, -19, 5}, 0, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.RelElHust_1000(c.p), c.raw);
    EXPECT_EQ(m.RelElHust_1000_I(c.p), c.tissue);
    EXPECT_EQ(m.RelElHust(c.p), double(float(c.density)));
    EXPECT_EQ(m.RelElHust_I(c.p), double(float(c.tissueDensity)));
    EXPECT_NEAR(m.RelElHustDRR(c.p), c.drr, 1e-12);
    EXPECT_EQ(m.RelElHustLI_1000(c.p), c.li);
  }
}

TEST(BodyModelQueriesLookup, DensitiesAreFormedInSinglePrecision) {
  TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{2, 1, 1});
  Set(m, 0, 0, 0, 1234);
  Set(m, 0, 0, 1, 21234);
  EXPECT_EQ(m.RelElHust({0, 0, 0}), double(1.234f));
  EXPECT_NE(m.RelElHust({0, 0, 0}), 1.234);
  EXPECT_EQ(m.RelElHust_I({0, 0, 0}), double(1.234f));
  EXPECT_EQ(m.RelElHust({1, 0, 0}), double(1.234f));
  EXPECT_EQ(m.RelElHust_I({1, 0, 0}), 0);
}

// Origin 0, 1 mm voxels, 20 columns, 50 rows, 3 planes. Body tissue 1000 in rows 10 to 29 with
// row 21 at 2000. Marks: columns 0 to 9 carry 20500 (density 0.5) in rows 33 to 35; column 6
// carries 65535 (45.535) in rows 30 to 41, column 5 in rows 30 to 44. Rays run down y at z = 1
// from y = 100.5, their samples falling on voxel middles.
TModelTela RayModel() {
  TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{20, 50, 3});
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 20; ++i) {
      for (int j = 10; j < 30; ++j) Set(m, k, j, i, j == 21 ? 2000 : 1000);
      if (i < 10) {
        for (int j = 33; j < 36; ++j) Set(m, k, j, i, 20500);
      }
    }
    for (int j = 30; j < 42; ++j) Set(m, k, j, 6, 65535);
    for (int j = 30; j < 45; ++j) Set(m, k, j, 5, 65535);
  }
  return m;
}

T3DPointR Down(double x, double y) { return {x, y, 1}; }
const T3DPointR kAbove15{15.5, 100.5, 1};

TEST(BodyModelQueriesRays, HloubkaBoduAddsMarkedMaterialAndCapsAt550) {
  const TModelTela m = RayModel();
  struct Case {
    const char* what;
    T3DPointR p, f;
    int32_t sdd, depth;
  };
  const Case cases[] = {
      // Measured from the surface at y = 30, not from the first sample in the body (29.5).
      {"tissue only: 9.75 mm below the surface", Down(15.5, 20.25), kAbove15, 0, 10},
      {"search from 50 mm", Down(15.5, 20.25), kAbove15, 50, 10},
      {"three 1 mm samples of 0.5 on the way: 11.25", Down(3.5, 20.25), Down(3.5, 100.5), 0, 11},
      {"marked material without body: 1.5 rounds to 2", Down(3.5, 31.5), Down(3.5, 100.5), 0, 2},
      {"air only", Down(15.5, 40.5), kAbove15, 0, 0},
      {"twelve marks of 45.535 and 2.75 mm: 549.17", Down(6.5, 27.25), Down(6.5, 100.5), 0, 549},
      {"twelve marks of 45.535 and 3.25 mm: 549.67", Down(6.5, 26.75), Down(6.5, 100.5), 0, 550},
      {"twelve marks of 45.535 and 9.75 mm: 556.17", Down(6.5, 20.25), Down(6.5, 100.5), 0, 550},
      {"fifteen marks of 45.535", Down(5.5, 26.75), Down(5.5, 100.5), 0, 550},
      {"start distance at |P - F|", Down(15.5, 20.5), kAbove15, 80, 0},
      {"start distance beyond |P - F|", Down(15.5, 20.5), kAbove15, 200, 0},
      {"P at the focus", kAbove15, kAbove15, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.HloubkaBodu(c.p, c.f, c.sdd), c.depth);
  }
}

TEST(BodyModelQueriesRays, RadHloubkaBoduAveragesTissueSamplesEveryTwoMillimetres) {
  const TModelTela m = RayModel();
  struct Case {
    const char* what;
    T3DPointR p, f;
    int32_t sdd, depth;
  };
  const Case cases[] = {
      // Entry where the ray crosses y = 30 (not at the first sample in the body, 29.5 from 50 mm,
      // 29.425 from 0.3 of the way); samples 30, 28, 26, 24, 22 (row 21: 2.0): 6 / 5 x 9.75 = 11.7.
      {"entry found from 50 mm", Down(15.5, 20.25), kAbove15, 50, 12},
      {"entry found from 0.3 of the way", Down(15.5, 20.25), kAbove15, 0, 12},
      {"marks above the body do not count", Down(3.5, 20.25), Down(3.5, 100.5), 50, 12},
      // 0.3 mm below the surface: the length is raised to 1 mm, one sample of 1.0.
      {"under 1 mm below the surface", Down(15.5, 29.2), kAbove15, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.RadHloubkaBodu(c.p, c.f, c.sdd), c.depth);
  }
}

TEST(BodyModelQueriesRays, RadHloubkaBoduCapsAt550) {
  // Rows of 10 mm; the entry is the box's top face y = 90 (the first sample in the body 89.5), P at
  // 20: 70 mm of one density.
  for (auto [value, depth] : {std::pair{7840, 549}, std::pair{7900, 550}, std::pair{8000, 550}, std::pair{19999, 550}}) {
    SCOPED_TRACE(value);
    TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 10, 1}, T3Dim{2, 10, 1});
    for (int j = 0; j < 10; ++j) Set(m, 0, j, 0, uint16_t(value));
    EXPECT_EQ(m.RadHloubkaBodu({0.5, 20, 0}, {0.5, 1000.5, 0}, 900), depth);
  }
}

// Origin 0, 1 mm voxels, 20 x 20 x 3, tissue 1000 in columns and rows 5 to 14.
TModelTela BoxModel() {
  TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{20, 20, 3});
  for (int k = 0; k < 3; ++k) {
    for (int j = 5; j < 15; ++j) {
      for (int i = 5; i < 15; ++i) Set(m, k, j, i, 1000);
    }
  }
  return m;
}

void ExpectPoint(const T3DPointR& got, const T3DPointR& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

TEST(BodyModelQueriesRays, BodVstupuFindsTheFirstBodyPointOnASmallBox) {
  const TModelTela m = BoxModel();
  ExpectPoint(m.BodVstupu({10.5, 10.5, 1}, {10.5, 40.5, 1}, 10), {10.5, 14.5, 1});
  ExpectPoint(m.BodVstupu({10.5, 10.5, 1}, {10.5, 40.5, 1}, 0), {10.5, 14.5, 1});
  // A start beyond A, and a ray of no length, give A.
  ExpectPoint(m.BodVstupu({10.5, 10.5, 1}, {10.5, 40.5, 1}, 31), {10.5, 10.5, 1});
  ExpectPoint(m.BodVstupu({10.5, 10.5, 1}, {10.5, 10.5, 1}, 0), {10.5, 10.5, 1});
  // A ray that misses the body ends within a millimetre of A.
  const T3DPointR miss = m.BodVstupu({2.5, 10.5, 1}, {2.5, 40.5, 1}, 0);
  EXPECT_EQ(miss.x, 2.5);
  EXPECT_GE(miss.y, 10.5 - 1e-9);
  EXPECT_LE(miss.y, 11.5 + 1e-9);
  // Oblique rays: the result is body, the sample one millimetre before it is not.
  for (const T3DPointR b : {T3DPointR{40.5, 40.5, 1}, T3DPointR{-20.3, 31.7, 2}, T3DPointR{10.2, -30, 0.5}}) {
    SCOPED_TRACE(b.x);
    const T3DPointR a{9.7, 10.1, 1.2};
    const T3DPointR q = m.BodVstupu(a, b, 0);
    const T3DPointR d{a.x - b.x, a.y - b.y, a.z - b.z};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NE(m.RelElHust_1000_I(q), 0);
    EXPECT_EQ(m.RelElHust_1000_I({q.x - d.x / l, q.y - d.y / l, q.z - d.z / l}), 0);
  }
}

TEST(BodyModelQueriesRays, BodVystupuFindsTheLastBodyPointFromBeyondA) {
  const TModelTela m = BoxModel();
  // From 2 x (A - B) beyond B, in air, back towards A in whole millimetres: row 5.
  ExpectPoint(m.BodVystupu({10.5, 10.5, 1}, {10.5, 40.5, 1}), {10.5, 5.5, 1});
  // A close to B: 2 x (A - B) still lies in the body, so the start moves out by 0.1 x (A - B)
  // at a time (rounded to whole millimetres) to y = 4.5; the way back then steps 2 mm
  // (1 / |A - B| of 8 mm) and stops at 6.5.
  ExpectPoint(m.BodVystupu({10.5, 12.5, 1}, {10.5, 16.5, 1}), {10.5, 6.5, 1});
  // A ray of no length inside the body gives A (and does not search for ever).
  ExpectPoint(m.BodVystupu({10.5, 10.5, 1}, {10.5, 10.5, 1}), {10.5, 10.5, 1});
  // A ray that misses the body ends at A or a millimetre before it.
  const T3DPointR miss = m.BodVystupu({2.5, 10.5, 1}, {2.5, 40.5, 1});
  EXPECT_EQ(miss.x, 2.5);
  EXPECT_TRUE(miss.y == 10.5 || miss.y == 9.5) << miss.y;
  // A point beyond any representable rounding gives A.
  ExpectPoint(m.BodVystupu({10.5, 10.5, 1}, {10.5, 1e300, 1}), {10.5, 10.5, 1});
}

TEST(BodyModelQueriesRays, AveragingQueriesAndTheirMinusOnes) {
  const TModelTela m = RayModel();
  // From 20.5 up: 1.0, 2.0 (row 21), 1.0, 1.0 reaches 5.
  EXPECT_DOUBLE_EQ(m.PrumernaHustotaPoPaprsku(Down(15.5, 20.5), kAbove15, 5), 1.25);
  EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 20.5), kAbove15, 5), 4);
  EXPECT_DOUBLE_EQ(m.PrumernaHustotaPoPaprsku(Down(15.5, 20.5), kAbove15, 1), 1.0);
  EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 20.5), kAbove15, 1), 1);
  // The walk stops at the surface (27.5, 28.5, 29.5, then air), also below marks.
  EXPECT_DOUBLE_EQ(m.PrumernaHustotaPoPaprsku(Down(15.5, 27.5), kAbove15, 10), 1.0);
  EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 27.5), kAbove15, 10), 3);
  EXPECT_EQ(m.VzdDoRadVzd(Down(3.5, 27.5), Down(3.5, 100.5), 10), 3);
  // d below 1.
  for (double d : {0.999, 0.0, -5.0, std::nan("")}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(m.PrumernaHustotaPoPaprsku(Down(15.5, 20.5), kAbove15, d), -1);
    EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 20.5), kAbove15, d), -1);
  }
  // Outside the body, and in a mark: no distance, and no mean.
  EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 35.5), kAbove15, 5), 0);
  EXPECT_EQ(m.VzdDoRadVzd(Down(3.5, 34.5), Down(3.5, 100.5), 5), 0);
  EXPECT_EQ(m.PrumernaHustotaPoPaprsku(Down(15.5, 35.5), kAbove15, 5), -1);
  EXPECT_EQ(m.PrumernaHustotaPoPaprsku(Down(3.5, 34.5), Down(3.5, 100.5), 5), -1);
  // P at F: one sample, then the walk cannot go on.
  EXPECT_EQ(m.VzdDoRadVzd(Down(15.5, 20.5), Down(15.5, 20.5), 5), 1);
}

TEST(BodyModelQueriesRays, RadiologVzdBoduCountsMarkedMaterialAtItsDensity) {
  const TModelTela m = RayModel();
  // Rows 20 to 29: nine of 1.0 and row 21 of 2.0.
  EXPECT_DOUBLE_EQ(m.RadiologVzdBodu(Down(15.5, 20.5), Down(15.5, 30.5), 1), 11);
  // Every 2 mm: rows 20, 22, 24, 26, 28.
  EXPECT_DOUBLE_EQ(m.RadiologVzdBodu(Down(15.5, 20.5), Down(15.5, 30.5), 2), 10);
  // Air rows 30 to 32, then three marks of 0.5.
  EXPECT_DOUBLE_EQ(m.RadiologVzdBodu(Down(3.5, 30.5), Down(3.5, 36.5), 1), 1.5);
  // A step that would never end fails: -Krok.
  EXPECT_EQ(m.RadiologVzdBodu(Down(15.5, 20.5), Down(15.5, 30.5), 0), 0);
  EXPECT_EQ(m.RadiologVzdBodu(Down(15.5, 20.5), Down(15.5, 30.5), -2), 2);
  EXPECT_EQ(m.RadiologVzdBodu(Down(15.5, 20.5), Down(15.5, 30.5), 1e-12), -1e-12);
}

TEST(BodyModelQueriesRays, PaprsekProchaziTelemLooksForTissueOnly) {
  const TModelTela m = RayModel();
  struct Case {
    const char* what;
    T3DPointR p, f;
    double d;
    bool meets;
  };
  const Case cases[] = {
      {"P in the body", Down(15.5, 20.5), kAbove15, 0, true},
      {"P above the body", Down(15.5, 35.5), kAbove15, 0, false},
      {"only marks on the way", Down(3.5, 31.5), Down(3.5, 100.5), 0, false},
      {"start at 75 mm, in the body", Down(15.5, 20.5), kAbove15, 75, true},
      {"start at |P - F|", Down(15.5, 20.5), kAbove15, 80, false},
      {"start beyond |P - F|", Down(15.5, 20.5), kAbove15, 95, false},
      {"P at F", Down(15.5, 20.5), Down(15.5, 20.5), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.PaprsekProchaziTelem(c.p, c.f, c.d), c.meets);
  }
}

TEST(BodyModelQueriesRays, PrumHustotaAveragesTissueInABoxCutAtTheGridEdge) {
  // 5 x 5 x 3 voxels of 1 mm, all 1000 but (k0, j0, i1) 2000, (k1, j1, i1) a mark of 21000 and
  // (k2, j2, i2) air. Around the corner voxel the box is cut to 3 x 3 x 3 voxels.
  TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{5, 5, 3});
  for (auto& plane : m.MaticeRelElHust_p()) {
    for (auto& row : plane) row.assign(5, 1000);
  }
  Set(m, 0, 0, 1, 2000);
  Set(m, 1, 1, 1, 21000);
  Set(m, 2, 2, 2, 0);
  const T3DPointR corner{0.5, 0.5, 0};
  struct Case {
    double vs, mean;
  };
  const Case cases[] = {
      {3, 26.0 / 25},   // half-width Round(1.5) = 2, cut at the edge: 27 voxels less mark and air
      {5, 26.0 / 25},   // Round(2.5) = 2
      {7, 74.0 / 73},   // Round(3.5) = 4: every voxel, less mark and air
      {1, 1.0},         // Round(0.5) = 0: the voxel itself
      {0, 1.0},
      {-4, 1.0},        // a negative box still holds the voxel at X
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vs);
    EXPECT_NEAR(m.PrumHustota_v_Bodu(corner, c.vs), c.mean, 1e-12);
  }
  EXPECT_EQ(m.PrumHustota_v_Bodu({1.5, 1.5, 1}, 3), 0);   // in the mark
  EXPECT_EQ(m.PrumHustota_v_Bodu({2.5, 2.5, 2}, 3), 0);   // in air
  EXPECT_EQ(m.PrumHustota_v_Bodu({-0.5, 0.5, 0}, 3), 0);  // outside the box
}

TEST(BodyModelQueriesGrid, GetIndexClampsToTheLastVoxel) {
  const TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{3, 2, 4});
  struct Case {
    uint32_t n;
    int32_t k, j, i;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {3, 0, 1, 0}, {7, 1, 0, 1}, {22, 3, 1, 1},
                        {23, 3, 1, 2}, {24, 3, 1, 2}, {0xFFFFFFFF, 3, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const TIndex x = m.GetIndex(c.n);
    EXPECT_EQ(x.k, c.k);
    EXPECT_EQ(x.j, c.j);
    EXPECT_EQ(x.i, c.i);
  }
  const TModelTela empty(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{3, 0, 4});
  const TIndex e = empty.GetIndex(5);
  EXPECT_EQ(e.k, 0);
  EXPECT_EQ(e.j, 0);
  EXPECT_EQ(e.i, 0);
}

TEST(BodyModelQueriesGrid, GridPointsVoxelCentresAndIndices) {
  const TModelTela m = LookupModel();
  EXPECT_EQ(m.BodMatice(2, 1, 2), (T3DPointR{-6, -16, 10}));
  EXPECT_EQ(m.BodStreduVoxelu(2, 1, 2), (T3DPointR{-5, -14, 10}));
  EXPECT_EQ(m.BodMatice(-1, 0, 0), (T3DPointR{-12, -20, 5}));
  const T3DIndexy a = m.IndexyMatice({-5, -14, 8.75});
  EXPECT_EQ(a.i, 2);
  EXPECT_EQ(a.j, 1);
  EXPECT_EQ(a.k, 2);
  // No bounds check: a point before the origin gives negative indices.
  const T3DIndexy b = m.IndexyMatice({-10.5, -100, 6.25});
  EXPECT_EQ(b.i, -1);
  EXPECT_EQ(b.j, -20);
  EXPECT_EQ(b.k, 0);
  const T3DIndexy c = m.IndexyMatice({std::nan(""), 1e300, -1e300});
  EXPECT_EQ(c.i, INT32_MIN);
  EXPECT_EQ(c.j, INT32_MIN);
  EXPECT_EQ(c.k, INT32_MIN);
}

// Every query at many points and rays, as the dose workers call them.
struct Answers {
  std::vector<double> values;
  bool operator==(const Answers&) const = default;
};

Answers AskEverything(const TModelTela& m, int workers) {
  constexpr int kPoints = 2000;
  std::vector<std::vector<double>> per(kPoints);
  const bool ok = ParallelFor(
      kPoints,
      [&](size_t n) {
        const double x = 0.37 * double(n % 53), y = 0.61 * double(n % 83), z = 0.013 * double(n % 191);
        const T3DPointR p{x, y, z};
        const T3DPointR f{x + 300 * std::sin(0.01 * double(n)), y + 900, z - 40};
        std::vector<double>& out = per[n];
        out = {double(m.RelElHust_1000(p)), double(m.RelElHust_1000_I(p)), m.RelElHust(p), m.RelElHust_I(p),
               m.RelElHustDRR(p), double(m.RelElHustLI_1000(p)), double(m.HloubkaBodu(p, f, 100)),
               double(m.RadHloubkaBodu(p, f, 100)), m.PrumHustota_v_Bodu(p, 3),
               m.PrumernaHustotaPoPaprsku(p, f, 20), m.VzdDoRadVzd(p, f, 20), m.RadiologVzdBodu(p, f, 2),
               double(m.PaprsekProchaziTelem(p, f, 100))};
        const T3DPointR e = m.BodVstupu(p, f, 100), o = m.BodVystupu(p, f);
        out.insert(out.end(), {e.x, e.y, e.z, o.x, o.y, o.z});
      },
      workers);
  EXPECT_TRUE(ok);
  Answers a;
  for (const auto& v : per) a.values.insert(a.values.end(), v.begin(), v.end());
  return a;
}

TEST(BodyModelQueriesThreads, EightThreadsGiveTheSerialAnswers) {
  const TModelTela m = RayModel();
  const Answers serial = AskEverything(m, 1);
  const Answers threaded = AskEverything(m, 8);
  ASSERT_EQ(serial.values.size(), threaded.values.size());
  // Bitwise equal: NaN never appears, and each answer depends on its point only.
  EXPECT_TRUE(serial == threaded);
  // The points hit tissue, marks and air: the comparison is not of zeros.
  int nonzero = 0;
  for (double v : serial.values) nonzero += v != 0;
  EXPECT_GT(nonzero, 2000);
}

}  // namespace
