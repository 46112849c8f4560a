// The internal target volume swept between two studies, its refusals, and the stretch of a
// structure along the slice axis.
// CTest label: interpolation
#include "core/desktop.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "geometry/tests/polygons_support.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using margin_test::Polar;

// Polar visits k = 0..n and wraps k % n, so each circle is closed, with n + 1 points and the first
// point repeated at the end. The default of 120 vertices is raised to 360 where the outline is
// compared with the GEOS union.
ArrayOfRPoints Circle(double cx, double cy, double r, int n = 120) {
  return Polar(cx, cy, n, [r](double) { return r; });
}

// n slices 2 mm apart from z0, structure "GTV" defined (curves added by the caller).
margin_test::Study Phase(int n, double z0 = 0, double dz = 2) {
  // The structure joins the set here, so each later Curve call on "GTV" finds it and does not add
  // a structure of its own.
  margin_test::Study s(n, z0, dz);
  s->Struktury_p()->Add(std::make_unique<TStructura>("GTV", uint8_t(TV), 0xFF, 0, true));
  return s;
}

// One target structure is shared by every call to VytvoreniITV below; the tests look for its
// curves by the "ITV" name on each slice.
const TStructura kItv("ITV", uint8_t(TV), 0xFF, 0, true);

// The absolute value makes the result the same for clockwise and counter-clockwise outlines.
double Area(const ArrayOfRPoints& C) { return std::fabs(polygons_support::SignedArea(C)); }

// The repeated closing point is counted too. For a polygon whose vertices all lie at distance r
// from c, the result is r, so it reads the size of a circle-like curve.
double MeanRadius(const ArrayOfRPoints& C, TPointR c) {
  double s = 0;
  for (const TPointR& p : C) s += std::hypot(p.X - c.X, p.Y - c.Y);
  return s / double(C.size());
}

TEST(StudyItv, IdenticalPhasesGiveTheStructureItself) {
  margin_test::Study a = Phase(5), b = Phase(5);
  for (int i = 0; i < 5; ++i) {
    a.Curve(i, "GTV", Circle(5, 5, 20));
    b.Curve(i, "GTV", Circle(5, 5, 20));
  }
  a->VytvoreniITV(0, b.study.get(), "GTV", kItv);
  for (int i = 0; i < 5; ++i) {
    const TObrysStruktury* o = a.Slice(i).ZiskejObrysStruktury("ITV");
    ASSERT_TRUE(o);
    ASSERT_EQ(o->PocetKrivek(), 1);
    EXPECT_EQ(o->Krivka(0).ID, 1);
    EXPECT_NEAR(MeanRadius(o->Krivka(0).BodyKrivky, {5, 5}), 20, 0.5);
  }
}

// Runs of unequal length: the shorter one is stretched to the longer one's slices. The second
// study's radius grows with z, so the blended curve at z 2 has about 12 mm.
TEST(StudyItv, ShorterRunIsStretched) {
  for (const bool secondShorter : {true, false}) {
    SCOPED_TRACE(secondShorter);
    // The fine study has slices at z 0, 2, 4, 6 and 8, and the coarse one at z 0, 4 and 8 with
    // radii 10, 14 and 18.
    margin_test::Study fine = Phase(5, 0, 2), coarse = Phase(3, 0, 4);
    for (int i = 0; i < 5; ++i) fine.Curve(i, "GTV", Circle(0, 0, 10));
    for (int i = 0; i < 3; ++i) coarse.Curve(i, "GTV", Circle(0, 0, 10 + 4 * i));
    if (secondShorter) {
      fine->VytvoreniITV(0, coarse.study.get(), "GTV", kItv);
      const TObrysStruktury* o = fine.Slice(1).ZiskejObrysStruktury("ITV");
      ASSERT_TRUE(o);
      EXPECT_NEAR(MeanRadius(o->Krivka(0).BodyKrivky, {0, 0}), 12, 0.6);
      ASSERT_TRUE(fine.Slice(4).ZiskejObrysStruktury("ITV"));
      // At z 8 the fine radius is 10 and the coarse radius is 18, and the larger one is expected.
      EXPECT_NEAR(MeanRadius(fine.Slice(4).ZiskejObrysStruktury("ITV")->Krivka(0).BodyKrivky, {0, 0}), 18, 0.6);
    } else {
      coarse->VytvoreniITV(0, fine.study.get(), "GTV", kItv);
      const TObrysStruktury* o = coarse.Slice(1).ZiskejObrysStruktury("ITV");
      ASSERT_TRUE(o);
      // Targets at z 2 and 6 lie halfway between slices: the lower one takes them, so the
      // slice at z 4 holds the blends up to the 16 mm target at z 6.
      EXPECT_NEAR(MeanRadius(o->Krivka(0).BodyKrivky, {0, 0}), 16, 0.6);
    }
  }
}

TEST(StudyItv, RefusalsBeepShowABoxAndWriteNothing) {
  struct Case {
    const char* what;
    int curvesHere, curvesThere;
    const char* text;
  } cases[] = {
      {"missing in the second study", 1, 0, "Missing selected structure in one or both studies."},
      {"one against two", 1, 2, "Indexes of curves are different in both studies."},
      {"two in both", 2, 2, "Structure of curves is too complicated."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    margin_test::Study a = Phase(3), b = Phase(3);
    for (int i = 0; i < 3; ++i) {
      // The parts lie 50 mm apart in x, so two circles of 10 mm never touch.
      for (int k = 0; k < c.curvesHere; ++k) a.Curve(i, "GTV", Circle(50 * k, 0, 10));
      for (int k = 0; k < c.curvesThere; ++k) b.Curve(i, "GTV", Circle(50 * k, 0, 10));
    }
    // The reset makes the beep and message counts below cover only this call.
    QuietDesktop().Reset();
    error_output::Capture cap;
    a->VytvoreniITV(0, b.study.get(), "GTV", kItv);
    EXPECT_EQ(QuietDesktop().beeps(), 1);
    const auto boxes = QuietDesktop().messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.toStdString(), c.text);
    EXPECT_TRUE(boxes[0].Caption.isEmpty());
    EXPECT_EQ(boxes[0].Typ, 0);
    // Each refusal goes to the message box, and nothing goes to the error output.
    EXPECT_EQ(cap.count(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(a.Slice(i).ExistujeObrysStruktury("ITV"));
  }
  // When the second study is null, a line in the error output is expected instead of a message
  // box, and still no ITV is written.
  margin_test::Study a = Phase(3);
  a.Curve(0, "GTV", Circle(0, 0, 10));
  error_output::Capture cap;
  a->VytvoreniITV(0, nullptr, "GTV", kItv);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_NE(cap.line(0).find("Class: TCTStudy, Function: VytvoreniITV;Error: "), std::string::npos);
  EXPECT_FALSE(a.Slice(0).ExistujeObrysStruktury("ITV"));
}

#ifdef VEMRA_HAVE_GEOS
// A circle of 15 mm moving 10 mm in x: the stadium of the 11 swept circles.
TEST(StudyItv, MovingCircleAgainstGeosUnion) {
  // The expected area is pi R^2 + 2 R d, about 706.9 + 300 = 1006.9 mm^2, and 2% of it allows
  // about 20 mm^2.
  constexpr double R = 15, d = 10, cell = 0.5;
  margin_test::Study a = Phase(3), b = Phase(3);
  for (int i = 0; i < 3; ++i) {
    a.Curve(i, "GTV", Circle(0, 0, R, 360));
    b.Curve(i, "GTV", Circle(d, 0, R, 360));
  }
  a->VytvoreniITV(0, b.study.get(), "GTV", kItv);
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::vector<GEOSGeometry*> parts;
  // The reference union is built from circles at x 0, 1, ..., 10.
  for (int s = 0; s <= 10; ++s) parts.push_back(polygons_support::ToGeos(ctx, Circle(d * s / 10.0, 0, R, 360)));
  GEOSGeometry* coll = GEOSGeom_createCollection_r(ctx, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
  GEOSGeometry* ref = GEOSUnaryUnion_r(ctx, coll);
  const double perimeter = 2 * std::numbers::pi * R + 2 * d;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TObrysStruktury* o = a.Slice(i).ZiskejObrysStruktury("ITV");
    ASSERT_TRUE(o);
    ASSERT_EQ(o->PocetKrivek(), 1);
    ArrayOfRPoints K = o->Krivka(0).BodyKrivky;
    // The curve is closed here if needed, so the area and the GEOS ring see the same closed
    // polygon.
    if (!SamePointR(K.front(), K.back(), 1e-9)) K.push_back(K.front());
    EXPECT_NEAR(Area(K), std::numbers::pi * R * R + 2 * R * d, 0.02 * (std::numbers::pi * R * R + 2 * R * d));
    GEOSGeometry* g = polygons_support::ToGeos(ctx, K);
    GEOSGeometry* sym = GEOSSymDifference_r(ctx, g, ref);
    // The bound is a band 0.5 mm wide along the stadium's boundary: (2 pi 15 + 20) * 0.5, about
    // 57.1 mm^2.
    EXPECT_LE(polygons_support::GeosArea(ctx, sym), perimeter * cell);
    GEOSGeom_destroy_r(ctx, sym);
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOSGeom_destroy_r(ctx, ref);
  // The collection owns the circles in parts, so destroying it frees them as well.
  GEOSGeom_destroy_r(ctx, coll);
  GEOS_finish_r(ctx);
}
#endif

TEST(StudyItv, ExpansionAlongTheSliceAxis) {
  struct Case {
    double Lem;
    int first, last;
  } cases[] = {{1.0, 3, 5}, {2.0, 2, 6}, {4.5, 1, 7}, {100, 0, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lem);
    margin_test::Study s = Phase(10);
    for (int i = 3; i <= 5; ++i) s.Curve(i, "GTV", Circle(0, 0, 5 + i));
    // Slice 4 already holds the target: it stays as it is.
    s.Curve(4, "PTV", Circle(0, 0, 1));
    const TStructura ptv("PTV", uint8_t(TV), 0xFF, 0, true);
    s->IMRTExpanzeStruktury(ptv, c.Lem, "GTV");
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      const TObrysStruktury* o = s.Slice(i).ZiskejObrysStruktury("PTV");
      EXPECT_EQ(o != nullptr, i >= c.first && i <= c.last);
      if (!o) continue;
      // A new slice copies the nearest end of the structure. Slices below 3 get slice 3's radius
      // of 8, and slices above 5 get radius 10. The 1e-9 tolerance means the curve is copied
      // unchanged, not resized.
      const int from = std::clamp(i, 3, 5);
      const double r = i == 4 ? 1 : 5 + from;
      EXPECT_NEAR(MeanRadius(o->Krivka(0).BodyKrivky, {0, 0}), r, 1e-9);
    }
  }
}

}  // namespace
