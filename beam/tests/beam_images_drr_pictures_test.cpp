// The DRR's pictures and the matrix an RT Image carries, and the beam's-eye view's text block and
// cursor analysis.
// CTest label: drr
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/accessories.h"
#include "core/canvas.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/current_patient.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/patient_registry.h"
#include "core/tests/paint_surface.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "machines/blocks.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using paint_surface::Surface;

constexpr double kDeg = std::numbers::pi / 180;

// --- The burnt-in matrix ---------------------------------------------------------------------

constexpr uint16_t kMax = 1000;

// A beam on unit X06 of the machine, central point at the origin and exit point 100 mm below
// it: the picture plane lies 1100 mm from the source, F_pole = F_bloky = 1.1.
std::unique_ptr<TBeam> BurnBeam(TXOzarovac& machine, bool mlc, double collimator) {
  auto b = beam_mlc_test::FreeBeam(machine);
  if (!mlc) b->MLeaf.reset();
  b->BodCP = {0, 0, 0};
  b->BodVystupuCP[0] = {0, -100, 0};
  b->Kolimace.Uhel = collimator * kDeg;
  return b;
}

// A DRR over -300.5 .. 299.5 mm (whole millimetres are pixel centres) of value 100, with one
// pixel at the maximum.
std::unique_ptr<TDRR> BurnDrr() {
  auto d = std::make_unique<TDRR>(D2ArrayOfRPoints{{{-300.5, -300.5}, {299.5, -300.5}, {299.5, 299.5}, {-300.5, 299.5}}},
                                  1500, 0);
  for (auto& row : d->CTMatice->Matice_p()) std::fill(row.begin(), row.end(), uint16_t(100));
  d->CTMatice->SetValueOfMatrix(0, 0, kMax);
  return d;
}

// The point p turned clockwise by a (the picture plane's sense of the collimator angle).
TPointR Turn(double a, TPointR p) {
  return {p.X * std::cos(a) + p.Y * std::sin(a), -p.X * std::sin(a) + p.Y * std::cos(a)};
}

// The largest value within one pixel of p: a burnt line may fall on either side of a boundary.
uint16_t Near(const TCTMaticeObjekt& m, TPointR p) {
  uint16_t v = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) v = std::max(v, m.GetValueOfMatrix(TPointR{p.X + dx, p.Y + dy}));
  return v;
}

TEST(BeamImagesDrrPicturesBurntMatrix, FieldAxesAndGraticuleTurnedByTheCollimator) {
  auto machine = default_linacs::OstrelHD();
  for (double collimator : {0.0, 30.0}) {
    SCOPED_TRACE(collimator);
    auto beam = BurnBeam(*machine, false, collimator);
    beam->Kolimace.Rozmer = {50, 70, 40, 60};  // X1, X2, Y1, Y2
    auto drr = BurnDrr();
    const auto before = drr->CTMatice->Copy();
    auto m = drr->VytvoreniDCMMatice(nullptr, beam.get(), QString());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(drr->CTMatice->Matice_p(), before->Matice_p());  // the DRR itself is not burnt
    const double a = collimator * kDeg, F = 1.1;
    auto at = [&](double x, double y) { return Near(*m, Turn(a, {x, y})); };
    // The four jaw sides: x from -X1 to X2, y from -Y2 to Y1, scaled.
    EXPECT_EQ(at(-50 * F, 10), kMax);
    EXPECT_EQ(at(70 * F, -25), kMax);
    EXPECT_EQ(at(20, 40 * F), kMax);
    EXPECT_EQ(at(-20, -60 * F), kMax);
    // The axes run 200 mm (scaled) each way.
    EXPECT_EQ(at(190 * F, 0), kMax);
    EXPECT_EQ(at(0, -190 * F), kMax);
    EXPECT_EQ(at(0, 215 * F), 100);
    // Ticks every 10 mm (scaled); 20 mm long every 50 mm, 10 mm otherwise, whatever the scale.
    EXPECT_EQ(at(-200 * F, 9), kMax);   // k = 0
    EXPECT_EQ(at(-200 * F, 13), 100);
    EXPECT_EQ(at(-150 * F, 9), kMax);   // k = 5
    EXPECT_EQ(at(-190 * F, 4), kMax);   // k = 1
    EXPECT_EQ(at(-190 * F, 7), 100);
    EXPECT_EQ(at(-195 * F, 4), 100);    // between ticks
    EXPECT_EQ(at(9, 100 * F), kMax);    // k = 30 on the y axis
    EXPECT_EQ(at(4, 110 * F), kMax);    // k = 31
    EXPECT_EQ(at(7, 110 * F), 100);
    // Nothing else: far from every line.
    EXPECT_EQ(at(30, 20), 100);
  }
}

TEST(BeamImagesDrrPicturesBurntMatrix, TheMlcOutlineReplacesTheJawSides) {
  auto machine = default_linacs::OstrelHD();
  auto beam = BurnBeam(*machine, true, 0);
  beam->Kolimace.Rozmer = {50, 50, 50, 50};
  ASSERT_TRUE(beam->MLeaf);
  for (auto& bank : beam->MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 30.0);
  auto drr = BurnDrr();
  auto m = drr->VytvoreniDCMMatice(nullptr, beam.get(), QString());
  const double F = 1.1;
  EXPECT_EQ(Near(*m, {30 * F, 20}), kMax);   // leaf tips at 30 mm
  EXPECT_EQ(Near(*m, {-30 * F, -20}), kMax);
  EXPECT_EQ(Near(*m, {50 * F, 20}), 100);    // no jaw side
}

TEST(BeamImagesDrrPicturesBurntMatrix, BlocksAtTheMaximumNamedStructuresAtHalfOfIt) {
  auto machine = default_linacs::OstrelHD();
  auto beam = BurnBeam(*machine, false, 30);
  auto blocks = std::make_unique<TBlocks>();
  auto blok = std::make_unique<TBlok>();
  blok->Hranice = {{100, 100}, {140, 100}, {140, 140}, {100, 140}, {100, 100}};
  blocks->AddBlok(std::move(blok));
  beam->setBlocks_p(std::move(blocks));
  TCTStudy study;
  TStructury& set = *study.Struktury_p();
  set.Add(std::make_unique<TStructura>(QStringLiteral("PTV"), uint8_t(ROI), TColor(0), 1.0, true));
  set.Add(std::make_unique<TStructura>(QStringLiteral("Lung"), uint8_t(ROI), TColor(0), 0.3, true));
  ASSERT_EQ(set.Count(), 3);
  auto bev = std::make_unique<TBevRez>(beam.get());
  bev->CTS = &study;
  bev->ObrysStruktury2D = {{}, {{{-150, -150}, {-110, -150}, {-110, -110}, {-150, -110}, {-150, -150}}},
                           {{{150, -150}, {190, -150}, {190, -110}, {150, -110}, {150, -150}}}};
  beam->setBevRez_p(std::move(bev));
  const double a = 30 * kDeg, F = 1.1;
  const TPointR block = Turn(a, {120 * F, 100 * F});   // the block's lower side, scaled and turned
  const TPointR ptv{-130, -150}, lung{170, -150};       // structures are not scaled or turned
  struct Case {
    const char* list;
    uint16_t block, ptv, lung;
  };
  const Case cases[] = {
      {"PTV;;Lung", 100, kMax / 2, 100},         // processing ends at the empty field
      {"@vypalit_bloky@;PTV", kMax, kMax / 2, 100},
      {"Lung;Nowhere", 100, 100, kMax / 2},     // an unknown name burns nothing
      {"lung", 100, 100, kMax / 2},              // names compare without letter case
      {"", 100, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    auto drr = BurnDrr();
    auto m = drr->VytvoreniDCMMatice(nullptr, beam.get(), QString::fromLatin1(c.list));
    EXPECT_EQ(Near(*m, block), c.block);
    EXPECT_EQ(Near(*m, ptv), c.ptv);
    EXPECT_EQ(Near(*m, lung), c.lung);
  }
  // The couch angle turns the structure outlines.
  beam->setPocStul_p(90 * kDeg);
  auto drr = BurnDrr();
  auto m = drr->VytvoreniDCMMatice(nullptr, beam.get(), QStringLiteral("PTV"));
  EXPECT_EQ(Near(*m, Turn(90 * kDeg, ptv)), kMax / 2);
  EXPECT_EQ(Near(*m, ptv), 100);
}

TEST(BeamImagesDrrPicturesBurntMatrix, ErrorsPassToTheCaller) {
  auto machine = default_linacs::OstrelHD();
  auto beam = BurnBeam(*machine, false, 0);
  TDRR none;
  EXPECT_THROW(none.VytvoreniDCMMatice(nullptr, beam.get(), QString()), std::exception);
  auto drr = BurnDrr();
  EXPECT_THROW(drr->VytvoreniDCMMatice(nullptr, nullptr, QString()), std::exception);
  TBeam noUnit;  // no unit: no scale into the picture plane, no made-up one
  error_output::Capture lines;
  EXPECT_THROW(drr->VytvoreniDCMMatice(nullptr, &noUnit, QString()), std::exception);
  EXPECT_EQ(lines.count(), 1);  // the scale factors' own line
}

// --- The DRR's pictures ---------------------------------------------------------------------------

// A 4 x 2 DRR over x 0..4, y 0..2: the bottom row 0 (background), the top row at its maximum.
std::unique_ptr<TDRR> TinyDrr() {
  auto d = std::make_unique<TDRR>(D2ArrayOfRPoints{{{0, 0}, {4, 0}, {4, 2}, {0, 2}}}, 1000, 0);
  for (int j = 0; j < 4; ++j) d->CTMatice->SetValueOfMatrix(1, j, 1000);
  d->SetCTOkno(TCTWindow{pozitiv, {}, 0, 1000});
  return d;
}

TEST(BeamImagesDrrPictures, DrawingOpacityFollowsTheTransparency) {
  auto drr = TinyDrr();
  struct Case {
    double transparency;
    int grey;  // the black row drawn over white
  };
  const Case cases[] = {{0, 0}, {50, 127}, {100, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transparency);
    Surface s(80, 80, TCanvasKind::Direct2D);  // the canvas that draws with opacity
    s.x().NastavTransformaci(TRectR{0, 2, 4, 0}, TRect{0, 20, 80, 60});
    drr->Vykresleni(s.x(), c.transparency);
    // As the simulator image draws: the mirrored copy's picture over the matrix's own extent,
    // which puts row 0 (black) into the upper half. Probed away from the smoothed middle.
    EXPECT_NEAR(qGray(s.At(40, 22)), c.grey, 1);
    EXPECT_EQ(qGray(s.At(40, 58)), 255);
    EXPECT_EQ(qGray(s.At(40, 10)), 255);  // nothing beyond the extent
  }
  TDRR none;
  Surface s(10, 10);
  none.Vykresleni(s.x(), 0);
  EXPECT_TRUE(s.Untouched());
}

TEST(BeamImagesDrrPictures, PrintingShowsTheBackgroundWhiteAndMirrored) {
  auto drr = TinyDrr();
  drr->CTMatice->SetValueOfMatrix(0, 0, 500);
  Surface s(40, 20);
  s.x().NastavTransformaci(TRectR{0, 2, 4, 0}, TRect{0, 0, 40, 20});
  drr->VytisteniQR(s.x());
  // Background (0 in row 0) prints as 10000: beyond the window, white. Row 0 is printed at the
  // bottom, the grey pixel stays in the left column, the bright row (1000) is white.
  EXPECT_NEAR(qGray(s.At(5, 15)), 128, 1);
  EXPECT_EQ(qGray(s.At(25, 15)), 255);
  EXPECT_EQ(qGray(s.At(5, 5)), 255);
  EXPECT_EQ(s.Count(qRgb(0, 0, 0)), 0);
  EXPECT_EQ(drr->CTMatice->GetValueOfMatrix(0, 1), 0);  // the DRR itself unchanged
}

TEST(BeamImagesDrrPictures, ExportPictureIsBlackAndTwiceTheMatrix) {
  auto drr = TinyDrr();
  auto img = drr->ExportTBitmap();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size(), QSize(8, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(img->pixel(x, y) & 0xFFFFFF, 0u);
  EXPECT_EQ(TDRR().ExportTBitmap(), nullptr);
}

// --- The text block ----------------------------------------------------------------------------

// A paint device that records every text drawn on it: the text, its top-left pixel (the baseline
// less the ascent of the font drawn), the font and the colour.
struct Written {
  QString text;
  int x, y;
  QFont font;
  QRgb colour;
};

class TextRecorder : public QPaintEngine {
 public:
  std::vector<Written> lines;
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}  // a text's background
  void drawRects(const QRectF*, int) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QFontMetrics metrics(painter()->font(), painter()->device());
    lines.push_back({item.text(), int(std::lround(p.x())), int(std::lround(p.y())) - metrics.ascent(), painter()->font(),
                     painter()->pen().color().rgb()});
  }
  Type type() const override { return QPaintEngine::User; }
};

class RecordingDevice : public QPaintDevice {
 public:
  TextRecorder engine;
  QPaintEngine* paintEngine() const override { return const_cast<TextRecorder*>(&engine); }
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: case PdmHeight: return 1000;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
      case PdmDepth: return 32;
      case PdmNumColors: return 0;
      default: return 1000;
    }
  }
};

std::vector<Written> WriteBlock(const TBeam& b, int32_t device, bool colourForBlack, double kf = 1, int32_t dm = 1) {
  paint_surface::EnsureGuiApplication();
  RecordingDevice dev;
  {
    QPainter painter(&dev);
    TPaintCanvas plain(painter, TCanvasKind::GDI);
    TXCanvas x(plain);
    b.TiskParamBEV(x, nullptr, 1000, 1, kf, dm, QStringLiteral("mm"), colourForBlack, QStringLiteral("Plan A"), device);
  }
  return dev.engine.lines;
}

class BeamImagesDrrPicturesTextBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    CommonData->setDepartment(QStringLiteral("Fyzika"));
    paint_surface::UseTestFont(*CommonData);
    // Fonts of different sizes, so that each position shows which font it came from.
    const std::pair<TypyPismen, int32_t> sizes[] = {{Pracoviste, 12}, {Datum, 9}, {Jmeno, 11}, {ObText, 8}};
    for (auto [kind, size] : sizes)
      for (int32_t device : {0, 1, 2}) {
        RFont f;
        CommonData->GetFont(kind, device, f);
        f.Size = size;
        f.Color = 0x00FF00;
        CommonData->SetFont(kind, device, f);
      }
    vemra_clock::SetSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 30)); });
    machine_ = default_linacs::OstrelHD();
  }
  void TearDown() override {
    vemra_clock::SetSource({});
    SetCurrentPatient(nullptr);
    CommonData = std::move(saved_);
  }
  std::unique_ptr<TBeam> Beam(TClona jaws, int norma, TRozmeryPole r) {
    machine_->Norma = norma;
    machine_->Svazek(0)->setClona_p(jaws);
    auto b = beam_mlc_test::FreeBeam(*machine_, 0, r);
    b->setCislo_p(3);
    b->setNazev_p(QStringLiteral("AP"));
    b->Kolimace.Uhel = 15 * kDeg;
    b->setPocG_p(90 * kDeg);
    return b;
  }
  std::unique_ptr<TXOzarovac> machine_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

QString N(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

TEST_F(BeamImagesDrrPicturesTextBlock, LinesByJawKind) {
  const QString jd = QStringLiteral(" mm");
  struct Case {
    const char* what;
    TClona jaws;
    int norma;
    TRozmeryPole r;
    std::vector<QString> jawLines;
  };
  const Case cases[] = {
      {"symmetric", symetricka, 0, {50, 50, 40, 40}, {"X: " + N(100, 1) + jd, "Y: " + N(80, 1) + jd}},
      {"X asymmetric", X_asymetricka, 0, {30, 70, 40, 40},
       {"X1: " + N(30, 1) + jd, "X2: " + N(70, 1) + jd, "Y: " + N(80, 1) + jd, "Offs X: " + N(20, 1) + jd}},
      {"X asymmetric, Norma 1", X_asymetricka, 1, {30, 70, 40, 40},
       {"X1: " + N(-30, 1) + jd, "X2: " + N(70, 1) + jd, "Y: " + N(80, 1) + jd, "Offs X: " + N(20, 1) + jd}},
      {"all asymmetric", asymetricka, 0, {30, 70, 45, 25},
       {"X1: " + N(30, 1) + jd, "X2: " + N(70, 1) + jd, "Y1: " + N(45, 1) + jd, "Y2: " + N(25, 1) + jd,
        "Offs X: " + N(20, 1) + jd, "Offs Y: " + N(-10, 1) + jd}},
      {"applicators", tubusy, 0, {30, 70, 40, 40}, {"Offs X: " + N(20, 1) + jd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Beam(c.jaws, c.norma, c.r);
    const auto lines = WriteBlock(*b, 1, false);
    std::vector<QString> expected = {LanguageText(768) + " Fyzika",
                                     LanguageText(769) + " " + QLocale().toString(QDate(2026, 3, 14), QLocale::ShortFormat),
                                     LanguageText(771) + "     ", "Plan A", LanguageText(133) + ": 3. AP",
                                     LanguageText(1072) + ":"};
    expected.insert(expected.end(), c.jawLines.begin(), c.jawLines.end());
    expected.push_back(LanguageText(777) + ": " + N(15, 1));
    expected.push_back(LanguageText(602) + ": " + N(90, 1));
    expected.push_back(LanguageText(778) + ": " + N(1000, 1) + jd);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, expected[i]) << i;
  }
}

TEST_F(BeamImagesDrrPicturesTextBlock, PositionsAndColours) {
  auto b = Beam(X_asymetricka, 0, {30, 70, 40, 40});
  const auto lines = WriteBlock(*b, 1, false);
  ASSERT_EQ(lines.size(), 13u);
  RFont f;
  CommonData->GetFont(Datum, 1, f);
  const int dateX = f.Size * int(lines[0].text.size()) + 10;
  CommonData->GetFont(Jmeno, 1, f);
  const int nameY = 2 + f.Size + 5;
  CommonData->GetFont(ObText, 1, f);
  const int L = f.Size + 5;
  // Glyph heights at 96 pixels per inch of the settings' 12, 9, 11 and 8 points.
  const int department = 16, date = 12, name = 15, text = 11;
  struct Pos { int x, y, pixels; QRgb colour; };
  const QRgb pink = qRgb(255, 221, 221), yellow = qRgb(255, 255, 0), green = qRgb(204, 255, 204);
  const Pos expected[] = {
      {0, 2, department, pink}, {dateX, 2, date, yellow}, {0, nameY, name, green}, {0, nameY + L, text, green},
      {0, nameY + 2 * L, text, green}, {5, nameY + 3 * L, text, green}, {10, nameY + 4 * L, text, green},
      {10, nameY + 5 * L, text, green}, {10, nameY + 6 * L, text, green},
      {10, nameY + 8 * L, text, green},  // one empty line below the jaws
      {5, nameY + 9 * L, text, green}, {5, nameY + 10 * L, text, green}, {0, nameY + 11 * L, text, green}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].font.family(), paint_surface::TestFontFamily());
    EXPECT_EQ(lines[i].font.pixelSize(), expected[i].pixels);
    EXPECT_EQ(lines[i].x, expected[i].x);
    EXPECT_EQ(lines[i].y, expected[i].y);
    EXPECT_EQ(lines[i].colour, expected[i].colour);
  }
  // The display colour whatever the settings' font colour; on a real surface too.
  RFont red;
  CommonData->GetFont(Pracoviste, 1, red);
  red.Color = 0x0000FF;
  CommonData->SetFont(Pracoviste, 1, red);
  EXPECT_EQ(WriteBlock(*b, 1, false)[0].colour, pink);
  Surface s(400, 300);
  b->TiskParamBEV(s.x(), nullptr, 1000, 1, 1, 1, QStringLiteral("mm"), false, QStringLiteral("Plan A"), 1);
  EXPECT_GT(s.Count(pink), 0);
}

TEST_F(BeamImagesDrrPicturesTextBlock, PrinterColoursAndAccents) {
  auto b = Beam(symetricka, 0, {50, 50, 50, 50});
  for (TypyPismen kind : {Pracoviste, Datum, Jmeno, ObText}) {
    RFont f;
    CommonData->GetFont(kind, 2, f);
    f.Color = 0;
    CommonData->SetFont(kind, 2, f);
  }
  CommonData->setDepartment(QStringLiteral("Fyzikální oddělení"));
  const QRgb orange = qRgb(255, 120, 0);
  EXPECT_EQ(WriteBlock(*b, 2, true)[0].colour, orange);
  EXPECT_EQ(WriteBlock(*b, 2, true)[6].colour, orange);
  EXPECT_EQ(WriteBlock(*b, 2, false)[0].colour, qRgb(0, 0, 0));
  // Accents go only on device 0.
  EXPECT_TRUE(WriteBlock(*b, 2, false)[0].text.endsWith(QStringLiteral("Fyzikální oddělení")));
  EXPECT_TRUE(WriteBlock(*b, 1, false)[0].text.endsWith(QStringLiteral("Fyzikální oddělení")));
  EXPECT_TRUE(WriteBlock(*b, 0, false)[0].text.endsWith(QStringLiteral("Fyzikalni oddeleni")));
}

TEST_F(BeamImagesDrrPicturesTextBlock, TheCurrentPatientAndNumbersInTheLengthUnit) {
  auto b = Beam(symetricka, 0, {50, 50, 50, 50});
  TDataPacienta patient;
  patient.setTitul_p(QStringLiteral("Ing."));
  patient.setPrijmeni_p(QStringLiteral("Novak"));
  patient.setJmeno_p(QStringLiteral("Jan"));
  patient.setID_p(QStringLiteral("123"));
  SetCurrentPatient(&patient);
  const auto lines = WriteBlock(*b, 1, false, 0.1, 2);
  EXPECT_EQ(lines[2].text, LanguageText(771) + " Ing. Novak Jan  123");
  EXPECT_EQ(lines[6].text, "X: " + N(10, 2) + " mm");
  EXPECT_EQ(lines.back().text, LanguageText(778) + ": " + N(100, 1) + " mm");
}

// --- Cursor analysis ---------------------------------------------------------------------------

TEST(BeamImagesDrrPicturesCursor, CentreToleranceFollowsTheZoomAndEdgesWin) {
  auto machine = default_linacs::OstrelHD();
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {50, 50, 50, 50});
  TPeticeBoduReal corners;
  TCtvericeBoduReal cross;
  b->BevFieldPoints(-1, 1, 0, corners, cross);
  struct Case {
    double zoom;
    TPointR mouse;
    bool centre, edge;
    TCursor cursor;
  };
  const Case cases[] = {
      {1, {5, 0}, true, false, -22},
      {1, {0, -6.9}, true, false, -22},
      {1, {10, 0}, false, false, 0},
      {0.5, {10, 0}, true, false, -22},   // tolerance 14 mm
      {0.5, {0, 13.9}, true, false, -22},
      {0.5, {15, 0}, false, false, 0},
      {1, {49, 10}, false, true, 0},      // on the X2 edge (cursor as the edge test gives it)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " at " << c.mouse.X << "," << c.mouse.Y);
    bool centre = false, edge = false, leaf = true;
    TPointR hrana{};
    TPoint lamela{};
    const TCursor cursor = b->AnalyzaPolohyKursoruBev(-1, 1, c.zoom, false, corners, c.mouse, centre, edge, hrana, leaf, lamela);
    EXPECT_EQ(centre, c.centre);
    EXPECT_EQ(edge, c.edge);
    EXPECT_FALSE(leaf);
    if (!c.edge) {
      EXPECT_EQ(cursor, c.cursor);
    } else {
      bool e2 = false;
      TPointR h2{};
      EXPECT_EQ(cursor, b->CursorAtBevFieldEdge(false, 3, 1, corners, c.mouse, e2, h2));
      EXPECT_EQ(hrana, h2);
    }
  }
  // An edge hit wins over the centre: a field so small that its edges lie within the centre's reach.
  b->Kolimace.Rozmer = {4, 4, 4, 4};
  b->BevFieldPoints(-1, 1, 0, corners, cross);
  bool centre = false, edge = false, leaf = false;
  TPointR hrana{};
  TPoint lamela{};
  b->AnalyzaPolohyKursoruBev(-1, 1, 1, false, corners, TPointR{4, 0}, centre, edge, hrana, leaf, lamela);
  EXPECT_TRUE(edge);
  EXPECT_FALSE(centre);
}

}  // namespace
