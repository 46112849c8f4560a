// The study's stream record (hand-written bytes, round trips, damaged records) and its deep copy.
// CTest label: study-streams
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/body_model.h"
#include "ct/clinical_profile.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

using record_test::Bytes;
using record_test::SaveBytes;

namespace {

// Rows 1-9 of a study record: header word, date, five strings, couch, position, state.
Bytes Head() {
  // The couch position is written as 2 and the state as 1. ExpectHead checks both back as those
  // integers.
  Bytes b;
  b.u16(0).f64(45000.0).str("Pelvis").str("MK").str("JN").str("1.2.3.4").str("C61");
  b.f64(1.5).f64(-80.0).f64(2.5).u8(2).u8(1);
  return b;
}

// An empty structure set, empty slice and plan lists, and the box (origin and sizes).
Bytes& Middle(Bytes& b, double zSize = 30.0) {
  // The int32 after the empty UID is the set's reserve word. The list header follows.
  b.str("").i32(0).list(0);  // structure set: UID, reserve, empty list
  b.list(0).list(0);          // slices, plans
  // The box is written as origin, then sizes. With zSize 30, the top corner is (−10 + 20, −20 +
  // 40, −30 + 30) = (10, 20, 0), as the first test checks.
  b.f64(-10).f64(-20).f64(-30).f64(20).f64(40).f64(zSize);
  return b;
}

std::unique_ptr<TCTStudy> LoadStudy(const QByteArray& bytes, size_t* consumed = nullptr) {
  TStreamReader r(bytes);
  // The reader's position is returned so that tests can tell whether the load consumed exactly the
  // record.
  auto s = TCTStudy::LoadRecord(r, ClassRefOf<TCTRez>());
  if (consumed) *consumed = r.position();
  return s;
}

void ExpectHead(const TCTStudy& s) {
  EXPECT_EQ(s.Datum, 45000.0);
  EXPECT_EQ(s.Popis, "Pelvis");
  EXPECT_EQ(s.Vypracoval, "MK");
  EXPECT_EQ(s.Schvalil, "JN");
  EXPECT_EQ(s.SOPI_UID, "1.2.3.4");
  EXPECT_EQ(s.Diagnoza, "C61");
  EXPECT_EQ(s.Stul.x, 1.5);
  EXPECT_EQ(s.Stul.y, -80.0);
  EXPECT_EQ(s.Stul.z, 2.5);
  EXPECT_EQ(int(s.PolohaPac), 2);
  EXPECT_EQ(int(s.Stav), 1);
}

TEST(StudyStreamRecord, WithoutModelOrProfileLoadsAndSavesTheSameBytes) {
  Bytes b = Head();
  // The bytes are: profile flag 0, three curve points, then a trailing 0 that is read as "no
  // model". Saving must reproduce them exactly.
  Middle(b).i32(0).curve({{0, 0.0}, {1000, 1.0}, {3000, 2.0}}).i32(0);
  size_t used = 0;
  auto s = LoadStudy(b, &used);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(used, size_t(b.bytes().size()));
  ExpectHead(*s);
  EXPECT_EQ(s->KlinProfil, nullptr);
  EXPECT_EQ(s->ModelTela, nullptr);
  EXPECT_EQ(s->Struktury->Count(), 0);
  EXPECT_EQ(s->_3DRect.LB.x, -10);
  EXPECT_EQ(s->_3DRect.RT.x, 10);
  EXPECT_EQ(s->_3DRect.RT.y, 20);
  EXPECT_EQ(s->_3DRect.RT.z, 0);
  ASSERT_EQ(s->CTN_RED.size(), 3u);
  EXPECT_EQ(s->CTN_RED[1], (THFunkceR{1000, 1.0}));
  EXPECT_EQ(SaveBytes(*s), b.bytes());
}

TEST(StudyStreamRecord, WithProfile) {
  TClinicalProfile p;
  p.setNazev_p("Prostate 78 Gy");
  Bytes b = Head();
  // A flag of 1 is followed by the profile's own saved bytes, placed before the curve.
  Middle(b).i32(1).raw(SaveBytes(p)).curve({{0, 0.0}, {3000, 2.0}}).i32(0);
  auto s = LoadStudy(b);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->KlinProfil, nullptr);
  EXPECT_EQ(s->KlinProfil->Nazev, "Prostate 78 Gy");
  EXPECT_EQ(s->CTN_RED.size(), 2u);
  EXPECT_EQ(SaveBytes(*s), b.bytes());
}

TEST(StudyStreamRecord, WithBodyModelOwnedByTheStudy) {
  auto phantom = phantom_study::Build();
  ASSERT_NE(phantom->ModelTela, nullptr);
  const QByteArray model = SaveBytes(*phantom->ModelTela);
  Bytes b = Head();
  // The model comes after the curve: flag 1, the model's bytes, then the closing int32 0.
  Middle(b).i32(0).curve({{0, 0.0}, {3000, 2.0}}).i32(1).raw(model).i32(0);
  size_t used = 0;
  auto s = LoadStudy(b, &used);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(used, size_t(b.bytes().size()));
  ASSERT_NE(s->ModelTela, nullptr);
  EXPECT_EQ(s->ModelTela->Owner_p(), s.get());
  EXPECT_EQ(SaveBytes(*s->ModelTela), model);
  EXPECT_EQ(SaveBytes(*s), b.bytes());
}

TEST(StudyStreamRecord, CurveCountZeroGivesTheDefaultCurveAndReadsNothingMore) {
  Bytes b = Head();
  // A curve count of 0 ends the record. Neither a model flag nor a closing word is read, as the
  // reader's position shows below.
  Middle(b).i32(0).i32(0);
  const qsizetype recordEnd = b.bytes().size();
  b.i32(1).raw(record_test::RawBytes({1, 2, 3}));  // what follows is not read
  size_t used = 0;
  auto s = LoadStudy(b, &used);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(used, size_t(recordEnd));
  EXPECT_EQ(s->CTN_RED, (TFunkceR{{0, 0.0}, {1100, 1.1}, {3000, 2.012}}));
  EXPECT_EQ(s->ModelTela, nullptr);
}

TEST(StudyStreamRecord, EmptyCurveIsSavedAsTheDefaultAndKeepsTheModel) {
  auto s = phantom_study::Build();
  // A zero count would end the record before the model. Keeping the model therefore shows the
  // empty curve is saved as the three default points.
  s->CTN_RED.clear();
  auto back = LoadStudy(SaveBytes(*s));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->CTN_RED, (TFunkceR{{0, 0.0}, {1100, 1.1}, {3000, 2.012}}));
  ASSERT_NE(back->ModelTela, nullptr);
  EXPECT_EQ(SaveBytes(*back->ModelTela), SaveBytes(*s->ModelTela));
}

TEST(StudyStreamRecord, BoxWithoutZSizeIsRecomputedFromTheBody) {
  auto s = phantom_study::BuildWithoutModel();
  const T3DRect expected = s->_3DRect;
  QByteArray bytes = SaveBytes(*s);
  // The box lies before the profile flag, the three-point curve and the end marker.
  const qsizetype box = bytes.size() - 4 - (4 + 3 * 16) - 4 - 48;
  // A z size of 0 makes the load recompute the box from the body. The other five values are junk
  // that must not survive, and y is not checked.
  const QByteArray junk = Bytes().f64(1).f64(2).f64(3).f64(4).f64(5).f64(0);
  bytes.replace(box, 48, junk);
  auto back = LoadStudy(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->_3DRect.LB.x, expected.LB.x);
  EXPECT_EQ(back->_3DRect.LB.y, expected.LB.y);
  EXPECT_EQ(back->_3DRect.LB.z, expected.LB.z);
  EXPECT_EQ(back->_3DRect.RT.x, expected.RT.x);
  EXPECT_EQ(back->_3DRect.RT.z, expected.RT.z);
  EXPECT_LT(back->_3DRect.LB.z, back->_3DRect.RT.z);
}

// The palette values set here are not the ones expected after loading. The loaded values are
// fixed, while the bytes must still round-trip exactly.
TEST(StudyStreamRecord, PopulatedStudyRoundTripsByteForByteWithOwnersAndPalettes) {
  auto s = phantom_study::Build();
  auto profile = std::make_unique<TClinicalProfile>();
  profile->setNazev_p("Head and neck");
  s->setClinicalProfile(std::move(profile));
  s->Struktury->setSOPI_UID_p("1.2.826.0.1.5");
  s->setPETPaleta_p(0x123456);
  s->setNMRPaleta_p(0x1);
  s->setUSPaleta_p(0x2);
  const QByteArray first = SaveBytes(*s);
  size_t used = 0;
  auto back = LoadStudy(first, &used);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(used, size_t(first.size()));
  EXPECT_EQ(SaveBytes(*back), first);
  ASSERT_EQ(back->PocetRezu(), s->PocetRezu());
  for (int32_t i = 0; i < back->PocetRezu(); ++i) EXPECT_EQ(back->Rez(i)->Owner_p(), back.get());
  EXPECT_EQ(back->ModelTela->Owner_p(), back.get());
  EXPECT_EQ(back->PETPaleta, 0x0000FFu);
  EXPECT_EQ(back->NMRPaleta, 0x808080u);
  EXPECT_EQ(back->USPaleta, 0x808080u);
}

// Every proper prefix of the record, and counts beyond the bytes that remain, give no study.
TEST(StudyStreamRecord, CutOrOverlongRecordsFailTheLoad) {
  auto s = phantom_study::Build();
  s->setClinicalProfile(std::make_unique<TClinicalProfile>());
  const QByteArray bytes = SaveBytes(*s);
  error_output::Capture lines;
  // Every cut in the first and last 400 bytes is tried. The middle is sampled at about 3000
  // points; for example, a 90 000-byte record is tried every 30 bytes.
  const int step = std::max<qsizetype>(1, bytes.size() / 3000);
  for (qsizetype n = 0; n < bytes.size(); n += (n < 400 || n > bytes.size() - 400) ? 1 : step) {
    SCOPED_TRACE(n);
    TStreamReader r(bytes.constData(), size_t(n));
    EXPECT_THROW(TCTStudy::LoadRecord(r, ClassRefOf<TCTRez>()), EStreamError);
  }
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes longString;
  // The string claims 1000 code units, but only one follows.
  longString.u16(0).f64(1).i32(1000).u16('A');
  Bytes longCurve = Head();
  // The curve claims 100 000 points, but only one point follows.
  Middle(longCurve).i32(0).i32(100000).f64(0).f64(0);
  Bytes longSlices = Head();
  // The slice list claims 60 000 slices, with no bytes after the header.
  longSlices.str("").i32(0).list(0).list(60000);
  for (const Case& c : {Case{"string", longString}, Case{"curve", longCurve}, Case{"slice list", longSlices}}) {
    SCOPED_TRACE(c.what);
    const QByteArray raw = c.bytes.bytes();
    TStreamReader r(raw);
    EXPECT_THROW(TCTStudy::LoadRecord(r, ClassRefOf<TCTRez>()), EStreamError);
  }
}

TEST(StudyStreamRecord, CutInsideTheSliceListWritesTheListsLine) {
  auto s = phantom_study::BuildWithoutModel();
  const QByteArray bytes = SaveBytes(*s);
  // Cut in the middle of the slices: the list writes its one line, the study none of its own.
  error_output::Capture lines;
  // Half the record lands inside the slice list. Exactly one error line is expected, from the list
  // and not from the study.
  TStreamReader r(bytes.constData(), size_t(bytes.size() / 2));
  EXPECT_THROW(TCTStudy::LoadRecord(r, ClassRefOf<TCTRez>()), EStreamError);
  EXPECT_EQ(lines.count(), 1);
}

// The copy is deep: profile, model and slices are new objects owned by the copy. It comes in
// working state with no plans and with the structure set's UID cleared. Without structures, only
// the Body structure remains and the slices have no outlines.
TEST(StudyStreamCopy, CopiesDeepWithoutPlansInWorkingState) {
  auto s = phantom_study::Build();
  s->Popis = "Phantom";
  s->SOPI_UID = "1.2.3";
  s->Struktury->setSOPI_UID_p("9.9.9");
  s->Struktury->Add(std::make_unique<TStructura>("PTV", uint8_t(2), 0xFF, 1.0, true));
  s->setClinicalProfile(std::make_unique<TClinicalProfile>());
  s->KlinProfil->setNazev_p("Profile");
  s->CTN_RED = {{0, 0}, {2000, 1.5}};
  s->setPETPaleta_p(0x10);
  s->AddPlanObject(std::make_unique<TVemraObject>());
  for (bool withStructures : {false, true}) {
    SCOPED_TRACE(withStructures);
    auto c = s->Copy(withStructures);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Popis, "Phantom");
    EXPECT_EQ(c->SOPI_UID, "1.2.3");
    EXPECT_EQ(c->Stav, working);
    EXPECT_EQ(c->PolohaPac, s->PolohaPac);
    EXPECT_EQ(c->Stul.y, s->Stul.y);
    EXPECT_EQ(c->_3DRect.RT.z, s->_3DRect.RT.z);
    EXPECT_EQ(c->PocetPlanu(), 0);
    EXPECT_TRUE(c->Struktury->SOPI_UID.isEmpty());
    ASSERT_NE(c->KlinProfil, nullptr);
    EXPECT_NE(c->KlinProfil.get(), s->KlinProfil.get());
    EXPECT_EQ(c->KlinProfil->Nazev, "Profile");
    EXPECT_EQ(c->CTN_RED, s->CTN_RED);
    EXPECT_EQ(c->PETPaleta, 0x10u);
    ASSERT_NE(c->ModelTela, nullptr);
    EXPECT_NE(c->ModelTela.get(), s->ModelTela.get());
    EXPECT_EQ(c->ModelTela->Owner_p(), c.get());
    EXPECT_EQ(SaveBytes(*c->ModelTela), SaveBytes(*s->ModelTela));
    ASSERT_EQ(c->PocetRezu(), s->PocetRezu());
    for (int32_t i = 0; i < c->PocetRezu(); ++i) {
      EXPECT_NE(c->Rez(i), s->Rez(i));
      EXPECT_EQ(c->Rez(i)->Owner_p(), c.get());
      EXPECT_EQ(c->Rez(i)->Souradnice_p(), s->Rez(i)->Souradnice_p());
      EXPECT_EQ(c->Rez(i)->ObrysyStruktur.Count(), withStructures ? s->Rez(i)->ObrysyStruktur.Count() : 0);
    }
    if (withStructures) {
      ASSERT_EQ(c->Struktury->Count(), 2);
      EXPECT_EQ(c->Struktury->Struktura(0)->Popis_p(), s->Struktury->Struktura(0)->Popis_p());
      EXPECT_EQ(c->Struktury->Struktura(1)->Popis_p(), "PTV");
      EXPECT_NE(c->Struktury->Struktura(1), s->Struktury->Struktura(1));
    } else {
      ASSERT_EQ(c->Struktury->Count(), 1);
      EXPECT_EQ(c->Struktury->Struktura(0)->GetTypStruktury(), Body);
    }
  }
}

TEST(StudyStreamCopy, FailureGivesNoneAndOneLine) {
  auto s = phantom_study::BuildWithoutModel();
  // A slice whose outline list holds something that is not an outline cannot be copied.
  s->Rez(3)->ObrysyStruktur.Add(std::make_unique<TVemraObject>());
  error_output::Capture lines;
  EXPECT_EQ(s->Copy(true), nullptr);
  ASSERT_GE(lines.count(), 1);
  EXPECT_EQ(lines.line(lines.count() - 1).rfind("Class: TCTStudy, Function: Copy; Error: ", 0), 0u)
      << lines.line(lines.count() - 1);
}

}  // namespace
