// The body model's voxel mask against an independent point-in-polygon oracle (GEOS) on a study of
// 40 slices with elliptical outlines that change from slice to slice.
// CTest label: body-model
#include "ct/tests/bodymodel_build_support.h"

#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/study.h"

#include <gtest/gtest.h>

#ifdef VEMRA_HAVE_GEOS
#include "geometry/tests/polygons_support.h"

#include <geos_c.h>
#endif

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace bodymodel_build_test;

// Outlines whose vertices and edges pass through voxel centres, with horizontal, vertical and
// nearly horizontal edges, holes, and rings closed only within the closing tolerance: every voxel
// of the model must equal the outline's own point-in-structure answer at the voxel centre.
TEST(BodyModelBuildOracle, BoundaryCasesEqualThePointInStructureAnswer) {
  // A fixed seed keeps the twenty random outlines the same on every run.
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> coord(-30, 30);
  // Hand-made outlines each cover one boundary case: edges through voxel centres, a slope of
  // 1e-12, a gap of 1e-4 at closing, a ring with a hole, and a self-crossing bow tie.
  std::vector<std::vector<ArrayOfRPoints>> outlines = {
      {RectOutline(-9.5, -9.5, 9.5, 9.5)},                                 // edges on centres
      {{{-10.5, -3.5}, {10.5, -3.5 + 1e-12}, {10.5, 8.5}, {-10.5, 8.5}, {-10.5, -3.5}}},  // nearly horizontal
      {{{0.5, -20.5}, {20.5, 0.5}, {0.5, 20.5}, {-19.5, 0.5}, {0.5, -20.5 + 1e-4}}},      // closed within 0.001
      {RectOutline(-20.5, -20.5, 20.5, 20.5), RectOutline(-5.5, -5.5, 5.5, 5.5)},         // a ring
      {{{-15.5, -15.5}, {15.5, 15.5}, {15.5, -15.5}, {-15.5, 15.5}, {-15.5, -15.5}}},     // bow tie
  };
  for (int r = 0; r < 20; ++r) {
    ArrayOfRPoints c;
    // Integer coordinates plus 0.5 put every vertex on a voxel centre.
    for (int i = 0; i < 7; ++i) c.push_back({coord(rng) + 0.5, coord(rng) + 0.5});  // on centres
    c.push_back(c.front());
    outlines.push_back({c});
  }
  for (size_t n = 0; n < outlines.size(); ++n) {
    SCOPED_TRACE(n);
    auto study = RectStudy({{0}, {5}, {10}}, -40, 40, -40, 40, TRectR{-40, 40, 40, -40});
    const QString body = study->Struktury_p()->IDStrukturyTelo();
    for (int32_t s = 0; s < 3; ++s) {
      TObrysStruktury* o = study->Rez(s)->ZiskejObrysStruktury(body);
      // The body outline on each of the three slices is replaced by the case's curves.
      o->Krivky_p().ClearItems();
      for (const ArrayOfRPoints& c : outlines[n]) o->PridaniKrivky(c, 0);
    }
    std::vector<int32_t> holes;
    study->KontrolaEmentalu(body, holes, {});
    ASSERT_TRUE(study->VytvorModelTela(nullptr, false));
    const TModelTela& m = *study->ModelTela_p();
    const TObrysStruktury* o = study->Rez(1)->ZiskejObrysStruktury(body);
    int64_t inside = 0;
    for (int j = 0; j < int(m.Rozmery_p().Y); ++j) {
      for (int i = 0; i < int(m.Rozmery_p().X); ++i) {
        const T3DPointR c = m.BodStreduVoxelu(i, j, 1);
        // The model only fills rows from the study box bottom up to 10 mm above its top, so the
        // expected mask is the point-in-structure answer cut to that band.
        const bool in = o->UvnitrStruktury(TPointR{c.x, c.y}) && c.y >= study->p_3DRect().LB.y && c.y <= study->p_3DRect().RT.y + 10;
        // Inside voxels carry 1000 and outside voxels 0, so the plane is compared as a mask.
        ASSERT_EQ(m.MaticeRelElHust_p()[1][size_t(j)][size_t(i)], in ? 1000 : 0) << "voxel " << i << ", " << j;
        inside += in;
      }
    }
    // Each case must have at least one voxel inside, so an all-zero model cannot pass.
    EXPECT_GT(inside, 0);
  }
}

#ifdef VEMRA_HAVE_GEOS

// A closed ellipse of n points about an off-grid centre.
ArrayOfRPoints Ellipse(double a, double b, int n, double phase) {
  ArrayOfRPoints c;
  for (int i = 0; i < n; ++i) {
    const double t = phase + 2 * std::numbers::pi * i / n;
    c.push_back({0.3137 + a * std::cos(t), -0.2718 + b * std::sin(t)});
  }
  c.push_back(c.front());
  return c;
}

double SegmentDistance(const TPointR& p, const TPointR& a, const TPointR& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  // Projects p onto the segment and clamps to its ends; a zero-length segment measures to a.
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

TEST(BodyModelBuildOracle, VoxelMaskEqualsGeosPointInPolygon) {
  constexpr int kSlices = 40;
  auto study = std::make_unique<TCTStudy>();
  const QString body = study->Struktury_p()->IDStrukturyTelo();
  std::vector<ArrayOfRPoints> outlines;
  for (int s = 0; s < kSlices; ++s) {
    // Semi-axes, spanning 24..36 by 16..24 mm, and the starting angle change with the slice, so
    // each plane is checked against a different outline.
    const ArrayOfRPoints e = Ellipse(30.0 + 6.0 * std::sin(0.37 * s), 20.0 + 4.0 * std::cos(0.23 * s), 97, 0.011 * s);
    outlines.push_back(e);
    auto rez = std::make_unique<TCTRez>(study.get());
    // Slices 2.5 mm apart give one model plane per slice, which lets plane k be compared with
    // outline k.
    rez->setSouradnice_p(2.5 * s);
    auto o = std::make_unique<TObrysStruktury>(body, true, false, std::make_unique<TVemraList>());
    o->PridaniKrivky(e, 0);
    rez->PridejObrysStruktury(o);
    // 100 × 80 pixels of 1 mm all at CT 1000, which the model stores as 1000 inside the body.
    auto m = std::make_unique<TCTMaticeObjekt>(TRectR{-50, 40, 50, -40}, TPointR{1, 1});
    for (auto& row : m->Matice) std::fill(row.begin(), row.end(), uint16_t(1000));
    rez->SetCTMatici(std::move(m), CTM_R);
    study->AddRez(std::move(rez));
  }
  ScopedWorkers w(4);
  error_output::Capture errors;
  ASSERT_TRUE(study->VytvorModelTela(nullptr, false)) << errors.all();
  const TModelTela& model = *study->ModelTela_p();
  ASSERT_EQ(model.Rozmery_p(), (T3Dim{100, 80, uint32_t(kSlices)}));  // 2.5 mm planes on the slices

  GEOSContextHandle_t ctx = GEOS_init_r();
  int64_t inside = 0, compared = 0;
  for (int k = 0; k < kSlices; ++k) {
    const ArrayOfRPoints& e = outlines[size_t(k)];
    GEOSGeometry* poly = polygons_support::ToGeos(ctx, e);
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(ctx, poly);
    for (int j = 0; j < 80; ++j) {
      for (int i = 0; i < 100; ++i) {
        const T3DPointR c = model.BodStreduVoxelu(i, j, k);
        const TPointR q{c.x, c.y};
        double nearest = 1e9;
        for (size_t s = 1; s < e.size(); ++s) nearest = std::min(nearest, SegmentDistance(q, e[s - 1], e[s]));
        // A centre on the edge has no firm inside or outside answer for either side, so the
        // comparison needs a clear margin.
        ASSERT_GT(nearest, 1e-6) << "a voxel centre lies on the outline; choose another";
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, 1, 2);
        GEOSCoordSeq_setXY_r(ctx, seq, 0, q.X, q.Y);
        GEOSGeometry* pt = GEOSGeom_createPoint_r(ctx, seq);
        const bool geosInside = GEOSPreparedContains_r(ctx, prepared, pt) == 1;
        GEOSGeom_destroy_r(ctx, pt);
        const uint16_t v = model.MaticeRelElHust_p()[size_t(k)][size_t(j)][size_t(i)];
        ASSERT_EQ(v, geosInside ? 1000 : 0) << "voxel " << i << ", " << j << ", " << k;
        inside += geosInside;
        ++compared;
      }
    }
    GEOSPreparedGeom_destroy_r(ctx, prepared);
    GEOSGeom_destroy_r(ctx, poly);
  }
  GEOS_finish_r(ctx);
  EXPECT_EQ(compared, 100 * 80 * kSlices);
  // Ellipse areas run from π·24·16 ≈ 1206 to π·36·24 ≈ 2714 mm² of 8000, about 15 % to 34 %,
  // inside the one-eighth to one-half bounds.
  EXPECT_GT(inside, compared / 8);  // the oracle saw both sides
  EXPECT_LT(inside, compared / 2);
}

#endif

}  // namespace
