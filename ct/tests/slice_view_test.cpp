// CTest label: slice-pictures

#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/tests/paint_surface.h"
#include "core/error_output.h"
#include "core/image_matrix.h"
#include "core/language_text.h"
#include "core/stream.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using paint_surface::EnsureGuiApplication;
using paint_surface::kWhite;
using paint_surface::Surface;


std::unique_ptr<TCTMaticeObjekt> Matrix(const TRectR& extent, int cols, int rows, uint16_t v) {
  auto m = std::make_unique<TCTMaticeObjekt>(extent, TPointR{1, 1}, TPoint{cols, rows});
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 255};
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m->SetValueOfMatrix(i, j, v);
  return m;
}

// One pixel per millimetre over 0..200 x 0..200 mm, y up: millimetre (x, y) is pixel (x, 200 - y).
void MapOnePixelPerMM(TXCanvas& c) { c.NastavTransformaci(TRectR{0, 200, 200, 0}, TRect{0, 0, 200, 200}); }

std::unique_ptr<TStructura> Structure(const QString& name, TTypyStruktur type, TColor colour) {
  auto s = std::make_unique<TStructura>(name, uint8_t(type), colour, 1.0, true);
  return s;
}

// An outline drawn with lines, curves given as (id, interpolated, points).
struct Curve { int id; bool interpolated; ArrayOfRPoints points; };
void AddOutline(TCTRez& slice, const QString& name, const std::vector<Curve>& curves) {
  auto o = std::make_unique<TObrysStruktury>(name, true, false, std::make_unique<TVemraList>());
  for (const Curve& c : curves) {
    o->PridaniKrivky(c.points, c.id);
    o->GetKrivku(c.id)->setInterpol_p(c.interpolated);
  }
  slice.PridejObrysStruktury(o);
}

ArrayOfRPoints Horizontal(double y, double x0 = 20, double x1 = 180) { return {{x0, y}, {x1, y}}; }

// Inked pixels along the row of millimetre y from x0 to x1.
int InkAlong(Surface& s, double y, int x0 = 25, int x1 = 175) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += s.Ink(x, int(200 - y));
  return n;
}

// --- The view's mapping -----------------------------------------------------------------------

TEST(SliceView, MeritkoDisplejMarginsZoomAndPan) {
  TCTRez slice;
  slice.SetCTMatici(Matrix({-100, 50, 100, -50}, 4, 4, 0), CTM_R);
  const TRect WR{10, 20, 410, 220};
  struct Case { double zoom; int hp, vp; TRect px; };
  const Case cases[] = {
      {1, 0, 0, WR},
      {2, 0, 0, {-190, -80, 610, 320}},
      {1, 30, -10, {-20, 30, 380, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 100 + c.hp);
    Surface s(10, 10);
    const TRectR shown = slice.MeritkoDisplej(WR, nullptr, s.x(), c.zoom, c.hp, c.vp, CTraw_T);
    EXPECT_DOUBLE_EQ(shown.Right - shown.Left, 260);
    EXPECT_DOUBLE_EQ(shown.Top - shown.Bottom, 130);
    EXPECT_DOUBLE_EQ(shown.Left, -130);
    EXPECT_DOUBLE_EQ(shown.Top, 65);
    EXPECT_EQ(s.x().GetViewRect(), c.px);
  }
}

TEST(SliceView, MeritkoDisplejChoosesTheMatrix) {
  TCTRez slice;
  slice.SetCTMatici(Matrix({0, 100, 100, 0}, 4, 4, 0), CTM_R);
  slice.SetCTMatici(Matrix({0, 20, 20, 0}, 4, 4, 0), CTM_NMR);
  Surface s(10, 10);
  // Transverse: the raw matrix even when MR is asked.
  EXPECT_DOUBLE_EQ(slice.MeritkoDisplej({0, 0, 100, 100}, nullptr, s.x(), 1, 0, 0, NMR_T).Right, 115);
  slice.setTypeOfSlice(sagitalni);
  EXPECT_DOUBLE_EQ(slice.MeritkoDisplej({0, 0, 100, 100}, nullptr, s.x(), 1, 0, 0, NMR_T).Right, 23);
  // A given rectangle needs no matrix; without one, a missing matrix is a clear error.
  EXPECT_THROW(slice.MeritkoDisplej({0, 0, 100, 100}, nullptr, s.x(), 1, 0, 0, PET_T), EVemraError);
  const TRectR given{10, 10, 0, 0};  // given right-to-left and bottom-to-top
  const TRectR shown = slice.MeritkoDisplej({0, 0, 100, 100}, &given, s.x(), 1, 0, 0, PET_T);
  EXPECT_DOUBLE_EQ(shown.Left, -1.5);
  EXPECT_DOUBLE_EQ(shown.Top, 11.5);
}

// --- Structures and markers ---------------------------------------------------------------------

TEST(SliceViewOutlines, OnlyTheInterpolatedCurveIsDashed) {
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  set.Add(Structure("PTV", TV, 0x0000FF));
  TCTRez slice(&study);
  AddOutline(slice, "PTV", {{1, false, Horizontal(50)}, {2, true, Horizontal(100)}, {3, false, Horizontal(150)}});
  Surface s(200, 200);
  MapOnePixelPerMM(s.x());
  slice.VykresleniStruktur(s.x(), set);
  EXPECT_EQ(InkAlong(s, 50), 150);
  EXPECT_EQ(InkAlong(s, 150), 150);
  const int dashed = InkAlong(s, 100);
  EXPECT_GT(dashed, 30);
  EXPECT_LT(dashed, 140);
  // The structure's own colour, and nothing off the curves.
  EXPECT_EQ(s.At(100, 150), qRgb(255, 0, 0));
  EXPECT_FALSE(s.Ink(100, 125));
}

TEST(SliceViewOutlines, LeavesOutOnlyTheGivenCurveAndMarker) {
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  set.Add(Structure("A", ROI, 0x00FF00));
  set.Add(Structure("B", ROI, 0xFF0000));
  set.Add(Structure("M", Marker, 0x0000FF));
  set.Add(Structure("N", Marker, 0x0000FF));
  TCTRez slice(&study);
  AddOutline(slice, "A", {{1, false, Horizontal(30)}, {2, false, Horizontal(60)}});
  AddOutline(slice, "B", {{1, false, Horizontal(90)}, {2, false, Horizontal(120)}});
  AddOutline(slice, "M", {{1, false, {{50, 180}}}});
  AddOutline(slice, "N", {{1, false, {{150, 180}}}});
  Surface s(200, 200);
  MapOnePixelPerMM(s.x());
  slice.VykresleniStrukturAZnacek(s.x(), set, 1, set.ZiskejStrukturu("A"), 2, 0);
  EXPECT_EQ(InkAlong(s, 30), 150);
  EXPECT_EQ(InkAlong(s, 60), 0);
  EXPECT_EQ(InkAlong(s, 90), 150);
  EXPECT_EQ(InkAlong(s, 120), 150);
  // Markers: arrows below their apex, none for the left-out one.
  Surface m(200, 200);
  MapOnePixelPerMM(m.x());
  slice.VykresleniStrukturAZnacek(m.x(), set, 1, set.ZiskejStrukturu("M"), 0, 0);
  EXPECT_FALSE(m.Ink(50, 27));
  EXPECT_TRUE(m.Ink(150, 21) || m.Ink(150, 20) || m.Ink(150, 22));
}

TEST(SliceViewOutlines, EverythingDrawsTheIsocentreCrossAndTheSideLabels) {
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  set.Add(Structure("ISO", SIsoc, 0x0000FF));
  TCTRez slice(&study);
  AddOutline(slice, "ISO", {{1, false, {{100, 100}}}});
  Surface s(200, 200);
  MapOnePixelPerMM(s.x());
  {
    error_output::Capture capture;
    slice.VykresleniVseho(s.x(), set, HFS, 1);
    EXPECT_EQ(capture.count(), 0) << capture.all();
  }
  // The cross first, then the label: near the left edge the label's box lies over the line.
  for (int d : {-90, -40, 40, 90}) {
    if (d > -60) {
      EXPECT_TRUE(s.Ink(100 + d, 100)) << d;
    }
    EXPECT_TRUE(s.Ink(100, 100 + d)) << d;
  }
  // The left side label is written over the cross near the left edge.
  int labelInk = 0;
  for (int y = 102; y < 120; ++y)
    for (int x = 2; x < 30; ++x) labelInk += s.Ink(x, y);
  EXPECT_GT(labelInk, 0);
  // Without a patient position, no label.
  Surface n(200, 200);
  MapOnePixelPerMM(n.x());
  slice.VykresleniVseho(n.x(), set, -1, 1);
  int none = 0;
  for (int y = 102; y < 120; ++y)
    for (int x = 2; x < 30; ++x) none += n.Ink(x, y);
  EXPECT_EQ(none, 0);
}

TEST(SliceViewOutlines, AFailureWritesTheRoutinesLineAndKeepsWhatWasDrawn) {
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  set.Add(Structure("A", ROI, 0x00FF00));
  set.Add(std::make_unique<TKrivkaObrysu>());  // not a structure: drawing fails here
  set.Add(Structure("B", ROI, 0xFF0000));
  TCTRez slice(&study);
  AddOutline(slice, "A", {{1, false, Horizontal(30)}});
  AddOutline(slice, "B", {{1, false, Horizontal(90)}});
  struct Case { const char* prefix; std::function<void(TXCanvas&)> draw; };
  const Case cases[] = {
      {"Class: TCTRez, Procedure: ZobrazeniStrukturABodu; ",
       [&](TXCanvas& c) { slice.VykresleniStrukturAZnacek(c, set, 1, nullptr, 0, 0); }},
      {"Class: TCTRez, Procedure: ZobrazeniStrukturABodu; ", [&](TXCanvas& c) { slice.VykresleniVseho(c, set, HFS, 1); }},
      {"Class: TCTRez, Procedure: TiskDoQuickReportu; Error: ",
       [&](TXCanvas& c) { slice.TiskDoQuickReportu(c, false, false, CTraw_T, &set, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Surface s(200, 200);
    MapOnePixelPerMM(s.x());
    error_output::Capture capture;
    EXPECT_NO_THROW(c.draw(s.x()));
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.line(0).rfind(c.prefix, 0), 0u) << capture.line(0);
    EXPECT_EQ(InkAlong(s, 30), 150);  // drawn before the failure
    EXPECT_EQ(InkAlong(s, 90), 0);    // the loop ended
  }
  // A broken outline fails one structure alone.
  auto o = std::make_unique<TObrysStruktury>("C", true, false, std::make_unique<TVemraList>());
  o->Krivky.Add(std::make_unique<TStructura>());
  slice.PridejObrysStruktury(o);
  TStructury only;
  only.Add(Structure("C", ROI, 0));
  Surface s(200, 200);
  MapOnePixelPerMM(s.x());
  error_output::Capture capture;
  slice.VykresleniStruktur(s.x(), only);
  ASSERT_EQ(capture.count(), 1);
  EXPECT_EQ(capture.line(0).rfind("Class: TCTRez, Procedure: VykresleniStruktury; ", 0), 0u);
}

// --- The millimetre frame --------------------------------------------------------------------------

TEST(SliceViewFrame, TicksEveryTenAndMajorTicksEveryFifty) {
  TCTRez slice;
  Surface s(260, 260);
  // Frame of 0..200 mm with its axes 21 mm outside: map -40..220 one pixel per millimetre.
  s.x().NastavTransformaci(TRectR{-40, 220, 220, -40}, TRect{0, 0, 260, 260});
  slice.VykresleniSourSyst(s.x(), TRectR{0, 200, 200, 0}, 0xFF, 1);
  auto px = [](int x, int y) { return QPoint(x + 40, 220 - y); };
  // Horizontal axis at y = -21: minor ticks reach y = -18, major ones y = -15 and down to -27.
  for (int i = 0; i <= 200; i += 10) {
    SCOPED_TRACE(i);
    const bool major = i % 50 == 0;
    EXPECT_TRUE(s.Ink(px(i, -19).x(), px(i, -19).y()));
    EXPECT_EQ(s.Ink(px(i, -16).x(), px(i, -16).y()), major);
    if (!major) {
      EXPECT_FALSE(s.Ink(px(i + 5, -19).x(), px(i + 5, -19).y()));
    }
  }
  // Vertical axis at x = -21.
  for (int i = 0; i <= 200; i += 10) {
    SCOPED_TRACE(i);
    const bool major = i % 50 == 0;
    EXPECT_TRUE(s.Ink(px(-19, i).x(), px(-19, i).y()));
    EXPECT_EQ(s.Ink(px(-16, i).x(), px(-16, i).y()), major);
  }
}

TEST(SliceViewFrame, FrontalSlicesCountTheVerticalAxisFromTheTop) {
  TCTRez slice;
  slice.setTypeOfSlice(frontalni);
  Surface s(260, 260);
  s.x().NastavTransformaci(TRectR{-40, 220, 220, -40}, TRect{0, 0, 260, 260});
  // B = 0, T = 200: millimetre i carries c = i - 200, so the majors stay at multiples of 50 and
  // the minors at the tens; with T = 205 they move by 5.
  slice.VykresleniSourSyst(s.x(), TRectR{0, 205, 200, 0}, 0xFF, 1);
  auto ink = [&](int x, int y) { return s.Ink(x + 40, 220 - y); };
  EXPECT_TRUE(ink(-19, 45));   // c = -160: minor tick
  EXPECT_FALSE(ink(-16, 45));
  EXPECT_FALSE(ink(-19, 50));  // c = -155: no tick
  EXPECT_TRUE(ink(-16, 55));   // c = -150: major tick
  EXPECT_TRUE(ink(-19, 55));
}

// The ink of the box [x0, x1) x [y0, y1) cropped to its bounding box; a null image when none.
QImage InkCrop(Surface& s, int x0, int y0, int x1, int y1) {
  const QImage& img = s.Done();
  int l = x1, t = y1, r = x0 - 1, b = y0 - 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (img.pixel(x, y) != kWhite) {
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
      }
  return r < l ? QImage() : img.copy(l, t, r - l + 1, b - t + 1);
}

// The text alone in the canvas's font or the given one, cropped the same way.
QImage TextCrop(const QString& text, const RFont* font = nullptr) {
  Surface s(160, 40);
  if (font) s.x().SetFont(*font);
  s.canvas().SetBkMode(BkModeTransparent);
  s.canvas().TextOut(10, 10, text);
  return InkCrop(s, 0, 0, 160, 40);
}

// A major tick's label is its coordinate in the length unit: mirrored on a sagittal slice,
// counted from the top on a frontal one. The label's glyphs are compared with the expected text
// written alone, wherever the font puts them.
TEST(SliceViewFrame, MajorTicksAreLabelledWithTheirCoordinateInTheLengthUnit) {
  std::unique_ptr<TCommonData> saved = std::move(CommonData);
  CommonData = std::make_unique<TCommonData>();
  struct Case { const char* name; TypRoviny plane; TJednotky unit; bool alongX; int mm; double value; int decimals; };
  const Case cases[] = {
      {"transverse x", transverzalni, mm, true, 50, 50, 0},
      {"sagittal x mirrored", sagitalni, mm, true, 50, -50, 0},
      {"sagittal x 100", sagitalni, mm, true, 100, -100, 0},
      {"sagittal x in cm", sagitalni, cm, true, 50, -5, 1},
      {"transverse y", transverzalni, mm, false, 100, 100, 0},
      {"frontal y from the top", frontalni, mm, false, 50, -150, 0},
      {"frontal y in inches", frontalni, inch, false, 150, -50 / 25.4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonData->SetLengthUnit(c.unit);
    TCTRez slice;
    slice.setTypeOfSlice(c.plane);
    // Frame of 0..200 mm, its axes 21 mm outside: -60..220 mm one pixel per millimetre.
    Surface s(280, 280);
    s.x().NastavTransformaci(TRectR{-60, 220, 220, -60}, TRect{0, 0, 280, 280});
    slice.VykresleniSourSyst(s.x(), TRectR{0, 200, 200, 0}, 0xFF, 1);
    // Below the horizontal axis's ticks, or left of the vertical axis's ticks.
    const QImage label = c.alongX ? InkCrop(s, c.mm - 24 + 60, 220 + 26, c.mm + 24 + 60, 280)
                                  : InkCrop(s, 0, 220 - c.mm - 12, 60 - 25, 220 - c.mm + 12);
    ASSERT_FALSE(label.isNull());
    EXPECT_TRUE(label == TextCrop(QLocale().toString(c.value, 'f', c.decimals)))
        << "expected " << QLocale().toString(c.value, 'f', c.decimals).toStdString();
  }
  CommonData = std::move(saved);
}

// The patient-side labels' texts: by the patient position and the plane, or the slice
// coordinate in the length unit (turned round on a transverse slice) for a position outside the
// table. The glyphs are compared with the texts written alone in the labels' font.
TEST(SlicePicturesLabels, SideLabelTextsAndTheCoordinateOutsideTheTable) {
  std::unique_ptr<TCommonData> saved = std::move(CommonData);
  CommonData = std::make_unique<TCommonData>();
  CommonData->SetLengthUnit(cm);
  RFont font;
  CommonData->GetFont(StranaPacienta, 1, font);
  struct Case { const char* name; TypRoviny plane; int position; QString left, up; };
  const Case cases[] = {
      {"transverse HFS", transverzalni, HFS, LanguageText(2), QString()},
      {"sagittal HFS", sagitalni, HFS, LanguageText(3), LanguageText(16)},
      {"transverse, no position", transverzalni, 8, QLocale().toString(12.5, 'f', 1), QString()},
      {"sagittal, no position", sagitalni, 8, QLocale().toString(-12.5, 'f', 1), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCTRez slice;
    slice.setTypeOfSlice(c.plane);
    slice.setSouradnice_p(-125);
    Surface s(200, 200);
    s.x().NastavTransformaci(TRectR{0, 100, 100, 0}, TRect{0, 0, 200, 200});
    slice.DrawPatientSideLabels(s.x(), c.position, 1);
    EXPECT_TRUE(InkCrop(s, 0, 95, 95, 140) == TextCrop(c.left, &font)) << c.left.toStdString();
    if (c.up.isEmpty()) {
      EXPECT_TRUE(InkCrop(s, 95, 0, 200, 40).isNull());
    } else {
      EXPECT_TRUE(InkCrop(s, 95, 0, 200, 40) == TextCrop(c.up, &font)) << c.up.toStdString();
    }
  }
  CommonData = std::move(saved);
}

// --- Preview, texture, export, rows, values -------------------------------------------------------

TEST(SliceViewPreview, MarginsBlackImageAndWhiteLabel) {
  struct Case { TypRoviny plane; bool label; };
  for (const Case c : {Case{transverzalni, true}, Case{sagitalni, true}, Case{frontalni, true}, Case{sikma, false},
                       Case{portfilm, true}}) {
    SCOPED_TRACE(int(c.plane));
    TCTRez slice;
    slice.setTypeOfSlice(c.plane);
    slice.SetCTMatici(Matrix({0, 100, 50, 0}, 10, 10, 128), CTM_R);
    Surface s(220, 120);
    slice.KresleniMalehoObrazkuProporc(s.x(), TPoint{10, 10}, 200, 100);
    // The 50 x 100 mm extent fills the box's height, centred: pixels 85..135 across.
    EXPECT_EQ(s.At(20, 60), qRgb(0, 0, 0));    // left margin
    EXPECT_EQ(s.At(200, 60), qRgb(0, 0, 0));   // right margin
    EXPECT_EQ(s.At(110, 60), qRgb(128, 128, 128));
    EXPECT_EQ(s.At(5, 5), kWhite);              // outside the box
    const int white = [&] {
      int n = 0;
      for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 84; ++x) n += s.At(x, y) == kWhite;
      return n;
    }();
    EXPECT_EQ(white > 0, c.label);
  }
}

TEST(SliceViewPreview, TextureExportAndValues) {
  TCTRez empty;
  const TOwnedTexture none = empty.VytvoreniTexturyRezu(CTraw_T);
  EXPECT_EQ(none.Textura.Bmp, nullptr);
  EXPECT_EQ(none.Textura.FFD, 0);
  EXPECT_THROW(empty.ExportCTRezu(), EVemraError);

  TCTRez slice;
  auto m = Matrix({0, 30, 20, 0}, 3, 4, 0);
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 255};
  for (int j = 0; j < 3; ++j) m->SetValueOfMatrix(0, j, 250);  // the bottom row bright
  slice.SetCTMatici(std::move(m), CTM_R);
  EXPECT_EQ(slice.VytvoreniTexturyRezu(NMR_T).Textura.Bmp, nullptr);  // no MR matrix
  const TOwnedTexture t = slice.VytvoreniTexturyRezu(CT_T);         // any other kind: raw
  ASSERT_NE(t.Textura.Bmp, nullptr);
  EXPECT_EQ(t.Textura.Bmp->size(), QSize(256, 256));
  EXPECT_EQ(t.Textura.ZarMM, (TRectR{0, 30, 20, 0}));
  // Upside down: the bottom row (smallest y) lands in the top scan lines.
  EXPECT_EQ(qRed(t.Textura.Bmp->pixel(128, 10)), 250);
  EXPECT_EQ(qRed(t.Textura.Bmp->pixel(128, 245)), 0);

  const QImage e = slice.ExportCTRezu();
  EXPECT_EQ(e.size(), QSize(6, 8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(e.pixel(x, y), qRgb(0, 0, 0));

  EXPECT_EQ(slice.CTNumberFromCTM_R(5, 0), 250);
  EXPECT_EQ(slice.CTNumberFromCTM_R(5, 15), 0);
  EXPECT_EQ(slice.CTNumberFromNMR_R(5, 0), 0);
  EXPECT_EQ(slice.CTNumberFromCTM_Paint(5, 0), 0);
  EXPECT_EQ(slice.CTNumberFromSelMatrix(CTraw_T, 5, 0), 250);
}

TEST(SliceViewPreview, SelectedMatrixValueOfTheBodyModel) {
  auto study = phantom_study::Build();
  TCTRez& slice = *study->Rez(5);
  const TViewMatrix model = slice.GetCTMatici(CT_T);
  ASSERT_TRUE(model);
  for (const TPointR p : {TPointR{0, 0}, TPointR{-35, 0}, TPointR{10, 70}}) {
    EXPECT_EQ(slice.CTNumberFromSelMatrix(CT_T, p.X, p.Y), model->GetValueOfMatrix(p)) << p.X << "," << p.Y;
  }
  EXPECT_GT(slice.CTNumberFromSelMatrix(CT_T, 0, 0), slice.CTNumberFromSelMatrix(CT_T, -35, 0));
}

TEST(SliceViewRows, SixteenBitRowsAndTheRescaleSlope) {
  TCTRez slice;
  auto m = Matrix({0, 10, 30, 0}, 3, 2, 0);
  m->SetValueOfMatrix(1, 0, 1524);
  m->SetValueOfMatrix(1, 1, 7);
  m->SetValueOfMatrix(1, 2, 65535);
  slice.SetCTMatici(std::move(m), CTM_R);
  struct Case { float a; TTypCTMatice kind; bool mirror; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {1.0f, CTM_R, false, {0xF4, 0x05, 0x07, 0x00, 0xFF, 0xFF}},
      {1.0f, CTM_R, true, {0xFF, 0xFF, 0x07, 0x00, 0xF4, 0x05}},
      {2.0f, CTM_R, false, {0xFA, 0x02, 0x04, 0x00, 0x00, 0x80}},  // 3.5 -> 4, 32767.5 -> 32768
      {0.0f, CTM_AHE, false, {0xF4, 0x05, 0x07, 0x00, 0xFF, 0xFF}},  // divisor 1 for other kinds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    slice.setRescale_a_p(c.a);
    const QByteArray row = slice.RadekCTMatice(1, c.kind, c.mirror);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.end()), c.bytes);
  }
  EXPECT_TRUE(slice.RadekCTMatice(0, CTM_NMR, false).isEmpty());
  for (float bad : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    slice.setRescale_a_p(bad);
    EXPECT_THROW(slice.RadekCTMatice(1, CTM_R, false), EVemraError) << bad;
  }
}

// --- Printing ------------------------------------------------------------------------------------

TEST(SliceViewPrint, BackgroundWhitenedOnlyWhenAsked) {
  auto study = phantom_study::BuildWithoutModel();
  TCTRez& slice = *study->Rez(5);
  slice.CTMaticeRaw->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 1000};
  const QString body = study->Struktury_p()->IDStrukturyTelo();
  const TRectR e = slice.CTMaticeRaw->RectMM();
  const int w = int(e.Right - e.Left), h = int(e.Top - e.Bottom);
  auto pixelOf = [&](double x, double y) { return QPoint(int(x - e.Left), int(e.Top - y)); };
  for (bool whiten : {false, true}) {
    SCOPED_TRACE(whiten);
    Surface s(w, h);
    s.x().NastavTransformaci(e, TRect{0, 0, w, h});
    error_output::Capture capture;
    slice.VykresleniBitmapyDoQuickReportu(s.x(), CTraw_T, body, whiten);
    EXPECT_EQ(capture.count(), 0);
    const QPoint inside = pixelOf(0.5, 0.5), outside = pixelOf(-35.5, 0.5), above = pixelOf(0.5, 120.5);
    EXPECT_EQ(s.At(inside.x(), inside.y()), qRgb(255, 255, 255));  // 1000: top of the window
    EXPECT_EQ(s.At(outside.x(), outside.y()), whiten ? kWhite : qRgb(0, 0, 0));
    EXPECT_EQ(s.At(above.x(), above.y()), whiten ? kWhite : qRgb(0, 0, 0));
  }
  // The slice's own matrix stays as it was.
  EXPECT_EQ(slice.CTMaticeRaw->GetValueOfMatrix(TPointR{-35.5, 0.5}), 0);
}

TEST(SliceViewPrint, OtherPlanesWhitenBelowFifty) {
  auto study = phantom_study::BuildWithoutModel();
  TCTRez slice(study.get());
  slice.setTypeOfSlice(sagitalni);
  auto m = Matrix({0, 10, 20, 0}, 2, 1, 0);
  m->CTWindow_p() = TCTWindow{pozitiv, {}, 0, 255};
  m->SetValueOfMatrix(0, 0, 49);
  m->SetValueOfMatrix(0, 1, 50);
  slice.SetCTMatici(std::move(m), CTM_R);
  AddOutline(slice, study->Struktury_p()->IDStrukturyTelo(), {{1, false, {{0, 0}, {1, 1}, {2, 0}}}});
  Surface s(20, 10);
  s.x().NastavTransformaci(TRectR{0, 10, 20, 0}, TRect{0, 0, 20, 10});
  slice.VykresleniBitmapyDoQuickReportu(s.x(), CTraw_T, study->Struktury_p()->IDStrukturyTelo(), true);
  EXPECT_EQ(s.At(5, 5), kWhite);
  EXPECT_EQ(s.At(15, 5), qRgb(50, 50, 50));
}

TEST(SliceViewPrint, ImageFirstThenStructuresAndMarkersWhateverTheirDrawingFlag) {
  auto study = phantom_study::BuildWithoutModel();
  TStructury& set = *study->Struktury_p();
  TCTRez& slice = *study->Rez(5);
  set.Add(Structure("M", Marker, 0x00FF00));
  set.ZiskejStrukturu("M")->Kresleni = false;
  AddOutline(slice, "M", {{1, false, {{0, 40}}}});
  const TRectR e = slice.CTMaticeRaw->RectMM();
  const int w = int(e.Right - e.Left), h = int(e.Top - e.Bottom);
  Surface s(w, h);
  s.x().NastavTransformaci(e, TRect{0, 0, w, h});
  error_output::Capture capture;
  slice.TiskDoQuickReportu(s.x(), true, true, CTraw_T, &set, true);
  EXPECT_EQ(capture.count(), 0);
  // The body's outline lies over the picture in the body's own colour, at x = -25.
  const TColor bodyColour = set.ZiskejStrukturu(set.IDStrukturyTelo())->Pen.Color;
  const QRgb want = qRgb(bodyColour & 0xFF, (bodyColour >> 8) & 0xFF, (bodyColour >> 16) & 0xFF);
  EXPECT_EQ(s.At(int(-25 - e.Left), int(e.Top - 0.5)), want);
  // The undrawn marker's arrow still appears in its colour, below its apex.
  int green = 0;
  for (int y = int(e.Top - 40); y < int(e.Top - 40) + 16; ++y)
    for (int x = int(-6 - e.Left); x < int(6 - e.Left); ++x) green += s.At(x, y) == qRgb(0, 255, 0);
  EXPECT_GT(green, 0);
}

// A printed slice draws its structures in the printer pens of their types unless the screen's
// colours are asked for.
TEST(SliceViewPrint, StructuresTakeThePrinterPensUnlessTheScreensColoursAreAsked) {
  std::unique_ptr<TCommonData> saved = std::move(CommonData);
  CommonData = std::make_unique<TCommonData>();
  CommonData->SetPenForCurve(KTelo, 2, RPen{0x00FF00, pmCopy, psSolid, {}, 1});  // printer: green
  CommonData->SetPenForCurve(KTelo, 1, RPen{0xFF0000, pmCopy, psSolid, {}, 1});  // display: blue, unused
  auto study = phantom_study::BuildWithoutModel();
  TStructury& set = *study->Struktury_p();
  set.ZiskejStrukturu(set.IDStrukturyTelo())->Pen.Color = 0x800080;
  const TCTRez& slice = *study->Rez(5);
  const TRectR e = slice.CTMaticeRaw->RectMM();
  const int w = int(e.Right - e.Left), h = int(e.Top - e.Bottom);
  const QRgb own = qRgb(0x80, 0, 0x80), printer = qRgb(0, 255, 0), display = qRgb(0, 0, 255);
  for (bool screenColours : {true, false}) {
    SCOPED_TRACE(screenColours);
    Surface s(w, h);
    s.x().NastavTransformaci(e, TRect{0, 0, w, h});
    error_output::Capture capture;
    slice.TiskDoQuickReportu(s.x(), false, false, CTraw_T, &set, screenColours);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    EXPECT_GT(s.Count(screenColours ? own : printer), 50);
    EXPECT_EQ(s.Count(screenColours ? printer : own), 0);
    EXPECT_EQ(s.Count(display), 0);
  }
  CommonData = std::move(saved);
}

}  // namespace
