// Monitor units and treatment times on the modelled units of the dose tests: 1 Gy per 100 MU in
// the reference field of each accelerator unit, its wedges' factors in the monitor units, and a
// cobalt source that decays with the clock.
// CTest label: monitor-units
#include "beam/beam.h"
#include "beam/tests/modelled_units.h"
#include "core/clock.h"
#include "core/common_settings.h"
#include "core/dose_points.h"
#include "core/error_output.h"
#include "ct/tests/water_block.h"
#include "dosecalc/monitor_unit_factors.h"
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using photon_dose_test::kReferenceRadius;

const QDateTime kCalibrated(QDate(2026, 12, 14), QTime(12, 0));
// One half-life of Co-60 (5.27 years of 365.25 days, 1924.8675 days) after the calibration.
const QDateTime kHalfLifeLater(QDate(2026, 12, 14).addDays(1925), QTime(8, 49, 12));

// The isocentre 100 mm below the surface of the water block: the reference depth.
constexpr T3DPointR kIso{0, -100, 0};

// A plan on the water block with a copy of the machine, one field of unit `code` from above on
// the isocentre, and the ICRU point there.
class PlanMonitorUnitsModelledUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    vemra_clock::SetSource([] { return kCalibrated; });
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
  }
  void TearDown() override {
    plan_.reset();
    study_.reset();
    CommonData = std::move(saved_);
    vemra_clock::SetSource({});
  }

  // A new plan (the previous one goes) with a copy of the machine.
  TOzarovaciPlan& Plan(const TXOzarovac& machine) {
    plan_.reset();
    study_ = water_block::Build();
    plan_ = std::make_unique<TOzarovaciPlan>(study_.get(), &machine, QStringLiteral("P"), QStringLiteral("1.2.3"),
                                             _klasik, nullptr);
    plan_->DavkoveBody->AddICRUPoint(kIso, QStringLiteral("ICRU"));
    plan_->ReferencUroven = 1;
    plan_->setDavkaNaFrakci_p(1);
    plan_->setPocetFrakci_p(1);
    return *plan_;
  }

  // The square field of side `side` of unit `code`, isocentric from above, with the wedge given.
  TBeam& Field(const QString& code, double side, const QString& wedge = {}) {
    auto b = std::make_unique<TBeam>(plan_.get());
    b->setOzarKod_p(code);
    b->TechnikaOzareni = SAD;
    b->setKolimace_p(TKolimace{TRozmeryPole{side / 2, side / 2, side / 2, side / 2}, 0});
    b->SetUhly(0, 0, 0, 0);
    if (b->MLeaf) b->MLCPodleClon(-1);
    if (!wedge.isEmpty()) b->setKlin_p(b->OzrJed_p()->Get_Wedge(wedge));
    b->NaplneniBoduCPPoleObecne(kIso, 1);
    b->CreateFluenceMap();
    EXPECT_NE(b->FluencniMapa_p(), nullptr);
    b->Cislo = plan_->PocetPoli() + 1;
    b->VahovyFaktor = 1;
    TBeam* raw = b.get();
    EXPECT_TRUE(plan_->AddField(b));
    return *raw;
  }

  std::unique_ptr<TCommonData> saved_;
  std::unique_ptr<TCTStudy> study_;
  std::unique_ptr<TOzarovaciPlan> plan_;
};

// 1 Gy at the isocentre at the reference depth from the 100 x 100 mm field needs 100 MU, within
// what the kernel's relative dose there differs from the calibration, and the way back from the
// MU gives the 1 Gy again; the 200 x 200 mm field needs fewer, in the ratio of the output factors.
TEST_F(PlanMonitorUnitsModelledUnits, ReferenceFieldOfEachAcceleratorNeedsOneHundredMU) {
  for (const modelled_units::PhotonUnit& u : modelled_units::PhotonUnits()) {
    auto machine = u.machine();
    const TOzrJednotka& unit = *machine->Svazek(u.index);
    if (unit.Zareni_p() == Co60) continue;
    SCOPED_TRACE(u.name);
    double mu[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      TOzarovaciPlan& plan = Plan(*machine);
      TBeam& b = Field(unit.ID(), k == 0 ? 100 : 200);
      error_output::Capture lines;
      ASSERT_TRUE(plan.InicializaceVypSvz()) << lines.all();
      ASSERT_TRUE(plan.VypocetOzrCasu()) << lines.all();
      ASSERT_NE(b.MU_Time_p(), nullptr);
      mu[k] = b.MU_Time_p()->MUo;
      EXPECT_EQ(b.MU_Time_p()->MUw, 0);
      EXPECT_NEAR(plan.DoseInPointFromConformField_MU(&b, kIso), 1, 1e-9);
      EXPECT_EQ(lines.count(), 0) << lines.all();
    }
    std::string key = std::string(u.name) + "_reference_MU";
    for (char& ch : key) ch = ch == ' ' ? '_' : ch;
    RecordProperty(key, std::to_string(mu[0]) + " (200 x 200 mm: " + std::to_string(mu[1]) + ")");
    EXPECT_NEAR(mu[0], 100, 1);
    // The relative dose at the reference depth on the axis is normalised to each field's own
    // scatter, so the MU follow the output factors alone.
    const double r100 = 100 / std::sqrt(std::numbers::pi), r200 = 200 / std::sqrt(std::numbers::pi);
    EXPECT_NEAR(mu[1] / mu[0] * photon_dose_test::AnalyticOF(r200) / photon_dose_test::AnalyticOF(r100), 1, 0.005);
  }
}

// With the relative dose at the ICRU point fixed at 1, a wedged field's MU are the open field's
// over the wedge factor of the field: all of them wedged, the internal wedge's fraction being 1.
TEST_F(PlanMonitorUnitsModelledUnits, WedgeFactorsOfBothWedgesDivideTheMonitorUnits) {
  auto machine = modelled_units::Talvex();
  for (const QString& code : {photon_dose_test::kExternalWedge, photon_dose_test::kInternalWedge}) {
    SCOPED_TRACE(code.toStdString());
    TOzarovaciPlan& plan = Plan(*machine);
    TBeam& b = Field(QStringLiteral("X06"), 100, code);
    ASSERT_NE(b.Klin_p(), nullptr);
    plan.NormH = 1;
    error_output::Capture lines;
    ASSERT_TRUE(plan.InicializaceVypSvz()) << lines.all();
    ASSERT_TRUE(plan.VypocetOzrCasu()) << lines.all();
    const double r = plan.EquivalentRadius(&b);
    EXPECT_NEAR(r, kReferenceRadius, 0.5);
    EXPECT_NEAR(b.MU_Time_p()->MUo, 0, 1e-9);
    EXPECT_NEAR(b.MU_Time_p()->MUw * photon_dose_test::AnalyticWF(code, r) * photon_dose_test::AnalyticOF(r), 100,
                0.05);
  }
}

// The cobalt unit gives 1 Gy per minute on its calibration date, so 1 Gy takes 60 s; one half-life
// later its dose rate has halved and the same dose takes twice as long.
TEST_F(PlanMonitorUnitsModelledUnits, CobaltDoseRateHalvesInOneHalfLife) {
  auto machine = modelled_units::Cobalt();
  const auto* model = dynamic_cast<const TModelzareniX*>(machine->Svazek(0)->ModelSvazku_p());
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->AbsDose(), nullptr);
  const double calibrated = model->AbsDose()->Datum;
  EXPECT_EQ(calibrated, DateTimeToOle(kCalibrated));
  EXPECT_NEAR(DateTimeToOle(kHalfLifeLater) - calibrated, 5.27 * 365.25, 1e-6);

  struct Case {
    const char* what;
    QDateTime now;
    double rate;  // Gy per minute
  } cases[] = {{"calibration date", kCalibrated, 1}, {"one half-life later", kHalfLifeLater, 0.5}};
  double seconds[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const QDateTime now = c.now;
    vemra_clock::SetSource([now] { return now; });
    const double rate = model->AbsDose()->D *
                        mu_factors::DecayFactor(Co60, calibrated, DateTimeToOle(vemra_clock::Now()));
    EXPECT_NEAR(rate, c.rate, 1e-6);

    TOzarovaciPlan& plan = Plan(*machine);
    TBeam& b = Field(QStringLiteral("Co60"), 100);
    plan.NormH = 1;
    error_output::Capture lines;
    ASSERT_TRUE(plan.InicializaceVypSvz()) << lines.all();
    ASSERT_TRUE(plan.VypocetOzrCasu()) << lines.all();
    ASSERT_NE(b.MU_Time_p(), nullptr);
    seconds[i] = b.MU_Time_p()->Top;
    EXPECT_EQ(b.MU_Time_p()->MUo, 0);
    EXPECT_EQ(lines.count(), 0) << lines.all();
  }
  EXPECT_NEAR(seconds[0], 60, 0.3);
  EXPECT_NEAR(seconds[1] / seconds[0], 2, 2e-6);
}

}  // namespace
