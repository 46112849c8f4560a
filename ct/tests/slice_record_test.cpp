// The CT slice: its stream record, copy, matrix slots and extents, and the slice-plane
// conversions and bolus drawing given a whole slice.
// CTest label: slices
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/slice.h"
#include "geometry/transforms3d.h"
#include "machines/bolus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <numbers>

namespace {

using record_test::Bytes;
using record_test::ExpectEveryCutLoadsOrThrowsStreamError;
using record_test::LoadBytes;
using record_test::SaveBytes;

// rfind with a start position of 0 can only match at index 0, so this is true exactly when s
// begins with prefix; an empty prefix always matches.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A float as the Int32 of its bits.
constexpr int64_t kF32One = 0x3F800000, kF32Minus1024 = 0xC4800000, kF32_120 = 0x42F00000, kF32_Half = 0x3F000000;

// The record fields of a new slice (Init) from the header word to the column cosines.
Bytes NewSliceHead() {
  // The bytes stop before window marker A. Callers append their own tail, or skip 2 + 1 + 16 + 8 +
  // 20 bytes to pass the header word, Rekonstrukce, the 16-byte identification (1 + 7 + 8), the
  // empty outline list and the five matrix slot words.
  Bytes b;
  b.u16(0).u8(0);                                     // header word, Rekonstrukce
  b.u8(0).raw(QByteArray(7, '\0')).f64(0);            // transverse at 0
  b.list(0);                                          // no outlines
  b.i32(0).i32(0).i32(0).i32(0).i32(0);               // raw, contrast, painted, PET, MR
  b.str("").str("").str("").str("");                  // Popis and the three UIDs
  b.f64(0).f64(0).i32(0).i32(0);                      // LeftTop, xxxx
  b.u8(0).i32(kF32One).i32(kF32Minus1024).i32(0).i32(0);  // CT_Dev, rescale 1 and -1024, kV, thickness
  b.str("");                                          // Lokalizace
  b.f64(1).f64(0).f64(0).f64(0).f64(1).f64(0);        // row and column cosines
  return b;
}

// A 2 x 3 matrix record over (Left, Top, Right, Bottom), pixel size 1 x 2.
Bytes MatrixRecord(double l, double t, double r, double bt, int v0) {
  // The dimensions 2 and 3 are followed by six row-major 16-bit values, so cell (row, column)
  // holds v0 + row * 3 + column. For example, with v0 = 100, cell (1, 2) holds 105.
  Bytes b;
  b.f64(l).f64(t).f64(r).f64(bt).f64(1).f64(2).u8(1).u8(0).u8(0).u8(0).i32(-100).i32(900).i32(v0 + 5);
  b.i32(2).i32(3);
  for (int i = 0; i < 6; ++i) b.u16(v0 + i);
  return b;
}

// The matrix is built by loading its record, so every test matrix goes through the same
// TCTMaticeObjekt::Load path as a stored one.
std::unique_ptr<TCTMaticeObjekt> Matrix(double l, double t, double r, double bt, int v0) {
  const Bytes b = MatrixRecord(l, t, r, bt, v0);
  TStreamReader rd(b.bytes());
  return TCTMaticeObjekt::Load(rd);
}

// A default-constructed slice must save exactly the hand-built head and tail. Reloading and saving
// again must give the same bytes, which checks that load and save agree field by field.
TEST(SliceRecord, NewSliceRecordByHand) {
  TCTRez r;
  Bytes expected = NewSliceHead();
  // The tail is marker 1, the main window (centre 750, width 1500), marker 1, the orientation text
  // and marker 1.
  expected.i32(1).i32(750).i32(1500).i32(1).str("0\\0\\0\\0\\0\\0").i32(1);
  // Next come the painted, MR and PET windows as centre and width pairs, then the closing 0.
  expected.i32(750).i32(1500).i32(750).i32(1500).i32(750).i32(1500).i32(0);
  ASSERT_EQ(SaveBytes(r), expected.bytes());

  auto l = LoadBytes<TCTRez>(expected);
  EXPECT_EQ(l->Owner, nullptr);
  EXPECT_EQ(l->Rescale_b, -1024.0f);
  EXPECT_EQ(l->SVRadek, (T3DPointR{1, 0, 0}));
  EXPECT_EQ(l->Dcm_ImgO, TCTRez::kNoOrientationNew);
  EXPECT_EQ(l->WndCenterPET, 750);
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

// Each case writes a different amount of the optional tail. Whatever is missing takes the
// stored-slice defaults (centre 650, width 1500, the 12-character orientation), not the new-slice
// ones.
TEST(SliceRecord, MarkersZeroGiveTheDefaultsOfAStoredSlice) {
  struct Case {
    const char* what;
    Bytes tail;
    int center, width;
    QString orientation;
    int others;  // centre of the six other windows (their width is 1500)
  } cases[] = {
      {"marker A 0", Bytes().i32(0), 650, 1500, TCTRez::kNoOrientationLoaded, 650},
      {"marker A -2", Bytes().i32(-2), 650, 1500, TCTRez::kNoOrientationLoaded, 650},
      {"record ends before marker A", Bytes(), 650, 1500, TCTRez::kNoOrientationLoaded, 650},
      {"marker B 0", Bytes().i32(1).i32(40).i32(400).i32(0), 40, 400, TCTRez::kNoOrientationLoaded, 650},
      {"marker C 0", Bytes().i32(1).i32(40).i32(400).i32(3).str("1\\0\\0\\0\\1\\0").i32(0), 40, 400,
       QStringLiteral("1\\0\\0\\0\\1\\0"), 650},
  };
  // In the case with marker B of 3, the orientation text is still read, so that marker is not only
  // 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = NewSliceHead();
    b.raw(c.tail.bytes());
    const qsizetype end = b.bytes().size();
    // Extra words after the record show that Load stops at the record's own end. The case with an
    // empty tail is left without them, so the end of the stream is what ends the record.
    if (!c.tail.bytes().isEmpty()) b.i32(12345).i32(777);  // bytes of whatever follows the record
    TStreamReader rd(b.bytes());
    auto l = TCTRez::Load(rd);
    // The reader must stand exactly at the record's end, neither short of the trailing words nor
    // inside them.
    EXPECT_EQ(rd.position(), size_t(end));
    EXPECT_EQ(l->WndCenter, c.center);
    EXPECT_EQ(l->WndWidth, c.width);
    EXPECT_EQ(l->Dcm_ImgO, c.orientation);
    for (int32_t v : {l->WndCenterCTPaint, l->WndCenterNMR, l->WndCenterPET}) EXPECT_EQ(v, c.others);
    for (int32_t v : {l->WndWidthCTPaint, l->WndWidthNMR, l->WndWidthPET}) EXPECT_EQ(v, 1500);
  }
  // The loaded default is one character longer than the new-slice one, so a reloaded slice can
  // tell whether it was created or read.
  EXPECT_EQ(TCTRez::kNoOrientationLoaded.size(), 12);
  EXPECT_EQ(TCTRez::kNoOrientationNew.size(), 11);
}

// A record whose contrast slot holds a matrix still loads. The matrix is consumed from the stream
// so the following fields line up, but it is not kept.
TEST(SliceRecord, AStoredContrastMatrixIsSkipped) {
  Bytes b;
  // Rekonstrukce 1, a sagittal plane at -7.5, and no outlines.
  b.u16(0).u8(1).u8(sagitalni).raw(QByteArray(7, '\0')).f64(-7.5).list(0);
  b.i32(1).raw(MatrixRecord(0, 4, 6, 0, 100).bytes());   // raw
  b.i32(1).raw(MatrixRecord(0, 4, 6, 0, 500).bytes());   // contrast: read and dropped
  b.i32(0).i32(0).i32(0);
  // This skip covers the header, identification, empty list and five slot words of the new-slice
  // head.
  b.raw(NewSliceHead().bytes().mid(2 + 1 + 16 + 8 + 20));  // the rest as a new slice has it
  // Marker A of 0 ends the record, with the default windows.
  b.i32(0);
  auto l = LoadBytes<TCTRez>(b);
  EXPECT_TRUE(l->Rekonstrukce);
  EXPECT_EQ(l->TypeOfSlice(), sagitalni);
  EXPECT_EQ(l->Souradnice_p(), -7.5);
  ASSERT_TRUE(l->CTMaticeRaw);
  // With v0 = 100, cell (1, 2) is 100 + 1 * 3 + 2.
  EXPECT_EQ(l->CTMaticeRaw->GetValueOfMatrix(1, 2), 105);
  EXPECT_EQ(l->CTMaticeAHE, nullptr);
  EXPECT_FALSE(l->AHE());
  EXPECT_EQ(l->CTMaticePaint, nullptr);
  // Written back with the contrast slot 0.
  Bytes again;
  again.u16(0).u8(1).u8(sagitalni).raw(QByteArray(7, '\0')).f64(-7.5).list(0);
  again.i32(1).raw(MatrixRecord(0, 4, 6, 0, 100).bytes()).i32(0).i32(0).i32(0).i32(0);
  // Only the prefix up to the matrix slots is compared; what follows is the new-slice head that
  // was read in.
  EXPECT_EQ(SaveBytes(*l).left(again.bytes().size()), again.bytes());
}

// Every stored field gets a value different from its default, so a swapped or skipped field
// changes the bytes. NazevSerie is set but is not part of the record, as the round trip shows. The
// second outline has no curves, and curve 2 of the body is an inner curve.
std::unique_ptr<TCTRez> PopulatedSlice() {
  auto r = std::make_unique<TCTRez>();
  r->Rekonstrukce = true;
  r->IdentifikaceRezu.Rovina = frontalni;
  r->IdentifikaceRezu.Souradnice = 33.25;
  auto o = std::make_unique<TObrysStruktury>(QStringLiteral("Body"), true, true);
  o->PridaniKrivky({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 0);
  o->Krivky.Add(std::make_unique<TKrivkaObrysu>(2, ArrayOfRPoints{{2, 2}, {3, 3}, {2, 3}}, true));
  r->ObrysyStruktur.Add(std::move(o));
  r->ObrysyStruktur.Add(std::make_unique<TObrysStruktury>(QStringLiteral("Lung"), false, false));
  r->CTMaticeRaw = Matrix(-10, 20, 30, -20, 1000);
  r->CTMaticePaint = Matrix(-1, 1, 1, -1, 2);
  r->PETMatice = Matrix(-2, 2, 2, -2, 3);
  r->NMRMatice = Matrix(-3, 3, 3, -3, 4);
  r->Popis = QStringLiteral("Slice 7");
  r->SOPI_UID = QStringLiteral("1.2.3.4");
  r->FR_UID = QStringLiteral("1.2.3.5");
  r->SerI_UID = QStringLiteral("1.2.3.6");
  r->LeftTop = {-250, -180.5};
  r->xxxx = {-4, 9};
  r->ImgDev = NMR_Dev;
  r->Rescale_a = 0.5f;
  r->Rescale_b = 120;
  r->kV = 120;
  r->TlRezu = 3;
  r->Lokalizace = QString::fromUtf8("Hlava – krk");
  r->SVRadek = {0, 1, 0};
  r->SVSloupec = {0, 0, -1};
  r->WndCenter = 40;
  r->WndWidth = 400;
  r->Dcm_ImgO = QStringLiteral("0\\1\\0\\0\\0\\-1");
  r->WndCenterCTPaint = 1;
  r->WndWidthCTPaint = 2;
  r->WndCenterNMR = 3;
  r->WndWidthNMR = 4;
  r->WndCenterPET = 5;
  r->WndWidthPET = 6;
  r->NazevSerie = QStringLiteral("Series");
  return r;
}

// The contrast view is built before saving, yet neither it nor its flag comes back on load, so it
// is not stored.
TEST(SliceRecord, PopulatedSliceSavesLoadsAndSavesTheSameBytes) {
  auto r = PopulatedSlice();
  ASSERT_TRUE(r->SetAHE());
  const QByteArray saved = SaveBytes(*r);
  auto l = LoadBytes<TCTRez>(saved);
  EXPECT_EQ(SaveBytes(*l), saved);
  EXPECT_EQ(l->NazevSerie, "");
  EXPECT_FALSE(l->AHE());
  EXPECT_EQ(l->CTMaticeAHE, nullptr);
  EXPECT_EQ(l->Lokalizace, QString::fromUtf8("Hlava – krk"));
  EXPECT_EQ(l->xxxx, (TPoint{-4, 9}));
  EXPECT_EQ(l->Rescale_a, 0.5f);
  ASSERT_EQ(l->PocetObrysu(), 2);
  EXPECT_TRUE(l->Obrys(0).GetKrivku(2)->VnitrniKr);

  // The tail after the column cosines, field by field.
  Bytes tail;
  // Marker 1, main window, marker 1, orientation, marker 1, then the painted, MR and PET windows
  // (1 to 6) and the closing 0.
  tail.i32(1).i32(40).i32(400).i32(1).str("0\\1\\0\\0\\0\\-1").i32(1).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).i32(0);
  EXPECT_EQ(saved.right(tail.bytes().size()), tail.bytes());
  // ImgDev, the three Singles and the thickness behind LeftTop and xxxx.
  Bytes mid;
  // ImgDev is a byte. Rescale_a, Rescale_b and kV are stored as the bits of a float, so kV 120 has
  // the same four bytes as Rescale_b 120. The thickness follows as an Int32.
  mid.f64(-250).f64(-180.5).i32(-4).i32(9).u8(NMR_Dev).i32(kF32_Half).i32(kF32_120).i32(kF32_120).i32(3);
  EXPECT_TRUE(saved.contains(mid.bytes()));
}

// Every prefix of the saved record must either load or throw EStreamError.
TEST(SliceRecord, EveryCutOfAPopulatedSliceLoadsOrThrowsStreamError) {
  const QByteArray saved = SaveBytes(*PopulatedSlice());
  ExpectEveryCutLoadsOrThrowsStreamError<TCTRez>(saved);
}

TEST(SliceRecord, ADamagedSlicePassesAStreamErrorToTheCaller) {
  // The offset lands on the top byte of the Popis length word, just past the five slot words.
  QByteArray longText = NewSliceHead().bytes();
  longText[2 + 1 + 16 + 8 + 20 + 3] = char(0x10);  // Popis claims 268435456 units
  QByteArray bigMatrix = NewSliceHead().bytes().left(2 + 1 + 16 + 8);
  // Slot marker 1 and a matrix header claiming 300 x 300 cells, with no cell values after it.
  bigMatrix += Bytes().i32(1).f64(0).f64(0).f64(0).f64(0).f64(1).f64(1).i32(0).i32(0).i32(0).i32(0).i32(300).i32(300).bytes();
  // A huge text length, a matrix larger than the stream and a record short by three bytes must
  // each throw EStreamError. Nothing is written to the error output, which leaves reporting to the
  // caller.
  for (const QByteArray& bytes : {longText, bigMatrix, SaveBytes(*PopulatedSlice()).chopped(3)}) {
    TStreamReader r(bytes);
    error_output::Capture cap;
    EXPECT_THROW(TCTRez::Load(r), EStreamError);
    EXPECT_EQ(cap.count(), 0);
  }
}

// A list of two holds an intact new slice followed by a damaged one. The list keeps the first,
// marks itself not initialised and writes exactly one line under its own class and constructor.
TEST(SliceRecord, DamagedSlicesReadThroughAListGiveTheListsLineAndNoObject) {
  const QByteArray saved = SaveBytes(*PopulatedSlice());
  Bytes overCount = NewSliceHead();
  // An outline list claiming more items than the bytes hold.
  QByteArray bad = overCount.bytes();
  bad[2 + 1 + 16 + 3] = char(0x40);  // 16384 outlines
  struct Case {
    const char* what;
    QByteArray record;
  } cases[] = {
      {"cut at byte 200", saved.left(200)},
      {"cut inside the last window", saved.left(saved.size() - 6)},
      {"count beyond the bytes", bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list header claims two items, and the good slice comes first so that Count() 1 shows it
    // was kept.
    const QByteArray list = Bytes().list(2).raw(SaveBytes(TCTRez())).raw(c.record).bytes();
    TStreamReader rd(list);
    error_output::Capture cap;
    auto l = TVemraList::Load(ClassRefOf<TCTRez>(), rd);
    EXPECT_FALSE(l->inicializovan());
    EXPECT_EQ(l->Count(), 1);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_TRUE(StartsWith(cap.line(0), "Class: TVemrAList, constructor: Load; Error: ")) << cap.line(0);
  }
}

// --- Copy -----------------------------------------------------------------------------------

TEST(SliceRecord, CopyIsDeepAndTakesOutlinesOnlyWhenAsked) {
  // Copy(true) duplicates matrices and outlines instead of sharing them. The contrast view and
  // NazevSerie, which are not saved, still travel with the copy.
  auto r = PopulatedSlice();
  r->SetAHE();
  auto* study = reinterpret_cast<TCTStudy*>(uintptr_t(0x1000));  // never read: the copy only passes it on
  r->Owner = study;
  auto c = r->Copy(true);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Owner, study);
  // The copy's record matches the original byte for byte.
  EXPECT_EQ(SaveBytes(*c), SaveBytes(*r));
  EXPECT_EQ(c->NazevSerie, "Series");
  EXPECT_TRUE(c->AHE());
  ASSERT_TRUE(c->CTMaticeAHE);
  EXPECT_NE(c->CTMaticeAHE.get(), r->CTMaticeAHE.get());
  EXPECT_NE(c->CTMaticeRaw.get(), r->CTMaticeRaw.get());
  EXPECT_EQ(c->WndCenterNMR, 3);
  EXPECT_EQ(c->WndWidthPET, 6);
  // Clearing the original's first curve leaves the copy's four points, so the curves are not
  // shared.
  r->Obrys(0).Krivka(0).BodyKrivky.clear();
  EXPECT_EQ(c->Obrys(0).Krivka(0).BodyKrivky.size(), 4u);

  // Copy(false) keeps every other field but no outlines.
  auto bare = r->Copy(false);
  EXPECT_EQ(bare->PocetObrysu(), 0);
  EXPECT_EQ(bare->Popis, "Slice 7");
}

// An outline item that cannot be copied makes Copy(true) return null. Each level writes its own
// line, innermost first, and the slice's line comes last.
TEST(SliceRecord, CopyWithAnOutlineThatCannotBeCopiedGivesNone) {
  struct Case {
    const char* what;
    std::unique_ptr<TVemraObject> (*item)();
    std::vector<const char*> lines;
  } cases[] = {
      {"item not an outline", [] { return std::unique_ptr<TVemraObject>(new TStructura()); },
       {"Class: TObrysStruktury, Function: Copy; Error: ", "Class: TCTRez, Function: Copy; "}},
      {"outline with a foreign curve",
       [] {
         auto o = std::make_unique<TObrysStruktury>(QStringLiteral("X"), false, false);
         o->Krivky.Add(std::make_unique<TStructura>());
         return std::unique_ptr<TVemraObject>(std::move(o));
       },
       {"Class: TKrivkaObrysu, Function: Copy; Error: ", "Class: TObrysStruktury, Function: Copy; Error: ",
        "Class: TCTRez, Function: Copy; "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = PopulatedSlice();
    r->ObrysyStruktur.Add(c.item());
    error_output::Capture cap;
    EXPECT_EQ(r->Copy(true), nullptr);
    ASSERT_EQ(cap.count(), int(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(StartsWith(cap.line(int(i)), c.lines[i])) << cap.line(int(i));
    // Copy(false) never visits the outlines, so it succeeds and adds no line.
    EXPECT_TRUE(r->Copy(false));  // without outlines nothing fails
    EXPECT_EQ(cap.count(), int(c.lines.size()));
  }
}

// --- Matrix slots ---------------------------------------------------------------------------

TEST(SliceRecordMatrices, GetCTMaticiByKind) {
  // The CTM_AHE kind and the Port, DRR and Sim kinds all return the raw matrix, even though a
  // contrast view exists.
  auto r = PopulatedSlice();
  r->SetAHE();
  const TCTMaticeObjekt *raw = r->CTMaticeRaw.get(), *paint = r->CTMaticePaint.get(), *pet = r->PETMatice.get(),
                        *mr = r->NMRMatice.get();
  const std::pair<TTypCTMatice, const TCTMaticeObjekt*> kinds[] = {
      {CTM_R, raw},     {CTM_AHE, raw},  {CTM_Paint, paint}, {CTM_NMR, mr},
      {CTM_PET, pet},   {CTM_Port, raw}, {CTM_DRR, raw},     {CTM_Sim, raw},
  };
  for (const auto& [k, m] : kinds) EXPECT_EQ(r->GetCTMatici(k), m) << int(k);
  const std::pair<TypMatice, const TCTMaticeObjekt*> views[] = {
      {CTraw_T, raw}, {CTPaint_T, paint}, {NMR_T, mr}, {PET_T, pet}, {CTahe_T, raw}, {TypMatice(17), raw},
  };
  // Each view for these kinds borrows an existing matrix rather than building one. An unknown kind
  // (17) falls back to raw.
  for (const auto& [k, m] : views) {
    const TViewMatrix v = r->GetCTMatici(k);
    EXPECT_EQ(v.get(), m) << int(k);
    EXPECT_FALSE(v.built());
  }
  // Without a study there is no body model to build the CT_T view from.
  EXPECT_FALSE(r->GetCTMatici(CT_T));
}

// The Port, DRR and Sim kinds fill the raw slot. Handing back the pointer a slot already holds
// keeps it there without freeing it, and nullptr empties the slot.
TEST(SliceRecordMatrices, SetCTMaticiFillsReplacesAndEmptiesSlots) {
  struct Case {
    TTypCTMatice kind;
    std::unique_ptr<TCTMaticeObjekt> TCTRez::*slot;
  } cases[] = {
      {CTM_R, &TCTRez::CTMaticeRaw},       {CTM_AHE, &TCTRez::CTMaticeAHE},   {CTM_Paint, &TCTRez::CTMaticePaint},
      {CTM_NMR, &TCTRez::NMRMatice},       {CTM_PET, &TCTRez::PETMatice},     {CTM_Port, &TCTRez::CTMaticeRaw},
      {CTM_DRR, &TCTRez::CTMaticeRaw},     {CTM_Sim, &TCTRez::CTMaticeRaw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    auto r = PopulatedSlice();
    r->SetAHE();
    auto m = Matrix(0, 1, 1, 0, 9);
    TCTMaticeObjekt* p = m.get();
    r->SetCTMatici(std::move(m), c.kind);  // the old matrix is freed (the sanitizer build checks)
    EXPECT_EQ(((*r).*c.slot).get(), p);
    // The unique_ptr passed in owns the same object as the slot, so SetCTMatici must release one
    // of them rather than free it twice.
    r->SetCTMatici(std::unique_ptr<TCTMaticeObjekt>(p), c.kind);  // the matrix it already holds
    EXPECT_EQ(((*r).*c.slot).get(), p);
    r->SetCTMatici(nullptr, c.kind);
    EXPECT_EQ(((*r).*c.slot).get(), nullptr);
  }
}

// RectMM takes raw before PET before MR before painted. GetMMRect takes raw before MR before PET
// before painted. For example, with MR and PET only, RectMM gives PET and GetMMRect gives MR. With
// no matrix, both give the zero rectangle.
TEST(SliceRecordMatrices, ExtentsFollowTheirSearchOrders) {
  const TRectR rawR{-10, 10, 10, -10}, aheR{-10, 10, 10, -10}, petR{-2, 2, 2, -2}, mrR{-3, 3, 3, -3},
      paintR{-1, 1, 1, -1}, zero{};
  struct Case {
    const char* what;
    bool raw, pet, mr, paint;
    TRectR rectMM, mmRect;
  } cases[] = {
      {"none", false, false, false, false, zero, zero},
      {"all", true, true, true, true, rawR, rawR},
      {"MR and PET", false, true, true, false, petR, mrR},
      {"PET and painted", false, true, false, true, petR, petR},
      {"MR and painted", false, false, true, true, mrR, mrR},
      {"painted only", false, false, false, true, paintR, paintR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCTRez r;
    if (c.raw) r.CTMaticeRaw = Matrix(rawR.Left, rawR.Top, rawR.Right, rawR.Bottom, 1);
    if (c.pet) r.PETMatice = Matrix(petR.Left, petR.Top, petR.Right, petR.Bottom, 1);
    if (c.mr) r.NMRMatice = Matrix(mrR.Left, mrR.Top, mrR.Right, mrR.Bottom, 1);
    if (c.paint) r.CTMaticePaint = Matrix(paintR.Left, paintR.Top, paintR.Right, paintR.Bottom, 1);
    EXPECT_EQ(r.RectMM(), c.rectMM);
    EXPECT_EQ(r.GetMMRect(), c.mmRect);
  }
  // The contrast matrix counts for RectMM only.
  TCTRez r;
  r.CTMaticeAHE = Matrix(aheR.Left, aheR.Top, aheR.Right, aheR.Bottom, 1);
  r.NMRMatice = Matrix(mrR.Left, mrR.Top, mrR.Right, mrR.Bottom, 1);
  // With contrast and MR, RectMM picks the contrast extent while GetMMRect skips it and gives MR.
  EXPECT_EQ(r.RectMM(), aheR);
  EXPECT_EQ(r.GetMMRect(), mrR);
}

// GetMMRect(k) with the CT flag set returns raw or nothing. Otherwise the MR flag picks MR,
// falling back to PET when MR is missing. Only US_T gives painted, and no flag at all gives raw or
// zero.
TEST(SliceRecordMatrices, GetMMRectForACombinationOfModalities) {
  const TRectR rawR{-10, 10, 10, -10}, petR{-2, 2, 2, -2}, mrR{-3, 3, 3, -3}, paintR{-1, 1, 1, -1}, zero{};
  struct Case {
    TKombinaceMatic k;
    bool withRaw, withMr;
    TRectR expected;
  } cases[] = {
      {{1, 1, 1, 1}, true, true, rawR},     // CT wanted: the raw extent even when MR is asked for
      {{1, 1, 0, 0}, false, true, zero},    // CT wanted but missing
      {{0, 1, 1, 1}, true, true, mrR},
      {{0, 1, 1, 1}, true, false, petR},    // MR asked for but missing
      {{0, 0, 0, 1}, true, true, paintR},
      {{0, 0, 0, 0}, true, true, rawR},     // nothing asked for
      {{0, 0, 0, 0}, false, true, zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.k.CT_T) << int(c.k.NMR_T) << int(c.k.PET_T) << int(c.k.US_T) << c.withRaw
                                    << c.withMr);
    TCTRez r;
    if (c.withRaw) r.CTMaticeRaw = Matrix(rawR.Left, rawR.Top, rawR.Right, rawR.Bottom, 1);
    if (c.withMr) r.NMRMatice = Matrix(mrR.Left, mrR.Top, mrR.Right, mrR.Bottom, 1);
    r.PETMatice = Matrix(petR.Left, petR.Top, petR.Right, petR.Bottom, 1);
    r.CTMaticePaint = Matrix(paintR.Left, paintR.Top, paintR.Right, paintR.Bottom, 1);
    EXPECT_EQ(r.GetMMRect(c.k), c.expected);
  }
}

// SetAHE throws EVemraError when there is no raw matrix. DeleteAHE only clears the flag and keeps
// the object, so a later SetAHE reuses the same matrix.
TEST(SliceRecordMatrices, ContrastViewIsBuiltOnceAndNeedsARawMatrix) {
  TCTRez empty;
  EXPECT_THROW(empty.SetAHE(), EVemraError);
  EXPECT_FALSE(empty.AHE());

  TCTRez r;
  r.CTMaticeRaw = Matrix(0, 4, 6, 0, 100);
  EXPECT_TRUE(r.SetAHE());
  ASSERT_TRUE(r.CTMaticeAHE);
  const TCTMaticeObjekt* ahe = r.CTMaticeAHE.get();
  EXPECT_EQ(r.CTMaticeAHE->RectMM(), r.CTMaticeRaw->RectMM());
  r.DeleteAHE();
  EXPECT_FALSE(r.AHE());
  EXPECT_EQ(r.CTMaticeAHE.get(), ahe);
  EXPECT_TRUE(r.SetAHE());
  EXPECT_EQ(r.CTMaticeAHE.get(), ahe);
  EXPECT_EQ(r.GetCTMatici(CTM_AHE), r.CTMaticeRaw.get());
}

// RotatePoints turns points 0 to n about the origin anticlockwise. By a quarter turn, (1, 0)
// becomes (0, 1) and (0, 2) becomes (-2, 0), while point 2 stays put.
TEST(SliceRecordMatrices, PointRoutinesTurnAndShiftTheFirstNPlusOnePoints) {
  ArrayOfRPoints p{{1, 0}, {0, 2}, {5, 5}};
  TCTRez::RotatePoints(p, 1, std::numbers::pi / 2);
  EXPECT_NEAR(p[0].X, 0, 1e-12);
  EXPECT_NEAR(p[0].Y, 1, 1e-12);
  EXPECT_NEAR(p[1].X, -2, 1e-12);
  EXPECT_NEAR(p[1].Y, 0, 1e-12);
  EXPECT_EQ(p[2], (TPointR{5, 5}));
  // ShiftPoints subtracts the offset: (5, 5) - (1, -1) = (4, 6).
  TCTRez::ShiftPoints(p, 2, {1, -1});
  EXPECT_EQ(p[2], (TPointR{4, 6}));
  TCTRez::ShiftPoints(p, 10, {0, 0});  // a high index beyond the points stops at the last
  TCTRez::RotatePoints(p, -1, 1.0);     // nothing to turn
  EXPECT_EQ(p[2], (TPointR{4, 6}));
}

// --- The slice plane and the bolus drawing ---------------------------------------------------

TEST(SliceRecordPlane, ConversionsReadTheSlicesIdentificationAndExtent) {
  // Transverse maps (x, y) to (x, y, s) and sagittal to (s, y, x). Frontal gives (x, s, Top +
  // Bottom - y), here 60 - 4 = 56. The reverse conversion must give the slice point back.
  TCTRez r;
  r.CTMaticeRaw = Matrix(-100, 80, 100, -20, 1);  // Top + Bottom = 60
  struct Case {
    TypRoviny plane;
    TPointR p;
    T3DPointR q;
  } cases[] = {
      {transverzalni, {3, 4}, {3, 4, 12.5}},
      {sagitalni, {3, 4}, {12.5, 4, 3}},
      {frontalni, {3, 4}, {3, 12.5, 56}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.plane));
    r.IdentifikaceRezu.Rovina = c.plane;
    r.IdentifikaceRezu.Souradnice = 12.5;
    EXPECT_EQ(SlicePointTo3D(c.p, r), c.q);
    EXPECT_EQ(Point3DToSlice2D(c.q, r), c.p);
  }
  // An oblique plane has no conversion and gives the no-point values.
  r.IdentifikaceRezu.Rovina = sikma;
  EXPECT_EQ(SlicePointTo3D({1, 1}, r), NoPoint3DR);
  EXPECT_EQ(Point3DToSlice2D({1, 1, 1}, r), NoPointR);
}

// Each test runs against a fresh, initialised CommonData, and the global one is moved back
// afterwards so other tests see it unchanged.
class SliceRecordPlaneBolus : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // Pixels not white after drawing the bolus over a slice, 100 x 100 mm in 200 x 200 pixels.
  static int Drawn(const TBolus& b, const TCTRez& slice) {
    // The 100 mm are spread over 200 pixels, two pixels per millimetre.
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, TCanvasKind::GDI);
      TXCanvas x(canvas);
      x.NastavTransformaci(TRectR{-50, 50, 50, -50}, TRect{0, 0, 200, 200});
      Zobrazeni(b, x, slice, 1);
    }
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// A contour is drawn only on a slice whose plane and coordinate both equal those of the contour.
// Frontal at 12.5 draws; a transverse plane or coordinate 13 draws nothing.
TEST_F(SliceRecordPlaneBolus, DrawsTheContoursOfTheSlicesPlaneOnly) {
  TBolus b;
  b.Zapnuto = true;
  b.Kontura = std::make_unique<TVemraList>();
  auto k = std::make_unique<TKonturaBolusu>();
  k->Sour = 12.5;
  k->TypRezu = frontalni;
  k->Bod = {{-40, 0}, {40, 0}, {40, 20}};
  b.Kontura->Add(std::move(k));
  TCTRez slice;
  slice.IdentifikaceRezu.Rovina = frontalni;
  slice.IdentifikaceRezu.Souradnice = 12.5;
  // The polyline is 80 + 20 mm long, about 200 pixels at this scale, so more than 150 inked pixels
  // shows it was drawn.
  EXPECT_GT(Drawn(b, slice), 150);
  slice.IdentifikaceRezu.Rovina = transverzalni;
  EXPECT_EQ(Drawn(b, slice), 0);
  slice.IdentifikaceRezu.Rovina = frontalni;
  slice.IdentifikaceRezu.Souradnice = 13;
  EXPECT_EQ(Drawn(b, slice), 0);
}

}  // namespace
