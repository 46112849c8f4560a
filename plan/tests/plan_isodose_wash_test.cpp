// Colour-washed dose pictures: the slice over its image (the plan's levels or given ones), the
// beam plane over the radiograph, and the filled isodose bands; the failures of each.
// CTest label: isodoses
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"
#include "plan/tests/plot_isodose_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>

namespace {

using plot_isodose::Grey;
using plot_isodose::Level;
using plot_isodose::Rgb;

// Linear over the grid, so the plane's bilinear values are the ramp itself; no whole-millimetre
// point of the z = 5 or y = 10 planes lies on a whole percent.
double Ramp(const T3DPointR& P) { return 0.5013 + 0.01 * P.x + 0.002 * P.y + 0.004 * P.z; }

// Where a plane of the grid reads a dose: its bilinear read-out carries the edge cells one step
// beyond the first and last nodes (linearly, which leaves a linear dose exact).
bool OnPlane(const T3DPointR& P) { return std::fabs(P.x) < 25 && std::fabs(P.y) < 65 && std::fabs(P.z) < 25; }

class PlanIsodoseWash : public plot_isodose::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    FillGrid(Ramp);
    SetLevels({{30, true, 0x0000FF}, {50, false, 0x00FF00}, {60, true, 0x00C0C0}, {70, true, 0xFF0000}});
  }

  // The picture the slice colour wash must give, pixel by pixel from the ramp and the levels.
  // `lowest` (percent) and `levels` stand for the form with given parameters.
  QImage Expected(const TCTRez& slice, TypMatice TM, bool verification, bool colorWash,
                  const TParametryZobrazeniIsodos& levels, double lowest) {
    const TRectR r = slice.RectMM();
    const TViewMatrix image = slice.GetCTMatici(TM);
    const int w = int(std::lround(std::fabs(r.Right - r.Left))) + 1, h = int(std::lround(std::fabs(r.Top - r.Bottom))) + 1;
    QImage out(w, h, QImage::Format_RGB888);
    const double s = slice.Souradnice_p();
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const double x = r.Left + j;
        T3DPointR P;
        switch (slice.TypeOfSlice()) {
          case sagitalni: P = {s, r.Top - i, x}; break;
          case frontalni: P = {x, s, r.Bottom + i}; break;
          default: P = {x, r.Top - i, s};
        }
        const uint16_t e = study_->ModelTela_p()->RelElHust_1000(P);
        const double dose = OnPlane(P) ? Ramp(P) : 0;
        TColor c = -1;
        if (e > 0 && e < 20000 && dose > 0 && dose * 100 > lowest) c = levels.BarvaDavky(dose * 100, colorWash);
        QRgb px;
        if (c >= 1) {
          px = Rgb(c);
        } else {
          px = Grey(verification ? 0 : image->GetOdstinSedi(TPointR{x, r.Top - i}));
        }
        out.setPixel(j, i, px);
      }
    return out;
  }

  static int Differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  }
};

TEST_F(PlanIsodoseWash, SliceWashFollowsTheRampOnEachSliceKind) {
  struct Case {
    const char* name;
    TypRoviny kind;
    double s;
    TRectR rect;
  };
  const Case slices[] = {
      {"transverse", transverzalni, 5, TRectR{-40, 100, 40, -100}},
      {"sagittal", sagitalni, 5, TRectR{-30, 100, 30, -100}},
      // Asymmetric in z: an unmirrored or doubly mirrored plane shows.
      {"frontal", frontalni, 10, TRectR{-40, 35, 40, -25}},
  };
  struct Mode {
    bool verification, colorWash;
  };
  const Mode modes[] = {{false, false}, {false, true}, {true, false}};
  for (const Case& c : slices) {
    auto slice = SliceWithImage(c.kind, c.s, c.rect);
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(c.name) + (m.verification ? " verification" : "") + (m.colorWash ? " wash" : " bands"));
      TMaxDose M;
      const QImage img = plan_->IsodosniPlochy(*slice, CTraw_T, M, m.verification, m.colorWash);
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(img.format(), QImage::Format_RGB888);
      EXPECT_EQ(img.width(), std::lround(c.rect.Right - c.rect.Left) + 1);
      EXPECT_EQ(img.height(), std::lround(c.rect.Top - c.rect.Bottom) + 1);
      EXPECT_EQ(Differences(img, Expected(*slice, CTraw_T, m.verification, m.colorWash, *plan_->ParamZobIsodos,
                                          -INFINITY)),
                0);
      // The maximum as the lines report it: mirrored only on the frontal slice.
      EXPECT_EQ(M.P, (c.kind == frontalni ? TPointR{20, 10 - 20} : TPointR{20, 60}));
    }
  }
}

TEST_F(PlanIsodoseWash, MarkedOrEmptyBodyVoxelsShowTheImageThoughThePlaneHoldsDose) {
  TCTRez& slice = *study_->Rez(6);  // z = 5, the phantom's own image
  ASSERT_EQ(slice.Souradnice_p(), 5);
  const TPointR outside{7, 33}, bolus{-12, -41};
  MarkBodyVoxel({outside.X, outside.Y, 5}, 0);
  MarkBodyVoxel({bolus.X, bolus.Y, 5}, 20500);
  const auto plane = plan_->_2D_DoseField(slice);
  ASSERT_NE(plane, nullptr);
  const TRectR r = slice.RectMM();
  const TViewMatrix image = slice.GetCTMatici(CTraw_T);
  for (const bool verification : {false, true}) {
    SCOPED_TRACE(verification);
    TMaxDose M;
    const QImage img = plan_->IsodosniPlochy(slice, CTraw_T, M, verification, false);
    ASSERT_FALSE(img.isNull());
    for (const TPointR& p : {outside, bolus}) {
      ASSERT_GT(plane->GetDose(p), 0.3) << "the plane holds a coloured dose there";
      const int j = int(p.X - r.Left), i = int(r.Top - p.Y);
      EXPECT_EQ(img.pixel(j, i), Grey(verification ? 0 : image->GetOdstinSedi(p)));
      EXPECT_NE(img.pixel(j + 5, i), img.pixel(j, i)) << "the neighbourhood is coloured";
    }
  }
}

TEST_F(PlanIsodoseWash, GivenLevelsColourOnlyAboveTheirLowest) {
  // The plan's own levels would colour everything from 30 %; the given ones start at 60 % with
  // other colours, and a pixel without colour always shows the image.
  TParametryZobrazeniIsodos given;
  given.setIsodosy_x100(plot_isodose::MakeLevels({{60, true, 0x123456}, {65, true, 0x00AA00}, {80, true, 0x0000AA}}));
  for (const TypRoviny kind : {transverzalni, frontalni}) {
    SCOPED_TRACE(int(kind));
    auto slice = kind == frontalni ? SliceWithImage(frontalni, 10, TRectR{-40, 35, 40, -25})
                                   : SliceWithImage(transverzalni, 5, TRectR{-40, 100, 40, -100});
    for (const bool colorWash : {false, true}) {
      TMaxDose M;
      const QImage img = plan_->IsodosniPlochy(*slice, CTraw_T, given, M, colorWash);
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(Differences(img, Expected(*slice, CTraw_T, false, colorWash, given, 60)), 0);
    }
  }
  // A dose of 55 % lies in the plan's coloured band but below the given lowest level.
  auto slice = SliceWithImage(transverzalni, 5, TRectR{-40, 100, 40, -100});
  TMaxDose M;
  const QImage img = plan_->IsodosniPlochy(*slice, CTraw_T, given, M, false);
  const TPointR p{1, 10};  // 50.13 + 1 + 2 + 2 = 55.13 %
  EXPECT_EQ(img.pixel(int(p.X + 40), int(100 - p.Y)), Grey(slice->GetCTMatici(CTraw_T)->GetOdstinSedi(p)));
}

// Every slice routine on a plane without positive dose, and on a plan whose plane cannot be made.
TEST_F(PlanIsodoseWash, NoPositiveDoseAndNoPlaneGiveNoPicture) {
  TCTRez& slice = *study_->Rez(6);
  TParametryZobrazeniIsodos given;
  given.setIsodosy_x100(plot_isodose::MakeLevels({{60, true, 0x123456}}));
  using Routine = std::function<QImage(TMaxDose&)>;
  const std::pair<const char*, Routine> routines[] = {
      {"wash", [&](TMaxDose& M) { return plan_->IsodosniPlochy(slice, CTraw_T, M, false, true); }},
      {"given levels", [&](TMaxDose& M) { return plan_->IsodosniPlochy(slice, CTraw_T, given, M, true); }},
      {"bands", [&](TMaxDose& M) { return plan_->IsodosniPlochy_B(slice, CTraw_T, M, false); }},
  };
  FillGrid([](const T3DPointR&) { return 0.0; });
  for (const auto& [name, routine] : routines) {
    SCOPED_TRACE(name);
    error_output::Capture cap;
    TMaxDose M{{1, 1}, 7};
    EXPECT_TRUE(routine(M).isNull());
    EXPECT_EQ(M.D, 0);
    EXPECT_EQ(M.P, NoPointR);
    EXPECT_EQ(cap.count(), 0);
  }
  plan_->UvolniVoxelField();
  for (const auto& [name, routine] : routines) {
    SCOPED_TRACE(name);
    error_output::Capture cap;
    TMaxDose M{{1, 1}, 7};
    EXPECT_TRUE(routine(M).isNull());
    EXPECT_EQ(M.D, -1);
    EXPECT_EQ(M.P, NoPointR);
    ASSERT_GE(cap.count(), 1);
    EXPECT_EQ(cap.line(cap.count() - 1),
              "Class: TOzarovaciPlan, method IsodosniPlochy; Error: Calculation of field T2D_DoseField fault !");
  }
}

TEST_F(PlanIsodoseWash, MissingImageOrBodyModelIsAnErrorWithoutPicture) {
  TCTRez& slice = *study_->Rez(6);
  struct Case {
    const char* name;
    std::function<QImage(TMaxDose&)> run;
  };
  const Case noImage[] = {
      {"wash", [&](TMaxDose& M) { return plan_->IsodosniPlochy(slice, PET_T, M, false, false); }},
      {"given levels",
       [&](TMaxDose& M) { return plan_->IsodosniPlochy(slice, PET_T, *plan_->ParamZobIsodos, M, false); }},
      {"bands", [&](TMaxDose& M) { return plan_->IsodosniPlochy_B(slice, PET_T, M, false); }},
  };
  for (const Case& c : noImage) {
    SCOPED_TRACE(c.name);
    error_output::Capture cap;
    TMaxDose M;
    EXPECT_TRUE(c.run(M).isNull());
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0).rfind("Class: TOzarovaciPlan, method IsodosniPlochy; Error: ", 0), 0u) << cap.line(0);
  }
  // The plane is made first, then the body model is missing for the wash.
  auto plane = plan_->_2D_DoseField(slice);
  ASSERT_NE(plane, nullptr);
  study_->ZrusModeltela();
  error_output::Capture cap;
  TMaxDose M;
  EXPECT_TRUE(plan_->IsodosniPlochy(slice, CTraw_T, M, false, false).isNull());
  EXPECT_GE(cap.count(), 1);
}

// --- The beam plane over the radiograph ---

TEST_F(PlanIsodoseWash, BeamPlaneOverTheRadiograph) {
  // Levels 20 % (red), 40 % hidden, 60 % (blue): doses between 40 and 60 % have no colour.
  SetLevels({{20, true, 0x0000FF}, {40, false, 0x00FF00}, {60, true, 0xFF0000}});
  // x -10..10, y -4..4 on a 2 mm step, linear so that the 1 mm pixels read it exactly.
  const auto dose = [](double x, double y) { return 0.3513 + 0.03 * x + 0.01 * y; };
  T2D_DoseField DD({-10, -4}, T2Dim{11, 5}, 2);
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t j = 0; j < 11; ++j) DD.SetDose(i, j, dose(-10 + 2 * j, -4 + 2 * i));
  TBeam& beam = AddBeam();
  auto drr = std::make_unique<TDRR>();
  drr->CTMatice = std::make_unique<TCTMaticeObjekt>(TRectR{-30, 15, 30, -15}, TPointR{1, 1});
  for (auto& row : drr->CTMatice->Matice)
    for (size_t c = 0; c < row.size(); ++c) row[c] = uint16_t(100 + 15 * c);
  drr->CTMatice->CTWindow = TCTWindow{pozitiv, {}, 0, 1000};
  const TCTMaticeObjekt& radiograph = *drr->CTMatice;
  beam.setDRR_p(std::move(drr));

  const double FZ = 1.5;
  for (const TBeam* b : {static_cast<const TBeam*>(&beam), static_cast<const TBeam*>(nullptr)}) {
    SCOPED_TRACE(b ? "with radiograph" : "without");
    TMaxDose M;
    TRect SR;
    const QImage img = plan_->IsodosniPlochy(&DD, b, FZ, M, SR, false);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(SR, (TRect{-15, 6, 15, -6}));
    EXPECT_NEAR(M.D, dose(10, 4), 1e-12);
    EXPECT_EQ(M.P, (TPointR{15, 6}));
    ASSERT_EQ(img.width(), 21);
    ASSERT_EQ(img.height(), 9);
    int radiographPixels = 0, blackBand = 0;
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 21; ++j) {
        const double x = -10 + j, y = -4 + i;  // row 0 holds the lowest y
        const double d = dose(x, y);
        QRgb want;
        if (d > 0.6) {
          want = Rgb(0xFF0000);
        } else if (d >= 0.4) {
          want = Grey(0);  // above the threshold in a band without colour
          ++blackBand;
        } else if (d >= 0.2) {
          want = Rgb(0x0000FF);
        } else {
          want = Grey(b ? radiograph.GetOdstinSedi(TPointR{x * FZ, y * FZ}) : 0);
          radiographPixels += b != nullptr;
        }
        ASSERT_EQ(img.pixel(j, i), want) << "row " << i << " column " << j;
      }
    EXPECT_GT(blackBand, 10);
    if (b) {
      EXPECT_GT(radiographPixels, 10);
    }
  }
}

TEST_F(PlanIsodoseWash, BeamPlaneWithoutDoseOrPlane) {
  T2D_DoseField zero({-10, -4}, T2Dim{3, 3}, 2);
  TMaxDose M;
  TRect SR{1, 2, 3, 4};
  EXPECT_TRUE(plan_->IsodosniPlochy(&zero, nullptr, 2, M, SR, true).isNull());
  EXPECT_EQ(M.D, 0);
  EXPECT_EQ(M.P, (TPointR{NoPointR.X * 2, NoPointR.Y * 2}));
  error_output::Capture cap;
  EXPECT_TRUE(plan_->IsodosniPlochy(nullptr, nullptr, 2, M, SR, true).isNull());
  EXPECT_EQ(M.D, -1);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TOzarovaciPlan, method IsodosniPlochy; Error: Calculation of field T2D_DoseField fault !");
}

// --- Isodose bands filled as polygons ---

class PlanIsodoseWashBands : public plot_isodose::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // A square peak: 90 % at (0, 0) falling 2 % per mm of the larger of |x| and |y|, so the
    // 80 % line is the square of half-side 5 mm and the 60 % line that of 15 mm.
    FillGrid([](const T3DPointR& P) { return std::max(0.05, 0.9 - 0.02 * std::max(std::fabs(P.x), std::fabs(P.y))); });
  }
  QRgb At(const QImage& img, const TCTRez& slice, double x, double y) {
    const TRectR r = slice.RectMM();
    return img.pixel(int(std::lround(x - r.Left)), int(std::lround(r.Top - y)));
  }
};

TEST_F(PlanIsodoseWashBands, LaterLevelsPaintOverEarlierOnesOverTheImage) {
  TCTRez& slice = *study_->Rez(6);
  const TViewMatrix image = slice.GetCTMatici(CTraw_T);
  const auto grey = [&](double x, double y) { return Grey(image->GetOdstinSedi(TPointR{x, y})); };
  struct Case {
    const char* name;
    std::initializer_list<Level> levels;
    QRgb centre, ring;  // at (0, 0) and (10, 0)
  };
  const Case cases[] = {
      {"both visible", {{60, true, 0x0000FF}, {80, true, 0x00FF00}}, Rgb(0x00FF00), Rgb(0x0000FF)},
      {"inner hidden", {{60, true, 0x0000FF}, {80, false, 0x00FF00}}, Rgb(0x0000FF), Rgb(0x0000FF)},
      // A pure black band is greyed like the background; a nearly black one is kept.
      {"black inner band", {{60, true, 0x000001}, {80, true, 0}}, grey(0, 0), Rgb(0x000001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLevels(c.levels);
    TMaxDose M;
    const QImage img = plan_->IsodosniPlochy_B(slice, CTraw_T, M, false);
    ASSERT_FALSE(img.isNull());
    const TRectR r = slice.RectMM();
    EXPECT_EQ(img.width(), std::lround(r.Right - r.Left + 1));
    EXPECT_EQ(img.height(), std::lround(r.Top - r.Bottom + 1));
    EXPECT_NEAR(M.D, 0.9, 1e-12);
    EXPECT_EQ(M.P, (TPointR{0, 0}));
    EXPECT_EQ(At(img, slice, 0, 0), c.centre);
    EXPECT_EQ(At(img, slice, 2, -3), c.centre);
    EXPECT_EQ(At(img, slice, 10, 0), c.ring);
    EXPECT_EQ(At(img, slice, -11, 12), c.ring);
    // Outside every band: the image, inside and outside the body.
    for (const TPointR& p : {TPointR{0, 30}, TPointR{-20, -50}, TPointR{35, 0}, TPointR{0, 150}})
      EXPECT_EQ(At(img, slice, p.X, p.Y), grey(p.X, p.Y)) << p.X << ", " << p.Y;
  }
}

TEST_F(PlanIsodoseWashBands, OneWorkerAndAllGiveTheSamePicture) {
  SetLevels({{30, true, 0x0000FF}, {50, true, 0x00FFFF}, {60, true, 0x00FF00}, {80, true, 0xFF0000}});
  TCTRez& slice = *study_->Rez(6);
  SetWorkerCount(1);
  TMaxDose M1, MN;
  const QImage one = plan_->IsodosniPlochy_B(slice, CTraw_T, M1, false);
  SetWorkerCount(0);
  const QImage all = plan_->IsodosniPlochy_B(slice, CTraw_T, MN, true);
  ASSERT_FALSE(one.isNull());
  EXPECT_EQ(one, all);
  EXPECT_EQ(M1.D, MN.D);
  EXPECT_EQ(M1.P, MN.P);
}

}  // namespace
