// CTest label: fluence

#include "beammodel/block_mlc_factors.h"

#include "beammodel/tests/fluence_test_model.h"
#include "core/accessories.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fluence_test;

namespace {

// A closed rectangular outline.
ArrayOfRPoints Rectangle(double left, double right, double top, double bottom) {
  return {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
}

std::unique_ptr<TBlok> Block(const ArrayOfRPoints& outline, double weight, bool negative = false) {
  auto B = std::make_unique<TBlok>();
  B->Hranice = outline;
  B->VahovyFaktor = weight;
  B->Negativ = negative;
  return B;
}

TEST(BlockMlcFactors, TransmissionOfOneBlockByTheDistanceFromItsOutline) {
  Rig r;
  TVemraList blocks;
  blocks.Add(Block(Rectangle(0, 200, 100, -100), 0.8));  // covers x > 0
  struct Case {
    const char* name;
    TPointR P;
    double expected;
  };
  const double floor = BlockEdge(40);
  const Case cases[] = {
      {"50 mm in the open", {-50, 0}, 1},
      {"10 mm in the open", {-10, 0}, 0.8 * BlockEdge(-10) + 0.2},
      {"10 mm under the block", {10, 0}, 0.8 * BlockEdge(10) + 0.2},
      {"50 mm under the block", {50, 0}, 0.8 * floor + 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(GetBlockFactor(*r.model, &blocks, c.P, 1000), c.expected, 1e-12);
  }
}

TEST(BlockMlcFactors, WeightsNegativesAndOverlapsCombine) {
  Rig r;
  const TPointR under{50, 0};
  const double full = BlockEdge(40);
  TVemraList blocks;
  blocks.Add(Block(Rectangle(0, 200, 100, -100), 1));
  blocks.Add(Block(Rectangle(-100, 100, 100, -100), 0.5));  // overlaps the first at the point
  blocks.Add(Block(Rectangle(0, 200, 100, -100), 0));       // no weight: no effect anywhere
  blocks.Add(Block({}, 1));                                 // no outline: skipped
  EXPECT_NEAR(GetBlockFactor(*r.model, &blocks, under, 1000), full * (0.5 * full + 0.5), 1e-12);

  // An aperture: the material lies outside the outline.
  TVemraList aperture;
  aperture.Add(Block(Rectangle(-100, 100, 100, -100), 1, /*negative=*/true));
  EXPECT_EQ(GetBlockFactor(*r.model, &aperture, {0, 0}, 1000), 1);
  EXPECT_NEAR(GetBlockFactor(*r.model, &aperture, {110, 0}, 1000), BlockEdge(10), 1e-12);
}

TEST(BlockMlcFactors, OutlinesLieInTheTrayPlane) {
  Rig r;
  TVemraList blocks;
  blocks.Add(Block(Rectangle(0, 200, 200, -200), 1));
  // At 2000 mm the outline's edge x = 0 projects to x = 0, and a point 5 mm beside it at the
  // isocentre lies 10 mm from it in the tray plane.
  EXPECT_NEAR(GetBlockFactor(*r.model, &blocks, {5, 0}, 2000), BlockEdge(5), 1e-12);
  EXPECT_NEAR(GetBlockFactor(*r.model, &blocks, {-5, 0}, 2000), BlockEdge(-5), 1e-12);
  // The far edge x = 200 is at 100 mm here.
  EXPECT_NEAR(GetBlockFactor(*r.model, &blocks, {95, 0}, 2000), BlockEdge(5), 1e-12);
}

TEST(BlockMlcFactors, NoBlocksGiveOneAndNoBlockProfileFails) {
  Rig r;
  TVemraList empty;
  EXPECT_EQ(GetBlockFactor(*r.model, nullptr, {0, 0}, 1000), 1);
  EXPECT_EQ(GetBlockFactor(*r.model, &empty, {0, 0}, 1000), 1);
  r.model->MFBloku.reset();
  EXPECT_EQ(GetBlockFactor(*r.model, &empty, {0, 0}, 1000), -1);
}

}  // namespace
