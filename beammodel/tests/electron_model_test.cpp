// The electron beam model's record and its copies.
// CTest label: electron-model
#include "beammodel/electron_model.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "core/error_output.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

namespace {

using beammodel_test::Bytes;
using beammodel_test::ElectronStream;
using beammodel_test::FixedClock;
using beammodel_test::LoadBytes;
using beammodel_test::SaveBytes;

// A record read from the stream must expose its fields and write back the same bytes.
TEST(ElectronModel, RecordLoadsAndSavesByteIdentically) {
  const ElectronStream s;
  const QByteArray bytes = s.bytes();
  auto m = LoadBytes<TModelZareniE>(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ObjType, 4);
  EXPECT_EQ(m->Verse, "1.0: electrons");
  EXPECT_EQ(m->Rp(), 30.5);
  EXPECT_EQ(m->R50(), 24.5);
  EXPECT_EQ(m->MaxD(), 2);
  EXPECT_EQ(m->XB(), 0.02);
  EXPECT_EQ(m->Href, 13.0);
  ASSERT_EQ(m->TFRD.size(), 3u);
  EXPECT_EQ(m->TFRD[2].size(), 2u);
  EXPECT_EQ(m->TFRD[2][1], 1.0 - 0.02 + 0.001);
  ASSERT_EQ(m->PenBeamPrf.size(), 3u);
  EXPECT_EQ(m->PenBeamPrf[1].size(), 51u);
  EXPECT_EQ(m->WPenBeamPrf, (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(m->VirSSD, 1000);
  EXPECT_EQ(m->HDB.size(), 2u);
  ASSERT_EQ(m->OutFactApl.size(), 2u);
  EXPECT_EQ(m->OutFactApl[1].Kod, "A15");
  EXPECT_EQ(m->OutFactApl[1].OutFac, 1.02);
  ASSERT_TRUE(m->AbsDavka);
  ASSERT_TRUE(m->DozimData_P());
  EXPECT_EQ(m->ZaznamKonfSvazku_p().Count(), 2);
  EXPECT_EQ(m->Owner_p(), nullptr);
  EXPECT_EQ(m->KVirtOK, 0);
  // The byte comparison covers every table and record, including the nested dose and measured
  // data.
  EXPECT_EQ(SaveBytes(*m), bytes);
}

// Table sizes follow from MaxH and the radius: MaxH + 1 rows each, TFRD with one column per 10 mm
// of the rounded radius plus one.
TEST(ElectronModel, TablesAreSizedFromDepthAndRadius) {
  ElectronStream s;
  s.maxH = 60;
  s.rmax = 145;  // 14.5 rounds to 14: 15 columns
  s.absDose = false;
  s.measuredData = false;
  s.buildRecords = 0;
  const QByteArray bytes = s.bytes();
  // Header, the three tables, VirSSD, HDB, OutputFac and the applicator factors come first.
  const qsizetype head = 2 + 8 + 4 + 2 * 14 + 8 + 4 + 8 + 8 + 8 + 4;
  // 61 TFRD rows of 15 values, 61 pencil-beam rows of 51 samples and 61 widths, each value 8
  // bytes.
  const qsizetype tables = (61 * 15 + 61 * 51 + 61) * 8;
  const qsizetype middle = 4 + (4 + 16) + (4 + 32) + (4 + (4 + 6 + 8) * 2);
  ASSERT_EQ(bytes.size(), head + tables + middle + 16);
  // No calibration, measured data or building records: four zero words end the record.
  EXPECT_EQ(bytes.right(16), QByteArray(16, '\0'));
  auto m = LoadBytes<TModelZareniE>(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TFRD.size(), 61u);
  EXPECT_EQ(m->TFRD[60].size(), 15u);
  EXPECT_FALSE(m->AbsDavka || m->DozimData_P());
  EXPECT_EQ(SaveBytes(*m), bytes);
}

// The sine and cosine tables are filled on construction; a loaded model must hold the same tables.
TEST(ElectronModel, AngleTablesRoundHalvesToEven) {
  const TModelZareniE m;
  EXPECT_EQ(m.TabulkaSinuE[1], 87);
  EXPECT_EQ(m.TabulkaCosinuE[1], 996);
  EXPECT_EQ(m.TabulkaSinuE[9], 996);
  EXPECT_EQ(m.TabulkaCosinuE[10], -87);
  EXPECT_EQ(m.TabulkaSinuE[36], -87);
  auto loaded = LoadBytes<TModelZareniE>(ElectronStream{}.bytes());
  EXPECT_EQ(loaded->TabulkaSinuE, m.TabulkaSinuE);
  EXPECT_EQ(loaded->TabulkaCosinuE, m.TabulkaCosinuE);
}

// Every truncation of a valid record must throw while loading, and a negative depth or radius must
// throw a stream error.
TEST(ElectronModel, DamagedRecordsAreRefused) {
  const QByteArray bytes = ElectronStream{}.bytes();
  error_output::Capture cap;  // cuts inside the measured data also write that set's own line
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    TStreamReader r(bytes.constData(), size_t(n));
    // ASSERT stops at the first cut that loads, rather than reporting every later length.
    ASSERT_THROW(TModelZareniE::Load(r), EVemraError) << "cut at " << n;
  }
  ElectronStream negativeDepth;
  negativeDepth.maxH = -3;
  ElectronStream negativeRadius;
  negativeRadius.rmax = -40;
  for (const QByteArray& bad : {negativeDepth.bytes(), negativeRadius.bytes()}) {
    TStreamReader r(bad);
    EXPECT_THROW(TModelZareniE::Load(r), EStreamError);
  }
}

// Save throws before writing anything when a table's length disagrees with MaxH or the radius, or
// when the model was never built.
TEST(ElectronModel, SaveRefusesTablesThatDoNotMatchDepthAndRadius) {
  auto wrongRow = LoadBytes<TModelZareniE>(ElectronStream{}.bytes());
  wrongRow->TFRD[1].pop_back();
  auto missingWidth = LoadBytes<TModelZareniE>(ElectronStream{}.bytes());
  missingWidth->WPenBeamPrf.pop_back();
  auto deeper = LoadBytes<TModelZareniE>(ElectronStream{}.bytes());
  deeper->MaxH = 3;
  const TModelZareniE neverBuilt;
  for (const TModelZareniE* m :
       std::initializer_list<const TModelZareniE*>{wrongRow.get(), missingWidth.get(), deeper.get(), &neverBuilt}) {
    TStreamWriter w;
    EXPECT_THROW(m->Save(w), EVemraError);
    EXPECT_EQ(w.size(), 0u);
  }
}

// Copy gives a model owned by the given unit, stamped as new by Init and without measured data or
// building records. FullCopy keeps both.
TEST(ElectronModel, CopyIsNewAndWithoutMeasuredDataWhichFullCopyKeeps) {
  FixedClock clock;
  ElectronStream s;
  s.verse = "0.9: electrons";
  auto src = LoadBytes<TModelZareniE>(s.bytes());
  src->KVirtOK = 5;
  TOzrJednotka unit;

  // Made by Init: ObjType 0, dated now, the current version.
  ElectronStream copied = s;
  copied.objType = 0;
  // FixedClock holds Now still, so the creation time in the expected bytes matches the copy's.
  copied.vytvoren = DateTimeToOle(vemra_clock::Now());
  copied.verse = "1.0: electrons";
  ElectronStream withoutMeasured = copied;
  withoutMeasured.measuredData = false;
  withoutMeasured.buildRecords = 0;

  auto c = src->Copy(&unit);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Owner_p(), &unit);
  EXPECT_EQ(c->KVirtOK, 5);
  EXPECT_FALSE(c->DozimData_P());
  EXPECT_EQ(c->ZaznamKonfSvazku_p().Count(), 0);
  EXPECT_EQ(SaveBytes(*c), withoutMeasured.bytes());

  auto f = src->FullCopy(&unit);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->ZaznamKonfSvazku_p().Count(), 2);
  EXPECT_EQ(f->ZaznamKonfSvazku_p().ItemAs<TZaznamKonfSvazku>(1)->Svzk, "A15");
  EXPECT_EQ(SaveBytes(*f), copied.bytes());

  // Changing the source afterwards must not reach the copy: its tables and absolute-dose record
  // are its own.
  src->TFRD[0][0] = 7;
  src->AbsDavka->D = 2;
  EXPECT_EQ(SaveBytes(*c), withoutMeasured.bytes());
}

TEST(ElectronModel, CopiesThatFailWriteOneLineAndGiveNothing) {
  auto broken = LoadBytes<TModelZareniE>(ElectronStream{}.bytes());
  error_output::Capture cap;
  // A configuration list with an empty slot cannot be copied; Copy does not copy that list.
  const_cast<TKolekceZaznamu&>(broken->ZaznamKonfSvazku_p()).RemoveItem(0);
  // Copy succeeds because it leaves the configuration list behind; FullCopy must copy that list,
  // fails on the empty slot and writes one line.
  EXPECT_TRUE(broken->Copy(nullptr));
  EXPECT_FALSE(broken->FullCopy(nullptr));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TModelZareniE, function: FullCopy; Error: ", 0), 0u) << cap.line(0);
}

}  // namespace
