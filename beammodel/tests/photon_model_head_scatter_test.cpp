// The head-scatter weight that the superposition of segments reads from the photon model: the
// factor of the circle with a segment's area, and -1 when the model holds no factors, which the
// superposition must treat as an error rather than as a weight.
// CTest label: photon-model
#include "beammodel/photon_model.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(PhotonModelHeadScatter, FactorOfTheSegmentCircleOrMinusOne) {
  TOzrJednotka unit(nullptr);
  photon_dose_test::ModelOptions o;
  o.hsf = photon_dose_test::HeadScatterTable();
  photon_dose_test::InstallModel(unit, o);
  const auto& model = dynamic_cast<const TModelzareniX&>(*unit.ModelSvazku_p());
  // Table points are every 5 mm: between them the factor is linear in the radius.
  for (double area : {100.0 * 100.0, 40.0 * 40.0, 5.0 * 5.0}) {
    SCOPED_TRACE(area);
    const double r = std::sqrt(area / std::numbers::pi);
    const double r0 = 5 * std::floor(r / 5), t = (r - r0) / 5;
    const double expected = (1 - t) * photon_dose_test::AnalyticHSF(r0) + t * photon_dose_test::AnalyticHSF(r0 + 5);
    EXPECT_NEAR(model.GetHSc(r), expected, 1e-12);
  }
  // The factor grows with the field: a larger segment weighs more.
  EXPECT_GT(model.GetHSc(60), model.GetHSc(10));

  TOzrJednotka bare(nullptr);
  photon_dose_test::InstallModel(bare, photon_dose_test::ModelOptions{});
  EXPECT_EQ(dynamic_cast<const TModelzareniX&>(*bare.ModelSvazku_p()).GetHSc(20), -1);
}

}  // namespace
