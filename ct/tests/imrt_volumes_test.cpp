// IMRT optimisation structures and their set: records, the chain of markers, ordering, look-ups
// and the histogram of given doses.
// CTest label: imrt-volumes
#include "core/tests/record_test_support.h"
#include "ct/imrt_volumes.h"
#include "ct/structures.h"
#include "ct/tests/plan_records_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Reading an empty set leaves every Pnorm coordinate at this value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Objem is the volume that the _Vmin and _Vmax look-ups compare.
std::unique_ptr<TIMRTObjem> Volume(const char* id, TTypyStruktur type, double objem = 0) {
  auto o = std::make_unique<TIMRTObjem>(TStructura(QString::fromLatin1(id), uint8_t(type), 0xFF, 1.0, true));
  o->Objem = objem;
  return o;
}

// The record of a structure of type `type` named `id` with all other stored fields at their
// initial values and no margins.
Bytes PlainVolumeRecord(int type, const char* id, int poc = -1) {
  // Fields in order: type word 0, structure type byte, name, TV_MinD and TV_MinD_seg, constraint
  // count 0, W 1.0, the Vybran byte, PoC, the TotVolume byte, and margin marker 0. This is the
  // same order as the PTV record written by hand in PopulatedSetByHandAndRoundTrip.
  Bytes b;
  b.u16(0).u8(type).str(QString::fromLatin1(id)).f64(0).f64(0).i32(0).f64(1.0).u8(0).i32(poc).u8(0).i32(0);
  return b;
}

// The fixed settings part as SetDefaultVaules leaves it, up to the first marker.
Bytes DefaultFixedSettings() {
  // ZakladLem 10, StupenSegmentace 10, MinPlochaSeg 300, UrovenOptim 0.1, GridX 3, HlazeniFlMapy 0
  // and MinPocetMU 1. Then come the five flag bytes (OptimalizaceSeg on, QuickSegOpt, ForcePD,
  // BoostSegments and FineSegChange off) and TypSegmentace 0; the populated set writes the same
  // fields in this order.
  Bytes b;
  b.f64(10.0).i32(10).f64(300.0).f64(0.1).f64(3.0).i32(0).i32(1);
  b.u8(1).u8(0).u8(0).u8(0).u8(0).i32(0);
  return b;
}

std::vector<QString> Ids(const TKolekceIMRTObjemu& k) {
  std::vector<QString> out;
  for (int32_t i = 0; i < k.Count(); ++i) out.push_back(k.Objem(i)->IDStr);
  return out;
}

std::vector<int32_t> PoCs(const TKolekceIMRTObjemu& k) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < k.Count(); ++i) out.push_back(k.Objem(i)->PoC);
  return out;
}

// organ 1, target A, organ 2, target C, body, IMRT body
TKolekceIMRTObjemu SixStructures() {
  TKolekceIMRTObjemu k;
  k.Add(Volume("organ 1", ROI));
  k.Add(Volume("target A", TV));
  k.Add(Volume("organ 2", ROI));
  k.Add(Volume("target C", TV));
  k.Add(Volume("body", Body));
  k.Add(Volume("IMRT body", IMRT_body));
  return k;
}

TKolekceIMRTObjemu PopulatedSet() {
  TKolekceIMRTObjemu k;
  // CollNum1 shows up as the second number of the list header, list(2, 7), in the record written
  // by hand.
  k.CollNum1 = 7;
  auto ptv = Volume("PTV", TV);
  // This becomes the PTV record's leading word, u16(2).
  ptv->ObjType = 2;
  ptv->TV_MinD = 1.5;
  ptv->TV_MinD_seg = 1.25;
  ptv->Contraints = {{10, 95}, {20, 50}};
  ptv->W = 2.5;
  ptv->Vybran = true;
  ptv->PoC = 1;
  ptv->TotVolume = true;
  // NaplnExpanzi takes the margins in stored order, so the fourth value, 8, reads back as Vpravo.
  ptv->NaplnExpanzi(5, 6, 7, 8);
  k.Add(std::move(ptv));
  auto rectum = Volume("Rectum", ROI);
  rectum->PoC = 2;
  k.Add(std::move(rectum));
  k.ZakladLem = 8;
  k.StupenSegmentace = 12;
  k.MinPlochaSeg = 250;
  k.UrovenOptim = 0.05;
  k.GridX = 2.5;
  k.HlazeniFlMapy = 3;
  k.MinPocetMU = 2;
  k.OptimalizaceSeg = false;
  k.QuickSegOpt = true;
  k.ForcePD = true;
  k.BoostSegments = true;
  k.FineSegChange = true;
  k.TypSegmentace = 1;
  k.Pnorm = {1, -2, 3};
  k.ArcSteps = {3, 5};
  k.TypNorm = 2;
  k.TVpokr = {90, 98};
  k.TVih = 10;
  return k;
}

TEST(ImrtVolumes, InitTakesTypeAndNameAndTheInitialValues) {
  const TIMRTObjem o(TStructura("Rectum", uint8_t(ROI), 0xFF, 1.0, true));
  EXPECT_EQ(o.TypStr, uint8_t(ROI));
  EXPECT_EQ(o.IDStr, "Rectum");
  EXPECT_EQ(o.TV_HI, -1);
  EXPECT_EQ(o.W, 1.0);
  EXPECT_EQ(o.PoC, -1);
  EXPECT_EQ(o.Expanze, nullptr);
  EXPECT_TRUE(o.Contraints.empty());
}

TEST(ImrtVolumes, EmptySetIsItsListAloneAndReadsBackWithDefaults) {
  TKolekceIMRTObjemu k;
  k.ZakladLem = 99;
  k.ArcSteps = {1, 2};
  k.TVih = 1;
  // A set with no structures writes only its empty list, not the settings it holds. The 99, the
  // arc steps and TVih 1 are lost, and loading gives the defaults.
  const QByteArray expected = Bytes().list(0).bytes();
  ASSERT_EQ(SaveBytes(k), expected);
  auto l = LoadBytes<TKolekceIMRTObjemu>(expected);
  EXPECT_EQ(l->Count(), 0);
  EXPECT_EQ(l->ZakladLem, 10.0);
  EXPECT_TRUE(l->ArcSteps.empty());
  EXPECT_EQ(l->TVih, 12.0);
  EXPECT_EQ(l->Pnorm, (T3DPointR{kInf, kInf, kInf}));
}

TEST(ImrtVolumes, SetWithoutArcStepsWritesMinusOneAndReadsItsTail) {
  TKolekceIMRTObjemu k;
  k.Add(Volume("PTV", TV));
  k.TypNorm = 3;
  k.TVpokr = {93, 97};
  k.TVih = 11;
  // After the fixed settings comes a chain: marker 1 and Pnorm (still infinite here), then the arc
  // step count, written as -1 when there are no steps. Then marker 1, TypNorm, TVpokr, TVih and
  // the end word 0.
  const Bytes expected = Bytes()
                             .list(1)
                             .raw(PlainVolumeRecord(1, "PTV"))
                             .raw(DefaultFixedSettings())
                             .i32(1).f64(kInf).f64(kInf).f64(kInf)
                             .i32(-1)
                             .i32(1).i32(3).f64(93).f64(97).f64(11).i32(0);
  ASSERT_EQ(SaveBytes(k), expected.bytes());
  auto l = LoadBytes<TKolekceIMRTObjemu>(expected);
  EXPECT_TRUE(l->ArcSteps.empty());
  EXPECT_EQ(l->TypNorm, 3);
  EXPECT_EQ(l->TVpokr, (TPointR{93, 97}));
  EXPECT_EQ(l->TVih, 11);
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

TEST(ImrtVolumes, PopulatedSetByHandAndRoundTrip) {
  const TKolekceIMRTObjemu k = PopulatedSet();
  Bytes expected;
  // The PTV record carries two constraint pairs, then margin marker 1 with its four margins and a
  // 0. Rectum is a plain record with PoC 2.
  expected.list(2, 7);
  expected.u16(2).u8(1).str("PTV").f64(1.5).f64(1.25).i32(2).f64(10).f64(95).f64(20).f64(50).f64(2.5).u8(1).i32(1).u8(1);
  expected.i32(1).f64(5).f64(6).f64(7).f64(8).i32(0);
  expected.raw(PlainVolumeRecord(2, "Rectum", 2));
  expected.f64(8).i32(12).f64(250).f64(0.05).f64(2.5).i32(3).i32(2).u8(0).u8(1).u8(1).u8(1).u8(1).i32(1);
  expected.i32(1).f64(1).f64(-2).f64(3).i32(2).i32(3).i32(5).i32(1).i32(2).f64(90).f64(98).f64(10).i32(0);
  ASSERT_EQ(SaveBytes(k), expected.bytes());

  auto l = LoadBytes<TKolekceIMRTObjemu>(expected);
  ASSERT_EQ(l->Count(), 2);
  const TIMRTObjem& ptv = *l->Objem(0);
  EXPECT_EQ(ptv.Contraints, (ArrayOfRPoints{{10, 95}, {20, 50}}));
  ASSERT_NE(ptv.Expanze, nullptr);
  EXPECT_EQ(ptv.Expanze->Vpravo, 8);
  // TV_HI has no place in the stored fields, so it loads as its initial -1.
  EXPECT_EQ(ptv.TV_HI, -1);
  EXPECT_EQ(l->Objem(1)->Expanze, nullptr);
  EXPECT_EQ(l->ArcSteps, (std::vector<int32_t>{3, 5}));
  EXPECT_FALSE(l->OptimalizaceSeg);
  EXPECT_TRUE(l->FineSegChange);
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

// The chain after the fixed part, as older writers left it.
TEST(ImrtVolumes, ChainOfMarkersOfOlderRecords) {
  struct Case {
    const char* what;
    Bytes chain;
    T3DPointR pnorm;
    std::vector<int32_t> arcSteps;
    int32_t typNorm;
    double tvih;
  };
  // An arc step count of 0 ends the record right after it. A positive count reads that many steps
  // and then a marker, where 0 ends. A negative count is followed by one word and then the tail,
  // whatever that word holds. Fields that are never reached keep TypNorm 0 and TVih 12.
  const Case cases[] = {
      {"first marker 0 ends", Bytes().i32(0), {kInf, kInf, kInf}, {}, 0, 12},
      {"count 0 ends after Pnorm", Bytes().i32(1).f64(1).f64(2).f64(3).i32(0), {1, 2, 3}, {}, 0, 12},
      {"steps then marker 0", Bytes().i32(1).f64(1).f64(2).f64(3).i32(1).i32(4).i32(0), {1, 2, 3}, {4}, 0, 12},
      {"no steps, the tail follows whatever the marker",
       Bytes().i32(1).f64(1).f64(2).f64(3).i32(-7).i32(0).i32(5).f64(90).f64(91).f64(9).i32(0), {1, 2, 3}, {}, 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes b = Bytes().list(1).raw(PlainVolumeRecord(1, "PTV")).raw(DefaultFixedSettings()).raw(c.chain);
    auto l = LoadBytes<TKolekceIMRTObjemu>(b);
    EXPECT_EQ(l->Pnorm, c.pnorm);
    EXPECT_EQ(l->ArcSteps, c.arcSteps);
    EXPECT_EQ(l->TypNorm, c.typNorm);
    EXPECT_EQ(l->TVih, c.tvih);
  }
}

TEST(ImrtVolumes, AnyMarkerOfAtLeastOneAnnouncesMargins) {
  Bytes b;
  b.u16(0).u8(2).str("Lung").f64(0).f64(0).i32(0).f64(1).u8(0).i32(-1).u8(0);
  // Margin marker 5, the four margins with Hlava first and Vpravo fourth, then 0.
  b.i32(5).f64(1).f64(2).f64(3).f64(4).i32(0);
  auto o = LoadBytes<TIMRTObjem>(b);
  ASSERT_NE(o->Expanze, nullptr);
  EXPECT_EQ(o->Expanze->Hlava, 1);
  EXPECT_EQ(o->Expanze->Vpravo, 4);
}

TEST(ImrtVolumes, CopyHasEveryFieldAndItsOwnMargins) {
  auto o = Volume("PTV", TV, 123);
  o->TV_HI = 0.07;
  o->MaxDC = 3;
  o->HistOpt = {4, 3};
  o->HistComf = {1};
  o->Voxels = {7, 9};
  o->NaplnExpanzi(1, 2, 3, 4);
  // The copy's margins are a separate object that holds the same values.
  auto c = o->Copy();
  EXPECT_EQ(c->TV_HI, 0.07);
  EXPECT_EQ(c->MaxDC, 3);
  EXPECT_EQ(c->HistOpt, o->HistOpt);
  EXPECT_EQ(c->HistComf, o->HistComf);
  EXPECT_EQ(c->Voxels, o->Voxels);
  EXPECT_EQ(c->Objem, 123);
  ASSERT_NE(c->Expanze, nullptr);
  EXPECT_NE(c->Expanze.get(), o->Expanze.get());
  EXPECT_EQ(c->Expanze->Vlevo, 3);
}

TEST(ImrtVolumes, CopyOfTheSet) {
  TKolekceIMRTObjemu k = PopulatedSet();
  k.Objem(0)->ObjType = 0;  // a copied structure is a new object, with header word 0
  auto all = k.Copy(true);
  EXPECT_EQ(SaveBytes(*all), SaveBytes(k));
  auto settingsOnly = k.Copy(false);
  // Copy(false) takes the settings but none of the structures.
  EXPECT_EQ(settingsOnly->Count(), 0);
  EXPECT_EQ(settingsOnly->TVih, 10);
  EXPECT_EQ(settingsOnly->ArcSteps, (std::vector<int32_t>{3, 5}));
  // An empty source gives the default settings, whatever it held.
  TKolekceIMRTObjemu empty;
  empty.TVih = 1;
  EXPECT_EQ(empty.Copy(true)->TVih, 12.0);
}

TEST(ImrtVolumes, SetrideniOfTheSixStructures) {
  TKolekceIMRTObjemu k = SixStructures();
  k.Setrideni();
  // Targets come first in their given order, then organ 2 before organ 1, then IMRT body before
  // body. PoC is renumbered from 1 in the new order.
  EXPECT_EQ(Ids(k), (std::vector<QString>{"target A", "target C", "organ 2", "organ 1", "IMRT body", "body"}));
  EXPECT_EQ(PoCs(k), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(k.ZiskejPocetTV(), 2);
  EXPECT_EQ(k.ZiskejPocetROI(), 4);
}

TEST(ImrtVolumes, SetrideniOfSmallLists) {
  TKolekceIMRTObjemu none;
  none.Setrideni();
  EXPECT_EQ(none.Count(), 0);
  TKolekceIMRTObjemu one;
  one.Add(Volume("IMRT body", IMRT_body));
  one.Setrideni();
  EXPECT_EQ(PoCs(one), (std::vector<int32_t>{1}));
  TKolekceIMRTObjemu two;
  two.Add(Volume("body", Body));
  two.Add(Volume("IMRT body", IMRT_body));
  two.Setrideni();
  // Even with only two entries, sorting puts IMRT body before body.
  EXPECT_EQ(Ids(two), (std::vector<QString>{"IMRT body", "body"}));
}

TEST(ImrtVolumes, SetrideniPodlePoCIsStable) {
  TKolekceIMRTObjemu k;
  const int pocs[] = {3, 1, 2, 1};
  const char* ids[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    k.Add(Volume(ids[i], ROI));
    k.Objem(i)->PoC = pocs[i];
  }
  // Equal PoC values keep their order: b and d both have 1 and stay b, d, ahead of c (2) and a
  // (3).
  k.SetrideniPodlePoC();
  EXPECT_EQ(Ids(k), (std::vector<QString>{"b", "d", "c", "a"}));
}

TEST(ImrtVolumes, AddRemoveAndRenameIgnoreLetterCase) {
  TKolekceIMRTObjemu k = SixStructures();
  k.Setrideni();
  auto replacement = Volume("ORGAN 1", ROI);
  replacement->W = 7;
  // A name equal to an existing one apart from letter case replaces that entry in place. The count
  // stays 6, and ORGAN 1 sits where organ 1 was.
  k.PridejObjem(std::move(replacement));
  EXPECT_EQ(k.Count(), 6);
  EXPECT_EQ(k.ZiskejIMRTObjem(QString("organ 1"))->W, 7);
  EXPECT_EQ(Ids(k), (std::vector<QString>{"target A", "target C", "organ 2", "ORGAN 1", "IMRT body", "body"}));

  const auto before = Ids(k);
  // Renaming to a name that differs from target A only in case is refused and changes nothing.
  // Renaming a name that is not present still returns true.
  EXPECT_FALSE(k.ZmenIDStr("organ 2", "Target a"));
  EXPECT_EQ(Ids(k), before);
  EXPECT_EQ(PoCs(k), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(k.ZmenIDStr("Organ 2", "bladder"));
  EXPECT_EQ(k.Objem(2)->IDStr, "bladder");
  EXPECT_TRUE(k.ZmenIDStr("missing", "other"));

  // Removal matches the name ignoring case and renumbers PoC from 1.
  k.OdebratObjem(QString("TARGET a"));
  EXPECT_EQ(Ids(k), (std::vector<QString>{"target C", "bladder", "ORGAN 1", "IMRT body", "body"}));
  EXPECT_EQ(PoCs(k), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  k.OdebratObjem(*k.Objem(0));
  EXPECT_EQ(k.Count(), 4);
  EXPECT_FALSE(k.DeletePolozku("missing"));
}

TEST(ImrtVolumes, LookUps) {
  TKolekceIMRTObjemu k;
  EXPECT_EQ(k.ZiskejIMRTObjem(_Vmax), nullptr);
  k.Add(Volume("organ", ROI, 5));
  EXPECT_EQ(k.ZiskejIMRTObjem(_Vmin), nullptr);  // no target volume
  k.Add(Volume("small", TV, 10));
  k.Add(Volume("big", TV, 50));
  k.Add(Volume("small too", TV, 10));
  k.Add(Volume("huge", TV, 2e9));
  // _Vmin and _Vmax look only at target volumes, so the organ's 5 is ignored. Between the two
  // volumes of 10, the later one wins.
  EXPECT_EQ(k.ZiskejIMRTObjem(_Vmin)->IDStr, "small too");  // tie: the later one
  EXPECT_EQ(k.ZiskejIMRTObjem(_Vmax)->IDStr, "huge");
  k.Setrideni();
  // After Setrideni the four targets take PoC 1 to 4, in their given order, and the organ takes
  // PoC 5.
  EXPECT_EQ(k.ZiskejIMRTObjem(int32_t(5))->IDStr, "organ");
  EXPECT_EQ(k.ZiskejIMRTObjem(int32_t(9)), nullptr);
  EXPECT_EQ(k.ZiskejIMRTObjem(QString("BIG"))->IDStr, "big");
  EXPECT_EQ(k.ZiskejIMRTObjem(QString("none")), nullptr);
  // Only A-Z fold: an accented capital does not match its small letter.
  k.Add(Volume("\xC9""dem", ROI));
  EXPECT_EQ(k.ZiskejIMRTObjem(QString::fromLatin1("\xE9""dem")), nullptr);
}

TEST(ImrtVolumes, ClearRestoresTheDefaults) {
  TKolekceIMRTObjemu k = PopulatedSet();
  // Clearing removes the structures and puts every setting back to the values an empty loaded set
  // gets.
  k.ClearKolekceIMRTObjemu();
  EXPECT_EQ(k.Count(), 0);
  EXPECT_EQ(k.GridX, 3.0);
  EXPECT_TRUE(k.OptimalizaceSeg);
  EXPECT_TRUE(k.ArcSteps.empty());
  EXPECT_EQ(k.TVpokr, (TPointR{95, 95}));
}

TEST(ImrtVolumes, SpoctiHistogram) {
  auto o = Volume("PTV", TV);
  o->Voxels = {0, 1, 2, 3};
  const std::vector<float> doses{10, 20, 30, 40};
  // Voxels index into doses. HistOpt gets 101 cumulative bins, each counting the voxels whose dose
  // reaches that bin's level. Here the levels step by MaxDC / 100 = 0.4, so bin 50 is 20.0 and
  // counts the doses 20, 30 and 40.
  o->SpoctiHistogram(doses, 0);
  EXPECT_EQ(o->MaxDC, 40);
  EXPECT_EQ(o->MinDC, 10);
  EXPECT_EQ(o->AvgDC, 25);
  ASSERT_EQ(o->HistOpt.size(), 101u);
  EXPECT_EQ(o->HistOpt[0], 4);
  EXPECT_EQ(o->HistOpt[25], 4);   // 10.0: the dose 10 counts
  EXPECT_EQ(o->HistOpt[26], 3);   // 10.4
  EXPECT_EQ(o->HistOpt[50], 3);
  EXPECT_EQ(o->HistOpt[51], 2);
  EXPECT_EQ(o->HistOpt[100], 1);

  // The mean is over the structure's voxels, not the doses given; no doses change nothing.
  o->Voxels = {0, 1, 2, 3, 4, 5, 6, 7};
  o->SpoctiHistogram(doses, 0);
  // The dose sum of 100 over the eight voxels gives 12.5; indexes 4 to 7 have no dose.
  EXPECT_EQ(o->AvgDC, 12.5);
  // An empty dose list leaves the previous results in place.
  o->SpoctiHistogram({}, 0);
  EXPECT_EQ(o->MaxDC, 40);
  EXPECT_EQ(o->HistOpt.size(), 101u);
}

TEST(ImrtVolumes, CutRecordsAndHugeCounts) {
  const TKolekceIMRTObjemu k = PopulatedSet();
  // Every prefix of the saved set must either load or throw EStreamError.
  record_test::ExpectEveryCutLoadsOrThrowsStreamError<TKolekceIMRTObjemu>(SaveBytes(k));
  plan_records_test::ExpectCutItemsReportedOnceByTheList<TIMRTObjem>(SaveBytes(*k.Objem(0)));
  {
    // A set cut inside an item passes the failure on; nothing is written.
    error_output::Capture lines;
    const QByteArray all = SaveBytes(k);
    TStreamReader r(all.constData(), 30);
    // The set's loader lets the EStreamError through without writing an error line of its own.
    EXPECT_THROW(TKolekceIMRTObjemu::Load(r), EStreamError);
    EXPECT_EQ(lines.count(), 0);
  }
  Bytes constraints;
  // A constraint count of 0x7FFFFFFF with a single pair behind it.
  constraints.u16(0).u8(1).str("PTV").f64(0).f64(0).i32(0x7FFFFFFF).f64(1).f64(2);
  plan_records_test::ExpectHugeCountRefused<TIMRTObjem>(constraints);
  for (int64_t n : {int64_t(1000), int64_t(0x7FFFFFFF)}) {
    SCOPED_TRACE(n);
    // Arc step counts of 1000 and 0x7FFFFFFF, each followed by only two steps; both must be
    // refused.
    const Bytes arcs = Bytes()
                           .list(1)
                           .raw(PlainVolumeRecord(1, "PTV"))
                           .raw(DefaultFixedSettings())
                           .i32(1).f64(0).f64(0).f64(0)
                           .i32(n).i32(1).i32(2);
    plan_records_test::ExpectHugeCountRefused<TKolekceIMRTObjemu>(arcs);
  }
}

}  // namespace
