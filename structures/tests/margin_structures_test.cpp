// Margin structures: the copy shortcut, the extent and cell sizes, the four roles, restriction
// and the body cut, chosen slices, the surface layers and caps, bad input and failed steps of
// both builders, and the in-plane margins against an independent polygon buffer.
// CTest label: margin-structures
#include "structures/margin_engine.h"
#include "structures/margin_structures.h"
#include "structures/tests/margin_test_support.h"

#include "core/error_output.h"
#include "core/memo.h"
#include "core/parallel_for.h"
#include "geometry/curves.h"
#include "geometry/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#if VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

using margin_test::Polar;
using margin_test::Rect;

TDvojiceBodu3DR Lem(double mx0, double my0, double mz0, double mx1, double my1, double mz1) {
  return {T3DPointR{mx0, my0, mz0}, T3DPointR{mx1, my1, mz1}};
}
TDvojiceBodu3DR Uniform(double m) { return Lem(m, m, m, m, m, m); }
TDvojiceBodu3DR InPlane(double m) { return Lem(m, m, 0, m, m, 0); }

ArrayOfRPoints Circle(double cx, double cy, double r, int n = 96) {
  return Polar(cx, cy, n, [r](double) { return r; });
}

// A study of evenly spaced slices with named structures in its set and the new structure "NEW".
struct World {
  World(int n, double z0, double dz) : s(n, z0, dz) {
    for (const char* name : {"PTV", "GTV", "OAR", "OAR2", "NEW"}) Define(name);
  }
  void Define(const QString& name) {
    s->Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(1), TColor(0), 0.0, true));
  }
  const TStructura& New() { return *s->Struktury_p()->ZiskejStrukturu("NEW"); }
  D2ArrayOfRPoints Curves(int i, const QString& ID = "NEW") {
    D2ArrayOfRPoints out;
    const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury(ID);
    for (int32_t c = 0; o && c < o->PocetKrivek(); ++c) out.push_back(o->Krivka(c).BodyKrivky);
    return out;
  }
  std::vector<int32_t> Ids(int i, const QString& ID = "NEW") {
    std::vector<int32_t> out;
    const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury(ID);
    for (int32_t c = 0; o && c < o->PocetKrivek(); ++c) out.push_back(o->Krivka(c).ID);
    return out;
  }
  int CurveCount() {
    int n = 0;
    for (int i = 0; i < s->PocetRezu(); ++i) n += int(Curves(i).size());
    return n;
  }
  // 3D builder with targets grown (tp) and shrunk (tm), ROIs grown (rp) and shrunk (rm).
  void Matrices3D(const TLem& lp, const TID_Data& tp, const TLem& lm = {}, const TID_Data& tm = {},
                  const TLem& rpl = {}, const TID_Data& rp = {}, const TLem& rml = {}, const TID_Data& rm = {},
                  const TID_Data& omez = {}, const std::vector<int32_t>& crs = {}) {
    s->DoplnPovrch(New(), lp, lm, rpl, rml, tp, tm, rp, rm, omez, nullptr, &memo, crs);
  }
  void Surfaces(const TLem& lp, const TID_Data& tp, const TLem& lm = {}, const TID_Data& tm = {},
                const TLem& rpl = {}, const TID_Data& rp = {}, const TLem& rml = {}, const TID_Data& rm = {},
                bool body = false, const std::vector<int32_t>& crs = {}) {
    s->DoplnPovrch(New(), nullptr, lp, lm, rpl, rml, tp, tm, rp, rm, body, &memo, crs);
  }
  margin_test::Study s;
  TMemo memo;
};

double Area(const ArrayOfRPoints& c) {
  double a = 0;
  for (size_t k = 0; k + 1 < c.size(); ++k) a += c[k].X * c[k + 1].Y - c[k + 1].X * c[k].Y;
  if (!c.empty()) a += c.back().X * c.front().Y - c.front().X * c.back().Y;
  return std::fabs(a) / 2;
}
TRectR Box(const D2ArrayOfRPoints& K) { return BoundingRectRSet(K); }

class MarginStructures : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWorkerCount(0);
    margin_engine::SetMarginFaultHook({});
    margin_structures::SetSurfaceFaultHook({});
  }
};

TEST_F(MarginStructures, CellSizeTables) {
  struct Case {
    double dx, dy, matrix, surface;
  } cases[] = {{70, 200, 0.5, 0.5}, {200, 79.9, 0.5, 0.5}, {80, 80, 0.7, 1.0},   {119, 300, 0.7, 1.0},
               {130, 170, 1.0, 1.5}, {140, 140, 1.0, 2.0}, {149, 149, 1.0, 2.0}, {150, 150, 1.3, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " x " + std::to_string(c.dy));
    EXPECT_EQ(margin_structures::MatrixCellSize(c.dx, c.dy), c.matrix);
    EXPECT_EQ(margin_structures::SurfaceCellSize(c.dx, c.dy), c.surface);
  }
}

// The copy shortcut of both builders: curves and IDs unchanged, interpolated ones included, no
// memo line, CRS ignored.
TEST_F(MarginStructures, ZeroMarginCopiesCurves) {
  for (bool surfaces : {false, true}) {
    SCOPED_TRACE(surfaces ? "surfaces" : "matrices");
    World w(5, 0, 2);
    w.s.Curve(1, "PTV", Rect(0, 0, 20, 20));
    w.s.Curve(2, "PTV", Rect(1, 1, 19, 19));
    w.s.Curve(2, "PTV", Rect(40, 40, 50, 50));
    w.s.Curve(3, "PTV", Rect(2, 2, 18, 18), true);
    const TLem zero{Lem(0.005, 0, 0, 0, -0.01, 0)};
    if (surfaces) w.Surfaces(zero, {"PTV"}, {}, {}, {}, {}, {}, {}, false, {0});
    else w.Matrices3D(zero, {"PTV"}, {}, {}, {}, {}, {}, {}, {}, {0});
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(w.Curves(i), w.Curves(i, "PTV")) << i;
      EXPECT_EQ(w.Ids(i), w.Ids(i, "PTV")) << i;
    }
    EXPECT_EQ(w.memo.Count(), 0);
  }
}

// 0.02 mm on one side goes through matrices: smoothed outline close to the square, new points.
TEST_F(MarginStructures, TinyMarginGoesThroughMatrices) {
  World w(3, 0, 2);
  for (int i = 0; i < 3; ++i) w.s.Curve(i, "PTV", Rect(0, 0, 20, 20));
  w.Matrices3D({Lem(0, 0, 0, 0.02, 0, 0)}, {"PTV"});
  ASSERT_EQ(w.Curves(1).size(), 1u);
  EXPECT_NE(w.Curves(1)[0], Rect(0, 0, 20, 20));
  const TRectR b = Box(w.Curves(1));
  EXPECT_NEAR(b.Left, 0, 0.5);
  EXPECT_NEAR(b.Right, 20, 0.5);
  EXPECT_GT(w.memo.Count(), 0);
}

// The box grows by g low and 2g high; one chosen slice with g = 1 mm gives 2 mm, widened by 3.
TEST_F(MarginStructures, MatricesExtentAndChosenSlices) {
  World w(21, 0, 1);
  for (int i = 5; i <= 15; ++i) w.s.Curve(i, "PTV", Circle(0, 0, 10));
  w.Matrices3D({Uniform(1)}, {"PTV"}, {}, {}, {}, {}, {}, {}, {}, {10});
  for (int i = 0; i < 21; ++i) EXPECT_EQ(!w.Curves(i).empty(), i == 10) << i;
  const TRectR b = Box(w.Curves(10));
  EXPECT_NEAR(b.Left, -11, 0.5);
  EXPECT_NEAR(b.Right, 11, 0.5);

  // Without CRS the grown structure reaches one slice beyond each end (g = 1 on 1 mm slices).
  World all(21, 0, 1);
  for (int i = 5; i <= 15; ++i) all.s.Curve(i, "PTV", Circle(0, 0, 10));
  all.Matrices3D({Uniform(1)}, {"PTV"});
  for (int i = 0; i < 21; ++i) EXPECT_EQ(!all.Curves(i).empty(), i >= 4 && i <= 16) << i;
}

// ROIs covering the target, restriction by a missing structure, curves already present.
TEST_F(MarginStructures, MatricesRolesRestrictionAndExistingCurves) {
  World w(5, 0, 2);
  for (int i = 0; i < 5; ++i) {
    w.s.Curve(i, "PTV", Circle(0, 0, 10));
    w.s.Curve(i, "OAR", Rect(-30, -30, 30, 30));
  }
  w.s.Curve(2, "NEW", Rect(50, 50, 60, 60));
  w.Matrices3D({InPlane(2)}, {"PTV"}, {}, {}, {InPlane(1)}, {"OAR"});
  EXPECT_EQ(w.Curves(2).size(), 1u);  // only the curve it had
  EXPECT_EQ(w.CurveCount(), 1);

  World r(5, 0, 2);
  for (int i = 0; i < 5; ++i) r.s.Curve(i, "PTV", Circle(0, 0, 10));
  r.s.Curve(2, "NEW", Rect(50, 50, 60, 60));
  r.Matrices3D({InPlane(2)}, {"PTV"}, {}, {}, {}, {}, {}, {}, {"NOSUCH"});
  ASSERT_EQ(r.Curves(2).size(), 2u);
  EXPECT_EQ(r.Ids(2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(r.Curves(2)[0], Rect(50, 50, 60, 60));
  EXPECT_NEAR(Box({r.Curves(2)[1]}).Right, 12, 0.6);
}

// The memo lines of all four roles and one restricting structure, in order.
TEST_F(MarginStructures, MatricesMemoLinesInOrder) {
  World w(5, 0, 2);
  for (int i = 0; i < 5; ++i) {
    w.s.Curve(i, "PTV", Circle(0, 0, 15));
    w.s.Curve(i, "GTV", Circle(0, 0, 8));
    w.s.Curve(i, "OAR", Circle(12, 0, 3));
    w.s.Curve(i, "OAR2", Circle(-12, 0, 3));
    w.s.Curve(i, "BODY", Rect(-40, -40, 40, 40));
  }
  w.Define("BODY");
  w.Matrices3D({InPlane(2)}, {"PTV"}, {InPlane(-1)}, {"GTV"}, {InPlane(1)}, {"OAR"}, {InPlane(-1)}, {"OAR2"},
               {"BODY"});
  const QStringList lines = w.memo.Lines();
  const QStringList ids = {"PTV", "PTV", "GTV", "GTV", "OAR", "OAR", "OAR2", "OAR2", "BODY"};
  ASSERT_EQ(lines.size(), ids.size()) << lines.join("\n").toStdString();
  for (int k = 0; k < ids.size(); ++k) EXPECT_TRUE(lines[k].contains(" - " + ids[k] + "...")) << lines[k].toStdString();
  EXPECT_FALSE(w.Curves(2).empty());
}

// A sphere of radius 20 on 1 mm slices, grown and shrunk by 5 mm: equivalent radius.
TEST_F(MarginStructures, SphereGrownAndShrunkIn3D) {
  for (double m : {5.0, -5.0}) {
    SCOPED_TRACE(m);
    World w(61, -30, 1);
    for (int i = 0; i < 61; ++i) {
      const double z = -30 + i;
      if (std::fabs(z) < 20) w.s.Curve(i, "PTV", Circle(0, 0, std::sqrt(400 - z * z), 128));
    }
    if (m > 0) w.Matrices3D({Uniform(m)}, {"PTV"});
    else w.Matrices3D({}, {}, {Uniform(m)}, {"PTV"});
    double volume = 0;
    for (int i = 0; i < 61; ++i) {
      for (const ArrayOfRPoints& c : w.Curves(i)) volume += Area(c);
    }
    EXPECT_NEAR(std::cbrt(volume * 3 / (4 * std::numbers::pi)), 20 + m, 0.7);
  }
}

// --- The surface builder ---

TEST_F(MarginStructures, SurfaceLayers) {
  World w(7, 0, 2);
  TempObalka none = w.s->PovrchKolemJedneStruktury(Uniform(5), "PTV", nullptr, {});
  EXPECT_TRUE(none.Povrch.empty());
  EXPECT_TRUE(none.Sour.empty());

  w.s.Curve(2, "PTV", Circle(0, 0, 10, 40));
  w.s.Curve(2, "PTV", {{30, 30}, {31, 30}, {30, 30}});  // under 4 points: dropped
  w.s.Curve(3, "PTV", Circle(0, 0, 10, 40));
  const TempObalka own = w.s->PovrchKolemJedneStruktury(Lem(0.05, 0.05, 0, 0.05, 0.05, 0), "PTV", nullptr, {});
  ASSERT_EQ(own.Sour, (std::vector<double>{4, 6}));
  ASSERT_EQ(own.Povrch[0].size(), 1u);
  EXPECT_EQ(own.Povrch[0][0], SmoothCurve(Circle(0, 0, 10, 40), 1, 3, true));

  // A 5 mm in-plane margin on 2 mm slices gathers the neighbours within 5.1 mm: slices 2..3
  // each get the grown circle; caps from z margins.
  const TempObalka grown = w.s->PovrchKolemJedneStruktury(Uniform(5), "PTV", nullptr, {});
  ASSERT_GE(grown.Sour.size(), 2u);
  EXPECT_EQ(grown.Sour[0], 4);
  const TRectR b = Box(grown.Povrch[0]);
  EXPECT_NEAR(b.Right, 15, 0.35);
  EXPECT_NEAR(b.Left, -15, 0.35);
  EXPECT_EQ(grown.Sour.size(), grown.Povrch.size());
}

// Caps: reach rules, the 0.1 mm tolerance, joining a layer or a new one, one-slice runs.
TEST_F(MarginStructures, SurfaceCaps) {
  // Run on slices 3..5 (z 6..10) of 2 mm slices, reach 4 below and 2 above, m = 5: caps at z 4
  // and 2 (within 4.1) below, z 12 (2 <= 2.1) above; none at 0 or 14.
  World w(11, 0, 2);
  for (int i = 3; i <= 5; ++i) w.s.Curve(i, "PTV", Circle(0, 0, 10, 64));
  auto layers = [&](const TDvojiceBodu3DR& lem) {
    std::vector<double> z = w.s->PovrchKolemJedneStruktury(lem, "PTV", nullptr, {}).Sour;
    return z;
  };
  // In-plane 5 on every side gathers z within 5.1: layers on 6, 8, 10 only (the structure's own
  // range), then caps in creation order.
  EXPECT_EQ(layers(Lem(5, 5, 2, 5, 5, 4)), (std::vector<double>{6, 8, 10, 2, 4, 12}));
  EXPECT_EQ(layers(Lem(5, 5, 2, 5, 5, 0)), (std::vector<double>{6, 8, 10, 12}));
  EXPECT_EQ(layers(Lem(5, 5, 0, 5, 5, 4)), (std::vector<double>{6, 8, 10, 2, 4}));
  // Exactly the reach plus 0.1 mm still caps; farther does not.
  EXPECT_EQ(layers(Lem(5, 5, 1.9, 5, 5, 3.9)), (std::vector<double>{6, 8, 10, 2, 4, 12}));
  EXPECT_EQ(layers(Lem(5, 5, 1.89, 5, 5, 3.89)), (std::vector<double>{6, 8, 10, 4}));

  // One-slice run: Lem[0].z on both sides; Lem[0].z = 0 gives no cap at all.
  World one(11, 0, 2);
  one.s.Curve(5, "PTV", Circle(0, 0, 10, 64));
  auto oneLayers = [&](const TDvojiceBodu3DR& lem) {
    return one.s->PovrchKolemJedneStruktury(lem, "PTV", nullptr, {}).Sour;
  };
  EXPECT_EQ(oneLayers(Lem(5, 5, 2, 5, 5, 9)), (std::vector<double>{10, 8, 12}));
  EXPECT_EQ(oneLayers(Lem(5, 5, 0, 5, 5, 9)), (std::vector<double>{10}));
}

// A cap landing on a slice that has a layer joins it; two curves that merge get no cap there.
TEST_F(MarginStructures, SurfaceCapsJoinLayersAndSkipBranches) {
  World w(9, 0, 2);
  // Curve 1 on slices 2..6, curve 2 on slices 5..6 only, far apart: the cap of curve 2 below
  // (z 8) lands on the layer of slice 4, the third layer.
  for (int i = 2; i <= 6; ++i) w.s.Curve(i, "PTV", Circle(0, 0, 10, 64));
  for (int i = 5; i <= 6; ++i) w.s.Curve(i, "PTV", Circle(60, 0, 10, 64));
  const TempObalka s = w.s->PovrchKolemJedneStruktury(Lem(1, 1, 0, 1, 1, 2), "PTV", nullptr, {});
  ASSERT_EQ(s.Sour.size(), 6u);  // layers 4..12 and the cap of curve 1 at z 2
  EXPECT_EQ(s.Sour[5], 2);
  ASSERT_EQ(s.Povrch[2].size(), 2u);  // z 8: its outline and the cap of curve 2
  EXPECT_NEAR(ContourVertexMean(s.Povrch[2][1]).X, 60, 0.5);

  // Curve 2 splits off curve 1 (overlapping it on the slice below): no cap below curve 2.
  World b(9, 0, 2);
  for (int i = 2; i <= 6; ++i) b.s.Curve(i, "PTV", Circle(0, 0, 10, 64));
  for (int i = 5; i <= 6; ++i) b.s.Curve(i, "PTV", Circle(12, 0, 6, 64));
  const TempObalka t = b.s->PovrchKolemJedneStruktury(Lem(1, 1, 0, 1, 1, 2), "PTV", nullptr, {});
  EXPECT_EQ(t.Sour.size(), 6u);
  EXPECT_EQ(t.Povrch[2].size(), 1u);
}

// A cylinder on 2.5 mm slices with 5 mm everywhere: caps on the two slices beyond each end are
// the end layer scaled by f about its centre.
TEST_F(MarginStructures, CylinderCapsScaleTheEndLayer) {
  World w(20, 0, 2.5);
  for (int i = 6; i <= 13; ++i) w.s.Curve(i, "PTV", Circle(3, -2, 15, 90));
  const TempObalka s = w.s->PovrchKolemJedneStruktury(Uniform(5), "PTV", nullptr, {});
  ASSERT_EQ(s.Sour.size(), 12u);
  const std::vector<double> caps(s.Sour.begin() + 8, s.Sour.end());
  EXPECT_EQ(caps, (std::vector<double>{10, 12.5, 35, 37.5}));
  for (size_t k = 8; k < 12; ++k) {
    const bool below = s.Sour[k] < 15;
    const size_t end = below ? 0 : 7;
    const double dz = std::fabs(s.Sour[k] - s.Sour[end]);
    const double f = 5 / std::sqrt(25 + dz * dz);
    ASSERT_EQ(s.Povrch[k].size(), 1u);
    // The cap leaves the self-crossing removal on a 0.01 mm grid: each point moves by at most
    // half a grid step diagonally, the area by at most that times the perimeter.
    const double perimeter = PolylineLength(s.Povrch[k][0]);
    EXPECT_NEAR(Area(s.Povrch[k][0]), f * f * Area(s.Povrch[end][0]), 0.0071 * perimeter) << s.Sour[k];
    const TPointR c = ContourVertexMean(s.Povrch[k][0]), e = ContourVertexMean(s.Povrch[end][0]);
    EXPECT_NEAR(c.X, e.X, 0.0071);
    EXPECT_NEAR(c.Y, e.Y, 0.0071);
  }
}

// A one-slice run on the first slice: the cap above has no lateral shift and is finite.
TEST_F(MarginStructures, OneSliceRunOnFirstSlice) {
  World w(4, 0, 2);
  w.s.Curve(0, "PTV", Circle(5, 5, 10, 64));
  const TempObalka s = w.s->PovrchKolemJedneStruktury(Lem(3, 3, 2, 3, 3, 0), "PTV", nullptr, {});
  ASSERT_EQ(s.Sour, (std::vector<double>{0, 2}));
  const TPointR c = ContourVertexMean(s.Povrch[1][0]), e = ContourVertexMean(s.Povrch[0][0]);
  EXPECT_NEAR(c.X, e.X, 0.0071);
  EXPECT_NEAR(c.Y, e.Y, 0.0071);
  const double f = 3 / std::sqrt(9 + 4);
  EXPECT_NEAR(Area(s.Povrch[1][0]), f * f * Area(s.Povrch[0][0]), 0.0071 * PolylineLength(s.Povrch[1][0]));
}

// --- The per-slice builder ---

TEST_F(MarginStructures, SurfacesShrunkTargetLayersAndDistances) {
  // Layers 0..10 mm on 1 mm slices; d = 5: layers 5 exactly stays, closer to the ends go.
  World w(11, 0, 1);
  for (int i = 0; i <= 10; ++i) w.s.Curve(i, "PTV", Rect(-20, -20, 20, 20));
  w.Surfaces({}, {}, {Lem(-5, -5, -5, -5, -5, -5)}, {"PTV"});
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(!w.Curves(i).empty(), i == 5) << i;
  ASSERT_EQ(w.Curves(5).size(), 1u);
  const TRectR b = Box(w.Curves(5));
  EXPECT_NEAR(b.Left, -15, 0.6);
  EXPECT_NEAR(b.Right, 15, 0.6);
}

// A grown ROI clears target cells; the body cut only where the body has an outline; OmezTelo
// without body structure cuts nothing; one chosen slice.
TEST_F(MarginStructures, SurfacesRoiBodyAndChosenSlice) {
  World w(5, 0, 2);
  const QString body = w.s->Struktury_p()->IDStrukturyTelo();
  for (int i = 0; i < 5; ++i) {
    w.s.Curve(i, "PTV", Rect(-20, -20, 20, 20));
    w.s.Curve(i, "OAR", Rect(-40, 10, 40, 40));
  }
  for (int i = 0; i < 3; ++i) w.s.Curve(i, body, Rect(-40, -40, 0, 40));
  w.Surfaces({InPlane(2)}, {"PTV"}, {}, {}, {InPlane(2)}, {"OAR"}, {}, {}, true);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(w.Curves(i).size(), 1u);
    const TRectR b = Box(w.Curves(i));
    EXPECT_NEAR(b.Top, 8, 0.8);
    EXPECT_NEAR(b.Bottom, -22, 0.8);
    EXPECT_NEAR(b.Right, i < 3 ? 0 : 22, 0.8);
  }

  World nb(5, 0, 2);
  nb.s->Struktury_p()->ZruseniStruktury(nb.s->Struktury_p()->IDStrukturyTelo());
  for (int i = 0; i < 5; ++i) nb.s.Curve(i, "PTV", Rect(-20, -20, 20, 20));
  nb.Surfaces({InPlane(2)}, {"PTV"}, {}, {}, {}, {}, {}, {}, true, {3});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(!nb.Curves(i).empty(), i == 3) << i;
  EXPECT_NEAR(Box(nb.Curves(3)).Right, 22, 0.8);
}

// A shrunk ROI removes only the cells farther than d from its outline: none for d = 10 in a
// 20 mm square (at most its centre, too small to trace), a hole for d = 9.
TEST_F(MarginStructures, SurfacesShrinkDistanceBoundaries) {
  World w(21, 0, 1);
  for (int i = 0; i < 21; ++i) {
    w.s.Curve(i, "PTV", Rect(-20, -20, 20, 20));
    w.s.Curve(i, "OAR", Rect(-10, -10, 10, 10));
  }
  // The ROI shrunk by 10 removes nothing: its centre is 10 away from the sampled points.
  w.Surfaces({InPlane(0.5)}, {"PTV"}, {}, {}, {}, {}, {Lem(-10, 0, 0, 0, 0, 0)}, {"OAR"});
  ASSERT_EQ(w.Curves(10).size(), 1u);
  // With 9 the centre region (cells more than 9 from the edge) goes: a hole appears.
  World h(21, 0, 1);
  for (int i = 0; i < 21; ++i) {
    h.s.Curve(i, "PTV", Rect(-20, -20, 20, 20));
    h.s.Curve(i, "OAR", Rect(-10, -10, 10, 10));
  }
  h.Surfaces({InPlane(0.5)}, {"PTV"}, {}, {}, {}, {}, {Lem(-9, 0, 0, 0, 0, 0)}, {"OAR"});
  EXPECT_EQ(h.Curves(10).size(), 2u);
}

// --- Bad input and failed steps ---

TEST_F(MarginStructures, BadInputWritesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(World&)> call;
  };
  auto outsider = std::make_shared<TStructura>("NEW", uint8_t(1), TColor(0), 0.0, true);
  const std::vector<Case> cases = {
      {"structure not in the set, 3D",
       [&](World& w) { w.s->DoplnPovrch(*outsider, {InPlane(2)}, {}, {}, {}, {"PTV"}, {}, {}, {}, {}, nullptr, &w.memo, {}); }},
      {"structure not in the set, surfaces",
       [&](World& w) { w.s->DoplnPovrch(*outsider, nullptr, {InPlane(2)}, {}, {}, {}, {"PTV"}, {}, {}, {}, false, &w.memo, {}); }},
      {"lengths differ, 3D", [](World& w) { w.Matrices3D({InPlane(2), InPlane(1)}, {"PTV"}); }},
      {"lengths differ, surfaces", [](World& w) { w.Surfaces({}, {"PTV"}); }},
      {"not finite, 3D", [&](World& w) { w.Matrices3D({InPlane(2)}, {"PTV"}, {}, {}, {Lem(inf, 0, 0, 0, 0, 0)}, {"OAR"}); }},
      {"not finite, surfaces", [&](World& w) { w.Surfaces({Lem(0, NAN, 0, 0, 0, 0)}, {"PTV"}); }},
      {"CRS beyond, 3D", [](World& w) { w.Matrices3D({InPlane(2)}, {"PTV"}, {}, {}, {}, {}, {}, {}, {}, {5}); }},
      {"CRS negative, surfaces", [](World& w) { w.Surfaces({InPlane(2)}, {"PTV"}, {}, {}, {}, {}, {}, {}, false, {-1}); }},
      {"too many cells, 3D", [](World& w) { w.Matrices3D({InPlane(1e5)}, {"PTV"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(5, 0, 2);
    for (int i = 0; i < 5; ++i) w.s.Curve(i, "PTV", Circle(0, 0, 10));
    error_output::Capture cap;
    c.call(w);
    ASSERT_EQ(cap.count(), 1) << cap.all();
    EXPECT_NE(cap.line(0).find("Class: TCTStudy, method: DoplnPovrch; Error: "), std::string::npos) << cap.line(0);
    EXPECT_EQ(w.CurveCount(), 0);
    EXPECT_EQ(w.memo.Count(), 0);
  }
}

TEST_F(MarginStructures, FailedStepsWriteNoCurve) {
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    World w(5, 0, 2);
    for (int i = 0; i < 5; ++i) {
      w.s.Curve(i, "PTV", Circle(0, 0, 10));
      w.s.Curve(i, "OAR", Circle(20, 0, 5));
    }
    w.s.Curve(2, "NEW", Rect(50, 50, 60, 60));
    if (which == 0) {
      margin_engine::SetMarginFaultHook([](margin_engine::TMarginStep step, int32_t k) {
        if (step == margin_engine::TMarginStep::GrowWorker && k == 0) throw std::runtime_error("forced");
      });
    } else {
      margin_structures::SetSurfaceFaultHook([](int32_t i) {
        if (i == 3) throw std::runtime_error("forced");
      });
    }
    error_output::Capture cap;
    if (which == 0) w.Matrices3D({InPlane(2)}, {"PTV"});
    else if (which == 1) w.Surfaces({InPlane(2)}, {"PTV"});
    else {
      const TempObalka s = w.s->PovrchKolemJedneStruktury(InPlane(2), "PTV", nullptr, {}, nullptr);
      EXPECT_EQ(s.Sour, (std::vector<double>{0, 2, 4}));  // built up to the failure
    }
    ASSERT_GE(cap.count(), 1);
    const std::string last = cap.line(cap.count() - 1);
    if (which < 2) { EXPECT_NE(last.find("method: DoplnPovrch; Error: "), std::string::npos) << cap.all(); }
    if (which == 1) { EXPECT_NE(cap.line(0).find("method: PovrchKolemJedneStruktury; Error: forced"), std::string::npos); }
    if (which == 2) { EXPECT_NE(last.find("method: PovrchKolemJedneStruktury; Error: forced"), std::string::npos); }
    EXPECT_EQ(w.CurveCount(), 1);
    EXPECT_EQ(w.Curves(2)[0], Rect(50, 50, 60, 60));
    EXPECT_EQ(w.Curves(2, "OAR").size(), 1u);
  }
}

TEST_F(MarginStructures, SameCurvesWithOneAndManyWorkers) {
  D2ArrayOfRPoints results[2];
  for (int k = 0; k < 2; ++k) {
    SetWorkerCount(k == 0 ? 1 : 4);
    World w(7, 0, 2);
    for (int i = 1; i < 6; ++i) w.s.Curve(i, "PTV", Circle(0, 0, 10 + i));
    w.Matrices3D({Uniform(3)}, {"PTV"});
    for (int i = 0; i < 7; ++i) for (auto& c : w.Curves(i)) results[k].push_back(c);
  }
  EXPECT_EQ(results[0], results[1]);
}

#if VEMRA_HAVE_GEOS
// A one-slice circle grown and shrunk in the plane by both builders, against the
// round buffer of an independent geometry library: pieces, Hausdorff distance.
TEST_F(MarginStructures, InPlaneMarginsAgainstBuffer) {
  GEOSContextHandle_t h = GEOS_init_r();
  auto polygon = [&](const ArrayOfRPoints& c) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(c.size() + 1), 2);
    for (size_t k = 0; k <= c.size(); ++k) {
      const TPointR& p = c[k % c.size()];
      GEOSCoordSeq_setXY_r(h, seq, unsigned(k), p.X, p.Y);
    }
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
  };
  const ArrayOfRPoints disc = Circle(0, 0, 20, 180);
  for (double m : {5.0, -5.0}) {
    for (bool surfaces : {false, true}) {
      SCOPED_TRACE(std::to_string(m) + (surfaces ? " surfaces" : " matrices"));
      World w(1, 0, 2);
      w.s.Curve(0, "PTV", disc);
      const TLem lem{InPlane(m)};
      if (m > 0 && surfaces) w.Surfaces(lem, {"PTV"});
      else if (m > 0) w.Matrices3D(lem, {"PTV"});
      else if (surfaces) w.Surfaces({}, {}, {Lem(-m, 0, 0, 0, 0, 0)}, {"PTV"});
      else w.Matrices3D({}, {}, lem, {"PTV"});
      if (m < 0 && surfaces) {
        // The per-slice builder shrinks by one depth in every direction, z included: a
        // structure on one slice has no layer at least d from its ends.
        EXPECT_TRUE(w.Curves(0).empty());
        continue;
      }
      ASSERT_EQ(w.Curves(0).size(), 1u);
      GEOSGeometry* ours = polygon(w.Curves(0)[0]);
      GEOSGeometry* src = polygon(disc);
      GEOSGeometry* buffer = GEOSBuffer_r(h, src, m, 8);
      double hd = 0;
      GEOSHausdorffDistance_r(h, ours, buffer, &hd);
      EXPECT_LE(hd, 1.5 * 0.5);
      GEOSGeom_destroy_r(h, ours);
      GEOSGeom_destroy_r(h, src);
      GEOSGeom_destroy_r(h, buffer);
    }
  }
  GEOS_finish_r(h);
}
#endif

}  // namespace
