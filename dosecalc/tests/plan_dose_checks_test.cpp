// What the calculation asks of a plan: NormH when a stored plan joins its study, the monitor
// units, their calculation by plan kind, the readiness of IMRT and arc plans, the gate before
// the normalisation point, the motorised wedges and the grid around a slice.
// CTest label: plan-dose
#include "core/accessories.h"
#include "core/error_output.h"
#include "ct/slice.h"
#include "dosecalc/tests/plan_dose_support.h"
#include "machines/segment_sequence.h"

#include <gtest/gtest.h>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

class PlanDoseChecks : public ::testing::Test {
 protected:
  void SetUp() override { rig_ = std::make_unique<Rig>(water_block::Build()); }
  void TearDown() override { rig_.reset(); }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TCTStudy& study() const { return *rig_->study; }
  TVoxelField& grid() const { return *plan().VoxelField; }
  void SetMU(int32_t beam, double MUo, double MUw, double Top = 0) {
    auto mu = std::make_unique<TMU_Cas>();
    mu->MUo = MUo;
    mu->MUw = MUw;
    mu->Top = Top;
    plan().Pole(beam)->setMU_Time_p(std::move(mu));
  }
  void CalculatedGrid(double dose) {
    GridAround(plan(), 10, 10);
    for (TDoseElement& e : grid().DoseField) e = TDoseElement{C_Calculated, {}, dose};
  }
  std::unique_ptr<Rig> rig_;
};

// The first owner of a stored plan settles NormH from what the plan carries.
TEST_F(PlanDoseChecks, FirstOwnerSettlesNormH) {
  FourFieldBox(plan());
  struct Case {
    const char* what;
    TModelVypoctu model;
    double storedNormH;
    bool icru;
    double normH;
    bool gridKept;
  };
  const Case cases[] = {
      {"pencil beam with a calculated ICRU node", Pencil_Beam, -1, true, 2.5, true},
      {"service-calculated", Server_PB, -1, true, -1, false},
      {"NormH stored", Pencil_Beam, 4, true, 4, true},
      {"no ICRU point", Pencil_Beam, -1, false, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.icru) plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
    CalculatedGrid(2.5);
    plan().ModelVypoctu = c.model;
    plan().NormH = c.storedNormH;
    plan().Owner = nullptr;  // as loaded
    error_output::Capture lines;
    plan().setOwner_p(&study());
    EXPECT_EQ(plan().NormH, c.normH);
    EXPECT_EQ(plan().VoxelField_p() != nullptr, c.gridKept);
    EXPECT_EQ(lines.count(), 0) << lines.all();
  }
  // The same study again keeps the grid; another frees it and forgets NormH.
  CalculatedGrid(2.5);
  plan().NormH = 3;
  plan().setOwner_p(&study());
  EXPECT_NE(plan().VoxelField_p(), nullptr);
  EXPECT_EQ(plan().NormH, 3);
  TCTStudy other;
  plan().setOwner_p(&other);
  EXPECT_EQ(plan().VoxelField_p(), nullptr);
  EXPECT_EQ(plan().NormH, -1);
  plan().Owner = &study();
}

TEST_F(PlanDoseChecks, MonitorUnitsPresent) {
  EXPECT_FALSE(plan().MU_spocteno());  // no beams
  AddField(plan(), Field(plan(), 0, 100, 1));
  EXPECT_FALSE(plan().MU_spocteno());  // no record
  struct Case {
    double MUo, MUw, Top;
    bool present;
  };
  for (const Case& c : {Case{0, 5, 0, true}, Case{5, 0, 0, true}, Case{0, 0, 0, false}, Case{0, 0, 60, false}}) {
    SCOPED_TRACE(c.MUo + 10 * c.MUw + c.Top);
    SetMU(0, c.MUo, c.MUw, c.Top);
    EXPECT_EQ(plan().MU_spocteno(), c.present);
  }
  AddField(plan(), Field(plan(), 90, 100, 2));
  EXPECT_FALSE(plan().MU_spocteno());  // the second beam has none
}

// By plan kind; an imported plan's records are not touched.
TEST_F(PlanDoseChecks, MonitorUnitsByPlanKind) {
  AddField(plan(), Field(plan(), 0, 100, 1));
  SetMU(0, 42, 0);
  struct Case {
    TTypPlanu kind;
    bool result;
    int lines;
    bool kept;
  };
  // IMRT keeps MU that are there; the conventional plan without ICRU point fails and releases them.
  for (const Case& c : {Case{_import, true, 0, true}, Case{_portal, false, 0, true}, Case{_verifikacni, false, 0, true},
                        Case{_IMRT, true, 0, true}, Case{_klasik, false, 1, false}}) {
    SCOPED_TRACE(int(c.kind));
    plan().TypPlanu = c.kind;
    plan().ResetVypSvz();
    error_output::Capture lines;
    EXPECT_EQ(plan().Calculation_MU(), c.result);
    EXPECT_EQ(lines.count(), c.lines) << lines.all();
    EXPECT_FALSE(plan().VypSvz_p().empty());  // built and kept
    ASSERT_EQ(plan().Pole(0)->MU_Time_p() != nullptr, c.kept);
    if (c.kept) {
      EXPECT_EQ(plan().Pole(0)->MU_Time_p()->MUo, 42);
    }
  }
  // Calculation beams that cannot be built: False.
  plan().TypPlanu = _import;
  plan().ResetVypSvz();
  plan().KolekcePoli->ClearItems();
  error_output::Capture lines;
  EXPECT_FALSE(plan().Calculation_MU());
  EXPECT_EQ(lines.count(), 1);  // the build's "No field"
}

// IMRT and arc plans are ready only with sequences (and for IMRT and IMAT monitor units); a plan
// that is not ready has its dose zeroed. The gate by plan kind follows.
TEST_F(PlanDoseChecks, ImrtAndArcReadinessAndTheGate) {
  AddField(plan(), Field(plan(), 0, 100, 1));
  AddField(plan(), Field(plan(), 180, 100, 2));
  for (int32_t i = 0; i < 2; ++i) {
    auto S = std::make_unique<TIMRTSequence>(true);
    S->AddSegment(TKolimace{TRozmeryPole{40, 40, 40, 40}, 0}, PTMLK{}, 0, 0, 0, 0, 0, 0);
    S->WSegs[0] = 1;
    plan().Pole(i)->setIMRTSequence_p(std::move(S));
  }
  SetMU(0, 10, 0);
  plan().DavkoveBody->AddICRUPoint(kIso, QStringLiteral("ICRU"));
  struct Case {
    TTypPlanu kind;
    bool ready;
    bool gate;
  };
  for (const Case& c : {Case{_IMAT, false, false}, Case{_IMRT, false, false}, Case{_ArcDynamic, true, true},
                        Case{_klasik, true, true}, Case{_sumacni, true, false}, Case{_verifikacni, true, true}}) {
    SCOPED_TRACE(int(c.kind));
    plan().TypPlanu = c.kind;
    CalculatedGrid(1.0);
    plan().NormH = 1;
    EXPECT_EQ(plan().IMRT_ArcPlanVporadku(), c.ready);
    EXPECT_EQ(grid().JePoleVynulovano(), !c.ready);
    EXPECT_EQ(plan().NormH, c.ready ? 1 : -1);
    CalculatedGrid(1.0);
    EXPECT_EQ(plan().TestujNormBod(), c.gate);
  }
  // With the second beam's monitor units the IMAT plan is ready; a dynamic arc whose sequence
  // has no segments is not.
  SetMU(1, 0, 3);
  plan().TypPlanu = _IMAT;
  EXPECT_TRUE(plan().IMRT_ArcPlanVporadku());
  plan().TypPlanu = _ArcDynamic;
  plan().Pole(1)->setIMRTSequence_p(std::make_unique<TIMRTSequence>(true));
  EXPECT_FALSE(plan().IMRT_ArcPlanVporadku());
}

// A motorised wedge that the beam's feasibility test rejects (here: mounted in or out instead
// of left or right) makes the plan fail; other wedge kinds are not examined.
TEST_F(PlanDoseChecks, MotorisedWedgesAreFeasible) {
  EXPECT_TRUE(plan().ZyraWedges_vPoradku());  // no beams
  AddField(plan(), Field(plan(), 0, 100, 1));
  AddField(plan(), Field(plan(), 90, 100, 2));
  EXPECT_TRUE(plan().ZyraWedges_vPoradku());  // no wedges
  auto wedge = [](TDruhKlinu kind) {
    auto k = std::make_unique<TKlFiltr>();
    k->DruhKlinu = kind;
    k->Pozice = WIN;
    return k;
  };
  plan().Pole(1)->setKlin_p(wedge(Externi));
  EXPECT_TRUE(plan().ZyraWedges_vPoradku());
  plan().Pole(1)->setKlin_p(wedge(Zyrawedge));
  EXPECT_FALSE(plan().ZyraWedges_vPoradku());
}

// Which planes of the grid a slice examines.
TEST_F(PlanDoseChecks, GridAroundASliceNeedsCalculating) {
  TCTRez slice;
  EXPECT_TRUE(plan().MusimSpocist(slice));  // no grid
  GridAround(plan(), 10, 20);                // 5 x 5 x 5 nodes from -20 (x, z) and -120 (y)
  for (TDoseElement& e : grid().DoseField)
    if (e.Status == C_Wait) e.Status = C_Calculated;
  struct Case {
    const char* what;
    TypRoviny plane;
    double coordinate;
    T3Dim waiting;  // the one node left waiting
    bool result;
  };
  const Case cases[] = {
      {"transverse, last z plane: the last two planes", transverzalni, 20, {2, 2, 3}, true},
      {"transverse, plane below them", transverzalni, 20, {2, 2, 2}, false},
      {"transverse, between planes 0 and 1", transverzalni, -15, {0, 4, 1}, true},
      {"transverse, outside: the border plane", transverzalni, 400, {0, 0, 4}, true},
      {"sagittal", sagitalni, -20, {1, 3, 3}, true},
      {"sagittal, another plane", sagitalni, -20, {2, 3, 3}, false},
      {"frontal", frontalni, -90, {0, 4, 0}, true},
      {"oblique", sikma, 0, {2, 2, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoseElement& e = grid().DoseField[size_t(grid().GetIndex(int32_t(c.waiting.X), int32_t(c.waiting.Y), int32_t(c.waiting.Z)))];
    e.Status = C_Wait;
    slice.setTypeOfSlice(c.plane);
    slice.setSouradnice_p(c.coordinate);
    EXPECT_EQ(plan().MusimSpocist(slice), c.result);
    e.Status = C_Calculated;
  }
  // A grid of one plane is examined whatever the coordinate.
  ASSERT_TRUE(plan().InicializaceVoxelField(10, T3DPointR{-20, -120, 0}, T3Dim{5, 5, 1}));
  slice.setTypeOfSlice(transverzalni);
  for (double z : {-300.0, 0.0, 7.0, 300.0}) {
    SCOPED_TRACE(z);
    slice.setSouradnice_p(z);
    EXPECT_TRUE(plan().MusimSpocist(slice));
  }
  for (TDoseElement& e : grid().DoseField) e.Status = e.Status == C_Wait ? C_Calculated : e.Status;
  EXPECT_FALSE(plan().MusimSpocist(slice));
}

}  // namespace
