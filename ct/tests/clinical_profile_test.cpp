// The clinical profile: its record, the packing of the optimisation set on save (the profile in
// memory keeps its structures), copies and damaged records.
// CTest label: clinical-profiles
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/clinical_profile.h"
#include "ct/tests/plan_records_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Wraps a structure with the given name and type into an IMRT volume. The colour 0xFF, the 1.0 and
// the true are the same for every volume built here.
std::unique_ptr<TIMRTObjem> Volume(const char* id, TTypyStruktur type) {
  return std::make_unique<TIMRTObjem>(TStructura(QString::fromLatin1(id), uint8_t(type), 0xFF, 1.0, true));
}

// Names come back in the set's own order, so comparisons check order as well as membership.
std::vector<QString> Ids(const TKolekceIMRTObjemu& k) {
  std::vector<QString> out;
  for (int32_t i = 0; i < k.Count(); ++i) out.push_back(k.Objem(i)->IDStr);
  return out;
}

std::unique_ptr<TParametryZobrazeniIsodos> Isodoses() {
  auto p = std::make_unique<TParametryZobrazeniIsodos>();
  TPropertiesOfIsodose level;
  // One level at 95 with pen colour 0xFF.
  level.Value = 95;
  level.Pen.Display.Color = 0xFF;
  p->Add(level);
  // Stored levels load visible: a visible level keeps the round trip byte-identical.
  TISD levels = p->Isodosy_x100();
  for (auto& l : levels) l.Visible = true;
  p->setIsodosy_x100(levels);
  return p;
}

// Template PTV, Rectum; optimisation set rectum (other case), Bladder (not in the template), PTV.
TClinicalProfile PopulatedProfile() {
  TClinicalProfile p;
  // ObjType is written as the record's leading 16-bit word. The Copies test relies on this when it
  // expects the copy to write 0 there.
  p.ObjType = 4;
  p.Nazev = "Prostata";
  p.AktBarva = 0x00FF00;
  p.MaxFxDavka = 2.5;
  p.ParamIsodoz = Isodoses();
  p.Struktury = std::make_unique<TStructury>();
  p.Struktury->SOPI_UID = "1.2.3";
  p.Struktury->Add(std::make_unique<TStructura>("PTV", uint8_t(TV), 0xFF, 1.0, true));
  p.Struktury->Add(std::make_unique<TStructura>("Rectum", uint8_t(ROI), 0xFF00, 1.0, true));
  p.KolIMRTObj = std::make_unique<TKolekceIMRTObjemu>();
  p.KolIMRTObj->Add(Volume("rectum", ROI));
  p.KolIMRTObj->Add(Volume("Bladder", ROI));
  p.KolIMRTObj->Add(Volume("PTV", TV));
  p.KolIMRTObj->TVih = 9;
  return p;
}

TEST(ClinicalProfile, NewProfileIsTheSingleEndWord) {
  // An empty profile is the type word, an empty name, isodose flag 0, structure flag 0, colour
  // 0x0000FFFF, maximum fraction dose 30, and IMRT marker 0 with nothing after it. Loading it
  // gives absent parts and those two values.
  const Bytes expected = Bytes().u16(0).i32(0).u8(0).u8(0).i32(0x0000FFFF).f64(30.0).i32(0);
  ASSERT_EQ(SaveBytes(TClinicalProfile()), expected.bytes());
  auto p = LoadBytes<TClinicalProfile>(expected);
  EXPECT_TRUE(p->Nazev.isEmpty());
  EXPECT_EQ(p->ParamIsodoz, nullptr);
  EXPECT_EQ(p->Struktury, nullptr);
  EXPECT_EQ(p->AktBarva, 0x0000FFFF);
  EXPECT_EQ(p->MaxFxDavka, 30.0);
  EXPECT_EQ(p->KolIMRTObj, nullptr);
}

TEST(ClinicalProfile, SaveStoresThePackedSetAndLeavesTheProfileAlone) {
  const TClinicalProfile p = PopulatedProfile();
  const QByteArray saved = SaveBytes(p);
  // In memory: all three, in their order, unnumbered.
  EXPECT_EQ(Ids(*p.KolIMRTObj), (std::vector<QString>{"rectum", "Bladder", "PTV"}));
  // Saving numbers nothing in memory: the first volume keeps PoC -1.
  EXPECT_EQ(p.KolIMRTObj->Objem(0)->PoC, -1);

  auto l = LoadBytes<TClinicalProfile>(saved);
  ASSERT_NE(l->KolIMRTObj, nullptr);
  // Bladder, which is not in the template, is dropped. rectum is kept even though the template
  // spells it Rectum. The stored volumes come back numbered 1 and 2, with TVih intact.
  EXPECT_EQ(Ids(*l->KolIMRTObj), (std::vector<QString>{"PTV", "rectum"}));
  EXPECT_EQ(l->KolIMRTObj->Objem(0)->PoC, 1);
  EXPECT_EQ(l->KolIMRTObj->Objem(1)->PoC, 2);
  EXPECT_EQ(l->KolIMRTObj->TVih, 9);
  EXPECT_EQ(l->Nazev, "Prostata");
  EXPECT_EQ(l->ObjType, 4);
  ASSERT_NE(l->ParamIsodoz, nullptr);
  EXPECT_EQ(l->ParamIsodoz->PocetIsodos(), 1);
  ASSERT_NE(l->Struktury, nullptr);
  EXPECT_EQ(l->Struktury->Count(), 2);
  EXPECT_EQ(l->Struktury->SOPI_UID, "1.2.3");
  EXPECT_EQ(l->AktBarva, 0x00FF00);
  EXPECT_EQ(l->MaxFxDavka, 2.5);
  EXPECT_EQ(SaveBytes(*l), saved);

  // The stored set is the set as PackKolIMRTObj leaves it.
  TClinicalProfile packed = PopulatedProfile();
  packed.PackKolIMRTObj();
  EXPECT_EQ(Ids(*packed.KolIMRTObj), (std::vector<QString>{"PTV", "rectum"}));
  // Packing a profile first and then saving it gives the same bytes, so save writes exactly what
  // PackKolIMRTObj would leave.
  EXPECT_EQ(SaveBytes(packed), saved);

  // The record ends with marker 1, the set, the end word.
  TStreamWriter set;
  packed.KolIMRTObj->Save(set);
  EXPECT_TRUE(saved.endsWith(Bytes().i32(1).raw(set.bytes()).i32(0).bytes()));
}

TEST(ClinicalProfile, WithoutTemplateEveryOptimisationStructureIsStored) {
  TClinicalProfile p = PopulatedProfile();
  // With no template there is nothing to match against, so packing removes nothing and all three
  // volumes are stored.
  p.Struktury.reset();
  auto l = LoadBytes<TClinicalProfile>(SaveBytes(p));
  ASSERT_NE(l->KolIMRTObj, nullptr);
  EXPECT_EQ(Ids(*l->KolIMRTObj), (std::vector<QString>{"rectum", "Bladder", "PTV"}));
  p.PackKolIMRTObj();
  EXPECT_EQ(p.KolIMRTObj->Count(), 3);
}

TEST(ClinicalProfile, PackingEveryStructureAwayStoresAnEmptySet) {
  TClinicalProfile p = PopulatedProfile();
  p.Struktury->ClearItems();
  const QByteArray saved = SaveBytes(p);
  // An empty template packs every volume away, so the record holds marker 1, an empty list and the
  // end word. The loaded set has the default TVih 12, since an empty list carries no settings,
  // while the profile itself still holds three.
  EXPECT_TRUE(saved.endsWith(Bytes().i32(1).list(0).i32(0).bytes()));
  auto l = LoadBytes<TClinicalProfile>(saved);
  ASSERT_NE(l->KolIMRTObj, nullptr);
  EXPECT_EQ(l->KolIMRTObj->Count(), 0);
  EXPECT_EQ(l->KolIMRTObj->TVih, 12.0);
  EXPECT_EQ(p.KolIMRTObj->Count(), 3);
}

TEST(ClinicalProfile, FlagsAndMarkersAsTheReaderTakesThem) {
  const QByteArray isodoses = SaveBytes(*Isodoses());
  // Any non-zero flag byte is set; an IMRT marker of 0 or less is the end marker itself.
  const Bytes b = Bytes().u16(0).str("x").u8(7).raw(isodoses).u8(0).i32(5).f64(1.5).i32(-3);
  auto p = LoadBytes<TClinicalProfile>(b);
  EXPECT_NE(p->ParamIsodoz, nullptr);
  EXPECT_EQ(p->Struktury, nullptr);
  EXPECT_EQ(p->AktBarva, 5);
  EXPECT_EQ(p->KolIMRTObj, nullptr);
  // A marker above 1 still announces the set, and the end marker follows it.
  const Bytes withSet = Bytes().u16(0).str("x").u8(0).u8(0).i32(5).f64(1.5).i32(2).list(0).i32(0);
  auto q = LoadBytes<TClinicalProfile>(withSet);
  ASSERT_NE(q->KolIMRTObj, nullptr);
  EXPECT_EQ(q->KolIMRTObj->Count(), 0);
}

TEST(ClinicalProfile, Copies) {
  const TClinicalProfile p = PopulatedProfile();
  auto c = p.Copy();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Nazev, "Prostata");
  ASSERT_NE(c->Struktury, nullptr);
  EXPECT_NE(c->Struktury.get(), p.Struktury.get());
  EXPECT_EQ(c->Struktury->Count(), 2);
  ASSERT_NE(c->KolIMRTObj, nullptr);
  EXPECT_EQ(Ids(*c->KolIMRTObj), Ids(*p.KolIMRTObj));
  // The copy saves the same bytes as the original except the leading type word, which is 0 for the
  // copy instead of 4.
  EXPECT_EQ(SaveBytes(*c), SaveBytes(p).replace(0, 2, Bytes().u16(0).bytes()));

  // CopyNoStructures keeps the name, isodoses, colour and dose, but leaves both the template and
  // the IMRT set absent.
  auto n = p.CopyNoStructures();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Nazev, "Prostata");
  EXPECT_NE(n->ParamIsodoz, nullptr);
  EXPECT_EQ(n->AktBarva, 0x00FF00);
  EXPECT_EQ(n->MaxFxDavka, 2.5);
  EXPECT_EQ(n->Struktury, nullptr);
  EXPECT_EQ(n->KolIMRTObj, nullptr);

  // Absent parts stay absent.
  auto e = TClinicalProfile().Copy();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ParamIsodoz, nullptr);
  EXPECT_EQ(e->Struktury, nullptr);
  EXPECT_EQ(e->KolIMRTObj, nullptr);
}

TEST(ClinicalProfile, CopyFailsWhenATemplateStructureCannotBeCopied) {
  TClinicalProfile p = PopulatedProfile();
  // An IMRT volume placed among the template structures makes the structure copy fail. Its error
  // line comes first, then the profile's, and no copy is returned.
  p.Struktury->Add(std::make_unique<TIMRTObjem>());  // not a structure
  error_output::Capture lines;
  EXPECT_EQ(p.Copy(), nullptr);
  ASSERT_EQ(lines.count(), 2) << lines.all();
  EXPECT_EQ(lines.line(0).rfind("Class: TStructura, Function: Copy; Error: ", 0), 0u) << lines.line(0);
  EXPECT_EQ(lines.line(1).rfind("Class: TClinicalProfile, function: Copy; Error: ", 0), 0u) << lines.line(1);
}

TEST(ClinicalProfile, CutRecordsPassTheFailureOn) {
  const QByteArray saved = SaveBytes(PopulatedProfile());
  plan_records_test::ExpectCutItemsReportedOnceByTheList<TClinicalProfile>(saved);
  // A type word 0, then a name whose 32-bit word claims 0x40000000 with only two bytes behind it.
  plan_records_test::ExpectHugeCountRefused<TClinicalProfile>(Bytes().u16(0).i32(0x40000000).u16(65));
}

}  // namespace
