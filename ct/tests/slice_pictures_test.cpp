// CTest label: slice-pictures

#include "core/canvas.h"
#include "core/tests/paint_surface.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <memory>

namespace {

using paint_surface::EnsureGuiApplication;
using paint_surface::kWhite;
using paint_surface::Surface;

constexpr TColor kRedScale = 255, kYellowScale = 65535, kPurpleScale = 8388736, kAquaScale = 16776960,
                 kBlueScale = 16711680, kGreyScale = 8421504;

QRgb Expected(TColor scale, int g) { return PictureColourOfGrey(scale, uint8_t(g)) | 0xFF000000u; }
QRgb Grey(int g) { return qRgb(g, g, g); }

// A 4 x 4 matrix over 0..40 mm both ways (10 mm per pixel as drawn), value of row i, column j
// given by f, window 0..255 so that a value is its own grey level.
template <class F>
std::unique_ptr<TCTMaticeObjekt> Matrix(F f, TRectR extent = {0, 40, 40, 0}) {
  auto m = std::make_unique<TCTMaticeObjekt>(extent, TPointR{10, 10}, TPoint{4, 4});
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 255};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->SetValueOfMatrix(i, j, uint16_t(f(i, j)));
  return m;
}

std::unique_ptr<TCTMaticeObjekt> Uniform(int v) { return Matrix([v](int, int) { return v; }); }

// Matrix pixel (i, j) drawn over 0..40 mm on a 40 x 40 view at one pixel per millimetre: the
// centre of its 10 x 10 block, row 0 at the bottom when the picture is mirrored into place.
QPoint BlockCentre(int i, int j) { return {10 * j + 5, 40 - (10 * i + 5)}; }

void MapOnePixelPerMM(TXCanvas& c) { c.NastavTransformaci(TRectR{0, 40, 40, 0}, TRect{0, 0, 40, 40}); }

// --- Matrix pictures -----------------------------------------------------------------------------

TEST(SlicePicturesMatrix, ChoosesTheMatrixAndColourOfTheKind) {
  auto value = [](int i, int j) { return 40 * i + 10 * j + 5; };
  struct Case { const char* name; TypMatice kind; bool paint; TColor us; TColor expectedScale; };
  const Case cases[] = {
      {"painted asked, none there: raw in the US colour", CTPaint_T, false, kRedScale, kRedScale},
      {"painted asked and there: painted in the US colour", CTPaint_T, true, kPurpleScale, kPurpleScale},
      {"CT without body model: raw in grey", CT_T, false, kRedScale, kGreyScale},
      {"raw", CTraw_T, false, kRedScale, kGreyScale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCTStudy study;
    study.setUSPaleta_p(c.us);
    TCTRez slice(&study);
    slice.SetCTMatici(Matrix(value), CTM_R);
    if (c.paint) slice.SetCTMatici(Matrix([&](int i, int j) { return 255 - value(i, j); }), CTM_Paint);
    Surface s(40, 40);
    MapOnePixelPerMM(s.x());
    ASSERT_TRUE(slice.ZobrazeniMatice(s.x(), c.kind, true, 0));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const QPoint p = BlockCentre(i, j);
        const int g = c.paint ? 255 - value(i, j) : value(i, j);
        EXPECT_EQ(s.At(p.x(), p.y()), Expected(c.expectedScale, g)) << "row " << i << " column " << j;
      }
  }
}

TEST(SlicePicturesMatrix, WithoutMirroringTheFirstRowIsOnTop) {
  TCTRez slice;
  slice.SetCTMatici(Matrix([](int i, int) { return i == 0 ? 200 : 20; }), CTM_R);
  Surface s(40, 40);
  MapOnePixelPerMM(s.x());
  ASSERT_TRUE(slice.ZobrazeniMatice(s.x(), CTraw_T, false, 0));
  EXPECT_EQ(s.At(5, 5), Grey(200));   // row 0 drawn uppermost: the mirrored view
  EXPECT_EQ(s.At(5, 35), Grey(20));
}

TEST(SlicePicturesMatrix, BodyModelViewOnThePhantom) {
  auto study = phantom_study::Build();
  TCTRez& slice = *study->Rez(5);
  const TViewMatrix model = slice.GetCTMatici(CT_T);
  ASSERT_TRUE(model);
  ASSERT_TRUE(model.built());
  // One pixel per millimetre over the raw extent, each probe checked against the model's value.
  const TRectR e = model->RectMM();
  const int w = int(e.Right - e.Left), h = int(e.Top - e.Bottom);
  Surface s(w, h);
  s.x().NastavTransformaci(e, TRect{0, 0, w, h});
  ASSERT_TRUE(slice.ZobrazeniMatice(s.x(), CT_T, true, 0));
  for (const TPointR p : {TPointR{0.5, 0.5}, TPointR{-30.5, 0.5}, TPointR{10.5, 70.5}, TPointR{0.5, 100.5}}) {
    const QPoint px(int(p.X - e.Left), int(e.Top - p.Y));
    const uint8_t g = model->GetOdstinSedi(model->GetValueOfMatrix(p));
    EXPECT_EQ(s.At(px.x(), px.y()), Grey(g)) << p.X << "," << p.Y;
  }
  // Inside the body is brighter than outside: the picture is not blank or inverted.
  EXPECT_GT(qRed(s.At(int(-e.Left), int(e.Top))), qRed(s.At(int(-e.Left) - 35, int(e.Top))));
}

TEST(SlicePicturesMatrix, NothingWithoutAMatrix) {
  TCTRez slice;
  Surface s(40, 40);
  MapOnePixelPerMM(s.x());
  EXPECT_FALSE(slice.ZobrazeniMatice(s.x(), CT_T, true, 0));
  EXPECT_FALSE(slice.ZobrazeniMatice(s.x(), NMR_T, true, 0));
  EXPECT_FALSE(slice.ZobrazeniMaticeQ({20, 20}, s.x(), {CT_T, NMR_T, PET_T, CTPaint_T}, true, 0));
  EXPECT_TRUE(s.Untouched());
}

TEST(SlicePicturesMatrix, TransparencyToOpacity) {
  EXPECT_EQ(OpacityFromTransparency(100), 0);
  EXPECT_EQ(OpacityFromTransparency(0), 255);
  EXPECT_EQ(OpacityFromTransparency(50), 128);  // 127.5 to even
  // On the Direct2D kind the opacity is applied: fully transparent leaves the surface white.
  TCTRez slice;
  slice.SetCTMatici(Uniform(0), CTM_R);
  Surface clear(40, 40, TCanvasKind::Direct2D);
  MapOnePixelPerMM(clear.x());
  ASSERT_TRUE(slice.ZobrazeniMatice(clear.x(), CTraw_T, true, 100));
  EXPECT_TRUE(clear.Untouched());
  Surface opaque(40, 40, TCanvasKind::Direct2D);
  MapOnePixelPerMM(opaque.x());
  ASSERT_TRUE(slice.ZobrazeniMatice(opaque.x(), CTraw_T, true, 0));
  EXPECT_EQ(opaque.At(20, 20), Grey(0));
}

// --- Four-quadrant picture ---------------------------------------------------------------------

TEST(SlicePicturesQuadrants, MrAloneDrawsTheMrPicture) {
  TCTStudy study;
  study.setNMRPaleta_p(kAquaScale);
  TCTRez slice(&study);
  slice.SetCTMatici(Matrix([](int i, int j) { return 16 * i + 60 * j; }), CTM_NMR);
  Surface quad(40, 40), single(40, 40);
  MapOnePixelPerMM(quad.x());
  MapOnePixelPerMM(single.x());
  ASSERT_TRUE(slice.ZobrazeniMaticeQ({20, 20}, quad.x(), {NMR_T, NMR_T, NMR_T, NMR_T}, true, 0));
  ASSERT_TRUE(slice.ZobrazeniMatice(single.x(), NMR_T, true, 0));
  EXPECT_EQ(quad.Done(), single.Done());
}

TEST(SlicePicturesQuadrants, SplitColoursAndMirroring) {
  TCTStudy study;
  study.setUSPaleta_p(kRedScale);
  study.setNMRPaleta_p(kBlueScale);
  study.setPETPaleta_p(kYellowScale);
  TCTRez slice(&study);
  slice.SetCTMatici(Uniform(10), CTM_R);
  slice.SetCTMatici(Uniform(100), CTM_Paint);
  slice.SetCTMatici(Uniform(128), CTM_NMR);
  slice.SetCTMatici(Uniform(200), CTM_PET);
  // Extent 0..40 over 4 pixels: spacing 40 / 3; the centre (20, 20) gives sr = 1 and sc = 1.
  const TSchemaKukatka scheme{CTraw_T, CTPaint_T, NMR_T, PET_T};
  const QRgb q1 = Expected(kGreyScale, 10), q2 = Expected(kRedScale, 100), q3 = Expected(kBlueScale, 128),
             q4 = Expected(kYellowScale, 200);
  for (bool mirroring : {false, true}) {
    SCOPED_TRACE(mirroring ? "mirrored" : "plain");
    const QImage b = slice.BuildSliceBitmap({20, 20}, scheme, CTraw_T, mirroring);
    ASSERT_EQ(b.size(), QSize(4, 4));
    for (int t = 0; t < 4; ++t)
      for (int j = 0; j < 4; ++j) {
        const int i = mirroring ? 3 - t : t;
        const QRgb want = i > 1 ? (j < 1 ? q1 : q2) : (j < 1 ? q3 : q4);
        EXPECT_EQ(b.pixel(j, t) | 0xFF000000u, want) << "scan line " << t << " column " << j;
      }
  }
  EXPECT_EQ(q3, qRgb(0, 0, 255));  // blue at g = 128: full blue
}

TEST(SlicePicturesQuadrants, ColourScalesAtTheirAnchors) {
  // Blue: black, full blue, magenta.
  EXPECT_EQ(Expected(kBlueScale, 0), qRgb(0, 0, 0));
  EXPECT_EQ(Expected(kBlueScale, 64), qRgb(0, 0, 128));
  EXPECT_EQ(Expected(kBlueScale, 128), qRgb(0, 0, 255));
  EXPECT_EQ(Expected(kBlueScale, 192), qRgb(128, 0, 255));
  EXPECT_EQ(Expected(kBlueScale, 255), qRgb(254, 0, 255));
  // Anchor entries of the purple and aqua tables, and the red ramp.
  EXPECT_EQ(Expected(kPurpleScale, 128), qRgb(128, 0, 255));
  EXPECT_EQ(Expected(kAquaScale, 160), qRgb(217, 77, 0));
  EXPECT_EQ(Expected(kRedScale, 64), qRgb(128, 0, 0));
  EXPECT_EQ(Expected(kYellowScale, 230), qRgb(255, 0, 0));
  EXPECT_EQ(Expected(kGreyScale, 77), qRgb(77, 77, 77));
  // Each scale reaches the quadrant picture unchanged.
  for (TColor scale : {kRedScale, kYellowScale, kPurpleScale, kAquaScale, kBlueScale}) {
    SCOPED_TRACE(scale);
    TCTStudy study;
    study.setPETPaleta_p(scale);
    TCTRez slice(&study);
    slice.SetCTMatici(Uniform(77), CTM_PET);
    const QImage b = slice.BuildSliceBitmap({20, 20}, {PET_T, PET_T, PET_T, PET_T}, PET_T, false);
    EXPECT_EQ(b.pixel(0, 0) | 0xFF000000u, Expected(scale, 77));
  }
}

TEST(SlicePicturesQuadrants, ContrastKindShowsRawAndMissingMatrixShowsBlack) {
  TCTRez slice;
  slice.SetCTMatici(Uniform(90), CTM_R);
  const QImage b = slice.BuildSliceBitmap({20, 20}, {CTahe_T, PET_T, CTahe_T, PET_T}, CTraw_T, false);
  ASSERT_EQ(b.size(), QSize(4, 4));
  EXPECT_EQ(b.pixel(0, 3) | 0xFF000000u, Grey(90));  // quadrant 1: the raw matrix in grey
  EXPECT_EQ(b.pixel(3, 3) | 0xFF000000u, Grey(0));   // quadrant 2: no PET matrix
  // The base choice counts the contrast kind as CT.
  Surface s(40, 40);
  MapOnePixelPerMM(s.x());
  EXPECT_TRUE(slice.ZobrazeniMaticeQ({20, 20}, s.x(), {CTahe_T, CTahe_T, CTahe_T, CTahe_T}, true, 0));
}

TEST(SlicePicturesQuadrants, OtherMatricesAreResampledByTheirExtent) {
  TCTRez slice;
  slice.SetCTMatici(Uniform(10), CTM_R);
  // An MR matrix shifted 20 mm to the right: its column 0 lies under the base's column 1.5.
  slice.SetCTMatici(Matrix([](int, int j) { return 50 * (j + 1); }, TRectR{20, 40, 60, 0}), CTM_NMR);
  const QImage b = slice.BuildSliceBitmap({-100, -100}, {NMR_T, NMR_T, NMR_T, NMR_T}, CTraw_T, false);
  // Column j reads MR column round(j - 1.5): none for j = 0 (-1.5 -> -2) and 1 (-0.5 -> -0), then 0, 2.
  const int want[4] = {0, 50, 50, 150};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(qRed(b.pixel(j, 0)), want[j]) << "column " << j;
}

// --- Patient-side labels ---------------------------------------------------------------------------

TEST(SlicePicturesLabels, SidesByPlane) {
  struct Case { TypRoviny plane; int position; bool left, top; };
  const Case cases[] = {
      {transverzalni, HFS, true, false},
      {sagitalni, HFS, true, true},
      {frontalni, FFP, true, true},
      {sikma, HFS, true, false},
      {transverzalni, 8, true, false},  // the slice coordinate instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.plane) * 10 + c.position);
    TCTRez slice;
    slice.setTypeOfSlice(c.plane);
    slice.setSouradnice_p(-12.5);
    Surface s(200, 200);
    s.x().NastavTransformaci(TRectR{0, 100, 100, 0}, TRect{0, 0, 200, 200});
    slice.DrawPatientSideLabels(s.x(), c.position, 1);
    EXPECT_EQ(s.Inked(0, 95, 60, 130), c.left);    // left label from (2, 100)
    EXPECT_EQ(s.Inked(95, 0, 200, 30), c.top);     // top label from (100, 2)
    EXPECT_FALSE(s.Inked(0, 0, 90, 90));           // nothing elsewhere
  }
}

}  // namespace
