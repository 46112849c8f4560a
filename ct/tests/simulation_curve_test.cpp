// The simulation curve record: its golden bytes, the older records without shift, copies and
// damaged records.
// CTest label: beam-images
#include "core/tests/record_test_support.h"
#include "ct/simulation_curve.h"
#include "ct/tests/plan_records_support.h"

#include <gtest/gtest.h>

namespace {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

// The record fields up to and including Sourad.
Bytes CurveHead() {
  Bytes b;
  b.u16(3);                                    // header word
  b.i32(2).f64(1.5).f64(-2).f64(3).f64(4);     // two points
  b.i32(0x00FF00);                             // green
  b.i32(4).u16(u'K').u16(0x0159).u16(u'i').u16(0x017E);  // "Kriz" with hacek letters
  b.u8(1).u8(0).u8(1).f64(-12.5);              // SimImg, not visible, sagittal, coordinate
  return b;
}

TSimulKrivka PopulatedCurve() {
  TSimulKrivka k;
  k.ObjType = 3;
  k.Krivka = {{1.5, -2}, {3, 4}};
  k.Color = 0x00FF00;
  k.Nazev = QString::fromUtf16(u"K\u0159i\u017E");
  k.SimImg = true;
  k.Visible = false;
  k.Rovina = sagitalni;
  k.Sourad = -12.5;
  k.SimShift = {1, 2, 3};
  return k;
}

TEST(SimulationCurve, NewCurveEndsWithMarkerZeroShiftAndEndWord) {
  const Bytes expected = Bytes()
                             .u16(0)
                             .i32(0)          // no points
                             .i32(0)          // black
                             .i32(0)          // empty name
                             .u8(0).u8(1).u8(0)  // not the simulator's, visible, transverse
                             .f64(0)
                             .i32(1).f64(0).f64(0).f64(0).i32(0);
  ASSERT_EQ(SaveBytes(TSimulKrivka()), expected.bytes());

  auto k = LoadBytes<TSimulKrivka>(expected);
  EXPECT_TRUE(k->Krivka.empty());
  EXPECT_EQ(k->Color, 0);
  EXPECT_TRUE(k->Nazev.isEmpty());
  EXPECT_FALSE(k->SimImg);
  EXPECT_TRUE(k->Visible);
  EXPECT_EQ(k->Rovina, transverzalni);
  EXPECT_EQ(k->SimShift, (T3DPointR{0, 0, 0}));
}

TEST(SimulationCurve, PopulatedCurveByHandAndRoundTrip) {
  const Bytes expected = CurveHead().i32(1).f64(1).f64(2).f64(3).i32(0);
  const TSimulKrivka k = PopulatedCurve();
  ASSERT_EQ(SaveBytes(k), expected.bytes());
  auto l = LoadBytes<TSimulKrivka>(expected);
  EXPECT_EQ(l->ObjType, 3);
  EXPECT_EQ(l->Krivka, k.Krivka);
  EXPECT_EQ(l->Nazev, k.Nazev);
  EXPECT_EQ(l->Rovina, sagitalni);
  EXPECT_FALSE(l->Visible);
  EXPECT_EQ(l->SimShift, (T3DPointR{1, 2, 3}));
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

// Only the marker 1 announces a shift; anything else ends the record right there.
TEST(SimulationCurve, MarkerOtherThanOneEndsTheRecordWithoutShift) {
  for (int marker : {0, 2, -1}) {
    SCOPED_TRACE(marker);
    // Bytes that would be a shift if the marker were taken to announce one.
    const Bytes b = CurveHead().i32(marker).f64(7).f64(8).f64(9).i32(0);
    TStreamReader r(b.bytes());
    auto k = TSimulKrivka::Load(r);
    EXPECT_EQ(k->SimShift, (T3DPointR{0, 0, 0}));
    EXPECT_EQ(r.position(), size_t(CurveHead().bytes().size() + 4));
  }
}

TEST(SimulationCurve, CopyHasEveryFieldAndItsOwnPoints) {
  const TSimulKrivka k = PopulatedCurve();
  auto c = k.Copy();
  EXPECT_EQ(c->ObjType, 0);
  EXPECT_EQ(c->Krivka, k.Krivka);
  EXPECT_EQ(c->Color, k.Color);
  EXPECT_EQ(c->Nazev, k.Nazev);
  EXPECT_EQ(c->SimImg, k.SimImg);
  EXPECT_EQ(c->Visible, k.Visible);
  EXPECT_EQ(c->Rovina, k.Rovina);
  EXPECT_EQ(c->Sourad, k.Sourad);
  EXPECT_EQ(c->SimShift, k.SimShift);
  EXPECT_NE(c->Krivka.data(), k.Krivka.data());
}

TEST(SimulationCurve, CutRecordsAndHugeCounts) {
  plan_records_test::ExpectCutItemsReportedOnceByTheList<TSimulKrivka>(SaveBytes(PopulatedCurve()));
  plan_records_test::ExpectHugeCountRefused<TSimulKrivka>(Bytes().u16(0).i32(0x7FFFFFFF).f64(1).f64(2));
  plan_records_test::ExpectHugeCountRefused<TSimulKrivka>(Bytes().u16(0).i32(0).i32(0).i32(100000).u16(65));
}

}  // namespace
