// Monitor units and treatment times on the water block: the prescription spread over the beams,
// the factors between MU and dose, segment MU of IMRT and arc plans, the way back from MU to the
// absolute dose, beam weights from stored MU and the renormalisation.
// CTest label: monitor-units
#include "beammodel/tests/fluence_test_model.h"
#include "beammodel/wedge_config_records.h"
#include "core/accessories.h"
#include "core/clock.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/parallel_for.h"
#include "dosecalc/tests/plan_dose_support.h"
#include "machines/blocks.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/histograms.h"
#include "plan/isocentre_chooser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace calc_beam_test;
using namespace plan_dose_test;

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));
constexpr double kCo60HalfLife = 5.27 * 365.25;

class PlanMonitorUnits : public ::testing::Test {
 public:
  void SetUp() override {
    vemra_clock::SetSource([] { return kNow; });
    rig_ = std::make_unique<Rig>(water_block::Build());
    Calibrate(0, 1.0, 1.0);
  }
  void TearDown() override {
    rig_.reset();
    vemra_clock::SetSource({});
    SetWorkerCount(0);
  }
  TOzarovaciPlan& plan() const { return *rig_->plan; }
  TOzrJednotka& unit(int u = 0) const { return *plan().KolOzr->Ozarovac(0)->Svazek(u); }
  TModelzareniX& model(int u = 0) const { return rig_->PhotonModel(u); }
  // Calibration D per 100 MU (per minute for a source) dated `age` days ago, and a flat output
  // factor OF.
  void Calibrate(int u, double D, double OF, double age = 0) {
    auto a = std::make_unique<TAbsDavka>();
    a->D = D;
    a->Datum = DateTimeToOle(kNow) - age;
    model(u).AbsDavka = std::move(a);
    model(u).setOF_p({{0, OF}, {250, OF}});
  }
  void AddWedgeData(const QString& code, double WF) {
    auto k = fluence_test::WedgeData(code, fluence_test::Table(-100, 100, 10, [](double x) { return 1 - x / 400; }));
    k->WFs = {{0, WF}, {250, WF}};
    model().DataKlinu.Add_DataKln(std::move(k));
  }
  // A 45 degree wedge with its full geometry, so that a calculation beam can model it.
  static std::unique_ptr<TKlFiltr> Wedge(TDruhKlinu kind, double TF, const QString& code = QStringLiteral("W1")) {
    auto w = std::make_unique<TKlFiltr>(fluence_test::Wedge(kind, code, WIN));
    w->TF = TF;
    return w;
  }
  // The wedge goes in before the calculation beams are built, and the beam's map follows it.
  static void Wedged(TBeam& b, std::unique_ptr<TKlFiltr> w) {
    b.setKlin_p(std::move(w));
    b.CreateFluenceMap();
    ASSERT_NE(b.FluencniMapa_p(), nullptr);
  }
  // Two blocks of weights 0.3 and 0.8 in the field's corners, off the axis.
  static void Blocked(TBeam& b) {
    auto blocks = std::make_unique<TBlocks>();
    for (double w : {0.3, 0.8}) {
      auto k = std::make_unique<TBlok>();
      const double s = w < 0.5 ? 1 : -1;
      k->Hranice = {{25 * s, 25}, {45 * s, 25}, {45 * s, 45}, {25 * s, 45}, {25 * s, 25}};
      k->VahovyFaktor = w;
      blocks->AddBlok(std::move(k));
    }
    b.setBlocks_p(std::move(blocks));
    b.CreateFluenceMap();
    ASSERT_NE(b.FluencniMapa_p(), nullptr);
  }
  TBeam& Add(double gantry, double weight, double side = 100) {
    const int32_t n = plan().PocetPoli() + 1;
    auto b = Field(plan(), gantry, side, n);
    b->VahovyFaktor = weight;
    TBeam* raw = b.get();
    AddField(plan(), std::move(b));
    return *raw;
  }
  void Prescribe(double perFraction, double reference = 1) {
    plan().DavkoveBody->AddICRUPoint(kIso, QStringLiteral("ICRU"));
    plan().ReferencUroven = reference;
    plan().setDavkaNaFrakci_p(perFraction);
    plan().setPocetFrakci_p(25);
  }
  const TMU_Cas& Mu(int32_t i) const { return *plan().Pole(i)->MU_Time_p(); }
  int Records() const {
    int n = 0;
    for (int32_t i = 0; i < plan().PocetPoli(); ++i) n += plan().Pole(i)->MU_Time_p() ? 1 : 0;
    return n;
  }
  // A sequence of `weights` on beam b, each segment with a copy of the beam's own map (a dynamic
  // sequence has one map fewer than control points). The beam gets a leaf set of its machine's
  // MLC, as a segmented beam always has; every leaf opened to the 100 x 100 mm jaws.
  void Sequence(TBeam& b, bool dynamic, const std::vector<float>& weights) {
    auto S = std::make_unique<TIMRTSequence>(dynamic);
    if (!b.MLeaf) {
      TXOzarovac* machine = b.OzrJed_p() ? b.OzrJed_p()->Ozr() : nullptr;
      ASSERT_TRUE(machine && machine->MLC);
      b.MLeaf = std::make_unique<TMLeaf>(*machine->MLC);
    }
    const size_t pairs = size_t(b.MLeaf->MLC->NumberOfLeafs);
    const PTMLK leaves{{std::vector<double>(pairs, 50), std::vector<double>(pairs, 50)}};
    for (float w : weights) {
      S->AddSegment(TKolimace{TRozmeryPole{50, 50, 50, 50}, 0}, leaves, 0, 0, 0, 0, 0, 0);
      S->WSegs.back() = w;
    }
    for (size_t k = dynamic ? 1 : 0; k < weights.size(); ++k) S->FMS.push_back(b.FluencniMapa_p()->Copy());
    b.setIMRTSequence_p(std::move(S));
    b.UvolniFlMapu();
  }
  std::unique_ptr<Rig> rig_;
};

// The prescription spread by weight over two open beams, NormH given: shares and MU unrounded.
TEST_F(PlanMonitorUnits, SharesAndMonitorUnitsOfOpenBeams) {
  Add(0, 1);
  Add(180, 0.5);
  Prescribe(2);
  plan().NormH = 1.5;
  ASSERT_TRUE(plan().InicializaceVypSvz());
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypocetOzrCasu()) << lines.all();
  EXPECT_DOUBLE_EQ(Mu(0).RD, 4.0 / 3);
  EXPECT_DOUBLE_EQ(Mu(1).RD, 2.0 / 3);
  EXPECT_DOUBLE_EQ(Mu(0).MUo, 400.0 / 3);
  EXPECT_DOUBLE_EQ(Mu(1).MUo, 200.0 / 3);
  EXPECT_EQ(Mu(0).MUw, 0);
  EXPECT_EQ(Mu(0).Top, 0);
  EXPECT_EQ(plan().NormH, 1.5);
}

// The factors one at a time, on one beam of share 1 (NormH = dose per fraction = 1).
TEST_F(PlanMonitorUnits, FactorsOfWedgesBlocksAndSources) {
  AddWedgeData(QStringLiteral("W1"), 0.5);
  struct Case {
    const char* what;
    TZareni zareni;
    double age;                    // days since calibration
    TDruhKlinu wedge;
    bool wedged, blocks;
    double MUo, MUw, Top, Twg, F;
  };
  const Case cases[] = {
      {"open", X, 0, Externi, false, false, 100, 0, 0, 0, 1},
      {"internal wedge TF 0.4, WF 0.5", X, 0, Interni, true, false, 60, 80, 0, 0, 1},
      {"motorised wedge like internal", X, 0, Zyrawedge, true, false, 60, 80, 0, 0, 1},
      {"external wedge WF 0.5", X, 0, Externi, true, false, 0, 200, 0, 0, 1},
      {"blocks 0.3 and 0.8, tray 0.95", X, 0, Externi, false, true, 100 / 0.96, 0, 0, 0, 0.96},
      {"Co-60 one half-life after calibration", Co60, kCo60HalfLife, Externi, false, false, 0, 0, 120, 0, 1},
      {"Co-60 two half-lives", Co60, 2 * kCo60HalfLife, Externi, false, false, 0, 0, 240, 0, 1},
      {"Co-60 with external wedge", Co60, 0, Externi, true, false, 0, 0, 0, 120, 1},
      {"Cs-137 one half-life", Cs137, 30 * 365.25, Externi, false, false, 0, 0, 120, 0, 1},
      {"accelerator does not decay", X_FFF, 5000, Externi, false, false, 100, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan().KolekcePoli->ClearItems();
    plan().ResetVypSvz();
    unit().setZareni_p(c.zareni);
    unit().setTrayFactor_p(0.95);
    Calibrate(0, 1, 1, c.age);
    TBeam& b = Add(0, 1);
    b.FKolimZav = 0.5;  // stale: recomputed for photon beams
    plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
    Prescribe(1);
    plan().NormH = 1;
    if (c.wedged) Wedged(b, Wedge(c.wedge, 0.4));
    if (c.blocks) Blocked(b);
    error_output::Capture lines;
    ASSERT_TRUE(plan().InicializaceVypSvz()) << lines.all();
    const TCalBeam* cb = plan().GetCalBeam(&b, 0);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->Klin != nullptr, c.wedged);
    EXPECT_EQ(cb->Blocks != nullptr, c.blocks);
    ASSERT_TRUE(plan().VypocetOzrCasu()) << lines.all();
    EXPECT_NEAR(Mu(0).MUo, c.MUo, 1e-9);
    EXPECT_NEAR(Mu(0).MUw, c.MUw, 1e-9);
    EXPECT_NEAR(Mu(0).Top, c.Top, 1e-9);
    EXPECT_NEAR(Mu(0).Twg, c.Twg, 1e-9);
    EXPECT_NEAR(b.FKolimZav, c.F, 1e-12);
    // The way back: the factors cancel, leaving the beam's relative dose over NormH (here 1).
    const double relative = plan().DavkaBod_BezLI(kIso);
    EXPECT_NEAR(plan().DoseInPointFromAllFields(kIso) / relative, 1.0, 1e-9);
  }
}

// The round trip on a four-field box with unequal weights and a reference level of 90 %: NormH
// from the point dose, the absolute dose at the ICRU point = dose per fraction / reference level.
TEST_F(PlanMonitorUnits, RoundTripThroughTheAbsoluteDose) {
  AddWedgeData(QStringLiteral("W1"), 0.7);
  Calibrate(0, 0.83, 0.97);
  int32_t n = 1;
  for (double g : {0.0, 90.0, 180.0, 270.0}) Add(g, 0.4 + 0.2 * n++);
  Prescribe(2, 0.9);
  error_output::Capture lines;
  Wedged(*plan().Pole(1), Wedge(Interni, 0.3));
  Wedged(*plan().Pole(2), Wedge(Externi, 1));
  Blocked(*plan().Pole(3));
  ASSERT_TRUE(plan().InicializaceVypSvz()) << lines.all();
  ASSERT_TRUE(plan().VypocetOzrCasu()) << lines.all();
  EXPECT_GT(plan().NormH, 0);
  EXPECT_NEAR(plan().DoseInPointFromAllFields(kIso) / (2 / 0.9), 1, 1e-9);
  // Each beam gives its share there.
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TBeam* B = plan().Pole(i);
    const double share = plan().DoseInPointFromConformField_MU(B, kIso);
    EXPECT_NEAR(share, Mu(i).RD * plan().DavkaBodOdPole(B, kIso) / B->VahovyFaktor, 1e-9);
  }
  EXPECT_EQ(lines.count(), 0) << lines.all();
}

// A 100 x 100 mm open field at the reference depth on the isocentre, 1 Gy at 1 Gy per 100 MU and
// output factor 1 needs 100 MU, within what the kernel's relative dose there differs from 1.
TEST_F(PlanMonitorUnits, ReferenceFieldNeedsOneHundredMU) {
  // Output factors rising with the field, 1 for the reference field (radius 100 / sqrt(pi) mm).
  model().setOF_p({{0, 0.9}, {100 / std::sqrt(std::numbers::pi), 1}, {250, 1.1}});
  Add(0, 1, 100);
  Prescribe(1);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().VypocetOzrCasu());
  RecordProperty("reference_MU", std::to_string(Mu(0).MUo));
  EXPECT_NEAR(Mu(0).MUo, 100, 1);
  // A larger field gives more scatter: fewer MU for the same dose.
  const double mu100 = Mu(0).MUo;
  plan().KolekcePoli->ClearItems();
  plan().ResetVypSvz();
  plan().NormH = -1;
  Add(0, 1, 200);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().VypocetOzrCasu());
  EXPECT_LT(Mu(0).MUo, mu100);
}

// Failures: the Parts' messages, one line each, and no beam keeps a record.
TEST_F(PlanMonitorUnits, ConventionalFailuresReleaseEveryRecord) {
  struct Case {
    const char* what;
    std::function<void(PlanMonitorUnits&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"no ICRU point", [](PlanMonitorUnits& t) { t.plan().DavkoveBody = std::make_unique<TKolekceDavkovychBodu>(); },
       "ICRU point is not specified"},
      {"no calibration", [](PlanMonitorUnits& t) { t.model().AbsDavka.reset(); },
       "The object of the absorbed dose is not specified !"},
      {"no output factors", [](PlanMonitorUnits& t) { t.model().setOF_p({}); }, "Wrong output factor !"},
      {"wedge factor -1", [](PlanMonitorUnits& t) {
         t.AddWedgeData(QStringLiteral("W1"), -1);
         t.plan().Pole(1)->setKlin_p(Wedge(Interni, 0.5));
       },
       "Wrong wedge factor !"},
      {"wedge without data", [](PlanMonitorUnits& t) { t.plan().Pole(1)->setKlin_p(Wedge(Interni, 0.5, "NONE")); },
       "The beam model holds no data of wedge NONE"},
      {"arc with a sequence", [](PlanMonitorUnits& t) {
         TBeam& b = *t.plan().Pole(1);
         t.Sequence(b, true, {0, 0.5, 0.5});
         b.TechnikaOzareni = KYV;
         t.plan().ResetVypSvz();
         t.plan().InicializaceVypSvz();
       },
       "Error Rekv<0"},
      {"electron beam without applicator", [](PlanMonitorUnits& t) {
         t.plan().KolekcePoli->ClearItems();
         auto e = t.rig_->Electron(false);
         e->Cislo = 9;
         auto* me = dynamic_cast<TModelZareniE*>(e->OzrJed_p()->ModelSvazku_p());
         me->AbsDavka = std::make_unique<TAbsDavka>();
         me->AbsDavka->D = 1;
         AddField(t.plan(), std::move(e));
       },
       "Electron beam without applicator !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Add(0, 1);
    Add(90, 1);
    Prescribe(2);
    plan().NormH = 1;
    for (int32_t i = 0; i < 2; ++i) plan().Pole(i)->setMU_Time_p(std::make_unique<TMU_Cas>());
    plan().ResetVypSvz();
    plan().InicializaceVypSvz();
    c.spoil(*this);
    error_output::Capture lines;
    EXPECT_FALSE(plan().VypocetOzrCasu());
    ASSERT_EQ(lines.count(), 1) << lines.all();
    EXPECT_EQ(lines.line(0), "Class: VypocetOzrCasu, Function: VypocetOzrCasu; " + c.message);
    EXPECT_EQ(Records(), 0);
  }
}

// A sum plan is left alone; an electron beam's MU come from its applicator's output factor.
TEST_F(PlanMonitorUnits, ElectronBeamUsesItsApplicatorAndStoredCollimatorFactor) {
  auto e = rig_->Electron();
  e->FKolimZav = 0.8;
  AddField(plan(), std::move(e));
  auto* me = dynamic_cast<TModelZareniE*>(plan().Pole(0)->OzrJed_p()->ModelSvazku_p());
  ASSERT_NE(me, nullptr);
  auto a = std::make_unique<TAbsDavka>();
  a->D = 1;
  me->AbsDavka = std::move(a);
  const double OF = me->GetOF(QStringLiteral("A10"));
  ASSERT_GT(OF, 0);
  Prescribe(2);
  plan().NormH = 2;
  ASSERT_TRUE(plan().InicializaceVypSvz());
  error_output::Capture lines;
  ASSERT_TRUE(plan().VypocetOzrCasu()) << lines.all();
  EXPECT_NEAR(Mu(0).MUo, 100 / (0.8 * OF), 1e-9);
  EXPECT_EQ(plan().Pole(0)->FKolimZav, 0.8);
}

// Trial MU, the scaling to the ICRU dose, and the stored sums.
TEST_F(PlanMonitorUnits, SegmentedPlanScalesToTheIcruDose) {
  plan().TypPlanu = _IMRT;
  Sequence(Add(0, 1), true, {0.2f, 0.1f, 0.3f});
  Sequence(Add(180, 1), false, {0.5f, 0.5f});
  Prescribe(2);
  error_output::Capture lines;
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().IMRT_MU()) << lines.all();
  const TIMRTSequence& dyn = *plan().Pole(0)->IMRTSequence_p();
  // The trial MU were [0, 10, 30] and [50, 50]; all scaled by one factor k.
  const double k = dyn.MUs[1] / 10.0;
  EXPECT_EQ(dyn.MUs[0], 0);
  EXPECT_NEAR(dyn.MUs[2], float(30 * k), 1e-4);
  EXPECT_NEAR(Mu(0).MUo, double(dyn.MUs[1]) + double(dyn.MUs[2]), 1e-12);
  EXPECT_NEAR(plan().Pole(1)->IMRTSequence_p()->MUs[0], float(50 * k), 1e-4);
  EXPECT_NEAR(plan().DoseInPointFromAllFields(kIso), 2, 2e-6);
  // Present MU are kept.
  const float before = dyn.MUs[2];
  plan().setDavkaNaFrakci_p(4);
  ASSERT_TRUE(plan().IMRT_MU());
  EXPECT_EQ(dyn.MUs[2], before);
  EXPECT_EQ(lines.count(), 0) << lines.all();
}

TEST_F(PlanMonitorUnits, SegmentedPlanFailures) {
  plan().TypPlanu = _IMRT;
  Sequence(Add(0, 1), false, {0.5f, 0.5f});
  Prescribe(2);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  {
    SCOPED_TRACE("no ICRU dose: calibration missing");
    model().AbsDavka.reset();
    error_output::Capture lines;
    EXPECT_FALSE(plan().IMRT_MU());
    EXPECT_EQ(lines.count(), 2) << lines.all();  // the point dose's line and IMRT_MU's
    EXPECT_EQ(lines.line(lines.count() - 1).rfind("Class: TOzarovaciPlan, Function: IMRT_MU; ", 0), 0u);
    EXPECT_EQ(Records(), 0);
  }
  {
    SCOPED_TRACE("a beam without sequence");
    Calibrate(0, 1, 1);
    Add(90, 1);
    error_output::Capture lines;
    EXPECT_FALSE(plan().IMRT_MU());
    ASSERT_EQ(lines.count(), 1) << lines.all();
  }
  {
    SCOPED_TRACE("dose from a sequence without MU");
    plan().Pole(0)->IMRTSequence_p()->ZeroMUs();
    error_output::Capture lines;
    EXPECT_EQ(plan().MU_DoseInPointSegField(plan().Pole(0), kIso), -1);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.line(0), "Unit: XOzarPlan, Function: MU_DoseInPointSegField; MU are not calculated !");
  }
}

// The dose from segment MU: entry i + 1 for a dynamic beam's calculation beam i, a segment of
// weight 0 or without map adds 0 (also the first one: the later segments keep their own MU), and
// 1 or 8 workers agree.
TEST_F(PlanMonitorUnits, DoseFromSegmentMU) {
  struct Case {
    const char* what;
    std::vector<float> weights;
    size_t empty;  // the interval map removed
    std::vector<float> MUs;
  };
  const Case cases[] = {
      {"empty middle interval", {0, 0.5f, 0, 0.5f}, 1, {7, 40, 0, 60}},
      {"empty first interval", {0, 0, 0.5f, 0.5f}, 0, {7, 0, 40, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    plan().TypPlanu = _IMRT;
    TBeam& b = Add(0, 1);
    Sequence(b, true, c.weights);
    b.IMRTSequence_p()->FMS[c.empty].reset();
    Prescribe(2);
    ASSERT_TRUE(plan().InicializaceVypSvz());
    TIMRTSequence& seq = *b.IMRTSequence_p();
    seq.MUs = c.MUs;
    const TCalBeam* cb = plan().GetCalBeam(&b, 2);
    ASSERT_NE(cb, nullptr);
    const double per100 = cb->DoseInPoint(kIso) / cb->_vf * cb->GetD_100() * cb->GetOF() / 100;
    SetWorkerCount(1);
    const double one = plan().MU_DoseInPointSegField(&b, kIso);
    SetWorkerCount(8);
    const double eight = plan().MU_DoseInPointSegField(&b, kIso);
    EXPECT_NEAR(one, per100 * 100, 1e-9 * one);  // 40 + 60 MU through identical maps
    EXPECT_EQ(one, eight);
  }
}

// DynamiC_MU: intervals of a dynamic arc, the MU themselves for IMRT and IMAT, empty otherwise.
TEST_F(PlanMonitorUnits, MonitorUnitsPerInterval) {
  TBeam& b = Add(0, 1);
  Sequence(b, true, {0, 0.25f, 0.25f, 0.5f});
  b.IMRTSequence_p()->MUs = {0, 20, 20, 40};
  auto mu = std::make_unique<TMU_Cas>();
  mu->MUo = 80;
  b.setMU_Time_p(std::move(mu));
  plan().TypPlanu = _ArcDynamic;
  const std::vector<double> arc = plan().DynamiC_MU(&b);
  ASSERT_EQ(arc.size(), 3u);
  EXPECT_NEAR(arc[0], 40.0 / 3, 1e-12);
  EXPECT_NEAR(arc[1], 80.0 / 3, 1e-12);
  EXPECT_NEAR(arc[2], 40, 1e-12);
  EXPECT_NEAR(arc[0] + arc[1] + arc[2], 80, 1e-12);
  for (TTypPlanu kind : {_IMRT, _IMAT}) {
    plan().TypPlanu = kind;
    EXPECT_EQ(plan().DynamiC_MU(&b), (std::vector<double>{0, 20, 20, 40}));
  }
  plan().TypPlanu = _verifikacni;
  plan().setTypOrigPlanu_p(_ArcDynamic);
  EXPECT_EQ(plan().DynamiC_MU(&b).size(), 3u);
  plan().TypPlanu = _klasik;
  EXPECT_TRUE(plan().DynamiC_MU(&b).empty());
  plan().TypPlanu = _ArcDynamic;
  b.IMRTSequence_p()->Dynamicky = false;
  EXPECT_TRUE(plan().DynamiC_MU(&b).empty());  // static
  b.IMRTSequence_p()->Dynamicky = true;
  b.UvolniMU();
  EXPECT_TRUE(plan().DynamiC_MU(&b).empty());  // no record
}

// Portal weights from stored MU, relative to the first beam.
TEST_F(PlanMonitorUnits, PortalWeightsFromStoredMU) {
  AddWedgeData(QStringLiteral("W1"), 0.5);
  struct Case {
    const char* what;
    TZareni zareni;
    double age;
    bool wedged;
    TDruhKlinu kind;
    TMU_Cas second;
    double weight;
  };
  auto rec = [](double MUo, double MUw, double Top, double Twg) {
    TMU_Cas m;
    m.MUo = MUo, m.MUw = MUw, m.Top = Top, m.Twg = Twg;
    return m;
  };
  const Case cases[] = {
      {"open 50 MU", X, 0, false, Externi, rec(50, 0, 0, 0), 0.5},
      {"Co-60 by time, no decay", Co60, 3000, false, Externi, rec(0, 0, 25, 0), 0.25},
      {"internal wedge 40 open + 60 wedged MU like 100 open", X, 0, true, Interni, rec(40, 60, 0, 0), 1},
      {"external wedge WF 0.5, 100 wedged MU like 50 open", X, 0, true, Externi, rec(0, 100, 0, 0), 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan().KolekcePoli->ClearItems();
    plan().ResetVypSvz();
    plan().TypPlanu = _portal;
    unit().setZareni_p(c.zareni);
    Calibrate(0, 1, 1, c.age);
    TBeam& first = Add(0, 7);
    TBeam& second = Add(90, 7);
    const bool source = c.zareni == Co60;
    first.setMU_Time_p(std::make_unique<TMU_Cas>(rec(source ? 0 : 100, 0, source ? 100 : 0, 0)));
    second.setMU_Time_p(std::make_unique<TMU_Cas>(c.second));
    if (c.wedged) Wedged(second, Wedge(c.kind, 0.4));
    error_output::Capture lines;
    ASSERT_TRUE(plan().VypocetVahPoli()) << lines.all();
    EXPECT_EQ(first.VahovyFaktor, 1);
    EXPECT_NEAR(second.VahovyFaktor, c.weight, 1e-12);
    // Rebuilt on the new weights, the wedge modelled.
    const TCalBeam* cb = plan().GetCalBeam(&second, 0);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->_vf, second.VahovyFaktor);
    EXPECT_EQ(cb->Klin != nullptr, c.wedged);
  }
}

TEST_F(PlanMonitorUnits, PortalWeightFailures) {
  struct Case {
    const char* what;
    TTypPlanu kind;
    bool firstHasMU;
    bool electron;
    std::string line;  // empty: no line
  };
  const Case cases[] = {
      {"IMAT plan", _IMAT, true, false, ""},
      {"first beam without MU", _portal, false, false,
       "Class: TOzarovaciPlan, Function: VypocetVahPoli; The first beam has no monitor units !"},
      {"electron beam", _portal, true, true, "Class: TOzarovaciPlan, Function: VypocetVahPoli; Electron beam in a portal plan !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan().KolekcePoli->ClearItems();
    plan().TypPlanu = c.kind;
    TBeam& first = Add(0, 1);
    auto m = std::make_unique<TMU_Cas>();
    m->MUo = c.firstHasMU ? 100 : 0;
    first.setMU_Time_p(std::move(m));
    if (c.electron) {
      auto e = rig_->Electron();
      e->Cislo = 5;
      e->setMU_Time_p(std::make_unique<TMU_Cas>());
      AddField(plan(), std::move(e));
    }
    ASSERT_TRUE(plan().InicializaceVypSvz());
    error_output::Capture lines;
    EXPECT_FALSE(plan().VypocetVahPoli());
    if (c.line.empty()) {
      EXPECT_EQ(lines.count(), 0) << lines.all();
      EXPECT_TRUE(plan().VypSvz_p().empty());
    } else {
      ASSERT_EQ(lines.count(), 1) << lines.all();
      EXPECT_EQ(lines.line(0), c.line);
    }
  }
}

// Imported MU: negligible entries dropped, weights as absolute doses, the imported total kept.
// A mixed plan of an open beam, a dynamic and a static sequence: every weight is the beam's or
// segment's absolute dose per unit relative dose, so the relative dose the calculation beams give
// is the absolute dose the MU give.
TEST_F(PlanMonitorUnits, ImportedPlanWeightsFromMU) {
  Calibrate(0, 0.9, 1.1);
  plan().TypPlanu = _import;
  TBeam& open = Add(180, 1);
  auto m = std::make_unique<TMU_Cas>();
  m->MUo = 50;
  open.setMU_Time_p(std::move(m));
  TBeam& dyn = Add(0, 1);
  Sequence(dyn, true, {1, 1, 1});
  dyn.IMRTSequence_p()->MUs = {5, 0.00005f, 20};
  TBeam& stat = Add(90, 1);
  Sequence(stat, false, {1, 1});
  stat.IMRTSequence_p()->MUs = {0.00009f, 0.0002f};
  stat.IMRTSequence_p()->UvolniFMS();
  error_output::Capture lines;
  ASSERT_TRUE(plan().ExternalPlan_FluenceMapCalc()) << lines.all();
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_TRUE(plan().RozVyp);
  const double perMU = 0.01 * 1.1 * 0.9;  // OF x D per MU, D per 100 MU
  EXPECT_NEAR(open.VahovyFaktor, 50 * perMU, 1e-12);
  const TIMRTSequence& d = *dyn.IMRTSequence_p();
  EXPECT_EQ(d.MUs, (std::vector<float>{0, 0, 20}));
  ASSERT_EQ(d.WSegs.size(), 3u);
  EXPECT_EQ(d.WSegs[0], 0);
  EXPECT_EQ(d.WSegs[1], 0);
  EXPECT_FLOAT_EQ(d.WSegs[2], float(20 * perMU));
  EXPECT_NEAR(dyn.MU_Time_p()->MUo, 25.00005, 1e-6);  // the imported total
  ASSERT_EQ(d.FMS.size(), 2u);
  EXPECT_EQ(d.FMS[0], nullptr);  // an interval of weight 0 gets no map
  EXPECT_NE(d.FMS[1], nullptr);
  const TIMRTSequence& s = *stat.IMRTSequence_p();
  EXPECT_EQ(s.MUs, (std::vector<float>{0, 0.0002f}));
  ASSERT_EQ(s.WSegs.size(), 2u);
  EXPECT_EQ(s.WSegs[0], 0);
  EXPECT_FLOAT_EQ(s.WSegs[1], float(double(0.0002f) * perMU));
  EXPECT_EQ(s.FMS.size(), 2u);
  ASSERT_FALSE(plan().VypSvz_p().empty());
  const double absolute = plan().DoseInPointFromAllFields(kIso);
  EXPECT_GT(absolute, 0);
  EXPECT_NEAR(plan().DavkaBod_BezLI(kIso) / absolute, 1, 1e-6);
}

// On an MLC without X jaws and without back-up jaws the imported leaves shape the beam: the
// beam's leaf set is the widest opening of the segments, its X jaws and each segment's follow
// the leaves.
TEST_F(PlanMonitorUnits, ImportedPlanOnAnMlcWithoutXJaws) {
  TMLC& mlc = *plan().KolOzr->Ozarovac(0)->MLC;
  mlc.NoXJaw = true;
  mlc.BackUpClona = false;
  plan().TypPlanu = _import;
  TBeam& b = Add(0, 1);
  Sequence(b, false, {1, 1});
  TIMRTSequence& seq = *b.IMRTSequence_p();
  seq.MUs = {10, 30};
  for (size_t i = 0; i < seq.TMLK[0].banks[0].size(); ++i) {
    seq.TMLK[0].banks[0][i] = 20, seq.TMLK[0].banks[1][i] = 30;
    seq.TMLK[1].banks[0][i] = 40, seq.TMLK[1].banks[1][i] = 10;
  }
  error_output::Capture lines;
  ASSERT_TRUE(plan().ExternalPlan_FluenceMapCalc()) << lines.all();
  ASSERT_NE(b.MLeaf, nullptr);
  EXPECT_EQ(b.MLeaf->TMLK.banks[0].front(), 40);
  EXPECT_EQ(b.MLeaf->TMLK.banks[1].front(), 30);
  EXPECT_EQ(b.Kolimace.Rozmer.X1, 40);
  EXPECT_EQ(b.Kolimace.Rozmer.X2, 30);
  EXPECT_EQ(seq.Kolimace[0].Rozmer.X1, 20);
  EXPECT_EQ(seq.Kolimace[0].Rozmer.X2, 30);
  EXPECT_EQ(seq.Kolimace[1].Rozmer.X1, 40);
  EXPECT_EQ(seq.Kolimace[1].Rozmer.X2, 10);
  EXPECT_EQ(seq.FMS.size(), 2u);
}

// After renormalisation: MU recalculated, the minimum-MU warning counted through the desktop.
TEST_F(PlanMonitorUnits, RenormalisationAndMinimumMUWarnings) {
  plan().TypPlanu = _IMRT;
  Sequence(Add(0, 1), false, {0.2f, 0.3f, 1.0f});
  Prescribe(2);
  plan().KolekceIMRTObjemu = std::make_unique<TKolekceIMRTObjemu>();
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().IMRT_MU());
  // Choose the dose per fraction so that the segments get 2, 3 and 10 MU.
  const double perMU = plan().DoseInPointFromAllFields(kIso) / plan().Pole(0)->MU_Time_p()->MUo;
  plan().setDavkaNaFrakci_p(15 * perMU);
  plan().KolekceIMRTObjemu->MinPocetMU = 3;
  plan().Renormalizace(false);
  EXPECT_EQ(Records(), 0);
  EXPECT_GT(plan().NormH, 0);
  QuietDesktop().Reset();
  error_output::Capture lines;
  ASSERT_TRUE(plan().PoIMRTrenormalizaci()) << lines.all();
  const TIMRTSequence& seq = *plan().Pole(0)->IMRTSequence_p();
  EXPECT_NEAR(seq.MUs[0], 2, 1e-4);
  EXPECT_NEAR(seq.MUs[1], 3, 1e-4);
  EXPECT_NEAR(seq.MUs[2], 10, 1e-4);
  const auto shown = QuietDesktop().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, QStringLiteral("minMU/Seg constraint violated now (1x)"));
  EXPECT_EQ(shown[0].Caption, LanguageText(1061));
  EXPECT_EQ(shown[0].Obr, 2);
  EXPECT_EQ(shown[0].Typ, 0);

  // A first beam without sequence, and a conventional plan.
  plan().KolekcePoli->ClearItems();
  Add(0, 1);
  for (TTypPlanu kind : {_IMRT, _klasik}) {
    plan().TypPlanu = kind;
    error_output::Capture l;
    EXPECT_FALSE(plan().PoIMRTrenormalizaci());
    ASSERT_GE(l.count(), 1);
    EXPECT_EQ(l.line(l.count() - 1), std::string("Class: TOzarovaciPlan, method: PoIMRTrenormalizaci; Error: ") +
                                          (kind == _IMRT ? "Calculation of MU fault !" : "Not supported type treatment plan !"));
  }
  plan().RenormProVerifIsosdos(3.5);
  EXPECT_EQ(plan().NormH, 3.5);
}

// IMAT: MU per radian of gantry travel below 19/pi, across the 0/2 pi seam.
TEST_F(PlanMonitorUnits, ImatMinimumMUPerDegree) {
  plan().TypPlanu = _IMAT;
  TBeam& b = Add(0, 1);
  Sequence(b, false, {1, 1});
  b.IMRTSequence_p()->Gantry = {6.2f, 0.1f};
  b.Uhel.SmerKyvu = 1;
  Prescribe(2);
  plan().KolekceIMRTObjemu = std::make_unique<TKolekceIMRTObjemu>();
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().IMRT_MU());
  const double travel = 0.1 + 2 * std::numbers::pi - 6.2;
  // Make segment 1 get exactly 1 MU.
  const double k = 1.0 / b.IMRTSequence_p()->MUs[1];
  plan().setDavkaNaFrakci_p(2 * k);
  plan().Renormalizace(false);
  QuietDesktop().Reset();
  ASSERT_TRUE(plan().PoIMRTrenormalizaci());
  ASSERT_NEAR(b.IMRTSequence_p()->MUs[1], 1, 1e-4);
  ASSERT_LT(1 / travel, 19 / std::numbers::pi);
  const auto shown = QuietDesktop().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, QStringLiteral("minMU/deg constraint violated!!! (1x)"));
}

// A member plan's renormalisation discards its sum plan's dose; a lone plan touches no other.
TEST_F(PlanMonitorUnits, RenormalisationOfAMemberPlanClearsTheSumPlan) {
  TCTStudy& study = *rig_->study;
  TOzarovaciPlan& member = ModelledPlan(study, QStringLiteral("M"));
  AddField(member, Field(member, 0, 100, 1));
  member.DavkoveBody->AddICRUPoint(kIso, QStringLiteral("ICRU"));
  member.Pole(0)->setMU_Time_p(std::make_unique<TMU_Cas>());
  auto record = std::make_unique<TSouctovyPlan>(1);
  record->SeznamPlanu = {QStringLiteral("M")};
  auto owned = std::make_unique<TOzarovaciPlan>(&study, nullptr, QStringLiteral("S"), QStringLiteral("1.2.4"), _sumacni,
                                                std::move(record));
  TOzarovaciPlan& sum = *owned;
  study.AddPlanObject(std::move(owned));
  ASSERT_EQ(study.PlanJeObsazen_v_SumPlanu(QStringLiteral("M")), &sum);
  // A plan of the study that no sum plan holds.
  TOzarovaciPlan& other = ModelledPlan(study, QStringLiteral("O"));
  for (TOzarovaciPlan* p : {&sum, &other}) {
    GridAround(*p, 10, 10);
    for (TDoseElement& e : p->VoxelField->DoseField) e = TDoseElement{C_Calculated, {}, 2.0};
    p->KolekceHistogramu = std::make_unique<TKolekceHistogramu>();
    auto h = std::make_unique<THistogram>(QStringLiteral("PTV"), 1);
    h->Integralni = {100, 50};
    h->Diferencialni = {50, 50};
    h->Dmin = 1, h->Dmax = 3, h->Dstr = 2;
    p->KolekceHistogramu->Add(std::move(h));
  }
  auto untouched = [](const TOzarovaciPlan& p) {
    const THistogram& h = *p.KolekceHistogramu->Histogram(0);
    return p.VoxelField->DoseField[0].D == 2.0 && h.Spocten() && h.Dmin == 1 && h.Dmax == 3 && h.Dstr == 2;
  };

  Add(0, 1);
  Prescribe(2);
  plan().Renormalizace(false);  // the rig's plan is in no sum plan
  EXPECT_TRUE(untouched(sum));
  EXPECT_TRUE(untouched(other));

  member.Renormalizace(false);
  EXPECT_EQ(member.Pole(0)->MU_Time_p(), nullptr);
  for (const TDoseElement& e : sum.VoxelField->DoseField) ASSERT_EQ(e.D, 0);
  const THistogram& h = *sum.KolekceHistogramu->Histogram(0);
  EXPECT_TRUE(h.Integralni.empty());
  EXPECT_TRUE(h.Diferencialni.empty());
  EXPECT_EQ(h.Dmin, 0);
  EXPECT_EQ(h.Dmax, 0);
  EXPECT_EQ(h.Dstr, 0);
  EXPECT_TRUE(untouched(other));
}

// The verification set-up on a plan whose MU are set: the beams and the ICRU point move to the
// chosen isocentre and the dose per fraction becomes the absolute dose that the MU give there,
// which for the planned isocentre is the prescription over the reference level.
TEST_F(PlanMonitorUnits, VerificationSetUpTakesTheDoseOfTheMonitorUnits) {
  Add(0, 1);
  Add(90, 0.7);
  Prescribe(2, 0.9);
  ASSERT_TRUE(plan().InicializaceVypSvz());
  ASSERT_TRUE(plan().VypocetOzrCasu());
  QuietIsocentreChooser().Reset();
  QuietIsocentreChooser().Script({true, kIso});
  error_output::Capture lines;
  int32_t ind = -1;
  const T3DPointR iso = plan().InicializaceVerifplanu(ind);
  QuietIsocentreChooser().Reset();
  EXPECT_EQ(lines.count(), 0) << lines.all();
  EXPECT_EQ(iso, kIso);
  EXPECT_GE(ind, 0);
  EXPECT_EQ(plan().TypPlanu_p(), _verifikacni);
  ASSERT_NE(plan().DavkoveBody_p()->ICRUPoint_p(), nullptr);
  EXPECT_EQ(plan().DavkoveBody_p()->ICRUPoint_p()->P, kIso);
  EXPECT_NEAR(plan().DavkaNaFrakci_p() / (2 / 0.9), 1, 1e-9);
  // The dose set-up of the verification plan reads it again from the MU.
  plan().setDavkaNaFrakci_p(0);
  plan().PrepareVerificationDose();
  EXPECT_NEAR(plan().DavkaNaFrakci_p() / (2 / 0.9), 1, 1e-9);
}

// A portal plan's dose: weights from the stored MU, then the absolute dose of those MU. Two
// coincident beams of 100 and 50 MU give what one beam of 150 MU gives: 1.5 Gy at the reference
// depth (1 Gy per 100 MU, output factor 1), within what the kernel's relative dose there differs
// from 1.
TEST_F(PlanMonitorUnits, PortalDoseFromStoredMU) {
  auto withMU = [](TBeam& b, double MUo) {
    auto m = std::make_unique<TMU_Cas>();
    m->MUo = MUo;
    b.setMU_Time_p(std::move(m));
  };
  plan().TypPlanu = _portal;
  Prescribe(1);
  TBeam& a = Add(0, 3);
  TBeam& b = Add(0, 3);
  withMU(a, 100);
  withMU(b, 50);
  error_output::Capture lines;
  plan().PrepareVerificationDose();
  EXPECT_EQ(a.VahovyFaktor, 1);
  EXPECT_NEAR(b.VahovyFaktor, 0.5, 1e-12);
  const double two = plan().DavkaNaFrakci_p();
  EXPECT_NEAR(two, 1.5, 0.015);

  plan().KolekcePoli->ClearItems();
  plan().ResetVypSvz();
  withMU(Add(0, 1), 150);
  plan().PrepareVerificationDose();
  EXPECT_NEAR(plan().DavkaNaFrakci_p() / two, 1, 1e-9);
  EXPECT_EQ(lines.count(), 0) << lines.all();
}

}  // namespace
