// RT Plans written the way other planning systems write them read into defined plans: undefined
// lengths, sparse control points and elements the reader passes over; missing optional modules;
// step and shoot, sliding window and a long arc; FFF, cobalt in minutes with a turned table; UTF-8
// names; an MLC travelling along Y; physical, internal and unknown wedges; electron applicators;
// symmetric jaws. (Their plans of two fraction groups and of another leaf count are refused, with
// the reader's other refusals.)
// CTest label: rt-plan-reader peer
#include "dicom/tests/rt_plan_reader_support.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace rt_plan_reader_test;

constexpr double kDeg = std::numbers::pi / 180;

// Bank A and bank B of leaf pair 40 of the beam's own leaf set, or of segment s.
std::pair<double, double> Pair40(const TBeam& b, int32_t s = -1) {
  const auto& m = s < 0 ? b.MLeaf_p()->TMLK : b.IMRTSequence_p()->TMLK[size_t(s)];
  return {m.banks[0].at(40), m.banks[1].at(40)};
}

std::vector<float> SegmentMUs(const TBeam& b) {
  const TIMRTSequence* s = b.IMRTSequence_p();
  return s ? std::vector<float>(s->MUs.begin(), s->MUs.begin() + s->PocetSeg) : std::vector<float>{};
}

std::unique_ptr<TXOzarovac> CobaltNorma1() {
  auto m = ReadingMachine();
  m->Norma = 1;
  return m;
}

std::unique_ptr<TXOzarovac> CalvaroOnMlc() {
  auto m = default_linacs::Calvaro();
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  return m;
}

// The reading machine whose electron unit E09 carries applicators of 100, 150 and 200 mm, each
// with an effective field 4 mm (x) and 2 mm (y) smaller.
std::unique_ptr<TXOzarovac> ElectronApplicators() {
  auto m = ReadingMachine();
  TOzrJednotka* e = m->GetSvazek(QStringLiteral("E09"));
  e->Clona = tubusy;
  e->MultileafCol = false;
  for (const double size : {100.0, 150.0, 200.0}) {
    auto a = std::make_unique<TElAplikator>();
    a->NazevApl = QStringLiteral("A%1").arg(int(size / 10));
    a->VelPole = {size, size};
    a->EPole = {size - 4, size - 2};
    e->Kliny_Aplikatory.Add(std::move(a));
  }
  return m;
}

// The reading machine whose X06 has symmetric jaws and no MLC.
std::unique_ptr<TXOzarovac> SymmetricJaws() {
  auto m = ReadingMachine();
  TOzrJednotka* u = m->GetSvazek(QStringLiteral("X06"));
  u->Clona = symetricka;
  u->MultileafCol = false;
  return m;
}

void ExpectJaws(const TRozmeryPole& J, double x1, double x2, double y1, double y2) {
  EXPECT_DOUBLE_EQ(J.X1, x1);
  EXPECT_DOUBLE_EQ(J.X2, x2);
  EXPECT_DOUBLE_EQ(J.Y1, y1);
  EXPECT_DOUBLE_EQ(J.Y2, y2);
}

class RtplanReaderOtherSystems : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanCheck, RtplanReaderOtherSystems, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderOtherSystems, EachReadsIntoADefinedPlan) {
  struct Case {
    const char* set;
    std::function<std::unique_ptr<TXOzarovac>()> machine;
    std::function<void(const Reading&)> check;
  };
  const auto plain = [] { return ReadingMachine(); };
  const auto internalWedge = [](const Reading& r) {
    const TBeam& b = r.Beam();
    EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
    EXPECT_EQ(b.IMRTSequence_p(), nullptr);  // four control points, yet a wedged beam
    EXPECT_EQ(b.TechnikaOzareni, SAD);
    ASSERT_NE(b.Klin_p(), nullptr);
    EXPECT_EQ(b.Klin_p()->Kod, QStringLiteral("W60"));
    EXPECT_EQ(b.Klin_p()->DruhKlinu, Interni);
    EXPECT_EQ(b.Klin_p()->Pozice, WIN);
    EXPECT_DOUBLE_EQ(b.Klin_p()->wa, 60);
    EXPECT_NEAR(b.Klin_p()->TF, 1.0, 1e-12);
    EXPECT_NEAR(b.MU_Time_p()->MUw, 60, 1e-9);
    EXPECT_NEAR(b.MU_Time_p()->MUo, 90, 1e-9);
    EXPECT_EQ(Pair40(b), (std::pair<double, double>{50, 60}));
  };
  const Case cases[] = {
      {"other_sparse", plain,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         EXPECT_EQ(b.OzarKod_p(), QStringLiteral("X06"));
         EXPECT_EQ(b.TechnikaOzareni, SAD);
         EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 100);
         ASSERT_NE(b.IMRTSequence_p(), nullptr);
         EXPECT_FALSE(b.IMRTSequence_p()->Dynamicky);
         EXPECT_EQ(SegmentMUs(b), (std::vector<float>{50, 50}));
         // A control point without positions keeps those of the one before.
         EXPECT_EQ(Pair40(b, 0), (std::pair<double, double>{50, 60}));
         EXPECT_EQ(Pair40(b, 1), (std::pair<double, double>{20, 30}));
         EXPECT_DOUBLE_EQ(b.RozmeryPole_p().Y1, 40);
         EXPECT_DOUBLE_EQ(b.RozmeryPole_p().Y2, 40);
         EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
         EXPECT_DOUBLE_EQ(r.dpf, 2.0);
         const T3DPointR iso = r.Planning({0, 0, 0}, true);
         EXPECT_NEAR(b.BodCP.x, iso.x, 1e-9);
         EXPECT_NEAR(b.BodCP.y, iso.y, 1e-9);
         EXPECT_NEAR(b.BodCP.z, iso.z, 1e-9);
       }},
      {"other_minimal", plain,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
         EXPECT_EQ(b.OzarKod_p(), QStringLiteral("X06"));  // no fluence mode: standard
         EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 1.0);          // no meterset: 1 MU
         EXPECT_DOUBLE_EQ(r.dpf, 0);
         EXPECT_DOUBLE_EQ(r.plan->DavkaNaFrakci_p(), 0);
         EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
         // Without a target the ICRU point is the beam's central point.
         const TDavkovyBod* icru = r.plan->DavkoveBody_p()->ICRUPoint_p();
         ASSERT_NE(icru, nullptr);
         EXPECT_NEAR(icru->P.x, b.BodCPS.x, 1e-9);
         EXPECT_NEAR(icru->P.y, b.BodCPS.y, 1e-9);
         EXPECT_NEAR(icru->P.z, b.BodCPS.z, 1e-9);
       }},
      {"other_step_shoot_pairs", plain,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         ASSERT_NE(b.IMRTSequence_p(), nullptr);
         EXPECT_FALSE(b.IMRTSequence_p()->Dynamicky);
         EXPECT_EQ(SegmentMUs(b), (std::vector<float>{30, 40, 30}));
         EXPECT_EQ(Pair40(b, 0), (std::pair<double, double>{50, 60}));
         EXPECT_EQ(Pair40(b, 1), (std::pair<double, double>{30, 50}));
         EXPECT_EQ(Pair40(b, 2), (std::pair<double, double>{10, 40}));
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         EXPECT_EQ(b.TechnikaOzareni, SAD);
       }},
      {"other_sliding_window", plain,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         ASSERT_NE(b.IMRTSequence_p(), nullptr);
         EXPECT_TRUE(b.IMRTSequence_p()->Dynamicky);
         ASSERT_EQ(b.IMRTSequence_p()->PocetSeg, 10);
         const std::vector<float> mu = SegmentMUs(b);
         EXPECT_EQ(mu[0], 0.0f);
         double total = 0;
         for (float m : mu) total += m;
         EXPECT_NEAR(total, 100, 1e-3);
         EXPECT_EQ(Pair40(b, 9), (std::pair<double, double>{-30, 40}));
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         EXPECT_EQ(b.TechnikaOzareni, SAD);
       }},
      {"other_arc_180", plain,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMAT);
         EXPECT_EQ(b.TechnikaOzareni, KYV);
         EXPECT_EQ(b.Uhel.SmerKyvu, 1);  // clockwise, given at control point 0 only
         EXPECT_NEAR(b.PocG_p(), 182 * kDeg, 1e-9);
         EXPECT_NEAR(b.KoncG_p(), 180 * kDeg, 1e-9);
         ASSERT_NE(b.IMRTSequence_p(), nullptr);
         EXPECT_TRUE(b.IMRTSequence_p()->Dynamicky);
         EXPECT_EQ(b.IMRTSequence_p()->PocetSeg, 180);
         EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 358);
       }},
      {"other_fff", plain, [](const Reading& r) { EXPECT_EQ(r.Beam().OzarKod_p(), QStringLiteral("X06 FFF")); }},
      {"other_cobalt_table", CobaltNorma1,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(b.OzarKod_p(), QStringLiteral("CO"));
         EXPECT_DOUBLE_EQ(b.MU_Time_p()->Top, 90);  // 1.5 minutes
         EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 0);
         EXPECT_NEAR(b.PocStul_p(), 2 * std::numbers::pi - 10 * kDeg, 1e-9);
       }},
      {"other_utf8", plain,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->Vypracoval_p(), QStringLiteral("Dvořák^Jiří"));
         EXPECT_TRUE(r.plan->Nazev_p().startsWith(QStringLiteral("Prostata – boost."))) << r.plan->Nazev_p().toStdString();
         EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Předozadní"));
       }},
      {"other_mlcy", CalvaroOnMlc,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(b.OzarKod_p(), QStringLiteral("X07 FFF"));
         ASSERT_NE(b.MLeaf_p(), nullptr);
         EXPECT_EQ(Pair40(b), (std::pair<double, double>{30, 50}));
         ExpectJaws(b.RozmeryPole_p(), 40, 40, 30, 50);
       }},
      // A physical wedge: all of the meterset is wedged, 90 degrees is the right, 270 the left.
      {"other_wedge_physical", plain,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
         ASSERT_EQ(r.plan->PocetPoli(), 2);
         const std::pair<TPoziceKlinu, double> want[] = {{WRight, 120}, {WLeft, 80}};
         for (int32_t i = 0; i < 2; ++i) {
           SCOPED_TRACE(i);
           const TBeam& b = r.Beam(i);
           EXPECT_EQ(b.OzarKod_p(), QStringLiteral("X06"));
           EXPECT_EQ(b.TechnikaOzareni, SAD);
           EXPECT_EQ(b.IMRTSequence_p(), nullptr);
           ASSERT_NE(b.Klin_p(), nullptr);
           EXPECT_EQ(b.Klin_p()->Kod, QStringLiteral("W30"));
           EXPECT_EQ(b.Klin_p()->Pozice, want[i].first);
           EXPECT_DOUBLE_EQ(b.Klin_p()->wa, 30);
           EXPECT_DOUBLE_EQ(b.Klin_p()->TF, 1.0);
           EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUw, want[i].second);
           EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 0);
           ExpectJaws(b.RozmeryPole_p(), 50, 60, 40, 40);
           EXPECT_EQ(Pair40(b), (std::pair<double, double>{50, 60}));
         }
       }},
      // An internal wedge in for 0.4 of the weight, given "IN" or "OUT" where it changes only:
      // 40 % of 150 MU is wedged, whether the wedged part comes first or last.
      {"other_wedge_internal", plain, internalWedge},
      {"other_wedge_internal_open_first", plain, internalWedge},
      // The nearest applicator by the jaws; the jaws become half its effective field at the
      // beam's SSD: 1000 mm for the first, the phantom's surface 80 mm above the isocentre for
      // the second.
      {"other_electron", ElectronApplicators,
       [](const Reading& r) {
         ASSERT_EQ(r.plan->PocetPoli(), 2);
         EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
         const struct {
           const char* applicator;
           double ssd, effective, mu;
           TTechnikaOzareni technique;
         } want[] = {{"A10", 1000, 100, 200, SSD}, {"A15", 920, 150, 250, SAD}};
         for (int32_t i = 0; i < 2; ++i) {
           SCOPED_TRACE(i);
           const TBeam& b = r.Beam(i);
           EXPECT_EQ(b.OzarKod_p(), QStringLiteral("E09"));
           EXPECT_EQ(b.TechnikaOzareni, want[i].technique);
           ASSERT_NE(b.Aplikator_p(), nullptr);
           EXPECT_EQ(b.Aplikator_p()->NazevApl, QString::fromLatin1(want[i].applicator));
           EXPECT_EQ(b.Tvar, _symetricke);
           EXPECT_EQ(b.MLeaf_p(), nullptr);
           EXPECT_NEAR(b.OK, want[i].ssd, 0.5);
           const double x = (want[i].effective - 4) / 2, y = (want[i].effective - 2) / 2;
           ExpectJaws(b.RozmeryPole_p(), b.OK / 1000 * x, b.OK / 1000 * x, b.OK / 1000 * y, b.OK / 1000 * y);
           EXPECT_NEAR(b.RozmeryPole_p().X1, want[i].ssd / 1000 * x, 0.05);
           EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, want[i].mu);
         }
       }},
      // Symmetric jaws: written symmetric they stay, written asymmetric they are centred.
      {"other_symmetric", SymmetricJaws,
       [](const Reading& r) {
         ASSERT_EQ(r.plan->PocetPoli(), 2);
         for (int32_t i = 0; i < 2; ++i) {
           EXPECT_EQ(r.Beam(i).Tvar, _symetricke) << i;
           EXPECT_EQ(r.Beam(i).MLeaf_p(), nullptr) << i;
           EXPECT_EQ(r.Beam(i).TechnikaOzareni, SAD) << i;
         }
         ExpectJaws(r.Beam(0).RozmeryPole_p(), 45, 45, 35, 35);
         ExpectJaws(r.Beam(1).RozmeryPole_p(), 50, 50, 40, 40);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Reading r(c.machine());
    ASSERT_TRUE(r.Read(Set(c.set, GetParam()), Syntax(GetParam()))) << r.firstLine;
    EXPECT_EQ(r.lines, 0) << r.firstLine;
    c.check(r);
  }
}

TEST_P(RtplanReaderOtherSystems, AWedgeTheUnitDoesNotHaveFailsTheReading) {
  Reading r;
  EXPECT_FALSE(r.Read(Set("other_wedge_unknown", GetParam()), Syntax(GetParam())));
  EXPECT_EQ(r.lines, 1);
  EXPECT_EQ(r.firstLine, "Unit: YDICOMProcedures, procedure: OzarPlan_Z_DCMRTPlanu; Error: (300A,00D4); No such Wedge ID:DW60");
}

}  // namespace
