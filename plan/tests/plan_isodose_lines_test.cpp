// Isodose lines of a slice and of a given plane: the plane maximum, hidden levels, the frontal
// mirroring and the failures.
// CTest label: isodoses
#include "core/error_output.h"
#include "plan/isolines.h"
#include "plan/tests/plot_isodose_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using plot_isodose::Level;

// A linear dose over the grid: its isolines lie exactly on the level sets. The offset keeps every
// whole-millimetre dose off the whole percents at which the levels lie.
double Ramp(const T3DPointR& P) { return 0.5013 + 0.01 * P.x + 0.003 * P.y + 0.004 * P.z; }

struct SliceCase {
  const char* name;
  TypRoviny kind;
  double s;
  TRectR rect;       // the slice image's extent
  TPointR maximum;   // where the plane maximum must be reported
};

// The 3D point of a plane point as the plane of each kind holds it (frontal unmirrored).
T3DPointR Point3(TypRoviny kind, double s, const TPointR& p) {
  switch (kind) {
    case sagitalni: return {s, p.Y, p.X};
    case frontalni: return {p.X, s, p.Y};
    default: return {p.X, p.Y, s};
  }
}

class PlanIsodoseLines : public plot_isodose::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    FillGrid(Ramp);
    // The 50 % level is hidden; the 99 % level lies above the maximum (96.13 %).
    SetLevels({{30, true, 0x0000FF}, {50, false, 0x00FF00}, {70, true, 0xFF0000}, {99, true, 0x00FFFF}});
  }
};

TEST_F(PlanIsodoseLines, LinesOfEachSliceKindLieOnTheirLevels) {
  // The grid's maximum node in each plane is its corner of largest x, y and z; only the frontal
  // plane reports it mirrored within the slice rectangle (Top 35, Bottom -25: y' = 10 - y).
  const SliceCase cases[] = {
      {"transverse", transverzalni, 5, TRectR{-40, 100, 40, -100}, {20, 60}},
      {"sagittal", sagitalni, 0, TRectR{-30, 100, 30, -100}, {20, 60}},
      {"frontal", frontalni, 10, TRectR{-40, 35, 40, -25}, {20, -10}},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto slice = SliceWithImage(c.kind, c.s, c.rect);
    TMaxDose M;
    const D3ArrayOfRPoints lines = plan_->IsodosniKrivky(*slice, M);
    const TPointR top = c.kind == sagitalni ? TPointR{20, 60} : c.kind == frontalni ? TPointR{20, 20} : TPointR{20, 60};
    EXPECT_NEAR(M.D, Ramp(Point3(c.kind, c.s, top)), 1e-12);
    EXPECT_EQ(M.P, c.maximum);

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].empty()) << "a hidden level keeps its index with no curves";
    EXPECT_TRUE(lines[3].empty()) << "a level above the maximum has no curves";
    const auto plane = plan_->_2D_DoseField(*slice);
    ASSERT_NE(plane, nullptr);
    const bool frontal = c.kind == frontalni;
    for (const int L : {0, 2}) {
      const double percent = L == 0 ? 30 : 70;
      SCOPED_TRACE(percent);
      ASSERT_FALSE(lines[size_t(L)].empty());
      // Exactly the extraction's curves on the slice's plane, mirrored for a frontal slice.
      D2ArrayOfRPoints expected = VypocetIsodosy(percent, *plane);
      for (ArrayOfRPoints& curve : expected)
        for (TPointR& p : curve)
          if (frontal) p.Y = c.rect.Top - (p.Y - c.rect.Bottom);
      EXPECT_EQ(lines[size_t(L)], expected);
      // And every point lies on the level set of the dose.
      for (const ArrayOfRPoints& curve : lines[size_t(L)])
        for (const TPointR& p : curve) {
          const TPointR q{p.X, frontal ? c.rect.Top + c.rect.Bottom - p.Y : p.Y};
          ASSERT_NEAR(Ramp(Point3(c.kind, c.s, q)) * 100, percent, 1e-9) << p.X << ", " << p.Y;
        }
    }
  }
}

TEST_F(PlanIsodoseLines, NoPositiveDoseGivesNoLinesAndZeroMaximum) {
  FillGrid([](const T3DPointR&) { return 0.0; });
  TMaxDose M{{1, 1}, 7};
  EXPECT_TRUE(plan_->IsodosniKrivky(*study_->Rez(5), M).empty());
  EXPECT_EQ(M.D, 0);
  EXPECT_EQ(M.P, NoPointR);
}

TEST_F(PlanIsodoseLines, APlaneThatCannotBeMadeIsReported) {
  plan_->UvolniVoxelField();
  error_output::Capture cap;
  TMaxDose M{{1, 1}, 7};
  EXPECT_TRUE(plan_->IsodosniKrivky(*study_->Rez(5), M).empty());
  EXPECT_EQ(M.D, -1);
  EXPECT_EQ(M.P, NoPointR);
  ASSERT_GE(cap.count(), 1);
  EXPECT_EQ(cap.line(cap.count() - 1),
            "Class: TOzarovaciPlan, method: IsodosniKrivky; Error: D2PD=nil or D2PD.DoseField=nil");
}

// --- The lines of a given plane, scaled by FZ ---

std::unique_ptr<T2D_DoseField> Plane(const TPointR& orig, uint32_t nx, uint32_t ny, double grid,
                                     std::initializer_list<double> values) {
  auto f = std::make_unique<T2D_DoseField>(orig, T2Dim{nx, ny}, grid);
  f->DoseField.assign(values);
  return f;
}

TEST_F(PlanIsodoseLines, MaximumOfAGivenPlaneScaledByFZ) {
  struct Case {
    const char* name;
    std::initializer_list<double> values;  // 3 x 2, origin (10, 20), step 5
    double D;
    TPointR P;  // before scaling
  };
  const Case cases[] = {
      {"first of equal maxima in index order", {0.2, 0.9, 0.9, 0.1, 0.9, 0.3}, 0.9, {15, 20}},
      {"maximum in the second row", {0.2, 0.3, 0.1, 0.4, 0.1, 0.3}, 0.4, {10, 25}},
      {"all zero", {0, 0, 0, 0, 0, 0}, 0, NoPointR},
      {"only negative", {-0.5, -0.1, -0.2, -1, -3, -0.7}, 0, NoPointR},
  };
  const double FZ = 2.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto DD = Plane({10, 20}, 3, 2, 5, c.values);
    TMaxDose M;
    const D3ArrayOfRPoints lines = plan_->IsodosniKrivky(DD.get(), FZ, M);
    EXPECT_EQ(M.D, c.D);
    EXPECT_EQ(M.P, (TPointR{c.P.X * FZ, c.P.Y * FZ})) << "the no-point value is scaled too";
    if (c.D <= 0) {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(PlanIsodoseLines, LinesOfAGivenPlaneAreTheExtractionsScaled) {
  // 5 x 5 with a peak in the middle: closed curves around it.
  auto DD = Plane({-10, -10}, 5, 5, 5,
                  {0.1, 0.1, 0.1, 0.1, 0.1,  //
                   0.1, 0.5, 0.6, 0.5, 0.1,  //
                   0.1, 0.6, 0.9, 0.6, 0.1,  //
                   0.1, 0.5, 0.6, 0.5, 0.1,  //
                   0.1, 0.1, 0.1, 0.1, 0.1});
  const double FZ = 0.5;
  TMaxDose M;
  const D3ArrayOfRPoints lines = plan_->IsodosniKrivky(DD.get(), FZ, M);
  EXPECT_EQ(M.D, 0.9);
  EXPECT_EQ(M.P, (TPointR{0, 0}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1].empty());
  EXPECT_TRUE(lines[3].empty());
  for (const int L : {0, 2}) {
    D2ArrayOfRPoints expected = VypocetIsodosy(L == 0 ? 30 : 70, *DD);
    ASSERT_FALSE(expected.empty());
    for (ArrayOfRPoints& curve : expected)
      for (TPointR& p : curve) p = {p.X * FZ, p.Y * FZ};
    EXPECT_EQ(lines[size_t(L)], expected) << L;
  }
}

TEST_F(PlanIsodoseLines, AMissingOrEmptyGivenPlaneIsReported) {
  T2D_DoseField empty({0, 0}, T2Dim{3, 3}, 1);
  empty.DoseField.clear();
  for (const T2D_DoseField* DD : {static_cast<const T2D_DoseField*>(nullptr), static_cast<const T2D_DoseField*>(&empty)}) {
    error_output::Capture cap;
    TMaxDose M{{1, 1}, 7};
    EXPECT_TRUE(plan_->IsodosniKrivky(DD, 2, M).empty());
    EXPECT_EQ(M.D, -1);
    EXPECT_EQ(M.P, NoPointR);
    ASSERT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.line(0), "Class: TOzarovaciPlan, method: IsodosniKrivky; Error: D2PD=nil or D2PD.DoseField=nil");
  }
}

}  // namespace
