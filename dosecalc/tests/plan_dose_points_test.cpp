// The plan's point doses: interpolation in the grid by the node states, calculation on demand,
// the direct doses of all beams and of one beam, the monitor-unit dose, the gradient, and the
// bolus switched for each beam's own plan and out again.
// CTest label: plan-dose
#include "core/error_output.h"
#include "dosecalc/tests/plan_dose_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

constexpr const char* kLiLine = "Class: TOzarovaciPlan, Function: Davka_v_Bodu_LI; Error: ";

class PlanDosePoints : public ::testing::Test {
 protected:
  void SetUp() override { rig_ = std::make_unique<Rig>(water_block::Build()); }
  void TearDown() override { rig_.reset(); }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TCTStudy& study() const { return *rig_->study; }
  TVoxelField& grid() const { return *plan().VoxelField; }
  TDoseElement& node(int i, int j, int k) const { return grid().DoseField[size_t(grid().GetIndex(i, j, k))]; }
  // A 4 x 3 x 2 grid of 10 mm at `orig` in the water, every node calculated with dose
  // 1 + i + 10 j + 100 k, so trilinear reads are exact.
  void HandGrid(const T3DPointR& orig = {-20, -120, -10}, uint32_t nz = 2) {
    ASSERT_TRUE(plan().InicializaceVoxelField(10, orig, T3Dim{4, 3, nz}));
    for (int32_t n = 0; n < int32_t(grid().DoseField.size()); ++n) {
      const TIndex x = grid().GetIndexy(n);
      grid().DoseField[size_t(n)] = TDoseElement{C_Calculated, {}, 1.0 + x.i + 10.0 * x.j + 100.0 * x.k};
    }
  }
  std::unique_ptr<Rig> rig_;
};

// Interpolation by position and node state.
TEST_F(PlanDosePoints, InterpolationInTheCalculatedGrid) {
  HandGrid();
  struct Case {
    const char* what;
    T3DPointR P;
    double dose;
  };
  const Case cases[] = {
      {"on a node", {-10, -110, -10}, 1 + 1 + 10},
      {"half-way in x", {-15, -110, -10}, 1 + 0.5 + 10},
      {"inside the cell", {-12.5, -115, -5}, 1 + 0.75 + 5 + 50},
      {"last node in x: the last cell with fx = 1", {10, -100, 0}, 1 + 3 + 20 + 100},
      {"last node in every axis", {10, -100, 0}, 124},
      {"beyond the last node", {10.001, -110, -10}, 0},
      {"below the origin", {-20.001, -110, -10}, 0},
      {"above in z", {0, -110, 0.5}, 0},
      {"outside the body model (air above the block)", {0, 5, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error_output::Capture lines;
    EXPECT_NEAR(plan().Davka_v_Bodu_LI(c.P), c.dose, 1e-9);
    EXPECT_EQ(lines.count(), 0);
  }
}

// Corners outside the body give the plain mean of the others; all outside 0; a corner not yet
// calculated or failed gives -1 and a line; 5e-7 reads as 0; a single z plane.
TEST_F(PlanDosePoints, InterpolationByCornerStates) {
  HandGrid();
  const T3DPointR centre{-15, -115, -5};  // cell (0, 0, 0)
  node(0, 0, 0).Status = C_OutOfBody;
  node(1, 1, 1).Status = C_OutOfBody;
  // Corners left: (1,0,0) 2, (0,1,0) 11, (1,1,0) 12, (0,0,1) 101, (1,0,1) 102, (0,1,1) 111.
  EXPECT_NEAR(plan().Davka_v_Bodu_LI({-19, -119, -9}), (2 + 11 + 12 + 101 + 102 + 111) / 6.0, 1e-9);
  for (int n = 0; n < 8; ++n) node(n & 1, (n >> 1) & 1, n >> 2).Status = C_OutOfBody;
  EXPECT_EQ(plan().Davka_v_Bodu_LI(centre), 0);
  HandGrid();
  for (TDoseElementStatus s : {C_Wait, C_Calculate, C_Error}) {
    SCOPED_TRACE(int(s));
    node(1, 1, 1).Status = s;
    error_output::Capture lines;
    EXPECT_EQ(plan().Davka_v_Bodu_LI(centre), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kLiLine) + "Dose calculation at point error!");
    node(1, 1, 1).Status = C_Calculated;
  }
  for (TDoseElement& e : grid().DoseField) e.D = 5e-7;
  EXPECT_EQ(plan().Davka_v_Bodu_LI(centre), 0);
  for (TDoseElement& e : grid().DoseField) e.D = 2e-6;
  EXPECT_NEAR(plan().Davka_v_Bodu_LI(centre), 2e-6, 1e-15);
  // One z plane: only points in that plane read a dose.
  HandGrid({-20, -120, 0}, 1);
  EXPECT_NEAR(plan().Davka_v_Bodu_LI({-15, -120, 0}), 1.5, 1e-9);
  EXPECT_EQ(plan().Davka_v_Bodu_LI({-15, -120, 0.1}), 0);
  EXPECT_EQ(plan().Davka_v_Bodu_LI({-15, -120, -0.1}), 0);
  // No grid, or one without doses.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    if (empty) {
      plan().VoxelField = std::make_unique<TVoxelField>();
    } else {
      plan().UvolniVoxelField();
    }
    error_output::Capture lines;
    EXPECT_EQ(plan().Davka_v_Bodu_LI(centre), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kLiLine) + "Voxel field is not valid !");
  }
}

// DavkaBod calculates the C_Wait corners of the cell and reads the grid; a failed corner still
// gives -1; one voxel or more outside in x or y calculates nothing; less than one voxel below
// the origin calculates the nearest cell and reads 0.
TEST_F(PlanDosePoints, DoseWithCalculationOnDemand) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 20);  // nodes from -20 to 20 around the isocentre
  const T3DPointR P{-3, -104, 2};
  const double d = plan().DavkaBod(P);
  ASSERT_GT(d, 0);
  int calculated = 0;
  for (const TDoseElement& e : grid().DoseField) calculated += e.Status == C_Calculated;
  EXPECT_EQ(calculated, 8);
  EXPECT_NEAR(d, plan().Davka_v_Bodu_LI(P), 0);
  EXPECT_NEAR(plan().NormH, plan().DavkaBod_BezLI(kIso), 1e-12 * plan().NormH);
  // The trilinear read of eight direct doses.
  EXPECT_NEAR(d, plan().DavkaBod_BezLI(P), 0.02 * d);

  struct Case {
    const char* what;
    T3DPointR P;
    int newlyCalculated;
  };
  const Case cases[] = {
      {"one voxel outside in x", {-30.5, -100, 0}, 0},
      {"far outside in y", {0, -300, 0}, 0},
      {"less than one voxel below the origin in x", {-25, -100, 0}, 8},
      {"outside in z: the nearest cell", {0, -100, 70}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid().ZeroDoseField();
    int before = 0;
    for (const TDoseElement& e : grid().DoseField) before += e.Status == C_Calculated;
    EXPECT_EQ(plan().DavkaBod(c.P), 0);
    int after = 0;
    for (const TDoseElement& e : grid().DoseField) after += e.Status == C_Calculated;
    EXPECT_EQ(after - before, c.newlyCalculated);
  }
  // A corner in C_Error is not calculated again: -1.
  const T3DPointR Q{13, -87, 13};
  const int32_t corner = grid().GetIndex(4, 4, 4);
  grid().DoseField[size_t(corner)] = TDoseElement{C_Error, {}, -1};
  error_output::Capture lines;
  EXPECT_EQ(plan().DavkaBod(Q), -1);
  EXPECT_EQ(grid().DoseField[size_t(corner)].Status, C_Error);
}

// The dose of all beams is the sum of the beams' doses; a weight-0 beam gives 0 alone and adds
// 0 to the total; a plan without beams gives 0 and builds nothing.
TEST_F(PlanDosePoints, DirectDoseOfAllBeamsIsTheSumOfTheBeams) {
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().DavkaBod_BezLI(kIso), 0);
    EXPECT_EQ(plan().DoseInPointFromAllFields(kIso), 0);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_TRUE(plan().VypSvz_p().empty());
  }
  FourFieldBox(plan());
  plan().Pole(1)->setVahovyFaktor_p(0.6);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const T3DPointR points[] = {kIso, {30, -80, -20}, {-45, -140, 45}, {70, -100, 0}};
  for (const T3DPointR& P : points) {
    SCOPED_TRACE(P.x);
    const double all = plan().DavkaBod_BezLI(P);
    double sum = 0;
    for (int32_t i = 0; i < 4; ++i) sum += plan().DavkaBodOdPole(plan().Pole(i), P);
    EXPECT_GT(all, 0);
    EXPECT_NEAR(all, sum, 1e-12 * all);
  }
  // The beam's weight scales its dose.
  const double w06 = plan().DavkaBodOdPole(plan().Pole(1), kIso);
  plan().Pole(1)->setVahovyFaktor_p(1);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  EXPECT_NEAR(w06, 0.6 * plan().DavkaBodOdPole(plan().Pole(1), kIso), 1e-12);
  // A beam of weight 0 gives 0 alone; the total still runs it, and it adds no more than the
  // kernel's floor.
  const double withFour = plan().DavkaBod_BezLI(points[1]);
  const double fourth = plan().DavkaBodOdPole(plan().Pole(3), points[1]);
  plan().Pole(3)->setVahovyFaktor_p(0);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  EXPECT_EQ(plan().DavkaBodOdPole(plan().Pole(3), points[1]), 0);
  EXPECT_NEAR(plan().DavkaBod_BezLI(points[1]), withFour - fourth, 1e-9);
}

// DavkaBodOdPole without calculation beams: -1 and its line; no beam: -1.
TEST_F(PlanDosePoints, DoseOfOneBeamNeedsTheCalculationBeams) {
  FourFieldBox(plan());
  error_output::Capture lines;
  EXPECT_EQ(plan().DavkaBodOdPole(plan().Pole(0), kIso), -1);
  ASSERT_EQ(lines.count(), 2) << lines.all();
  EXPECT_EQ(lines.line(1), "Class: TOzarovaciPlan, Function: DoseFromField; Error: Error calculation of dose at point \"P\"");
  EXPECT_EQ(plan().DavkaBodOdPole(nullptr, kIso), -1);
  EXPECT_TRUE(plan().VypSvz_p().empty());
}

// The monitor-unit dose skips weight-0 beams and fails on a contribution of -1.
TEST_F(PlanDosePoints, DoseFromTheMonitorUnits) {
  FourFieldBox(plan());
  for (int32_t i = 0; i < 4; ++i) plan().Pole(i)->setVahovyFaktor_p(0);
  {
    error_output::Capture lines;
    EXPECT_EQ(plan().DoseInPointFromAllFields(kIso), 0);
    EXPECT_EQ(lines.count(), 0);
  }
  plan().Pole(2)->setVahovyFaktor_p(1);
  // Without a calibration record the beam's dose fails without a line of its own.
  error_output::Capture lines;
  EXPECT_EQ(plan().DoseInPointFromAllFields(kIso), -1);
  EXPECT_EQ(lines.count(), 0) << lines.all();
}

// The gradient: calculates the node's neighbourhood; at a corner node only existing neighbours
// count; the values are the largest |D0 - Dn| / (NormH x VS).
TEST_F(PlanDosePoints, GradientAtANode) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 20);
  const int32_t corner = 0;
  const float g = plan().Gradient(corner);
  ASSERT_GT(g, 0);
  double expected = 0;
  const double D0 = grid().DoseField[0].D;
  for (int c = 0; c <= 1; ++c)
    for (int b = 0; b <= 1; ++b)
      for (int a = 0; a <= 1; ++a) {
        const TDoseElement& e = node(a, b, c);
        EXPECT_EQ(e.Status, C_Calculated);
        expected = std::max(expected, std::fabs(D0 - e.D) / (plan().NormH * 10));
      }
  EXPECT_FLOAT_EQ(g, float(expected));
  int calculated = 0;
  for (const TDoseElement& e : grid().DoseField) calculated += e.Status == C_Calculated;
  EXPECT_EQ(calculated, 8);
  // A uniform grid has no gradient; an index beyond the grid is clamped to the last node.
  for (TDoseElement& e : grid().DoseField) e = TDoseElement{C_Calculated, {}, 3.0};
  EXPECT_EQ(plan().Gradient(1 << 30), 0.0f);
}

// A bolus and a table top of the plan are in the body model only while a dose is calculated: after every point
// routine, successful or failed, the model is back as it was, voxel by voxel.
TEST_F(PlanDosePoints, BolusIsInTheModelOnlyDuringTheCalculation) {
  FourFieldBox(plan());
  plan().setBolus_p(SurfaceBolus(study(), -30, 30));  // over the first field's axis
  // A table top under the block, in the third field's way.
  auto table = std::make_unique<TTableTopBolus>();
  table->Zapnuto = true;
  for (double x = -40; x <= 40; x += 2)
    for (double z = -40; z <= 40; z += 5) {
      const T3DIndexy i = study().ModelTela_p()->IndexyMatice({x, -325, z});
      table->Indexy.push_back(TTableIndexy{i.i, i.j, i.k, 21000});
    }
  plan().setTableTopBolus_p(std::move(table));
  const TMaticeRelElHust before = ModelValues(study());
  ASSERT_TRUE(plan().InicializaceVypSvz());
  const double with = plan().DavkaBod_BezLI(kIso);
  EXPECT_EQ(ModelValues(study()), before);
  plan().Bolus_p()->Zapnuto = false;
  const double without = plan().DavkaBod_BezLI(kIso);
  EXPECT_NE(with, without);
  plan().Bolus_p()->Zapnuto = true;
  EXPECT_GT(plan().DavkaBodOdPole(plan().Pole(0), kIso), 0);
  EXPECT_EQ(ModelValues(study()), before);
  plan().VypSvz[0]->Telo = nullptr;  // the first field fails
  EXPECT_EQ(plan().DavkaBod_BezLI(kIso), -1);
  EXPECT_EQ(plan().DavkaBodOdPole(plan().Pole(0), kIso), -1);
  EXPECT_EQ(ModelValues(study()), before);
}

// Without a grid the dose on demand makes one with the common settings' voxel size; without a
// study or with a voxel size too small it cannot, and gives -1 after the grid's own line.
TEST_F(PlanDosePoints, DoseOnDemandMakesItsGrid) {
  FourFieldBox(plan());
  struct Case {
    const char* what;
    double voxelSize;
    bool study;
    std::string line;
  };
  const Case cases[] = {
      {"no study", 20, false, "No CT study assigned to \"OzarPlan\" !"},
      {"voxel size too small", 5e-5, true, "Voxel size too small or not correctly set !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommonData->setVoxelSize_p(c.voxelSize);
    if (!c.study) plan().Owner = nullptr;
    error_output::Capture lines;
    EXPECT_EQ(plan().DavkaBod(kIso), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), "Class: TOzarovaciPlan, Function: InicializaceDavkovehoPole Error: " + c.line);
    EXPECT_EQ(plan().VoxelField_p(), nullptr);
    plan().Owner = &study();
  }
  CommonData->setVoxelSize_p(20);
  const double d = plan().DavkaBod(kIso);
  ASSERT_NE(plan().VoxelField_p(), nullptr);
  EXPECT_EQ(grid().VoxelSize, 20);
  EXPECT_GT(d, 0);
  EXPECT_NEAR(d, plan().DavkaBod_BezLI(kIso), 0.03 * d);
}

}  // namespace
