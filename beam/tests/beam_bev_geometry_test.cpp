// The beam's own part of its beam's-eye view: scale factors, field corners and cross, leaf
// outlines, and the field drawn on an offscreen canvas.
// CTest label: eye-view
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/tests/paint_surface.h"
#include "machines/mlc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// The point turned clockwise by a about the origin, written out here as the oracle.
TPointR Clockwise(double a, const TPointR& p) {
  return {p.X * std::cos(a) + p.Y * std::sin(a), -p.X * std::sin(a) + p.Y * std::cos(a)};
}

void ExpectPoint(const TPointR& p, double x, double y, double e = 1e-9) {
  EXPECT_NEAR(p.X, x, e);
  EXPECT_NEAR(p.Y, y, e);
}

class BeamBevGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
  }
  void TearDown() override { CommonData = std::move(saved_); }

 private:
  std::unique_ptr<TCommonData> saved_;
};

// Exit point 200 mm beyond the isocentre on a unit with a 1000 mm reference distance.
TEST_F(BeamBevGeometry, ZoomFactorsFollowTheExitPlaneDistance) {
  auto machine = default_linacs::Talvex();
  auto b = beam_mlc_test::FreeBeam(*machine);
  b->BodCP = {0, 0, 0};
  b->BodVystupuCP[0] = {0, -200, 0};
  b->OK = 950;
  double F_pole = 0, F_bloky = 0, F_print = 0, F_bolus = 0;
  b->ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000, pocatecni);
  EXPECT_DOUBLE_EQ(F_pole, 1.2);
  EXPECT_DOUBLE_EQ(F_bloky, 1.2);
  EXPECT_DOUBLE_EQ(F_print, 1 / 1.2);
  EXPECT_DOUBLE_EQ(F_bolus, 1200.0 / 950);
  // An SSD beam measures from its skin distance instead of the reference distance.
  b->TechnikaOzareni = SSD;
  b->ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 600, pocatecni);
  EXPECT_DOUBLE_EQ(F_pole, 1.15);
  EXPECT_DOUBLE_EQ(F_print, 600 / 1150.0);
}

TEST_F(BeamBevGeometry, ZoomFactorsWithoutUnitWriteALineAndKeepTheValues) {
  TBeam b;
  double F_pole = 7, F_bloky = 8, F_print = 9, F_bolus = 10;
  error_output::Capture log;
  b.ZoomFactors(F_pole, F_bloky, F_print, F_bolus, 1000, pocatecni);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Unit: TBeam, method: ZoomFactors; Error: ", 0), 0u) << log.line(0);
  EXPECT_EQ(F_pole, 7);
  EXPECT_EQ(F_bloky, 8);
  EXPECT_EQ(F_print, 9);
  EXPECT_EQ(F_bolus, 10);
}

TEST_F(BeamBevGeometry, FieldPointsAndCrosses) {
  auto machine = default_linacs::Talvex();
  auto b = beam_mlc_test::FreeBeam(*machine);
  TPeticeBoduReal roh;
  TCtvericeBoduReal kriz;
  b->BevFieldPoints(-1, 1, 1, roh, kriz);
  const double corners[5][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}, {-50, -50}};
  for (int i = 0; i < 5; ++i) ExpectPoint(roh[size_t(i)], corners[i][0], corners[i][1]);
  ExpectPoint(kriz[0], 0, 80);
  ExpectPoint(kriz[1], 0, -80);
  ExpectPoint(kriz[2], -80, 0);
  ExpectPoint(kriz[3], 80, 0);
  // A jaw past the axis pulls its arm back to the axis.
  b->Kolimace.Rozmer.X2 = -40;
  b->BevFieldPoints(-1, 1, 1, roh, kriz);
  ExpectPoint(kriz[3], 0, 0);
  b->BevFieldPoints(-1, 1, 0, roh, kriz);
  ExpectPoint(kriz[0], 0, 6);
  ExpectPoint(kriz[3], 6, 0);
  b->BevFieldPoints(-1, 1, 5, roh, kriz);
  ExpectPoint(kriz[1], 300, 300);
  // Segment 3 of a beam without sequence is the beam; turned by 90 degrees and scaled by 2.
  b->Kolimace = {{10, 20, 30, 40}, 90 * kDeg};
  b->BevFieldPoints(3, 2, 0, roh, kriz);
  ExpectPoint(roh[0], -80, 20);  // (-10, -40) x 2, turned clockwise
  ExpectPoint(roh[2], 60, -40);  // (20, 30) x 2
  ExpectPoint(roh[4], -80, 20);
}

// Leaf outlines for 40 and 80 X-travel pairs and a Y-travel MLC, at 0 and 30 degrees: the
// turned outlines equal the unturned ones turned by the oracle above.
TEST_F(BeamBevGeometry, LeafOutlinesOfEveryPair) {
  struct Case {
    const char* name;
    std::unique_ptr<TXOzarovac> machine;
  };
  Case cases[3] = {{"40 pairs", default_linacs::Talvex()}, {"80 pairs", default_linacs::OstrelHD()},
                   {"Y travel", default_linacs::Talvex()}};
  cases[2].machine->MLC->Axis = OsaY;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = beam_mlc_test::FreeBeam(*c.machine);
    const int32_t n = c.machine->MLC->NumberOfLeafs;
    for (int32_t i = 0; i < n; ++i) {
      b->MLeaf->TMLK.banks[0][size_t(i)] = 20;
      b->MLeaf->TMLK.banks[1][size_t(i)] = 15 + i % 3;
    }
    const TObrazekMLCX flat = b->SpoctiLamelyMLC(-1, 1);
    ASSERT_EQ(flat[0].size(), size_t(n));
    ASSERT_EQ(flat[1].size(), size_t(n));
    const TRectR R = b->MLeaf->MaxMLCRect();
    const double w = c.machine->MLC->GetSirkaListku(0);
    // Pair 0 of bank 0: the leaf from the outer edge to its tip, the first row across.
    const ArrayOfRPoints& l0 = flat[0][0];
    ASSERT_EQ(l0.size(), 5u);
    EXPECT_EQ(l0[0].X, l0[4].X);
    EXPECT_EQ(l0[0].Y, l0[4].Y);
    if (c.machine->MLC->Axis == OsaX) {
      EXPECT_NEAR(l0[0].X, -R.Left, 1e-6);
      EXPECT_NEAR(l0[1].X, -20, 1e-6);
      EXPECT_NEAR(std::abs(l0[2].Y - l0[0].Y), w, 1e-5);
      EXPECT_NEAR(flat[1][1][0].X, 16, 1e-6);
      EXPECT_NEAR(flat[1][1][1].X, R.Right, 1e-6);
    } else {
      EXPECT_NEAR(l0[0].Y, R.Bottom, 1e-6);
      EXPECT_NEAR(l0[2].Y, 20, 1e-6);
      EXPECT_NEAR(std::abs(l0[1].X - l0[0].X), w, 1e-5);
      EXPECT_NEAR(flat[1][1][0].Y, -16, 1e-6);
      EXPECT_NEAR(flat[1][1][2].Y, -R.Top, 1e-6);
    }
    // Neighbouring pairs tile without gaps across the travel direction.
    for (int32_t i = 1; i < n; ++i) {
      const ArrayOfRPoints &a = flat[0][size_t(i - 1)], &z = flat[0][size_t(i)];
      if (c.machine->MLC->Axis == OsaX)
        EXPECT_NEAR(std::min(a[0].Y, a[2].Y), std::max(z[0].Y, z[2].Y), 1e-4) << i;
      else
        EXPECT_NEAR(std::max(a[0].X, a[1].X), std::min(z[0].X, z[1].X), 1e-4) << i;
    }
    b->Kolimace.Uhel = 30 * kDeg;
    const TObrazekMLCX turned = b->SpoctiLamelyMLC(-1, 1.5);
    for (int bank = 0; bank < 2; ++bank)
      for (int32_t i = 0; i < n; i += 7)
        for (int k = 0; k < 5; ++k) {
          const TPointR& f = flat[size_t(bank)][size_t(i)][size_t(k)];
          const TPointR e = Clockwise(30 * kDeg, TPointR{f.X * 1.5, f.Y * 1.5});
          ExpectPoint(turned[size_t(bank)][size_t(i)][size_t(k)], e.X, e.Y, 1e-9);
        }
    // One leaf: bank 0 is lamela.X 1, any other value bank 1.
    const ArrayOfRPoints one = b->SpoctiListek(-1, 1.5, TPoint{2, 3});
    ASSERT_EQ(one.size(), 5u);
    for (int k = 0; k < 5; ++k) ExpectPoint(one[size_t(k)], turned[1][3][size_t(k)].X, turned[1][3][size_t(k)].Y);
  }
  TBeam none;
  EXPECT_TRUE(none.SpoctiLamelyMLC(-1, 1)[0].empty());
  EXPECT_TRUE(none.SpoctiListek(-1, 1, TPoint{1, 0}).empty());
}

// --- Drawing, offscreen ---

using Surface = paint_surface::PlaneSurface;

// Half as bright again, each component capped at 255, halves to even.
TColor Brighter(TColor c) {
  const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
  const int m = std::max({r, g, b, 1});
  const int k = int(std::nearbyint(1.5 * m));
  auto up = [&](int v) { return std::min(255, int(std::nearbyint(double(v) * k / m))); };
  return TColor(up(r) | (up(g) << 8) | (up(b) << 16));
}

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TEST_F(BeamBevGeometry, FieldDrawnWithDashedJawLinesOnEitherCanvas) {
  auto machine = default_linacs::Talvex();
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {30, 40, 50, 50});
  TPeticeBoduReal roh;
  TCtvericeBoduReal kriz;
  b->BevFieldPoints(-1, 1, 1, roh, kriz);
  const TObrazekMLCX leaves = b->SpoctiLamelyMLC(-1, 1);
  for (TCanvasKind kind : {TCanvasKind::GDI, TCanvasKind::Direct2D}) {
    SCOPED_TRACE(int(kind));
    Surface s(kind);
    error_output::Capture log;
    b->VykresleniPoleBEV(Statik, 1, s.x(), roh, kriz, false, {}, 1, 1, true, -1, leaves, 1, nullptr);
    EXPECT_EQ(log.count(), 0) << log.all();
    // The X2 jaw line at x = 40 runs from one end of the maximal field to the other.
    const RPen field = CommonData->GetPenForCurve(KPole, 1);
    const QRgb jaw = Rgb(6589695);
    if (kind == TCanvasKind::GDI) {
      const int on = s.CountInColumn(40, -150, 150, jaw);
      EXPECT_GT(on, 60);    // drawn ...
      EXPECT_LT(on, 3 * 300);  // ... but not as a solid line on all three columns
      int gaps = 0;
      const QImage& i = s.Done();
      const TPoint p = s.x().MMnaPixel(TPointR{40, 0});
      for (int y = p.Y - 150; y < p.Y + 150; ++y) gaps += i.pixel(p.X, y) != jaw;
      EXPECT_GT(gaps, 10) << "the jaw line is dashed";
    } else {
      // Direct2D: the jaws take the field pen's colour brightened; the GDI jaw colour is unused.
      EXPECT_GT(s.CountInColumn(40, -150, 150, Rgb(Brighter(field.Color))), 60);
      EXPECT_EQ(s.CountInColumn(40, -150, 150, Rgb(6589695)), 0);
    }
  }
  // A segment past the sequence stops the drawing with one line.
  beam_mlc_test::AddSegments(*b, 2);
  Surface s(TCanvasKind::GDI);
  error_output::Capture log;
  b->VykresleniPoleBEV(Statik, 1, s.x(), roh, kriz, false, {}, 1, 1, true, 5, leaves, 1, nullptr);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Class: TBeam, method: VykresleniPoleBEV; Error: ", 0), 0u) << log.line(0);
}

}  // namespace
