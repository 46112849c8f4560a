// The plan's local 3D calculation: the node states, the lines it writes, failures that put the
// run's nodes back, the sum plan's bolus switching, the whole-plan calculation by model and the
// external dose; and the physics of a four-field box on the water block.
// CTest label: plan-dose
#include "core/desktop.h"
#include "core/tests/record_test_support.h"
#include "core/error_output.h"
#include "core/parallel_for.h"
#include "core/language_text.h"
#include "core/progress_bar.h"
#include "dosecalc/tests/plan_dose_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <random>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

constexpr const char* kVypocetLine = "Class: TOzarovaciPlan, Function: Vypocet; Error: ";
constexpr const char* k3DLine = "Class: TOzarovaciPlan, Function: _3DVypocet; Error: ";
constexpr const char* kSwitchLine = "Class: TOzarovaciPlan, Function: _SwitchExternalDD; Error: ";

class WorkerCountScope {
 public:
  explicit WorkerCountScope(int n) { SetWorkerCount(n); }
  ~WorkerCountScope() { SetWorkerCount(0); }
};

// Counts the desktop's event pumps.
class CountingDesktop : public TQuietDesktop {
 public:
  void ProcessEvents() override { ++pumps; }
  int pumps = 0;
};

class PlanDoseCalc : public ::testing::Test {
 protected:
  void SetUp() override { rig_ = std::make_unique<Rig>(water_block::Build()); }
  void TearDown() override { rig_.reset(); }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TCTStudy& study() const { return *rig_->study; }
  TVoxelField& grid() const { return *plan().VoxelField; }
  int Count(TDoseElementStatus s) const {
    int n = 0;
    for (const TDoseElement& e : grid().DoseField) n += e.Status == s;
    return n;
  }
  // A member plan of the study: a copy of the rig's plan (machine and models) under `name`.
  TOzarovaciPlan& Member(const QString& name) {
    auto m = plan().Copy(&study());
    if (!m) throw EVemraError("The plan cannot be copied");
    m->setNazev_p(name);
    TOzarovaciPlan* raw = m.get();
    study().AddPlanObject(std::move(m));
    return *raw;
  }
  std::unique_ptr<Rig> rig_;
};

// Nodes in C_Calculate become C_Calculated; C_Wait and C_OutOfBody stay; a run without any node
// to calculate is True, keeps NormH and writes nothing; a successful run writes one time line.
TEST_F(PlanDoseCalc, NodeStatesOfTheLocalCalculation) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 20);
  ASSERT_GT(Count(C_Wait), 0);
  {
    plan().NormH = 7;
    error_output::Capture lines;
    EXPECT_TRUE(plan().Vypocet(nullptr));
    EXPECT_EQ(plan().NormH, 7);
    EXPECT_EQ(lines.count(), 0);
  }
  const int32_t a = grid().GetIndex(2, 2, 2), b = grid().GetIndex(0, 0, 0);
  grid().DoseField[size_t(a)].Status = C_Calculate;
  grid().DoseField[size_t(b)].Status = C_Calculate;
  grid().DoseField[size_t(grid().GetIndex(4, 4, 4))].Status = C_OutOfBody;
  const int waiting = Count(C_Wait);
  error_output::Capture lines;
  ASSERT_TRUE(plan().Vypocet(nullptr));
  ASSERT_EQ(lines.count(), 1) << lines.all();
  EXPECT_TRUE(QRegularExpression(uR"(\ACalculation time: [0-9.e+-]+ s\z)"_qs).match(QString::fromStdString(lines.line(0))).hasMatch())
      << lines.line(0);
  EXPECT_EQ(grid().DoseField[size_t(a)].Status, C_Calculated);
  EXPECT_EQ(grid().DoseField[size_t(b)].Status, C_Calculated);
  EXPECT_GT(grid().DoseField[size_t(a)].D, grid().DoseField[size_t(b)].D);  // the centre gets all four fields
  EXPECT_EQ(Count(C_Wait), waiting);
  EXPECT_EQ(Count(C_OutOfBody), 1);
  // The node at the ICRU point holds NormH, the direct dose there.
  EXPECT_NEAR(plan().NormH, plan().DavkaBod_BezLI(kIso), 1e-12 * plan().NormH);
  EXPECT_NEAR(grid().DoseField[size_t(a)].D, plan().NormH, 1e-12 * plan().NormH);
}

// A run whose nodes fail: one line naming the first failed node, and every node of the run back
// to dose 0 and C_Calculate, while a node calculated by an earlier run keeps its dose and state.
TEST_F(PlanDoseCalc, FailedRunPutsItsNodesBackAndKeepsEarlierDoses) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 20);
  const int32_t earlier = grid().GetIndex(1, 1, 1);
  grid().DoseField[size_t(earlier)].Status = C_Calculate;
  ASSERT_TRUE(plan().Vypocet(nullptr));
  const double kept = grid().DoseField[size_t(earlier)].D;
  ASSERT_GT(kept, 0);
  const std::vector<int32_t> run{grid().GetIndex(2, 1, 0), grid().GetIndex(2, 2, 2), grid().GetIndex(3, 3, 3)};
  for (int32_t n : run) grid().DoseField[size_t(n)].Status = C_Calculate;
  plan().VypSvz[2]->Telo = nullptr;  // the third field can no longer find depths: every node fails
  const TMaticeRelElHust before = ModelValues(study());
  error_output::Capture lines;
  EXPECT_FALSE(plan().Vypocet(nullptr));
  ASSERT_EQ(lines.count(), 1) << lines.all();
  const T3DPointR P = grid().GetVoxel(run[0]);
  EXPECT_EQ(lines.line(0), std::string(kVypocetLine) + "Calculation of dose distribution error !, P=(" +
                               QString::number(P.x, 'f', 1).toStdString() + "," + QString::number(P.y, 'f', 1).toStdString() +
                               "," + QString::number(P.z, 'f', 1).toStdString() + ")");
  for (int32_t n : run) {
    EXPECT_EQ(grid().DoseField[size_t(n)].Status, C_Calculate) << n;
    EXPECT_EQ(grid().DoseField[size_t(n)].D, 0) << n;
  }
  EXPECT_EQ(grid().DoseField[size_t(earlier)].Status, C_Calculated);
  EXPECT_EQ(grid().DoseField[size_t(earlier)].D, kept);
  EXPECT_EQ(ModelValues(study()), before);
  // With the beams rebuilt, the next run starts the nodes from 0 and gives the same doses as a
  // fresh calculation would.
  plan().ResetVypSvz();
  ASSERT_TRUE(plan().Vypocet(nullptr));
  for (int32_t n : run) EXPECT_NEAR(grid().DoseField[size_t(n)].D, plan().DavkaBod_BezLI(grid().GetVoxel(n)), 1e-9) << n;
}

// NormH that is not positive (no ICRU point) fails with its message; the run's nodes go back.
TEST_F(PlanDoseCalc, NoIcruPointFailsWithNormH) {
  FourFieldBox(plan());
  plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  GridAround(plan(), 10, 10);
  const int32_t n = grid().GetIndex(1, 1, 1);
  grid().DoseField[size_t(n)].Status = C_Calculate;
  error_output::Capture lines;
  EXPECT_FALSE(plan().Vypocet(nullptr));
  ASSERT_EQ(lines.count(), 1) << lines.all();
  EXPECT_EQ(lines.line(0), std::string(kVypocetLine) + "NormH<=0 !");
  EXPECT_EQ(grid().DoseField[size_t(n)].Status, C_Calculate);
  EXPECT_EQ(grid().DoseField[size_t(n)].D, 0);
}

// The progress bar: Tag 0, range of the work, a step of a hundredth; not used below 100 nodes.
TEST_F(PlanDoseCalc, ProgressBarFollowsTheWork) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 20);  // 125 nodes
  for (const int marked : {125, 50}) {
    SCOPED_TRACE(marked);
    grid().ZeroDoseField();
    for (int n = 0; n < marked; ++n) grid().DoseField[size_t(n)].Status = C_Calculate;
    TProgressBar bar;
    bar.setTag(5);
    bar.setMax(7);
    ASSERT_TRUE(plan().Vypocet(&bar));
    EXPECT_EQ(bar.Tag(), 0);
    EXPECT_EQ(bar.Max(), marked >= 100 ? marked : 7);
  }
}

// _3DVypocet: no beams False at once and silent; model Other False without an error line; a plan
// without grid gets one of the common settings' voxel size, every body node calculated, and the
// desktop pumps events before the engine starts.
TEST_F(PlanDoseCalc, WholePlanCalculationByModel) {
  {
    error_output::Capture lines;
    EXPECT_FALSE(plan()._3DVypocet(nullptr));
    EXPECT_EQ(lines.count(), 0);
  }
  FourFieldBox(plan());
  plan().setNazev_p(QStringLiteral("Box"));
  GridAround(plan(), 20, 20);
  plan().ModelVypoctu = Other;
  {
    error_output::Capture lines;
    EXPECT_FALSE(plan()._3DVypocet(nullptr));
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), "Calculation of plan: Box");
  }
  // The remote routines start with the monitor units, which the uncalibrated model cannot give:
  // the monitor units' line, the routine's, then the plan's.
  struct Case {
    TModelVypoctu model;
    const char* message;
  };
  for (const Case& c : {Case{Monte_Carlo, "_ExterniMC_calculation"}, Case{Server_PB, "PB server_calculation"}}) {
    SCOPED_TRACE(c.message);
    plan().ModelVypoctu = c.model;
    error_output::Capture lines;
    EXPECT_FALSE(plan()._3DVypocet(nullptr));
    ASSERT_EQ(lines.count(), 4) << lines.all();
    EXPECT_EQ(lines.line(2), "Unit: XOzarPlan, Function: VypoctiRVQplan; Error Calculation MUs !");
    EXPECT_EQ(lines.line(3), std::string(k3DLine) + c.message);
    TProgressBar quiet;
    quiet.setTag(1);
    error_output::Capture quietLines;
    EXPECT_FALSE(plan()._3DVypocet(&quiet));
    EXPECT_EQ(quietLines.count(), 3) << quietLines.all();  // all but the plan's failure line
  }
  plan().ModelVypoctu = Pencil_Beam;
  plan().UvolniVoxelField();
  CommonData->setVoxelSize_p(40);
  CountingDesktop desk;
  TScopedDesktop scope(&desk);
  ASSERT_TRUE(plan()._3DVypocet(nullptr));
  ASSERT_NE(plan().VoxelField_p(), nullptr);
  EXPECT_EQ(grid().VoxelSize, 40);
  EXPECT_TRUE(grid().JeKompletneSpocteno());
  EXPECT_GT(Count(C_Calculated), 0);
  EXPECT_GE(desk.pumps, 1);
  EXPECT_GT(plan().NormH, 0);
}

// A grid that cannot be made: the whole-plan calculation names it.
TEST_F(PlanDoseCalc, WholePlanCalculationWithoutVoxelSize) {
  FourFieldBox(plan());
  CommonData->setVoxelSize_p(5e-5);
  error_output::Capture lines;
  EXPECT_FALSE(plan()._3DVypocet(nullptr));
  ASSERT_EQ(lines.count(), 3) << lines.all();
  EXPECT_EQ(lines.line(2), std::string(k3DLine) + "Inicialization of voxel field fault");
  EXPECT_EQ(plan().VoxelField_p(), nullptr);
}

// A sum plan of members A and B, two fields each, listed A1 B1 A2 B2: each member's bolus is in
// the model exactly while its own beams are calculated, so every node holds the sum over the
// beams of the member's coefficient times the member's own direct dose of the beam.
class PlanDoseCalcSum : public PlanDoseCalc {
 protected:
  void SetUp() override {
    PlanDoseCalc::SetUp();
    a_ = &ModelledPlan(study(), QStringLiteral("A"));
    b_ = &ModelledPlan(study(), QStringLiteral("B"));
    const T3DPointR pa{-30, -100, 0}, pb{30, -100, 0};
    AddField(*a_, Field(*a_, 0, 80, 1, pa));
    AddField(*a_, Field(*a_, 90, 80, 2, pa));
    AddField(*b_, Field(*b_, 0, 60, 1, pb));
    AddField(*b_, Field(*b_, 270, 60, 2, pb));
    a_->DavkoveBody->AddICRUPoint(pa, QStringLiteral("ICRU A"));
    b_->DavkoveBody->AddICRUPoint(pb, QStringLiteral("ICRU B"));
    for (auto [p, d] : {std::pair{a_, 2.0}, std::pair{b_, 3.0}}) {
      p->ReferencUroven = 1;
      p->setDavkaNaFrakci_p(d);
      p->setPocetFrakci_p(10);
    }
    a_->setBolus_p(SurfaceBolus(study(), -60, -20));
    b_->setBolus_p(SurfaceBolus(study(), 20, 60));
    auto rec = std::make_unique<TSouctovyPlan>(2);
    rec->SeznamPlanu = {QStringLiteral("A"), QStringLiteral("B")};
    sum_ = std::make_unique<TOzarovaciPlan>(&study(), nullptr, QStringLiteral("S"), QStringLiteral("1.2.3.S"), _sumacni,
                                            std::move(rec));
    for (TBeam* B : {a_->Pole(0), b_->Pole(0), a_->Pole(1), b_->Pole(1)}) ASSERT_TRUE(sum_->AddField(B));
    pa_ = pa;
    pb_ = pb;
  }
  void TearDown() override {
    sum_.reset();
    PlanDoseCalc::TearDown();
  }
  // The coefficient of a member: its total dose over its own direct dose at its ICRU point.
  double Coefficient(TOzarovaciPlan& m, const T3DPointR& P) const { return m.CelkovaDavka / m.DavkaBod_BezLI(P); }
  double Expected(const T3DPointR& P) const {
    double d = 0;
    for (TOzarovaciPlan* m : {a_, b_}) {
      const double k = Coefficient(*m, m == a_ ? pa_ : pb_);
      for (int32_t i = 0; i < m->PocetPoli(); ++i) d += k * m->DavkaBodOdPole(m->Pole(i), P);
    }
    return d;
  }
  TOzarovaciPlan* a_ = nullptr;
  TOzarovaciPlan* b_ = nullptr;
  std::unique_ptr<TOzarovaciPlan> sum_;
  T3DPointR pa_, pb_;
};

TEST_F(PlanDoseCalcSum, CoefficientsMakeEachMemberReadItsTotalDose) {
  ASSERT_TRUE(sum_->InicializaceVypSvz());
  ASSERT_TRUE(a_->InicializaceVypSvz());
  ASSERT_TRUE(b_->InicializaceVypSvz());
  const double ka = Coefficient(*a_, pa_), kb = Coefficient(*b_, pb_);
  EXPECT_NEAR(sum_->DavkaBod_BezLI(pa_), 20 + kb * b_->DavkaBod_BezLI(pa_), 1e-9 * 20);
  EXPECT_NEAR(sum_->DavkaBod_BezLI(pb_), 30 + ka * a_->DavkaBod_BezLI(pb_), 1e-9 * 30);
  // Each calculation beam of a member's beam carries the member's coefficient.
  for (TOzarovaciPlan* m : {a_, b_}) {
    for (int32_t i = 0; i < 2; ++i) {
      const TBeam* B = m->Pole(i);
      EXPECT_NEAR(sum_->GetCalBeam(B, 0)->PP, m->GetCalBeam(B, 0)->PP * (m == a_ ? ka : kb), 1e-12 * sum_->GetCalBeam(B, 0)->PP);
    }
  }
  // A member that is missing, or whose ICRU dose is 0, fails the coefficients.
  sum_->Souctovy->SeznamPlanu[1] = QStringLiteral("missing");
  error_output::Capture lines;
  EXPECT_FALSE(sum_->InicializaceVypSvz());
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0), "Class: TOzarovaciPlan, Function: InicializaceVypSvz; Error: VypocetKoefSumPlanu fault !");
  sum_->Souctovy->SeznamPlanu[1] = QStringLiteral("B");
  b_->DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  b_->DavkoveBody->AddICRUPoint({150, -100, 150}, QStringLiteral("outside the fields"));
  ASSERT_EQ(b_->DavkaBod_BezLI({150, -100, 150}), 0);
  EXPECT_FALSE(sum_->VypocetKoefSumPlanu());
}

TEST_F(PlanDoseCalcSum, LocalCalculationSwitchesTheBolusOfEachBeamsPlan) {
  const TMaticeRelElHust before = ModelValues(study());
  ASSERT_TRUE(sum_->InicializaceVoxelField(10, T3DPointR{-40, -110, -10}, T3Dim{9, 3, 3}));
  for (TDoseElement& e : sum_->VoxelField->DoseField)
    if (e.Status == C_Wait) e.Status = C_Calculate;
  ASSERT_TRUE(sum_->Vypocet(nullptr));
  EXPECT_EQ(ModelValues(study()), before);
  EXPECT_EQ(sum_->NormH, sum_->CelkovaDavka_p());
  EXPECT_EQ(sum_->NormH, 50);
  for (const auto& [i, j, k] : {std::tuple{1, 1, 1}, {4, 1, 1}, {7, 1, 1}, {0, 0, 0}, {8, 2, 2}}) {
    SCOPED_TRACE(i);
    const T3DPointR P = sum_->VoxelField->GetVoxel(i, j, k);
    const double d = sum_->VoxelField->DoseField[size_t(sum_->VoxelField->GetIndex(i, j, k))].D;
    EXPECT_NEAR(d, Expected(P), 1e-9 * d);
  }
  // The direct dose of the sum plan switches the same way, and leaves the model as it was.
  for (const T3DPointR& P : {pa_, pb_, T3DPointR{0, -90, 5}}) {
    SCOPED_TRACE(P.x);
    const double d = sum_->DavkaBod_BezLI(P);
    EXPECT_NEAR(d, Expected(P), 1e-9 * d);
  }
  EXPECT_EQ(ModelValues(study()), before);
  // Without the switching the boluses would matter: with them off the doses differ.
  a_->Bolus_p()->Zapnuto = false;
  b_->Bolus_p()->Zapnuto = false;
  const T3DPointR P = sum_->VoxelField->GetVoxel(1, 1, 1);
  EXPECT_GT(std::fabs(sum_->DavkaBod_BezLI(P) - sum_->VoxelField->DoseField[size_t(sum_->VoxelField->GetIndex(1, 1, 1))].D), 1e-6);
  EXPECT_EQ(ModelValues(study()), before);
}

// A beam of weight 0 is skipped (its failing calculation beam is never asked); a failure names the
// last beam taken up; the model holds no bolus after it.
TEST_F(PlanDoseCalcSum, LocalCalculationSkipsWeightZeroAndNamesTheBeam) {
  const TMaticeRelElHust before = ModelValues(study());
  ASSERT_TRUE(sum_->InicializaceVoxelField(10, T3DPointR{-10, -110, -10}, T3Dim{3, 3, 3}));
  ASSERT_TRUE(sum_->InicializaceVypSvz());
  auto mark = [&] {
    for (TDoseElement& e : sum_->VoxelField->DoseField)
      if (e.Status == C_Wait) e.Status = C_Calculate;
  };
  b_->Pole(1)->setVahovyFaktor_p(0);
  for (auto& cb : sum_->VypSvz)
    if (cb && cb->Beam == b_->Pole(1)) cb->Telo = nullptr;
  mark();
  ASSERT_TRUE(sum_->Vypocet(nullptr));
  b_->Pole(1)->setVahovyFaktor_p(1);
  sum_->VoxelField->ZeroDoseField();
  mark();
  error_output::Capture lines;
  EXPECT_FALSE(sum_->Vypocet(nullptr));
  ASSERT_EQ(lines.count(), 1) << lines.all();
  const std::string expected = std::string(kVypocetLine) + "Calculation of dose distribution error ! Beam: " +
                               std::to_string(b_->Pole(1)->Cislo_p()) + ", P=(-10.0,-110.0,-10.0)";
  EXPECT_EQ(lines.line(0), expected);
  EXPECT_EQ(ModelValues(study()), before);
  for (const TDoseElement& e : sum_->VoxelField->DoseField) {
    EXPECT_NE(e.Status, C_Calculated);
    if (e.Status != C_OutOfBody) {
      EXPECT_EQ(e.D, 0);
    }
  }
}

// The four-field box on the water block after the whole-plan calculation.
class PlanDoseCalcBox : public PlanDoseCalc {
 protected:
  void Calculate(double VS, double half) {
    FourFieldBox(plan());
    GridAround(plan(), VS, half);
    ASSERT_TRUE(plan()._3DVypocet(nullptr));
  }
};

TEST_F(PlanDoseCalcBox, GridReadsNormHAtTheIcruPointAndIsSymmetric) {
  Calculate(10, 60);
  EXPECT_TRUE(grid().JeKompletneSpocteno());
  const double N = plan().NormH;
  EXPECT_NEAR(plan().Davka_v_Bodu_LI(kIso), N, 0.005 * N);
  for (const T3DPointR& P : {T3DPointR{20, -110, 10}, T3DPointR{40, -70, -30}, T3DPointR{55, -130, 25}, T3DPointR{15, -95, 45}}) {
    SCOPED_TRACE(P.x);
    const double d = plan().Davka_v_Bodu_LI(P);
    ASSERT_GT(d, 0);
    EXPECT_NEAR(plan().Davka_v_Bodu_LI({-P.x, P.y, P.z}), d, 0.005 * d);
    EXPECT_NEAR(plan().Davka_v_Bodu_LI({P.x, P.y, -P.z}), d, 0.005 * d);
  }
}

// Interpolated doses in the flat region against direct calculation; the penumbra's largest
// deviation is reported.
TEST_F(PlanDoseCalcBox, InterpolationAgreesWithDirectCalculation) {
  Calculate(5, 60);
  std::mt19937 gen(46);
  std::uniform_real_distribution<double> flat(-30, 30), edge(44, 56);
  double worstFlat = 0, worstEdge = 0;
  for (int n = 0; n < 200; ++n) {
    const T3DPointR P{flat(gen), -100 + flat(gen), flat(gen)};
    const double direct = plan().DavkaBod_BezLI(P);
    worstFlat = std::max(worstFlat, std::fabs(plan().Davka_v_Bodu_LI(P) / direct - 1));
  }
  for (int n = 0; n < 50; ++n) {
    const T3DPointR P{edge(gen), -100 + flat(gen), flat(gen)};
    const double direct = plan().DavkaBod_BezLI(P);
    worstEdge = std::max(worstEdge, std::fabs(plan().Davka_v_Bodu_LI(P) / direct - 1));
  }
  EXPECT_LT(worstFlat, 0.01);
  RecordProperty("largest_flat_deviation", std::to_string(worstFlat));
  RecordProperty("largest_penumbra_deviation", std::to_string(worstEdge));
  std::printf("largest deviation: flat %.4f %%, penumbra %.4f %%\n", 100 * worstFlat, 100 * worstEdge);
}

TEST_F(PlanDoseCalcBox, SameGridWithOneAndManyWorkers) {
  std::vector<TDoseElement> one;
  {
    WorkerCountScope scope(1);
    Calculate(10, 40);
    one = grid().DoseField;
  }
  plan().ResetDoseField();
  plan().KolekcePoli->ClearItems();
  plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
  WorkerCountScope scope(7);
  Calculate(10, 40);
  ASSERT_EQ(grid().DoseField.size(), one.size());
  for (size_t n = 0; n < one.size(); ++n) {
    EXPECT_EQ(grid().DoseField[n].Status, one[n].Status) << n;
    EXPECT_EQ(grid().DoseField[n].D, one[n].D) << n;
  }
}

// The external dose: refused without grid, doses or external field; added and taken out with
// the factor NormH over the total dose; never a negative dose; a plan without beams holds only
// the external dose while it is on; a total dose of 0 changes nothing.
TEST_F(PlanDoseCalc, ExternalDoseSwitch) {
  auto expectFault = [&](const char* what) {
    SCOPED_TRACE(what);
    error_output::Capture lines;
    EXPECT_FALSE(plan()._SwitchExternalDD(true, nullptr));
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), std::string(kSwitchLine) + "Voxel field fault");
  };
  expectFault("no grid");
  plan().VoxelField = std::make_unique<TVoxelField>();
  expectFault("no doses");
  GridAround(plan(), 10, 20);
  expectFault("no external field");
  TProgressBar quiet;
  quiet.setTag(3);
  {
    error_output::Capture lines;
    EXPECT_FALSE(plan()._SwitchExternalDD(true, &quiet));
    EXPECT_EQ(lines.count(), 0);
  }
  auto external = [&](double scale) {
    grid().DoseFieldExter = grid().DoseField;
    for (size_t n = 0; n < grid().DoseFieldExter.size(); ++n) grid().DoseFieldExter[n].D = scale * double(1 + n % 7);
  };

  // Without beams: on gives every body node the external dose (factor 1), off forgets it all.
  plan().setDavkaNaFrakci_p(2);
  plan().setPocetFrakci_p(25);
  external(1);
  ASSERT_TRUE(plan()._SwitchExternalDD(true, nullptr));
  EXPECT_EQ(plan().NormH, 50);
  EXPECT_EQ(plan().ReprezentaceDavky, _CelkovaDavka);
  for (size_t n = 0; n < grid().DoseField.size(); ++n) {
    const TDoseElement& e = grid().DoseField[n];
    if (e.Status == C_OutOfBody) continue;
    EXPECT_EQ(e.Status, C_Calculated);
    EXPECT_EQ(e.D, grid().DoseFieldExter[n].D);
  }
  ASSERT_TRUE(plan()._SwitchExternalDD(false, nullptr));
  EXPECT_EQ(plan().NormH, -1);
  for (const TDoseElement& e : grid().DoseField) {
    if (e.Status == C_OutOfBody) continue;
    EXPECT_EQ(e.Status, C_Wait);
    EXPECT_EQ(e.D, 0);
  }

  // With beams: the uncalculated grid is calculated first, then the external dose goes in and out.
  FourFieldBox(plan());
  plan().setVypExtDD_p(true);
  ASSERT_TRUE(plan()._SwitchExternalDD(true, nullptr));
  EXPECT_TRUE(plan().VypExtDD_p());  // left to the callers
  EXPECT_TRUE(grid().JeKompletneSpocteno());
  const double f = plan().NormH / 50;
  const int32_t c = grid().GetIndex(2, 2, 2);
  EXPECT_NEAR(grid().DoseField[size_t(c)].D, plan().NormH + f * grid().DoseFieldExter[size_t(c)].D, 1e-12 * plan().NormH);
  ASSERT_TRUE(plan()._SwitchExternalDD(false, nullptr));
  EXPECT_NEAR(grid().DoseField[size_t(c)].D, plan().NormH, 1e-12 * plan().NormH);
  // Taking out more than is there stops at 0.
  external(1e6 * plan().NormH);
  ASSERT_TRUE(plan()._SwitchExternalDD(false, nullptr));
  for (const TDoseElement& e : grid().DoseField) EXPECT_GE(e.D, 0);

  // A total dose of 0: no finite factor, nothing changes.
  const std::vector<TDoseElement> kept = grid().DoseField;
  plan().setDavkaNaFrakci_p(0);
  plan().CelkovaDavka = 0;
  error_output::Capture lines;
  EXPECT_FALSE(plan()._SwitchExternalDD(true, nullptr));
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0), std::string(kSwitchLine) + "Voxel field fault");
  for (size_t n = 0; n < kept.size(); ++n) EXPECT_EQ(grid().DoseField[n].D, kept[n].D);
}

// With VypExtDD set, the whole-plan calculation adds the external dose after the beams; a total
// dose of 0 is refused instead of writing infinite doses. The record keeps the plan's own dose.
TEST_F(PlanDoseCalc, WholePlanCalculationAddsTheExternalDose) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 10);
  ASSERT_TRUE(plan()._3DVypocet(nullptr));
  const std::vector<TDoseElement> own = grid().DoseField;
  grid().DoseFieldExter = own;
  for (TDoseElement& e : grid().DoseFieldExter) e.D = 10;
  plan().setVypExtDD_p(true);
  ASSERT_TRUE(plan().VypExtDD_p());
  grid().ZeroDoseField();
  ASSERT_TRUE(plan()._3DVypocet(nullptr));
  const double f = plan().NormH / 50;
  for (size_t n = 0; n < own.size(); ++n) {
    if (own[n].Status == C_OutOfBody) continue;
    EXPECT_NEAR(grid().DoseField[n].D, own[n].D + 10 * f, 1e-12 * own[n].D) << n;
  }
  // The record holds the plan's own dose; the plan in memory keeps its dose and its flag.
  const std::vector<TDoseElement> withExternal = grid().DoseField;
  const auto loaded = record_test::LoadBytes<TOzarovaciPlan>(record_test::SaveBytes(plan()));
  ASSERT_NE(loaded->VoxelField_p(), nullptr);
  EXPECT_FALSE(loaded->VypExtDD_p());
  for (size_t n = 0; n < own.size(); ++n) {
    EXPECT_NEAR(loaded->VoxelField_p()->DoseField[n].D, own[n].D, 1e-12 * own[n].D) << n;
    EXPECT_EQ(loaded->VoxelField_p()->DoseFieldExter[n].D, grid().DoseFieldExter[n].D) << n;
    EXPECT_EQ(grid().DoseField[n].D, withExternal[n].D) << n;
  }
  EXPECT_TRUE(plan().VypExtDD_p());

  grid().ZeroDoseField();
  plan().setDavkaNaFrakci_p(0);
  plan().CelkovaDavka = 0;
  error_output::Capture lines;
  EXPECT_FALSE(plan()._3DVypocet(nullptr));
  EXPECT_EQ(lines.line(lines.count() - 1), std::string(k3DLine) + "Voxel field fault");
  for (const TDoseElement& e : grid().DoseField) EXPECT_TRUE(std::isfinite(e.D));
}

// A verification or portal plan takes its dose per fraction from the monitor units at the ICRU
// point before it calculates; without the monitor-unit routines that fails.
TEST_F(PlanDoseCalc, VerificationPlanNeedsItsDosePerFraction) {
  FourFieldBox(plan());
  GridAround(plan(), 10, 10);
  struct Case {
    TTypPlanu kind;
    int beamsWithWeight;
    bool ok;
    std::string message;
    double dosePerFraction;
  };
  const Case cases[] = {
      {_verifikacni, 4, false, LanguageText(1006).toStdString(), 0},
      {_portal, 4, false, "Error VypocetVahPoli", 5},  // fails before the dose is asked for
      {_verifikacni, 0, true, "", 0},                  // no beam of non-zero weight: no dose
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    plan().TypPlanu = c.kind;
    for (int32_t i = 0; i < 4; ++i) plan().Pole(i)->setVahovyFaktor_p(i < c.beamsWithWeight ? 1 : 0);
    plan().ResetVypSvz();
    grid().ZeroDoseField();
    grid().DoseField[size_t(grid().GetIndex(1, 1, 1))].Status = C_Calculate;
    plan().DavkaNaFrakci = 5;
    error_output::Capture lines;
    EXPECT_EQ(plan().Vypocet(nullptr), c.ok);
    EXPECT_EQ(plan().DavkaNaFrakci, c.dosePerFraction);
    if (!c.ok) {
      ASSERT_GE(lines.count(), 1);
      EXPECT_EQ(lines.line(lines.count() - 1), std::string(kVypocetLine) + c.message);
      EXPECT_EQ(grid().DoseField[size_t(grid().GetIndex(1, 1, 1))].Status, C_Calculate);
    }
  }
}

}  // namespace
