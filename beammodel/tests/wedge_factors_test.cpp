// CTest label: fluence

#include "beammodel/wedge_factors.h"

#include "beammodel/tests/fluence_test_model.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace fluence_test;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

TEST(WedgeFactors, ThicknessRisesOverHalfTheMaximumFieldAlongTheMounting) {
  TKlFiltr W = Wedge(Externi, "EXT", WIN, 60);
  EXPECT_NEAR(TloustkaKlinu(W), 259.8076211, 1e-6);
  W = Wedge(Externi, "EXT", WLeft, 45);
  EXPECT_NEAR(TloustkaKlinu(W), 100, 1e-9);
}

TEST(WedgeFactors, WithoutAWedgeTheOpenFieldFactorAtTheRoundedDistance) {
  Rig r;
  struct Case {
    TPointR P;
    double expected;
  };
  const Case cases[] = {
      {{0, 0}, OpenField(0)},    {{3, 4}, OpenField(5)},       {{0, 2.5}, OpenField(2)},
      {{0, -3.5}, OpenField(4)}, {{1000, 0}, OpenField(299)},  // beyond the table: its last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.P.X << ", " << c.P.Y);
    EXPECT_EQ(GetWedgeFactor(*r.model, nullptr, c.P, nullptr), c.expected);
  }
  r.model->OpModF.assign(10, 0.001);
  EXPECT_EQ(GetWedgeFactor(*r.model, nullptr, {0, 0}, nullptr), 0.005);
  r.model->OpModF.clear();
  EXPECT_EQ(GetWedgeFactor(*r.model, nullptr, {0, 0}, nullptr), -1);
}

TEST(WedgeFactors, SolidWedgeParameters) {
  Rig r;
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  const TKlFiltr W = Wedge(Externi, "EXT", WIN);  // 45 degrees, largest field 200 x 300
  auto R = VytvorParProVypKl(*r.model, W, F);
  ASSERT_TRUE(R);
  EXPECT_DOUBLE_EQ(R->A, -150);
  EXPECT_NEAR(R->TmaxKl, 300, 1e-9);
  EXPECT_NEAR(R->SSD_Tr, 0.7, 1e-12);
  EXPECT_NEAR(R->TgKl, 1, 1e-15);
  EXPECT_NEAR(R->cosKl, std::sqrt(0.5), 1e-15);
  // Wedge factor 0.5 through the half thickness of 150 mm.
  EXPECT_NEAR(R->MiW, std::log(2.0) / 150, 1e-15);
  // The extra path at 100 mm across: 150 * (sqrt(1.01) - 1) = 0.748 mm, tabulated in 7 steps.
  const double t = 150 * (std::sqrt(1.01) - 1);
  ASSERT_EQ(R->MiWKor.size(), 7u);
  EXPECT_EQ(R->MiWKor[0].x, 0);
  EXPECT_EQ(R->MiWKor[0].f, 1);
  EXPECT_NEAR(R->MiWKor[6].x, 6 * t / 7, 1e-12);
  EXPECT_NEAR(R->MiWKor[6].f, std::exp(-R->MiW * 6 * t / 7), 1e-15);
  EXPECT_EQ(R->FlPrfWD.front().f, AlongWedge(-200));

  TKlFiltr O = Wedge(Externi, "EXT", WOUT);
  EXPECT_DOUBLE_EQ(VytvorParProVypKl(*r.model, O, F)->A, 150);
  O.Pozice = WRight;
  O.OrientaceZ = WRight;
  EXPECT_DOUBLE_EQ(VytvorParProVypKl(*r.model, O, F)->A, -100);

  // A stored transmission table replaces the fitted attenuation.
  const TKlFiltr K = Wedge(Externi, "KOR", WIN);
  auto RK = VytvorParProVypKl(*r.model, K, F);
  ASSERT_TRUE(RK);
  EXPECT_EQ(RK->MiW, 0);
  EXPECT_EQ(RK->MiWKor, (TFunkceR{{0, 1}, {10, 0.5}}));
}

TEST(WedgeFactors, SolidAndInternalWedgeFactors) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  const TKlFiltr W = Wedge(Externi, "KOR", WIN);
  auto R = VytvorParProVypKl(*r.model, W, F);
  ASSERT_TRUE(R);
  // On the axis, and along the wedge direction through it, rays cross the wedge straight.
  EXPECT_NEAR(GetWedgeFactor(*r.model, &W, {0, 0}, R.get()), 1, 1e-15);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &W, {0, 20}, R.get()), AlongWedge(20) * OpenField(20), 1e-15);
  // 100 mm across: the ray enters at 0.85 of the way (l), 150 mm above, 85 mm across, and runs
  // sqrt(15^2 + 150^2) - 150 mm further through the wedge than the straight ray.
  const double E = std::sqrt(15.0 * 15 + 150.0 * 150) - 150;
  const double full = AlongWedge(0) * OpenField(100) * (1 - 0.05 * E);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &W, {100, 0}, R.get()), full, 1e-12);

  struct Case {
    double TF;
    double expected;
  };
  const Case cases[] = {{0, OpenField(100)}, {1, full}, {0.25, 0.75 * OpenField(100) + 0.25 * full}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TF);
    TKlFiltr I = Wedge(Interni, "KOR", WIN);
    I.TF = c.TF;
    auto RI = VytvorParProVypKl(*r.model, I, F);
    ASSERT_TRUE(RI);
    EXPECT_NEAR(GetWedgeFactor(*r.model, &I, {100, 0}, RI.get()), c.expected, 1e-12);
  }
}

TEST(WedgeFactors, NarrowSolidWedgeHasNoExtraPathToCorrect) {
  Rig r;
  TKlFiltr W = Wedge(Externi, "EXT", WIN);
  W.MaxPole = {10, 300};  // 5 mm across: the extra path at its edge is 0.002 mm
  auto R = VytvorParProVypKl(*r.model, W, Field(-50, 50, 50, -50));
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->MiWKor.empty());
  // Oblique rays further out are not corrected either (there is no table to read).
  EXPECT_NEAR(GetWedgeFactor(*r.model, &W, {100, 20}, R.get()), AlongWedge(20) * OpenField(102), 1e-15);
}

TEST(WedgeFactors, DynamicAndMotorisedWedgesUseTheirProfileDirectly) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  const TPointR P{0, 30};
  const double O = OpenField(30), p = AlongWedge(30);
  TKlFiltr D = Wedge(Dynamicky, "EXT", WIN);
  auto RD = VytvorParProVypKl(*r.model, D, F);
  ASSERT_TRUE(RD);
  EXPECT_EQ(RD->MiW, 0);
  EXPECT_EQ(RD->TgKl, 0);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &D, P, RD.get()), O * p, 1e-15);
  TKlFiltr Z = Wedge(Zyrawedge, "EXT", WIN);
  Z.TF = 0.5;
  auto RZ = VytvorParProVypKl(*r.model, Z, F);
  ASSERT_TRUE(RZ);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &Z, P, RZ.get()), O * (0.5 + 0.5 * p), 1e-15);
  // Turned left or right the profile runs along x.
  Z.Pozice = WLeft;
  RZ = VytvorParProVypKl(*r.model, Z, F);
  ASSERT_TRUE(RZ);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &Z, {30, 0}, RZ.get()), O * (0.5 + 0.5 * AlongWedge(-30)), 1e-15);
}

TEST(WedgeFactors, VirtualWedgeFitsItsAttenuationAndHardensTowardsTheThickEnd) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  const float tan60 = float(std::tan(double(1.0471976f)));
  const double tg = std::tan(kVirtualAngle * kDeg);
  TKlFiltr V = Wedge(Virtualni, "VIRT", WIN, kVirtualAngle);
  auto R = VytvorParProVypKl(*r.model, V, F);
  ASSERT_TRUE(R);
  EXPECT_NEAR(R->MiW, kVirtualMu, 1e-12);
  EXPECT_DOUBLE_EQ(R->dtg, tan60 - tg);
  const double p = std::exp(-kVirtualMu * 20 * tg / std::cos(std::atan(0.02)));
  const double expected = OpenField(20) * p * std::exp(R->MiW * 20 * (tan60 - tg) / std::cos(kVirtualAngle * kDeg));
  EXPECT_NEAR(GetWedgeFactor(*r.model, &V, {0, 20}, R.get()), expected, 1e-12);

  V.Pozice = WOUT;
  EXPECT_DOUBLE_EQ(VytvorParProVypKl(*r.model, V, F)->dtg, tg - tan60);
  V.OrientaceZ = WOUT;
  EXPECT_DOUBLE_EQ(VytvorParProVypKl(*r.model, V, F)->dtg, tan60 - tg);
  V.Pozice = WLeft;
  EXPECT_EQ(VytvorParProVypKl(*r.model, V, F)->dtg, 0);
  // A 60 degree virtual wedge is its profile.
  TKlFiltr S = Wedge(Virtualni, "VIRT", WIN, 60);
  auto RS = VytvorParProVypKl(*r.model, S, F);
  ASSERT_TRUE(RS);
  EXPECT_NEAR(GetWedgeFactor(*r.model, &S, {0, 20}, RS.get()), OpenField(20) * p, 1e-6);
}

TEST(WedgeFactors, VirtualWedgeTurnedLeftOrRightHasNoParameters) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  for (TPoziceKlinu o : {WLeft, WRight}) {
    SCOPED_TRACE(int(o));
    EXPECT_FALSE(VytvorParProVypKl(*r.model, Wedge(Virtualni, "VIRT", o, kVirtualAngle), F));
  }
}

TEST(WedgeFactors, FailuresGiveNoParametersOrMinusOneWithoutAnErrorLine) {
  Rig r;
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  error_output::Capture lines;
  EXPECT_FALSE(VytvorParProVypKl(*r.model, Wedge(Externi, "NONE", WIN), F));
  // No profile along the wedge direction: every kind reads it at each point.
  r.model->DataKlinu.GetDataKln("EXT")->FPrf_WD.ClearItems();
  EXPECT_FALSE(VytvorParProVypKl(*r.model, Wedge(Dynamicky, "EXT", WIN), F));
  // A solid wedge of angle 0 has no thickness to attenuate through.
  EXPECT_FALSE(VytvorParProVypKl(*r.model, Wedge(Externi, "KOR", WIN, 0), F));
  const TKlFiltr W = Wedge(Externi, "KOR", WIN);
  EXPECT_EQ(GetWedgeFactor(*r.model, &W, {0, 0}, nullptr), -1);
  EXPECT_EQ(lines.count(), 0);
}

}  // namespace
