// The DRR and the beam's-eye-view export image of a beam in a plan on the acceptance-test
// phantom: the segment's gantry angle, the export bitmap, and the leaves of shaped plans.
// CTest label: beam-images
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/paint_surface.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class BeamExportImage : public ::testing::Test {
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

  // A beam of the plan at gantry angle `radians`, central point at the origin.
  TBeam& PlanBeam(double radians) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(QStringLiteral("X06"));
    b->setPocG_p(radians);
    b->NaplneniBoduCPPoleObecne(T3DPointR{0, 0, 0}, 1);
    TBeam& ref = *b;
    plan_->KolekcePoli->Add(std::move(b));
    return ref;
  }

  // A DRR over +-60 mm of the image plane 1500 mm from the source, calculated for the beam.
  std::vector<uint16_t> Calculate(TBeam& b, int32_t segment) {
    TDRR drr(D2ArrayOfRPoints{{{-60.3, -40.7}, {59.6, -40.7}, {59.6, 40.2}, {-60.3, 40.2}}}, 1500, 0);
    drr.Vypocet(study_.get(), &b, 1000, segment, nullptr);
    std::vector<uint16_t> p;
    for (const auto& row : drr.CTMatice->Matice_p()) p.insert(p.end(), row.begin(), row.end());
    return p;
  }

  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TXOzarovac> machine_;
  std::unique_ptr<TOzarovaciPlan> plan_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

TEST_F(BeamExportImage, TheSegmentsGantryAngleAndTheBeamAsItWas) {
  // The sequence keeps its angles in single precision: the reference beams use the same values.
  const double g30 = double(float(30 * kDeg)), g90 = double(float(90 * kDeg));
  const auto at0 = Calculate(PlanBeam(0), -1);
  const auto at30 = Calculate(PlanBeam(g30), -1);
  const auto at90 = Calculate(PlanBeam(g90), -1);
  ASSERT_NE(at0, at30);
  ASSERT_NE(at30, at90);

  TBeam& b = PlanBeam(0);
  beam_mlc_test::AddSegments(b, 2);
  b.IMRTSequence->Gantry = {float(90 * kDeg), float(30 * kDeg)};
  const T3DPointR entry = b.GetBodVstupuCP(1);
  struct Case {
    int32_t segment;
    const std::vector<uint16_t>* image;
  };
  const Case cases[] = {{1, &at30}, {0, &at90}, {7, &at90} /* beyond the last: the first */, {-1, &at0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    error_output::Capture lines;
    EXPECT_EQ(Calculate(b, c.segment), *c.image);
    EXPECT_EQ(lines.count(), 0) << lines.all();
    EXPECT_EQ(b.PocG_p(), 0);
    EXPECT_EQ(b.GetBodVstupuCP(1).y, entry.y);
    EXPECT_EQ(b.IMRTSequence->Gantry, (std::vector<float>{float(90 * kDeg), float(30 * kDeg)}));
  }
  // Without a sequence the segment number is ignored.
  TBeam& plain = PlanBeam(0);
  EXPECT_EQ(Calculate(plain, 3), at0);
}

// The export bitmap: the DRR's picture with the structure outlines and the field drawn in.
TEST_F(BeamExportImage, ExportBitmapCarriesOutlinesAndField) {
  TBeam& b = PlanBeam(0);
  b.Kolimace.Rozmer = {15, 15, 15, 15};
  b.setBevRez_p(std::make_unique<TBevRez>(&b));
  b.BevRez_p()->UpDate(-1);
  b.setDRR_p(std::make_unique<TDRR>(D2ArrayOfRPoints{{{-60.3, -60.7}, {59.6, -60.7}, {59.6, 60.2}, {-60.3, 60.2}}}, 1500, 0));
  TDRR& drr = *b.DRR_p();
  drr.Vypocet(study_.get(), &b, 1000, -1, nullptr);
  drr.setDCMBitmap_p(std::make_unique<QImage>(4, 4, QImage::Format_Grayscale8));
  const QImage plain = drr.VytvoreniDCMBitmapy();

  error_output::Capture lines;
  QImage* img = b.VytvorDCMBitmap(&drr);
  ASSERT_NE(img, nullptr) << lines.all();
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_EQ(img, drr.DCMBitmap_p());  // replaced, and owned by the DRR
  ASSERT_EQ(img->size(), plain.size());

  // Where a picture point lands on the bitmap.
  QImage probe(img->size(), QImage::Format_RGB32);
  QPainter painter(&probe);
  TPaintCanvas pc(painter, TCanvasKind::GDI);
  TXCanvas x(pc);
  drr.ScaleDCMBitmap(*img, x);
  auto changed = [&](TPointR p) {
    const TPoint c = x.MMnaPixel(p);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        const int px = c.X + dx, py = c.Y + dy;
        if (px >= 0 && py >= 0 && px < img->width() && py < img->height() && img->pixel(px, py) != plain.pixel(px, py))
          return true;
      }
    return false;
  };
  double F_pole = 0, F_bloky = 0, F_print = 0, F_bolus = 0;
  b.ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000, pocatecni);
  EXPECT_TRUE(changed({15 * F_pole, 5}));     // the field's X2 side
  EXPECT_TRUE(changed({-5, -15 * F_pole}));   // the Y2 side
  const QString body = study_->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  const D2ArrayOfRPoints outline = b.BevRez_p()->GetObrysStruktury2D(body);
  ASSERT_FALSE(outline.empty());
  ASSERT_GE(outline[0].size(), 3u);
  const TPointR a = outline[0][0], c = outline[0][1];
  EXPECT_TRUE(changed({(a.X + c.X) / 2, (a.Y + c.Y) / 2}));  // the body's outline
  EXPECT_FALSE(changed({40, 40}));                            // neither field nor outline

  // Any other object: none, and nothing changes.
  TDRR other;
  EXPECT_EQ(b.VytvorDCMBitmap(&other), nullptr);
  EXPECT_EQ(b.VytvorDCMBitmap(nullptr), nullptr);
  EXPECT_EQ(drr.DCMBitmap_p(), img);
  EXPECT_EQ(lines.count(), 0);

  // A beam without picture: none and the line; the export bitmap stays.
  b.setBevRez_p(nullptr);
  EXPECT_EQ(b.VytvorDCMBitmap(&drr), nullptr);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).rfind("Unit: TBeam, method: VytvorDCMBitmap; Error: ", 0), 0u) << lines.line(0);
  EXPECT_EQ(drr.DCMBitmap_p(), img);
}

TEST_F(BeamExportImage, LeavesAreNotGrabbedOnShapedPlans) {
  TBeam& b = PlanBeam(0);
  b.MLeaf = std::make_unique<TMLeaf>(*machine_->MLC);
  for (auto& bank : b.MLeaf->TMLK.banks) bank.assign(size_t(machine_->MLC->NumberOfLeafs), 0.0);
  b.Kolimace.Rozmer = {50, 50, 50, 50};
  for (auto& bank : b.MLeaf_p()->TMLK.banks) std::fill(bank.begin(), bank.end(), 30.0);
  TPeticeBoduReal corners;
  TCtvericeBoduReal cross;
  b.BevFieldPoints(-1, 1, 0, corners, cross);
  const TPointR tip{30, 2.5};  // the tip of a bank-1 leaf in the middle
  for (TTypPlanu type : {_klasik, _IMRT, _IMAT}) {
    SCOPED_TRACE(int(type));
    plan_->setTypPlanu_p(type);
    bool centre = false, edge = false, leaf = false;
    TPointR hrana{};
    TPoint lamela{-1, -1};
    b.AnalyzaPolohyKursoruBev(-1, 1, 1, true, corners, tip, centre, edge, hrana, leaf, lamela);
    EXPECT_FALSE(centre);
    EXPECT_FALSE(edge);
    EXPECT_EQ(leaf, type == _klasik);
  }
}

}  // namespace
