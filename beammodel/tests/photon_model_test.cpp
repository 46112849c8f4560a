// The photon beam model's record: versions, optional parts, derivations on loading, the
// consistency of what Save writes, and the two copies.
// CTest label: photon-model
#include "beammodel/photon_model.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "core/error_output.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using beammodel_test::FixedClock;
using beammodel_test::LoadBytes;
using beammodel_test::PhotonStream;
using beammodel_test::SaveBytes;

// rfind starting at position 0 can only match at the very start, so this is true exactly when s
// begins with prefix; an empty prefix always matches.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Loads the default stream with every optional part present, checks the read fields and the values
// computed on loading, then requires Save to give back the same bytes.
TEST(PhotonModelStream, FullyPopulatedModelLoadsWithItsDerivationsAndSavesByteIdentically) {
  const PhotonStream s;
  const QByteArray bytes = s.bytes();
  auto m = LoadBytes<TModelzareniX>(bytes);
  ASSERT_TRUE(m);

  EXPECT_EQ(m->ObjType, 7);
  EXPECT_EQ(m->Verse, "3.2: photons");
  EXPECT_EQ(m->Hm, 15);
  EXPECT_EQ(m->RmaxF_p(), 50);
  // 551 rows of 6 columns; the column count is RmaxF / 10 + 1, so 50 gives 6.
  ASSERT_EQ(m->TAR.size(), 551u);
  EXPECT_EQ(m->TAR[0].size(), 6u);
  EXPECT_DOUBLE_EQ(m->TAR[100][3], s.tar(100, 3));
  ASSERT_EQ(m->TAR_0.size(), 551u);
  // TAR_0 holds the first column of each TAR row.
  EXPECT_EQ(m->TAR_0[300], m->TAR[300][0]);
  ASSERT_EQ(m->Tab_dSAR.size(), 551u);
  EXPECT_EQ(m->Tab_dSAR[550].size(), 5u);
  EXPECT_EQ(m->Tab_dPR, s.dPR);
  EXPECT_EQ(m->TabTAR_Href_p().size(), 3u);
  EXPECT_EQ(m->SpekD.Count(), 1);
  EXPECT_EQ(m->SpekD.CollNum1, 3);
  EXPECT_EQ(m->SpekD.Dmes, 300);
  ASSERT_TRUE(m->FieldEdges);
  EXPECT_EQ(m->OpModF, s.opModF);
  ASSERT_TRUE(m->DataKlinu.GetDataKln("W60"));
  ASSERT_TRUE(m->MFBloku);
  EXPECT_EQ(m->MFBloku->ZS, 80);
  ASSERT_TRUE(m->KolekceFlPrfMLC);
  EXPECT_EQ(m->KolekceFlPrfMLC->PocetProfilu(), 1);
  ASSERT_TRUE(m->DozimData_P());
  EXPECT_EQ(m->DozimData_P()->Svazek(), "X06");
  ASSERT_EQ(m->ZaznamKonfSvazku_p().Count(), 3);
  ASSERT_TRUE(m->TabulkaProGETAR);
  EXPECT_EQ(m->TabulkaProGETAR->B_.size(), 3u);
  ASSERT_TRUE(m->AbsDose());
  EXPECT_EQ(m->AbsDose()->D, 1.0);

  // Derived on loading.
  EXPECT_EQ(m->Owner_p(), nullptr);
  EXPECT_EQ(m->VnePole, 40);
  EXPECT_EQ(m->Hbu_p(), 13);  // 0.875 x 15 = 13.125
  // The TAR is linear in the column index, so 5.64 reads the value at radius 56.4 mm.
  EXPECT_NEAR(m->TPR20_10_p(), std::exp(-0.5), 1e-12);
  EXPECT_EQ(m->Tcl_p(), 0.02);  // the smaller first value of the smallest field's profiles
  // The tables are indexed in whole degrees: entry 90 of the sine table is 1, entry 180 of the
  // cosine table is -1 and entry 30 of the sine table is 0.5.
  ASSERT_EQ(m->TabulkaSin_p().size(), 360u);
  EXPECT_DOUBLE_EQ(m->TabulkaSin_p()[90], 1.0);
  EXPECT_DOUBLE_EQ(m->TabulkaCos_p()[180], -1.0);
  EXPECT_EQ(m->Mi_p(), 0.0);  // until the unit calls SetMi

  // Byte equality means the values derived on loading add nothing to what Save writes.
  EXPECT_EQ(SaveBytes(*m), bytes);
}

// Version 3.1 still stores RmaxF; version 3.0 lacks it and loads with 250, so its rows get 250 /
// 10 + 1 = 26 columns. The third case checks that the letter case of the version text does not
// matter.
TEST(PhotonModelStream, OlderVersionsLoadAndAreSavedAsTheCurrentOne) {
  struct Case {
    const char* verse;
    bool writeRmaxF;
    int expectedRmaxF;
  };
  for (const Case& c : {Case{"3.1: photons", true, 50}, Case{"3.0: photons", false, 250}, Case{"3.0: PHOTONS", false, 250}}) {
    SCOPED_TRACE(c.verse);
    PhotonStream old;
    old.verse = c.verse;
    old.writeRmaxF = c.writeRmaxF;
    auto m = LoadBytes<TModelzareniX>(old.bytes());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->RmaxF_p(), c.expectedRmaxF);
    EXPECT_EQ(m->TAR[0].size(), size_t(c.expectedRmaxF / 10 + 1));

    // The expected output is the same record labelled 3.2, with the loaded RmaxF written
    // explicitly.
    PhotonStream current = old;
    current.verse = "3.2: photons";
    current.writeRmaxF = true;
    current.rmaxF = c.expectedRmaxF;
    EXPECT_EQ(SaveBytes(*m), current.bytes());
    EXPECT_EQ(m->Verse, "3.2: photons");  // upgraded in memory as well
  }
}

// Flag 0 means the stream carries no derived tables, and the model writes flag 0 back.
TEST(PhotonModelStream, DerivedTableFlagZeroLoadsWithoutTheTablesAndIsWrittenBackSo) {
  PhotonStream s;
  s.derivedFlag = 0;
  auto m = LoadBytes<TModelzareniX>(s.bytes());
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Tab_dSAR.empty());
  EXPECT_TRUE(m->Tab_dPR.empty());
  EXPECT_TRUE(m->TabTAR_Href_p().empty());
  EXPECT_EQ(SaveBytes(*m), s.bytes());
}

// Clearing only the scatter table is enough for Save to choose flag 0, and the result still loads.
TEST(PhotonModelStream, ModelWithoutScatterTableIsWrittenWithFlagZeroAndLoadsBack) {
  auto m = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  ASSERT_TRUE(m);
  m->Tab_dSAR.clear();  // the other derived tables go with it
  PhotonStream expected;
  expected.derivedFlag = 0;
  const QByteArray saved = SaveBytes(*m);
  EXPECT_EQ(saved, expected.bytes());
  EXPECT_TRUE(LoadBytes<TModelzareniX>(saved));
}

// Marker 1 turns the older single profile into a collection of one profile with ZS 75 and EC 150,
// plus a single zero shift. Markers 0 and -1 both leave the collection absent.
TEST(PhotonModelStream, LeafEndProfileMarker) {
  {
    SCOPED_TRACE("marker 1: the older single profile becomes a collection");
    PhotonStream s;
    s.mlcMarker = 1;
    auto m = LoadBytes<TModelzareniX>(s.bytes());
    ASSERT_TRUE(m && m->KolekceFlPrfMLC);
    const TKolekceFlPrfMLC& c = *m->KolekceFlPrfMLC;
    EXPECT_EQ(c.ZS, 75);
    ASSERT_EQ(c.PocetProfilu(), 1);
    EXPECT_EQ(c.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->EC(), 150);
    EXPECT_EQ(c.KolekceFlPrfMLC.ItemAs<TFPrfMLC_B>(0)->FPrf.size(), 2u);
    EXPECT_EQ(c.Shifts, (TFunkceR{{0, 0}}));
  }
  for (int marker : {0, -1}) {
    SCOPED_TRACE(marker);
    PhotonStream s;
    s.mlcMarker = marker;
    auto m = LoadBytes<TModelzareniX>(s.bytes());
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->KolekceFlPrfMLC);
  }
}

// When the correction table is missing, Load must not read past the building records, and the
// record still round-trips exactly.
TEST(PhotonModelStream, CorrectionTableIsOptionalAndKeepsTheStreamAligned) {
  {
    SCOPED_TRACE("no table: the end word follows the building records");
    PhotonStream s;
    s.correctionTable = false;
    const QByteArray bytes = s.bytes();
    auto m = LoadBytes<TModelzareniX>(bytes);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->TabulkaProGETAR);
    EXPECT_EQ(SaveBytes(*m), bytes);
  }
  {
    // Sgm 0 must not stop the table's remaining fields from being read.
    SCOPED_TRACE("a table with Sgm 0");
    PhotonStream s;
    s.sgm = 0;
    auto m = LoadBytes<TModelzareniX>(s.bytes());
    ASSERT_TRUE(m && m->TabulkaProGETAR);
    EXPECT_EQ(m->TabulkaProGETAR->Sgm, 0);
    EXPECT_EQ(m->TabulkaProGETAR->Mi2, 0.03);
    EXPECT_EQ(m->TabulkaProGETAR->Rm_el, 690.776);
  }
}

// Hbu is 0.875 x Hm rounded half to even: 14 gives 12.25 and rounds to 12, 20 gives 17.5 and
// rounds to 18, 12 gives 10.5 and rounds to 10.
TEST(PhotonModelStream, BuildUpDepthRoundsHalvesToEven) {
  for (auto [hm, hbu] : {std::pair{14, 12}, {20, 18}, {12, 10}}) {
    SCOPED_TRACE(hm);
    PhotonStream s;
    s.hm = hm;
    EXPECT_EQ(LoadBytes<TModelzareniX>(s.bytes())->Hbu_p(), hbu);
  }
}

// Each record is well formed as bytes but describes a model that cannot be used, so Load throws
// instead of returning.
TEST(PhotonModelStream, RecordsThatCannotMakeAUsableModelAreRefused) {
  PhotonStream noEdges;
  noEdges.fieldEdges = false;
  PhotonStream emptyEdgeSet;
  emptyEdgeSet.fieldEdgeProfiles = 0;
  PhotonStream negativeRadius;
  negativeRadius.rmaxF = -20;
  for (const QByteArray& bytes : {noEdges.bytes(), emptyEdgeSet.bytes(), negativeRadius.bytes()}) {
    TStreamReader r(bytes);
    EXPECT_THROW(TModelzareniX::Load(r), EVemraError);
  }
}

// Every prefix of a valid record, including the empty one, must throw rather than yield a partial
// model.
TEST(PhotonModelStream, RecordCutAnywhereFailsToLoad) {
  const QByteArray bytes = PhotonStream{}.bytes();
  error_output::Capture cap;  // cuts inside the measured data also write that set's own line
  auto cutThrows = [&](qsizetype n) {
    TStreamReader r(bytes.constData(), size_t(n));
    try {
      TModelzareniX::Load(r);
      return false;
    } catch (const EVemraError&) {
      return true;
    }
  };
  // Every byte around the fields of varied layout; the uniform tables between them are sampled.
  const qsizetype tarEnd = 50 + 551 * 6 * 8;
  // Every byte is cut in the first 60, from 20 before to 400 after the TAR end, and in the last
  // 3000; elsewhere the loop steps by 97.
  auto varied = [&](qsizetype n) { return n < 60 || (n > tarEnd - 20 && n < tarEnd + 400) || n > bytes.size() - 3000; };
  for (qsizetype n = 0; n < bytes.size(); n += varied(n) ? 1 : 97) {
    ASSERT_TRUE(cutThrows(n)) << "cut at " << n << " of " << bytes.size();
  }
}

// Each refusal happens before any byte is written, so the writer stays empty.
TEST(PhotonModelStream, SaveRefusesAModelItsRecordCouldNotCarry) {
  auto withoutEdges = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  withoutEdges->FieldEdges.reset();
  auto shortTar = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  shortTar->TAR.pop_back();
  auto badScatter = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  // Row 7 now has 6 entries where the other rows have 5.
  badScatter->Tab_dSAR[7].push_back(0);
  const TModelzareniX empty;  // never built: no TAR table
  for (const TModelzareniX* m : std::initializer_list<const TModelzareniX*>{withoutEdges.get(), shortTar.get(), badScatter.get(), &empty}) {
    TStreamWriter w;
    EXPECT_THROW(m->Save(w), EVemraError);
    EXPECT_EQ(w.size(), 0u);
  }
}

// A model built for a unit starts empty at the current version, with its own sine table and the
// default VnePole and Dmes.
TEST(PhotonModel, InitMakesAnEmptyCurrentModelForItsUnit) {
  FixedClock clock;
  TOzrJednotka unit;
  const TModelzareniX m(&unit);
  EXPECT_EQ(m.Owner_p(), &unit);
  EXPECT_EQ(m.ObjType, 0);
  EXPECT_EQ(m.Verse, "3.2: photons");
  // Creation time is compared with a second reading of Now, which relies on the FixedClock
  // declared above.
  EXPECT_EQ(m.Vytvoren, DateTimeToOle(vemra_clock::Now()));
  EXPECT_EQ(m.VnePole, 40);
  EXPECT_EQ(m.SpekD.Dmes, 300);
  EXPECT_TRUE(m.TAR.empty());
  EXPECT_FALSE(m.FieldEdges || m.TabulkaProGETAR || m.DozimData_P());
  EXPECT_EQ(m.TabulkaSin_p().size(), 360u);
  EXPECT_DOUBLE_EQ(m.TabulkaSin_p()[30], 0.5);
}

// Kopie drops the measured data and the building records; FullCopy keeps both. Each copy saves
// with ObjType 0 and no collection number in its list headers.
TEST(PhotonModel, KopieLeavesOutMeasuredDataAndBuildingRecordsWhichFullCopyKeeps) {
  FixedClock clock;  // the copied measured data is dated now
  auto src = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  ASSERT_TRUE(src);
  TOzrJednotka a, b;
  src->setOwner_p(&a);

  // Both copies are made by Init: ObjType 0 and list headers without collection numbers.
  PhotonStream copied;
  copied.objType = 0;
  copied.spekCollNum = 0;
  PhotonStream withoutMeasured = copied;
  withoutMeasured.measuredData = false;
  withoutMeasured.buildRecords = 0;

  auto k = src->Kopie(&b);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Owner_p(), &b);
  EXPECT_FALSE(k->DozimData_P());
  EXPECT_EQ(k->ZaznamKonfSvazku_p().Count(), 0);
  // Kopie keeps the creation date and the derived values of its source.
  EXPECT_EQ(k->Vytvoren, src->Vytvoren);
  EXPECT_EQ(k->Tcl_p(), src->Tcl_p());
  EXPECT_EQ(k->TPR20_10_p(), src->TPR20_10_p());
  EXPECT_EQ(k->Hbu_p(), src->Hbu_p());
  EXPECT_EQ(SaveBytes(*k), withoutMeasured.bytes());

  auto f = src->FullCopy(&b);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Owner_p(), &b);
  ASSERT_EQ(f->ZaznamKonfSvazku_p().Count(), 3);
  EXPECT_EQ(f->ZaznamKonfSvazku_p().ItemAs<TZaznamKonfSvazku>(2)->Svzk, "Field 3");
  // FullCopy holds its own measured data, not the source's.
  EXPECT_NE(f->DozimData_P(), src->DozimData_P());
  EXPECT_EQ(SaveBytes(*f), copied.bytes());

  // Deep copies: changing the source changes neither copy.
  src->TAR[10][1] = 99;
  src->FieldEdges->ShiftX.clear();
  src->TabulkaProGETAR->A_.clear();
  EXPECT_EQ(SaveBytes(*k), withoutMeasured.bytes());
  EXPECT_EQ(SaveBytes(*f), copied.bytes());
}

// A failed copy returns nothing and writes exactly one error line. Kopie's line names the function
// Copy.
TEST(PhotonModel, CopiesThatFailWriteOneLineAndGiveNothing) {
  auto src = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  src->DataKlinu.RemoveItem(0);  // an empty slot cannot be copied
  error_output::Capture cap;
  EXPECT_FALSE(src->Kopie(nullptr));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TModelzareniX, function: Copy; Error: ")) << cap.line(0);
  EXPECT_FALSE(src->FullCopy(nullptr));
  ASSERT_EQ(cap.count(), 2);
  EXPECT_TRUE(StartsWith(cap.line(1), "Class: TModelzareniX, function: FullCopy; Error: ")) << cap.line(1);
}

}  // namespace
