// The plan's voxel dose filled from a server's per-beam dose grids: the mirrored orientation of
// the server's grid, the weighting by monitor units and plan scale, the external dose, the sum
// plan, and the failures that leave no partial dose marked calculated.
// CTest label: dose-service
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error_output.h"
#include "dosecalc/tests/dose_service_server.h"
#include "dosecalc/tests/plan_dose_support.h"
#include "machines/treatment_unit.h"

namespace zd = zarn::dosecalc;
using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

constexpr const char* kFillLine = "Unit: XOzarPlan, Function: NaplnDDzRVQ; ";

// The server's grid of the tests: 4 x 3 x 5 voxels of 10 mm in service coordinates (x, -y, -z).
// Its plan nodes run over x -15..15, y -15..5 (the top row above the water's surface at y = 0)
// and z -20..20.
constexpr uint32_t kNx = 4, kNy = 3, kNz = 5;
constexpr double kS = 10, kOx = -20, kOy = -10, kOz = -25;

zd::TBeamDose Dose(uint32_t beam, const std::function<float(uint32_t, uint32_t, uint32_t)>& value) {
  return dose_service_test::BeamDose(beam, kNx, kNy, kNz, value, kS, kOx, kOy, kOz);
}
zd::TBeamDose Constant(uint32_t beam, float v) {
  return Dose(beam, [v](uint32_t, uint32_t, uint32_t) { return v; });
}

void SetMU(TBeam& B, double MUo, double MUw, double Top = 0, double Twg = 0) {
  auto mu = std::make_unique<TMU_Cas>();
  mu->MUo = MUo;
  mu->MUw = MUw;
  mu->Top = Top;
  mu->Twg = Twg;
  B.setMU_Time_p(std::move(mu));
}

class PlanDoseServiceFill : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<Rig>(water_block::Build());
    AddField(plan(), Field(plan(), 0, 100, 1));
    AddField(plan(), Field(plan(), 90, 100, 2));
    SetMU(*plan().Pole(0), 100, 0);
    SetMU(*plan().Pole(1), 30, 20);
    plan().setDavkaNaFrakci_p(2);
    plan().NormH = 2;
  }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TCTStudy& study() const { return *rig_->study; }
  TVoxelField& grid() const { return *plan().VoxelField; }
  // The plan node of the server's voxel (i, j, k).
  size_t NodeOf(uint32_t i, uint32_t j, uint32_t k) const {
    return size_t(grid().GetIndex(int32_t(i), int32_t(kNy - 1 - j), int32_t(kNz - 1 - k)));
  }
  int Count(const TArrOfDoseElements& f, TDoseElementStatus s) const {
    int n = 0;
    for (const TDoseElement& e : f) n += e.Status == s;
    return n;
  }
  std::unique_ptr<Rig> rig_;
};

// Server voxel (i, j, k) lands on plan node (i, N.y - 1 - j, N.z - 1 - k), whose position is the
// voxel's centre O + (index + 1/2) S mirrored in y and z; nodes in the body become calculated,
// nodes outside keep dose 0.
TEST_F(PlanDoseServiceFill, IndexRampLandsOnTheMirroredNode) {
  auto ramp = [](uint32_t i, uint32_t j, uint32_t k) { return float(1 + i + 10 * j + 100 * k); };
  SetMU(*plan().Pole(0), 1, 0);
  error_output::Capture lines;
  ASSERT_TRUE(plan().NaplnDDzRVQ({Dose(1, ramp)}, false)) << lines.all();
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_EQ(grid().Dim, (T3Dim{kNx, kNy, kNz}));
  EXPECT_EQ(grid().VoxelSize, kS);
  EXPECT_DOUBLE_EQ(grid().Orig.x, kOx + kS / 2);
  EXPECT_DOUBLE_EQ(grid().Orig.y, kS / 2 - (kOy + kNy * kS));
  EXPECT_DOUBLE_EQ(grid().Orig.z, kS / 2 - (kOz + kNz * kS));
  int inBody = 0;
  for (uint32_t k = 0; k < kNz; ++k)
    for (uint32_t j = 0; j < kNy; ++j)
      for (uint32_t i = 0; i < kNx; ++i) {
        SCOPED_TRACE(testing::Message() << i << ' ' << j << ' ' << k);
        const size_t m = NodeOf(i, j, k);
        const T3DPointR P = grid().GetVoxel(int32_t(m));
        // The centre of the server's voxel in service coordinates is the plan point (x, -y, -z).
        EXPECT_NEAR(P.x, kOx + (i + 0.5) * kS, 1e-9);
        EXPECT_NEAR(-P.y, kOy + (j + 0.5) * kS, 1e-9);
        EXPECT_NEAR(-P.z, kOz + (k + 0.5) * kS, 1e-9);
        const TDoseElement& e = grid().DoseField[m];
        if (P.y < 0) {
          ++inBody;
          EXPECT_EQ(e.Status, C_Calculated);
          EXPECT_EQ(e.D, ramp(i, j, k));
        } else {
          EXPECT_EQ(e.Status, C_OutOfBody);
          EXPECT_EQ(e.D, 0);
        }
      }
  EXPECT_EQ(inBody, int(kNx * (kNy - 1) * kNz));
}

// Each beam's dose is weighted by its monitor units (the times of a source unit) and by NormH over
// the dose per fraction; a negative or NaN value adds nothing, and the node's state comes from the
// plan's grid alone.
TEST_F(PlanDoseServiceFill, BeamsWeightedByMonitorUnitsAndScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float d1 = 0.01f, d2 = 0.03f;
  struct Case {
    const char* name;
    TZareni zareni;
    double NormH;
    double w1, w2;  // the weights the beams must get
  };
  for (const Case& c : {Case{"photons, NormH = dose per fraction", X, 2, 100, 50},
                        Case{"photons, NormH twice the dose per fraction", X, 4, 200, 100},
                        Case{"cobalt: times", Co60, 2, 7, 9}}) {
    SCOPED_TRACE(c.name);
    plan().KolOzr->Ozarovac(0)->Svazek(0)->setZareni_p(c.zareni);
    SetMU(*plan().Pole(0), 100, 0, 3, 4);
    SetMU(*plan().Pole(1), 30, 20, 5, 4);
    plan().NormH = c.NormH;
    // Beam 2's dose comes first: beams are found by number, not by place.
    auto second = Dose(2, [&](uint32_t i, uint32_t, uint32_t k) { return i == 1 && k == 2 ? -1.f : d2; });
    auto first = Dose(1, [&](uint32_t i, uint32_t, uint32_t k) { return i == 2 && k == 2 ? nan : d1; });
    error_output::Capture lines;
    ASSERT_TRUE(plan().NaplnDDzRVQ({second, first}, false)) << lines.all();
    for (uint32_t k = 0; k < kNz; ++k)
      for (uint32_t j = 1; j < kNy; ++j)  // the body's rows (server row 0 lies above the surface)
        for (uint32_t i = 0; i < kNx; ++i) {
          const TDoseElement& e = grid().DoseField[NodeOf(i, j, k)];
          const double expected = (i == 2 && k == 2 ? 0 : c.w1 * d1) + (i == 1 && k == 2 ? 0 : c.w2 * d2);
          EXPECT_EQ(e.Status, C_Calculated);
          EXPECT_NEAR(e.D, expected, 1e-12 * expected) << i << ' ' << j << ' ' << k;
        }
    EXPECT_EQ(Count(grid().DoseField, C_Calculated) + Count(grid().DoseField, C_OutOfBody), int(kNx * kNy * kNz));
  }
}

// With DD_ex the plan's dose keeps the fresh grid's states and zero doses; only the external
// field gets the doses.
TEST_F(PlanDoseServiceFill, ExternalFieldOnly) {
  ASSERT_TRUE(plan().NaplnDDzRVQ({Constant(1, 0.5f), Constant(2, 0.25f)}, true));
  const size_t n = grid().DoseField.size();
  ASSERT_EQ(grid().DoseFieldExter.size(), n);
  for (size_t m = 0; m < n; ++m) {
    const TDoseElement& d = grid().DoseField[m];
    const TDoseElement& x = grid().DoseFieldExter[m];
    EXPECT_EQ(d.D, 0);
    EXPECT_TRUE(d.Status == C_Wait || d.Status == C_OutOfBody);
    EXPECT_EQ(x.Status, d.Status == C_Wait ? C_Calculated : C_OutOfBody);
    EXPECT_DOUBLE_EQ(x.D, d.Status == C_Wait ? 100 * 0.5 + 50 * 0.25 : 0);
  }
  EXPECT_GT(Count(grid().DoseFieldExter, C_Calculated), 0);
}

// A sum plan scales each beam by the number of fractions of the member plan it belongs to; a beam
// of no member plan cannot be scaled.
TEST_F(PlanDoseServiceFill, SumPlanScalesByEachMembersFractions) {
  TOzarovaciPlan& a = ModelledPlan(study(), QStringLiteral("A"));
  TOzarovaciPlan& b = ModelledPlan(study(), QStringLiteral("B"));
  AddField(a, Field(a, 0, 80, 1));
  AddField(b, Field(b, 90, 60, 2));
  SetMU(*a.Pole(0), 40, 0);
  SetMU(*b.Pole(0), 0, 70);
  a.setPocetFrakci_p(10);
  b.setPocetFrakci_p(3);
  auto rec = std::make_unique<TSouctovyPlan>(2);
  rec->SeznamPlanu = {QStringLiteral("A"), QStringLiteral("B")};
  auto sum = std::make_unique<TOzarovaciPlan>(&study(), nullptr, QStringLiteral("S"), QStringLiteral("1.2.3.S"),
                                              _sumacni, std::move(rec));
  ASSERT_TRUE(sum->AddField(a.Pole(0)));
  ASSERT_TRUE(sum->AddField(b.Pole(0)));
  const uint32_t na = uint32_t(a.Pole(0)->Cislo_p()), nb = uint32_t(b.Pole(0)->Cislo_p());
  ASSERT_NE(na, nb);
  ASSERT_TRUE(sum->NaplnDDzRVQ({Constant(na, 0.5f), Constant(nb, 0.25f)}, false));
  const TVoxelField& g = *sum->VoxelField;
  const double expected = 10 * 40 * 0.5 + 3 * 70 * 0.25;
  int calculated = 0;
  for (const TDoseElement& e : g.DoseField) {
    if (e.Status == C_OutOfBody) continue;
    ++calculated;
    EXPECT_DOUBLE_EQ(e.D, expected);
  }
  EXPECT_GT(calculated, 0);

  sum->Souctovy->SeznamPlanu = {QStringLiteral("A")};
  error_output::Capture lines;
  EXPECT_FALSE(sum->NaplnDDzRVQ({Constant(na, 0.5f), Constant(nb, 0.25f)}, false));
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0), std::string(kFillLine) + "No appropriate VemrA beams !");
  EXPECT_EQ(Count(sum->VoxelField->DoseField, C_Calculated), 0);
}

// Every failure writes one line and leaves either the plan's previous grid (when the first grid
// is refused) or the server's grid with nothing calculated (with DD_ex: no external field); the
// bolus is out of the body model after every path.
TEST_F(PlanDoseServiceFill, FailuresLeaveNoPartialDose) {
  plan().setBolus_p(SurfaceBolus(study(), -20, 20));
  const TMaticeRelElHust model = ModelValues(study());
  const float nan = std::numeric_limits<double>::quiet_NaN();
  auto error = [] {
    auto d = Constant(2, 1.f);
    d.set_manufacturer("error");
    return d;
  };
  auto shortPixels = [] {
    auto d = Constant(2, 1.f);
    d.mutable_dose()->mutable_pixels()->resize(4 * kNx * kNy * kNz - 4);
    return d;
  };
  auto transposed = [] {  // as many floats, another shape
    return dose_service_test::BeamDose(2, kNy, kNx, kNz, [](uint32_t, uint32_t, uint32_t) { return 1.f; }, kS, kOx, kOy, kOz);
  };
  auto anisotropic = [] {
    auto d = Constant(1, 1.f);
    d.mutable_dose()->mutable_spacing()->set_z(2.5);
    return d;
  };
  auto huge = [] {
    auto d = Constant(1, 1.f);
    d.mutable_dose()->mutable_size()->set_x(1u << 20);
    d.mutable_dose()->mutable_size()->set_y(1u << 20);
    return d;
  };
  auto zeroSpacing = [] {
    auto d = Constant(1, 1.f);
    for (auto* s = d.mutable_dose()->mutable_spacing(); s; s = nullptr) { s->set_x(0); s->set_y(0); s->set_z(0); }
    return d;
  };
  auto nanSpacing = [nan] {
    auto d = Constant(1, 1.f);
    for (auto* s = d.mutable_dose()->mutable_spacing(); s; s = nullptr) { s->set_x(nan); s->set_y(nan); s->set_z(nan); }
    return d;
  };
  struct Case {
    const char* name;
    std::vector<zd::TBeamDose> doses;
    const char* message;
    bool replaced;  // the server's grid was made before the failure
  };
  const std::vector<Case> cases = {
      {"first marked error", {error()}, "Server calculation error !", false},
      {"second marked error", {Constant(1, 1.f), error()}, "Server calculation error !", true},
      {"unknown beam number", {Constant(1, 1.f), Constant(7, 1.f)}, "No appropriate VemrA beams !", true},
      {"second pixels short", {Constant(1, 1.f), shortPixels()}, "Voxel fields of different dimensions !", true},
      {"second of another shape", {Constant(1, 1.f), transposed()}, "Voxel fields of different dimensions !", true},
      {"spacing (10, 10, 2.5)", {anisotropic()}, "Uncorrected pixel size !", false},
      {"spacing 0", {zeroSpacing()}, "Uncorrected pixel size !", false},
      {"spacing NaN", {nanSpacing()}, "Uncorrected pixel size !", false},
      {"size beyond the maximum", {huge()}, "Voxel fields of different dimensions !", false},
      {"no beam dose", {}, "Server calculation fault !", false},
  };
  for (const bool DD_ex : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (DD_ex ? ", DD_ex" : ""));
      // The previous grid: calculated, with a dose to keep.
      GridAround(plan(), 20, 20);
      for (TDoseElement& e : grid().DoseField)
        if (e.Status == C_Wait) e = TDoseElement{C_Calculated, {}, 5.0};
      const T3Dim before = grid().Dim;
      plan().ZapniBolus(true);
      ASSERT_NE(ModelValues(study()), model);
      error_output::Capture lines;
      EXPECT_FALSE(plan().NaplnDDzRVQ(c.doses, DD_ex));
      ASSERT_EQ(lines.count(), 1) << lines.all();
      EXPECT_EQ(lines.line(0), std::string(kFillLine) + c.message);
      EXPECT_EQ(ModelValues(study()), model);
      ASSERT_NE(plan().VoxelField_p(), nullptr);
      if (!c.replaced) {
        EXPECT_EQ(grid().Dim, before);
        EXPECT_GT(Count(grid().DoseField, C_Calculated), 0);
        for (const TDoseElement& e : grid().DoseField) EXPECT_EQ(e.D, e.Status == C_Calculated ? 5.0 : 0.0);
        continue;
      }
      EXPECT_EQ(grid().Dim, (T3Dim{kNx, kNy, kNz}));
      EXPECT_EQ(Count(grid().DoseField, C_Calculated), 0);
      EXPECT_GT(Count(grid().DoseField, C_Wait), 0);
      for (const TDoseElement& e : grid().DoseField) EXPECT_EQ(e.D, 0);
      if (DD_ex) {
        EXPECT_TRUE(grid().DoseFieldExter.empty());
      }
    }
  }
}

// A beam without a monitor-unit record has no weight: the fill fails instead of adding nothing.
TEST_F(PlanDoseServiceFill, BeamWithoutMonitorUnitsFails) {
  plan().Pole(1)->UvolniMU();
  error_output::Capture lines;
  EXPECT_FALSE(plan().NaplnDDzRVQ({Constant(1, 1.f), Constant(2, 1.f)}, false));
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0), std::string(kFillLine) + "Beam 2 has no monitor units");
  EXPECT_EQ(Count(grid().DoseField, C_Calculated), 0);
}

}  // namespace
