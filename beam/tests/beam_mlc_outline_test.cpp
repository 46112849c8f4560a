// The outline of the open leaves: row classes, the rectangle the open rows need, the single
// outline with its area, the separate apertures, on MLCs travelling along X and along Y.
// CTest label: mlc
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/error_output.h"
#include "geometry/tests/polygons_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using beam_mlc_test::AddSegments;
using beam_mlc_test::FreeBeam;

namespace {

using MachineMaker = std::function<std::unique_ptr<TXOzarovac>()>;

struct NamedMachine {
  const char* name;
  MachineMaker make;
};

const NamedMachine kMachines[] = {{"Ostrel HD", default_linacs::OstrelHD},
                                  {"Talvex", default_linacs::Talvex},
                                  {"Calvaro", default_linacs::Calvaro},
                                  {"odd", default_linacs::OddLinac},
                                  {"carriage", default_linacs::CarriageLinac}};

TRectR Bounds(const ArrayOfRPoints& p) {
  TRectR r{1e9, -1e9, -1e9, 1e9};
  for (const TPointR& q : p) {
    r.Left = std::min(r.Left, q.X);
    r.Right = std::max(r.Right, q.X);
    r.Top = std::max(r.Top, q.Y);
    r.Bottom = std::min(r.Bottom, q.Y);
  }
  return r;
}

// Lower and upper edge of row i across the leaves, summed from the widths.
std::pair<double, double> Band(const TMLC& mlc, int i) {
  double total = 0;
  for (int k = 0; k < mlc.NumberOfLeafs; ++k) total += mlc.GetSirkaListku(k);
  double lo = -total / 2;
  for (int k = 0; k < i; ++k) lo += mlc.GetSirkaListku(k);
  return {lo, lo + mlc.GetSirkaListku(i)};
}

// The jaws across the leaves (row-0 side, last-row side) and along them (bank 0, bank 1).
void Roles(const TMLC& mlc, const TRozmeryPole& r, double& A1, double& A2, double& L1, double& L2) {
  const bool y = mlc.Axis == OsaY;
  A1 = y ? r.X1 : r.Y1;
  A2 = y ? r.X2 : r.Y2;
  L1 = y ? r.Y1 : r.X1;
  L2 = y ? r.Y2 : r.X2;
}

// The area of the open leaves inside the jaws, row strip by row strip.
double StripArea(const TMLC& mlc, const PTMLK& m, const TRozmeryPole& r) {
  double A1, A2, L1, L2;
  Roles(mlc, r, A1, A2, L1, L2);
  double area = 0;
  for (int k = 0; k < mlc.NumberOfLeafs; ++k) {
    const auto [lo, hi] = Band(mlc, k);
    const double h = std::min(hi, A2) - std::max(lo, -A1);
    const double x1 = std::clamp(-m.banks[0][size_t(k)], -L1, L2);
    const double x2 = std::clamp(m.banks[1][size_t(k)], -L1, L2);
    if (h > 0 && x2 > x1) area += h * (x2 - x1);
  }
  return area;
}

class BeamMlcOutline : public ::testing::TestWithParam<NamedMachine> {};

// Leaves opened to asymmetric jaws that cut the outer rows: the outline is the jaw rectangle in
// the beam's-eye view, its area the rectangle's.
TEST_P(BeamMlcOutline, RectangleOpenedFromTheJawsIsTheJawRectangle) {
  auto machine = GetParam().make();
  const TRozmeryPole jaws{42.5, 61.3, 33.7, 48.1};
  auto b = FreeBeam(*machine, 0, jaws);
  b->MLCPodleClon(-1);
  error_output::Capture log;
  double area = -1;
  const ArrayOfRPoints p = b->ObrysMLC_IMRT(false, -1, area);
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p.front(), p.back());
  // Row edges are summed in single precision: a few thousandths of a square millimetre.
  EXPECT_NEAR(area, (jaws.X1 + jaws.X2) * (jaws.Y1 + jaws.Y2), 1e-5 * area);
  const TRectR r = Bounds(p);
  // X1 on the left on either collimator: bank 0 along X, row 0 along Y.
  EXPECT_NEAR(r.Left, -jaws.X1, 1e-9);
  EXPECT_NEAR(r.Right, jaws.X2, 1e-9);
  // y is mirrored: the Y1 side (row 0 along X, bank 0 along Y) is at the top.
  EXPECT_NEAR(r.Top, jaws.Y1, 1e-9);
  EXPECT_NEAR(r.Bottom, -jaws.Y2, 1e-9);
  EXPECT_EQ(log.count(), 0);

  std::vector<double> areas;
  ArrOfPoint idx;
  const D2ArrayOfRPoints all = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_NEAR(areas[0], area, 1e-6);
  EXPECT_EQ(log.count(), 0);
}

// Random single openings: every open row overlaps its neighbours and no pair crosses. The area
// is the sum of the row strips and the area GEOS finds, and GEOS finds the polygon valid.
TEST_P(BeamMlcOutline, RandomSingleOpeningsAgreeWithStripsAndGeos) {
  auto machine = GetParam().make();
  const TMLC& mlc = *machine->MLC;
  const int n = mlc.NumberOfLeafs;
  std::mt19937 rng(20261214u + unsigned(n));
  std::uniform_real_distribution<double> U(0, 1);
#ifdef VEMRA_HAVE_GEOS
  GEOSContextHandle_t ctx = GEOS_init_r();
#endif
  error_output::Capture log;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    auto b = FreeBeam(*machine);
    // Open rows lo..hi, the jaws across the leaves anywhere around them.
    const int lo = int(U(rng) * (n - 1));
    const int hi = std::min(n - 1, lo + int(U(rng) * (n - lo)));
    const auto [l0, l1] = Band(mlc, lo);
    const auto [h0, h1] = Band(mlc, hi);
    // Lower part of row lo and upper part of row hi, so that one open row stays open.
    const double A1 = -(l0 + (0.01 + 0.4 * U(rng)) * (l1 - l0));
    const double A2 = h0 + (0.59 + 0.4 * U(rng)) * (h1 - h0);
    const double L1 = 20 + U(rng) * 80, L2 = 20 + U(rng) * 80;
    TRozmeryPole jaws = mlc.Axis == OsaY ? TRozmeryPole{A1, A2, L1, L2} : TRozmeryPole{L1, L2, A1, A2};
    b->Kolimace.Rozmer = jaws;
    PTMLK& m = b->MLeaf->TMLK;
    double prevLeft = -10, prevRight = 10;
    for (int k = 0; k < n; ++k) {
      if (k < lo || k > hi) {
        m.banks[0][size_t(k)] = 2.5;
        m.banks[1][size_t(k)] = 2.5;
        continue;
      }
      // Overlap the previous row: the new interval starts left of its right tip and ends right
      // of its left tip.
      double left = prevRight - 5 - U(rng) * 60;
      double right = std::max(left + 6, prevLeft + 5) + U(rng) * 60;
      left = std::max(left, -110.0);
      right = std::min(right, 110.0);
      if (right - left < 6) right = left + 6;
      m.banks[0][size_t(k)] = -left;
      m.banks[1][size_t(k)] = right;
      prevLeft = left;
      prevRight = right;
    }
    // The clipped strips must stay a single opening: each open row reaches inside the jaws.
    bool inside = true;
    for (int k = lo; k <= hi; ++k)
      inside = inside && -m.banks[0][size_t(k)] < L2 - 1 && m.banks[1][size_t(k)] > -L1 + 1;
    if (!inside) continue;
    double area = -1;
    const ArrayOfRPoints p = b->ObrysMLC_IMRT(false, -1, area);
    ASSERT_GE(p.size(), 5u) << log.all() << lo << " " << hi << " " << A1 << " " << A2;
    const double strips = StripArea(mlc, m, jaws);
    // The test sums the row edges in double precision, the collimator in single precision.
    const double e = 1e-5 * std::max(1.0, strips);
    EXPECT_NEAR(area, strips, e);
    EXPECT_NEAR(std::fabs(polygons_support::SignedArea(p)), area, 1e-9 * std::max(1.0, strips));
#ifdef VEMRA_HAVE_GEOS
    GEOSGeometry* g = polygons_support::ToGeos(ctx, p);
    if (GEOSisValid_r(ctx, g) != 1) {
      char* why = GEOSisValidReason_r(ctx, g);
      ADD_FAILURE() << "GEOS finds the outline invalid: " << why;
      GEOSFree_r(ctx, why);
    }
    EXPECT_NEAR(polygons_support::GeosArea(ctx, g), area, 1e-9 * std::max(1.0, strips));
    GEOSGeom_destroy_r(ctx, g);
#endif
  }
  EXPECT_EQ(log.count(), 0);
#ifdef VEMRA_HAVE_GEOS
  GEOS_finish_r(ctx);
#endif
}

// Jaws closed in either direction: an empty outline and the area untouched; the aperture form
// says why.
TEST_P(BeamMlcOutline, ClosedJawsGiveTheEmptyOutline) {
  auto machine = GetParam().make();
  const TRozmeryPole closed[] = {{-10, 10, 50, 50}, {50, 50, 20, -20}, {0, 0, 0, 0}};
  for (const TRozmeryPole& jaws : closed) {
    auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
    b->MLCPodleClon(-1);
    b->Kolimace.Rozmer = jaws;
    error_output::Capture log;
    double area = -7;
    EXPECT_TRUE(b->ObrysMLC_IMRT(false, -1, area).empty());
    EXPECT_EQ(area, -7);
    EXPECT_EQ(log.count(), 0);
    std::vector<double> areas{1, 2};
    ArrOfPoint idx{{1, 2}};
    EXPECT_TRUE(b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx).empty());
    EXPECT_TRUE(areas.empty());
    EXPECT_TRUE(idx.empty());
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.line(0), "Class: TBeam, function: ObrysMLC_IMRT_Multi; Error: J1+J2=0 or I1+I2=0");
  }
}

INSTANTIATE_TEST_SUITE_P(Linacs, BeamMlcOutline, ::testing::ValuesIn(kMachines),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           std::replace(s.begin(), s.end(), ' ', '_');
                           return s;
                         });

TEST(BeamMlcOutlineCases, RowsOutsideTheJawsAcrossTheLeavesAreAnError) {
  auto machine = default_linacs::Talvex();
  // The Y jaws lie wholly beyond row 0's side of the 400 mm bank.
  auto b = FreeBeam(*machine, 0, {50, 50, -210, 250});
  error_output::Capture log;
  double area = -7;
  EXPECT_TRUE(b->ObrysMLC_IMRT(false, -1, area).empty());
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TBeam, function: ObrysMLC_IMRT; Error: ind1>ind2");
  EXPECT_TRUE(b->MLC_se_Separaci_Lamel(-1).banks[0].empty());
  ASSERT_EQ(log.count(), 2);
  EXPECT_EQ(log.line(1), "Class: TBeam, function: MLC_se_Separaci_Lamel; Error: ind1>ind2");
}

TEST(BeamMlcOutlineCases, WithoutLeavesTheJawsAreTheField) {
  auto machine = default_linacs::OstrelHD();
  machine->MLC.reset();
  auto b = FreeBeam(*machine, 0, {30, 40, 10, 20});
  double area = 0;
  EXPECT_TRUE(b->ObrysMLC_IMRT(false, -1, area).empty());
  EXPECT_EQ(area, 70.0 * 30.0);
  std::vector<double> areas;
  ArrOfPoint idx;
  const D2ArrayOfRPoints r = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (ArrayOfRPoints{{-30, -10}, {-30, 20}, {40, 20}, {40, -10}, {-30, -10}}));
  EXPECT_EQ(areas, std::vector<double>{2100.0});
  EXPECT_TRUE(b->MLC_se_Separaci_Lamel(-1).banks[0].empty());
}

// Rows 3 to 10 and 14 to 20 open, 11 to 13 closed at the axis: two apertures with Multi, one
// without; rows parked with a gap that still overlaps their neighbours split nothing.
TEST(BeamMlcOutlineCases, SeparateAperturesWithAndWithoutMulti) {
  auto machine = default_linacs::Talvex();  // 40 rows of 10 mm: row i spans -200 + 10 i upwards
  auto b = FreeBeam(*machine, 0, {100, 100, 165, 5});
  PTMLK& m = b->MLeaf->TMLK;
  for (int k = 3; k <= 20; ++k) {
    m.banks[0][size_t(k)] = k <= 10 ? 40 : 20;
    m.banks[1][size_t(k)] = k <= 10 ? 30 : 60;
  }
  for (int k = 11; k <= 13; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 0;
  error_output::Capture log;
  std::vector<double> areas;
  ArrOfPoint idx;
  D2ArrayOfRPoints r = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(idx, (ArrOfPoint{{3, 10}, {14, 20}}));
  // Row 3 is cut by Y1 at u = -165, row 20 by Y2 at u = 5.
  EXPECT_NEAR(areas[0], 70 * (5 + 70), 1e-9);
  EXPECT_NEAR(areas[1], 80 * (60 + 5), 1e-9);
  EXPECT_NEAR(std::fabs(polygons_support::SignedArea(r[0])), areas[0], 1e-9);
  EXPECT_NEAR(std::fabs(polygons_support::SignedArea(r[1])), areas[1], 1e-9);

  r = b->ObrysMLC_IMRT_Universal(false, false, -1, areas, idx);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(idx, (ArrOfPoint{{3, 20}}));
  EXPECT_NEAR(areas[0], 70 * 75 + 80 * 65, 1e-9);

  for (int k = 11; k <= 13; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 2.5;
  r = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(idx, (ArrOfPoint{{3, 20}}));
  EXPECT_EQ(log.count(), 0);
}

// Openings side by side that do not overlap are separate apertures.
TEST(BeamMlcOutlineCases, OpeningsThatDoNotOverlapAreSeparate) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine, 0, {100, 100, 20, 20});
  PTMLK& m = b->MLeaf->TMLK;
  // Rows 36..39 open on the left (x -50..-10), rows 40..43 on the right (x 10..50).
  for (int k = 36; k <= 43; ++k) {
    const bool left = k < 40;
    m.banks[0][size_t(k)] = left ? 50 : -10;
    m.banks[1][size_t(k)] = left ? -10 : 50;
  }
  std::vector<double> areas;
  ArrOfPoint idx;
  const D2ArrayOfRPoints r = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, idx);
  EXPECT_EQ(idx, (ArrOfPoint{{36, 39}, {40, 43}}));
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_NEAR(areas[0], 40 * 20, 1e-9);
  EXPECT_NEAR(areas[1], 40 * 20, 1e-9);
}

// Zero-width end rows, closed in the opening or clipped to nothing outside it, are dropped from
// the single outline; what remains is a valid polygon of the same area.
TEST(BeamMlcOutlineCases, ZeroWidthEndRowsAreDropped) {
  struct Case {
    const char* name;
    double first0, first1, last0, last1;  // banks of rows 17 and 22
    size_t points;
  } cases[] = {
      {"closed in the opening", 0, 0, 0, 0, 24 - 8 + 1},
      {"clipped beyond X2 and X1", -60, 70, 70, -60, 24 - 8 + 1},
      {"only the first", -60, 70, 20, 20, 24 - 4 + 1},
  };
#ifdef VEMRA_HAVE_GEOS
  GEOSContextHandle_t ctx = GEOS_init_r();
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = default_linacs::Talvex();
    auto b = FreeBeam(*machine, 0, {50, 50, 30, 30});  // rows 17 .. 22
    PTMLK& m = b->MLeaf->TMLK;
    for (int k = 17; k <= 22; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 20;
    m.banks[0][17] = c.first0;
    m.banks[1][17] = c.first1;
    m.banks[0][22] = c.last0;
    m.banks[1][22] = c.last1;
    double area = 0;
    const ArrayOfRPoints p = b->ObrysMLC_IMRT(false, -1, area);
    const double rows = c.last0 == 20 ? 5 : 4;
    EXPECT_NEAR(area, 40 * 10 * rows, 1e-9);
    EXPECT_EQ(p.size(), c.points);
    EXPECT_NEAR(std::fabs(polygons_support::SignedArea(p)), area, 1e-9);
#ifdef VEMRA_HAVE_GEOS
    GEOSGeometry* g = polygons_support::ToGeos(ctx, p);
    EXPECT_EQ(GEOSisValid_r(ctx, g), 1);
    GEOSGeom_destroy_r(ctx, g);
#endif
  }
#ifdef VEMRA_HAVE_GEOS
  GEOS_finish_r(ctx);
#endif
  // A single zero-width row keeps its outline as far as it goes.
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {50, 50, 3, 3});  // row 19 and row 20 each cut to 3 mm
  double area = -1;
  EXPECT_FALSE(b->ObrysMLC_IMRT(false, -1, area).empty());
  EXPECT_EQ(area, 0);
}

TEST(BeamMlcOutlineCases, RowClassesAgainstTheJaws) {
  auto talvex = default_linacs::Talvex();  // row i: [-200 + 10 i, -190 + 10 i]
  auto b = FreeBeam(*talvex);
  struct Case {
    TRozmeryPole jaws;
    int row;
    int expected;
  } cases[] = {
      {{50, 50, 0, 0}, 20, 1},       // closed jaws: every row is beyond
      {{50, 50, -5, 5}, 19, 1},      // closed (Y1 + Y2 = 0)
      {{50, 50, 190, 50}, 0, 1},     // upper edge of row 0 on the jaw edge: beyond
      {{50, 50, 190.5, 50}, 0, 0},   // the jaw edge inside row 0
      {{50, 50, 50, 50}, 25, 2},     // row 25 starts at u = 50: beyond the Y2 side
      {{50, 50, 50, 50}, 24, 0},
      {{50, 50, -20, 40}, 21, 1},    // Y1 crossed the axis to u = 20: row 21 (10..20) is beyond
      {{50, 50, -20, 40}, 22, 0},
      {{50, 50, 40, -20}, 18, 2},    // Y2 crossed to u = -20: row 18 (-20..-10) is beyond
      {{50, 50, 40, -20}, 17, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(b->ListekMeziClonamiY(c.row, c.jaws), c.expected);
  }
  // The odd MLC's middle row straddles the axis: it is between jaws that reach just past it.
  auto odd = default_linacs::OddLinac();
  auto o = FreeBeam(*odd);
  EXPECT_EQ(o->ListekMeziClonamiY(20, TRozmeryPole{50, 50, -4, 6}), 0);
  EXPECT_EQ(o->ListekMeziClonamiY(20, TRozmeryPole{50, 50, -6, 8}), 1);
  EXPECT_EQ(o->ListekMeziClonamiY(20, TRozmeryPole{50, 50, 8, -6}), 2);
  // Along Y the rows are classed by the X jaws.
  auto calvaro = default_linacs::Calvaro();
  auto c = FreeBeam(*calvaro);
  EXPECT_EQ(c->ListekMeziClonamiY(0, TRozmeryPole{286, 10, 0, 0}), 0);
  EXPECT_EQ(c->ListekMeziClonamiY(0, TRozmeryPole{10, 286, 100, 100}), 1);
}

TEST(BeamMlcOutlineCases, RectangleOfTheOpenRows) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine, 0, {50, 50, 50, 50});
  PTMLK m = b->MLeaf->TMLK;
  for (int k = 0; k < 40; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 2.5;
  for (int k = 15; k <= 24; ++k) {
    m.banks[0][size_t(k)] = 30 + k;
    m.banks[1][size_t(k)] = 70 - k;
  }
  // Y1 lies inside row 15 (-50..-40): Y1 is the jaw; Y2 = 50 is on row 24's upper edge.
  TRozmeryPole r = b->RozmeryPolePoldleMLC(m, TKolimace{{10, 10, 45, 50}, 0});
  EXPECT_DOUBLE_EQ(r.X1, 54);
  EXPECT_DOUBLE_EQ(r.X2, 55);
  EXPECT_DOUBLE_EQ(r.Y1, 45);
  EXPECT_DOUBLE_EQ(r.Y2, 50);
  // The only open row is row 0: the rectangle spans every row.
  for (int k = 0; k < 40; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 2.5;
  m.banks[0][0] = m.banks[1][0] = 20;
  r = b->RozmeryPolePoldleMLC(m, TKolimace{{10, 10, 300, 300}, 0});
  EXPECT_DOUBLE_EQ(r.Y1, 200);
  EXPECT_DOUBLE_EQ(r.Y2, 200);
  EXPECT_DOUBLE_EQ(r.X1, 20);
  // On the MLC along Y the rows give the X jaws, the row-0 side X1.
  auto calvaro = default_linacs::Calvaro();
  auto c = FreeBeam(*calvaro);
  PTMLK mc = c->MLeaf->TMLK;
  for (int k = 0; k < 80; ++k) mc.banks[0][size_t(k)] = mc.banks[1][size_t(k)] = 2.5;
  for (int k = 30; k <= 50; ++k) {
    mc.banks[0][size_t(k)] = 40;
    mc.banks[1][size_t(k)] = 60;
  }
  r = c->RozmeryPolePoldleMLC(mc, TKolimace{{300, 300, 10, 10}, 0});
  EXPECT_NEAR(r.X1, 10 * 7.175, 1e-4);  // minus the lower edge of row 30
  EXPECT_NEAR(r.X2, 11 * 7.175, 1e-4);  // the upper edge of row 50
  EXPECT_DOUBLE_EQ(r.Y1, 40);
  EXPECT_DOUBLE_EQ(r.Y2, 60);
}

// A segment number past the sequence fails instead of reading outside it; on a beam without
// segments any number selects the beam.
TEST(BeamMlcOutlineCases, SegmentNumbersPastTheSequenceFail) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine, 0, {40, 40, 40, 40});
  b->MLCPodleClon(-1);
  double area = 0;
  EXPECT_FALSE(b->ObrysMLC_IMRT(false, 7, area).empty());
  EXPECT_NEAR(area, 80 * 80, 1e-9);
  AddSegments(*b, 2);
  error_output::Capture log;
  area = -3;
  EXPECT_TRUE(b->ObrysMLC_IMRT(false, 2, area).empty());
  EXPECT_EQ(area, -3);
  std::vector<double> areas;
  ArrOfPoint idx;
  EXPECT_TRUE(b->ObrysMLC_IMRT_Universal(true, false, 5, areas, idx).empty());
  EXPECT_TRUE(b->MLC_se_Separaci_Lamel(2).banks[0].empty());
  ASSERT_EQ(log.count(), 3);
  EXPECT_NE(log.line(0).find("Class: TBeam, function: ObrysMLC_IMRT; Error: Segment 2"), std::string::npos);
  EXPECT_NE(log.line(1).find("function: ObrysMLC_IMRT_Multi; Error: Segment 5"), std::string::npos);
  EXPECT_THROW(b->ListekMeziClonamiY(0, 2), EVemraError);
  EXPECT_THROW(b->MLCPodleClon(2), EVemraError);
  // The last existing segment works.
  EXPECT_FALSE(b->ObrysMLC_IMRT(false, 1, area).empty());
  EXPECT_NEAR(area, 80 * 80, 1e-9);
}

}  // namespace
