// CTest label: records

#include "core/accessories.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

namespace {

using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::Hex;
using record_test::LoadBytes;
using record_test::SaveBytes;

// Wedge: ObjType 7, Interni, code "W1", mounted WOUT, four positions, 60 degrees,
// largest field (200, 300), turned WLeft, transmission 0.5, end marker.
const QByteArray kWedge = Hex(
    "07 00  01  02 00 00 00 57 00 31 00  01  02"
    "00 00 00 00 00 00 4E 40"
    "00 00 00 00 00 00 69 40  00 00 00 00 00 C0 72 40"
    "02  00 00 00 00 00 00 E0 3F  00 00 00 00");

// Block: ObjType 0x0102, negative, weight 0.5, outline (0,0) (100,0) (100,-50), end marker.
const QByteArray kBlock = Hex(
    "02 01  01  00 00 00 00 00 00 E0 3F  03 00 00 00"
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 59 40  00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 59 40  00 00 00 00 00 00 49 C0"
    "00 00 00 00");

// Applicator: ObjType 3, name "A10", shape 2, field (100, 100), effective field (95, 90), Hm 20.
const QByteArray kApplicator = Hex(
    "03 00  03 00 00 00 41 00 31 00 30 00  02 00 00 00"
    "00 00 00 00 00 00 59 40  00 00 00 00 00 00 59 40"
    "00 00 00 00 00 C0 57 40  00 00 00 00 00 80 56 40"
    "14 00 00 00");

// Calibration: ObjType 0, reference field (150, 100), dose 2.0, date 2.0.
const QByteArray kCalibration = Hex(
    "00 00  96 00 00 00 64 00 00 00"
    "00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 40");

// MU and times: ObjType 1, then 1, 2, 3, 4, 5.
const QByteArray kMuTime = Hex(
    "01 00  00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40  00 00 00 00 00 00 08 40"
    "00 00 00 00 00 00 10 40  00 00 00 00 00 00 14 40");

// Table position: ObjType 0, relative, beam 3, singles 1, 2, -1.5, 90.
const QByteArray kTable = Hex("00 00  01  03 00 00 00  00 00 80 3F  00 00 00 40  00 00 C0 BF  00 00 B4 42");

// Loads the golden wedge, checks every field, and requires saving to give back the identical
// bytes.
TEST(Accessories, GoldenWedgeLoadsAndSavesBack) {
  auto w = LoadBytes<TKlFiltr>(kWedge);
  EXPECT_TRUE(w->inicializovan);
  EXPECT_EQ(w->ObjType, 7);
  EXPECT_EQ(w->DruhKlinu, Interni);
  EXPECT_EQ(w->Kod, "W1");
  EXPECT_EQ(w->OrientaceZ, WOUT);
  EXPECT_EQ(w->PocetPozic, Ctyri);
  EXPECT_EQ(w->wa, 60.0);
  EXPECT_EQ(w->MaxPole, (TPointR{200, 300}));
  EXPECT_EQ(w->Pozice, WLeft);
  EXPECT_EQ(w->TF, 0.5);
  EXPECT_EQ(SaveBytes(*w), kWedge);
}

// A new wedge is not initialised; its saved form has an empty code and transmission 1.0.
TEST(Accessories, NewWedgeIsStoredWithEmptyCodeAndFullTransmission) {
  TKlFiltr w;
  EXPECT_FALSE(w.inicializovan);
  const QByteArray expected = Hex(
      "00 00  00  00 00 00 00  00  00"
      "00 00 00 00 00 00 00 00"
      "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
      "00  00 00 00 00 00 00 F0 3F  00 00 00 00");
  EXPECT_EQ(SaveBytes(w), expected);
  // Loading the saved bytes back gives the same defaults; the stored code count of 0 reads as an
  // empty string.
  auto back = LoadBytes<TKlFiltr>(expected);
  EXPECT_EQ(back->TF, 1.0);
  EXPECT_TRUE(back->Kod.isEmpty());
}

TEST(Accessories, WedgeFieldFollowsItsTurning) {
  struct Case {
    TPocetPozicKlinu positions;
    TPoziceKlinu mounted, turned;
    TPointR maxF;
    double maxFWD;
  } cases[] = {
      {Ctyri, WIN, WLeft, {300, 200}, 300},
      {Dve, WIN, WLeft, {200, 300}, 300},
      {Ctyri, WIN, WOUT, {200, 300}, 300},
      {Ctyri, WOUT, WRight, {300, 200}, 300},
      {Ctyri, WLeft, WIN, {300, 200}, 200},
      {Ctyri, WRight, WLeft, {200, 300}, 200},
      {Jedna, WRight, WOUT, {200, 300}, 200},
  };
  // The cases expect MaxPole (200, 300) to swap only with four positions when the turned side lies
  // across the mounted side. GetMaxFWD is the Y size (300) for WIN or WOUT mounting and the X size
  // (200) for WLeft or WRight, whatever the turning.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.positions) << " " << int(c.mounted) << " " << int(c.turned));
    // A new wedge per case, so no field carries over from the previous case.
    TKlFiltr w;
    w.PocetPozic = c.positions;
    w.OrientaceZ = c.mounted;
    w.Pozice = c.turned;
    w.MaxPole = {200, 300};
    EXPECT_EQ(w.GetMaxF(), c.maxF);
    EXPECT_EQ(w.GetMaxFWD(), c.maxFWD);
  }
}

// Each golden record must load to the listed values and save back to exactly the same bytes.
TEST(Accessories, GoldenBlockApplicatorCalibrationMuAndTable) {
  auto b = LoadBytes<TBlok>(kBlock);
  EXPECT_EQ(b->ObjType, 0x0102);
  EXPECT_TRUE(b->Negativ);
  EXPECT_EQ(b->VahovyFaktor, 0.5);
  EXPECT_EQ(b->Hranice, (ArrayOfRPoints{{0, 0}, {100, 0}, {100, -50}}));
  EXPECT_EQ(SaveBytes(*b), kBlock);

  auto a = LoadBytes<TElAplikator>(kApplicator);
  EXPECT_EQ(a->NazevApl, "A10");
  EXPECT_EQ(a->TvarApl, 2);
  EXPECT_EQ(a->VelPole, (TPointR{100, 100}));
  EXPECT_EQ(a->EPole, (TPointR{95, 90}));
  EXPECT_EQ(a->Hm, 20);
  EXPECT_EQ(SaveBytes(*a), kApplicator);

  auto d = LoadBytes<TAbsDavka>(kCalibration);
  EXPECT_EQ(d->RefField, (TPoint{150, 100}));
  EXPECT_EQ(d->D, 2.0);
  EXPECT_EQ(d->Datum, 2.0);
  EXPECT_EQ(SaveBytes(*d), kCalibration);

  auto m = LoadBytes<TMU_Cas>(kMuTime);
  EXPECT_EQ(m->ObjType, 1);
  EXPECT_EQ(m->Top, 1.0);
  EXPECT_EQ(m->Twg, 2.0);
  EXPECT_EQ(m->MUo, 3.0);
  EXPECT_EQ(m->MUw, 4.0);
  EXPECT_EQ(m->RD, 5.0);
  EXPECT_EQ(SaveBytes(*m), kMuTime);

  auto t = LoadBytes<TPoziceStolu>(kTable);
  EXPECT_TRUE(t->StulRelat);
  EXPECT_EQ(t->CisloPole, 3);
  EXPECT_EQ(t->StulVert, 1.0f);
  EXPECT_EQ(t->StulLong, 2.0f);
  EXPECT_EQ(t->StulLat, -1.5f);
  EXPECT_EQ(t->StulRot, 90.0f);
  EXPECT_EQ(SaveBytes(*t), kTable);
}

TEST(Accessories, NewCalibrationCopiesAsNotSet) {
  TAbsDavka d;
  // A default calibration copies with RefField (100, 100) and dose -1.0, and it saves in that
  // form.
  auto c = d.Copy();
  EXPECT_EQ(c->RefField, (TPoint{100, 100}));
  EXPECT_EQ(c->D, -1.0);
  EXPECT_EQ(SaveBytes(*c), Hex("00 00  64 00 00 00 64 00 00 00  00 00 00 00 00 00 F0 BF  00 00 00 00 00 00 00 00"));
}

TEST(Accessories, TablePositionIsStoredAsSingles) {
  TPoziceStolu t;
  // The double is narrowed before storing, so the value read back must equal the float literal
  // exactly.
  t.StulVert = float(12.3456789);
  auto back = LoadBytes<TPoziceStolu>(SaveBytes(t));
  EXPECT_EQ(back->StulVert, 12.3456789f);
  // 23 bytes: a 2-byte ObjType, a 1-byte flag, a 4-byte beam number and four 4-byte singles.
  EXPECT_EQ(SaveBytes(t).size(), 2 + 1 + 4 + 16);
}

// A copy is independent and stores the same fields; its ObjType starts again at 0.
TEST(Accessories, CopyKeepsEveryFieldButTheObjType) {
  // Drops the 2-byte ObjType in front, the one field a copy resets to 0.
  auto noObjType = [](QByteArray b) { return b.mid(2); };
  auto w = LoadBytes<TKlFiltr>(kWedge);
  auto wc = w->Copy();
  EXPECT_EQ(wc->ObjType, 0);
  EXPECT_FALSE(wc->inicializovan);
  EXPECT_EQ(noObjType(SaveBytes(*wc)), noObjType(kWedge));
  // Changing the original after copying must leave the copy's code as it was: the copy shares no
  // text.
  w->Kod[0] = u'X';
  EXPECT_EQ(wc->Kod, "W1");

  auto b = LoadBytes<TBlok>(kBlock);
  auto bc = b->Copy();
  EXPECT_EQ(bc->ObjType, 0);
  EXPECT_EQ(noObjType(SaveBytes(*bc)), noObjType(kBlock));
  // The same holds for the outline array of a block.
  b->Hranice[1].X = 7;
  EXPECT_EQ(bc->Hranice[1].X, 100);

  EXPECT_EQ(noObjType(SaveBytes(*LoadBytes<TElAplikator>(kApplicator)->Copy())), noObjType(kApplicator));
  EXPECT_EQ(noObjType(SaveBytes(*LoadBytes<TAbsDavka>(kCalibration)->Copy())), noObjType(kCalibration));
  EXPECT_EQ(noObjType(SaveBytes(*LoadBytes<TMU_Cas>(kMuTime)->Copy())), noObjType(kMuTime));
}

// Each golden record is loaded cut short. A cut on a field boundary reads as a clean end, and a
// cut inside a field must surface as EStreamError.
TEST(Accessories, CutRecordsLoadOrThrowStreamError) {
  ExpectEveryCutLoadsOrThrowsStreamError<TKlFiltr>(kWedge);
  ExpectEveryCutLoadsOrThrowsStreamError<TBlok>(kBlock);
  ExpectEveryCutLoadsOrThrowsStreamError<TElAplikator>(kApplicator);
  ExpectEveryCutLoadsOrThrowsStreamError<TAbsDavka>(kCalibration);
  ExpectEveryCutLoadsOrThrowsStreamError<TMU_Cas>(kMuTime);
  ExpectEveryCutLoadsOrThrowsStreamError<TPoziceStolu>(kTable);
}

TEST(Accessories, RecordEndingAtAFieldBoundaryKeepsDefaults) {
  // The wedge record stops after its code: the later fields keep the values of a new wedge.
  auto w = LoadBytes<TKlFiltr>(kWedge.left(2 + 1 + 8));
  EXPECT_EQ(w->Kod, "W1");
  // The cut falls right after the code, so the count of positions and the transmission read as a
  // clean end and keep their defaults.
  EXPECT_EQ(w->PocetPozic, Jedna);
  EXPECT_EQ(w->TF, 1.0);
}

TEST(Accessories, BadCountsThrowBeforeAllocating) {
  auto loadBlock = [](TStreamReader& r) { TBlok::Load(r); };
  auto loadWedge = [](TStreamReader& r) { TKlFiltr::Load(r); };
  // Every count must be rejected by checkedCount before the vector or string is sized: too large
  // for the bytes left, or above kMaxStoredCount.
  struct Case { const char* what; void (*load)(TStreamReader&); QByteArray bytes; } cases[] = {
      {"outline count beyond the bytes", loadBlock,
       Hex("00 00 00 00 00 00 00 00 00 00 00 05 00 00 00") + QByteArray(64, '\0')},
      {"outline count above the maximum", loadBlock, Hex("00 00 00 00 00 00 00 00 00 00 00 FF FF FF 7F")},
      {"code count beyond the bytes", loadWedge, Hex("00 00 00 10 00 00 00 41 00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    // Load is called straight on the reader, so nothing catches the exception before EXPECT_THROW.
    EXPECT_THROW(c.load(r), EStreamError);
  }
}

// Inside a list the failure of one record is caught: one error line, the wedges before it stay.
TEST(Accessories, DamagedWedgeInAListKeepsTheOnesBefore) {
  // After the list header come two whole wedges and the first 20 bytes of a third, which end
  // inside one of its fields.
  const QByteArray bytes = Hex("00 00 03 00 00 00 00 00") + kWedge + kWedge + kWedge.left(20);
  error_output::Capture cap;
  TStreamReader r(bytes);
  // The list loader catches the third wedge's EStreamError, keeps the wedges already read and
  // writes one error line to the capture.
  auto list = TVemraList::Load(ClassRefOf<TKlFiltr>(), r);
  EXPECT_EQ(list->Count(), 2);
  // A list that met a damaged item is marked not initialised even though it holds items.
  EXPECT_FALSE(list->inicializovan());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(cap.line(0).starts_with("Class: TVemrAList, constructor: Load; Error: ")) << cap.line(0);
  EXPECT_EQ(list->ItemAs<TKlFiltr>(1)->Kod, "W1");
}

}  // namespace
