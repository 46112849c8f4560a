// Margin structures against the round buffer of an independent geometry library: one-slice
// shapes grown and shrunk in the plane by both builders (pieces, holes, Hausdorff distance,
// symmetric-difference area), the layers of a cone's surface against the union of the buffers of
// nearby slices, and the cell size a large target gives the per-slice builder.
// CTest label: margin-structures
#include "structures/margin_structures.h"
#include "structures/tests/margin_shapes_support.h"
#include "structures/tests/margin_test_support.h"

#include "core/memo.h"
#include "geometry/points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

TDvojiceBodu3DR InPlane(double m) { return {T3DPointR{m, m, 0}, T3DPointR{m, m, 0}}; }

// A study of n slices with the target "PTV" and the new structure "NEW" in its set.
struct World {
  World(int n, double dz) : s(n, 0, dz) {
    for (const char* name : {"PTV", "NEW"})
      s->Struktury_p()->Add(std::make_unique<TStructura>(name, uint8_t(1), TColor(0), 0.0, true));
  }
  const TStructura& New() { return *s->Struktury_p()->ZiskejStrukturu("NEW"); }
  D2ArrayOfRPoints Curves(int i, const QString& ID = "NEW") {
    D2ArrayOfRPoints out;
    const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury(ID);
    for (int32_t c = 0; o && c < o->PocetKrivek(); ++c) out.push_back(o->Krivka(c).BodyKrivky);
    return out;
  }
  // m > 0 grows "PTV" by m in the plane, m < 0 shrinks it by -m.
  void Matrices(double m) {
    if (m > 0) s->DoplnPovrch(New(), {InPlane(m)}, {}, {}, {}, {"PTV"}, {}, {}, {}, {}, nullptr, &memo, {});
    else s->DoplnPovrch(New(), {}, {InPlane(m)}, {}, {}, {}, {"PTV"}, {}, {}, {}, nullptr, &memo, {});
  }
  // The per-slice builder shrinks by a depth taken from the first entry of its margin.
  void Surfaces(double m) {
    if (m > 0) s->DoplnPovrch(New(), nullptr, {InPlane(m)}, {}, {}, {}, {"PTV"}, {}, {}, {}, false, &memo, {});
    else s->DoplnPovrch(New(), nullptr, {}, {InPlane(-m)}, {}, {}, {}, {"PTV"}, {}, {}, false, &memo, {});
  }
  margin_test::Study s;
  TMemo memo;
};

TEST(MarginStructuresGeosCells, LargeTargetGivesCoarserCellsToThePerSliceBuilder) {
  // On straight edges the traced outline has one point per cell row or column.
  struct Case {
    double width;  // of the grown target; its height is 171 mm
    double cell;
  };
  for (Case c : {Case{71, 0.5}, Case{101, 1.0}, Case{131, 1.5}, Case{151, 2.0}}) {
    SCOPED_TRACE(c.width);
    World w(1, 2);
    w.s.Curve(0, "PTV", margin_test::Rect(0, 0, c.width - 4, 167));
    w.Surfaces(2);
    const D2ArrayOfRPoints K = w.Curves(0);
    ASSERT_EQ(K.size(), 1u);
    std::vector<double> steps;
    for (size_t k = 0; k + 1 < K[0].size(); ++k) steps.push_back(DistancePointToPoint(K[0][k], K[0][k + 1]));
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], c.cell, 0.05);
    const TRectR box = BoundingRectR(K[0]);
    EXPECT_NEAR(box.Right - box.Left, c.width, 2 * c.cell);
  }
}

#if VEMRA_HAVE_GEOS

class MarginStructuresGeos : public ::testing::Test {
 protected:
  void SetUp() override { h = GEOS_init_r(); }
  void TearDown() override { GEOS_finish_r(h); }

  struct Geom {
    GEOSContextHandle_t h;
    GEOSGeometry* g;
    ~Geom() {
      if (g) GEOSGeom_destroy_r(h, g);
    }
  };
  Geom Own(GEOSGeometry* g) const { return Geom{h, g}; }

  GEOSGeometry* Polygon(const ArrayOfRPoints& c) const {
    const size_t n = DistancePointToPoint(c.front(), c.back()) > 0 ? c.size() + 1 : c.size();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(n), 2);
    for (size_t k = 0; k < n; ++k) {
      const TPointR& p = c[k % c.size()];
      GEOSCoordSeq_setXY_r(h, seq, unsigned(k), p.X, p.Y);
    }
    GEOSGeometry* g = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    if (GEOSisValid_r(h, g) == 1) return g;
    GEOSGeometry* valid = GEOSMakeValid_r(h, g);
    GEOSGeom_destroy_r(h, g);
    return valid;
  }
  // The curves as one region, read even-odd.
  GEOSGeometry* EvenOdd(const D2ArrayOfRPoints& K) const {
    GEOSGeometry* acc = GEOSGeom_createEmptyPolygon_r(h);
    for (const ArrayOfRPoints& c : K) {
      GEOSGeometry* p = Polygon(c);
      GEOSGeometry* x = GEOSSymDifference_r(h, acc, p);
      GEOSGeom_destroy_r(h, acc);
      GEOSGeom_destroy_r(h, p);
      acc = x;
    }
    return acc;
  }
  GEOSGeometry* Buffer(const ArrayOfRPoints& c, double m) const {
    Geom src = Own(Polygon(c));
    return GEOSBuffer_r(h, src.g, m, 8);
  }
  int Pieces(const GEOSGeometry* g) const { return GEOSisEmpty_r(h, g) ? 0 : GEOSGetNumGeometries_r(h, g); }
  int Holes(const GEOSGeometry* g) const {
    int n = 0;
    for (int i = 0; i < Pieces(g); ++i) n += GEOSGetNumInteriorRings_r(h, GEOSGetGeometryN_r(h, g, i));
    return n;
  }
  // Pieces and holes as the buffer's, boundaries within 1.5 cells (95 % of the vertices, all of
  // them within `corners` cells), areas within one cell along the perimeter plus 1 %.
  // `corners` bounds the Hausdorff distance in cells.
  void ExpectLikeBuffer(const D2ArrayOfRPoints& ours, const GEOSGeometry* buffer, double cell,
                        double corners = 1.5) const {
    Geom region = Own(EvenOdd(ours));
    ASSERT_NE(region.g, nullptr);
    EXPECT_EQ(Pieces(region.g), Pieces(buffer));
    EXPECT_EQ(Holes(region.g), Holes(buffer));
    if (Pieces(buffer) == 0) {
      EXPECT_TRUE(ours.empty());
      return;
    }
    double hd = 0, perimeter = 0, area = 0, diff = 0;
    ASSERT_EQ(GEOSHausdorffDistanceDensify_r(h, region.g, buffer, 0.05, &hd), 1);
    EXPECT_LE(hd, corners * cell);
    // Nearly every vertex within 1.5 cells of the buffer's boundary.
    Geom boundary = Own(GEOSBoundary_r(h, buffer));
    size_t near = 0, all = 0;
    for (const ArrayOfRPoints& c : ours) {
      for (const TPointR& p : c) {
        GEOSCoordSequence* q = GEOSCoordSeq_create_r(h, 1, 2);
        GEOSCoordSeq_setXY_r(h, q, 0, p.X, p.Y);
        Geom point = Own(GEOSGeom_createPoint_r(h, q));
        double d = 0;
        GEOSDistance_r(h, point.g, boundary.g, &d);
        near += d <= 1.5 * cell;
        ++all;
      }
    }
    EXPECT_GE(double(near), 0.95 * double(all));
    GEOSLength_r(h, buffer, &perimeter);
    GEOSArea_r(h, buffer, &area);
    Geom sym = Own(GEOSSymDifference_r(h, region.g, buffer));
    ASSERT_NE(sym.g, nullptr);
    GEOSArea_r(h, sym.g, &diff);
    EXPECT_LE(diff, perimeter * cell + 0.01 * area) << "area " << area << " perimeter " << perimeter;
  }

  GEOSContextHandle_t h = nullptr;
};

struct Shape {
  const char* name;
  ArrayOfRPoints contour;
};

std::vector<Shape> Shapes() {
  return {{"circle", margin_shapes::Circle(20)},
          {"kidney", margin_shapes::Kidney()},
          {"wavy", margin_shapes::Wavy()},
          {"dumbbell", margin_shapes::Dumbbell()},
          {"C-shape", margin_shapes::CShape()}};
}

// The largest cell either builder may take for a box of w × h grown by up to 2m on each side.
double CellBound(const ArrayOfRPoints& c, double m, bool surfaces) {
  const TRectR b = BoundingRectR(c);
  const double w = b.Right - b.Left + 4 * std::fabs(m), hgt = b.Top - b.Bottom + 4 * std::fabs(m);
  return surfaces ? margin_structures::SurfaceCellSize(w, hgt) : margin_structures::MatrixCellSize(w, hgt);
}

// The pieces the buffer must have where a shape changes its topology: the shrunk dumbbell falls
// apart, the grown C-shape closes its gap round a hole, a deep shrink of the C-shape leaves nothing.
TEST_F(MarginStructuresGeos, BufferTopologyOfTheShapes) {
  struct Case {
    ArrayOfRPoints c;
    double m;
    int pieces, holes;
  };
  const Case cases[] = {{margin_shapes::Dumbbell(), -5, 2, 0}, {margin_shapes::Dumbbell(), -3, 1, 0},
                        {margin_shapes::CShape(), 3, 1, 1},    {margin_shapes::CShape(), 10, 1, 1},
                        {margin_shapes::CShape(), -5, 1, 0},   {margin_shapes::CShape(), -10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    Geom b = Own(Buffer(c.c, c.m));
    EXPECT_EQ(Pieces(b.g), c.pieces);
    EXPECT_EQ(Holes(b.g), c.holes);
  }
}

TEST_F(MarginStructuresGeos, InPlaneMarginsOfShapesByBothBuilders) {
  for (const Shape& shape : Shapes()) {
    for (double m : {3.0, 5.0, 10.0, -3.0, -5.0, -10.0}) {
      for (bool surfaces : {false, true}) {
        SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(m) + (surfaces ? " surfaces" : " matrices"));
        // The per-slice builder shrinks in z too: the shape stands on enough slices (2 mm apart)
        // that the middle one lies 12 mm from either end.
        const int n = surfaces && m < 0 ? 13 : 1;
        World w(n, 2);
        for (int i = 0; i < n; ++i) w.s.Curve(i, "PTV", shape.contour);
        if (surfaces) w.Surfaces(m);
        else w.Matrices(m);
        Geom buffer = Own(Buffer(shape.contour, m));
        // The per-slice builder smooths its outline over five points and measures a shrink's depth
        // to resampled outline points: where the buffer has a sharp corner (the shrunk dumbbell at
        // its neck, the grown waves where their troughs close) it may stand off by up to 2.5 cells.
        ExpectLikeBuffer(w.Curves(n / 2), buffer.g, CellBound(shape.contour, m, surfaces), surfaces ? 2.5 : 1.5);
      }
    }
  }
}

// A cone, its radius falling 1 mm per 2 mm slice, with a 5 mm in-plane margin: every layer is
// the outline of the union of the buffers of the curves of the slices within 5.1 mm.
TEST_F(MarginStructuresGeos, ConeLayersAreTheUnionOfNearbyBuffers) {
  World w(12, 2);
  std::vector<ArrayOfRPoints> curves;
  for (int i = 0; i < 12; ++i) {
    curves.push_back(margin_test::Polar(1.5 * i, 0, 120, [i](double) { return 20.0 - i; }));
    w.s.Curve(i, "PTV", curves.back());
  }
  const TempObalka S = w.s->PovrchKolemJedneStruktury(InPlane(5), "PTV", nullptr, {});
  ASSERT_EQ(S.Sour.size(), 12u);
  for (size_t l = 0; l < S.Sour.size(); ++l) {
    SCOPED_TRACE(l);
    std::vector<GEOSGeometry*> parts;
    for (int i = 0; i < 12; ++i)
      if (std::fabs(2.0 * i - S.Sour[l]) <= 5.1) parts.push_back(Buffer(curves[size_t(i)], 5));
    Geom all = Own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size())));
    Geom expected = Own(GEOSUnaryUnion_r(h, all.g));
    ExpectLikeBuffer(S.Povrch[l], expected.g, 0.5);
  }
}

#endif

}  // namespace
