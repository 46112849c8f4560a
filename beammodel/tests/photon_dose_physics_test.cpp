// Cross-checks of the primary and scatter dose, on the model's own fluence maps, against the
// analytic TAR the model was filled from.
// CTest label: photon-dose
#include "beammodel/field_fluence_maps.h"
#include "beammodel/tests/photon_dose_test_model.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace photon_dose_test;

namespace {

std::unique_ptr<TFluencniMapa> SquareMap(const TModelzareniX& m, double s) {
  auto map = VytvorFluencniMapu(m, TRozmeryPole{-s / 2, s / 2, s / 2, -s / 2}, nullptr, nullptr, nullptr, s < 50 ? 1 : 2);
  EXPECT_TRUE(map) << "side " << s;
  return map;
}

double Relative(double a, double b) { return std::abs(a / b - 1); }

}  // namespace

TEST(PhotonDosePhysics, AxisDoseOfA100mmFieldReproducesTheAnalyticTAR) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const auto map = SquareMap(m, 100);
  ASSERT_TRUE(map);
  // The TAR of the circle of equal area, radius 56.4 mm; the build-up region included.
  for (int h : {5, 15, 30, 50, 100, 150, 200, 300, 400}) {
    const double dose = m.PrRad(nullptr, h, {0, 0}, *map) + m.ScrRad(h, {0, 0}, 1, *map, 10);
    EXPECT_LT(Relative(dose, AnalyticTAR(h, 56.4)), 0.01) << "depth " << h;
  }
}

TEST(PhotonDosePhysics, ScatterAtTheCentreOfASquareFieldIsThatOfTheEquivalentCircle) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  // Rings 10 mm wide are sampled once, at their middle. In squares below 30 mm only the sample at
  // 5 mm lies in the field in every direction, and the next one reads the penumbra: the scatter
  // follows the ring, not the radius of the equivalent circle (measured -4.2 % and -4.3 %).
  struct Case {
    double side;
    double bound;
  };
  for (const Case& c : {Case{10, 0.05}, Case{20, 0.05}, Case{30, 0.03}, Case{40, 0.03}, Case{50, 0.03}, Case{60, 0.03},
                        Case{80, 0.03}, Case{100, 0.03}, Case{150, 0.03}, Case{200, 0.03}, Case{300, 0.03}, Case{400, 0.03}}) {
    const auto map = SquareMap(m, c.side);
    ASSERT_TRUE(map);
    for (int h : {30, 100, 250}) {
      EXPECT_LT(Relative(m.ScrRad(h, {0, 0}, 1, *map, 10), m.SAR(0.564 * c.side, h)), c.bound) << "side " << c.side << ", depth " << h;
    }
  }
}

TEST(PhotonDosePhysics, TwoPathsOfTheReferenceDepthTARAgreeForEverySide) {
  const TestBeam b = MakeBeam();
  TModelzareniX& m = b.model();
  m.VypocetTabulky_TAR_Href();
  const TFunkceR& t = m.TabTAR_Href_p();
  ASSERT_EQ(t.size(), 17u);
  for (size_t i = 1; i < t.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "side " << t[i].x);
    // The table's scatter is per unit fluence on the axis; the beam's normalisation carries that
    // fluence, and its primary is the point dose's.
    const auto map = SquareMap(m, t[i].x);
    ASSERT_TRUE(map);
    const double axis = map->NactiHodnotu({0, 0}, 0);
    const double primary = m.VypocetPrimarnihoZareni(*map, {0, 0}, 100);
    EXPECT_LT(Relative(m.VypocetTAR_Href(t[i].x, nullptr, nullptr) - primary, axis * (t[i].f - t[0].f)), 1e-12);
  }
}
