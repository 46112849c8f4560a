// CTest label: accessories

#include "core/canvas.h"
#include "core/common_settings.h"
#include "machines/bolus.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// Builds one contour lying in the slice of the given plane type at coordinate sour.
std::unique_ptr<TKonturaBolusu> Contour(double sour, TypRoviny plane, ArrayOfRPoints pts) {
  auto k = std::make_unique<TKonturaBolusu>();
  k->Sour = sour;
  k->TypRezu = plane;
  k->Bod = std::move(pts);
  return k;
}

TEST(Bolus, RecordHasDensityBeforeVersionAndRoundTrips) {
  TBolus b;
  b.Zapnuto = true;
  b.Hustota = 1000;
  b.Kontura = std::make_unique<TVemraList>();
  b.Kontura->Add(Contour(12.5, sagitalni, {{1, 2}, {3, 4}}));
  b.Indexy = {{1, 2, 3}, {-4, 5, 6}};
  Bytes expected;
  // The layout is version, on flag as one byte, density as u16, then a u16 field that reads back
  // as Verze 2 before the contour list. After the list come the index count and three i32 values
  // per index.
  expected.u16(0).u8(1).u16(1000).u16(2);
  expected.list(1).u16(0).f64(12.5).u8(sagitalni).i32(2).f64(1).f64(2).f64(3).f64(4);
  expected.i32(2).i32(1).i32(2).i32(3).i32(-4).i32(5).i32(6);
  const QByteArray saved = SaveBytes(b);
  ASSERT_EQ(saved, expected.bytes());
  // These are the raw bytes from flag to version: 01, then 1000 as e8 03, then 2 as 02 00, all
  // little-endian.
  EXPECT_EQ(saved.mid(2, 5), QByteArray::fromHex("01e8030200"));

  TStreamReader r(saved);
  auto l = TBolus::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(l->Zapnuto);
  EXPECT_EQ(l->Hustota, 1000);
  EXPECT_EQ(l->Verze, 2);
  ASSERT_EQ(l->Kontura->Count(), 1);
  auto* k = l->Kontura->ItemAs<TKonturaBolusu>(0);
  EXPECT_EQ(k->Sour, 12.5);
  EXPECT_EQ(k->TypRezu, sagitalni);
  EXPECT_EQ(k->Bod, (ArrayOfRPoints{{1, 2}, {3, 4}}));
  ASSERT_EQ(l->Indexy.size(), 2u);
  EXPECT_EQ(l->Indexy[1].i, -4);
  EXPECT_EQ(l->Indexy[1].k, 6);
}

// A missing contour list stays missing in Copy, but Save writes an empty list in its place. The
// original and the copy therefore produce identical bytes.
TEST(Bolus, BolusWithoutContourListCopiesWithoutAndSavesAnEmptyList) {
  TBolus b;
  auto c = b.Copy();
  EXPECT_EQ(c->Kontura, nullptr);
  Bytes expected;
  expected.u16(0).u8(0).u16(0).u16(2).list(0).i32(0);
  EXPECT_EQ(SaveBytes(b), expected.bytes());
  EXPECT_EQ(SaveBytes(*c), expected.bytes());
}

TEST(Bolus, CopyIsDeep) {
  TBolus b;
  b.Hustota = 1200;
  b.Verze = 7;
  b.Kontura = std::make_unique<TVemraList>();
  b.Kontura->Add(Contour(1, transverzalni, {{0, 0}}));
  b.Kontura->Add(Contour(2, frontalni, {}));
  auto c = b.Copy();
  // This edits the source after copying. The copy's point must keep its 0.
  b.Kontura->ItemAs<TKonturaBolusu>(0)->Bod[0].X = 9;
  ASSERT_EQ(c->Kontura->Count(), 2);
  EXPECT_EQ(c->Kontura->ItemAs<TKonturaBolusu>(0)->Bod[0].X, 0);
  EXPECT_EQ(c->Kontura->ItemAs<TKonturaBolusu>(1)->TypRezu, frontalni);
  EXPECT_EQ(c->Verze, 7);
  EXPECT_EQ(c->Hustota, 1200);
}

TEST(Bolus, ContourCountsBelowOneReadAsNothing) {
  // A point count of 0 or below reads no coordinates, leaving the reader at the end of the record
  // after the count.
  for (int32_t n : {0, -5}) {
    SCOPED_TRACE(n);
    const QByteArray b = Bytes().u16(0).f64(3.0).u8(transverzalni).i32(n);
    TStreamReader r(b);
    auto k = TKonturaBolusu::Load(r);
    EXPECT_TRUE(k->Bod.empty());
    EXPECT_TRUE(r.atEnd());
  }
  TKonturaBolusu fresh;
  EXPECT_EQ(fresh.Sour, -9999.0);
  EXPECT_EQ(fresh.TypRezu, transverzalni);
}

// The first contour is whole, but the second claims 1000 points with no bytes behind them. The
// whole bolus load fails instead of keeping the first contour.
TEST(Bolus, DamagedContourFailsTheBolus) {
  Bytes b;
  b.u16(0).u8(1).u16(1000).u16(2).list(2).u16(0).f64(1).u8(0).i32(0);
  b.u16(0).f64(1).u8(0).i32(1000);  // second contour claims more points than remain
  const QByteArray bytes = b;
  TStreamReader r(bytes);
  EXPECT_THROW(TBolus::Load(r), EStreamError);
}

}  // namespace

namespace {

// Draws a bolus into a white 200 x 200 picture showing 100 x 100 mm around the origin.
class BolusDrawing : public testing::Test {
 protected:
  // Keeps whatever CommonData held before, and TearDown puts it back, so the global is left as it
  // was found.
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->VytvoreniInstHodnot();
  }
  void TearDown() override { CommonData = std::move(saved_); }

  struct Result {
    int drawn = 0;  // pixels that are not white
    RPen pen;       // the canvas pen afterwards
  };
  // Draws at 2 px/mm. It returns the pen the canvas holds after Zobrazeni and the number of
  // non-white pixels.
  static Result Draw(const TBolus& b, TIdentifikaceRezu rez, int32_t device) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    Result r;
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, TCanvasKind::GDI);
      TXCanvas x(canvas);
      x.NastavTransformaci(TRectR{-50, 50, 50, -50}, TRect{0, 0, 200, 200});
      b.Zobrazeni(x, rez, device);
      // The inner braces end the painter before the pixels are counted.
      r.pen = x.Pen();
    }
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) r.drawn += img.pixel(x, y) != qRgb(255, 255, 255);
    return r;
  }
  // One transverse contour at 12.5 mm: an 80 mm horizontal line followed by a 20 mm rise.
  static TBolus Bolus(bool on) {
    TBolus b;
    b.Zapnuto = on;
    b.Kontura = std::make_unique<TVemraList>();
    b.Kontura->Add(Contour(12.5, transverzalni, {{-40, 0}, {40, 0}, {40, 20}}));
    return b;
  }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// A contour is drawn only when the slice plane and coordinate match it exactly. A difference of
// 1e−9 mm, a different plane or a missing list all draw nothing.
TEST_F(BolusDrawing, OnlyContoursOfTheSliceAreDrawn) {
  TIdentifikaceRezu rez;
  rez.Rovina = transverzalni;
  rez.Souradnice = 12.5;
  EXPECT_GT(Draw(Bolus(true), rez, 1).drawn, 150);
  rez.Souradnice = 12.5 + 1e-9;
  EXPECT_EQ(Draw(Bolus(true), rez, 1).drawn, 0);
  rez.Souradnice = 12.5;
  rez.Rovina = sagitalni;
  EXPECT_EQ(Draw(Bolus(true), rez, 1).drawn, 0);
  EXPECT_EQ(Draw(TBolus(), rez, 1).drawn, 0);  // no contour list
}

// A bolus that is on leaves the KBolus curve pen of that device on the canvas. One that is off
// keeps that pen's colour but is dotted and 0 wide.
TEST_F(BolusDrawing, BolusPenSolidWhenOnThinAndDottedWhenOff) {
  TIdentifikaceRezu rez;
  rez.Souradnice = 12.5;
  for (int32_t device : {1, 2}) {
    SCOPED_TRACE(device);
    const RPen own = CommonData->GetPenForCurve(KBolus, device);
    const RPen on = Draw(Bolus(true), rez, device).pen;
    EXPECT_EQ(on.Color, own.Color);
    EXPECT_EQ(on.Style, own.Style);
    EXPECT_EQ(on.Width, own.Width);
    const RPen off = Draw(Bolus(false), rez, device).pen;
    EXPECT_EQ(off.Color, own.Color);
    EXPECT_EQ(off.Style, psDot);
    EXPECT_EQ(off.Width, 0);
  }
}

}  // namespace
