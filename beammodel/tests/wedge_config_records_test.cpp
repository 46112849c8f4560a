// CTest label: dosimetric-data

#include "beammodel/wedge_config_records.h"

#include "beammodel/tests/dosimetric_test_support.h"

#include <gtest/gtest.h>

using namespace dosimetric_test;

namespace {

// The fixed part of a wedge record: code, positions, factor table, wedge profile, an edge-profile
// set with one shift, and one profile along the wedge direction.
Bytes WedgeRecordHead() {
  // The head stops before the correction-table marker; tests append an int32 of 0 for no table, or
  // 1 followed by the table.
  return Bytes()
      .u16(0)
      .str("W60")
      .u8(1)  // measured in WOUT
      .u8(1)  // wedge direction along Y
      .curve({{20, 0.3}, {60, 0.32}})
      .curve({{0, 1}, {5, 0.9}})
      .u16(0).curve({{50, 0.5}}).curve({}).list(0)
      .list(1).u16(0).f64(100).curve({{-10, 0.8}, {10, 1.2}});
}

std::unique_ptr<TFPrfWD> WedgeProfile(double width, TFunkceR curve) {
  auto p = std::make_unique<TFPrfWD>();
  p->EC = width;
  p->FPrfWDr = std::move(curve);
  return p;
}

// Measured in WIN, with profiles along the wedge direction for 100 and 200 mm wide fields.
TDataKln TwoWidths(TPoziceKlinu measured = WIN) {
  // Along the wedge direction the 100 mm profile changes by 0.02 per mm and the 200 mm one by 0.04
  // per mm, so a value interpolated or extrapolated in width can be checked by hand.
  TDataKln d;
  d.Kod = "W60";
  d.ZaklPoz = measured;
  d.FPrf_WD.Add_FPrfWD(WedgeProfile(200, Curve({{-10, 0.6}, {0, 1}, {10, 1.4}})));
  d.FPrf_WD.Add_FPrfWD(WedgeProfile(100, Curve({{-10, 0.8}, {0, 1}, {10, 1.2}})));
  return d;
}

// A field X1 .. X2 across and Y2 .. Y1 along (edge coordinates).
TRozmeryPole Field(double widthX, double widthY) { return {-widthX / 2, widthX / 2, widthY / 2, -widthY / 2}; }

// The marker after the head decides whether a correction table is read; both forms must load, save
// to the same bytes, and copy to the same bytes.
TEST(WedgeConfigRecordsWedge, WedgeRecordEndsByItsCorrectionTable) {
  const QByteArray withTable = Bytes().raw(WedgeRecordHead()).i32(1).curve({{0, 1}, {3, 0.97}}).i32(0);
  auto d = LoadBytes<TDataKln>(withTable);
  EXPECT_EQ(d->Kod, "W60");
  EXPECT_EQ(d->ZaklPoz, WOUT);
  EXPECT_EQ(d->WD, OsaY);
  EXPECT_EQ(d->WFs, Curve({{20, 0.3}, {60, 0.32}}));
  EXPECT_EQ(d->FPrf_PWD, Curve({{0, 1}, {5, 0.9}}));
  EXPECT_EQ(d->FPrfLWF.ShiftX, Curve({{50, 0.5}}));
  ASSERT_EQ(d->FPrf_WD.Count(), 1);
  EXPECT_EQ(d->KorPrKl, Curve({{0, 1}, {3, 0.97}}));
  EXPECT_EQ(SaveBytes(*d), withTable);
  EXPECT_EQ(SaveBytes(*d->Copy()), withTable);

  const QByteArray withoutTable = Bytes().raw(WedgeRecordHead()).i32(0);
  auto e = LoadBytes<TDataKln>(withoutTable);
  EXPECT_TRUE(e->KorPrKl.empty());
  EXPECT_EQ(SaveBytes(*e), withoutTable);
  ExpectEveryCutThrows<TDataKln>(withoutTable, 4);
  // Once the marker announces the table, the table must follow.
  for (qsizetype n = withoutTable.size(); n < withTable.size() - 4; ++n) {
    SCOPED_TRACE(n);
    // n runs from a complete marker with no table up to four bytes short of the full record, so
    // every prefix that announces a table but cuts it off must throw.
    TStreamReader r(withTable.constData(), size_t(n));
    EXPECT_THROW(TDataKln::Load(r), EStreamError);
  }

  // Two records back to back in one list, one with a table and one without, must also round-trip
  // and copy unchanged.
  const QByteArray list = Bytes().list(2).raw(withTable).raw(withoutTable);
  auto l = LoadBytes<TKolekceDatKln>(list);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(SaveBytes(*l), list);
  EXPECT_EQ(SaveBytes(*l->Copy()), list);
}

TEST(WedgeConfigRecordsWedge, IdentificationOfAWedge) {
  // A null wedge identifies as the open field "None".
  EXPECT_EQ(GetIdenKl(nullptr).Kod, "None");
  TKlFiltr k;
  k.Kod = "W45";
  k.Pozice = WLeft;
  k.OrientaceZ = WOUT;
  const TIdenKl id = GetIdenKl(&k);
  EXPECT_EQ(id.Kod, "W45");
  EXPECT_EQ(id.Pozice, WLeft);
  EXPECT_EQ(id.PoziceZ, WOUT);
}

// Worked case: at width 150, halfway between 100 and 200, the value at -10 is (0.8 + 0.6) / 2 =
// 0.7; at width 60 it is extrapolated to 0.8 + 0.2 x 40 / 100 = 0.88.
TEST(WedgeConfigRecordsWedge, ProfileAlongTheWedgeDirection) {
  const TDataKln d = TwoWidths();
  struct Case { const char* what; TPoziceKlinu asked; TRozmeryPole field; TFunkceR expected; } cases[] = {
      {"between the widths", WIN, Field(150, 40), Curve({{-10, 0.7}, {0, 1}, {10, 1.3}})},
      {"other direction: mirrored", WOUT, Field(150, 40), Curve({{-10, 1.3}, {0, 1}, {10, 0.7}})},
      {"same group across Y: width Y1 - Y2", WRight, Field(40, 200), Curve({{-10, 0.6}, {0, 1}, {10, 1.4}})},
      {"other group across Y", WLeft, Field(40, 200), Curve({{-10, 1.4}, {0, 1}, {10, 0.6}})},
      {"narrower than stored: extrapolated", WIN, Field(60, 40), Curve({{-10, 0.88}, {0, 1}, {10, 1.12}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Positions are compared exactly and only values within a tolerance, since only values are
    // interpolated.
    const TFunkceR got = d.GetFlPWD(c.asked, c.field);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.expected[i].x);
      EXPECT_NEAR(got[i].f, c.expected[i].f, 1e-12);
    }
  }
  // A record with no profiles gives an empty curve rather than failing.
  EXPECT_TRUE(TDataKln().GetFlPWD(WIN, Field(100, 100)).empty());
}

// Unlike GetFlPWD, a width below the narrowest takes that profile's value (0.8 at 60 mm, not
// 0.88); beyond the widest it is extrapolated, 300 mm giving 0.8 - 2 x 0.2 = 0.4.
TEST(WedgeConfigRecordsWedge, ValueAlongTheWedgeDirection) {
  struct Case { TPoziceKlinu measured; TRozmeryPole field; double expected; } cases[] = {
      {WIN, Field(60, 500), 0.8},    // below the narrowest width: its value, no extrapolation
      {WIN, Field(150, 500), 0.7},
      {WOUT, Field(300, 10), 0.4},   // beyond the widest: extrapolated
      {WLeft, Field(500, 60), 0.8},  // measured across Y: width Y1 - Y2
      {WRight, Field(10, 150), 0.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.measured));
    EXPECT_NEAR(TwoWidths(c.measured).GetFlValueWD(-10, c.field), c.expected, 1e-12);
  }
  // A record with no profiles gives -1.
  EXPECT_EQ(TDataKln().GetFlValueWD(0, Field(100, 100)), -1);
}

TEST(WedgeConfigRecordsWedge, WedgeFactorsAndShifts) {
  TDataKln d;
  // No factors gives -1; one factor is used for every field size; two are extrapolated linearly,
  // 50 -> 0.3 and 100 -> 0.4 giving 0.5 at 150.
  EXPECT_EQ(d.GetWF(50), -1);
  d.WFs = Curve({{50, 0.3}});
  EXPECT_EQ(d.GetWF(10), 0.3);
  EXPECT_EQ(d.GetWF(500), 0.3);
  d.WFs = Curve({{50, 0.3}, {100, 0.4}});
  EXPECT_NEAR(d.GetWF(150), 0.5, 1e-12);

  d.FPrfLWF.Add_Shift(OsaX, {50, 1.0});
  d.FPrfLWF.Add_Shift(OsaY, {50, 2.0});
  const TRozmeryPole field{-50, 50, 50, -50};
  // WIN and WOUT take the shift stored for X, WLeft and WRight the one stored for Y, for both
  // edges.
  for (auto [measured, expected] : {std::pair{WIN, 1.0}, {WOUT, 1.0}, {WLeft, 2.0}, {WRight, 2.0}}) {
    d.ZaklPoz = measured;
    EXPECT_EQ(d.GetShift(field).shf1, expected);
    EXPECT_EQ(d.GetShift(field).shf2, expected);
  }
}

TEST(WedgeConfigRecordsWedge, WedgeListLookUpsAndRename) {
  TKolekceDatKln list;
  for (const char* code : {"W60", "W30"}) {
    auto d = std::make_unique<TDataKln>();
    d->Kod = code;
    list.Add_DataKln(std::move(d));
  }
  auto replacement = std::make_unique<TDataKln>();
  replacement->Kod = "W60";
  TDataKln* stored = replacement.get();
  list.Add_DataKln(std::move(replacement));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetDataKln("W60"), stored);
  // Passing the pointer the list already holds leaves the count at 2.
  list.Add_DataKln(std::unique_ptr<TDataKln>(stored));  // the stored object again: nothing happens
  EXPECT_EQ(list.Count(), 2);
  auto lower = std::make_unique<TDataKln>();
  lower->Kod = "w60";  // codes compared exactly: a record of its own
  list.Add_DataKln(std::move(lower));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Del_DataKln("w60"));
  EXPECT_FALSE(list.Del_DataKln("w60"));

  // The record keeps its new code exactly as given, so a later lookup with another case does not
  // find it.
  list.RenameWedge("w30", "W15");  // found without regard to case
  EXPECT_EQ(list.ItemAs<TDataKln>(0)->Kod, "W15");
  EXPECT_EQ(list.GetDataKln("w15"), nullptr);
  EXPECT_NE(list.GetDataKln("W15"), nullptr);
  // An unknown code renames nothing and creates no record.
  list.RenameWedge("W45", "W46");
  EXPECT_EQ(list.GetDataKln("W46"), nullptr);
}

// Only code, field name, iteration count, largest gamma and the pass flag are stored; AvG, AvGi_1
// and ItErr load as 0, a new record starts with ItErr 1.0, and Copy keeps ItErr while clearing the
// two averages.
TEST(WedgeConfigRecordsConfig, RecordKeepsOnlyItsStoredFields) {
  const QByteArray golden = Bytes().u16(0).str("TPR").str("Open field").i32(12).f64(0.83).u8(1).i32(0);
  auto z = LoadBytes<TZaznamKonfSvazku>(golden);
  EXPECT_EQ(z->Funkce, "TPR");
  EXPECT_EQ(z->Svzk, "Open field");
  EXPECT_EQ(z->PocetIt, 12);
  EXPECT_EQ(z->MaxGama, 0.83);
  EXPECT_TRUE(z->Vyhovuje);
  EXPECT_EQ(z->AvG, 0);
  EXPECT_EQ(z->AvGi_1, 0);
  EXPECT_EQ(z->ItErr, 0);
  EXPECT_EQ(SaveBytes(*z), golden);
  ExpectEveryCutThrows<TZaznamKonfSvazku>(golden, 4);

  TZaznamKonfSvazku made;
  EXPECT_EQ(made.ItErr, 1.0);
  EXPECT_EQ(made.MaxGama, 0);
  EXPECT_FALSE(made.Vyhovuje);
  made.AvG = 0.5;
  made.AvGi_1 = 0.6;
  made.ItErr = 0.7;
  auto copy = made.Copy();
  EXPECT_EQ(copy->ItErr, 0.7);
  EXPECT_EQ(copy->AvG, 0);
  EXPECT_EQ(copy->AvGi_1, 0);
  EXPECT_EQ(LoadBytes<TZaznamKonfSvazku>(SaveBytes(made))->ItErr, 0);
}

// Look-up is by the field name, ignoring case: "mlc field" finds the record saved as "MLC Field".
TEST(WedgeConfigRecordsConfig, ListFindsByFieldIgnoringCase) {
  const QByteArray golden = Bytes()
                                .list(2)
                                .u16(0).str("TPR").str("Open field").i32(3).f64(-1).u8(1).i32(0)
                                .u16(0).str("Fluence profiles").str("MLC Field").i32(7).f64(1.2).u8(0).i32(0);
  auto list = LoadBytes<TKolekceZaznamu>(golden);
  ASSERT_NE(list->GetZaznam("mlc field"), nullptr);
  EXPECT_EQ(list->GetZaznam("mlc field")->PocetIt, 7);
  EXPECT_EQ(list->GetZaznam("Wedge"), nullptr);
  EXPECT_EQ(TKolekceZaznamu().GetZaznam("Open field"), nullptr);
  EXPECT_EQ(SaveBytes(*list), golden);
}

}  // namespace
