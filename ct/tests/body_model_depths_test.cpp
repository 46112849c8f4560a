// The body model's depths measured from where the ray truly crosses the surface: the axis depth
// table of the water block for several source-to-surface distances and search starts, oblique
// rays against the geometry, the crossing itself, marked material on the skin, and a walk that
// starts inside the body.
// CTest label: depths
#include "ct/body_model.h"
#include "ct/tests/water_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class BodyModelDepthsBody : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    study_ = water_block::Build().release();
    ASSERT_NE(study_->ModelTela_p(), nullptr);
  }
  static void TearDownTestSuite() {
    delete study_;
    study_ = nullptr;
  }
  static const TModelTela& Model() { return *study_->ModelTela_p(); }
  static TCTStudy* study_;
};
TCTStudy* BodyModelDepthsBody::study_ = nullptr;

// The block's surface is the plane y = 0 with water below. A focus SSD above it on the axis and
// the points 1 ... 300 mm below: every depth is the whole geometric depth, the radiological one
// too (water), whatever the sample positions' round-off. SSD 1000.0001 puts every 1 mm sample
// just short of a whole millimetre below the surface, 950.5 half-way, 1000 and 900 on it.
TEST_F(BodyModelDepthsBody, AxisDepthIsTheGeometricDepth) {
  const TModelTela& m = Model();
  for (double ssd : {1000.0, 900.0, 950.5, 1000.0001}) {
    for (int32_t oc : {0, 450, 600}) {
      SCOPED_TRACE("SSD " + std::to_string(ssd) + ", search from " + std::to_string(oc));
      const T3DPointR F{0, ssd, 0};
      std::vector<int> wrong, wrongRad;
      for (int d = 1; d <= 300; ++d) {
        const T3DPointR P{0, -double(d), 0};
        if (m.HloubkaBodu(P, F, oc) != d) wrong.push_back(d);
        if (m.RadHloubkaBodu(P, F, oc) != d) wrongRad.push_back(d);
      }
      EXPECT_TRUE(wrong.empty()) << wrong.size() << " depths wrong, first " << wrong.front() << ": "
                                 << m.HloubkaBodu({0, -double(wrong.front()), 0}, F, oc);
      EXPECT_TRUE(wrongRad.empty()) << wrongRad.size() << " radiological depths wrong, first " << wrongRad.front();
    }
  }
}

// The crossing lies on the body side of the surface, within 0.01 mm of it, on the ray; the stored
// entry (BodVstupu) stays the first 1 mm sample in the body.
TEST_F(BodyModelDepthsBody, CrossingLiesOnTheSurface) {
  const TModelTela& m = Model();
  struct Case {
    const char* what;
    T3DPointR f, p;
    double sdd;
  };
  const Case cases[] = {
      {"axis, SSD 1000.0001", {0, 1000.0001, 0}, {0, -100, 0}, 600},
      {"axis, search from 0.3 of the way", {0, 950.5, 0}, {0, -100, 0}, 0},
      {"oblique in x", {300, 1000, 0}, {-20, -80, 0}, 0},
      {"oblique in x and z", {-250, 870.3, 190}, {35, -140, -12}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const T3DPointR e = m.SurfaceCrossing(c.p, c.f, c.sdd);
    EXPECT_NE(m.RelElHust_1000_I(e), 0);
    EXPECT_LE(e.y, 0);
    EXPECT_GT(e.y, -0.01);
    // On the ray: the same fraction of the way in every coordinate.
    const double t = (c.f.y - e.y) / (c.f.y - c.p.y);
    EXPECT_NEAR(e.x, c.f.x + t * (c.p.x - c.f.x), 1e-9);
    EXPECT_NEAR(e.z, c.f.z + t * (c.p.z - c.f.z), 1e-9);
    // The first 1 mm sample in the body lies up to a millimetre below the surface.
    const T3DPointR first = m.BodVstupu(c.p, c.f, c.sdd);
    EXPECT_LE(first.y, e.y + 1e-9);
    EXPECT_GT(first.y, -1 - 1e-9);
  }
}

// Oblique rays: the depth is the length of the ray below the plane y = 0, rounded.
TEST_F(BodyModelDepthsBody, ObliqueDepthIsThePathBelowTheSurface) {
  const TModelTela& m = Model();
  int checked = 0;
  for (const T3DPointR F : {T3DPointR{400, 900, 0}, T3DPointR{-300, 1000.25, 200}, T3DPointR{123.4, 877.7, -321}}) {
    for (double x = -150; x <= 150; x += 37.5) {
      for (double depth = 0.7; depth < 280; depth += 13.3) {
        const T3DPointR P{x, -depth, 0.4 * x};
        // Only rays that enter through the top face.
        const double below = depth / (F.y + depth);
        const double cx = P.x + below * (F.x - P.x), cz = P.z + below * (F.z - P.z);
        if (std::fabs(cx) > 190 || std::fabs(cz) > 190) continue;
        const double exact = P.DistanceFrom(F) * below;
        // Half-way values round either way within the crossing's 0.01 mm.
        if (std::fabs(exact - std::floor(exact) - 0.5) < 0.02) continue;
        ++checked;
        SCOPED_TRACE(exact);
        EXPECT_EQ(m.HloubkaBodu(P, F, 0), int32_t(std::lround(exact)));
        EXPECT_EQ(m.RadHloubkaBodu(P, F, 0), int32_t(std::lround(exact)));
      }
    }
  }
  EXPECT_GT(checked, 400);
}

// 1 mm voxels, tissue 1000 in rows 0 to 29 (surface y = 30), a bolus of density 1.0 (21000) in
// rows 30 to 34 and one of density 0.5 (20500) in rows 35 to 39 in column 1 only, air above.
TModelTela BolusModel() {
  TModelTela m(T3DPointR{0, 0, 0}, T3DPointR{1, 1, 1}, T3Dim{3, 60, 3});
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 30; ++j) m.MaticeRelElHust_p()[k][j][i] = 1000;
    }
    for (int j = 30; j < 35; ++j) m.MaticeRelElHust_p()[k][j][1] = 21000;
    for (int j = 35; j < 40; ++j) m.MaticeRelElHust_p()[k][j][1] = 20500;
  }
  return m;
}

// Marked material still counts a whole millimetre at its density per 1 mm sample; the tissue
// depth below it is measured from the crossing. A walk that starts inside the body measures from
// its first sample.
TEST(BodyModelDepthsMarks, BolusOnTheSkinAndAStartInsideTheBody) {
  const TModelTela m = BolusModel();
  struct Case {
    const char* what;
    T3DPointR p, f;
    int32_t sdd, depth;
  };
  const Case cases[] = {
      // Samples at 29.3 ... 99.3: none in the bolus column 0, so 10 mm below y = 30.
      {"no bolus", {0.5, 20, 1}, {0.5, 100.3, 1}, 0, 10},
      // Five samples of 0.5 (39.3 ... 35.3) and five of 1.0 (34.3 ... 30.3): 7.5, and 10.2 mm
      // below the crossing at y = 30: 17.7.
      {"bolus of two layers", {1.5, 19.8, 1}, {1.5, 100.3, 1}, 0, 18},
      // Samples 0.4 mm further on: the same 7.5 and the same depth below the crossing.
      {"bolus, other sample offset", {1.5, 19.8, 1}, {1.5, 100.7, 1}, 0, 18},
      {"bolus, 10.6 mm of tissue", {1.5, 19.4, 1}, {1.5, 100.7, 1}, 0, 18},
      {"bolus, 11.1 mm of tissue", {1.5, 18.9, 1}, {1.5, 100.7, 1}, 0, 19},
      // From 75 mm the first sample (24.3) is tissue: 4.3 mm from it.
      {"start inside the body", {0.5, 20, 1}, {0.5, 100.3, 1}, 75, 4},
      // A point 0.4 mm below the surface: the sample past it is in the body, the depth is 0.4.
      {"just below the surface", {0.5, 29.6, 1}, {0.5, 100.3, 1}, 0, 0},
      {"0.6 mm below the surface", {0.5, 29.4, 1}, {0.5, 100.3, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.HloubkaBodu(c.p, c.f, c.sdd), c.depth);
  }
  // The radiological depth starts at the crossing: marked material outside the body is not in it.
  EXPECT_EQ(m.RadHloubkaBodu({1.5, 20, 1}, {1.5, 100.7, 1}, 0), 10);
  const T3DPointR e = m.SurfaceCrossing({1.5, 20, 1}, {1.5, 100.7, 1}, 0);
  EXPECT_LE(e.y, 30);
  EXPECT_GT(e.y, 29.99);
}

}  // namespace
