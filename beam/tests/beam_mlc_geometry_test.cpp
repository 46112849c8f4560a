// The beam's geometry from its angles that needs no study: the source direction, focus and
// isocentre from given points, the angle and collimator checks, arcs split into partial beams,
// and what happens when the geometry is asked of a beam without plan.
// CTest label: mlc
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/desktop.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using beam_mlc_test::AddSegments;
using beam_mlc_test::FreeBeam;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Passes only when each coordinate lies within e of the expected value; the focus checks pass 1e-9
// because the focus sits about 1000 mm from the stored point, where 1e-12 is too tight.
void ExpectPoint(const T3DPointR& p, double x, double y, double z, double e = 1e-12) {
  EXPECT_NEAR(p.x, x, e);
  EXPECT_NEAR(p.y, y, e);
  EXPECT_NEAR(p.z, z, e);
}

// Resetting the quiet desktop on both sides of each test makes every beep count start at zero and
// keeps one test's beeps out of the next.
class BeamMlcGeometry : public ::testing::Test {
 protected:
  void SetUp() override { QuietDesktop().Reset(); }
  void TearDown() override { QuietDesktop().Reset(); }
};

// Each case gives two angles in degrees and the unit vector expected for them, pinning the sign of
// each axis at quarter turns.
TEST_F(BeamMlcGeometry, SourceDirectionIsAUnitVector) {
  struct Case {
    double g, s;
    double x, y, z;
  } cases[] = {
      {0, 0, 0, 1, 0},     {90, 0, 1, 0, 0},   {270, 0, -1, 0, 0}, {180, 0, 0, -1, 0},
      {0, 90, 0, 1, 0},    {90, 90, 0, 0, -1}, {90, 270, 0, 0, 1}, {90, 180, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g << " " << c.s);
    const T3DPointR d = TBeam::SmerKeZdroji(c.g * kDeg, c.s * kDeg);
    ExpectPoint(d, c.x, c.y, c.z);
  }
  // Steps of 37 and 41 degrees reach angles off the quarter turns all around the circle; at each
  // pair the squared length must be 1.
  for (double g = 0; g < 360; g += 37)
    for (double s = 0; s < 360; s += 41) {
      const T3DPointR d = TBeam::SmerKeZdroji(g * kDeg, s * kDeg);
      EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1, 1e-12);
    }
}

TEST_F(BeamMlcGeometry, FocusAndIsocentreFromTheStoredPoints) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  b->TechnikaOzareni = SAD;
  b->BodCP = {10, 20, 30};
  // Under SAD the focus is BodCP moved along the 90-degree direction (1, 0, 0): x = 10 + 1000 =
  // 1010.
  ExpectPoint(b->VypocetOhniska(90 * kDeg, 0), 1010, 20, 30, 1e-9);
  ExpectPoint(b->VypocetIsocentraZBoduCPS(90 * kDeg, 0), 10, 20, 30);
  ExpectPoint(b->BodIsocentraProSimulator(), 10, 20, 30);
  // SSD: the isocentre is BodCP only at the unit's own SSD; elsewhere FAD from the focus.
  b->TechnikaOzareni = SSD;
  // Only the first entry point is set; with OK at 1000 the SSD isocentre coincides with BodCP, and
  // the focus lies 1000 mm above the entry point at y = 80 + 1000 = 1080.
  b->BodVstupuCP[0] = {0, 80, 0};
  b->OK = 1000;
  ExpectPoint(b->VypocetIsocentraZBoduCPS(0, 0), 10, 20, 30);
  ExpectPoint(b->VypocetOhniska(0, 0), 0, 1080, 0);
  b->OK = 900;
  ExpectPoint(b->VypocetIsocentraZBoduCPS(0, 0), 0, -20, 0);  // 100 mm beyond the entry point
  // Under SSD with OK at 900 the simulator isocentre is the entry point (0, 80, 0).
  ExpectPoint(b->BodIsocentraProSimulator(), 0, 80, 0);
  // At angle 0 the source direction is (0, 1, 0), so the last argument moves BodCPS 5 mm along y.
  ExpectPoint(b->AxisPointFromCPS(0, 0, 5), b->BodCPS.x, b->BodCPS.y + 5, b->BodCPS.z);
}

TEST_F(BeamMlcGeometry, AnglesRoundToWholeDegreesAndGantryWraps) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  // -10.4 rounds to -10, and the gantry then wraps it to 350; 370.2 rounds to 370 and wraps to 10.
  // The table angles round (-10, 12) but do not wrap.
  b->Uhel = TUhly{-10.4 * kDeg, 370.2 * kDeg, -10.4 * kDeg, 12.4 * kDeg, 1};
  b->ZarovnaniUhluGantryAStolu();
  EXPECT_NEAR(b->Uhel.PocG, 350 * kDeg, 1e-12);
  EXPECT_NEAR(b->Uhel.KoncG, 10 * kDeg, 1e-12);
  EXPECT_NEAR(b->Uhel.PocStul, -10 * kDeg, 1e-12);
  EXPECT_NEAR(b->Uhel.KoncStul, 12 * kDeg, 1e-12);
  // A full 360 degrees stays 2 pi rather than wrapping to 0.
  b->Uhel = TUhly{360 * kDeg, 0, 0, 0, 1};
  b->ZarovnaniUhluGantryAStolu();
  EXPECT_NEAR(b->Uhel.PocG, 2 * std::numbers::pi, 1e-12);  // 2 pi itself stays
}

TEST_F(BeamMlcGeometry, CollimatorAngleOutsideTheRangeGoesToTheNearerLimit) {
  auto machine = default_linacs::OstrelHD();
  // With limits 95 and 265, the cases show angles strictly between them are moved and angles
  // outside them are kept.
  machine->Kolimator = TPoint{95, 265};
  struct Case {
    double in, out;
    int beeps;
  } cases[] = {{120, 95, 1}, {200, 265, 1}, {180, 265, 1}, {90, 90, 0}, {300, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Reset inside the loop so the beep count belongs to this case alone.
    QuietDesktop().Reset();
    auto b = FreeBeam(*machine);
    b->Kolimace.Uhel = c.in * kDeg;
    b->KontrolaUhluKolimatoru();
    EXPECT_NEAR(b->Kolimace.Uhel, c.out * kDeg, 1e-12);
    EXPECT_EQ(QuietDesktop().beeps(), c.beeps);
  }
  // An angle standing exactly on a limit is accepted, also where its degrees come back from
  // radians just beyond the limit (96 and 249 do), and the angle set by a correction is accepted
  // by the next check.
  machine->Kolimator = TPoint{96, 249};
  for (double in : {96.0, 249.0, 120.0, 200.0}) {
    SCOPED_TRACE(in);
    QuietDesktop().Reset();
    auto b = FreeBeam(*machine);
    b->Kolimace.Uhel = in * kDeg;
    b->KontrolaUhluKolimatoru();
    const int first = QuietDesktop().beeps();
    // A second check at 119 must add no beep: a corrected angle is not corrected again.
    EXPECT_EQ(first, in == 96.0 || in == 249.0 ? 0 : 1);
    b->KontrolaUhluKolimatoru();
    EXPECT_EQ(QuietDesktop().beeps(), first);
  }
}

TEST_F(BeamMlcGeometry, TableAngleInTheMachinesConvention) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  b->Uhel.PocStul = 30 * kDeg;
  EXPECT_NEAR(b->GetStulDegNorm(), 30, 1e-12);
  // With Norma set, the stored 30 degrees is reported in the machine's convention as 360 - 30 =
  // 330.
  machine->Norma = 1;
  EXPECT_NEAR(b->GetStulDegNorm(), 330, 1e-12);
  b->Uhel.PocStul = 0;
  EXPECT_NEAR(b->GetStulDegNorm(), 0, 1e-12);  // 360 comes back as 0
  TBeam free;
  // A default-constructed beam has no unit, and the answer is infinity.
  EXPECT_EQ(free.GetStulDegNorm(), std::numeric_limits<double>::infinity());
}

TEST_F(BeamMlcGeometry, PartialBeamsAndArcSteps) {
  auto ostrel = default_linacs::OstrelHD();  // unit 0 X06, unit 3 "X06 FFF"
  struct Case {
    const char* name;
    TTechnikaOzareni technique;
    int unit;
    int segments;
    bool dynamic;
    bool map;
    double from, to;
    // Static segments give one partial beam each, and sliding ones one fewer. A fluence map, an
    // applicator or a zero arc gives 1. A 180-degree arc gives 72 partial beams on X and 90 on
    // FFF.
    int expected;
  } cases[] = {
      {"static 5", SAD, 0, 5, false, false, 0, 0, 5},
      {"sliding 5", SAD, 0, 5, true, false, 0, 0, 4},
      {"static 5 with map", SAD, 0, 5, false, true, 0, 0, 1},
      {"sliding 5 with map", SSD, 0, 5, true, true, 0, 0, 1},
      {"one segment", SAD, 0, 1, false, false, 0, 0, 1},
      {"arc 180 X", KYV, 0, 0, false, false, 0, 180, 72},
      {"arc 180 FFF", KYV, 3, 0, false, false, 0, 180, 90},
      {"arc of segments", KYV, 0, 5, true, false, 0, 180, 4},
      {"zero arc X", KYV, 0, 0, false, false, 40, 40, 1},
      {"zero arc FFF", KYV, 3, 0, false, false, 40, 40, 1},
      {"applicator", Tubus, 0, 5, false, false, 0, 0, 1},
  };
  error_output::Capture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = FreeBeam(*ostrel, c.unit);
    b->TechnikaOzareni = c.technique;
    b->Uhel.PocG = c.from * kDeg;
    b->Uhel.KoncG = c.to * kDeg;
    if (c.segments) AddSegments(*b, c.segments, c.dynamic);
    if (c.map) b->FluencniMapa = std::make_unique<TFluencniMapa>();
    EXPECT_EQ(b->PocetParSvaz(), c.expected);
  }
  EXPECT_EQ(log.count(), 0);
  // A partial beam of an arc on X: 180 / 72 degrees; on FFF 2 degrees.
  auto b = FreeBeam(*ostrel, 0);
  b->TechnikaOzareni = KYV;
  b->Uhel.KoncG = 180 * kDeg;
  // 180 degrees over 72 partial beams is 2.5 degrees each.
  EXPECT_NEAR(b->UhlovySegment(), 2.5 * kDeg, 1e-12);
  // With an argument of 0 or 1 the answer is -1.
  EXPECT_EQ(b->UhlovySegment(0), -1);
  EXPECT_EQ(b->UhlovySegment(1), -1);
  auto f = FreeBeam(*ostrel, 3);
  EXPECT_NEAR(f->UhlovySegment(), 2 * kDeg, 1e-15);
  // A beam without unit has no partial beams: the error line and -1.
  TBeam free;
  free.TechnikaOzareni = KYV;
  EXPECT_EQ(free.PocetParSvaz(), -1);
  ASSERT_EQ(log.count(), 1);
  // rfind anchored at position 0 checks only that the line starts with this prefix; the message
  // after it is not pinned.
  EXPECT_EQ(log.line(0).rfind("Class: TBeam, function: PocetParSvaz; Error: ", 0), 0u);
}

TEST_F(BeamMlcGeometry, FieldFigures) {
  auto machine = default_linacs::OstrelHD();
  // With the machine's leaves removed, symmetry and the equivalent square come from the jaws
  // alone.
  machine->MLC.reset();
  auto b = FreeBeam(*machine, 0, {50, 50.04, 30, 30});
  EXPECT_TRUE(b->PoleJeSymetricke());
  b->Kolimace.Rozmer.X2 = 50.06;
  EXPECT_FALSE(b->PoleJeSymetricke());
  b->Kolimace.Rozmer = {50, 50, 25, 25};
  // Sides of 100 and 50 give 2ab/(a+b) = 2 * 100 * 50 / 150, about 66.67.
  EXPECT_NEAR(b->EkvCtverec(), 2.0 * 100 * 50 / 150, 1e-12);
  b->Kolimace.Rozmer = {0, 0, 0, 0};
  // An all-zero field gives 0.
  EXPECT_EQ(b->EkvCtverec(), 0);
  auto leafMachine = default_linacs::OstrelHD();
  auto withLeaves = FreeBeam(*leafMachine);
  // Keeping the machine's leaves, the same default beam is judged not symmetric.
  EXPECT_FALSE(withLeaves->PoleJeSymetricke());
}

// Geometry asked of a beam without plan, study or body model: a clear line, nothing computed.
TEST_F(BeamMlcGeometry, CentralAxisWithoutPlanFailsWithALine) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  const T3DPointR focus = b->Focus[0];
  error_output::Capture log;
  b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TBeam, procedure: NaplneniBoduCPPoleObecne; Error: The beam has no plan");
  EXPECT_EQ(b->Focus[0], focus);
  T3DPointR f{1, 2, 3}, in{4, 5, 6}, out{7, 8, 9};
  b->NaplneniBoduCPPoleProSegment(T3DPointR{0, 0, 0}, -1, f, in, out);
  ASSERT_EQ(log.count(), 2);
  EXPECT_EQ(log.line(1), "Class: TBeam, procedure: NaplneniBoduCPPoleProSegment; Error: The beam has no plan");
  ExpectPoint(f, 1, 2, 3);
  // These two report a beam without plan by throwing, where the two above write a log line.
  EXPECT_THROW(b->NastavBodVstupu_Vystupu(), EVemraError);
  EXPECT_THROW(b->BodVstupuZLibBoduVTele(T3DPointR{0, 0, 0}), EVemraError);
}

TEST_F(BeamMlcGeometry, UserEntryPointIndexAboveTwoIsTheSecond) {
  TBeam b;
  b.SetVstupuCPU(1, T3DPointR{1, 1, 1});
  // Any index above 2 stores into the second entry point, so 7 overwrites slot 2.
  b.SetVstupuCPU(7, T3DPointR{2, 2, 2});
  ExpectPoint(b.GetBodVstupuCPU(1), 1, 1, 1);
  ExpectPoint(b.GetBodVstupuCPU(2), 2, 2, 2);
  b.SetTypPole(_asymetricke, KYV);
  EXPECT_EQ(b.Tvar, _asymetricke);
  EXPECT_EQ(b.TechnikaOzareni, KYV);
}

TEST_F(BeamMlcGeometry, WedgePositionsFollowTheMounting) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  b->Klin = machine->Svazek(0)->Get_ZyraWedge();
  // With the wedge's two positions, WIN becomes WLeft after the check.
  b->Klin->Pozice = WIN;  // two positions mounted left/right
  b->KontrolaKlinu();
  ASSERT_NE(b->Klin, nullptr);
  EXPECT_EQ(b->Klin->Pozice, WLeft);
  b->Klin->OrientaceZ = WOUT;
  b->Klin->Pozice = WRight;
  b->KontrolaKlinu();
  EXPECT_EQ(b->Klin->Pozice, WOUT);
  b->Klin->PocetPozic = Jedna;
  b->KontrolaKlinu();
  EXPECT_EQ(b->Klin->Pozice, WOUT);
}

// Off an arc the start gantry angle carries the end angle and every segment's angle with it.
TEST_F(BeamMlcGeometry, StartGantryAngleOfStaticBeamsAndArcs) {
  auto machine = default_linacs::OstrelHD();
  auto b = FreeBeam(*machine);
  AddSegments(*b, 3);
  // On a static beam the end angle follows the start, and so does each segment's gantry angle;
  // segments hold floats, hence the float comparison.
  b->setPocG_p(30 * kDeg);
  EXPECT_DOUBLE_EQ(b->Uhel.KoncG, 30 * kDeg);
  for (float g : b->IMRTSequence->Gantry) EXPECT_FLOAT_EQ(g, float(30 * kDeg));
  // On an arc (KYV) only the start moves and the end keeps 200 degrees.
  b->TechnikaOzareni = KYV;
  b->Uhel.KoncG = 200 * kDeg;
  b->setPocG_p(40 * kDeg);
  EXPECT_DOUBLE_EQ(b->Uhel.PocG, 40 * kDeg);
  EXPECT_DOUBLE_EQ(b->Uhel.KoncG, 200 * kDeg);
}

}  // namespace
