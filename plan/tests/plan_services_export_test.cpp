// What the RT Plan writer asks of a plan: the bolus switched into the body model, the couch
// position of each beam, the series UID and the ICRU point's identifier.
// CTest label: services
#include "core/error_output.h"
#include "ct/body_model.h"
#include "ct/tests/study_query_support.h"
#include "machines/treatment_machine.h"
#include "machines/treatment_unit.h"
#include "plan/tests/plan_services_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using plan_services::kDeg;

class PlanServicesExport : public plan_services::PlanFixture {
 protected:
  uint16_t Voxel(const T3DIndexy& i) const {
    return study_->ModelTela_p()->MaticeRelElHust_p()[size_t(i.k)][size_t(i.j)][size_t(i.i)];
  }
  // A bolus of density h over three voxels of the phantom's model.
  void PutBolus(uint16_t h) {
    auto b = std::make_unique<TBolus>();
    b->Hustota = h;
    b->Indexy = {{1, 2, 3}, {4, 5, 0}, {10, 20, 6}};
    plan_->setBolus_p(std::move(b));
  }
  // Adds a simulation isocentre marker at (x, y) on the slice at z.
  void PutSimIsocentre(double x, double y, double z) {
    study_query::AddStructure(*study_, QStringLiteral("SIM"), SIsoc, 0);
    int32_t ind = -1;
    study_query::AddCurve(*study_->NejblizsiTrRez(z, ind), QStringLiteral("SIM"), {{x, y}});
    ASSERT_TRUE(study_->ZadanoSimIsocentrum());
  }
};

TEST_F(PlanServicesExport, BolusVoxelsTakeTheMarkedElectronDensity) {
  // Relative electron density: 0.85 rho + 0.15 from 1 g/cm3 up, a quadratic below.
  struct Case {
    uint16_t hustota;
    uint16_t on;
  };
  const Case cases[] = {{1000, 21000}, {1200, 21170}, {0, 0}, {1, 20001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hustota);
    PutBolus(c.hustota);
    const uint16_t outside = Voxel({2, 2, 3});
    error_output::Capture log;
    plan_->ZapniBolus(true);
    for (const T3DIndexy& i : plan_->Bolus->Indexy) EXPECT_EQ(Voxel(i), c.on);
    EXPECT_EQ(Voxel({2, 2, 3}), outside);
    plan_->ZapniBolus(false);
    for (const T3DIndexy& i : plan_->Bolus->Indexy) EXPECT_EQ(Voxel(i), 0);
    EXPECT_EQ(log.count(), 0) << log.all();
  }
}

TEST_F(PlanServicesExport, BolusOutsideTheModelWritesNothing) {
  PutBolus(1000);
  const T3Dim dim = study_->ModelTela_p()->Rozmery_p();
  plan_->Bolus->Indexy.push_back({0, 0, int32_t(dim.Z)});  // one plane past the model
  const TMaticeRelElHust before = study_->ModelTela_p()->MaticeRelElHust_p();
  error_output::Capture log;
  plan_->ZapniBolus(true);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.line(0).rfind("Class: TOzarovaciPlan, method: ZapniBolus; Error: ", 0), 0u) << log.line(0);
  EXPECT_EQ(study_->ModelTela_p()->MaticeRelElHust_p(), before);
}

TEST_F(PlanServicesExport, NoBolusOrNoVoxelsIsNothingToDo) {
  error_output::Capture log;
  plan_->ZapniBolus(true);
  plan_->setBolus_p(std::make_unique<TBolus>());
  plan_->ZapniBolus(true);
  // Without a body model a bolus without voxels is still nothing to do.
  study_->ZrusModeltela();
  plan_->ZapniBolus(true);
  EXPECT_EQ(log.count(), 0) << log.all();
  ASSERT_EQ(study_->ModelTela_p(), nullptr);
  PutBolus(1000);
  plan_->ZapniBolus(true);
  EXPECT_EQ(log.count(), 1);
}

TEST_F(PlanServicesExport, CouchAngleFollowsTheMachinesNorm) {
  struct Case {
    double table;
    int32_t norma;
    float rot;
  };
  const Case cases[] = {{30, 1, 330}, {30, 0, 30}, {0, 1, 0}, {0, 0, 0}, {330, 1, 30}, {90, 0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table << " norm " << c.norma);
    Machine().Norma = c.norma;
    TBeam& b = AddBeam(QStringLiteral("X06"), SAD, 0, c.table);
    b.BodCP = {0, 0, 0};
    auto r = plan_->NaplnStul_Universal(&b, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->CisloPole, b.Cislo);
    EXPECT_NEAR(r->StulRot, c.rot, 1e-4);
    EXPECT_LT(r->StulRot, 360.0f);
    EXPECT_GE(r->StulRot, 0.0f);
  }
}

TEST_F(PlanServicesExport, CouchHeightOrSimulationIsocentre) {
  PutSimIsocentre(4, -30, 10);
  TBeam& b = AddBeam();
  b.BodCP = {10, 20, 5};
  // Plan not relative, no shift asked: only the height above the couch (at y -80).
  auto r = plan_->NaplnStul_Universal(&b, false);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->StulRelat);
  EXPECT_FLOAT_EQ(r->StulVert, -100);
  EXPECT_EQ(r->StulLat, 0);
  EXPECT_EQ(r->StulLong, 0);
  // Either the shift asked or a relative plan: the three offsets from the simulation isocentre.
  for (bool relatPlan : {false, true}) {
    SCOPED_TRACE(relatPlan);
    plan_->setStulRelat_p(relatPlan);
    r = plan_->NaplnStul_Universal(&b, !relatPlan);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->StulRelat);
    EXPECT_FLOAT_EQ(r->StulVert, -50);
    EXPECT_FLOAT_EQ(r->StulLat, -6);
    EXPECT_FLOAT_EQ(r->StulLong, -5);
  }
}

TEST_F(PlanServicesExport, CouchHeightMissingOrOutOfReachGivesZero) {
  TBeam& b = AddBeam();
  b.BodCP = {0, 0, 0};
  study_->ZrusStul();
  ASSERT_FALSE(std::isfinite(study_->Stul_p().y));
  auto r = plan_->NaplnStul_Universal(&b, true);  // no simulation isocentre: the shift is moot
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->StulRelat);
  EXPECT_EQ(r->StulVert, 0);
  // An unset isocentre lies far beyond any couch travel.
  study_->setStul_p({0, -80, 0});
  b.BodCP = {4294967295.0, 4294967295.0, 4294967295.0};
  r = plan_->NaplnStul_Universal(&b, false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->StulVert, 0);
  b.BodCP = {0, 99999 - 80 + 1, 0};
  EXPECT_EQ(plan_->NaplnStul_Universal(&b, false)->StulVert, 0);
  b.BodCP = {0, -99999 - 80, 0};
  EXPECT_FLOAT_EQ(plan_->NaplnStul_Universal(&b, false)->StulVert, 99999);
}

// A fixed-distance beam's isocentre lies the source-axis distance from the focus, which lies OK
// from the entry point: with OK below that distance the isocentre is in front of the skin.
TEST_F(PlanServicesExport, FixedDistanceBeamIsocentreFromTheFocus) {
  struct Case {
    TTechnikaOzareni technique;
    double gantry, table;
    double fad;  // 0: the unit's SSDr (1000) stands in
  };
  const Case cases[] = {{SSD, 0, 0, 1000}, {SSD, 90, 30, 1000}, {Tubus, 270, 0, 0}, {SSD, 45, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gantry << "/" << c.table);
    Machine().FAD = c.fad;
    Machine().Norma = 0;
    TBeam& b = AddBeam(QStringLiteral("X06"), c.technique, c.gantry, c.table);
    b.BodVstupuCP[0] = {3, 40, -7};
    b.OK = 900;
    auto r = plan_->NaplnStul_Universal(&b, false);
    ASSERT_NE(r, nullptr);
    const T3DPointR dir = TBeam::SmerKeZdroji(c.gantry * kDeg, c.table * kDeg);
    const double isoY = 40 + (900 - 1000) * dir.y;
    EXPECT_NEAR(r->StulVert, -(isoY + 80), 1e-3);
  }
}

// A record that cannot be made is none with one line; what needs no unit still works.
TEST_F(PlanServicesExport, CouchPositionOfABeamWithoutUnit) {
  const std::string line = "Class:  TOzarovaciPlan, method: NaplnStul_Universal; error: ";
  struct Case {
    TTechnikaOzareni technique;
    double table;
    bool made;
  };
  const Case cases[] = {{SSD, 0, false}, {Tubus, 0, false}, {SAD, 30, false}, {KYV, 30, false},
                        {SAD, 0, true}, {KYV, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.technique) << " at " << c.table);
    TBeam& b = AddBeam(QString(), c.technique, 0, c.table);
    ASSERT_EQ(b.OzrJed, nullptr);
    b.BodCP = {0, 0, 0};
    b.BodVstupuCP[0] = {0, 80, 0};
    error_output::Capture log;
    auto r = plan_->NaplnStul_Universal(&b, false);
    if (c.made) {
      ASSERT_NE(r, nullptr);
      EXPECT_FLOAT_EQ(r->StulVert, -80);
      EXPECT_EQ(log.count(), 0) << log.all();
    } else {
      EXPECT_EQ(r, nullptr);
      ASSERT_EQ(log.count(), 1);
      EXPECT_EQ(log.line(0).rfind(line, 0), 0u) << log.line(0);
      EXPECT_GT(log.line(0).size(), line.size());
    }
  }
  error_output::Capture log;
  EXPECT_EQ(plan_->NaplnStul_Universal(nullptr, false), nullptr);
  EXPECT_EQ(log.count(), 1);
}

TEST_F(PlanServicesExport, SeriesUidByObjectKind) {
  struct Case {
    int32_t kind;
    const char* uid;
  };
  const Case cases[] = {{6, "1.2.3.10"}, {7, "1.2.3.11"}, {8, "1.2.3.12"}, {5, ""}, {9, ""}, {0, ""}, {-6, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(plan_->Vytvor_SeriesUID(c.kind), QString::fromLatin1(c.uid));
  }
  plan_->setSOPI_UID_p(QString());
  EXPECT_EQ(plan_->Vytvor_SeriesUID(6), QStringLiteral(".10"));
}

TEST_F(PlanServicesExport, IcruIdentifierNamesStudyAndPlan) {
  study_->ObjType = 17;
  plan_->XXXXX = 3;
  EXPECT_EQ(plan_->IDN_ICRU_Point(), QStringLiteral("I_17_3"));
  study_->ObjType = 65535;
  plan_->XXXXX = 2.5;  // the plan number rounds halves to even
  EXPECT_EQ(plan_->IDN_ICRU_Point(), QStringLiteral("I_65535_2"));
}

}  // namespace
