// CTest label: dosimetric-data

#include "beammodel/fluence_profiles.h"

#include "beammodel/tests/dosimetric_test_support.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dosimetric_test;

namespace {

// An 81-point edge profile at x = -40 ... 40 with f(x) given.
TFunkceR EdgeProfile(const std::function<double(double)>& f) {
  // Builds the 81 points at whole millimetres from x = -40 to 40 that the edge and leaf-end tests
  // expect; point i sits at x = i - 40, so index 40 is x = 0.
  TFunkceR c;
  for (int i = 0; i <= 80; ++i) c.push_back({i - 40.0, f(i - 40.0)});
  return c;
}

// Straight from `lo` at x = -40 to `hi` at x = +40.
TFunkceR Ramp(double lo, double hi) {
  // Linear in x: for example, Ramp(0.3, 1) gives 0.3 at x = -40, 0.65 at x = 0 and 1 at x = 40.
  return EdgeProfile([=](double x) { return lo + (hi - lo) * (x + 40) / 80; });
}

// --- Stored records ------------------------------------------------------------------------

TEST(FluenceProfilesRecords, EdgeProfileSetRoundTrips) {
  // The record is laid out as the type word 2, then ShiftX with two points, then an empty ShiftY,
  // then a list of two edge profiles; each profile holds a type word, its size EC, then its X and
  // Y curves.
  const QByteArray golden = Bytes()
                                .u16(2)
                                .curve({{10, 0.1}, {100, 1.0}})
                                .curve({})
                                .list(2)
                                .u16(0).f64(50).curve({{-40, 0.01}, {40, 1}}).curve({{-40, 0.02}, {40, 1}})
                                .u16(0).f64(100).curve({}).curve({{0, 0.5}});
  auto s = LoadBytes<TFPrfL_Svazek>(golden);
  EXPECT_EQ(s->ObjType, 2);
  EXPECT_EQ(s->ShiftX, Curve({{10, 0.1}, {100, 1.0}}));
  EXPECT_TRUE(s->ShiftY.empty());
  ASSERT_EQ(s->KolekceFPrfL.Count(), 2);
  EXPECT_EQ(s->GetFlPrf(0)->FPrfY, Curve({{-40, 0.02}, {40, 1}}));
  EXPECT_EQ(s->GetFlPrf(1)->EC, 100);
  EXPECT_EQ(SaveBytes(*s), golden);
  // The copy writes 0 in place of the type word and keeps every byte after the first two
  // unchanged.
  EXPECT_EQ(SaveBytes(*s->Copy()), Bytes().u16(0).raw(golden.mid(2)).bytes());  // a copy is a new object
  // The offsets step over the type word, the two-point ShiftX, the empty ShiftY and the list head,
  // so this slice is exactly the first stored profile.
  ExpectEveryCutThrows<TFPrfL>(golden.mid(2 + 36 + 4 + 8, 2 + 8 + 36 + 36));
  // The data stops two bytes into the second profile, just after its type word, so every shorter
  // cut also loses data the set needs.
  ExpectEveryCutThrows<TFPrfL_Svazek>(golden.left(2 + 36 + 4 + 8 + 2 + 8 + 36 + 36 + 2));
}

TEST(FluenceProfilesRecords, LeafEndProfileSkipsItsSecondCurve) {
  // The single f64 is read back both as ZS_p() and as EC(), and i32(0) stands for an empty second
  // curve.
  const QByteArray golden = Bytes().u16(0).f64(150).curve({{-40, 0.01}, {40, 1}}).i32(0);
  auto p = LoadBytes<TFPrfMLC_B>(golden);
  EXPECT_EQ(p->ZS_p(), 150);
  EXPECT_EQ(p->EC(), 150);
  EXPECT_EQ(SaveBytes(*p), golden);  // ends with the empty second curve
  const QByteArray withPairs = Bytes().u16(0).f64(150).curve({{-40, 0.01}, {40, 1}}).curve({{1, 2}, {3, 4}});
  auto q = LoadBytes<TFPrfMLC_B>(withPairs);
  EXPECT_EQ(q->FPrf, Curve({{-40, 0.01}, {40, 1}}));
  // The pairs of the second curve are not kept: saving writes the empty count again, so the output
  // matches golden and not withPairs.
  EXPECT_EQ(SaveBytes(*q), golden);
  ExpectEveryCutThrows<TFPrfMLC_B>(withPairs);
}

TEST(FluenceProfilesRecords, LeafEndCollectionRoundTrips) {
  // The record holds a type word, ZS, the Shifts curve, two leaf-end profiles each ending in an
  // empty second curve, and a trailing i32(0).
  const QByteArray golden = Bytes()
                                .u16(0)
                                .f64(0.0025)
                                .curve({{50, 0.4}, {100, 0.6}})
                                .list(2)
                                .u16(0).f64(100).curve({{-40, 0.01}}).i32(0)
                                .u16(0).f64(200).curve({{-40, 0.02}}).i32(0)
                                .i32(0);
  auto c = LoadBytes<TKolekceFlPrfMLC>(golden);
  EXPECT_EQ(c->ZS, 0.0025);
  EXPECT_EQ(c->PocetProfilu(), 2);
  EXPECT_EQ(c->Shifts, Curve({{50, 0.4}, {100, 0.6}}));
  EXPECT_EQ(SaveBytes(*c), golden);
  EXPECT_EQ(SaveBytes(*c->Copy()), golden);
  ExpectEveryCutThrows<TKolekceFlPrfMLC>(golden, 4);
}

TEST(FluenceProfilesRecords, WedgeDirectionProfilesRoundTrip) {
  const QByteArray golden = Bytes().list(2).u16(0).f64(100).curve({{-10, 0.8}, {10, 1.2}}).u16(0).f64(200).curve({});
  auto list = LoadBytes<TKolekceFPrfWD>(golden);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ItemAs<TFPrfWD>(0)->FPrfWDr, Curve({{-10, 0.8}, {10, 1.2}}));
  EXPECT_EQ(SaveBytes(*list), golden);
  EXPECT_EQ(SaveBytes(*list->Copy()), golden);
  // Offset 8 skips the list head, so the slice is the first wedge-direction record: type word, EC,
  // then a two-point curve.
  ExpectEveryCutThrows<TFPrfWD>(golden.mid(8, 2 + 8 + 4 + 32));
}

TEST(FluenceProfilesRecords, WedgeDirectionAddReplacesSameWidth) {
  TKolekceFPrfWD list;
  auto first = std::make_unique<TFPrfWD>();
  first->EC = 100;
  TFPrfWD* stored = first.get();
  list.Add_FPrfWD(std::move(first));
  // Handing the object already held back to the list is detected and changes nothing, so the count
  // stays 1.
  list.Add_FPrfWD(std::unique_ptr<TFPrfWD>(stored));  // the stored object again: nothing happens
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAs<TFPrfWD>(0), stored);
  auto other = std::make_unique<TFPrfWD>();
  other->EC = 200;
  list.Add_FPrfWD(std::move(other));
  auto again = std::make_unique<TFPrfWD>();
  again->EC = 100;
  again->FPrfWDr = Curve({{0, 1}});
  // An entry with an EC already present replaces the old one and lands at the end, after EC 200,
  // as the checks below show.
  list.Add_FPrfWD(std::move(again));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemAs<TFPrfWD>(0)->EC, 200);
  EXPECT_EQ(list.ItemAs<TFPrfWD>(1)->FPrfWDr, Curve({{0, 1}}));
}

// --- Jaw-edge profiles ---------------------------------------------------------------------

TEST(FluenceProfilesEdges, AddKeepsAscendingSizes) {
  TFPrfL_Svazek s;
  // A second Add_FPrfL of the same size replaces the first entry, so the count stays 1 and the Y
  // ramp now starts at 0.2.
  s.Add_FPrfL({100, 100}, Ramp(0, 1), Ramp(0, 1));
  s.Add_FPrfL({100, 100}, Ramp(0.1, 1), Ramp(0.2, 1));
  ASSERT_EQ(s.KolekceFPrfL.Count(), 1);
  EXPECT_EQ(s.GetFlPrf(0)->EC, 100);
  EXPECT_EQ(s.GetFlPrf(0)->FPrfY, Ramp(0.2, 1));
  // The EC is the equivalent square 2ab/(a+b): 2·50·200/250 = 80. This entry sorts before 100.
  s.Add_FPrfL({50, 200}, Ramp(0, 1), Ramp(0, 1));
  s.Add_FPrfL({300, 300}, Ramp(0, 1), Ramp(0, 1));
  ASSERT_EQ(s.KolekceFPrfL.Count(), 3);
  EXPECT_EQ(s.GetFlPrf(0)->EC, 80);
  EXPECT_EQ(s.GetFlPrf(1)->EC, 100);
  EXPECT_EQ(s.GetFlPrf(2)->EC, 300);
  // Indexes outside 0..Count-1 give nullptr rather than throwing.
  EXPECT_EQ(s.GetFlPrf(3), nullptr);
  EXPECT_EQ(s.GetFlPrf(-1), nullptr);
  EXPECT_TRUE(s.Del_FPrfL(100));
  // Deletion needs an exact EC match; 100.0001 finds nothing.
  EXPECT_FALSE(s.Del_FPrfL(100.0001));
  EXPECT_EQ(s.KolekceFPrfL.Count(), 2);
}

TEST(FluenceProfilesEdges, ValueWindowAndLimits) {
  TFPrfL_Svazek one;
  one.Add_FPrfL({100, 100}, EdgeProfile([](double x) { return x == -40 ? 0.001 : x == 40 ? 0.9 : 0.5; }),
                EdgeProfile([](double x) { return x == 40 ? 1.02 : 0.5; }));
  TFPrfL_Svazek two;
  two.Add_FPrfL({50, 50}, Ramp(0.5, 1.0), Ramp(0.5, 1.0));
  two.Add_FPrfL({100, 100}, Ramp(0.3, 1.0), Ramp(0.3, 1.0));
  // Worked values: with size 75, halfway between 50 and 100, the value at -40 is (0.5 + 0.3)/2 =
  // 0.4. Size 150 extrapolates to 0.3 - 0.2 = 0.1. Size 300 gives -0.5, which is limited to the
  // floor of 0.005. Size 25 gives 0.6.
  struct Case { const char* what; const TFPrfL_Svazek* set; double x; TJaws jaw; double ec; double expected; } cases[] = {
      {"x = 40 reads the profile", &one, 40, JX, 100, 0.9},
      {"beyond 40 is open field", &one, 40.0001, JX, 100, 1.0},
      {"below -40 reads -40, raised to the floor", &one, -60, JX, 100, 0.005},
      {"above 1 is 1", &one, 40, JY, 100, 1.0},
      {"Y jaws", &one, 0, JY, 100, 0.5},
      {"between sizes", &two, -40, JX, 75, 0.4},
      {"extrapolated above the sizes", &two, -40, JY, 150, 0.1},
      {"extrapolated, then limited", &two, -40, JX, 300, 0.005},
      {"extrapolated below the sizes", &two, -40, JX, 25, 0.6},
  };
  error_output::Capture cap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.set->GetValue_FL(c.x, c.jaw, c.ec), c.expected, 1e-12);
  }
  EXPECT_EQ(cap.count(), 0);
}

TEST(FluenceProfilesEdges, ValueFailuresGiveMinusOne) {
  TFPrfL_Svazek none;
  TFPrfL_Svazek empty;
  empty.Add_FPrfL({100, 100}, {}, Ramp(0, 1));
  error_output::Capture cap;
  // Reading from an empty set, or through an empty X curve, returns -1 and writes one error line.
  // That makes the two lines counted below.
  EXPECT_EQ(none.GetValue_FL(0, JX, 100), -1);
  EXPECT_EQ(empty.GetValue_FL(0, JX, 100), -1);
  EXPECT_EQ(empty.GetValue_FL(0, JY, 100), 0.5);
  // Positions beyond +40 are treated as open field before any profile is read, so even an empty
  // set gives 1 without an error.
  EXPECT_EQ(none.GetValue_FL(41, JX, 100), 1);  // the open field needs no profile
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0), "Class:  TFPrfL_Svazek, Function: GetValue_FL; Error: Missing fluence profiles !");
}

TEST(FluenceProfilesEdges, ProfileForAFieldSize) {
  TFPrfL_Svazek s;
  // The larger field's X profile dips at x = 0: the interpolated profile must not.
  s.Add_FPrfL({50, 50}, Ramp(0.4, 0.8), Ramp(0.4, 0.8));
  s.Add_FPrfL({100, 100}, EdgeProfile([](double x) { return x == 0 ? 0.1 : 0.2 + 0.7 * (x + 40) / 80; }), Ramp(0.2, 0.9));
  error_output::Capture cap;

  const TFunkceR above = s.GetFlPrfL(150, OsaX);
  EXPECT_EQ(above, s.GetFlPrf(1)->FPrfX);  // the stored curve as it is
  EXPECT_EQ(s.GetFlPrfL(100, OsaY), Ramp(0.2, 0.9));

  // Between 50 and 100 the two Y ramps are averaged, giving 0.3 + 0.55(x+40)/80, and then divided
  // by the value at x = 40, which is (0.8 + 0.9)/2 = 0.85. The curve therefore ends at 1.
  const TFunkceR y = s.GetFlPrfL(75, OsaY);
  ASSERT_EQ(y.size(), 81u);
  for (int i = 0; i <= 80; ++i) {
    const double x = i - 40.0;
    EXPECT_EQ(y[size_t(i)].x, x);
    EXPECT_NEAR(y[size_t(i)].f, (0.3 + 0.55 * (x + 40) / 80) / 0.85, 1e-12);
  }
  const TFunkceR x = s.GetFlPrfL(75, OsaX);
  ASSERT_EQ(x.size(), 81u);
  EXPECT_EQ(x[80].f, 1.0);
  // The average at x = 0 is (0.6 + 0.1)/2 = 0.35, below its neighbour at x = -1. The result holds
  // the previous value instead, so it never falls as x grows.
  EXPECT_EQ(x[40].f, x[39].f);  // the dip is filled up
  EXPECT_LT(x[39].f, x[41].f);

  // Only OsaX and OsaY have curves; any other axis gives an empty result without an error line.
  EXPECT_TRUE(s.GetFlPrfL(75, OsaZ).empty());
  EXPECT_TRUE(s.GetFlPrfL(150, Uhlopricka).empty());
  EXPECT_EQ(cap.count(), 0);

  TFPrfL_Svazek none;
  EXPECT_TRUE(none.GetFlPrfL(75, OsaX).empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TFPrfL_Svazek, Method: GetFlPrfL; Error: Error during calculation flunce value !");
}

TEST(FluenceProfilesEdges, SingleProfileIsReturnedAsStored) {
  TFPrfL_Svazek s;
  s.Add_FPrfL({100, 100}, Ramp(0.1, 0.7), Ramp(0.2, 0.8));
  // With a single profile, every size gets the stored curve unchanged; there is no scaling or
  // extrapolation.
  EXPECT_EQ(s.GetFlPrfL(30, OsaX), Ramp(0.1, 0.7));
  EXPECT_EQ(s.GetFlPrfL(30, OsaY), Ramp(0.2, 0.8));
  EXPECT_TRUE(s.GetFlPrfL(30, OsaZ).empty());
}

TEST(FluenceProfilesEdges, ShiftsAreHeldAtTheTableEnds) {
  TFPrfL_Svazek s;
  s.Add_Shift(OsaX, {50, 0.5});
  // Shifts are inserted in ascending order of size, whatever order they are added in. An axis
  // other than X or Y is ignored.
  s.Add_Shift(OsaX, {10, 0.1});
  s.Add_Shift(OsaX, {100, 1.0});
  s.Add_Shift(OsaZ, {20, 9.0});  // no table for that axis
  EXPECT_EQ(s.ShiftX, Curve({{10, 0.1}, {50, 0.5}, {100, 1.0}}));
  EXPECT_TRUE(s.ShiftY.empty());
  // Each jaw's shift is looked up by its distance from the axis. Left -60 reads 60 on the X table,
  // giving 0.5 + 0.01·10 = 0.6, and Right 30 gives 0.3. Distances 5 and 150 fall outside 10..100
  // and take the end values 0.1 and 1.0.
  struct Case { TOsa axis; TRozmeryPole field; double shf1, shf2; } cases[] = {
      {OsaX, {-60, 30, 0, 0}, 0.6, 0.3},
      {OsaX, {-5, 150, 0, 0}, 0.1, 1.0},
      {OsaY, {-60, 30, 40, -40}, 0, 0},  // no Y table
      {OsaZ, {-60, 30, 40, -40}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.axis));
    const TShf shf = s.GetShift(c.axis, c.field);
    EXPECT_NEAR(shf.shf1, c.shf1, 1e-12);
    EXPECT_NEAR(shf.shf2, c.shf2, 1e-12);
  }
  s.Add_Shift(OsaY, {20, 0.2});
  s.Add_Shift(OsaY, {30, 0.3});
  // A second shift at an existing size overwrites its value instead of adding a point.
  s.Add_Shift(OsaY, {20, 1.5});
  EXPECT_EQ(s.ShiftY, Curve({{20, 1.5}, {30, 0.3}}));
  s.Add_Shift(OsaY, {25, 0.4});
  EXPECT_EQ(s.ShiftY, Curve({{20, 1.5}, {25, 0.4}, {30, 0.3}}));
  // For Y, shf1 comes from the top jaw (30 gives 0.3) and shf2 from the bottom jaw (20 gives 1.5).
  const TShf y = s.GetShift(OsaY, {0, 0, 30, -20});
  EXPECT_EQ(y.shf1, 0.3);
  EXPECT_EQ(y.shf2, 1.5);
  s.Null_Shift();
  EXPECT_TRUE(s.ShiftX.empty() && s.ShiftY.empty());
}

TEST(FluenceProfilesEdges, CollimatorTransmission) {
  TFPrfL_Svazek s;
  // With no profiles there is no value to give, and the call throws.
  EXPECT_THROW(s.TransmiseClonou(), EVemraError);
  s.Add_FPrfL({200, 200}, Ramp(0.001, 1), Ramp(0.001, 1));
  s.Add_FPrfL({100, 100}, Ramp(0.02, 1), Ramp(0.015, 1));
  // The result 0.015 appears only in the 100 mm profile, the smallest size, even though the 200 mm
  // profile was added first and has lower end values.
  EXPECT_EQ(s.TransmiseClonou(), 0.015);
}

// --- Leaf-end profiles ---------------------------------------------------------------------

std::unique_ptr<TFPrfMLC_B> Flat(double ec, double f) {
  auto p = std::make_unique<TFPrfMLC_B>();
  p->setEC(ec);
  p->FPrf = EdgeProfile([=](double) { return f; });
  return p;
}

TEST(FluenceProfilesLeafEnds, ProfileForAnEquivalentSize) {
  TKolekceFlPrfMLC c;
  EXPECT_THROW(c.GetFlPrfMLC(100), EVemraError);
  c.KolekceFlPrfMLC.Add(Flat(140, 0.9));  // added out of order
  // The sizes are stored out of order (140, 60, 100), so the look-up cannot rely on the list
  // order.
  c.KolekceFlPrfMLC.Add(Flat(60, 0.6));
  c.KolekceFlPrfMLC.Add(Flat(100, 0.7));
  // Column f is read at FPrf[17], where x = -23. Between stored sizes the value is interpolated
  // linearly: 120 lies halfway from 0.7 to 0.9, giving 0.8. Above 140 the line through 100 and 140
  // continues: 0.9 + 0.005·60 = 1.2, which is not capped at 1.
  struct Case { double ectv; double ec; double f; } cases[] = {
      {101, 100, 0.7},   // within 1 mm: the stored one
      {59, 60, 0.6},
      {120, 120, 0.8},   // halfway between 100 and 140
      {80, 80, 0.65},
      {200, 200, 1.2},   // extrapolated
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.ectv);
    auto p = c.GetFlPrfMLC(k.ectv);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->EC(), k.ec);
    ASSERT_EQ(p->FPrf.size(), 81u);
    EXPECT_EQ(p->FPrf.front().x, -40);
    EXPECT_EQ(p->FPrf.back().x, 40);
    EXPECT_NEAR(p->FPrf[17].f, k.f, 1e-12);
  }
  c.KolekceFlPrfMLC.Add(std::make_unique<TFPrfMLC_B>());  // a profile without its 81 points
  // Once the set holds an entry without 81 points, interpolating through it throws.
  EXPECT_THROW(c.GetFlPrfMLC(120), EVemraError);

  TKolekceFlPrfMLC one;
  one.KolekceFlPrfMLC.Add(Flat(100, 0.7));
  // A collection with one profile returns that profile for any size, here 300, with its EC kept at
  // 100.
  EXPECT_EQ(one.GetFlPrfMLC(300)->EC(), 100);
}

}  // namespace
