// The beam's-eye-view picture put on a surface: its mapping and its own contents, probed pixel by
// pixel on an offscreen canvas.
// CTest label: eye-view
#include "beam/beam.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/tests/paint_surface.h"
#include "core/common_settings.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/report_image.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/simulation_curve.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using paint_surface::EnsureGuiApplication;
using paint_surface::kWhite;
using paint_surface::Surface;

constexpr double kDeg = std::numbers::pi / 180;

// Stretched pictures may be smoothed: near the pure colour is enough.
bool Reddish(QRgb c) { return qRed(c) >= 250 && qGreen(c) <= 5 && qBlue(c) <= 5; }
bool Bluish(QRgb c) { return qBlue(c) >= 250 && qGreen(c) <= 5 && qRed(c) <= 5; }

// A picture of extent +-350 mm mapped one pixel per millimetre onto 840 x 840 pixels: picture
// point (x, y) is pixel (420 + x, 420 + y).
void OnePixelPerMM(const TBevRez& bev, TXCanvas& c) { bev.ScalePaintBox(c, TRect{0, 0, 840, 840}, 1, 0, 0); }

class BevPictureDrawingBev : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    paint_surface::UseTestFont(*CommonData);
    study_ = phantom_study::Build();
    machine_ = default_linacs::OstrelHD();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), machine_.get(), QStringLiteral("P"),
                                             QStringLiteral("1.2.3"), _klasik, nullptr);
  }
  void TearDown() override {
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
  }

  TBeam& PlanBeam(double gantry) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setPocG_p(gantry * kDeg);
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    b->setBevRez_p(std::make_unique<TBevRez>(b.get()));
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TXOzarovac> machine_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

// --- Mapping ------------------------------------------------------------------------------------

TEST(BevPictureDrawingScale, PaintBoxMarginsZoomAndDirection) {
  TBevRez bev(nullptr);
  bev.MMRect = TRectR{-350, 350, 350, -350};
  Surface s(10, 10);
  OnePixelPerMM(bev, s.x());
  EXPECT_EQ(s.x().GetMMRect(), (TRectR{-420, -420, 420, 420}));
  EXPECT_EQ(s.x().GetViewRect(), (TRect{0, 0, 840, 840}));
  struct Case { double zoom; int h, v; TPointR p; TPoint px; };
  const Case cases[] = {
      {1, 0, 0, {0, 0}, {420, 420}},
      {1, 0, 0, {100, 50}, {520, 470}},     // larger y lower on the surface
      {1, 0, 0, {100, -50}, {520, 370}},
      {2, 0, 0, {100, 50}, {620, 520}},     // twice as large about the centre
      {1, 30, -20, {0, 0}, {390, 440}},     // panned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 1000 + c.h);
    bev.ScalePaintBox(s.x(), TRect{0, 0, 840, 840}, c.zoom, c.h, c.v);
    EXPECT_EQ(s.x().MMnaPixel(c.p), c.px);
  }
  // An extent that is not square: one scale, centred.
  bev.MMRect = TRectR{-100, 50, 100, -50};  // enlarged: -120..120 by -60..60
  bev.ScalePaintBox(s.x(), TRect{0, 0, 480, 480}, 1, 0, 0);
  EXPECT_EQ(s.x().MMnaPixel(TPointR{-120, -60}), (TPoint{0, 120}));
  EXPECT_EQ(s.x().MMnaPixel(TPointR{120, 60}), (TPoint{480, 360}));
}

TEST(BevPictureDrawingScale, ReportImageAndBitmap) {
  TBevRez bev(nullptr);
  bev.MMRect = TRectR{-350, 350, 350, -350};
  TReportImage report(180, 250, 360, 360);
  Surface s(10, 10);
  bev.ScaleQuickRep(report, s.x(), 2, 1);
  EXPECT_EQ(s.x().GetMMRect(), (TRectR{-180, -180, 180, 180}));
  EXPECT_EQ(s.x().GetViewRect(), report.ClientRect());
  EXPECT_EQ(s.x().MMnaPixel(TPointR{-180, -180}), (TPoint{0, 0}));
  const QImage bitmap(841, 841, QImage::Format_RGB32);
  bev.ScaleBitmap(bitmap, s.x());
  EXPECT_EQ(s.x().GetMMRect(), (TRectR{-420, -420, 420, 420}));
  EXPECT_EQ(s.x().MMnaPixel(TPointR{420, 420}), (TPoint{840, 840}));
}

TEST_F(BevPictureDrawingBev, CollimatorAlignedScaleTurnsTheExtent) {
  TBeam& b = PlanBeam(0);
  TBevRez& bev = *b.BevRez_p();
  bev.MMRect = TRectR{-100, 50, 100, -50};
  Surface s(10, 10);
  for (double alpha : {0.0, 0.005, 2 * std::numbers::pi - 0.005}) {
    b.Kolimace.Uhel = alpha;
    bev.ScalePaintBox_Rot_0(s.x(), TRect{0, 0, 480, 480}, 1, 0, 0);
    EXPECT_EQ(s.x().GetMMRect(), (TRectR{-120, -60, 120, 60})) << alpha;
  }
  b.Kolimace.Uhel = std::numbers::pi / 2;
  bev.ScalePaintBox_Rot_0(s.x(), TRect{0, 0, 480, 480}, 1, 0, 0);
  EXPECT_EQ(s.x().GetMMRect(), (TRectR{-60, -120, 60, 120}));
}

// --- Outlines -------------------------------------------------------------------------------------

TEST(BevPictureDrawingOutlines, ShortCurvesAreSkippedAndTheTurnIsUndone) {
  TBevRez bev(nullptr);
  bev.MMRect = TRectR{-350, 350, 350, -350};
  {
    Surface s(840, 840);
    OnePixelPerMM(bev, s.x());
    TBevRez::VykresleniObrysu3D(s.x(), {{}, {{0, 0}}, {{-100, 0}, {100, 0}}});
    TBevRez::VykresleniObrysu2D(s.x(), {{-100, 10}, {100, 10}}, 0.3);
    EXPECT_EQ(s.Inked(), 0);
  }
  Surface s(840, 840);
  OnePixelPerMM(bev, s.x());
  // Three points along +x, turned back by a quarter turn: clockwise with y up, so along -y,
  // which lies above the centre on the surface.
  TBevRez::VykresleniObrysu2D(s.x(), {{20, 0}, {60, 0}, {100, 0}}, std::numbers::pi / 2);
  EXPECT_TRUE(s.Ink(420, 420 - 60));
  EXPECT_FALSE(s.Ink(420 + 60, 420));
  EXPECT_FALSE(s.Ink(420, 420 + 60));
}

TEST_F(BevPictureDrawingBev, NeverUpdatedPictureDrawsNothingAndWritesNothing) {
  TBeam& b = PlanBeam(0);
  study_->Struktury_p()->Add(std::make_unique<TStructura>("ISO", uint8_t(SIsoc), 0x0000FF, 1.0, true));
  Surface s(840, 840);
  TBevRez& bev = *b.BevRez_p();
  bev.MMRect = TRectR{-350, 350, 350, -350};
  OnePixelPerMM(bev, s.x());
  error_output::Capture capture;
  for (bool pseudo : {false, true}) {
    bev.Zobrazeni(s.x(), pseudo, 1, false);
    bev.Zobrazeni_Rot_0(s.x(), pseudo, 1, false);
  }
  EXPECT_EQ(capture.count(), 0) << capture.all();
  EXPECT_EQ(s.Inked(), 0);
}

TEST_F(BevPictureDrawingBev, OutlinesCrossAndVisibleCurves) {
  TBeam& b = PlanBeam(0);
  TStructury& set = *study_->Struktury_p();
  set.Add(std::make_unique<TStructura>("ISO", uint8_t(SIsoc), 0x0000FF, 1.0, true));
  TBevRez& bev = *b.BevRez_p();
  bev.UpDate(-1);
  bev.MMRect = TRectR{-350, 350, 350, -350};  // one pixel per millimetre below
  const int body = 0;
  ASSERT_GT(bev.ObrysStruktury2D.size(), size_t(body));
  ASSERT_FALSE(bev.ObrysStruktury2D[body].empty());
  bev.BEV_RB = TPointR{0, 0};
  // Simulator curves: one visible, one hidden.
  auto drr = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-10, -10}, {10, -10}, {10, 10}, {-10, -10}}}, 1000, 0);
  auto curves = std::make_unique<TVemraList>();
  auto shown = std::make_unique<TSimulKrivka>();
  shown->Krivka = {{-300, 300}, {300, 300}};
  shown->Color = 0x00FF00;
  auto hidden = std::make_unique<TSimulKrivka>();
  hidden->Krivka = {{-300, -300}, {300, -300}};
  hidden->Color = 0xFF00FF;
  hidden->Visible = false;
  curves->Add(std::move(shown));
  curves->Add(std::move(hidden));
  drr->setSimulKrivky_p(std::move(curves));
  b.setDRR_p(std::move(drr));

  const QRgb bodyColour = [&] {
    const TColor c = set.Struktura(body)->Pen.Color;
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }();
  for (bool pseudo : {false, true}) {
    SCOPED_TRACE(pseudo);
    Surface s(840, 840);
    bev.ScalePaintBox(s.x(), TRect{0, 0, 840, 840}, 1, 0, 0);
    error_output::Capture capture;
    bev.Zobrazeni(s.x(), pseudo, 1, false);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    // The body's outline in its own colour, on the outline's first point.
    const auto& outline = pseudo ? bev.ObrysStruktury3D[body] : bev.ObrysStruktury2D[body];
    ASSERT_FALSE(outline.empty());
    const TPoint p0 = s.x().MMnaPixel(outline.front().front());
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near |= s.At(p0.X + dx, p0.Y + dy) == bodyColour;
    EXPECT_TRUE(near);
    EXPECT_GT(s.Count(bodyColour), 50);
    // The dash-dot cross through BEV_RB, far beyond the body, with gaps.
    const TPoint c = s.x().MMnaPixel(TPointR{0, 0});
    int along = 0;
    const int x0 = s.x().MMnaPixel(TPointR{-400, 0}).X + 1, x1 = s.x().MMnaPixel(TPointR{-100, 0}).X;
    for (int x = x0; x < x1; ++x) along += s.Ink(x, c.Y);
    EXPECT_GT(along, (x1 - x0) / 3);
    EXPECT_LT(along, x1 - x0);
    // Only the visible simulator curve.
    const TPoint top = s.x().MMnaPixel(TPointR{100, 300}), bottom = s.x().MMnaPixel(TPointR{100, -300});
    EXPECT_EQ(s.At(top.X, top.Y), qRgb(0, 255, 0));
    EXPECT_EQ(s.At(bottom.X, bottom.Y), kWhite);
  }
  // No curves without ShowBevKrivky.
  Surface s(840, 840);
  bev.ScalePaintBox(s.x(), TRect{0, 0, 840, 840}, 1, 0, 0);
  bev.Zobrazeni(s.x(), false, 0, false);
  const TPoint top = s.x().MMnaPixel(TPointR{100, 300});
  EXPECT_EQ(s.At(top.X, top.Y), kWhite);
}

// For a report the structures take the printer pens of the curve kinds whose ordinals are their
// types' (the body's of KTelo, the simulated isocentre's of KPole), on screen their own colours;
// the collimator-aligned drawing takes the same pens and draws no cross.
TEST_F(BevPictureDrawingBev, ReportDrawingTakesThePrinterPensOfTheStructureTypes) {
  TBeam& b = PlanBeam(0);
  TStructury& set = *study_->Struktury_p();
  set.Add(std::make_unique<TStructura>("ISO", uint8_t(SIsoc), 0x0000FF, 1.0, true));
  set.Struktura(0)->Pen.Color = 0x800080;
  TBevRez& bev = *b.BevRez_p();
  bev.UpDate(-1);
  bev.MMRect = TRectR{-350, 350, 350, -350};
  bev.BEV_RB = TPointR{0, 0};
  auto pen = [](TColor c) { return RPen{c, pmCopy, psSolid, {}, 1}; };
  CommonData->SetPenForCurve(KTelo, 2, pen(0x00FF00));        // printer: green body
  CommonData->SetPenForCurve(KPole, 2, pen(0xFF0000));        // printer: blue cross
  CommonData->SetPenForCurve(KTelo, 1, pen(0x00FFFF));        // display pens are not used
  CommonData->SetPenForCurve(KIsocentrum, 2, pen(0xFFFF00));  // nor the isocentre's by name
  const QRgb own = qRgb(0x80, 0, 0x80), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
  struct Case { bool quickRep, rot; QRgb body, cross; };
  const Case cases[] = {{false, false, own, red}, {true, false, green, blue}, {false, true, own, 0}, {true, true, green, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "QuickRep " << c.quickRep << " Rot_0 " << c.rot);
    Surface s(840, 840);
    OnePixelPerMM(bev, s.x());
    error_output::Capture capture;
    c.rot ? bev.Zobrazeni_Rot_0(s.x(), false, 1, c.quickRep) : bev.Zobrazeni(s.x(), false, 1, c.quickRep);
    EXPECT_EQ(capture.count(), 0) << capture.all();
    EXPECT_GT(s.Count(c.body), 50);
    EXPECT_EQ(s.Count(c.body == own ? green : own), 0);
    EXPECT_EQ(s.Count(qRgb(255, 255, 0)), 0);
    EXPECT_EQ(s.Count(qRgb(0, 255, 255)), 0);
    // The cross beyond the body, along the x axis from -420 to -380 mm.
    int crossInk = 0;
    for (int x = 0; x < 40; ++x) {
      if (!s.Ink(x, 420)) continue;
      ++crossInk;
      EXPECT_EQ(s.At(x, 420), c.cross) << x;
    }
    EXPECT_EQ(crossInk > 0, c.cross != 0);
  }
}

TEST_F(BevPictureDrawingBev, AFailureWritesTheMethodsLineAndKeepsWhatWasDrawn) {
  TBeam& b = PlanBeam(0);
  TBevRez& bev = *b.BevRez_p();
  bev.UpDate(-1);
  study_->Struktury_p()->Add(std::make_unique<TKrivkaObrysu>());  // not a structure
  struct Case { const char* line; bool rot; };
  for (const Case c : {Case{"Class: TBevRez, method: Zobrazeni; Error: ", false},
                       Case{"Class: TBevRez, method: Zobrazeni_Rot_0; Error: ", true}}) {
    SCOPED_TRACE(c.line);
    Surface s(840, 840);
    bev.ScalePaintBox(s.x(), TRect{0, 0, 840, 840}, 1, 0, 0);
    error_output::Capture capture;
    EXPECT_NO_THROW(c.rot ? bev.Zobrazeni_Rot_0(s.x(), false, 1, false) : bev.Zobrazeni(s.x(), false, 1, false));
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.line(0).rfind(c.line, 0), 0u) << capture.line(0);
    EXPECT_GT(s.Inked(), 0);  // the body before it stays drawn
  }
}

// --- Bitmaps ---------------------------------------------------------------------------------------

TEST(BevPictureDrawingBitmaps, FirstRowUppermostAndTransparency) {
  TBevRez bev(nullptr);
  bev.MMRect = TRectR{-350, 350, 350, -350};
  bev.MMRectMlc = TRectR{-100, 100, 100, -100};
  auto img = std::make_unique<QImage>(2, 2, QImage::Format_RGB32);
  img->setPixel(0, 0, qRgb(255, 0, 0));
  img->setPixel(1, 0, qRgb(255, 0, 0));
  img->setPixel(0, 1, qRgb(0, 0, 255));
  img->setPixel(1, 1, qRgb(0, 0, 255));
  bev.setBlckBMP_p(std::make_unique<QImage>(*img));
  bev.setMlcBMP_p(std::move(img));
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    Surface s(840, 840);
    OnePixelPerMM(bev, s.x());
    which ? bev.VykresleniMlcBMP(s.x(), 0) : bev.VykresleniBlckBMP(s.x(), 0);
    EXPECT_TRUE(Reddish(s.At(420, 420 - 50)));  // first row: smallest y, upper half
    EXPECT_TRUE(Bluish(s.At(420, 420 + 50)));
    EXPECT_EQ(s.At(420, 420 - 150), kWhite);
  }
  Surface clear(840, 840, TCanvasKind::Direct2D);
  OnePixelPerMM(bev, clear.x());
  bev.VykresleniBlckBMP(clear.x(), 100);
  EXPECT_EQ(clear.Inked(), 0);
  Surface opaque(840, 840, TCanvasKind::Direct2D);
  OnePixelPerMM(bev, opaque.x());
  bev.VykresleniBlckBMP(opaque.x(), 0);
  EXPECT_TRUE(Reddish(opaque.At(420, 420 - 50)));
  // Without bitmaps nothing happens.
  TBevRez empty(nullptr);
  Surface none(840, 840);
  OnePixelPerMM(bev, none.x());
  empty.VykresleniBlckBMP(none.x(), 0);
  empty.VykresleniMlcBMP(none.x(), 0);
  EXPECT_EQ(none.Inked(), 0);
}

// --- Dose points -----------------------------------------------------------------------------------

TEST_F(BevPictureDrawingBev, DosePointMarkersAndTheShorterList) {
  TBeam& b = PlanBeam(0);
  TBevRez& bev = *b.BevRez_p();
  bev.MMRect = TRectR{-350, 350, 350, -350};
  plan_->DavkoveBody_p()->AddDosePoint(T3DPointR{0, 0, 0}, QStringLiteral("Alpha"));
  plan_->DavkoveBody_p()->AddDosePoint(T3DPointR{10, 0, 0}, QStringLiteral("Beta"));
  plan_->DavkoveBody_p()->AddICRUPoint(T3DPointR{0, 0, 0}, QStringLiteral("ICRU1"));
  bev.BEV_DP = {TPointR{-200, -200}};  // fewer than the plan's list
  bev.BEV_ICRU = TPointR{200, 200};
  {
    Surface s(840, 840);
    OnePixelPerMM(bev, s.x());
    bev.VykresleniDBodu(s.x(), 1, false);
    EXPECT_EQ(s.Inked(), 0);
  }
  Surface s(840, 840);
  OnePixelPerMM(bev, s.x());
  error_output::Capture capture;
  bev.VykresleniDBodu(s.x(), 1, true);
  EXPECT_EQ(capture.count(), 0);
  EXPECT_EQ(s.At(420 - 200, 420 - 200), qRgb(255, 255, 255));  // white centre on a black ring
  bool ring = false;
  for (int d = 1; d < 12; ++d) ring |= s.At(420 - 200 - d, 420 - 200) == qRgb(0, 0, 0);
  EXPECT_TRUE(ring);
  EXPECT_EQ(s.At(420 + 200, 420 + 200), qRgb(255, 255, 0));  // the ICRU point in yellow
  // The initials are written: a point without a name draws less.
  const int named = s.Inked();
  plan_->DavkoveBody_p()->ZiskejDavkovyBod(0)->Nazev.clear();
  Surface u(840, 840);
  OnePixelPerMM(bev, u.x());
  bev.VykresleniDBodu(u.x(), 1, true);
  EXPECT_LT(u.Inked(), named);
  plan_->DavkoveBody_p()->ZiskejDavkovyBod(0)->Nazev = QStringLiteral("Alpha");
  // Nothing drawn for the second point the picture does not hold.
  EXPECT_EQ(s.Inked(), [&] {
    Surface t(840, 840);
    OnePixelPerMM(bev, t.x());
    plan_->DavkoveBody_p()->DelDosePoint(QStringLiteral("Beta"));
    bev.VykresleniDBodu(t.x(), 1, true);
    return t.Inked();
  }());
}

// Markers and labels keep their size and their distance from the point in pixels whatever the
// zoom: drawn at zoom z onto a canvas of z pixels per millimetre, with the points at 1/z of their
// distance from the centre, the picture is the one of zoom 1 at one pixel per millimetre.
TEST_F(BevPictureDrawingBev, DosePointLabelsKeepTheirPixelOffsetsAtEveryZoom) {
  TBeam& b = PlanBeam(0);
  TBevRez& bev = *b.BevRez_p();
  bev.MMRect = TRectR{-350, 350, 350, -350};
  plan_->DavkoveBody_p()->AddDosePoint(T3DPointR{0, 0, 0}, QStringLiteral("Alpha"));
  plan_->DavkoveBody_p()->AddICRUPoint(T3DPointR{0, 0, 0}, QStringLiteral("ICRU1"));
  auto draw = [&](double zoom) {
    bev.BEV_DP = {TPointR{-100 / zoom, -100 / zoom}};
    bev.BEV_ICRU = TPointR{100 / zoom, 100 / zoom};
    Surface s(840, 840);
    bev.ScalePaintBox(s.x(), TRect{0, 0, 840, 840}, zoom, 0, 0);
    bev.VykresleniDBodu(s.x(), zoom, true);
    return s.Done().copy();
  };
  const QImage one = draw(1);
  // The labels stand right of their markers: ink beyond the markers' rings.
  auto inkRightOf = [](const QImage& img, int x0, int y) {
    int n = 0;
    for (int yy = y - 12; yy <= y + 12; ++yy)
      for (int x = x0; x < x0 + 30; ++x) n += img.pixel(x, yy) != kWhite;
    return n;
  };
  EXPECT_GT(inkRightOf(one, 320 + 5, 320), 0);
  EXPECT_GT(inkRightOf(one, 520 + 5, 520), 0);
  for (double zoom : {2.0, 0.5}) {
    SCOPED_TRACE(zoom);
    EXPECT_TRUE(draw(zoom) == one);
  }
}

// --- Patient-side labels ----------------------------------------------------------------------------

TEST_F(BevPictureDrawingBev, SideLabelsByPositionAndAngles) {
  TBeam& b = PlanBeam(0);
  const TBevRez& bev = *b.BevRez_p();
  struct Case { int position; double gantry, table; int left, up; };
  const Case cases[] = {
      {HFS, 0, 0, 2, 3},       {HFS, 45, 0, 0, 3},      {HFS, 0, 45, 0, 0},     {HFS, 359.5, 0, 2, 3},
      {HFS, 30, 0, 0, 3},      {HFS, 45, 90, 2002, 0},  {HFS, 45, 180, 0, 2002}, {HFS, 45, 270, 3, 0},
      {FFS, 45, 0, 0, 2002},   {FFS, 45, 90, 3, 0},     {FFS, 45, 180, 0, 3},   {FFS, 45, 270, 2002, 0},
      {HFS, 90, 90, 16, 2},    {HFP, 180, 270, 2002, 2}, {FFS, 270, 180, 17, 3}, {FFP, 90, 0, 17, 2002},
      {HFDR, 0, 90, 2002, 16}, {HFDL, 270, 180, 1, 2002}, {FFDR, 180, 270, 3, 16}, {FFDL, 90, 0, 2, 2002},
      {HFS, -90, 0, 17, 3},    {unknown, 0, 0, 0, 0},   {unsupported, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2 %3").arg(c.position).arg(c.gantry).arg(c.table).toStdString());
    b.Uhel.PocG = c.gantry * kDeg;
    b.Uhel.PocStul = c.table * kDeg;
    QString left = "x", up = "x";
    bev.StranyPacienta(c.position, 0, left, up);
    EXPECT_EQ(left, c.left ? LanguageText(c.left) : QString());
    EXPECT_EQ(up, c.up ? LanguageText(c.up) : QString());
  }
}

}  // namespace
