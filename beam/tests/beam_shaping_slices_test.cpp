// The beam against the slices of the shared phantom: which slice it belongs to, the parallel
// test, the slice distance and the divergence factors.
// CTest label: shaping
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

#include <numbers>

using beam_mlc_test::FreeBeam;

namespace {

// Tests how a beam relates to CT slices: finding its own slice in the phantom study from the
// stored identification, whether its axis lies in a slice plane for given gantry and couch angles,
// the entry point's distance to a slice with the axis turn, axis angles, and the field, block and
// MLC divergence factors for SAD and SSD beams. Each test builds a fresh beam on a default
// machine. Slices made here carry only a plane type and a coordinate.
constexpr double kPi = std::numbers::pi;

// Each call returns a new owned slice, so one passed as a temporary lives only until the end of
// the full expression that uses it.
std::unique_ptr<TCTRez> Slice(TypRoviny plane, double coordinate) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(plane);
  r->setSouradnice_p(coordinate);
  return r;
}

TEST(BeamShapingSlices, SliceFromTheBeamsIdentification) {
  auto study = phantom_study::BuildWithoutModel();  // transverse slices at -25, -20, ..., 25
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  struct Case {
    TypRoviny plane;
    double coordinate;
    int found;  // index in the study, or -1
  } cases[] = {{transverzalni, -20.0, 1}, {transverzalni, -20.05, 1}, {transverzalni, -19.95, 1},
               {transverzalni, -20.1, -1}, {transverzalni, -19.9, -1}, {transverzalni, 25.0, 10},
               {sagitalni, -20.0, -1},      {frontalni, 0.0, -1}};
  // -20.05 and -19.95 still find slice 1 while -20.1 and -19.9 find none, so the match tolerance
  // lies between 0.05 and 0.1 mm. Sagittal and frontal identifications find nothing because the
  // study holds only transverse slices.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinate);
    b->Rez = TIdentifikaceRezu{c.plane, {}, c.coordinate};
    TCTRez* r = b->CTRezZIdentifikatoru(study->Rezy_p());
    EXPECT_EQ(r, c.found < 0 ? nullptr : study->Rez(c.found));
  }
  // An empty list gives null rather than failing.
  TVemraList none;
  EXPECT_EQ(b->CTRezZIdentifikatoru(none), nullptr);
}

TEST(BeamShapingSlices, AxisParallelToTheSlicePlane) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  struct Case {
    TypRoviny plane;
    double gantry, couch;
    bool parallel;
  } cases[] = {
      {transverzalni, 0.005, 0.5, true},  {transverzalni, 0.02, 0.5, false}, {transverzalni, 1.0, 2 * kPi - 0.005, true},
      {transverzalni, kPi, 1.0, true},    {transverzalni, 1.0, 0.0, true},   {sagitalni, 1.0, kPi / 2, true},
      {sagitalni, 1.0, 3 * kPi / 2, true}, {sagitalni, 1.0, 0.0, false},     {sagitalni, kPi + 0.009, 1.0, true},
      {frontalni, kPi / 2, 1.0, true},    {frontalni, 3 * kPi / 2, 0.0, true}, {frontalni, 0.0, 0.0, false},
      {sikma, 0.0, 0.0, false},           {portfilm, 0.0, 0.0, false},
  };
  // A gantry of 0.005 still counts as 0 but 0.02 does not, and a couch of 2 pi - 0.005 counts as
  // couch 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.plane) << " g " << c.gantry << " t " << c.couch);
    EXPECT_EQ(b->Rovnobeznost_CP_CTRez(*Slice(c.plane, 0), c.gantry, c.couch), c.parallel);
  }
  // The same slice: parallel and within 0.5 mm of the central point.
  b->BodCPS = {3, -4, 10};
  b->Uhel.PocG = 0;
  // The central point's z is 10: 10.4 is within 0.5 mm, while exactly 0.5 away is already
  // rejected.
  EXPECT_TRUE(b->StejnyRez(*Slice(transverzalni, 10.4)));
  EXPECT_FALSE(b->StejnyRez(*Slice(transverzalni, 10.5)));
  EXPECT_TRUE(b->StejnyRez(*Slice(sagitalni, 3.2)));
  EXPECT_FALSE(b->StejnyRez(*Slice(frontalni, -4)));  // gantry 0 is not parallel to it
  EXPECT_FALSE(b->StejnyRez(*Slice(sikma, 10)));
}

TEST(BeamShapingSlices, SliceDistanceAndAxisAngles) {
  auto machine = default_linacs::Talvex();
  auto b = FreeBeam(*machine);
  b->BodVstupuCP[0] = {0, 100, 5};
  b->Kolimace.Uhel = kPi / 6;
  double dist = 0, turn = 0;
  // The entry point's z is 5, so a transverse slice at 25 lies 20 mm away, and the turn is the
  // collimator angle.
  b->CP_CTDistAUhelOt(*Slice(transverzalni, 25), pocatecni, dist, turn);
  EXPECT_DOUBLE_EQ(dist, 20);
  EXPECT_DOUBLE_EQ(turn, kPi / 6);
  b->Kolimace.Uhel = 0;
  b->Uhel.PocG = kPi / 2;
  // The entry point's y is 100, so a frontal slice at 130 lies 30 mm away.
  b->CP_CTDistAUhelOt(*Slice(frontalni, 130), pocatecni, dist, turn);
  EXPECT_DOUBLE_EQ(dist, 30);
  EXPECT_DOUBLE_EQ(turn, kPi / 2);
  // Axis angle in a transverse slice: pi/2 - g, brought into one turn.
  EXPECT_DOUBLE_EQ(b->VstupniUhel(*Slice(transverzalni, 0), pocatecni), 0);
  b->Uhel.PocG = kPi;
  // Here pi/2 - pi = -pi/2, brought into one turn as 3 pi/2.
  EXPECT_DOUBLE_EQ(b->VstupniUhel(*Slice(transverzalni, 0), pocatecni), 2 * kPi - kPi / 2);
  EXPECT_DOUBLE_EQ(b->VstupniUhel(*Slice(sagitalni, 0), pocatecni), 3 * kPi / 2);
  // A point 1000 mm along a direction, halved at most twice to stay in the 16-bit range.
  const TPointR p = TBeam::VstupBodZUhlu(0, {40000, 0});
  // 40000 + 1000 = 41000 is out of range and is halved once to 20500.
  EXPECT_DOUBLE_EQ(p.X, 20500);
  EXPECT_DOUBLE_EQ(p.Y, 0);
  const TPointR q = TBeam::VstupBodZUhlu(0, {200000, 0});
  EXPECT_DOUBLE_EQ(q.X, 201000 / 4.0);
}

TEST(BeamShapingSlices, DivergenceFactors) {
  auto machine = default_linacs::Talvex();  // SSDr 1000
  auto b = FreeBeam(*machine);
  const auto slice = Slice(transverzalni, 0);
  const TCTRez& tr = *slice;
  b->BodCP = {0, 0, 0};
  b->BodCPS = {0, 0, 0};
  b->BodVstupuCP[0] = {0, 100, 40};  // 100 mm from CP in the slice, whatever its z
  b->MLeaf->SHD = 500;
  // SAD: the entry lies 100 mm before the isocentre, so 900 / 1000 = 0.9 for field and block, and
  // 900 / SHD 500 = 1.8 for the MLC.
  EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupu(tr, pocatecni), 0.9);
  EXPECT_DOUBLE_EQ(b->ZmenseniBlockuNaVstupu(tr, pocatecni), 0.9);
  EXPECT_DOUBLE_EQ(b->ZmenseniMLCNaVstupu(tr, pocatecni), 1.8);
  EXPECT_DOUBLE_EQ(b->ZvetseniPoleNaVystupu(tr), 1);
  EXPECT_DOUBLE_EQ(b->ZvetseniBlockuNaVystupu(tr), 1);
  b->TechnikaOzareni = SSD;
  b->OK = 1000;
  // SSD with OK equal to the reference distance: the entry factor is 1 and the exit factor is 1.1.
  EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupu(tr, pocatecni), 1);
  EXPECT_DOUBLE_EQ(b->ZmenseniBlockuNaVstupu(tr, pocatecni), 1);
  EXPECT_DOUBLE_EQ(b->ZvetseniPoleNaVystupu(tr), 1.1);
  EXPECT_DOUBLE_EQ(b->ZvetseniBlockuNaVystupu(tr), 1.1);
  b->OK = 900;
  EXPECT_DOUBLE_EQ(b->ZmenseniPoleNaVstupu(tr, pocatecni), 0.9);
  EXPECT_DOUBLE_EQ(b->ZvetseniPoleNaVystupu(tr), 1000.0 / 900 * 0.9);
  // Without a unit every factor is 1.
  auto free = std::make_unique<TBeam>();
  free->BodVstupuCP[0] = {0, 100, 0};
  EXPECT_EQ(free->ZmenseniPoleNaVstupu(tr, pocatecni), 1);
  EXPECT_EQ(free->ZvetseniBlockuNaVystupu(tr), 1);
  EXPECT_EQ(free->ZmenseniMLCNaVstupu(tr, pocatecni), 1);
}

}  // namespace
