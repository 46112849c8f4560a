// One structure clipped by another: the exact variant curve by curve, the mask variant slice by
// slice, their refusals and failures, and both against GEOS on random shapes.
// CTest label: editing
#include "core/error_output.h"
#include "core/progress_bar.h"
#include "ct/study.h"
#include "geometry/tests/polygons_support.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

using margin_test::Polar;
using margin_test::Rect;

// Lists the ID of each curve of structure ID on the slice in curve order, or nothing if the slice
// has no such outline.
std::vector<int32_t> Ids(const TCTRez& r, const QString& ID) {
  std::vector<int32_t> ids;
  if (const TObrysStruktury* o = r.ZiskejObrysStruktury(ID)) {
    for (int32_t c = 0; c < o->PocetKrivek(); ++c) ids.push_back(o->Krivka(c).ID);
  }
  return ids;
}

// Adds the absolute area of every curve, so orientation does not matter and a curve lying inside
// another adds to the total rather than subtracting; 0 when there is no outline.
double Area(const TCTRez& r, const QString& ID) {
  double a = 0;
  if (const TObrysStruktury* o = r.ZiskejObrysStruktury(ID)) {
    for (int32_t c = 0; c < o->PocetKrivek(); ++c) a += std::fabs(polygons_support::SignedArea(o->Krivka(c).BodyKrivky));
  }
  return a;
}

// Slices 0..2 (z 0, 2, 4): structure "S" of two squares per slice, "T" a band across x 0..30.
margin_test::Study Pair() {
  // Per slice, S covers 400 + 400 = 800 and T covers 20 by 40 = 800, overlapping S's first square
  // on x 10..20, which is 200.
  margin_test::Study s(3, 0, 2);
  for (int i = 0; i < 3; ++i) {
    s.Curve(i, "S", Rect(0, 0, 20, 20));     // half inside T
    s.Curve(i, "S", Rect(100, 0, 120, 20));  // apart from T
    s.Curve(i, "T", Rect(10, -10, 30, 30));
  }
  return s;
}

TEST(StudyRestriction, FastVariantCases) {
  struct Case {
    const char* what;
    uint8_t typ;
    std::vector<int32_t> CRS;
    std::vector<int32_t> ids0, ids1;  // IDs of S on slices 0 and 1 after
    // Worked areas: intersection leaves 10 by 20 = 200; difference leaves 200 of the near square
    // plus the far 400; union makes the near square and T into 1000, plus the far 400.
    double area0;
  } cases[] = {
      {"intersection, every slice: the far curve is deleted, the next still clipped", 2, {}, {1}, {1}, 200},
      {"difference: the far curve stays", 3, {}, {1, 2}, {1, 2}, 600},
      {"union: the far curve stays, the near one grows", 1, {}, {1, 2}, {1, 2}, 400 + 800 + 400 - 200},
      {"only slice 1", 2, {1}, {1, 2}, {1}, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    margin_test::Study s = Pair();
    // An empty CRS works on every slice; {1} changes slice 1 only, so slice 0 keeps both curves
    // and 800.
    s->OmezeniStrukturyStrukturou_FAST(c.typ, "S", "T", c.CRS);
    EXPECT_EQ(Ids(s.Slice(0), "S"), c.ids0);
    EXPECT_EQ(Ids(s.Slice(1), "S"), c.ids1);
    EXPECT_NEAR(Area(s.Slice(0), "S"), c.area0, 1e-6);
    // T is 20 by 40 = 800 and must come out unchanged from any operation.
    EXPECT_NEAR(Area(s.Slice(2), "T"), 800, 1e-9);  // structure 2 untouched
  }
}

TEST(StudyRestriction, FastVariantSeveralCurvesOfStructureTwo) {
  struct Case {
    const char* what;
    uint8_t typ;
    std::vector<int32_t> ids;
    double area;
  } cases[] = {
      {"intersection keeps both pieces", 2, {1, 2}, 2 * 10 * 40},
      {"difference removes both parts", 3, {1}, 60 * 40 - 2 * 10 * 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    margin_test::Study s(1, 0, 2);
    // T's two bands cover x 0..10 and x 50..60 of the 60 by 40 S, so the intersection keeps two 10
    // by 40 pieces and the difference keeps the 40 by 40 middle as one curve.
    s.Curve(0, "S", Rect(0, 0, 60, 40));
    s.Curve(0, "T", Rect(-5, -5, 10, 45));
    s.Curve(0, "T", Rect(50, -5, 65, 45));
    // Structure 2's second curve, though marked inner, still clips as part of T.
    s.Slice(0).ZiskejObrysStruktury("T")->Krivka(1).setVnitrniKr_p(true);  // counts all the same
    s->OmezeniStrukturyStrukturou_FAST(c.typ, "S", "T", {});
    EXPECT_EQ(Ids(s.Slice(0), "S"), c.ids);
    EXPECT_NEAR(Area(s.Slice(0), "S"), c.area, 1e-6);
  }
  // A curve wholly inside structure 2 is removed by the difference, not kept.
  margin_test::Study s(1, 0, 2);
  s.Curve(0, "S", Rect(0, 0, 10, 10));
  s.Curve(0, "S", Rect(50, 0, 60, 10));
  s.Curve(0, "T", Rect(-5, -5, 15, 15));
  // The first square lies wholly inside T and goes; the far square keeps its ID 2 rather than
  // being renumbered.
  s->OmezeniStrukturyStrukturou_FAST(3, "S", "T", {});
  EXPECT_EQ(Ids(s.Slice(0), "S"), std::vector<int32_t>{2});
}

TEST(StudyRestriction, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    uint8_t typ;
    QString id1, id2;
    std::vector<int32_t> CRS;
    int lines;
  } cases[] = {
      {"Typ 0", 0, "S", "T", {}, 1},
      {"Typ 4", 4, "S", "T", {}, 1},
      {"CRS beyond the slices", 2, "S", "T", {0, 3}, 1},
      {"negative CRS", 2, "S", "T", {-1}, 1},
      {"no structure 1", 2, "X", "T", {}, 0},
      {"no structure 2 (fast)", 2, "S", "X", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    margin_test::Study s = Pair();
    error_output::Capture cap;
    s->OmezeniStrukturyStrukturou_FAST(c.typ, c.id1, c.id2, c.CRS);
    EXPECT_EQ(cap.count(), c.lines);
    if (c.lines) { EXPECT_NE(cap.line(0).find("Class: TCTStudy, Procedure: OmezeniStrukturyStrukturou; Error: "), std::string::npos); }
    EXPECT_EQ(Ids(s.Slice(0), "S"), (std::vector<int32_t>{1, 2}));
    EXPECT_NEAR(Area(s.Slice(0), "S"), 800, 1e-9);
    // The slow variant re-outlines S even where structure 2 is absent, so the "X" row would change
    // S and is left out.
    if (c.id2 == "X") continue;  // the slow variant re-outlines without structure 2
    TProgressBar pb;
    pb.setMax(37);
    // The slow variant logs under a different procedure name, spelled with a lowercase
    // "procedure", and must leave the progress bar maximum as set.
    s->OmezeniStrukturyStrukturou_SLOW(c.typ, c.id1, c.id2, c.CRS, &pb);
    EXPECT_EQ(cap.count(), 2 * c.lines);
    if (c.lines) { EXPECT_NE(cap.line(1).find("Class: TCTStudy, procedure: OmezeniStrukturyStrukturouII; Error: "), std::string::npos); }
    EXPECT_EQ(pb.Max(), 37);
    EXPECT_NEAR(Area(s.Slice(0), "S"), 800, 1e-9);
  }
}

TEST(StudyRestriction, SlowVariantCases) {
  // Without structure 2 on a slice: re-outlined and smoothed, numbered from 1.
  {
    margin_test::Study s(2, 0, 2);
    s.Curve(0, "S", Rect(0, 0, 40, 40));
    s.Curve(0, "S", Rect(100, 0, 130, 30));
    // ID 5 is set so the renumbering from 1 is visible; the second slice's squares are 0.75 and
    // 0.5 wide and both vanish.
    s.Slice(0).ZiskejObrysStruktury("S")->Krivka(0).setID_p(5);
    s.Curve(1, "S", Rect(1, 1, 1.75, 1.75));  // 3 mm round: dropped
    s.Curve(1, "S", Rect(5, 5, 5.5, 5.5));
    TProgressBar pb;
    pb.setMax(50);
    s->OmezeniStrukturyStrukturou_SLOW(2, "S", "T", {}, &pb);
    EXPECT_EQ(pb.Max(), 50);
    std::vector<int32_t> ids = Ids(s.Slice(0), "S");
    // The order of re-outlined curves is not fixed, so the IDs are sorted before comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
    // The tolerance of 50 (2 percent of 2500) absorbs the shape change from re-outlining and
    // smoothing.
    EXPECT_NEAR(Area(s.Slice(0), "S"), 1600 + 900, 0.02 * 2500);
    EXPECT_TRUE(Ids(s.Slice(1), "S").empty());
  }
  // Intersection and difference on one slice; slice 1 not selected stays.
  for (const uint8_t typ : {uint8_t(2), uint8_t(3)}) {
    SCOPED_TRACE(int(typ));
    margin_test::Study s = Pair();
    // A null progress bar is accepted; only slice 0 is worked, with a tolerance of 30 (5 percent
    // of 600), while slice 1 stays exactly 800.
    s->OmezeniStrukturyStrukturou_SLOW(typ, "S", "T", {0}, nullptr);
    EXPECT_NEAR(Area(s.Slice(0), "S"), typ == 2 ? 200 : 600, 0.05 * 600);
    EXPECT_NEAR(Area(s.Slice(1), "S"), 800, 1e-9);
  }
}

#ifdef VEMRA_HAVE_GEOS
// Random star-shaped curves of structure 1 against one to three curves of structure 2: each
// slice's result equals GEOS's with the union of structure 2.
TEST(StudyRestriction, AgainstGeos) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  // The fixed seed makes all 80 draws the same on every run.
  std::mt19937 rng(59);
  std::uniform_real_distribution<double> at(-20, 20);
  int checked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    for (const uint8_t typ : {uint8_t(2), uint8_t(3)}) {
      const ArrayOfRPoints S1 = polygons_support::RandomStarPolygon(rng, {0, 0}, 24, 15, 30);
      std::vector<ArrayOfRPoints> S2;
      const int m = 1 + trial % 3;
      // Structure 2 gets one to three curves by trial, centred anywhere within plus or minus 40.
      for (int k = 0; k < m; ++k) S2.push_back(polygons_support::RandomStarPolygon(rng, {at(rng) * 2, at(rng) * 2}, 16, 5, 18));
      GEOSGeometry* a = polygons_support::ToGeos(ctx, S1);
      std::vector<GEOSGeometry*> parts;
      bool hole = false;
      for (const auto& c : S2) {
        GEOSGeometry* g = polygons_support::ToGeos(ctx, c);
        // If S1 wholly contains some curve of T, the difference would have a hole, so the draw is
        // flagged.
        hole = hole || GEOSContains_r(ctx, a, g) == 1;
        parts.push_back(g);
      }
      // GEOS takes ownership of the parts in the collection, so they are freed with it; the unary
      // union merges T's curves as one region.
      GEOSGeometry* coll = GEOSGeom_createCollection_r(ctx, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
      GEOSGeometry* b = GEOSUnaryUnion_r(ctx, coll);
      GEOSGeometry* ref = typ == 2 ? GEOSIntersection_r(ctx, a, b) : GEOSDifference_r(ctx, a, b);
      // A list of curves cannot hold a hole: leave such draws out.
      bool refHasHole = false;
      for (int p = 0; p < GEOSGetNumGeometries_r(ctx, ref); ++p) {
        refHasHole = refHasHole || GEOSGetNumInteriorRings_r(ctx, GEOSGetGeometryN_r(ctx, ref, p)) > 0;
      }
      if (!hole && !refHasHole) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " typ " << int(typ));
        margin_test::Study s(1, 0, 2);
        s.Curve(0, "S", S1);
        for (const auto& c : S2) s.Curve(0, "T", c);
        s->OmezeniStrukturyStrukturou_FAST(typ, "S", "T", {});
        const double refArea = polygons_support::GeosArea(ctx, ref);
        int refPieces = 0;
        // Only pieces with positive area are counted, to match the number of curves the study
        // keeps.
        for (int p = 0; p < GEOSGetNumGeometries_r(ctx, ref); ++p) {
          if (polygons_support::GeosArea(ctx, GEOSGetGeometryN_r(ctx, ref, p)) > 0) ++refPieces;
        }
        // The area tolerance is relative to the reference, with a floor of 1e-6 for small results.
        EXPECT_NEAR(Area(s.Slice(0), "S"), refArea, 1e-6 * std::max(1.0, refArea));
        EXPECT_EQ(int(Ids(s.Slice(0), "S").size()), refPieces);
        ++checked;
      }
      GEOSGeom_destroy_r(ctx, ref);
      GEOSGeom_destroy_r(ctx, b);
      GEOSGeom_destroy_r(ctx, coll);
      GEOSGeom_destroy_r(ctx, a);
    }
  }
  // At least 41 of the 80 draws must pass the hole filter, so most comparisons are actually run.
  EXPECT_GT(checked, 40);
  GEOS_finish_r(ctx);
}
#endif

}  // namespace
