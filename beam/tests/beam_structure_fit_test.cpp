// Leaves, jaws and aperture blocks fitted to an outline, and the jaws across the leaves set to
// one curve's extent.
// CTest label: sequencers
#include "beam/tests/step_shoot_support.h"
#include "geometry/tests/polygons_support.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "geometry/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Linac;

constexpr double kPi = std::numbers::pi;

ArrayOfRPoints Circle(double r, double cx = 0, double cy = 0, int n = 3600) {
  ArrayOfRPoints c;
  for (int k = 0; k < n; ++k) c.push_back({cx + r * std::cos(2 * kPi * k / n), cy + r * std::sin(2 * kPi * k / n)});
  c.push_back(c.front());
  return c;
}

Linac Ostrel() { return step_shoot_test::Make(default_linacs::OstrelHD(), {100, 100, 100, 100}); }

// Half the chord of a circle of radius r at distance y from its centre; 0 beyond it.
double HalfChord(double r, double y) { return std::fabs(y) < r ? std::sqrt(r * r - y * y) : 0.0; }

struct Band {
  double nearer, farther, centre;  // distances of the band's lines from the axis
};

Band BandOf(const TBeam& b, int32_t i) {
  const double d = b.MLeaf->VzdalenostListku(i), w = b.MLeaf->MLC->GetSirkaListku(i);
  const double inner = d < 0 ? d + w : d - w;
  const double a = std::fabs(d), c = std::fabs(inner);
  return {std::min(a, c), std::max(a, c), std::fabs(d < 0 ? d + w / 2 : d - w / 2)};
}

TEST(BeamStructureFit, CircleOnTheAxisByEachConformingRule) {
  // The 5 mm leaves travelling along X, and the 7.175 mm leaves travelling along Y.
  for (bool yTravel : {false, true})
  for (int typ : {1, 2, 3, 0}) {
    SCOPED_TRACE(testing::Message() << (yTravel ? "Y-travel, " : "X-travel, ") << typ);
    Linac l = yTravel ? step_shoot_test::Make(default_linacs::Calvaro(), {100, 100, 100, 100}) : Ostrel();
    TBeam& b = *l.beam;
    error_output::Capture cap;
    b.MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{Circle(40)}, typ, 0, 1, -1);
    EXPECT_EQ(cap.count(), 0) << cap.all();
    const double m = b.MLeaf->MLC->MinMezera;
    for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i) {
      SCOPED_TRACE(i);
      const Band band = BandOf(b, i);
      double want = 0;
      if (typ == 2) want = HalfChord(40, band.nearer);
      if (typ == 3) want = band.farther < 40 ? HalfChord(40, band.farther) : 0;
      if (typ == 1) want = HalfChord(40, band.centre) > 0 ? HalfChord(40, band.centre) : HalfChord(40, band.nearer);
      const double b0 = b.MLeaf->TMLK.banks[0][size_t(i)], b1 = b.MLeaf->TMLK.banks[1][size_t(i)];
      if (typ == 3 && band.farther == 40) continue;  // tangent to the outline
      if (want > 0) {
        EXPECT_NEAR(b0, want, 0.05);
        EXPECT_NEAR(b1, want, 0.05);
      } else {
        EXPECT_NEAR(b0 + b1, m, 1e-9);  // closed with the minimum gap
      }
    }
  }
}

TEST(BeamStructureFit, MarginGrowsTheOutlineAndNoMarginKeepsIt) {
  for (double lem : {0.0, 5.0}) {
    SCOPED_TRACE(lem);
    Linac l = Ostrel();
    TBeam& b = *l.beam;
    b.MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{Circle(40)}, 2, lem, 1, -1);
    // The pair just above the axis: its inner edge lies on the axis.
    EXPECT_NEAR(b.MLeaf->TMLK.banks[1][40], 40 + lem, 0.3);
  }
}

TEST(BeamStructureFit, CollimatorAngleTurnsTheCurvesFirst) {
  const double a = 30 * kPi / 180;
  ArrayOfRPoints rect = {{-40, -10}, {40, -10}, {40, 10}, {-40, 10}, {-40, -10}};
  // The same outline turned by hand into the collimator frame, fitted at collimator angle 0.
  ArrayOfRPoints turned;
  for (const TPointR& p : rect) {
    const TPointR r = RotatePoint2D(a, {0, 0}, {p.X, -p.Y});
    turned.push_back({r.X, -r.Y});
  }
  Linac l1 = Ostrel(), l2 = Ostrel();
  l1.beam->Kolimace.Uhel = a;
  l1.beam->MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{rect}, 2, 0, 1, -1);
  l2.beam->MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{turned}, 2, 0, 1, -1);
  EXPECT_EQ(l1.beam->MLeaf->TMLK.banks[0], l2.beam->MLeaf->TMLK.banks[0]);
  EXPECT_EQ(l1.beam->MLeaf->TMLK.banks[1], l2.beam->MLeaf->TMLK.banks[1]);
  // A turned rectangle opens more rows than the rectangle would.
  int open = 0;
  for (int32_t i = 0; i < 80; ++i) open += l1.beam->MLeaf->TMLK.banks[0][size_t(i)] + l1.beam->MLeaf->TMLK.banks[1][size_t(i)] > 6;
  EXPECT_GT(open, 4);
}

TEST(BeamStructureFit, WithoutMlcTheJawsFitTheOutline) {
  struct Case {
    TTvar tvar;
    TClona clona;
    ArrayOfRPoints curve;
    double F;
    TRozmeryPole want;
  } cases[] = {
      {_symetricke, asymetricka, Circle(40), 1, {40, 40, 40, 40}},
      {_symetricke, asymetricka, Circle(40, 10, 0), 2, {25, 25, 20, 20}},
      {_asymetricke, asymetricka, Circle(40, 10, 5), 1, {30, 50, 45, 35}},  // y turned over
      {_asymetricke, X_asymetricka, Circle(40, 10, 5), 1, {30, 50, 45, 45}},
      {_asymetricke, Y_asymetricka, Circle(40, 10, 5), 1, {50, 50, 45, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.tvar) << " " << int(c.clona) << " F " << c.F);
    Linac l = Ostrel();
    TBeam& b = *l.beam;
    b.UvolniMLC();
    b.Tvar = c.tvar;
    b.OzrJed->Clona = c.clona;
    b.MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{c.curve}, 2, 0, c.F, -1);
    const TRozmeryPole& r = b.Kolimace.Rozmer;
    EXPECT_NEAR(r.X1, c.want.X1, 1e-6);
    EXPECT_NEAR(r.X2, c.want.X2, 1e-6);
    EXPECT_NEAR(r.Y1, c.want.Y1, 1e-6);
    EXPECT_NEAR(r.Y2, c.want.Y2, 1e-6);
  }
}

class BeamStructureFitBlock : public testing::Test {
 protected:
  void SetUp() override { QuietDesktop().Reset(); }
  void TearDown() override { QuietDesktop().Reset(); }
};

TEST_F(BeamStructureFitBlock, WithoutTrayDistanceTheBeamLosesItsBlocks) {
  Linac l = Ostrel();
  TBeam& b = *l.beam;
  b.OzrJed->OBT = 0;
  b.Blocks = std::make_unique<TBlocks>();
  b.MLC_Bloky_PodleStruktury(false, D2ArrayOfRPoints{Circle(40)}, 2, 0, 1, -1);
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(231));
  EXPECT_EQ(b.Blocks, nullptr);
}

TEST_F(BeamStructureFitBlock, CurvesBecomeApertureBlocksAndAnExistingApertureIsAskedFor) {
  Linac l = Ostrel();
  TBeam& b = *l.beam;
  b.OzrJed->OBT = 600;
  b.Kolimace.Uhel = kPi / 2;
  const ArrayOfRPoints square = {{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  const ArrayOfRPoints triangle = {{0, 0}, {5, 0}, {0, 5}};
  b.MLC_Bloky_PodleStruktury(false, D2ArrayOfRPoints{square, triangle}, 2, 0, 2, -1);
  EXPECT_TRUE(QuietDesktop().messages().empty());
  ASSERT_NE(b.Blocks, nullptr);
  EXPECT_EQ(b.Blocks->SBD, 600);
  ASSERT_EQ(b.Blocks->PocetBloku(), 1);
  const TBlok& blok = *b.Blocks->GetBlok(0);
  EXPECT_TRUE(blok.Negativ);
  EXPECT_EQ(blok.VahovyFaktor, 1.0);
  ASSERT_EQ(blok.Hranice.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const TPointR r = RotatePoint2D(-kPi / 2, {0, 0}, square[k]);
    EXPECT_NEAR(blok.Hranice[k].X, r.X / 2, 1e-9);
    EXPECT_NEAR(blok.Hranice[k].Y, r.Y / 2, 1e-9);
  }
  // No keeps the aperture and adds nothing.
  QuietDesktop().ScriptAnswers({kAnswerNo});
  b.MLC_Bloky_PodleStruktury(false, D2ArrayOfRPoints{Circle(30)}, 2, 0, 1, -1);
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(232));
  ASSERT_EQ(b.Blocks->PocetBloku(), 1);
  EXPECT_EQ(b.Blocks->GetBlok(0)->Hranice.size(), 4u);
  // Yes replaces it.
  QuietDesktop().ScriptAnswers({kAnswerYes});
  b.MLC_Bloky_PodleStruktury(false, D2ArrayOfRPoints{Circle(30)}, 2, 0, 1, -1);
  ASSERT_EQ(b.Blocks->PocetBloku(), 1);
  EXPECT_EQ(b.Blocks->GetBlok(0)->Hranice.size(), Circle(30).size());
  // Replacing it with curves too short for a block leaves no block set.
  QuietDesktop().ScriptAnswers({kAnswerYes});
  b.MLC_Bloky_PodleStruktury(false, D2ArrayOfRPoints{triangle}, 2, 0, 1, -1);
  EXPECT_EQ(b.Blocks, nullptr);
}

TEST(BeamStructureFit, BadInputChangesNothing) {
  Linac l = Ostrel();
  TBeam& b = *l.beam;
  const PTMLK before = b.MLeaf->TMLK;
  const TRozmeryPole jaws = b.Kolimace.Rozmer;
  {
    // A beam without beam's-eye view writes its line.
    error_output::Capture cap;
    b.MLC_Bloky_PodleStruktury(true, QStringLiteral("PTV"), 2, 0, 1, -1);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0).rfind("Unit: TBeam, method: MLC_Bloky_PodleStruktury; Error: ", 0), 0u);
  }
  {
    error_output::Capture cap;
    b.MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{}, 2, 0, 1, -1);  // no curves
    b.LamelyDleStruktury({{0, 0}, {10, 10}}, 0, 1);                   // too few points
    EXPECT_EQ(cap.count(), 0);
  }
  EXPECT_EQ(b.MLeaf->TMLK.banks[0], before.banks[0]);
  EXPECT_EQ(b.MLeaf->TMLK.banks[1], before.banks[1]);
  EXPECT_EQ(b.Kolimace.Rozmer.Y1, jaws.Y1);
  EXPECT_EQ(b.Kolimace.Rozmer.X1, jaws.X1);
  b.UvolniMLC();
  b.LamelyDleStruktury({{0, -10}, {10, 10}, {0, 20}}, 0, 1);  // no leaf set
  EXPECT_EQ(b.Kolimace.Rozmer.Y1, jaws.Y1);
}

TEST(BeamStructureFit, JawsAcrossTheLeavesFollowTheCurve) {
  // MaxPole 400 x 400: M = 200. The reach across the leaves comes from Presah.
  struct Case {
    TOsa axis;
    double reach;
    double lo, hi;  // the curve's extent across the leaves
    double lem, F;
    double fedByMax, fedByMin;
  } cases[] = {
      {OsaX, 0, -20, 30, 0, 1, 30, 20},
      {OsaX, 0, -20, 30, 5, 2, 20, 15},
      {OsaX, 0, -300, 300, 0, 1, 200, 200},  // limited to half the largest field
      {OsaX, 10, 20, 30, 0, 1, 30, -10},     // wholly on one side: the jaw crosses by the reach
      {OsaX, 50, 20, 30, 0, 1, 30, -20},     // ... or less, to the outline
      {OsaX, -5, 20, 30, 0, 1, 30, 5},       // cannot reach the centre line
      {OsaY, 10, -40, -30, 0, 1, -10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.axis == OsaX ? "X" : "Y") << " " << c.lo << ".." << c.hi << " R " << c.reach);
    Linac l = Ostrel();
    TBeam& b = *l.beam;
    b.MLeaf->MLC->Axis = c.axis;
    b.OzrJed->MultileafCol = false;
    b.OzrJed->Presah = {c.reach, c.reach};
    const TRozmeryPole before = b.Kolimace.Rozmer;
    ArrayOfRPoints k;
    for (double v : {c.lo, c.hi, (c.lo + c.hi) / 2}) k.push_back(c.axis == OsaX ? TPointR{7, v} : TPointR{v, 7});
    b.LamelyDleStruktury(k, c.lem, c.F);
    const TRozmeryPole& r = b.Kolimace.Rozmer;
    if (c.axis == OsaX) {
      EXPECT_NEAR(r.Y1, c.fedByMax, 1e-9);
      EXPECT_NEAR(r.Y2, c.fedByMin, 1e-9);
      EXPECT_EQ(r.X1, before.X1);
      EXPECT_EQ(r.X2, before.X2);
    } else {
      EXPECT_NEAR(r.X2, c.fedByMax, 1e-9);
      EXPECT_NEAR(r.X1, c.fedByMin, 1e-9);
      EXPECT_EQ(r.Y1, before.Y1);
      EXPECT_EQ(r.Y2, before.Y2);
    }
  }
}

#ifdef VEMRA_HAVE_GEOS
// An ellipse of 72 points: convex, at a random place, size and turn.
ArrayOfRPoints RandomConvex(std::mt19937& rng) {
  std::uniform_real_distribution<double> centre(-12, 12), radius(18, 55), turn(0, kPi);
  const double cx = centre(rng), cy = centre(rng), a = radius(rng), b = radius(rng), t = turn(rng);
  ArrayOfRPoints c;
  for (int k = 0; k < 72; ++k) {
    const double u = 2 * kPi * k / 72;
    const double x = a * std::cos(u), y = b * std::sin(u);
    c.push_back({cx + x * std::cos(t) - y * std::sin(t), cy + x * std::sin(t) + y * std::cos(t)});
  }
  c.push_back(c.front());
  return c;
}

// The fitted leaves checked against the outline by GEOS. The leaves' opening (the MLC outline,
// drawn at collimator angle 0) is compared with the outline turned back by the collimator angle
// (as aperture blocks are) and taken to the isocentre plane. Fitted by the intersection rule the
// opening lies within the outline; by the union rule it covers the outline's chord along each of
// the three sample lines of every row.
TEST(BeamStructureFit, FittedLeavesAgainstTheOutlineByGeos) {
  // Leaf rows and positions pass through single precision: a few ulps at 100 mm.
  constexpr double kSingle = 1e-4;
  GEOSContextHandle_t ctx = GEOS_init_r();
  std::mt19937 rng(20261214u);
  struct Unit {
    const char* name;
    std::unique_ptr<TXOzarovac> (*make)();
  } units[] = {{"X-travel", &default_linacs::OstrelHD}, {"Y-travel", &default_linacs::Calvaro}};
  for (const Unit& u : units)
    for (double deg : {0.0, 30.0})
      for (double F : {1.0, 1.25})
        for (int trial = 0; trial < 12; ++trial) {
          const ArrayOfRPoints outline = RandomConvex(rng);
          for (int typ : {2, 3}) {
            SCOPED_TRACE(testing::Message() << u.name << ", collimator " << deg << ", F " << F << ", trial " << trial
                                            << ", rule " << typ);
            Linac l = step_shoot_test::Make(u.make(), {100, 100, 100, 100});
            TBeam& b = *l.beam;
            // Jaws that may cross the axis, so that an outline off the axis is not widened to it.
            b.OzrJed->Presah = {60, 60};
            b.Kolimace.Uhel = deg * kPi / 180;
            error_output::Capture cap;
            b.MLC_Bloky_PodleStruktury(true, D2ArrayOfRPoints{outline}, typ, 0, F, -1);
            ASSERT_EQ(cap.count(), 0) << cap.all();
            const TMLC& mlc = *b.MLeaf->MLC;
            const bool yTravel = mlc.Axis == OsaY;
            // The opening of the fitted leaves: each open pair's strip between its tips, taken to
            // the view as the MLC outline is (y mirrored; leaves along Y have their rows along the
            // view's x, row 0 on the X1 side, and bank 0 on the Y1 side). The jaws fitted to the
            // leaves cover every open pair whole.
            auto toView = [&](double u, double v) { return yTravel ? TPointR{v, -u} : TPointR{u, -v}; };
            GEOSGeometry* gOpen = nullptr;
            double strips = 0;
            for (int32_t i = 0; i < mlc.NumberOfLeafs; ++i) {
              const double b0 = b.MLeaf->TMLK.banks[0][size_t(i)], b1 = b.MLeaf->TMLK.banks[1][size_t(i)];
              if (!(b0 + b1 > mlc.MinMezera + 0.001)) continue;
              const double d = b.MLeaf->VzdalenostListku(i), w = mlc.GetSirkaListku(i);
              const double lo = d < 0 ? d : d - w, hi = lo + w;
              strips += (b0 + b1) * w;
              GEOSGeometry* r = polygons_support::ToGeos(
                  ctx, {toView(-b0, lo), toView(b1, lo), toView(b1, hi), toView(-b0, hi), toView(-b0, lo)});
              if (!gOpen) {
                gOpen = r;
                continue;
              }
              GEOSGeometry* u2 = GEOSUnion_r(ctx, gOpen, r);
              GEOSGeom_destroy_r(ctx, gOpen);
              GEOSGeom_destroy_r(ctx, r);
              gOpen = u2;
            }
            ASSERT_NE(gOpen, nullptr);
            {
              // The MLC outline is that opening, on both axes.
              double area = 0;
              const ArrayOfRPoints outlineOfLeaves = b.ObrysMLC_IMRT(false, -1, area);
              EXPECT_GE(outlineOfLeaves.size(), 5u);
              EXPECT_NEAR(area, strips, 1e-3);
              EXPECT_NEAR(polygons_support::GeosArea(ctx, gOpen), strips, 1e-3);
              GEOSGeometry* gLeaves = polygons_support::ToGeos(ctx, outlineOfLeaves);
              GEOSGeometry* apart = GEOSSymDifference_r(ctx, gLeaves, gOpen);
              EXPECT_NEAR(polygons_support::GeosArea(ctx, apart), 0, 1e-3);
              GEOSGeom_destroy_r(ctx, apart);
              GEOSGeom_destroy_r(ctx, gLeaves);
            }
            ArrayOfRPoints iso;
            for (const TPointR& p : outline) {
              const TPointR r = RotatePoint2D(-b.Kolimace.Uhel, {0, 0}, p);
              iso.push_back({r.X / F, r.Y / F});
            }
            GEOSGeometry* gOutline = polygons_support::ToGeos(ctx, iso);
            if (typ == 3) {
              GEOSGeometry* grown = GEOSBuffer_r(ctx, gOutline, kSingle, 8);
              EXPECT_EQ(GEOSCovers_r(ctx, grown, gOpen), 1);
              GEOSGeom_destroy_r(ctx, grown);
            } else {
              GEOSGeometry* grown = GEOSBuffer_r(ctx, gOpen, kSingle, 8);
              for (int32_t i = 0; i < mlc.NumberOfLeafs; ++i) {
                const double d = b.MLeaf->VzdalenostListku(i), w = mlc.GetSirkaListku(i);
                const double inner = d < 0 ? d + w : d - w;
                for (double v : {d, inner, (d + inner) / 2}) {
                  // The row's line across the opening, where toView puts it: y = -v for leaves
                  // along X, x = v for leaves along Y.
                  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, 2, 2);
                  GEOSCoordSeq_setXY_r(ctx, seq, 0, yTravel ? v : -500, yTravel ? -500 : -v);
                  GEOSCoordSeq_setXY_r(ctx, seq, 1, yTravel ? v : 500, yTravel ? 500 : -v);
                  GEOSGeometry* line = GEOSGeom_createLineString_r(ctx, seq);
                  GEOSGeometry* chord = GEOSIntersection_r(ctx, line, gOutline);
                  if (GEOSisEmpty_r(ctx, chord) == 0) {
                    EXPECT_EQ(GEOSCovers_r(ctx, grown, chord), 1) << "row " << i << " line " << v;
                  }
                  GEOSGeom_destroy_r(ctx, chord);
                  GEOSGeom_destroy_r(ctx, line);
                }
              }
              GEOSGeom_destroy_r(ctx, grown);
            }
            GEOSGeom_destroy_r(ctx, gOpen);
            GEOSGeom_destroy_r(ctx, gOutline);
          }
        }
  GEOS_finish_r(ctx);
}
#endif

}  // namespace
