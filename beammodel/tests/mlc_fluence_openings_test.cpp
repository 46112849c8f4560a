// CTest label: fluence

#include "beammodel/block_mlc_factors.h"
#include "beammodel/mlc_fluence_openings.h"

#include "beammodel/tests/fluence_test_model.h"
#include "core/error_output.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace fluence_test;

namespace {

// Stands for a distance to a leaf end that was never computed; LeafEdgeValue must treat either
// sign as fully open.
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Leaf-end profile reading ----------------------------------------------------------------

TEST(MlcFluenceOpenings, LeafEdgeValueReadsTheProfileWithinFortyMillimetres) {
  const TFunkceR prof = Profile81(LeafEnd);
  const TFunkceR none;
  const TFunkceR onePoint{{0, 5}};
  const TFunkceR shifts{{0, 2}, {100, 12}};  // 2 mm at the axis, 0.1 mm more per mm
  struct Case {
    const char* name;
    const TFunkceR* shifts;
    double d, y, expected;
  };
  // The shift is 2 + 0.1 |y| and is taken off d before the profile is read. y = -50 gives 7, so d
  // = 10 reads 3. y = 250 gives 27, beyond the table's last point at 100 mm, and 45 - 27 reads 18.
  // Past -40 the value is 1 and past +40 it is the transmission.
  const Case cases[] = {
      {"at -40", &none, -40, 0, 1},
      {"deep in the opening", &shifts, -60, 0, 1},
      {"not computed", &none, kInf, 0, 1},
      {"not computed, far side", &none, -kInf, 0, 1},
      {"beyond 40 under the leaf", &none, 41, 0, kLeafTransmission},
      {"one-point shift table is not applied", &onePoint, -19, 0, LeafEnd(-19)},
      {"shift read at |y|", &shifts, 10, -50, LeafEnd(3)},
      {"shifted back within reach", &shifts, 45, 250, LeafEnd(18)},  // shift 27 beyond the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(LeafEdgeValue(prof, *c.shifts, c.d, c.y), c.expected);
  }
  // An empty profile still gives 1 deep in the opening, but at d = 0, where it has to be read, it
  // throws.
  EXPECT_EQ(LeafEdgeValue(none, none, -50, 0), 1);
  EXPECT_THROW(LeafEdgeValue(none, none, 0, 0), EVemraError);
}

// --- Preparing the openings ------------------------------------------------------------------

TEST(MlcFluenceOpenings, EachOpeningGetsItsEquivalentSquareAndProfile) {
  // For a 100 x 40 opening: 8000 / 140 = 57.14 and sqrt(4000) = 63.25, which average to 60.2.
  // HSc_max reads HeadScatter at the radius of a circle whose area equals the square of that side.
  // Sh is 0.26 / 0.0245 = 10.61 mm, where LeafEnd reaches 0.25.
  Rig r;
  struct Case {
    TRozmeryPole F;
    double ctv;
  };
  // A 100 x 40 mm opening: the mean of 2 * 4000 / 140 and sqrt(4000); a square: its side.
  const Case cases[] = {{Field(-50, 50, 20, -20), (8000.0 / 140 + std::sqrt(4000.0)) / 2}, {Field(-25, 25, 25, -25), 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctv);
    auto L = r.Leaves(-c.F.X1, c.F.X2);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, c.F, false));
    ASSERT_EQ(L->Otvory.size(), 1u);
    const TOtvor& o = L->Otvory[0];
    EXPECT_NEAR(o.Ctv, c.ctv, 1e-9);
    EXPECT_NEAR(L->ECtv, c.ctv, 1e-9);
    EXPECT_EQ(o.FlPrfMLC, Profile81(LeafEnd));  // the model's only leaf-end profile
    EXPECT_NEAR(o.RelHSF, 1, 1e-15);            // one opening is the whole field
    EXPECT_NEAR(L->HSc_max, HeadScatter(c.ctv / std::sqrt(std::numbers::pi)), 1e-12);
    EXPECT_NEAR(o.Sh, (0.51 - 0.25) / 0.0245, 1e-9);  // where the profile falls to 25 %
    EXPECT_EQ(L->Transmise, kLeafTransmission);
    EXPECT_EQ(L->Shifts, r.model->KolekceFlPrfMLC->Shifts);
  }
}

// Closing row 20 splits the field into two openings: 100 x 50 above (ctv 68.69) and 100 x 45
// below. The whole field uses the total open area of 9500 (ctv 96.23). Each RelHSF is the
// opening's head scatter divided by the whole field's, so both come out below 1.
TEST(MlcFluenceOpenings, TwoOpeningsShareTheHeadScatterOfTheWholeField) {
  Rig r;
  auto L = r.Leaves(50, 50);
  L->TMLK.banks[0][20] = 0;  // row 20 (y from -5 to 0) closed at the axis
  L->TMLK.banks[1][20] = 0;
  ASSERT_TRUE(PripravOtvory(*r.model, *L, Field(-50, 50, 50, -50), false));
  ASSERT_EQ(L->Otvory.size(), 2u);
  const double ctv0 = L->Otvory[0].Ctv, ctv1 = L->Otvory[1].Ctv;
  EXPECT_NEAR(ctv0, (2 * 5000.0 / 150 + std::sqrt(5000.0)) / 2, 1e-9);  // 100 x 50 above
  EXPECT_NEAR(ctv1, (2 * 4500.0 / 145 + std::sqrt(4500.0)) / 2, 1e-9);  // 100 x 45 below
  EXPECT_NEAR(L->ECtv, (2 * 9500.0 / 200 + std::sqrt(9500.0)) / 2, 1e-9);
  const double whole = HeadScatter(L->ECtv / std::sqrt(std::numbers::pi));
  EXPECT_NEAR(L->Otvory[0].RelHSF, HeadScatter(ctv0 / std::sqrt(std::numbers::pi)) / whole, 1e-12);
  EXPECT_NEAR(L->Otvory[1].RelHSF, HeadScatter(ctv1 / std::sqrt(std::numbers::pi)) / whole, 1e-12);
}

TEST(MlcFluenceOpenings, SlidingWindowPreparationLoosensTheConvexityTolerance) {
  struct Case {
    bool add, backUp, slidingWindow;
    double paramKonvx;
  };
  // ParamKonvx stays 0 unless sliding-window preparation is asked for with the leaves replacing
  // the X jaws (add false). It is then 6 with a back-up jaw and 3 without one. SaS is set exactly
  // when no sliding window is asked for.
  const Case cases[] = {
      {true, false, false, 0}, {false, true, false, 0}, {true, true, true, 0},
      {false, true, true, 6},  {false, false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.add << c.backUp << c.slidingWindow);
    Rig r(c.add, c.backUp);
    auto L = r.Leaves(50, 50);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, Field(-50, 50, 50, -50), c.slidingWindow));
    EXPECT_EQ(L->ParamKonvx, c.paramKonvx);
    EXPECT_EQ(L->SaS, !c.slidingWindow);
  }
}

// With neither a separation nor a back-up jaw, a gap profile set beforehand is cleared, and HSF_DS
// and SfDS fall back to 1 and 0.
TEST(MlcFluenceOpenings, GapBetweenClosedLeaves) {
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  {
    SCOPED_TRACE("neither leaf separation nor back-up jaw");
    Rig r;
    auto L = r.Leaves(50, 50);
    L->FlPrfGap = {{0, 1}};
    ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
    EXPECT_TRUE(L->FlPrfGap.empty());
    EXPECT_EQ(L->HSF_DS, 1);
    EXPECT_EQ(L->SfDS, 0);
  }
  {
    SCOPED_TRACE("dosimetric leaf separation of 2 mm");
    Rig r(true, false, 2);
    auto L = r.Leaves(50, 50);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
    EXPECT_EQ(L->FlPrfGap, Profile81(LeafEnd));
    EXPECT_NEAR(L->HSF_DS, HeadScatter(2), 1e-12);
    // The profile takes 0.999 at -19.959 mm.
    const double tds = 2 / (2 * (0.999 - 0.51) / 0.0245);
    EXPECT_NEAR(L->Tds, tds, 1e-12);
    EXPECT_NEAR(L->SfDS, (0.51 - tds) / 0.0245, 1e-9);
    // A transmission set before stays; only its position is found again.
    auto M = r.Leaves(50, 50);
    M->Tds = 0.3;
    ASSERT_TRUE(PripravOtvory(*r.model, *M, F, false));
    EXPECT_EQ(M->Tds, 0.3);
    EXPECT_NEAR(M->SfDS, (0.51 - 0.3) / 0.0245, 1e-9);
  }
  {
    SCOPED_TRACE("back-up jaw");
    Rig r(true, true);
    auto L = r.Leaves(50, 50);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
    EXPECT_EQ(L->FlPrfGap, Profile81(LeafEnd));
    EXPECT_NEAR(L->HSF_DS, HeadScatter(8) / L->HSc_max, 1e-12);
    // Half the back-up jaw's 0.3 of the profile at the smallest gap (1 mm into the opening).
    EXPECT_NEAR(L->SfDS, (0.51 - 0.5 * 0.3 * LeafEnd(-1)) / 0.0245, 1e-9);
  }
}

TEST(MlcFluenceOpenings, LeafEndProfileFromTheStoredProfiles) {
  {
    // The extra point at 41 mm is dropped, leaving the 81 points from -40 to 40.
    SCOPED_TRACE("a single stored profile of 82 points is cut to 81");
    Rig r;
    r.model->KolekceFlPrfMLC->KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->FPrf.push_back({41, 0.02});
    auto L = r.Leaves(50, 50);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, Field(-50, 50, 50, -50), false));
    EXPECT_EQ(L->Otvory[0].FlPrfMLC, Profile81(LeafEnd));
  }
  {
    SCOPED_TRACE("below the depth of maximum the profile for that depth");
    Rig r;
    // The profile for a 10 mm square goes first in the collection. With Hm raised to 30, the 20
    // and 30 mm squares get the same profile and the 40 mm square gets a different one.
    auto narrow = std::make_unique<TFPrfMLC_B>();
    narrow->setEC(10);
    narrow->FPrf = Profile81([](double d) { return Clamp(0.5 - 0.05 * d, 0.02); });
    r.model->KolekceFlPrfMLC->KolekceFlPrfMLC.Insert(0, std::move(narrow));
    r.model->Hm = 30;
    auto profileOfSquare = [&](double side) {
      auto L = r.Leaves(side / 2, side / 2);
      EXPECT_TRUE(PripravOtvory(*r.model, *L, Field(-side / 2, side / 2, side / 2, -side / 2), false));
      EXPECT_NEAR(L->Otvory.at(0).Ctv, side, 1e-9);
      return L->Otvory.at(0).FlPrfMLC;
    };
    const TFunkceR at30 = profileOfSquare(30);
    ASSERT_EQ(at30.size(), 81u);
    EXPECT_EQ(profileOfSquare(20), at30);
    EXPECT_NE(profileOfSquare(40), at30);
    // Relative to the open side and never rising.
    EXPECT_EQ(at30.front().f, 1);
    for (size_t i = 1; i < at30.size(); ++i) EXPECT_LE(at30[i].f, at30[i - 1].f);
  }
  {
    SCOPED_TRACE("without leaf-end profiles the largest open field's jaw profile, turned");
    // Without Add the model's leaf-end profiles are not used. The X jaw profile is mirrored, the
    // transmission becomes 0.0025, and the X shifts of 1 and 2 come back with their signs flipped.
    Rig r(/*add=*/false);
    r.model->FieldEdges->Add_Shift(OsaX, {0, 1});
    r.model->FieldEdges->Add_Shift(OsaX, {100, 2});
    auto L = r.Leaves(50, 50);
    ASSERT_TRUE(PripravOtvory(*r.model, *L, Field(-50, 50, 50, -50), false));
    ASSERT_EQ(L->Otvory.size(), 1u);
    EXPECT_NEAR(L->Otvory[0].Ctv, 100, 1e-9);  // as large as the only open field
    EXPECT_EQ(L->Otvory[0].FlPrfMLC, MirrorCurveX(Profile81(XEdge)));
    EXPECT_EQ(L->Transmise, 0.0025);
    EXPECT_EQ(L->Shifts, (TFunkceR{{0, -1}, {100, -2}}));
  }
}

TEST(MlcFluenceOpenings, NoOpeningOrNoProfileFailsWithoutAnErrorLine) {
  // Captures error lines so the test can check that neither failure below writes one.
  error_output::Capture lines;
  Rig r;
  // Shut leaves leave no opening, so preparation fails and the opening list stays empty.
  auto shut = r.Leaves(0, 0);
  EXPECT_FALSE(PripravOtvory(*r.model, *shut, Field(-50, 50, 50, -50), false));
  EXPECT_TRUE(shut->Otvory.empty());
  // With the leaf-end profiles removed, an open field also fails.
  r.model->KolekceFlPrfMLC->KolekceFlPrfMLC.ClearItems();
  auto open = r.Leaves(50, 50);
  EXPECT_FALSE(PripravOtvory(*r.model, *open, Field(-50, 50, 50, -50), false));
  EXPECT_EQ(lines.count(), 0);
}

// --- MLC factor ------------------------------------------------------------------------------

TEST(MlcFluenceOpenings, MLCFactorInTheOpeningAndUnderTheLeaves) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  auto L = r.Leaves(100, 50);  // bank 2 stands at x = 50 in every row
  ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
  ASSERT_EQ(L->Otvory.size(), 1u);
  ASSERT_NEAR(L->Otvory[0].RelHSF, 1, 1e-15);
  struct Case {
    const char* name;
    TPointR P;
    double E, expected;
  };
  // The point is 2.5 mm into row 20. Far from the leaves the result is the edge factor E capped at
  // 1. At x = 40 it reads LeafEnd 10 mm into the opening. At y = 102.5 the point lies outside the
  // 200 mm the leaves span, so only E (0.4) applies.
  const Case cases[] = {
      {"far from leaf ends and corners", {0, 2.5}, 0.9, 0.9},
      {"bounded by the edge factor only below 1", {0, 2.5}, 1.2, 1},
      {"10 mm before the leaf end", {40, 2.5}, 1, LeafEnd(-10)},
      // Under the leaf, nearest a convex corner: moved by where the profile halves its value
      // at the corner's distance along y (1 / 2 at 0.41 mm).
      {"10 mm under the leaf", {60, 2.5}, 1, LeafEnd(10 + 0.01 / 0.0245)},
      {"far under the leaf", {95, 2.5}, 1, kLeafTransmission},
      {"under the Y jaw", {0, 102.5}, 0.4, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(GetMLCFactor(c.P, *L, c.E), c.expected, 1e-12);
  }
}

TEST(MlcFluenceOpenings, ClosedLeafPairReadsTheLeafSideOfItsNearestOpening) {
  // Row 20 (y from -5 to 0) closed at the axis; the point 2.5 mm from the opening above.
  const TPointR P{20, -2.5};
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  {
    SCOPED_TRACE("without back-up jaw");
    Rig r(true, false, 2);
    auto L = r.Leaves(50, 50);
    L->TMLK.banks[0][20] = 0;
    L->TMLK.banks[1][20] = 0;
    ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
    ASSERT_EQ(L->Otvory.size(), 2u);
    // The point is 2.5 mm from the opening above, on that opening's leaf side, so LeafEnd(2.5) =
    // 0.449 is scaled by that opening's RelHSF.
    EXPECT_NEAR(GetMLCFactor(P, *L, 1), L->Otvory[0].RelHSF * LeafEnd(2.5), 1e-12);
  }
  {
    SCOPED_TRACE("with back-up jaw: the gap's head scatter");
    Rig r(true, true, 2);
    auto L = r.Leaves(50, 50);
    L->TMLK.banks[0][20] = 0;
    L->TMLK.banks[1][20] = 0;
    ASSERT_TRUE(PripravOtvory(*r.model, *L, F, false));
    // The gap profile 20 mm plus SfDS under the leaf gives only its transmission.
    EXPECT_NEAR(GetMLCFactor(P, *L, 1), L->HSF_DS * LeafEnd(2.5), 1e-12);
    // With E of 0.3, below LeafEnd(2.5), the edge factor is used instead.
    EXPECT_NEAR(GetMLCFactor(P, *L, 0.3), L->HSF_DS * 0.3, 1e-12);
  }
}

TEST(MlcFluenceOpenings, ClosedPairOffTheAxisTransmitsTheGapOnlyAtItsTips) {
  // Rows 20 to 39 (y below 0) closed at x = 30; the only opening lies above y = 0, so 30 mm
  // further down its leaf side has fallen to the leaf transmission.
  Rig r(true, false, 2);
  auto L = r.Leaves(50, 50);
  for (size_t i = 20; i < 40; ++i) {
    L->TMLK.banks[0][i] = -30;
    L->TMLK.banks[1][i] = 30;
  }
  ASSERT_TRUE(PripravOtvory(*r.model, *L, Field(-50, 50, 50, -50), false));
  ASSERT_EQ(L->Otvory.size(), 1u);
  const double hs = L->Otvory[0].RelHSF;
  struct Case {
    const char* name;
    double x, expected;
  };
  // Within 0.5 mm of the closed tips at x = 30, either bank gives the gap transmission Tds
  // (0.0501). At 3 mm, or at the mirrored x of -29.5, it gives the leaf transmission. The
  // assertion keeps the two values clearly apart.
  const Case cases[] = {
      {"bank 1, 0.5 mm from the tips", 29.5, L->Tds},
      {"bank 2, 0.5 mm from the tips", 30.5, L->Tds},
      {"bank 1, 3 mm from the tips", 27, kLeafTransmission},
      {"bank 2, 3 mm from the tips", 33, kLeafTransmission},
      {"bank 1 at the tips' mirror image", -29.5, kLeafTransmission},
  };
  ASSERT_GT(L->Tds, 2 * kLeafTransmission);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(GetMLCFactor({c.x, -30.5}, *L, 1), hs * c.expected, 1e-12);
  }
}

TEST(MlcFluenceOpenings, MLCFactorWithoutOpeningsFails) {
  Rig r;
  auto L = r.Leaves(50, 50);
  // PripravOtvory was not called, so there are no openings, and -1 marks the failure.
  EXPECT_EQ(GetMLCFactor({0, 0}, *L, 1), -1);  // openings not prepared
}

}  // namespace
