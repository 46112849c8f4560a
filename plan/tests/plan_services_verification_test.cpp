// Verification plans set up on a chosen isocentre, and the queries over a plan's beams: different
// isocentres, electron beams and the inhomogeneity correction their models support.
// CTest label: services
#include "beammodel/correction_tables.h"
#include "beammodel/electron_model.h"
#include "beammodel/photon_model.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "ct/beam_images.h"
#include "ct/bev_picture.h"
#include "ct/slice.h"
#include "machines/fluence_map.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/isocentre_chooser.h"
#include "plan/tests/plan_services_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

namespace {

constexpr T3DPointR kUnset{4294967295.0, 4294967295.0, 4294967295.0};

class PlanServicesVerification : public plan_services::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    QuietIsocentreChooser().Reset();
  }
  void TearDown() override {
    QuietIsocentreChooser().Reset();
    PlanFixture::TearDown();
  }

  // A unit of the plan's machine with radiation z and code `code`.
  TOzrJednotka& AddUnit(const QString& code, TZareni z) {
    auto u = std::make_unique<TOzrJednotka>(&Machine());
    u->setID(code);
    u->setZareni_p(z);
    u->setSSDr(1000);
    TOzrJednotka& ref = *u;
    EXPECT_TRUE(Machine().AddSvazek(u));
    return ref;
  }
  TOzrJednotka& Unit(const QString& code) { return *Machine().GetSvazek(code); }

  // The synthetic photon model on unit `code`, with or without its correction table.
  void PhotonModel(const QString& code, bool table, TZareni z = X) {
    photon_dose_test::ModelOptions o;
    o.zareni = z;
    o.derivedTables = false;
    photon_dose_test::InstallModel(Unit(code), o);
    auto& m = static_cast<TModelzareniX&>(*Unit(code).ModelSvazku_p());
    if (table) m.TabulkaProGETAR = std::make_unique<TTabulkaProMCKC>();
  }
  void ElectronModel(const QString& code) {
    Unit(code).setModelSvazku_p(std::make_unique<TModelZareniE>(&Unit(code)));
  }

  // A beam with a projection image, a fluence map and a beam's-eye view with both bitmaps.
  TBeam& DressedBeam(double gantryDeg) {
    TBeam& b = AddBeam(QStringLiteral("X06"), SAD, gantryDeg);
    b.NaplneniBoduCPPoleObecne({0, 0, 0}, 1);
    b.setDRR_p(std::make_unique<TDRR>());
    b.setFluencniMapa_p(std::make_unique<TFluencniMapa>());
    auto v = std::make_unique<TBevRez>(&b);
    v->setMlcBMP_p(std::make_unique<QImage>(4, 4, QImage::Format_RGB32));
    v->setBlckBMP_p(std::make_unique<QImage>(4, 4, QImage::Format_RGB32));
    b.setBevRez_p(std::move(v));
    return b;
  }
};

TEST_F(PlanServicesVerification, DifferentIsocentresBeyondATenthOfAMillimetre) {
  struct Case {
    std::vector<T3DPointR> isocentres;
    bool different;
  };
  const Case cases[] = {
      {{}, false},
      {{{0, 0, 0}}, false},
      {{{0, 0, 0}, {0.1, 0, 0}}, false},
      {{{0, 0, 0}, {0.11, 0, 0}}, true},
      {{{0, 0, 0}, {0.06, 0.06, 0.06}}, true},   // 0.104 mm along the diagonal
      {{{5, 5, 5}, {5, 5, 5}, {5, 5, 5.2}}, true},  // only the last pair differs
      {{{5, 5, 5}, {5, 5, 5.05}, {5, 5, 5.1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.isocentres.size() << " beams");
    plan_->KolekcePoli->ClearItems();
    for (const T3DPointR& p : c.isocentres) AddBeam().BodCPS = p;
    EXPECT_EQ(plan_->RuznaIsocentra(), c.different);
  }
}

TEST_F(PlanServicesVerification, ElectronBeamsAndSupportedCorrections) {
  AddUnit(QStringLiteral("E09"), elektrony);
  AddUnit(QStringLiteral("G01"), Co60);
  PhotonModel(QStringLiteral("X06"), true);
  PhotonModel(QStringLiteral("X10"), false);
  PhotonModel(QStringLiteral("G01"), true, Co60);
  ElectronModel(QStringLiteral("E09"));
  struct Case {
    std::vector<const char*> units;
    bool electrons;
    int32_t support;
  };
  const Case cases[] = {
      {{}, false, 1},
      {{"X06"}, false, 3},
      {{"X10"}, false, 1},
      {{"X06", "X10"}, false, 1},  // one photon beam without a table spoils it
      {{"E09"}, true, 0},
      {{"E09", "E09"}, true, 0},
      {{"E09", "X06"}, true, 3},
      {{"E09", "X10"}, true, 1},
      {{"G01"}, false, 2},
      {{"G01", "X10"}, false, 2},
      {{"G01", "X06"}, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units.size() << " beams, first " << (c.units.empty() ? "-" : c.units[0]));
    plan_->KolekcePoli->ClearItems();
    for (const char* u : c.units) {
      ASSERT_NE(AddBeam(QString::fromLatin1(u)).OzrJed, nullptr);
    }
    error_output::Capture log;
    EXPECT_EQ(plan_->MaElektronovePole(), c.electrons);
    EXPECT_EQ(plan_->PodporaKorNaNeh(), c.support);
    EXPECT_EQ(log.count(), 0) << log.all();
  }
}

TEST_F(PlanServicesVerification, CorrectionSupportWithoutABeamModel) {
  PhotonModel(QStringLiteral("X06"), true);
  AddBeam(QStringLiteral("X06"));
  AddBeam(QStringLiteral("X15"));
  AddBeam(QStringLiteral("X10"));
  error_output::Capture log;
  EXPECT_EQ(plan_->PodporaKorNaNeh(), -1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TOzarovaciPlan, procedure: PodporaKorNaNeh; Beam model not created: X15");
}

TEST_F(PlanServicesVerification, DialogClosedWithoutOk) {
  TBeam& b = DressedBeam(0);
  plan_->setDavkaNaFrakci_p(2.0);
  const T3DPointR cps = b.BodCPS;
  error_output::Capture log;
  int32_t ind = -7;
  EXPECT_EQ(plan_->InicializaceVerifplanu(ind), kUnset);
  EXPECT_EQ(QuietIsocentreChooser().asked(), 1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0), "Class: TOzarovaciPlan, method: InicializaceVerifplanu; Error: " + LanguageText(701).toStdString());
  // The pictures of the old isocentre are gone; nothing else changed.
  EXPECT_EQ(b.DRR_p(), nullptr);
  ASSERT_NE(b.BevRez_p(), nullptr);
  EXPECT_EQ(b.BevRez_p()->MlcBMP_p(), nullptr);
  EXPECT_EQ(b.BevRez_p()->BlckBMP_p(), nullptr);
  EXPECT_EQ(b.BevRez_p()->RP.size(), 5u);  // the view itself was recomputed
  EXPECT_NE(b.FluencniMapa_p(), nullptr);
  EXPECT_EQ(b.BodCPS, cps);
  EXPECT_EQ(plan_->TypPlanu_p(), _klasik);
  EXPECT_EQ(plan_->DavkaNaFrakci_p(), 2.0);
  EXPECT_EQ(plan_->DavkoveBody_p()->ICRUPoint_p(), nullptr);
}

TEST_F(PlanServicesVerification, IsocentreNotWellDefined) {
  DressedBeam(0);
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    QuietIsocentreChooser().Script({true, {0, bad, 0}});
    error_output::Capture log;
    int32_t ind = -7;
    EXPECT_EQ(plan_->InicializaceVerifplanu(ind), kUnset);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.line(0), "Class: TOzarovaciPlan, method: InicializaceVerifplanu; Error: The new isocentre is not well-defined!");
    EXPECT_EQ(plan_->DavkoveBody_p()->ICRUPoint_p(), nullptr);
  }
}

// Until the dose calculation is built every point gets no dose: the set-up moves the beams and
// the ICRU point to the chosen isocentre, then stops at the zero dose with the plan's kind,
// state, table top and bolus as they were.
TEST_F(PlanServicesVerification, NoDoseAtTheNewIcruPoint) {
  for (TTypPlanu kind : {_klasik, _IMRT}) {
    SCOPED_TRACE(int(kind));
    plan_->KolekcePoli->ClearItems();
    plan_->setTypPlanu_p(kind);
    TBeam& a = DressedBeam(0);
    TBeam& b = DressedBeam(90);
    plan_->setDavkaNaFrakci_p(2.0);
    plan_->setBolus_p(std::make_unique<TBolus>());
    plan_->setTableTopBolus_p(std::make_unique<TTableTopBolus>());
    QuietIsocentreChooser().Script({true, {3, 4, 11.5}});
    error_output::Capture log;
    int32_t ind = -7;
    EXPECT_EQ(plan_->InicializaceVerifplanu(ind), kUnset);
    ASSERT_GE(log.count(), 1);
    EXPECT_EQ(log.line(log.count() - 1),
              "Class: TOzarovaciPlan, method: InicializaceVerifplanu; Error: " + LanguageText(1006).toStdString());
    // The isocentre snaps to the nearest slice, z = 10, the eighth.
    EXPECT_EQ(ind, 7);
    const T3DPointR iso{3, 4, 10};
    ASSERT_NE(plan_->DavkoveBody_p()->ICRUPoint_p(), nullptr);
    EXPECT_EQ(plan_->DavkoveBody_p()->ICRUPoint_p()->P, iso);
    for (TBeam* beam : {&a, &b}) {
      EXPECT_EQ(beam->BodCPS, iso);
      EXPECT_EQ(beam->BodCP, iso);
      EXPECT_EQ(beam->Rez_p().Rovina, transverzalni);
      EXPECT_EQ(beam->Rez_p().Souradnice, 10);
      EXPECT_EQ(beam->FluencniMapa_p() != nullptr, kind == _IMRT);
    }
    EXPECT_NEAR(b.Focus[0].x, 1003, 1e-9);
    EXPECT_FALSE(plan_->RuznaIsocentra());
    EXPECT_EQ(plan_->DavkaNaFrakci_p(), 0);
    EXPECT_EQ(plan_->TypPlanu_p(), kind);
    EXPECT_NE(plan_->Bolus_p(), nullptr);
    EXPECT_NE(plan_->TableTopBolus_p(), nullptr);
  }
}

}  // namespace
