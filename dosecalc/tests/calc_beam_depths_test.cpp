// Depths as the point-dose kernel uses them, checked as a physicist commissioning the engine in
// water would: the axis depths of beams at several SSDs, a depth dose with one build-up and one
// fall, and a flat profile at the depth of maximum.
// CTest label: calculation-beam
#include "ct/body_model.h"
#include "dosecalc/tests/calc_beam_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace calc_beam_test;

namespace {

// The water block's surface is the plane y = 0; the beams come from above.
T3DPointR Axis(double depth, double x = 0, double z = 0) { return T3DPointR{x, -depth, z}; }

// SSD 1000.0001 puts every 1 mm sample of the depth search just short of a whole millimetre
// below the surface, 950.5 half-way, 1000 and 900 on it (where round-off decides).
constexpr double kSSDs[] = {1000, 900, 950.5, 1000.0001};

class CalcBeamDepthsKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = new Rig(water_block::Build()); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static TCalBeamPtr Build(const TBeam& b) {
    rig_->plan->TypKorNaNeh = TKorekceNaNehomogenity::none;
    return TCalBeam::Create(const_cast<TBeam&>(b), 0, 0);
  }
  static Rig* rig_;
};
Rig* CalcBeamDepthsKernel::rig_ = nullptr;

std::string Ssd(double ssd) {
  std::ostringstream s;
  s.precision(10);
  s << "SSD " << ssd;
  return s.str();
}

// The depth and the radiological depth of every whole millimetre on the axis, from the beam's own
// focus and search start, is that millimetre.
TEST_F(CalcBeamDepthsKernel, AxisDepthTable) {
  for (double ssd : kSSDs) {
    SCOPED_TRACE(Ssd(ssd));
    auto b = rig_->Square(100, ssd);
    TCalBeamPtr cb = Build(*b);
    ASSERT_TRUE(cb->inicializovan);
    std::vector<int> wrong;
    for (int d = 1; d <= 300; ++d) {
      if (cb->Telo->HloubkaBodu(Axis(d), cb->Ohnisko, cb->OC) != d || cb->Telo->RadHloubkaBodu(Axis(d), cb->Ohnisko, cb->OC) != d)
        wrong.push_back(d);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 300 depths wrong, the first " << wrong.front();
  }
}

// The axis depth dose of the analytic model rises at every millimetre up to its maximum at 15 mm
// and falls at every millimetre after it.
TEST_F(CalcBeamDepthsKernel, DepthDoseRisesToOneMaximumThenFalls) {
  for (double ssd : kSSDs) {
    SCOPED_TRACE(Ssd(ssd));
    auto b = rig_->Square(100, ssd);
    TCalBeamPtr cb = Build(*b);
    ASSERT_TRUE(cb->inicializovan);
    std::vector<double> dd(301, 0);
    for (int d = 1; d <= 300; ++d) dd[size_t(d)] = cb->DoseInPoint(Axis(d));
    const size_t peak = size_t(std::max_element(dd.begin(), dd.end()) - dd.begin());
    EXPECT_EQ(peak, 15u);
    for (size_t d = 2; d <= peak; ++d) EXPECT_GT(dd[d], dd[d - 1]) << d << " mm";
    for (size_t d = peak + 1; d <= 300; ++d) EXPECT_LT(dd[d], dd[d - 1]) << d << " mm";
  }
}

// Along the 15 mm profiles of the 100 x 100 field, in-plane and cross-plane, no two points 1 mm
// apart within 80 % of the half-width differ by more than 1 %.
TEST_F(CalcBeamDepthsKernel, ProfileAtTheDepthOfMaximumIsFlat) {
  auto b = rig_->Square(100);
  TCalBeamPtr cb = Build(*b);
  ASSERT_TRUE(cb->inicializovan);
  const double depth = 15;
  const double halfWidth = 50 * (cb->Ohnisko.y + depth) / 1000;  // the field at that depth
  const int reach = int(std::floor(0.8 * halfWidth));
  for (bool inPlane : {true, false}) {
    SCOPED_TRACE(inPlane ? "in-plane" : "cross-plane");
    std::vector<double> p;
    for (int u = -reach; u <= reach; ++u) p.push_back(cb->DoseInPoint(inPlane ? Axis(depth, u) : Axis(depth, 0, u)));
    double worst = 0;
    int at = 0;
    for (size_t i = 1; i < p.size(); ++i) {
      const double step = std::fabs(p[i] / p[i - 1] - 1);
      if (step > worst) {
        worst = step;
        at = int(i) - reach;
      }
    }
    const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
    EXPECT_LE(worst, 0.01) << "largest 1 mm step " << 100 * worst << " % at " << at << " mm; the profile from "
                           << *lo / p[size_t(reach)] << " to " << *hi / p[size_t(reach)] << " of its centre";
  }
}

}  // namespace

namespace {

// Lung (density 0.25) from the surface y = 0 down to y = -20 around the axis, air above: 1 mm voxels.
TModelTela LungFromTheSurface() {
  TModelTela m(T3DPointR{-10, -20, -10}, T3DPointR{1, 1, 1}, T3Dim{21, 40, 21});
  for (int k = 0; k < 21; ++k) {
    for (int j = 0; j < 20; ++j) {
      for (int i = 0; i < 21; ++i) m.MaticeRelElHust_p()[k][j][i] = 250;
    }
  }
  return m;
}

// The Batho factor of a point in lung depends on how far below the surface it lies, not on where
// the 1 mm search samples happen to fall: the same at every SSD, and not 1, for points just over
// the 2 mm below which it is 1 and for deeper ones.
TEST(CalcBeamDepthsKernelBatho, FactorDoesNotDependOnTheSsd) {
  Rig rig(water_block::Build());
  rig.plan->TypKorNaNeh = TKorekceNaNehomogenity::GBPL;
  const TModelTela lung = LungFromTheSurface();
  for (double depth : {3.5, 4.5, 10.5, 15.2}) {
    SCOPED_TRACE(depth);
    std::vector<double> factors;
    for (double ssd : kSSDs) {
      auto b = rig.Square(100, ssd);
      TCalBeam cb(*b, 0, 0);
      ASSERT_TRUE(cb.inicializovan);
      cb.Telo = &lung;
      factors.push_back(cb.BPL(Axis(depth), 56));
      ASSERT_GT(factors.back(), 0) << Ssd(ssd);
    }
    EXPECT_NE(factors.front(), 1.0) << "below 2 mm of lung";
    for (size_t k = 1; k < factors.size(); ++k) EXPECT_NEAR(factors[k], factors.front(), 1e-12) << Ssd(kSSDs[k]);
  }
}

}  // namespace
