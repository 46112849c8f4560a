// CTest label: dosimetric-data

#include "beammodel/dosimetric_data.h"

#include "beammodel/tests/dosimetric_test_support.h"
#include "core/clock.h"
#include "core/error_output.h"

#include <gtest/gtest.h>

using namespace dosimetric_test;

namespace {

// --- Hand-typed parts of a photon data set ---------------------------------------------------

// Fields 1 to 13: header, dates, beam, the three factor tables.
Bytes HeaderAndTables(int objType = 0) {
  // Type word, unit and beam names, created and changed dates, energy, radiation byte, two
  // integers read back as SSDr and Href, geometry byte, then PScT, HScT and the output-factor
  // table, which loads into OFT_X for X.
  return Bytes()
      .u16(objType)
      .str("Linac A")
      .str("X6")
      .f64(45000.5)   // created
      .f64(45001.25)  // changed
      .f64(6.0)
      .u8(2)  // X
      .i32(1000)
      .i32(100)
      .u8(0)  // SSD geometry
      .curve({{50, 1.01}, {100, 1.03}})
      .curve({{100, 1.0}})
      .curve({{50, 0.95}, {100, 1.0}, {200, 1.05}});
}

// Two applicators, each as code, field-size text, output factor and the integer read back as Hm;
// the empty text of A15 must survive.
Bytes Applicators() { return Bytes().i32(2).str("A10").str("10x10").f64(1.0).i32(20).str("A15").str("").f64(0.98).i32(19); }

// Presence word 1, then a record whose 0.8 and 45000.0 load into AbsD's D and Datum.
Bytes Calibration() { return Bytes().i32(1).u16(0).i32(100).i32(100).f64(0.8).f64(45000.0); }

// Wedge factors with one W60 table, two depth doses followed by the 1000 read back as SSD, and one
// profile followed by the 1000 read back as SFD.
Bytes CurveLists() {
  return Bytes()
      .list(1).u16(0).str("W60").curve({{50, 0.3}, {200, 0.32}})
      .list(2)
      .u16(0).str("None").f64(100).curve({{0, 0.5}, {15, 1}, {100, 0.67}})
      .u16(0).str("W60").f64(100).curve({{0, 0.4}, {14, 1}})
      .i32(1000)
      .list(1).u16(0).str("None").u8(0).f64(100).f64(100).i32(100).curve({{-60, 0.05}, {0, 1}, {60, 0.05}})
      .i32(1000);
}

// The field side is written twice and loads as a size of side by side.
Bytes MlcProfile(double side) {
  return Bytes().u16(0).f64(side).f64(side).i32(100).i32(1000).i32(0).curve({{-20, 0.02}, {20, 1}}).i32(0);
}

// A one-item list of asymmetric profiles followed by the list's 1000; x2 loads into the item's
// RP.X2.
Bytes AsymList(double x2) {
  return Bytes().list(1).u16(0).u8(0).f64(-50).f64(x2).f64(50).f64(-50).i32(100).curve({{0, 1}}).i32(1000);
}

// Fields 1 to 19 with the block profile absent.
QByteArray Head() { return Bytes().raw(HeaderAndTables()).raw(Applicators()).raw(Calibration()).raw(CurveLists()).i32(0); }

// The newest tail: MLC profiles, asymmetric field and MLC profiles, reserved word, dose flag.
QByteArray NewestTail(const QByteArray& mlc, const QByteArray& asym, const QByteArray& asymMlc, bool dose) {
  // Each optional part is a presence word: 0 alone when empty, else 1 and the record.
  const auto optional = [](const QByteArray& rec) { return rec.isEmpty() ? Bytes().i32(0) : Bytes().i32(1).raw(rec); };
  // Version word 6, MLC profiles, asymmetric profiles, asymmetric MLC profiles, a reserved zero
  // word, then the dose flag byte.
  return Bytes().i32(6).raw(optional(mlc)).raw(optional(asym)).raw(optional(asymMlc)).i32(0).u8(dose ? 1 : 0);
}

class DosimetricDataSet : public ::testing::Test {
 protected:
  // The clock source is reset after each test so a fixed time from SetClock does not carry into
  // the next one.
  void TearDown() override { vemra_clock::SetSource({}); }
  static void SetClock(const QDateTime& t) {
    // Every later clock read returns t, which makes creation and copy dates exact.
    vemra_clock::SetSource([t] { return t; });
  }
  static std::unique_ptr<TDozimetrickaData> FromBytes(const QByteArray& bytes) {
    TStreamReader r(bytes);
    auto d = TDozimetrickaData::Load(r);
    // A loaded set must have consumed every byte given, so each case's tail is read to its end and
    // no further.
    if (d) {
      EXPECT_EQ(r.position(), size_t(bytes.size()));
    }
    return d;
  }
};

TEST_F(DosimetricDataSet, OldestVersionLoadsEveryField) {
  // Version 0 ends right after its version word; nothing optional follows.
  const QByteArray v0 = Bytes().raw(Head()).i32(0);
  error_output::Capture cap;
  auto d = FromBytes(v0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(cap.count(), 0);
  EXPECT_EQ(d->OzrName(), "Linac A");
  EXPECT_EQ(d->Svazek(), "X6");
  EXPECT_EQ(d->Vytvorena_p(), 45000.5);
  EXPECT_EQ(d->Zmenena_p(), 45001.25);
  EXPECT_EQ(d->Energie_p(), 6.0);
  EXPECT_EQ(d->Zareni_p(), X);
  EXPECT_EQ(d->SSDr(), 1000);
  EXPECT_EQ(d->Href(), 100);
  EXPECT_EQ(d->GD(), _SSDg);
  EXPECT_EQ(d->PScT, Curve({{50, 1.01}, {100, 1.03}}));
  EXPECT_EQ(d->HScT, Curve({{100, 1.0}}));
  EXPECT_EQ(d->OFT_X, Curve({{50, 0.95}, {100, 1.0}, {200, 1.05}}));
  EXPECT_TRUE(d->OFT_E.empty());
  ASSERT_EQ(d->OFApl.size(), 2u);
  EXPECT_EQ(d->OFApl[1].Kod, "A15");
  EXPECT_EQ(d->OFApl[1].RozPole, "");
  EXPECT_EQ(d->OFApl[1].OutFact, 0.98);
  EXPECT_EQ(d->OFApl[1].Hm, 19);
  ASSERT_NE(d->AbsD, nullptr);
  EXPECT_EQ(d->AbsD->D, 0.8);
  EXPECT_EQ(d->AbsD->Datum, 45000.0);
  EXPECT_EQ(d->KolKlFakt.GetKlFakt("W60"), Curve({{50, 0.3}, {200, 0.32}}));
  EXPECT_EQ(d->KolHD.Count(), 2);
  EXPECT_EQ(d->KolHD.SSD, 1000);
  EXPECT_EQ(d->KolPrf.Count(), 1);
  EXPECT_EQ(d->KolPrf.SFD, 1000);
  EXPECT_EQ(d->PrfBlk, nullptr);
  EXPECT_EQ(d->KolPrfMLC, nullptr);
  EXPECT_EQ(d->KolPrfAsym, nullptr);
  EXPECT_EQ(d->KolPrfMLC_A, nullptr);
  // Version 0 stores no dose flag, and the set keeps it true.
  EXPECT_TRUE(d->DavkovePrf);
}

// Every stored version loads its own tail and saves back as the newest version.
TEST_F(DosimetricDataSet, EveryVersionLoadsAndSavesAsNewest) {
  struct Case {
    const char* name;
    QByteArray tail;      // version word and what follows it
    int mlcProfiles;      // -1: no list
    bool dose;
    QByteArray resaved;   // the newest tail the set is saved with
  } cases[] = {
      {"0, oldest", Bytes().i32(0), -1, true, NewestTail({}, {}, {}, true)},
      {"1", Bytes().i32(1).raw(MlcProfile(100)), 1, true, NewestTail(Bytes().list(1).raw(MlcProfile(100)), {}, {}, true)},
      {"2", Bytes().i32(2).u8(0), -1, false, NewestTail({}, {}, {}, false)},
      {"3, middle", Bytes().i32(3).raw(MlcProfile(80)).u8(0), 1, false,
       NewestTail(Bytes().list(1).raw(MlcProfile(80)), {}, {}, false)},
      {"4", Bytes().i32(4).list(2).raw(MlcProfile(50)).raw(MlcProfile(100)).u8(1), 2, true,
       NewestTail(Bytes().list(2).raw(MlcProfile(50)).raw(MlcProfile(100)), {}, {}, true)},
      {"5", Bytes().i32(5), -1, true, NewestTail({}, {}, {}, true)},
      {"6, newest", NewestTail(Bytes().list(2).raw(MlcProfile(50)).raw(MlcProfile(100)), AsymList(100), AsymList(80), false),
       2, false, NewestTail(Bytes().list(2).raw(MlcProfile(50)).raw(MlcProfile(100)), AsymList(100), AsymList(80), false)},
      {"7, unknown: defaults", Bytes().i32(7), -1, true, NewestTail({}, {}, {}, true)},
      {"-1, unknown: defaults", Bytes().i32(-1), -1, true, NewestTail({}, {}, {}, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Head is the same for every case; only the tail after the block-profile word differs.
    auto d = FromBytes(Bytes().raw(Head()).raw(c.tail));
    ASSERT_NE(d, nullptr);
    // A negative count means the version holds no MLC list at all.
    if (c.mlcProfiles < 0) {
      EXPECT_EQ(d->KolPrfMLC, nullptr);
    } else {
      ASSERT_NE(d->KolPrfMLC, nullptr);
      EXPECT_EQ(d->KolPrfMLC->Count(), c.mlcProfiles);
    }
    EXPECT_EQ(d->DavkovePrf, c.dose);
    // Save always writes the version-6 tail, so a single MLC profile of version 1 or 3 comes back
    // inside a one-item list and an unknown version comes back with default values.
    EXPECT_EQ(SaveBytes(*d), Bytes().raw(Head()).raw(c.resaved).bytes());
  }
}

TEST_F(DosimetricDataSet, NewestVersionKeepsEveryOptionalPart) {
  // Type word 9, a present block profile of side 120, a one-item MLC list given 3 and both
  // asymmetric lists: every optional part filled.
  const QByteArray v6 = Bytes()
                            .raw(HeaderAndTables(9))
                            .raw(Applicators())
                            .raw(Calibration())
                            .raw(CurveLists())
                            .i32(1)
                            .raw(MlcProfile(120))
                            .raw(NewestTail(Bytes().list(1, 3).raw(MlcProfile(50)), AsymList(100), AsymList(80), true));
  auto d = FromBytes(v6);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ObjType, 9);
  ASSERT_NE(d->PrfBlk, nullptr);
  EXPECT_EQ(d->PrfBlk->VelikostPole, (TPointR{120, 120}));
  ASSERT_NE(d->KolPrfAsym, nullptr);
  EXPECT_EQ(d->KolPrfAsym->ItemAs<TDPrfAsymPole>(0)->RP.X2, 100);
  ASSERT_NE(d->KolPrfMLC_A, nullptr);
  EXPECT_EQ(d->KolPrfMLC_A->ItemAs<TDPrfAsymPole>(0)->RP.X2, 80);
  // The 3 given to list(1, 3) comes back as CollNum1.
  EXPECT_EQ(d->KolPrfMLC->CollNum1, 3);
  // Nothing is changed for the newest version: the saved bytes equal the loaded ones, type word
  // included.
  EXPECT_EQ(SaveBytes(*d), v6);
}

TEST_F(DosimetricDataSet, OutputFactorsFollowTheRadiation) {
  struct Case { TZareni radiation; bool electrons; } cases[] = {{elektrony, true}, {X, false}, {X_FFF, false}, {Co60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.radiation));
    // Both tables are filled, but only one survives a save: OFT_E for electrons, OFT_X for X,
    // X_FFF and Co60.
    TDozimetrickaData d("M", "E", 9, c.radiation, 1000, 20, _SSDg);
    d.OFT_X = Curve({{100, 1.0}});
    d.OFT_E = Curve({{100, 2.0}});
    auto back = FromBytes(SaveBytes(d));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->OFT_E, c.electrons ? Curve({{100, 2.0}}) : TFunkceR{});
    EXPECT_EQ(back->OFT_X, c.electrons ? TFunkceR{} : Curve({{100, 1.0}}));
    // Copy drops the same table as a save and load does.
    auto copy = d.Copy();
    EXPECT_EQ(copy->OFT_E, back->OFT_E);
    EXPECT_EQ(copy->OFT_X, back->OFT_X);
  }
}

TEST_F(DosimetricDataSet, CutStreamFailsWithOneLineAndNoObject) {
  const QByteArray v6 = Bytes()
                            .raw(HeaderAndTables())
                            .raw(Applicators())
                            .raw(Calibration())
                            .raw(CurveLists())
                            .i32(1)
                            .raw(MlcProfile(120))
                            .raw(NewestTail(Bytes().list(1).raw(MlcProfile(50)), AsymList(100), AsymList(80), true));
  // Every prefix shorter than the full record, from 0 bytes up, must fail with null and exactly
  // one error line, wherever the cut falls.
  for (qsizetype n = 0; n < v6.size(); ++n) {
    SCOPED_TRACE(n);
    error_output::Capture cap;
    TStreamReader r(v6.constData(), size_t(n));
    EXPECT_EQ(TDozimetrickaData::Load(r), nullptr);
    EXPECT_EQ(cap.count(), 1);
  }
}

TEST_F(DosimetricDataSet, FailedListFailsTheWholeSet) {
  // The second depth-dose curve's wedge code claims more units than the stream holds; the
  // profile list after it would otherwise be read from the wrong place.
  const QByteArray damaged = Bytes()
                                 .raw(HeaderAndTables())
                                 .raw(Applicators())
                                 .raw(Calibration())
                                 .list(0)
                                 .list(2)
                                 .u16(0).str("None").f64(100).curve({})
                                 .u16(0).i32(5000).f64(100).curve({})
                                 .i32(1000)
                                 .list(0).i32(1000)
                                 .i32(0)
                                 .i32(0);
  error_output::Capture cap;
  TStreamReader r(damaged);
  // Load fails as a whole rather than return a set whose later lists were read from the wrong
  // place.
  EXPECT_EQ(TDozimetrickaData::Load(r), nullptr);
  ASSERT_EQ(cap.count(), 1);
  // The line carries the set's own prefix, so the failure of the list is reported once, by the
  // set.
  EXPECT_EQ(cap.line(0).rfind("Class: TDozimetrickaData, constructor: Load; Error: ", 0), 0u) << cap.line(0);
}

TEST_F(DosimetricDataSet, CreateSetsTheProfileDistanceByGeometry) {
  SetClock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
  TDozimetrickaData sad("M", "X6", 6, X, 1000, 100, _SADg);
  // With SAD geometry the profile list gets SFD 900 from 1000 and 100; with SSD geometry it takes
  // 1000.
  EXPECT_EQ(sad.KolPrf.SFD, 900);
  EXPECT_EQ(sad.KolHD.SSD, 1000);
  TDozimetrickaData ssd("M", "X6", 6, X, 1000, 100, _SSDg);
  EXPECT_EQ(ssd.KolPrf.SFD, 1000);
  // The creation date is the fixed clock time converted with DateTimeToOle, and the change date
  // equals it.
  EXPECT_EQ(sad.Vytvorena_p(), DateTimeToOle(QDateTime(QDate(2024, 3, 1), QTime(8, 0))));
  EXPECT_EQ(sad.Zmenena_p(), sad.Vytvorena_p());
  // A new set has type 0, the dose flag on and no calibration.
  EXPECT_EQ(sad.ObjType, 0);
  EXPECT_TRUE(sad.DavkovePrf);
  EXPECT_EQ(sad.AbsD, nullptr);
}

TEST_F(DosimetricDataSet, CopyIsDeepAndDatedWhenMade) {
  const QDateTime created(QDate(2024, 3, 1), QTime(8, 0));
  SetClock(created);
  auto d = FromBytes(Bytes()
                         .raw(HeaderAndTables(4))
                         .raw(Applicators())
                         .raw(Calibration())
                         .raw(CurveLists())
                         .i32(1)
                         .raw(MlcProfile(120))
                         .raw(NewestTail(Bytes().list(1).raw(MlcProfile(50)), AsymList(100), AsymList(80), false)));
  ASSERT_NE(d, nullptr);
  // The clock moves a day before Copy, so the copy's dates can be told from the source's.
  SetClock(created.addDays(1));
  auto c = d->Copy();
  ASSERT_NE(c, nullptr);
  // Copy dates the copy with the current time and resets its type word to 0, while the source
  // keeps its loaded dates.
  EXPECT_EQ(c->Vytvorena_p(), DateTimeToOle(created.addDays(1)));
  EXPECT_EQ(c->Zmenena_p(), DateTimeToOle(created.addDays(1)));
  EXPECT_EQ(d->Vytvorena_p(), 45000.5);
  EXPECT_EQ(c->ObjType, 0);
  // Everything but the type word and the dates is the same.
  const QByteArray source = SaveBytes(*d), copy = SaveBytes(*c);
  // The dates start after the 2-byte type word, 4 + 14 bytes for "Linac A" and 4 + 4 for "X6": 28;
  // the two 8-byte dates end 16 bytes later.
  const qsizetype datesAt = 2 + 4 + 14 + 4 + 4;
  EXPECT_EQ(copy.mid(datesAt + 16), source.mid(datesAt + 16));
  // Distinct pointers show the calibration, depth doses and MLC profiles were copied, not shared.
  EXPECT_NE(c->AbsD.get(), d->AbsD.get());
  EXPECT_NE(c->KolHD.Item(0), d->KolHD.Item(0));
  EXPECT_NE(c->KolPrfMLC->Item(0), d->KolPrfMLC->Item(0));
}

TEST_F(DosimetricDataSet, CopyFailureGivesNothingAndOneLine) {
  TDozimetrickaData d("M", "X6", 6, X, 1000, 100, _SSDg);
  d.KolPrfMLC = std::make_unique<TVemraList>();
  d.KolPrfMLC->Add(std::make_unique<TProfil_B_MLC>());
  d.KolPrfMLC->RemoveItem(0);  // an empty slot cannot be copied
  error_output::Capture cap;
  // Copy returns null instead of a partial set and writes one line.
  EXPECT_EQ(d.Copy(), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Calss: TDozimetrickaData, Method: Copy; Error A list with an empty slot cannot be copied");
}

TEST_F(DosimetricDataSet, DeletingMeasuredDataKeepsTablesAndAsymmetricProfiles) {
  auto d = FromBytes(Bytes()
                         .raw(Head())
                         .raw(NewestTail(Bytes().list(1).raw(MlcProfile(50)), AsymList(100), AsymList(80), false)));
  ASSERT_NE(d, nullptr);
  // SmazNamData clears calibration, wedge factors, depth doses, profiles, MLC profiles and the
  // block profile.
  d->SmazNamData();
  // Header tables, applicators and both asymmetric lists stay, the emptied depth-dose and profile
  // lists keep their 1000, and the MLC list is written as absent.
  const QByteArray expected = Bytes()
                                  .raw(HeaderAndTables())
                                  .raw(Applicators())
                                  .i32(0)               // no calibration
                                  .list(0)              // wedge factors
                                  .list(0).i32(1000)    // depth doses
                                  .list(0).i32(1000)    // profiles
                                  .i32(0)               // no block profile
                                  .raw(NewestTail({}, AsymList(100), AsymList(80), false));
  EXPECT_EQ(SaveBytes(*d), expected);
}

// Delete and rename of wedge data, on a set holding two factor tables, three depth doses and
// four profiles of one wedge beside open-field data.
class DosimetricDataSetWedgeData : public DosimetricDataSet {
 protected:
  // The clock is fixed at creation so ExpectDatesKept knows both dates.
  void SetUp() override {
    SetClock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    d_ = std::make_unique<TDozimetrickaData>("M", "X6", 6, X, 1000, 100, _SSDg);
    // W60 and w60 differ only in case, so the tests can see which matches ignore case.
    for (const char* code : {"W60", "None", "w60"}) {
      auto k = std::make_unique<TKlFaktory>();
      k->KodKlinu = code;
      d_->KolKlFakt.Add(std::move(k));
    }
    // Four depth doses: two W60, one w60, one None.
    for (auto [size, code] : {std::pair{50.0, "W60"}, {100.0, "w60"}, {100.0, "None"}, {200.0, "W60"}}) {
      auto hd = std::make_unique<THD>();
      hd->VelikostPole = size;
      hd->KodKlinu = code;
      d_->KolHD.Add(std::move(hd));
    }
    // Five profiles: three W60 (one diagonal), one w60 and one None.
    for (auto [axis, code] : {std::pair{OsaX, "W60"}, {OsaY, "w60"}, {OsaX, "None"}, {OsaY, "W60"}, {Uhlopricka, "W60"}}) {
      d_->KolPrf.Add(std::make_unique<TProfilPole>(code, axis, TPointR{100, 100}, 100));
    }
    SetClock(QDateTime(QDate(2024, 3, 2), QTime(8, 0)));  // later edits must not date the set
  }
  std::vector<QString> Codes(const TVemraList& list) const {
    std::vector<QString> out;
    // Each item is checked against all three types and adds the code of whichever it is; items of
    // other types and empty slots add nothing.
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (auto* k = list.ItemAs<TKlFaktory>(i)) out.push_back(k->KodKlinu);
      if (auto* h = list.ItemAs<THD>(i)) out.push_back(h->KodKlinu);
      if (auto* p = list.ItemAs<TProfilPole>(i)) out.push_back(p->KodKlinu);
    }
    return out;
  }
  // Both dates must still be the creation time although the clock has moved on a day.
  void ExpectDatesKept() const {
    const double created = DateTimeToOle(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    EXPECT_EQ(d_->Vytvorena_p(), created);
    EXPECT_EQ(d_->Zmenena_p(), created);
  }
  std::unique_ptr<TDozimetrickaData> d_;
};

TEST_F(DosimetricDataSetWedgeData, DeleteTakesFirstFactorTableAndEveryCurve) {
  // A list number and an item type set before the delete must survive it on what is left.
  d_->KolHD.CollNum2 = 7;
  d_->KolHD.Item(2)->ObjType = 3;
  error_output::Capture cap;
  // "w60" removes only the first factor table matching without regard to case, W60 at index 0, but
  // every depth dose and profile of W60 or w60.
  EXPECT_TRUE(d_->SmazatDataKlinu("w60"));
  EXPECT_EQ(Codes(d_->KolKlFakt), (std::vector<QString>{"None", "w60"}));
  EXPECT_EQ(Codes(d_->KolHD), std::vector<QString>{"None"});
  EXPECT_EQ(Codes(d_->KolPrf), std::vector<QString>{"None"});
  EXPECT_EQ(d_->KolHD.CollNum2, 7);  // what stays is stored as it was
  // The None depth dose was item 2 and is item 0 once the two before it are gone; its type 3 is
  // kept.
  EXPECT_EQ(d_->KolHD.Item(0)->ObjType, 3);
  EXPECT_TRUE(d_->SmazatDataKlinu("W45"));  // nothing of that wedge: nothing changes
  // The counts still total 4: two factor tables, one depth dose, one profile.
  EXPECT_EQ(d_->KolKlFakt.Count() + d_->KolHD.Count() + d_->KolPrf.Count(), 4);
  EXPECT_EQ(cap.count(), 0);
  ExpectDatesKept();
}

TEST_F(DosimetricDataSetWedgeData, RenameTakesFirstFactorTableAndEveryCurve) {
  // Renaming onto a code in use is allowed: the first W60 table and every W60 or w60 curve become
  // None, while the w60 table stays.
  d_->PrejmenujKlin("W60", "None");  // also onto a code already in use
  EXPECT_EQ(Codes(d_->KolKlFakt), (std::vector<QString>{"None", "None", "w60"}));
  EXPECT_EQ(Codes(d_->KolHD), (std::vector<QString>{"None", "None", "None", "None"}));
  EXPECT_EQ(Codes(d_->KolPrf), (std::vector<QString>{"None", "None", "None", "None", "None"}));
  ExpectDatesKept();
}

TEST_F(DosimetricDataSetWedgeData, FailureLeavesEveryListAsItWas) {
  // After removing item 4 the profile list holds an empty slot, which Codes skips.
  d_->KolPrf.RemoveItem(4);  // a damaged list: an empty slot
  error_output::Capture cap;
  // The delete fails on the damaged profile list, returns false and writes one line; the rename
  // also writes one.
  EXPECT_FALSE(d_->SmazatDataKlinu("W60"));
  d_->PrejmenujKlin("W60", "W15");
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(0),
            "Class: TDozimetrickaData, method: SmazatDataKlinu; Error: The list holds an empty slot or a foreign item");
  EXPECT_EQ(cap.line(1).rfind("Class: TDozimetrickaData, method: PrejmenujKlin; Error: ", 0), 0u);
  // Neither call changes any list, not even the undamaged factor-table and depth-dose lists: both
  // operations are all or nothing.
  EXPECT_EQ(Codes(d_->KolKlFakt), (std::vector<QString>{"W60", "None", "w60"}));
  EXPECT_EQ(Codes(d_->KolHD), (std::vector<QString>{"W60", "w60", "None", "W60"}));
  EXPECT_EQ(Codes(d_->KolPrf), (std::vector<QString>{"W60", "w60", "None", "W60"}));
  ExpectDatesKept();
}

TEST_F(DosimetricDataSet, ApplicatorOutputFactors) {
  // Each case starts from applicators A, B and C and lists the codes left.
  struct Case { const char* action; QString code; std::vector<QString> left; } cases[] = {
      {"delete", "b", {"A", "C"}},
      {"delete", "D", {"A", "B", "C"}},
      {"rename", "a", {"Z", "B", "C"}},
      {"rename", "Q", {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.code.toStdString());
    TDozimetrickaData d("M", "E6", 6, elektrony, 1000, 20, _SSDg);
    d.OFApl = {{"A", "6x6", 1.02, 12}, {"B", "10x10", 1.0, 13}, {"C", "15x15", 0.98, 14}};
    if (std::string(c.action) == "delete") {
      // Deleting matches codes without regard to case, and an unknown code still returns true with
      // nothing removed.
      EXPECT_TRUE(d.SmazatDataAplikatoru(c.code));
    } else {
      // Renaming also ignores case; "Q" matches nothing and changes nothing.
      d.PrejmenujAplikator(c.code, "Z");
    }
    std::vector<QString> codes;
    for (const auto& a : d.OFApl) codes.push_back(a.Kod);
    EXPECT_EQ(codes, c.left);
  }
  TDozimetrickaData d("M", "E6", 6, elektrony, 1000, 20, _SSDg);
  d.OFApl = {{"A", "6x6", 1.02, 12}, {"B", "10x10", 1.0, 13}};
  // The look-up ignores case too and returns the stored code "B".
  const TOFElApl b = d.GetOFElApl("b");
  EXPECT_EQ(b.Kod, "B");
  EXPECT_EQ(b.RozPole, "10x10");
  EXPECT_EQ(b.OutFact, 1.0);
  EXPECT_EQ(b.Hm, 13);
  // An unknown code gives empty texts and −1 for the factor and Hm.
  const TOFElApl none = d.GetOFElApl("D");
  EXPECT_TRUE(none.Kod.isEmpty());
  EXPECT_TRUE(none.RozPole.isEmpty());
  EXPECT_EQ(none.OutFact, -1.0);
  EXPECT_EQ(none.Hm, -1);
}

}  // namespace
