// Editing a beam in a slice view: the factors at the displayed entry point and at the mouse's
// depth, new jaws from a dragged field edge, angles from a drawn direction, and the angle resets.
// CTest label: shaping
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "ct/slice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using beam_mlc_test::AddSegments;
using beam_mlc_test::FreeBeam;

namespace {

constexpr double kPi = std::numbers::pi;

std::unique_ptr<TCTRez> Slice(TypRoviny plane, double coordinate) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(plane);
  r->setSouradnice_p(coordinate);
  return r;
}

// The displayed entry level, as a source distance over the reference distance: SAD from the
// isocentre, SSD from the skin along the axis (deeper or shallower than the body entry).
TEST(BeamShapingFieldEdit, FactorsAtTheDisplayedEntryPoint) {
  auto machine = default_linacs::Talvex();  // reference distance 1000
  auto b = FreeBeam(*machine);
  const auto tr = Slice(transverzalni, 0);
  b->BodCP = b->BodCPS = {0, 0, 0};
  b->BodVstupuCP[0] = {0, 120, 0};
  b->BodVstupuCPU[0] = {0, 100, 30};  // 100 mm from CP in the slice
  b->BodVstupuCPU[1] = {0, 50, 0};
  EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupuU(*tr, pocatecni), 0.9);
  EXPECT_DOUBLE_EQ(b->ZmenseniBlockuNaVstupuU(*tr, pocatecni), 0.9);
  EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupuU(*tr, koncovy), 0.95);

  b->TechnikaOzareni = SSD;
  struct Case {
    double ok, displayedY;  // source-skin distance; y of the displayed entry (body entry at 120)
    double field, block;
  } cases[] = {
      {1000, 70, 1.05, 1.05},                    // 50 mm deeper than the skin
      {1000, 170, 0.95, 0.95},                   // 50 mm shallower
      {1000, 120, 1.0, 1.0},                     // at the skin
      {900, 70, 950.0 / 900 * 0.9, 0.95},        // off the reference distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ok << " " << c.displayedY);
    b->OK = c.ok;
    b->BodVstupuCPU[0] = {0, c.displayedY, 0};
    EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupuU(*tr, pocatecni), c.field);
    EXPECT_DOUBLE_EQ(b->ZmenseniBlockuNaVstupuU(*tr, pocatecni), c.block);
  }
  auto bare = std::make_unique<TBeam>();
  bare->BodVstupuCPU[0] = {0, 100, 0};
  EXPECT_EQ(bare->ZmenseniPoleNaVstupuU(*tr, pocatecni), 1);
  EXPECT_EQ(bare->ZmenseniBlockuNaVstupuU(*tr, pocatecni), 1);
}

// A SAD beam at gantry 90 on a transverse slice (the axis along x, so the slice frame needs no
// turn): displayed entry 128 mm from the isocentre with a reference distance of 1024, so the
// factor runs exactly from 0.875 to 1 and at every depth equals the source distance of that depth
// over 1024. The mouse's offset across the axis is its y.
class BeamShapingFieldEditDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = default_linacs::Talvex();
    unit_ = machine_->Svazek(0);
    unit_->OKr = 1024;
    unit_->MinPole = {20, 20};
    b_ = FreeBeam(*machine_, 0, {50, 50, 50, 50});
    b_->Uhel.PocG = b_->Uhel.KoncG = kPi / 2;
    b_->BodCP = b_->BodCPS = {0, 0, 0};
    b_->BodVstupuCP[0] = b_->BodVstupuCPU[0] = {128, 0, 0};
  }

  TRozmeryPole Drag(uint8_t edge, const TPointR& mouse) const {
    TRozmeryPole j{};
    b_->NewFieldSize(*tr_, pocatecni, edge, mouse, j.X1, j.X2, j.Y1, j.Y2);
    return j;
  }

  std::unique_ptr<TXOzarovac> machine_;
  TOzrJednotka* unit_ = nullptr;
  std::unique_ptr<TBeam> b_;
  std::unique_ptr<TCTRez> tr_ = Slice(transverzalni, 0);
};

TEST_F(BeamShapingFieldEditDrag, FactorFollowsTheMousesDepth) {
  struct Case {
    TPointR mouse;
    double factor, offset;
  } cases[] = {
      {{128, 8.75}, 0.875, 8.75},    // at the displayed entry's depth
      {{0, -20}, 1.0, -20},          // at the isocentre's depth
      {{64, 5}, 0.9375, 5},          // half way
      {{-128, 0}, 1.125, 0},         // beyond the isocentre: extrapolated
      {{1152, 0}, 0.125, 0},         // beyond the source: the magnitude
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mouse.X << ", " << c.mouse.Y);
    double offset = 99;
    EXPECT_DOUBLE_EQ(b_->ZvetseniPoleVObecVzdalenosti(c.mouse, *tr_, pocatecni, offset), c.factor);
    EXPECT_EQ(offset, c.offset);
  }
}

TEST_F(BeamShapingFieldEditDrag, DegenerateDepthGivesTheNeutralFactorAndTheBeamsJaws) {
  b_->BodVstupuCPU[0] = {0, 0, 0};  // displayed entry on the central point: no depth to interpolate
  double offset = 0;
  const double f = b_->ZvetseniPoleVObecVzdalenosti({40, 10}, *tr_, pocatecni, offset);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(offset, 10);
  for (uint8_t edge = 1; edge <= 4; ++edge) {
    const TRozmeryPole j = Drag(edge, {40, 10});
    EXPECT_EQ(j.X1, 50);
    EXPECT_EQ(j.X2, 50);
    EXPECT_EQ(j.Y1, 50);
    EXPECT_EQ(j.Y2, 50);
  }
  // A zero factor: the mouse at the source's depth.
  b_->BodVstupuCPU[0] = {128, 0, 0};
  EXPECT_EQ(b_->ZvetseniPoleVObecVzdalenosti({1024, 10}, *tr_, pocatecni, offset), 0);
  const TRozmeryPole j = Drag(2, {1024, 10});
  EXPECT_EQ(j.X1, 50);
  EXPECT_EQ(j.X2, 50);
}

// Symmetric field: the pair opens to the offset carried back to the jaw plane, provided the
// field stays above its smallest size; only edge 1 accepts the smallest size itself.
TEST_F(BeamShapingFieldEditDrag, SymmetricFieldOpensBothJaws) {
  b_->Tvar = _symetricke;
  struct Case {
    uint8_t edge;
    double collimator, offset;  // the mouse's offset across the axis at the displayed entry's depth
    TRozmeryPole expected;
  } cases[] = {
      {2, 0, 17.5, {20, 20, 50, 50}},   // offset 17.5 at 0.875: 20 at the jaws
      {4, 0, -17.5, {20, 20, 50, 50}},
      {2, 0, 8.75, {50, 50, 50, 50}},   // 2 x 10 is the smallest field: refused
      {4, 0, 8.75, {50, 50, 50, 50}},
      {1, kPi / 2, 8.75, {50, 50, 10, 10}},  // ... but edge 1 takes it
      {3, kPi / 2, 8.75, {50, 50, 50, 50}},
      {3, kPi / 2, -17.5, {50, 50, 20, 20}},
      {1, 0, 17.5, {50, 50, 50, 50}},   // Y edges lie across a transverse slice at collimator 0
      {0, 0, 17.5, {50, 50, 50, 50}},   // no edge
      {5, 0, 17.5, {50, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "edge " << int(c.edge) << " collimator " << c.collimator << " at " << c.offset);
    b_->Kolimace.Uhel = c.collimator;
    const TRozmeryPole j = Drag(c.edge, {128, c.offset});
    EXPECT_NEAR(j.X1, c.expected.X1, 1e-12);
    EXPECT_NEAR(j.X2, c.expected.X2, 1e-12);
    EXPECT_NEAR(j.Y1, c.expected.Y1, 1e-12);
    EXPECT_NEAR(j.Y2, c.expected.Y2, 1e-12);
  }
  EXPECT_EQ(b_->Kolimace.Rozmer.X1, 50);  // the beam itself is not changed
}

// Asymmetric field: the dragged jaw alone follows the mouse, signed (dragged past the axis it
// opens negatively), and a pair below the smallest field is widened by that jaw.
TEST_F(BeamShapingFieldEditDrag, AsymmetricFieldMovesTheDraggedJaw) {
  b_->Tvar = _asymetricke;
  struct Case {
    TClona clona;
    uint8_t edge;
    double collimator, offset;
    TRozmeryPole start, expected;
  } cases[] = {
      {asymetricka, 2, 0, 26.25, {50, 50, 50, 50}, {30, 50, 50, 50}},
      {asymetricka, 2, 0, -8.75, {50, 50, 50, 50}, {-10, 50, 50, 50}},   // past the axis
      {asymetricka, 4, 0, -26.25, {50, 50, 50, 50}, {50, 30, 50, 50}},   // X2 on the other side
      {asymetricka, 4, 0, 8.75, {5, 50, 50, 50}, {5, 15, 50, 50}},       // -10 with X1 5: widened to 20 - 5
      {asymetricka, 1, kPi / 2, -26.25, {50, 50, 50, 50}, {50, 50, 30, 50}},
      {asymetricka, 3, kPi / 2, -26.25, {50, 50, 50, 50}, {50, 50, 50, -30}},  // the opposite sign of edge 1
      {X_asymetricka, 2, 0, 26.25, {50, 50, 50, 50}, {30, 50, 50, 50}},
      {X_asymetricka, 1, kPi / 2, -26.25, {50, 50, 50, 50}, {50, 50, 30, 30}},  // Y pair symmetric
      {Y_asymetricka, 2, 0, 26.25, {50, 50, 50, 50}, {30, 30, 50, 50}},        // X pair symmetric
      {Y_asymetricka, 3, kPi / 2, 26.25, {50, 50, 50, 50}, {50, 50, 50, 30}},
      {symetricka, 4, 0, -26.25, {50, 50, 50, 50}, {30, 30, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clona " << int(c.clona) << " edge " << int(c.edge) << " at " << c.offset);
    unit_->Clona = c.clona;
    b_->Kolimace.Uhel = c.collimator;
    b_->Kolimace.Rozmer = c.start;
    const TRozmeryPole j = Drag(c.edge, {128, c.offset});
    EXPECT_NEAR(j.X1, c.expected.X1, 1e-12);
    EXPECT_NEAR(j.X2, c.expected.X2, 1e-12);
    EXPECT_NEAR(j.Y1, c.expected.Y1, 1e-12);
    EXPECT_NEAR(j.Y2, c.expected.Y2, 1e-12);
  }
}

TEST(BeamShapingFieldEdit, WithoutUnitTheJawsComeBackUnchanged) {
  TBeam b;
  b.Kolimace.Rozmer = {11, 12, 13, 14};
  b.BodVstupuCPU[0] = {0, 100, 0};
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  b.NewFieldSize(*Slice(transverzalni, 0), pocatecni, 2, {30, 50}, x1, x2, y1, y2);
  EXPECT_EQ(x1, 11);
  EXPECT_EQ(x2, 12);
  EXPECT_EQ(y1, 13);
  EXPECT_EQ(y2, 14);
  double offset = 0;
  EXPECT_EQ(b.ZvetseniPoleVObecVzdalenosti({30, 50}, *Slice(transverzalni, 0), pocatecni, offset), 1);
}

// In a transverse slice the drawn direction is the gantry angle: measured from +y towards +x.
TEST(BeamShapingFieldEdit, GantryFromADirectionInATransverseSlice) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  AddSegments(*b, 2);
  const auto tr = Slice(transverzalni, 0);
  const TPointR from{7, -3};
  struct Case {
    TPointR to;
    double gantry;
  } cases[] = {{{7, 10}, 0}, {{20, -3}, kPi / 2}, {{7, -30}, kPi}, {{-1, -3}, 3 * kPi / 2},
               {{7 + 10 * std::sin(-0.1), -3 + 10 * std::cos(-0.1)}, 2 * kPi - 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gantry);
    b->Uhel.PocG = b->Uhel.KoncG = 1.0;
    b->VypocetUhluICE(*tr, pocatecni, c.to, from);
    EXPECT_NEAR(b->Uhel.PocG, c.gantry, 1e-12);
    EXPECT_EQ(b->Uhel.KoncG, 1.0);                    // written directly: the end angle stays
    EXPECT_EQ(b->IMRTSequence->Gantry[1], 0.0f);      // and the segments keep theirs
  }
  // Every direction round the circle, on the start and the end angle.
  for (int k = 1; k < 36; ++k) {
    const double theta = k * kPi / 18;
    SCOPED_TRACE(theta);
    const TPointR to{from.X + 5 * std::sin(theta), from.Y + 5 * std::cos(theta)};
    b->VypocetUhluICE(*tr, pocatecni, to, from);
    EXPECT_NEAR(b->Uhel.PocG, theta, 1e-12);
    b->VypocetUhluICE(*Slice(sikma, 0), koncovy, to, from);
    EXPECT_NEAR(b->Uhel.KoncG, theta, 1e-12);
  }
  const TUhly before = b->Uhel;
  b->VypocetUhluICE(*Slice(portfilm, 0), pocatecni, {0, 0}, {5, 5});
  EXPECT_EQ(b->Uhel.PocG, before.PocG);
  EXPECT_EQ(b->Uhel.PocStul, before.PocStul);
}

TEST(BeamShapingFieldEdit, AnglesFromADirectionInSagittalAndFrontalSlices) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  const auto sag = Slice(sagitalni, 0), fr = Slice(frontalni, 0);
  const TPointR from{0, 0};
  const TPointR at60{std::sin(kPi / 3), std::cos(kPi / 3)};  // a drawn direction of 60 degrees
  struct Case {
    const TCTRez* slice;
    double gantry, couch;
    double newGantry, newCouch;
  } cases[] = {
      {sag.get(), 0, 0.005, kPi / 3, 0.005},                // couch near 0: the gantry is the direction
      {sag.get(), 0, 3 * kPi / 2, kPi / 3, 3 * kPi / 2},
      {sag.get(), 0, kPi / 2, 2 * kPi - kPi / 3, kPi / 2},  // couch 90: mirrored
      {sag.get(), 0.5, 1.0, 0.5, 1.0},                      // no matching couch: nothing
      {sag.get(), 0.5, 2 * kPi - 0.005, 0.5, 2 * kPi - 0.005},  // the 2 pi side of 0 is not taken
      {fr.get(), kPi / 2, 0, kPi / 2, kPi / 2 - kPi / 3},
      {fr.get(), 3 * kPi / 2, 0, 3 * kPi / 2, 4 * kPi / 3},      // -150 is 210 degrees: held at 240
      {fr.get(), 0, 0.3, 0, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.slice->TypeOfSlice()) << " g " << c.gantry << " t " << c.couch);
    b->Uhel.PocG = c.gantry;
    b->Uhel.PocStul = c.couch;
    b->VypocetUhluICE(*c.slice, pocatecni, at60, from);
    EXPECT_NEAR(b->Uhel.PocG, c.newGantry, 1e-12);
    EXPECT_NEAR(b->Uhel.PocStul, c.newCouch, 1e-12);
  }
  // The couch turns at most 120 degrees either way: 150 becomes 120, 200 becomes 240, 250 stays.
  struct Clamp {
    double direction, couch;
  } clamps[] = {{kPi / 2 - 150 * kPi / 180, 120 * kPi / 180},
                {kPi / 2 - 200 * kPi / 180, 240 * kPi / 180},
                {kPi / 2 - 250 * kPi / 180 + 2 * kPi, 250 * kPi / 180}};
  for (const Clamp& c : clamps) {
    SCOPED_TRACE(c.couch);
    b->Uhel.PocG = kPi / 2;
    b->Uhel.PocStul = 0;
    const double d = c.direction;
    b->VypocetUhluICE(*fr, pocatecni, {std::sin(d), std::cos(d)}, from);
    EXPECT_NEAR(b->Uhel.PocStul, c.couch, 1e-9);
  }
}

TEST(BeamShapingFieldEdit, ResetsReachEverySegment) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  AddSegments(*b, 3);
  b->ResetToGantryAngle(1.25);
  EXPECT_EQ(b->Uhel.PocG, 1.25);
  EXPECT_EQ(b->Uhel.KoncG, 1.25);
  for (float g : b->IMRTSequence->Gantry) EXPECT_EQ(g, 1.25f);
  b->ResetToColAngle(0.75);
  EXPECT_EQ(b->Kolimace.Uhel, 0.75);
  for (const TKolimace& k : b->IMRTSequence->Kolimace) EXPECT_EQ(k.Uhel, 0.75);

  // An arc keeps start and end equal after the reset too.
  b->TechnikaOzareni = KYV;
  b->Uhel.KoncG = 3.0;
  b->ResetToGantryAngle(0.5);
  EXPECT_EQ(b->Uhel.PocG, 0.5);
  EXPECT_EQ(b->Uhel.KoncG, 0.5);
  // A beam without segments only changes its own angles.
  auto plain = FreeBeam(*machine);
  plain->ResetToGantryAngle(2.0);
  plain->ResetToColAngle(0.1);
  EXPECT_EQ(plain->Uhel.KoncG, 2.0);
  EXPECT_EQ(plain->Kolimace.Uhel, 0.1);
}

}  // namespace
