// The simulator image and DRR records of a beam: golden bytes, Init, Copy, the pictures and
// texture, and the DRR without matrix.
// CTest label: beam-images
#include "core/canvas.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"
#include "ct/beam_images.h"
#include "ct/simulation_curve.h"
#include "ct/tests/plan_records_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

using record_test::Bytes;
using record_test::LoadBytes;
using record_test::SaveBytes;

// IEEE-754 single-precision bit patterns of 1.0 and 0.5, written as 32-bit integers because the
// record stores the float's bits in an i32 slot; kF32Half is how ERTG = 0.5f appears in the DRR
// bytes.
constexpr int64_t kF32One = 0x3F800000, kF32Half = 0x3F000000;

// A matrix record of 2 rows by 3 columns over (0, 2, 3, 0), 1 mm pixels, window 0..1000.
Bytes MatrixRecord(int v0) {
  Bytes b;
  b.f64(0).f64(2).f64(3).f64(0).f64(1).f64(1).u8(0).u8(0).u8(0).u8(0).i32(0).i32(1000).i32(2500);
  // Row and column counts follow the extent, pixel size and window fields; the pixel data must
  // hold exactly rows × columns = 6 values.
  b.i32(2).i32(3);
  // Values run row-major from v0, so the pixel at row r, column c holds v0 + 3r + c; with v0 =
  // 100, GetValueOfMatrix(1, 2) reads 100 + 3 + 2 = 105.
  for (int i = 0; i < 6; ++i) b.u16(v0 + i);
  return b;
}

std::unique_ptr<TCTMaticeObjekt> Matrix(int v0) {
  const Bytes b = MatrixRecord(v0);
  // Parses the bytes through the record's own Load, so every test matrix comes from the same bytes
  // the golden records embed.
  TStreamReader r(b.bytes());
  return TCTMaticeObjekt::Load(r);
}

// A matrix of rows x cols pixels of 1 mm from (0, 0), all 0 but row 0, which is `bottom`.
std::unique_ptr<TCTMaticeObjekt> MatrixWithBottomRow(int rows, int cols, uint16_t bottom) {
  // The extent is given as left, top, right, bottom, so 2 rows by 3 columns of 1 mm give {0, 2, 3,
  // 0}.
  auto m = std::make_unique<TCTMaticeObjekt>(TRectR{0, double(rows), double(cols), 0}, TPointR{1, 1});
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 1000};
  // Only row 0 is written; the other rows keep the zero the constructor leaves, so row 0 is white
  // under the 0..1000 window and everything else is black.
  for (int j = 0; j < cols; ++j) m->SetValueOfMatrix(0, j, bottom);
  return m;
}

std::unique_ptr<TSimulKrivka> Curve(const char* name, double x) {
  auto k = std::make_unique<TSimulKrivka>();
  k->Nazev = name;
  // Two points, at x and x + 1, with values 1 and 2, so each curve's saved bytes can be written
  // out by hand from x alone.
  k->Krivka = {{x, 1}, {x + 1, 2}};
  return k;
}

// The DRR record fields from the header word to ERTG, with no matrix.
Bytes DrrHeadWithoutMatrix() {
  // Header word, UID, an i32 0 marking that no matrix follows, the outline, SFD, then ERTG as
  // float bits; the curve part is left for each test to append.
  return Bytes().u16(0).str("1.2.3").i32(0).curve({{-1, -2}, {3, 4}}).i32(1000).i32(kF32Half);
}

TDRR DrrWithoutMatrix() {
  TDRR d;
  d.SOPI_UID = "1.2.3";
  d.Obrys = {{-1, -2}, {3, 4}};
  d.SFD = 1000;
  d.ERTG = 0.5f;
  return d;
}

// Spans x −50..60 and y −40..30, so a 1 mm DRR over it has 110 columns and 70 rows.
const D2ArrayOfRPoints kRectangle{{{-50, -40}, {60, -40}, {60, 30}, {-50, 30}}};

// --- Simulator image ----------------------------------------------------------------------

TEST(BeamImages, SimulatorImageRecordByHand) {
  TSimImg s(Matrix(100), 1400);
  s.SOPI_UID = "9.8";
  s.SAD_Ozr = 1000;
  // Layout: header word, UID, FFD 1400, SAD_Ozr 1000, an i32 word, the whole matrix record, and a
  // trailing i32 0.
  const Bytes expected = Bytes().u16(0).str("9.8").i32(1400).i32(1000).i32(0).raw(MatrixRecord(100)).i32(0);
  ASSERT_EQ(SaveBytes(s), expected.bytes());
  auto l = LoadBytes<TSimImg>(expected);
  ASSERT_NE(l->CTMatice, nullptr);
  EXPECT_EQ(l->CTMatice->GetValueOfMatrix(1, 2), 105);
  EXPECT_EQ(l->FFD, 1400);
  EXPECT_EQ(l->SAD_Ozr, 1000);
  // Saving the loaded image must give the same bytes again, so no field is lost or normalised on
  // load.
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

TEST(BeamImages, SimulatorImageLoadsItsMatrixWhateverTheWordBeforeIt) {
  // The word before the matrix is −77 and the trailing word is 5 here; the load still finds the
  // matrix, so neither word gates reading it.
  const Bytes b = Bytes().u16(0).str("").i32(1).i32(0).i32(-77).raw(MatrixRecord(0)).i32(5);
  auto l = LoadBytes<TSimImg>(b);
  ASSERT_NE(l->CTMatice, nullptr);
  EXPECT_EQ(l->CTMatice->Columns(), 3);
}

TEST(BeamImages, SimulatorImageInitCopyAndProperties) {
  // A simulator image cannot be built without a matrix.
  EXPECT_THROW(TSimImg(nullptr, 1000), EVemraError);
  TSimImg s(Matrix(0), 1400);
  EXPECT_EQ(s.SAD_Ozr, 0);
  EXPECT_TRUE(s.SOPI_UID.isEmpty());
  EXPECT_EQ(s.GetDCM_Property(), "MONOCHROME1");
  s.setDCMBitmap_p(std::make_unique<QImage>(4, 4, QImage::Format_RGB888));
  s.SAD_Ozr = 1000;
  s.SOPI_UID = "1.2";
  // Copy deep-copies the matrix but does not carry the DICOM bitmap set on the source.
  auto c = s.Copy();
  EXPECT_EQ(c->SOPI_UID, "1.2");
  EXPECT_EQ(c->FFD, 1400);
  EXPECT_EQ(c->SAD_Ozr, 1000);
  EXPECT_EQ(c->DCMBitmap, nullptr);
  ASSERT_NE(c->CTMatice, nullptr);
  EXPECT_NE(c->CTMatice.get(), s.CTMatice.get());
  EXPECT_EQ(c->CTMatice->Matice, s.CTMatice->Matice);

  EXPECT_EQ(s.GetMMRect(), (TRectR{0, 2, 3, 0}));
  // A 6 × 4 mm extent over the 3 columns and 2 rows gives 6 / 3 = 2 mm by 4 / 2 = 2 mm pixels, so
  // setting the extent rescales the pixel size.
  s.SetMMRect(TRectR{0, 4, 6, 0});
  EXPECT_EQ(s.CTMatice->PixelSize_p(), (TPointR{2, 2}));
  s.SetCTOkno(TCTWindow{negativ, {}, 10, 20});
  EXPECT_EQ(s.GetCTOkno().CTColorMode, negativ);
  EXPECT_EQ(s.GetCTOkno().HighLevel, 20);
}

TEST(BeamImages, SimulatorImagePictures) {
  TSimImg s(MatrixWithBottomRow(3, 5, 1000), 1000);
  // The blank picture is columns wide by rows high (5 × 3), 24-bit and black.
  const QImage empty = s.PrazdnaBitmapa();
  EXPECT_EQ(empty.size(), QSize(5, 3));
  EXPECT_EQ(empty.depth(), 24);
  EXPECT_EQ(empty.pixel(4, 2), qRgb(0, 0, 0));
  // Export: rows flipped, row 0 on the last scan line.
  const QImage exported = s.ExportBitmapy();
  EXPECT_EQ(qGray(exported.pixel(2, 2)), 255);
  EXPECT_EQ(qGray(exported.pixel(2, 0)), 0);
  // DICOM: grey levels of the mirrored copy, row 0 on the last scan line as well.
  const QImage dicom = s.VytvoreniDCMBitmapy();
  EXPECT_EQ(dicom.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(dicom.constScanLine(2)[0], 255);
  EXPECT_EQ(dicom.constScanLine(0)[0], 0);
}

// --- Textures -----------------------------------------------------------------------------

TEST(BeamImages, TextureIsAlways256SquareAndUpsideDown) {
  // Small, mid-sized and wider-than-256 matrices all resample to the same 256 × 256 texture.
  for (auto [rows, cols] : {std::pair{3, 5}, std::pair{70, 110}, std::pair{10, 300}}) {
    SCOPED_TRACE(cols);
    TSimImg s(MatrixWithBottomRow(rows, cols, 1000), 1400);
    const TOwnedTexture t = s.VytvoreniSimImgTextury();
    ASSERT_NE(t.Textura.Bmp, nullptr);
    // The texture's Bmp points into the image the TOwnedTexture owns, so the texture is valid only
    // while Obraz lives.
    EXPECT_EQ(t.Textura.Bmp, t.Obraz.get());
    EXPECT_EQ(t.Obraz->size(), QSize(256, 256));
    EXPECT_EQ(t.Obraz->depth(), 24);
    EXPECT_EQ(t.Textura.ZarMM, s.GetMMRect());
    EXPECT_EQ(t.Textura.FFD, 1400);
    // Upside down: row 0 of the matrix lands on the first scan lines of the texture.
    EXPECT_EQ(qGray(t.Obraz->pixel(128, 0)), 255);
    EXPECT_EQ(qGray(t.Obraz->pixel(128, 250)), 0);
  }
  // DRRs build their texture in Copy and on Load with a matrix, not in the outline constructor.
  TDRR d(kRectangle, 1500, 0);
  EXPECT_EQ(d.DRRT_p().Bmp, nullptr);  // Init builds no texture
  auto c = d.Copy();
  ASSERT_NE(c->DRRT_p().Bmp, nullptr);
  EXPECT_EQ(c->DRRT_p().Bmp->size(), QSize(256, 256));
  EXPECT_EQ(c->DRRT_p().FFD, 1500);
  EXPECT_EQ(c->DRRT_p().ZarMM, (TRectR{-50, 30, 60, -40}));
}

// --- Opacity ------------------------------------------------------------------------------

TEST(BeamImages, OpacityFromTransparency) {
  // The table fits 255 × (100 − t) / 100 rounded to nearest: 50 gives 127.5 → 128, 25 gives 191.25
  // → 191; −10 and 150 clamp to 255 and 0.
  const std::pair<double, int> cases[] = {{0, 255}, {100, 0}, {50, 128}, {25, 191}, {-10, 255}, {150, 0}};
  for (auto [transparency, opacity] : cases) {
    SCOPED_TRACE(transparency);
    EXPECT_EQ(OpacityFromTransparency(transparency), opacity);
  }
}

TEST(BeamImages, SimulatorImageDrawnWithTheOpacityOfItsTransparency) {
  // A black 10 x 10 mm image on a white picture, one pixel per millimetre.
  auto m = std::make_unique<TCTMaticeObjekt>(TRectR{0, 10, 10, 0}, TPointR{1, 1});
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 1000};
  TSimImg s(std::move(m), 1000);
  // At 50 % transparency black over white should land near mid grey; the 120..135 band allows for
  // rounding in the painter's blending.
  const std::pair<double, std::pair<int, int>> cases[] = {{0, {0, 0}}, {100, {255, 255}}, {50, {120, 135}}};
  for (auto [transparency, range] : cases) {
    SCOPED_TRACE(transparency);
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, TCanvasKind::Direct2D);
      TXCanvas x(canvas);
      // Maps mm 0..20 onto 20 pixels with mm y = 20 on pixel row 0, so pixel (5, 15) is mm (5, 5)
      // inside the image and pixel (15, 5) is mm (15, 15) outside it.
      x.NastavTransformaci(TRectR{0, 20, 20, 0}, TRect{0, 0, 20, 20});
      s.Vykresleni(x, transparency);
    }
    const int grey = qGray(img.pixel(5, 15));
    EXPECT_GE(grey, range.first);
    EXPECT_LE(grey, range.second);
    EXPECT_EQ(qGray(img.pixel(15, 5)), 255);  // outside the image
  }
}

// Printing draws the matrix itself, fully opaque, into the pixel rectangle of its extent: the
// same way up as the display, which draws the mirrored copy flipped back. Both show row 0 at the
// top, where a picture read from a bitmap has its first scan line.
TEST(BeamImages, SimulatorImagePrintedAsDisplayed) {
  TSimImg s(MatrixWithBottomRow(10, 10, 1000), 1000);
  QImage shown[2];
  for (int printing = 0; printing < 2; ++printing) {
    QImage img(20, 20, QImage::Format_RGB32);
    // A dark grey background of 40 tells the white row 0, the black rows and untouched pixels
    // apart.
    img.fill(qRgb(40, 40, 40));
    {
      QPainter painter(&img);
      TPaintCanvas canvas(painter, printing ? TCanvasKind::GDI : TCanvasKind::Direct2D);
      TXCanvas x(canvas);
      x.NastavTransformaci(TRectR{0, 20, 20, 0}, TRect{0, 0, 20, 20});
      if (printing) {
        s.Vytisteni(x);
      } else {
        s.Vykresleni(x, 0);
      }
    }
    shown[printing] = img;
  }
  // Pixel row 10 is the top row of the image's span of rows 10..19, and it shows the white row 0.
  EXPECT_EQ(qGray(shown[1].pixel(5, 10)), 255);  // row 0, white
  EXPECT_EQ(qGray(shown[1].pixel(5, 15)), 0);
  EXPECT_EQ(qGray(shown[1].pixel(15, 5)), 40);   // outside the image
  // Display and print must agree on every pixel, inside and outside the image.
  for (int y = 0; y < 20; ++y) {
    for (int xx = 0; xx < 20; ++xx) EXPECT_EQ(shown[0].pixel(xx, y), shown[1].pixel(xx, y)) << xx << "," << y;
  }
}

// --- DRR records --------------------------------------------------------------------------

TEST(BeamImages, DrrWithoutMatrixAndCurvesByHand) {
  // After ERTG: an i32 1 marker, a curve count of 0 and a trailing i32 0.
  const Bytes expected = DrrHeadWithoutMatrix().i32(1).i32(0).i32(0);
  TDRR d = DrrWithoutMatrix();
  ASSERT_EQ(SaveBytes(d), expected.bytes());
  // An empty curve list saves exactly like no list.
  d.SimulKrivky = std::make_unique<TVemraList>();  // an empty list is stored as none
  ASSERT_EQ(SaveBytes(d), expected.bytes());

  auto l = LoadBytes<TDRR>(expected);
  EXPECT_EQ(l->CTMatice, nullptr);
  EXPECT_EQ(l->SimulKrivky, nullptr);
  EXPECT_EQ(l->Obrys, (ArrayOfRPoints{{-1, -2}, {3, 4}}));
  EXPECT_EQ(l->SFD, 1000);
  EXPECT_EQ(l->ERTG, 0.5f);
  // Loading fills the fields the record does not hold with defaults: CTM_R, segment 0, and no
  // texture while there is no matrix.
  EXPECT_EQ(l->TypCTMat, CTM_R);
  EXPECT_EQ(l->SegNo, 0);
  EXPECT_EQ(l->DRRT_p().Bmp, nullptr);
  EXPECT_EQ(l->DRRT_p().ZarMM, TRectR{});
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

TEST(BeamImages, DrrWithMatrixAndThreeCurvesByHand) {
  TDRR d = DrrWithoutMatrix();
  d.CTMatice = Matrix(7);
  d.SimulKrivky = std::make_unique<TVemraList>();
  d.SimulKrivky->Add(Curve("a", 1));
  d.SimulKrivky->Add(Curve("b", 2));
  d.SimulKrivky->Add(Curve("c", 3));
  Bytes expected;
  // Here the word after the UID is 1 and the matrix record follows it, before the outline.
  expected.u16(0).str("1.2.3").i32(1).raw(MatrixRecord(7)).curve({{-1, -2}, {3, 4}}).i32(1000).i32(kF32Half);
  // The count 3 precedes the list, whose own header also carries 3.
  expected.i32(1).i32(3).list(3);
  for (auto [name, x] : {std::pair{"a", 1.0}, std::pair{"b", 2.0}, std::pair{"c", 3.0}}) {
    // Each curve is saved as its own record: header word, its two points, its name and the default
    // values of its other fields.
    expected.u16(0).curve({{x, 1}, {x + 1, 2}}).i32(0).str(name).u8(0).u8(1).u8(0).f64(0);
    expected.i32(1).f64(0).f64(0).f64(0).i32(0);
  }
  expected.i32(0);
  ASSERT_EQ(SaveBytes(d), expected.bytes());

  auto l = LoadBytes<TDRR>(expected);
  ASSERT_NE(l->CTMatice, nullptr);
  EXPECT_EQ(l->CTMatice->GetValueOfMatrix(0, 0), 7);
  ASSERT_NE(l->SimulKrivky, nullptr);
  ASSERT_EQ(l->SimulKrivky->Count(), 3);
  EXPECT_EQ(l->SimulKrivky->ItemAs<TSimulKrivka>(2)->Nazev, "c");
  // Loading a DRR with a matrix builds its texture over the matrix extent, with SFD as the
  // texture's FFD.
  ASSERT_NE(l->DRRT_p().Bmp, nullptr);
  EXPECT_EQ(l->DRRT_p().ZarMM, (TRectR{0, 2, 3, 0}));
  EXPECT_EQ(l->DRRT_p().FFD, 1000);
  EXPECT_EQ(SaveBytes(*l), expected.bytes());
}

TEST(BeamImages, OlderDrrEndsAfterErtgWithMarkerZero) {
  // The bytes after the marker belong to whatever follows the DRR in the beam's stream.
  const Bytes b = DrrHeadWithoutMatrix().i32(0).i32(3).i32(99);
  TStreamReader r(b.bytes());
  auto d = TDRR::Load(r);
  EXPECT_EQ(d->SimulKrivky, nullptr);
  EXPECT_EQ(d->ERTG, 0.5f);
  // The reader stops just after the 4-byte marker, leaving the following bytes for whatever reads
  // next.
  EXPECT_EQ(r.position(), size_t(DrrHeadWithoutMatrix().bytes().size() + 4));
}

// --- DRR Init and Copy --------------------------------------------------------------------

TEST(BeamImages, DrrInitOverTheOutlines) {
  // A successful Init writes no error line.
  error_output::Capture lines;
  TDRR d(kRectangle, 1500, 3);
  EXPECT_EQ(lines.count(), 0);
  ASSERT_NE(d.CTMatice, nullptr);
  EXPECT_EQ(d.CTMatice->Columns(), 110);
  EXPECT_EQ(d.CTMatice->Rows(), 70);
  EXPECT_EQ(d.CTMatice->PixelSize_p(), (TPointR{1, 1}));
  EXPECT_EQ(d.GetMMRect(), (TRectR{-50, 30, 60, -40}));
  EXPECT_EQ(d.GetCTOkno().CTColorMode, pozitiv);
  EXPECT_EQ(d.GetCTOkno().LowLevel, 0);
  EXPECT_EQ(d.GetCTOkno().HighLevel, 1000);
  EXPECT_EQ(d.Obrys, kRectangle[0]);
  EXPECT_EQ(d.ObrTela, kRectangle);
  EXPECT_EQ(d.SFD, 1500);
  EXPECT_EQ(d.ERTG, 1.0f);
  EXPECT_EQ(d.TypCTMat, CTM_R);
  EXPECT_EQ(d.SegNo, 3);
  EXPECT_EQ(d.SimulKrivky, nullptr);

  // Several outlines: the first is Obrys, the extent covers all, rounded up to whole pixels.
  const D2ArrayOfRPoints two{{{0, 0}, {10, 0}, {10, 5}}, {{-2.5, 1}, {3, 7.2}}};
  TDRR e(two, 1000, 0);
  EXPECT_EQ(e.Obrys, two[0]);
  EXPECT_EQ(e.ObrTela.size(), 2u);
  EXPECT_EQ(e.CTMatice->Columns(), 13);
  EXPECT_EQ(e.CTMatice->Rows(), 8);
  EXPECT_EQ(e.GetMMRect(), (TRectR{-2.5, 8, 10.5, 0}));
}

TEST(BeamImages, DrrInitFailureLeavesADrrWithoutMatrix) {
  // Both no outlines and one empty outline make Init fail.
  const D2ArrayOfRPoints cases[] = {{}, {{}}};
  for (const auto& contour : cases) {
    SCOPED_TRACE(contour.size());
    error_output::Capture lines;
    TDRR d(contour, 1500, 2);
    ASSERT_EQ(lines.count(), 1);
    // Every failure line shares this prefix; only the case with no outlines has its full text
    // pinned.
    EXPECT_EQ(lines.line(0).rfind("class: TDRR, constructor Init; Error: ", 0), 0u) << lines.line(0);
    if (contour.empty()) {
      EXPECT_EQ(lines.line(0), "class: TDRR, constructor Init; Error: ObrTela=nil");
    }
    EXPECT_EQ(d.CTMatice, nullptr);
    EXPECT_TRUE(d.Obrys.empty());
    EXPECT_TRUE(d.ObrTela.empty());
    // After a failed Init, SFD stays 0 and ERTG keeps its default of 1 instead of taking the
    // arguments.
    EXPECT_EQ(d.SFD, 0);
    EXPECT_EQ(d.ERTG, 1.0f);
  }
}

// A DRR without matrix gives the empty extent and pictures and ignores a new window.
TEST(BeamImages, DrrWithoutMatrixHasEmptyPictures) {
  TDRR d(D2ArrayOfRPoints{}, 1500, 0);
  EXPECT_EQ(d.GetMMRect(), TRectR{});
  // The new window is dropped: high level and colour mode keep their defaults.
  d.SetCTOkno(TCTWindow{negativ, {}, 5, 6});
  EXPECT_EQ(d.GetCTOkno().HighLevel, 0);
  EXPECT_EQ(d.GetCTOkno().CTColorMode, pozitiv);
  EXPECT_TRUE(d.VytvoreniDCMBitmapy().isNull());
  const TOwnedTexture t = d.VytvoreniDRRTextury();
  EXPECT_EQ(t.Textura.Bmp, nullptr);
  EXPECT_EQ(t.Obraz, nullptr);
  EXPECT_EQ(t.Textura.ZarMM, TRectR{});

  QImage img(40, 40, QImage::Format_RGB32);
  QPainter painter(&img);
  TPaintCanvas canvas(painter, TCanvasKind::GDI);
  TXCanvas x(canvas);
  x.NastavTransformaci(TRectR{0, 10, 10, 0}, TRect{0, 0, 20, 20});
  // Without a matrix, ScaleDCMBitmap leaves the canvas transform exactly as it was set.
  d.ScaleDCMBitmap(img, x);
  EXPECT_EQ(x.GetMMRect(), (TRectR{0, 10, 10, 0}));
  EXPECT_EQ(x.GetViewRect(), (TRect{0, 0, 20, 20}));
}

TEST(BeamImages, ScaleDCMBitmapMapsTheNormalisedExtent) {
  TDRR d(kRectangle, 1500, 0);
  // The bitmap is 111 × 71, but the view rectangle comes out as 110 × 70, matching the DRR's
  // columns and rows.
  QImage img(111, 71, QImage::Format_RGB32);
  QPainter painter(&img);
  TPaintCanvas canvas(painter, TCanvasKind::GDI);
  TXCanvas x(canvas);
  d.ScaleDCMBitmap(img, x);
  EXPECT_EQ(x.GetMMRect(), (TRectR{-50, 30, 60, -40}));
  EXPECT_EQ(x.GetViewRect(), (TRect{0, 0, 110, 70}));
  // The top-left corner of the extent maps to pixel (0, 0) and the bottom-right to (110, 70), so y
  // grows downward on the bitmap.
  EXPECT_EQ(x.MMnaPixel(TPointR{-50, 30}), (TPoint{0, 0}));
  EXPECT_EQ(x.MMnaPixel(TPointR{60, -40}), (TPoint{110, 70}));
}

TEST(BeamImages, DrrCopy) {
  TDRR d(kRectangle, 1500, 4);
  d.SOPI_UID = "1.2";
  d.ERTG = 0.75f;
  d.SimulKrivky = std::make_unique<TVemraList>();
  d.SimulKrivky->Add(Curve("a", 1));
  d.setDCMBitmap_p(std::make_unique<QImage>(4, 4, QImage::Format_RGB888));
  auto c = d.Copy();
  EXPECT_EQ(c->SOPI_UID, "1.2");
  EXPECT_EQ(c->ERTG, 0.75f);
  EXPECT_EQ(c->SFD, 1500);
  EXPECT_EQ(c->Obrys, d.Obrys);
  // Copy resets SegNo to 0 and leaves ObrTela empty, yet its saved bytes equal the source's, so
  // neither field is part of the record.
  EXPECT_EQ(c->SegNo, 0);
  EXPECT_TRUE(c->ObrTela.empty());
  EXPECT_EQ(c->DCMBitmap, nullptr);
  ASSERT_NE(c->CTMatice, nullptr);
  EXPECT_NE(c->CTMatice.get(), d.CTMatice.get());
  ASSERT_NE(c->SimulKrivky, nullptr);
  ASSERT_EQ(c->SimulKrivky->Count(), 1);
  // The curves are deep-copied: the copy's item is a different object.
  EXPECT_NE(c->SimulKrivky->Item(0), d.SimulKrivky->Item(0));
  EXPECT_EQ(SaveBytes(*c), SaveBytes(d));

  // Copying a default DRR gives no matrix, no curves and therefore no texture.
  auto none = TDRR().Copy();
  EXPECT_EQ(none->CTMatice, nullptr);
  EXPECT_EQ(none->SimulKrivky, nullptr);
  EXPECT_EQ(none->DRRT_p().Bmp, nullptr);
}

// --- Damaged records ----------------------------------------------------------------------

TEST(BeamImages, CutRecordsAndHugeCounts) {
  TDRR d = DrrWithoutMatrix();
  d.CTMatice = Matrix(7);
  d.SimulKrivky = std::make_unique<TVemraList>();
  d.SimulKrivky->Add(Curve("a", 1));
  d.SimulKrivky->Add(Curve("b", 2));
  plan_records_test::ExpectCutItemsReportedOnceByTheList<TDRR>(SaveBytes(d));
  plan_records_test::ExpectCutItemsReportedOnceByTheList<TSimImg>(SaveBytes(TSimImg(Matrix(3), 1000)));
  // An outline count far beyond the bytes left.
  plan_records_test::ExpectHugeCountRefused<TDRR>(Bytes().u16(0).str("").i32(0).i32(0x7FFFFFFF).f64(1).f64(2));
  // A huge value stands where the UID begins, with only two bytes after it.
  plan_records_test::ExpectHugeCountRefused<TDRR>(Bytes().u16(0).i32(0x10000000).u16(49));
  plan_records_test::ExpectHugeCountRefused<TSimImg>(Bytes().u16(0).i32(1000).u16(49));
  // A curve list that claims more curves than it holds.
  plan_records_test::ExpectHugeCountRefused<TDRR>(DrrHeadWithoutMatrix().i32(1).i32(1).list(60000).u16(0));
}

}  // namespace
