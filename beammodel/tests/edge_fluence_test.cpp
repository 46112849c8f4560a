// CTest label: fluence

#include "beammodel/edge_fluence.h"

#include "beammodel/tests/fluence_test_model.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fluence_test;

namespace {

// The model's own profile set for a field, checked to exist.
std::unique_ptr<TFlPrfLP> Profiles(const Rig& r, const TRozmeryPole& RP, const TKlFiltr* W = nullptr) {
  const double a = RP.X2 - RP.X1, b = RP.Y1 - RP.Y2;
  auto LP = VytvorFlPrfLP(*r.model, RP, 2 * a * b / (a + b), W);
  EXPECT_TRUE(LP);
  return LP;
}

TEST(EdgeFluence, FortyMillimetresInsideEveryEdgeIsExactlyOne) {
  Rig r;
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  auto LP = Profiles(r, F);
  ASSERT_TRUE(LP);
  EXPECT_DOUBLE_EQ(LP->Transmise, kCollimatorTransmission);
  LP->Transmise = 1.5;  // larger than any computed value
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {-10, 0}, F, nullptr, *LP, nullptr), 1.0);
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {0, 10}, F, nullptr, *LP, nullptr), 1.0);
  // One millimetre nearer an edge the profiles count, and the transmission floor with them.
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {-11, 0}, F, nullptr, *LP, nullptr), 1.5);
}

TEST(EdgeFluence, InsideTheFieldEachEdgeReadsItsProfileAtItsShiftedDistance) {
  Rig r;
  // Shifts grow with each jaw's distance from the axis: X by 0.1, Y by 0.2 per millimetre.
  r.model->FieldEdges->Add_Shift(OsaX, {0, 0});
  r.model->FieldEdges->Add_Shift(OsaX, {100, 10});
  r.model->FieldEdges->Add_Shift(OsaY, {0, 0});
  r.model->FieldEdges->Add_Shift(OsaY, {100, 20});
  const TRozmeryPole F = Field(-10, 30, 20, -20);
  auto LP = Profiles(r, F);
  ASSERT_TRUE(LP);
  EXPECT_DOUBLE_EQ(LP->ShfX.shf1, 1);
  EXPECT_DOUBLE_EQ(LP->ShfX.shf2, 3);
  EXPECT_DOUBLE_EQ(LP->ShfY.shf1, 4);
  EXPECT_DOUBLE_EQ(LP->ShfY.shf2, 4);
  // (10, 0): 20 mm from each jaw, less 1 and 3 on the X jaws and 4 on the Y jaws.
  EXPECT_DOUBLE_EQ(GetFieldEdgeFactor(*r.model, {10, 0}, F, nullptr, *LP, nullptr),
                   XEdge(19) * XEdge(17) * YEdge(16) * YEdge(16));
}

TEST(EdgeFluence, OutsideTheFieldTheEdgeValueRunsOnAlongTheProfile) {
  Rig r;
  struct Case {
    const char* name;
    TRozmeryPole F;
    TPointR P;
    double expected;
  };
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  const Case cases[] = {
      {"near the right jaw inside", F, {45, 0}, XEdge(5)},
      // Beyond an X jaw: the edge value 0.6 sits at distance 0, the point 10 mm further out.
      {"10 mm beyond the right jaw", F, {60, 0}, XEdge(-10)},
      {"8 mm below the lower jaw", F, {0, -58}, YEdge(-8)},
      // A 10 mm wide field: the far jaw's value at the near edge (XEdge(10) = 0.85) lowers the
      // edge value to 0.51, which XEdge takes at -3.6; the point lies 3 mm further out.
      {"narrow field", Field(-5, 5, 50, -50), {8, 0}, XEdge(-6.6)},
      // Corner: both edge values (0.6 * 0.55 = 0.33), found on the X profile at -10.8, then 1.5
      // times that less the distance from the corner; the Y profile gives more.
      {"corner", F, {51, 51}, XEdge(1.5 * -10.8 - std::sqrt(2.0))},
      {"far outside", F, {300, 0}, kCollimatorTransmission},
      {"far outside a corner", F, {-200, 200}, kCollimatorTransmission},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto LP = Profiles(r, c.F);
    ASSERT_TRUE(LP);
    EXPECT_NEAR(GetFieldEdgeFactor(*r.model, c.P, c.F, nullptr, *LP, nullptr), c.expected, 1e-12);
  }
}

TEST(EdgeFluence, WithoutXJawsTheXEdgesLieAtTheLargestField) {
  Rig r(/*add=*/false);
  auto L = r.Leaves(50, 50);
  const TRozmeryPole F = Field(-50, 50, 100, -100);
  auto LP = Profiles(r, F);
  ASSERT_TRUE(LP);
  for (double x : {-360.0, -200.0, 0.0, 120.0, 360.0}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(GetFieldEdgeFactor(*r.model, {x, 55}, F, nullptr, *LP, L.get()), 1.0);
  }
  EXPECT_DOUBLE_EQ(GetFieldEdgeFactor(*r.model, {390, 55}, F, nullptr, *LP, L.get()), XEdge(10));
  // Without the leaf set the jaws count.
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {120, 55}, F, nullptr, *LP, nullptr), kCollimatorTransmission);
}

TEST(EdgeFluence, SolidWedgeReadsItsOwnEdgeProfileAcrossItAndAtOneEnd) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  struct Case {
    TPoziceKlinu position;
    TPointR P;
    double expected;
  };
  // Every point lies 10 mm inside one edge and at least 90 mm from the others.
  const Case cases[] = {
      // Turned with the field: WRight's X1 edge is WIN's Y2 edge, WLeft's is WOUT's.
      {WLeft, {-90, 0}, WedgeEdge(10)}, {WLeft, {90, 0}, XEdge(10)},
      {WRight, {-90, 0}, XEdge(10)},    {WRight, {90, 0}, WedgeEdge(10)},
      {WLeft, {0, 90}, WedgeEdge(10)},   // along the wedge the Y edges take the wedge's profile
      {WIN, {0, -90}, YEdge(10)},       {WIN, {0, 90}, WedgeEdge(10)},
      {WOUT, {0, -90}, WedgeEdge(10)},   {WOUT, {0, 90}, YEdge(10)},
      {WIN, {-90, 0}, WedgeEdge(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.position) << " at " << c.P.X << ", " << c.P.Y);
    const TKlFiltr W = Wedge(Externi, "EXT", c.position);
    auto LP = Profiles(r, F, &W);
    ASSERT_TRUE(LP);
    EXPECT_NEAR(GetFieldEdgeFactor(*r.model, c.P, F, &W, *LP, nullptr), c.expected, 1e-12);
  }
  // Dynamic and motorised wedges leave the edges to the jaws.
  const TKlFiltr Z = Wedge(Zyrawedge, "EXT", WLeft);
  auto LP = Profiles(r, F, &Z);
  ASSERT_TRUE(LP);
  EXPECT_TRUE(LP->FlPrfLW.empty());
  EXPECT_NEAR(GetFieldEdgeFactor(*r.model, {90, 0}, F, &Z, *LP, nullptr), XEdge(10), 1e-12);
}

TEST(EdgeFluence, JawProfilesAreLookedUpAtTheDepthOfMaximumButTheWedgeProfileAtTheField) {
  Rig r;
  // Two sizes of each profile set, so that the size looked up shows.
  TFPrfL_Svazek& edges = *r.model->FieldEdges;
  edges.Add_FPrfL({10, 10}, Profile81([](double d) { return 0.5 + 0.0125 * d; }),
                  Profile81([](double d) { return 0.5 + 0.0125 * d; }));
  TDataKln& K = *r.model->DataKlinu.GetDataKln("EXT");
  K.FPrfLWF.Add_FPrfL({10, 10}, Profile81([](double d) { return 0.6 + 0.01 * d; }),
                      Profile81([](double d) { return 0.6 + 0.01 * d; }));
  r.model->Hm = 30;
  const TKlFiltr W = Wedge(Externi, "EXT", WIN);
  auto LP = VytvorFlPrfLP(*r.model, Field(-10, 10, 10, -10), 20, &W);
  ASSERT_TRUE(LP);
  EXPECT_EQ(LP->LX_OF, edges.GetFlPrfL(30, OsaX));
  EXPECT_EQ(LP->LY_OF, edges.GetFlPrfL(30, OsaY));
  EXPECT_NE(LP->LX_OF, edges.GetFlPrfL(20, OsaX));
  EXPECT_EQ(LP->FlPrfLW, K.FPrfLWF.GetFlPrfL(20, OsaX));
  EXPECT_NE(LP->FlPrfLW, K.FPrfLWF.GetFlPrfL(30, OsaX));
}

TEST(EdgeFluence, MissingProfilesGiveNoProfileSetAndNoErrorLine) {
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  error_output::Capture lines;
  {
    Rig r;
    const TKlFiltr unknown = Wedge(Externi, "NONE", WIN);
    EXPECT_FALSE(VytvorFlPrfLP(*r.model, F, 100, &unknown));
    r.model->DataKlinu.GetDataKln("EXT")->FPrfLWF.Del_FPrfL(100);
    const TKlFiltr bare = Wedge(Interni, "EXT", WIN);
    EXPECT_FALSE(VytvorFlPrfLP(*r.model, F, 100, &bare));
    // A dynamic wedge needs no edge profile of its own.
    const TKlFiltr dynamic = Wedge(Dynamicky, "NONE", WIN);
    EXPECT_TRUE(VytvorFlPrfLP(*r.model, F, 100, &dynamic));
    r.model->FieldEdges->Del_FPrfL(100);
    EXPECT_FALSE(VytvorFlPrfLP(*r.model, F, 100, nullptr));
    r.model->FieldEdges.reset();
    EXPECT_FALSE(VytvorFlPrfLP(*r.model, F, 100, nullptr));
  }
  EXPECT_EQ(lines.count(), 0);
}

TEST(EdgeFluence, SolidWedgeWithoutItsProfileFails) {
  Rig r;
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  auto LP = Profiles(r, F);  // built without the wedge
  ASSERT_TRUE(LP);
  const TKlFiltr W = Wedge(Externi, "EXT", WIN);
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {45, 0}, F, &W, *LP, nullptr), -1);
  // Inside every edge by 40 mm no profile is read.
  EXPECT_EQ(GetFieldEdgeFactor(*r.model, {0, 0}, F, &W, *LP, nullptr), 1);
}

}  // namespace
