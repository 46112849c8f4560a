// The modelled treatment units that the dose tests start from: each carries a model that maps
// a field and finds its dose maximum on the phantom, with the beam quality, output, wedge and
// reference-depth data and the correction table it was meant to have, also after the machine is
// copied or stored; the electron unit's applicators are found.
// CTest label: maps
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/modelled_units.h"
#include "core/clock.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "ct/tests/phantom_study.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using photon_dose_test::kReferenceRadius;

const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

class ModelledUnits : public ::testing::Test {
 protected:
  void SetUp() override { vemra_clock::SetSource([] { return kNow; }); }
  void TearDown() override { vemra_clock::SetSource({}); }
};

const TModelzareniX& PhotonModel(const TXOzarovac& m, int unit) {
  const auto* model = dynamic_cast<const TModelzareniX*>(m.Svazek(unit)->ModelSvazku_p());
  if (!model) throw EVemraError("The unit has no photon model");
  return *model;
}

// The 100 x 100 mm field of the unit with its leaves opened to the jaws.
std::unique_ptr<TBeam> OpenField(TXOzarovac& machine, int unit) {
  auto b = beam_mlc_test::FreeBeam(machine, unit, {50, 50, 50, 50});
  if (b->MLeaf) b->MLCPodleClon(-1);
  return b;
}

// A gantry-0 beam of the 100 x 100 mm field on the centre of the phantom (a box 50 mm wide and
// 160 mm high): the source SAD above the centre, the skin 80 mm above it.
std::unique_ptr<TBeam> PhantomBeam(TXOzarovac& machine, int unit, const TModelTela& body) {
  auto b = OpenField(machine, unit);
  const double R = machine.Svazek(unit)->SAD_p();
  const T3DPointR centre{0, 0, 0}, source{0, R, 0};
  b->BodVstupuCP[0] = body.BodVstupu(centre, source, 0);
  b->BodVystupuCP[0] = body.BodVystupu(centre, source);
  b->OK = R - b->BodVstupuCP[0].DistanceFrom(centre);
  return b;
}

// On each unit the 100 x 100 mm field gets a map of 2 mm cells, open on the axis, and the depth of
// the maximum on the axis lies within 1 mm of the maximum of the analytic depth dose at the beam's
// own distances: inverse square from the source times the TAR of the field as wide as it is at
// that depth.
TEST_F(ModelledUnits, EachUnitMapsItsFieldAndFindsItsMaximumOnThePhantom) {
  auto study = phantom_study::Build();
  ASSERT_NE(study->ModelTela_p(), nullptr);
  for (const modelled_units::PhotonUnit& u : modelled_units::PhotonUnits()) {
    SCOPED_TRACE(u.name);
    auto machine = u.machine();
    auto b = PhantomBeam(*machine, u.index, *study->ModelTela_p());
    EXPECT_NEAR(b->BodVstupuCP[0].y, 80, 1.0);
    const double ssd = b->OK, sad = machine->Svazek(u.index)->SAD_p();

    TQuietDesktop desk;
    TScopedDesktop scoped(&desk);
    error_output::Capture cap;
    b->CreateFluenceMap();
    ASSERT_NE(b->FluencniMapa_p(), nullptr) << cap.all();
    EXPECT_EQ(b->FluencniMapa_p()->Grid.X, 2);
    EXPECT_NEAR(b->FluencniMapa_p()->NactiHodnotu(TPointR{0, 0}, 0), 1, 1e-9);
    EXPECT_LT(b->FluencniMapa_p()->NactiHodnotu(TPointR{80, 0}, 0), 0.05);  // beyond the jaw

    int best = 0;
    double bestValue = -1;
    for (int d = 0; d < 60; ++d) {
      const double q = ssd / (ssd + d);
      const double v = q * q * photon_dose_test::QualityTAR(d, 0.564 * 100 * (ssd + d) / sad);
      if (v > bestValue) bestValue = v, best = d;
    }
    double h = -1;
    bool isMax = false;
    const T3DPointR p = b->BodMaximaNaCP(h, isMax);
    EXPECT_EQ(cap.count(), 0) << cap.all();
    EXPECT_TRUE(isMax);
    EXPECT_NEAR(h, best, 1.0);
    EXPECT_NEAR(p.y, b->BodVstupuCP[0].y - h, 1e-9);
    EXPECT_EQ(desk.messages().size(), 0u);
  }
}

// The data a whole calculation reads, checked against what a physicist expects of them rather
// than against the options that set them, on the machine as built, on its copy (as a plan takes
// it) and on the machine read back from its record without the table file's station.
TEST_F(ModelledUnits, ModelsCarryTheirCalculationDataThroughCopyAndRecord) {
  for (const modelled_units::PhotonUnit& u : modelled_units::PhotonUnits()) {
    SCOPED_TRACE(u.name);
    auto built = u.machine();
    error_output::Capture cap;
    auto copied = built->Copy();
    ASSERT_NE(copied, nullptr) << cap.all();
    TStreamWriter w;
    built->Save(w);
    TStreamReader r(w.bytes());
    auto stored = TXOzarovac::Load(r);
    ASSERT_NE(stored, nullptr) << cap.all();
    EXPECT_EQ(cap.count(), 0) << cap.all();

    const TXOzarovac* machines[] = {built.get(), copied.get(), stored.get()};
    for (const TXOzarovac* m : machines) {
      SCOPED_TRACE(m == built.get() ? "built" : m == copied.get() ? "copied" : "stored");
      const TOzrJednotka& unit = *m->Svazek(u.index);
      const TModelzareniX& model = PhotonModel(*m, u.index);
      EXPECT_EQ(model.Owner_p(), &unit);

      // Beam quality: the library's TPR20/10 from the TAR, and the analytic TARs' own ratio.
      EXPECT_NEAR(model.TPR20_10_p(), photon_dose_test::kQualityTPR, 0.005);
      const double analytic = photon_dose_test::QualityTAR(200, 56.4) / photon_dose_test::QualityTAR(100, 56.4);
      EXPECT_NEAR(analytic, photon_dose_test::kQualityTPR, 0.005);

      // Output and head-scatter factors: 1 in the 100 x 100 mm field, rising with the field.
      EXPECT_NEAR(model.GetOutpuFactor(kReferenceRadius), 1, 1e-12);
      EXPECT_NEAR(model.GetHSc(kReferenceRadius), 1, 1e-4);
      double previous = 0;
      for (double r = 5; r <= 250; r += 5) {
        const double of = model.GetOutpuFactor(r);
        EXPECT_GT(of, previous) << r;
        previous = of;
      }
      EXPECT_LT(model.GetOutpuFactor(20), 0.95);
      EXPECT_GT(model.GetOutpuFactor(150), 1.05);

      // Calibration: 1 Gy per 100 MU (per minute for the cobalt unit) in the reference field,
      // dated by the clock.
      ASSERT_NE(model.AbsDose(), nullptr);
      EXPECT_EQ(model.AbsDose()->D, 1);
      EXPECT_EQ(model.AbsDose()->Datum, DateTimeToOle(kNow));
      EXPECT_EQ(model.AbsDose()->RefField.X, 100);
      EXPECT_EQ(model.AbsDose()->RefField.Y, 100);

      // The TAR at the reference depth of the 100 x 100 mm field: the scatter summed over the
      // square in rings comes within 1.5 % of the TAR of the circle of the same area.
      const TFunkceR& href = model.TabTAR_Href_p();
      ASSERT_EQ(href.size(), 17u);
      ASSERT_EQ(unit.Href_p(), 100);
      EXPECT_NEAR(href[0].f, photon_dose_test::QualityTAR(100, 0), 1e-12);
      for (size_t k = 1; k < href.size(); ++k) EXPECT_GT(href[k].f, href[k - 1].f) << href[k].x;
      const double at100 = InterpolateFunkceR(href, int(href.size()) - 1, 100);
      EXPECT_NEAR(at100 / photon_dose_test::QualityTAR(100, kReferenceRadius), 1, 0.015);

      // The correction table made at the model's own quality: its first _Alk coefficient lies on
      // the line between the file's rows for 0.66 and 0.70.
      ASSERT_NE(model.TabulkaProGETAR, nullptr);
      EXPECT_EQ(model.TabulkaProGETAR->A_.size(), 106u);
      EXPECT_EQ(model.TabulkaProGETAR->B_.size(), 181u);
      const double k = (model.TPR20_10_p() - 0.62) / 0.04;
      EXPECT_NEAR(model.TabulkaProGETAR->A_[0], std::exp(-0.02) * (1 + 0.1 * k), 1e-12);
    }
  }
}

// Both wedges on each accelerator unit: the filters on the unit, found by code and by kind, and
// the model's factors for them, below 1 and rising slowly with the field; the cobalt unit has none.
TEST_F(ModelledUnits, AcceleratorUnitsCarryAnExternalAndAnInternalWedge) {
  using photon_dose_test::kExternalWedge;
  using photon_dose_test::kInternalWedge;
  for (const modelled_units::PhotonUnit& u : modelled_units::PhotonUnits()) {
    SCOPED_TRACE(u.name);
    auto machine = u.machine();
    const TOzrJednotka& unit = *machine->Svazek(u.index);
    const TModelzareniX& model = PhotonModel(*machine, u.index);
    if (unit.Zareni_p() == Co60) {
      EXPECT_FALSE(model.KlKonf(kExternalWedge));
      EXPECT_EQ(unit.Get_Wedge(kExternalWedge), nullptr);
      continue;
    }
    auto external = unit.Get_Wedge(QStringLiteral("ew45"));
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->DruhKlinu, Externi);
    EXPECT_EQ(external->wa, 45);
    auto internal = unit.Get_InterniWedge();
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->Kod, kInternalWedge);
    EXPECT_EQ(internal->wa, 60);
    for (const QString& code : {kExternalWedge, kInternalWedge}) {
      SCOPED_TRACE(code.toStdString());
      ASSERT_TRUE(model.KlKonf(code));
      const double small = model.GetWF(code, 20), reference = model.GetWF(code, kReferenceRadius),
                   large = model.GetWF(code, 150);
      EXPECT_GT(small, 0.2);
      EXPECT_LT(small, reference);
      EXPECT_LT(reference, large);
      EXPECT_LT(large, 1);
      EXPECT_NEAR(reference, photon_dose_test::AnalyticWF(code, kReferenceRadius), 1e-3);
    }
    // The steeper internal wedge lets less through.
    EXPECT_LT(model.GetWF(kInternalWedge, kReferenceRadius), model.GetWF(kExternalWedge, kReferenceRadius));
    // A wedged field's map falls from the thin to the thick end of the wedge (along Y for a
    // wedge in position WIN), more steeply for the steeper wedge, and not across it.
    double ratio[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      auto b = OpenField(*machine, u.index);
      b->OK = unit.SAD_p();
      b->Klin = unit.Get_Wedge(i == 0 ? kExternalWedge : kInternalWedge);
      error_output::Capture cap;
      b->CreateFluenceMap();
      ASSERT_NE(b->FluencniMapa_p(), nullptr) << cap.all();
      const TFluencniMapa& map = *b->FluencniMapa_p();
      const double a = map.NactiHodnotu(TPointR{0, -30}, 0), c = map.NactiHodnotu(TPointR{0, 30}, 0);
      ratio[i] = std::min(a, c) / std::max(a, c);
      EXPECT_LT(ratio[i], 0.9);
      EXPECT_NEAR(map.NactiHodnotu(TPointR{-30, 0}, 0), map.NactiHodnotu(TPointR{30, 0}, 0), 1e-9);
    }
    EXPECT_LT(ratio[1], ratio[0]);
  }
}

// E09 on Ostrel HD: the electron model, and both applicators found by name (in any case) and by
// effective field; an unknown name finds none, and no photon unit answers for applicators.
TEST_F(ModelledUnits, ElectronUnitFindsItsApplicators) {
  auto machine = modelled_units::Ostrel();
  const TOzrJednotka* e = machine->GetSvazek(QStringLiteral("E09"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, machine->Svazek(modelled_units::kOstrelElectron));
  EXPECT_EQ(e->Zareni_p(), elektrony);
  EXPECT_NE(dynamic_cast<const TModelZareniE*>(e->ModelSvazku_p()), nullptr);
  struct Case {
    QString name;
    TPoint field;
    int32_t shape;
  } cases[] = {{QStringLiteral("a10"), {100, 100}, 1}, {QStringLiteral("R06"), {60, 60}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    auto byName = e->Get_Aplikator(c.name);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->TvarApl, c.shape);
    auto byField = e->Get_Aplikator(c.field);
    ASSERT_NE(byField, nullptr);
    EXPECT_EQ(byField->NazevApl.compare(c.name, Qt::CaseInsensitive), 0);
  }
  ASSERT_NE(e->GetElAplikator10x10(), nullptr);
  EXPECT_EQ(e->GetElAplikator10x10()->NazevApl, QStringLiteral("A10"));
  EXPECT_EQ(e->Get_Aplikator(QStringLiteral("A15")), nullptr);
  EXPECT_EQ(machine->Svazek(0)->Get_Aplikator(QStringLiteral("A10")), nullptr);
}

// Leaves that travel along Y, opened to the jaws of a 100 x 100 mm field, leave the map as open
// as the jaws alone do (the leaves once shaped it as if they travelled along X, leaving the jaws'
// transmission on the axis).
TEST_F(ModelledUnits, YTravelLeavesOpenedToTheJawsOpenTheMap) {
  auto machine = modelled_units::Calvaro();
  ASSERT_EQ(machine->MLC->Axis, OsaY);
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {50, 50, 50, 50});
  b->MLCPodleClon(-1);
  for (int32_t k = 33; k <= 46; ++k) {  // the rows between the X jaws, open from Y1 to Y2
    ASSERT_EQ(b->MLeaf->TMLK.banks[0][size_t(k)], 50);
    ASSERT_EQ(b->MLeaf->TMLK.banks[1][size_t(k)], 50);
  }
  b->OK = machine->Svazek(0)->SAD_p();
  error_output::Capture cap;
  b->CreateFluenceMap();
  ASSERT_NE(b->FluencniMapa_p(), nullptr) << cap.all();
  for (const TPointR& p : {TPointR{0, 0}, TPointR{20, 0}, TPointR{0, 20}})
    EXPECT_NEAR(b->FluencniMapa_p()->NactiHodnotu(p, 0), 1, 1e-6) << p.X << ", " << p.Y;
  // 20 mm from a leaf end and a jaw the edge profiles still hold back a few millionths.
  EXPECT_NEAR(b->FluencniMapa_p()->NactiHodnotu(TPointR{-30, -30}, 0), 1, 1e-5);
  // Beyond the jaws and the leaf ends on each side: the transmission.
  for (const TPointR& p : {TPointR{80, 0}, TPointR{-80, 0}, TPointR{0, 80}, TPointR{0, -80}})
    EXPECT_LT(b->FluencniMapa_p()->NactiHodnotu(p, 0), 0.02) << p.X << ", " << p.Y;
}

}  // namespace
