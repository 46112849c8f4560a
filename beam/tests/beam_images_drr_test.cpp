// The DRR calculation: the focus, the contrast, the body outlines, the window and texture
// afterwards, the same image with any number of workers, and what a failure leaves behind.
// CTest label: drr
#include "beam/drr_calculation.h"
#include "beam/tests/view_drr_support.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/progress_bar.h"
#include "ct/beam_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using view_drr::AxisBeam;
using view_drr::kDeg;
using view_drr::ModelStudy;
using view_drr::Rect;

constexpr int32_t kSFD = 1300;

// A body model of 100 x 200 x 51 voxels (1 x 1 x 2 mm) about the origin, offset so that no ray
// of the tests runs along a voxel boundary.
std::unique_ptr<TCTStudy> Block(const std::function<uint16_t(int, int, int)>& fill) {
  return ModelStudy({-50.3, -100.4, -50.2}, {1, 1, 2}, {100, 200, 51}, fill);
}

// Gantry 0: focus at (0, 1000, 0), image plane at y = -300; every ray's 600 mm of samples cover
// the whole block.
std::unique_ptr<TBeam> Beam0() { return AxisBeam({0, 100, 0}, 900, 0, 0); }

std::unique_ptr<TDRR> Drr(const D2ArrayOfRPoints& outlines = {Rect(-30, -20, 30, 20)}) {
  return std::make_unique<TDRR>(outlines, kSFD, 0);
}

std::vector<uint16_t> Pixels(const TDRR& d) {
  std::vector<uint16_t> p;
  for (const auto& row : d.CTMatice->Matice_p()) p.insert(p.end(), row.begin(), row.end());
  return p;
}

class BeamImagesDrrCalculation : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWorkerCount(0);
    drr_calculation::FailWorkerForTests(-1);
  }
};

TEST(BeamImagesDrrFocus, EachOffsetRoundedToAWholeMillimetreHalvesToEven) {
  struct Case {
    double gantry, couch, d;
    T3DPointR E, focus;
  };
  const Case cases[] = {
      {0, 0, 1000.5, {0.25, 10, -3}, {0.25, 1010, -3}},       // 1000.5 -> 1000
      {0, 0, 1001.5, {0.25, 10, -3}, {0.25, 1012, -3}},       // 1001.5 -> 1002
      {90, 0, 500.5, {1, 2, 3}, {501, 2, 3}},                 // along +x
      {90, 0, 501.5, {1, 2, 3}, {503, 2, 3}},
      {90, 90, 500.5, {1, 2, 3}, {1, 2, -497}},               // couch 90: along -z
      {180, 0, 800, {0, -7.5, 0}, {0, -807.5, 0}},
      {270, 0, 800, {0, 0, 0}, {-800, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gantry * 1000 + c.couch + c.d / 1e4);
    auto b = AxisBeam(c.E, c.d, c.gantry, c.couch);
    const T3DPointR f = PointOnBeamAxis(*b);
    EXPECT_EQ(f.x, c.focus.x);
    EXPECT_EQ(f.y, c.focus.y);
    EXPECT_EQ(f.z, c.focus.z);
  }
}

TEST_F(BeamImagesDrrCalculation, ContrastScalesOnlyBeyondItsThresholds) {
  struct Case {
    uint16_t tissue;
    int32_t irtg;
    float ertg;
    uint16_t pixel;
  };
  const Case cases[] = {
      {1200, 1000, 1.0f, 1200},  // no change
      {300, 1000, 1.0f, 300},
      {1200, 1500, 1.5f, 1800},  // dense tissue scaled up
      {1101, 1500, 1.5f, 1652},  // 1651.5 -> 1652
      {1100, 1500, 1.5f, 1100},  // exactly the threshold: never scaled
      {1000, 1500, 1.5f, 1000},
      {300, 1500, 1.5f, 300},    // light tissue only scaled down
      {600, 500, 0.5f, 300},     // light tissue scaled down
      {699, 500, 0.5f, 350},     // 349.5 -> 350 (halves to even)
      {700, 500, 0.5f, 700},     // exactly the threshold: never scaled
      {1800, 500, 0.5f, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tissue * 10000 + c.irtg);
    auto study = Block([&](int, int, int) { return c.tissue; });
    auto beam = Beam0();
    auto drr = Drr();
    error_output::Capture lines;
    drr->Vypocet(study.get(), beam.get(), c.irtg, 0, nullptr);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(drr->ERTG, c.ertg);
    for (uint16_t p : Pixels(*drr)) ASSERT_EQ(p, c.pixel);
  }
}

TEST_F(BeamImagesDrrCalculation, MeanOverTheSamplesInTheBodyOnly) {
  // The lower half of the block (y < -0.4) is 1600, the upper 400: a ray straight down crosses
  // 100 mm of each, so the mean is 1000 however many samples fall outside the block.
  auto study = Block([](int, int j, int) { return uint16_t(j < 100 ? 1600 : 400); });
  auto beam = Beam0();
  auto drr = Drr({Rect(-0.5, -0.5, 0.5, 0.5)});
  drr->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
  ASSERT_EQ(drr->CTMatice->Rows(), 1);
  EXPECT_EQ(drr->CTMatice->GetValueOfMatrix(0, 0), 1000);
}

TEST_F(BeamImagesDrrCalculation, InsideTheOutlinesAtLeastOneOutsideZero) {
  // Two outlines with a gap between them; the body is empty on the left (x < -0.3).
  auto study = Block([](int i, int, int) { return uint16_t(i < 50 ? 0 : 900); });
  auto beam = Beam0();
  auto drr = Drr({Rect(-30, -20, -10, 20), Rect(10, -20, 30, 20)});
  drr->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
  const TCTMaticeObjekt& m = *drr->CTMatice;
  ASSERT_EQ(m.Columns(), 60);
  ASSERT_EQ(m.Rows(), 40);
  for (int i = 0; i < m.Rows(); ++i)
    for (int j = 0; j < m.Columns(); ++j) {
      const double x = m.RectMM().Left + j + 0.5;
      const uint16_t expected = x < -10 ? 1 : x < 10 ? 0 : 900;
      ASSERT_EQ(m.GetValueOfMatrix(i, j), expected) << i << " " << j;
    }
}

TEST_F(BeamImagesDrrCalculation, WindowIsZeroToMaximumAndTheTextureIsRebuilt) {
  auto study = Block([](int i, int, int) { return uint16_t(800 + 4 * i); });
  auto beam = Beam0();
  auto drr = Drr();
  EXPECT_EQ(drr->DRRT_p().Bmp, nullptr);
  drr->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
  const auto pixels = Pixels(*drr);
  const uint16_t maximum = *std::max_element(pixels.begin(), pixels.end());
  EXPECT_GT(maximum, 900);
  EXPECT_EQ(drr->CTMatice->MaxCT_p(), maximum);
  EXPECT_EQ(drr->GetCTOkno().LowLevel, 0);
  EXPECT_EQ(drr->GetCTOkno().HighLevel, maximum);
  ASSERT_NE(drr->DRRT_p().Bmp, nullptr);
  EXPECT_EQ(drr->DRRT_p().Bmp->size(), QSize(256, 256));
  EXPECT_EQ(drr->DRRT_p().ZarMM, drr->GetMMRect());
  EXPECT_EQ(drr->DRRT_p().FFD, kSFD);
}

TEST_F(BeamImagesDrrCalculation, ALoadedOrCopiedDrrHasNoOutlinesAndCalculatesToZero) {
  auto study = Block([](int, int, int) { return uint16_t(1000); });
  auto beam = Beam0();
  auto drr = Drr();
  drr->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
  auto copy = drr->Copy();
  ASSERT_TRUE(copy->ObrTela.empty());
  copy->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
  for (uint16_t p : Pixels(*copy)) ASSERT_EQ(p, 0);
  EXPECT_EQ(copy->GetCTOkno().HighLevel, 0);
}

TEST_F(BeamImagesDrrCalculation, SameImageWithAnyNumberOfWorkers) {
  // A body that varies in every direction, seen obliquely, with the contrast on.
  auto study = Block([](int i, int j, int k) { return uint16_t(i < 3 ? 0 : 500 + (i * 37 + j * 11 + k * 53) % 1300); });
  auto beam = AxisBeam({0, 0, 0}, 1000, 30, 15);
  std::vector<uint16_t> reference;
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    SetWorkerCount(workers);
    auto drr = Drr({Rect(-30.2, -20.7, 29.4, 19.9)});
    TProgressBar bar;
    bar.setMax(1000);
    bar.setStep(7);
    drr->Vypocet(study.get(), beam.get(), 1500, 0, &bar);
    const auto pixels = Pixels(*drr);
    EXPECT_EQ(bar.Position(), drr->CTMatice->Rows());  // one per row, from every worker
    EXPECT_EQ(bar.Step(), 7);
    if (reference.empty()) {
      reference = pixels;
      EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint16_t p) { return p > 1; }), 2000);
    } else {
      EXPECT_EQ(pixels, reference);
    }
  }
}

// A failure leaves the image, its window and texture as the last good calculation left them,
// and the beam's gantry angle as it was.
TEST_F(BeamImagesDrrCalculation, AFailedCalculationIsReportedAndChangesNothing) {
  auto study = Block([](int i, int, int) { return uint16_t(700 + 5 * i); });
  auto beam = AxisBeam({0, 100, 0}, 900, 0, 0);
  struct Case {
    const char* what;
    int workers, failing;
    bool noModel;
  };
  const Case cases[] = {{"one worker fails alone", 1, 0, false},
                        {"one of eight fails", 8, 3, false},
                        {"study without body model", 8, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto drr = Drr();
    drr->Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
    const auto before = Pixels(*drr);
    const TCTWindow window = drr->GetCTOkno();
    const QImage texture = *drr->DRRT_p().Bmp;
    const float ertg = drr->ERTG;

    SetWorkerCount(c.workers);
    drr_calculation::FailWorkerForTests(c.failing);
    auto bare = ModelStudy({0, 0, 0}, {1, 1, 1}, {1, 1, 1}, [](int, int, int) { return uint16_t(0); });
    bare->setModelTela(nullptr);
    TCTStudy* target = c.noModel ? bare.get() : study.get();
    error_output::Capture lines;
    drr->Vypocet(target, beam.get(), 1500, 0, nullptr);
    ASSERT_EQ(lines.count(), 1);
    const std::string expected = c.noModel ? "class: TDRR, procedure: Vypocet; Error: The study has no body model"
                                           : "class: TDRR, procedure: Vypocet; Error: DRR Calculation error";
    EXPECT_EQ(lines.line(0), expected);
    EXPECT_EQ(Pixels(*drr), before);
    EXPECT_EQ(drr->GetCTOkno().LowLevel, window.LowLevel);
    EXPECT_EQ(drr->GetCTOkno().HighLevel, window.HighLevel);
    EXPECT_EQ(*drr->DRRT_p().Bmp, texture);
    EXPECT_EQ(drr->ERTG, ertg);
    EXPECT_EQ(beam->PocG_p(), 0);
    drr_calculation::FailWorkerForTests(-1);
  }
}

TEST_F(BeamImagesDrrCalculation, BadInputWritesTheLineAndChangesNothing) {
  auto study = Block([](int, int, int) { return uint16_t(1000); });
  auto beam = AxisBeam({0, 100, 0}, 900, 20, 0);
  {
    // Init without outlines: no matrix.
    error_output::Capture init;
    TDRR empty(D2ArrayOfRPoints{}, kSFD, 0);
    ASSERT_EQ(empty.CTMatice, nullptr);
    error_output::Capture lines;
    empty.Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), "class: TDRR, procedure: Vypocet; Error: The DRR has no image matrix");
    EXPECT_EQ(empty.CTMatice, nullptr);
    EXPECT_EQ(empty.DRRT_p().Bmp, nullptr);
  }
  auto drr = Drr();
  const auto before = Pixels(*drr);
  for (int k = 0; k < 2; ++k) {
    error_output::Capture lines;
    if (k == 0)
      drr->Vypocet(nullptr, beam.get(), 1000, 0, nullptr);
    else
      drr->Vypocet(study.get(), nullptr, 1000, 0, nullptr);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0).rfind("class: TDRR, procedure: Vypocet; Error: ", 0), 0u) << lines.line(0);
    EXPECT_EQ(Pixels(*drr), before);
    EXPECT_EQ(drr->DRRT_p().Bmp, nullptr);
  }
  EXPECT_NEAR(beam->PocG_p(), 20 * kDeg, 1e-15);
}

}  // namespace
