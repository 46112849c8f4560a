// CTest label: leaves

#include "machines/mlc.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An MLC record of the first version: the chain ends after the dosimetric separation.
Bytes FirstVersionMlc(const std::vector<int32_t>& widths, uint8_t add = 0) {
  // Each record starts with the ObjType word 0, the axis byte and the leaf count. Each leaf then
  // has its width in thousandths and the limits 200 and -100. After the add byte come FMLCD 510,
  // the minimum gap 5, interleaving 0 and the separation 1.5. The final 0 sits where FullMlc
  // writes the 1 that opens each later group.
  Bytes b;
  b.u16(0).u8(OsaY).i32(int32_t(widths.size()));
  for (int32_t w : widths) b.i32(w).i32(200).i32(-100);
  b.u8(add).i32(510).i32(5).u8(0).f64(1.5).i32(0);
  return b;
}

// The record with every later group, carriage given by its two positions, back-up transmission
// and the gap under the jaws.
Bytes FullMlc(double minPos, double maxPos, double prozBackUp, int32_t vzdPodClonou) {
  Bytes b;
  // There are two leaves along X, 5000 and 10000 thousandths wide, with limits 200/-100 and
  // 150/-50. MaxMLCField_Y therefore comes to 15, as the copy test checks.
  b.u16(0).u8(OsaX).i32(2).i32(5000).i32(200).i32(-100).i32(10000).i32(150).i32(-50);
  // These are the add byte 1, FMLCD 510, minimum gap 4, interleaving 1 and separation 1.5. This
  // gap of 4 is what the gap under the jaws falls back to when it is stored as 0.
  b.u8(1).i32(510).i32(4).u8(1).f64(1.5);
  b.i32(1).f64(25.0);                                  // MaxRychl
  b.i32(1).u8(1);                                      // Dynamicky
  b.i32(1).f64(prozBackUp);                            // ProzBackUpCl
  // The carriage group holds its ObjType word, the two positions, an Asymetrie byte of 0 and a
  // closing zero.
  b.i32(1).u16(0).f64(minPos).f64(maxPos).u8(0).i32(0);  // carriage
  b.i32(1).i32(vzdPodClonou);
  // The 0 after the type string ends the chain, so a reader that consumed everything reports
  // atEnd.
  b.i32(1).str("Agility").i32(0);
  return b;
}

TEST(Mlc, StoredWidthsReadInThousandthsOrOldMillimetres) {
  // Stored values from 1000 up are read as thousandths, smaller ones as millimetres. So 5000 gives
  // 5, 999 stays 999, 1000 gives 1 and 7175 gives 7.175.
  const QByteArray b = FirstVersionMlc({5000, 999, 1000, 7175});
  TStreamReader r(b);
  auto m = TMLC::Load(r);
  EXPECT_FLOAT_EQ(m->GetSirkaListku(0), 5.0f);
  EXPECT_FLOAT_EQ(m->GetSirkaListku(1), 999.0f);
  EXPECT_FLOAT_EQ(m->GetSirkaListku(2), 1.0f);
  EXPECT_FLOAT_EQ(m->GetSirkaListku(3), 7.175f);
  // The field length is the sum of the widths, each held as float first, hence the double(float)
  // terms instead of 7.175.
  EXPECT_DOUBLE_EQ(m->MaxMLCField_Y, double(5.0f) + 999.0 + 1.0 + double(7.175f));
  EXPECT_EQ(m->GetLimityListku(3), (TPoint{200, -100}));
}

TEST(Mlc, SettingWidthsStoresThousandthsAndRefusesBelowOneMillimetre) {
  // The cases show widths below 1000 multiplied by 1000 (7.175 -> 7175, 999.9 -> 999900), while
  // 2500 is written unscaled as 2500.
  struct Case { float set; int32_t stored; } cases[] = {{10.0f, 10000}, {7.175f, 7175}, {2500.0f, 2500}, {1.0f, 1000},
                                                        {999.9f, 999900}};
  for (auto c : cases) {
    SCOPED_TRACE(c.set);
    TMLC m;
    m.setPocetL_p(1);
    m.SetSirkaListku(0, c.set);
    // The stored width follows the ObjType word, the axis byte and the leaf count.
    QByteArray b = SaveBytes(m);
    int32_t stored = 0;
    // The offset is 7 = 2 bytes of ObjType + 1 axis byte + 4 bytes of leaf count. memcpy reads the
    // value without assuming alignment.
    std::memcpy(&stored, b.constData() + 7, 4);
    EXPECT_EQ(stored, c.stored);
  }
  TMLC m;
  m.setPocetL_p(1);
  m.SetSirkaListku(0, 5.0f);
  // Anything below 1 mm is rejected with EVemraError, including 0.999, zero, negatives and NaN.
  for (float bad : {0.5f, 0.999f, 0.0f, -3.0f, std::nanf("")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(m.SetSirkaListku(0, bad), EVemraError);
    EXPECT_FLOAT_EQ(m.GetSirkaListku(0), 5.0f);  // the old width stays
  }
}

TEST(Mlc, SavedRecordHasTheStoredLayout) {
  TMLC m;
  m.Axis = OsaY;
  m.NumberOfLeafs = 2;
  // NumberOfLeafs is set directly here, so SetLeafsLength has to size the width and limit tables
  // before the setters run. With an unsized table Save throws, as DamagedRecordsFail shows.
  m.SetLeafsLength();
  m.SetSirkaListku(0, 5.0f);
  m.SetSirkaListku(1, 10.0f);
  m.SetLimityListku(0, {200, -100});
  m.SetLimityListku(1, {150, -50});
  m.Add = true;
  m.FMLCD = 510;
  m.MinMezera = 4;
  m.VzdPodClonou = 6;
  m.Interleaving = true;
  m.DozSepLam = 1.5;
  m.MaxRychl = 25.0;
  m.Dynamicky = true;
  m.ProzBackUpCl = 0.5;
  m.Typ = "Agility";
  Bytes expected;
  expected.u16(0).u8(OsaY).i32(2).i32(5000).i32(200).i32(-100).i32(10000).i32(150).i32(-50);
  expected.u8(1).i32(510).i32(4).u8(1).f64(1.5);
  // Each later group is written behind a marker 1: speed 25, dynamic 1, then back-up transmission
  // 0.5.
  expected.i32(1).f64(25.0).i32(1).u8(1).i32(1).f64(0.5);
  expected.i32(1).u16(0).f64(0).f64(0).u8(1).i32(0);  // no carriage: a fresh one is written
  expected.i32(1).i32(6).i32(1).str("Agility").i32(0);
  // The comparison is byte for byte, so any change of field order or width in Save fails here.
  EXPECT_EQ(SaveBytes(m), expected.bytes());
}

TEST(Mlc, FirstVersionRecordLoadsWithDefaultsOfLaterFields) {
  // There are forty leaves of 10000 thousandths with the add byte 1, and the chain stops right
  // after the separation.
  const QByteArray b = FirstVersionMlc(std::vector<int32_t>(40, 10000), 1);
  TStreamReader r(b);
  auto m = TMLC::Load(r);
  EXPECT_EQ(m->Axis, OsaY);
  EXPECT_EQ(m->NumberOfLeafs, 40);
  EXPECT_EQ(m->PocetL_p(), 40);
  EXPECT_EQ(m->MaxRychl, 0);
  EXPECT_FALSE(m->Dynamicky);
  EXPECT_TRUE(m->BackUpClona);  // back-up transmission 0
  EXPECT_EQ(m->VozikMLC, nullptr);
  EXPECT_EQ(m->VzdPodClonou, 5);  // the minimum gap
  EXPECT_TRUE(m->Typ.isEmpty());
  // 40 leaves x 10 mm = 400.
  EXPECT_DOUBLE_EQ(m->MaxMLCField_Y, 400.0);
  EXPECT_TRUE(m->Add);
  EXPECT_FALSE(m->NoXJaw);
  // The trailing 0 marker is consumed as well, so nothing is left unread.
  EXPECT_TRUE(r.atEnd());
}

TEST(Mlc, CarriageAndBackUpJawAreDerivedOnLoading) {
  struct Case {
    double minPos, maxPos, proz;
    bool carriage, backUp;
    double prozAfter;
  } cases[] = {
      {0, 0, 0.0, false, true, 0.0},          // nothing stored: a back-up jaw that blocks everything
      {0, 1e-11, 0.5, false, true, 0.5},      // a carriage that cannot move is dropped
      {0, 0.001, 0.5, true, false, 1.0},      // a real carriage replaces the back-up jaw
      {-20, 20, 0.0, true, false, 1.0},
      {0, 0, 0.9995, false, false, 0.9995},   // transmission 1 within 0.001: no back-up jaw
      {0, 0, 0.998, false, true, 0.998},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.minPos << " " << c.maxPos << " " << c.proz);
    const QByteArray b = FullMlc(c.minPos, c.maxPos, c.proz, 0);
    TStreamReader r(b);
    // A carriage is kept only when maxPos - minPos is not negligible: 1e-11 is dropped, 0.001 is
    // kept. A kept carriage clears BackUpClona and sets the transmission to 1. Without a carriage
    // the back-up jaw exists unless the transmission is within 0.001 of 1 (0.9995 has none, 0.998
    // has one).
    auto m = TMLC::Load(r);
    EXPECT_EQ(m->VozikMLC != nullptr, c.carriage);
    EXPECT_EQ(m->BackUpClona, c.backUp);
    EXPECT_DOUBLE_EQ(m->ProzBackUpCl, c.prozAfter);
    EXPECT_TRUE(r.atEnd());
  }
}

TEST(Mlc, FullRecordRoundTripsAndGapUnderJawsFallsBackToMinimumGap) {
  // A gap under the jaws stored as 0 falls back to the minimum gap 4; the stored 5 further down is
  // taken as it is.
  const QByteArray b = FullMlc(-20, 20, 0.0, 0);
  TStreamReader r(b);
  auto m = TMLC::Load(r);
  EXPECT_EQ(m->VzdPodClonou, 4);
  EXPECT_EQ(m->Typ, "Agility");
  EXPECT_EQ(m->MaxRychl, 25.0);
  EXPECT_TRUE(m->Dynamicky);
  EXPECT_TRUE(m->Interleaving);
  EXPECT_FALSE(m->NoXJaw);
  ASSERT_TRUE(m->VozikMLC);
  EXPECT_EQ(m->VozikMLC->MaxPos, 20);
  EXPECT_FALSE(m->VozikMLC->Asymetrie);

  const QByteArray b5 = FullMlc(-20, 20, 0.0, 5);
  TStreamReader r5(b5);
  EXPECT_EQ(TMLC::Load(r5)->VzdPodClonou, 5);

  // Saved again, the record holds what the loader derived (transmission 1, gap 4).
  const QByteArray saved = SaveBytes(*m);
  TStreamReader rs(saved);
  auto again = TMLC::Load(rs);
  EXPECT_EQ(again->VzdPodClonou, 4);
  EXPECT_EQ(again->ProzBackUpCl, 1.0);
  // The carriage also survives the second round trip, MinPos -20 included.
  EXPECT_EQ(again->VozikMLC->MinPos, -20);
}

TEST(Mlc, BackUpJawSetDirectlyIsReplacedByTheStoredTruth) {
  TMLC m;  // built the way the application builds it: only the flag is set
  m.BackUpClona = false;
  const QByteArray b = SaveBytes(m);
  TStreamReader r(b);
  // BackUpClona itself is not written; loading derives it from the stored record, so the false set
  // above does not come back.
  EXPECT_TRUE(TMLC::Load(r)->BackUpClona);
}

TEST(Mlc, CopyIsIndependentAndKeepsDerivedFields) {
  const QByteArray b = FullMlc(-20, 20, 0.0, 7);
  TStreamReader r(b);
  auto m = TMLC::Load(r);
  // Copy must duplicate the width table and the carriage, so the changes made to m below must not
  // reach c.
  auto c = m->Copy();
  m->SetSirkaListku(0, 9.0f);
  m->VozikMLC->MaxPos = 99;
  EXPECT_FLOAT_EQ(c->GetSirkaListku(0), 5.0f);
  ASSERT_TRUE(c->VozikMLC);
  EXPECT_EQ(c->VozikMLC->MaxPos, 20);
  // Derived fields are copied too: leaves of 5 and 10 mm give 15.
  EXPECT_EQ(c->MaxMLCField_Y, 15.0);
  EXPECT_FALSE(c->BackUpClona);
  EXPECT_EQ(c->VzdPodClonou, 7);
  EXPECT_EQ(c->Typ, "Agility");
  // The copy writes the loaded transmission 1.0 and gap 7, the same bytes as a FullMlc built with
  // those values.
  EXPECT_EQ(SaveBytes(*c), FullMlc(-20, 20, 1.0, 7).bytes());
  TMLC none;
  // A missing carriage stays missing in the copy.
  EXPECT_EQ(none.Copy()->VozikMLC, nullptr);
}

TEST(Mlc, LeafCountProperty) {
  TMLC m;
  // setPocetL_p resizes the tables, and new limits start at {0, 0}.
  m.setPocetL_p(80);
  EXPECT_EQ(m.NumberOfLeafs, 80);
  EXPECT_EQ(m.PocetL_p(), 80);
  EXPECT_EQ(m.GetLimityListku(79), (TPoint{0, 0}));
  // A count of zero is accepted.
  m.setPocetL_p(0);
  EXPECT_EQ(m.NumberOfLeafs, 0);
  EXPECT_EQ(m.PocetL_p(), 0);
  // A negative count throws EVemraError.
  EXPECT_THROW(m.setPocetL_p(-1), EVemraError);
  // Setting NumberOfLeafs and then calling SetLeafsLength gives the same count as the setter.
  m.NumberOfLeafs = 3;
  m.SetLeafsLength();
  EXPECT_EQ(m.PocetL_p(), 3);
}

TEST(Mlc, DamagedRecordsFail) {
  TMLC m;
  m.NumberOfLeafs = 2;  // the table was never sized
  TStreamWriter w;
  // Save throws EVemraError when the count exceeds the sized table.
  EXPECT_THROW(m.Save(w), EVemraError);

  QByteArray full = FullMlc(-20, 20, 0, 0);
  // The 7-byte header plus two leaves of 12 bytes needs 31 bytes, so at 30 the read runs out
  // inside the second leaf.
  const QByteArray cutBytes = full.left(30);
  TStreamReader cut(cutBytes);  // ends inside the leaf table
  EXPECT_THROW(TMLC::Load(cut), EStreamError);
  Bytes huge;
  // A count of a million with a single width behind it has to fail with EStreamError.
  huge.u16(0).u8(OsaX).i32(1000000).i32(5000);
  const QByteArray hugeBytes = huge;
  TStreamReader h(hugeBytes);
  EXPECT_THROW(TMLC::Load(h), EStreamError);
  QByteArray badAxis = full;
  // Byte 2 is the axis byte, and 4 is not accepted as an axis.
  badAxis[2] = 4;
  TStreamReader a(badAxis);
  EXPECT_THROW(TMLC::Load(a), EStreamError);
}

}  // namespace
