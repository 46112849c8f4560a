// The translation of a plan into the dose service's request: the grid the pencil-beam server
// fills and the density indexes of bolus voxels.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/dose_grids.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "ct/tests/water_block.h"
#include "dosecalc/dose_service_conversion.h"
#include "plan/plan.h"

using dose_service::DoseGridAxisCount;
using dose_service::GetDensityIndexes;
using dose_service::TDensityIndex;

TEST(DoseServiceConversion, GridAxisCount) {
  struct Case {
    double d, VS;
    uint32_t n;
  };
  for (const Case& c : std::initializer_list<Case>{
           {100, 3, 34}, {100, 2.5, 40}, {100, 2, 50}, {0, 2, 0}, {1, 2, 1}, {0.3, 0.1, 3}, {99.9999, 2.5, 40}}) {
    SCOPED_TRACE(testing::Message() << c.d << " / " << c.VS);
    EXPECT_EQ(DoseGridAxisCount(c.d, c.VS), c.n);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [d, VS] : {std::pair{100.0, 0.0}, {100.0, -2.0}, {100.0, nan}, {nan, 2.0}, {-1.0, 2.0}, {1e9, 1e-3}}) {
    SCOPED_TRACE(testing::Message() << d << " / " << VS);
    EXPECT_ANY_THROW(DoseGridAxisCount(d, VS));
  }
}

TEST(DoseServiceConversion, InicializaceDavkovehoPole) {
  auto study = water_block::Build();
  TOzarovaciPlan plan(study.get(), nullptr, QStringLiteral("P"), QStringLiteral("1.2.3"), _klasik, nullptr);
  const T3DRect box{{-50, -120, -30}, {50, -20, 30}};
  ASSERT_TRUE(plan.InicializaceDavkovehoPole(3, box));
  const TVoxelField* g = plan.VoxelField_p();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Dim, (T3Dim{34, 34, 20}));
  // The first node is the box corner itself, not the centre of a voxel.
  EXPECT_EQ(g->Orig.x, -50);
  EXPECT_EQ(g->Orig.y, -120);
  EXPECT_EQ(g->Orig.z, -30);
  EXPECT_EQ(g->VoxelSize, 3);
  EXPECT_TRUE(g->DoseField.empty());
  EXPECT_TRUE(g->DoseFieldExter.empty());

  // A failure leaves no grid at all, with one line.
  error_output::Capture capture;
  EXPECT_FALSE(plan.InicializaceDavkovehoPole(0, box));
  EXPECT_EQ(plan.VoxelField_p(), nullptr);
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: ", 0), 0u);
}

TEST(DoseServiceConversion, DensityIndexes) {
  // Grid from a box with LB (-10, -40, -20), 10 x 20 x 8 voxels of (2, 2, 2.5): service origin
  // (LB.x, -(LB.y + n.y s.y), -(LB.z + n.z s.z)) = (-10, 0, 0).
  const T3DPointR o{-10, 0, 0}, s{2, 2, 2.5};
  struct Case {
    T3DPointR P;
    TDensityIndex ijk;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{-9, -1, -1.25}, {0, 0, 0}},      // centre of service voxel (0, 0, 0): the plan's top corner
           {{-10, 0, 0}, {0, 0, 0}},          // the corner itself
           {{-8.5, -3.5, -5}, {0, 1, 2}},     // z rounds, x and y floor
           {{-10.5, 0.5, 0}, {-1, -1, 0}},    // outside floors below 0
           {{7, -39, -18.75}, {8, 19, 8}},    // z = 7.5 rounds half to even: 8
           {{7, -39, -16.25}, {8, 19, 6}}}) {  // 6.5 -> 6
    SCOPED_TRACE(testing::Message() << c.P.x << ", " << c.P.y << ", " << c.P.z);
    EXPECT_EQ(GetDensityIndexes(c.P, o, s), c.ijk);
  }
}
