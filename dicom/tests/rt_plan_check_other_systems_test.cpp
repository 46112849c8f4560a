// RT Plans written the way other planning systems write them read into defined plans: undefined
// lengths, sparse control points and elements the reader passes over; missing optional modules;
// two fraction groups; step and shoot, sliding window and a long arc; FFF, cobalt in minutes with a
// turned table; UTF-8 names; an MLC travelling along Y.

#include "dicom/tests/rt_plan_reader_support.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace rt_plan_reader_test;

// The reader holds gantry and table angles in radians, so the expected angles below are given in
// degrees and multiplied by this.
constexpr double kDeg = std::numbers::pi / 180;

// Bank A and bank B of leaf pair 40 of the beam's own leaf set, or of segment s.
std::pair<double, double> Pair40(const TBeam& b, int32_t s = -1) {
  // A negative s reads the beam's own leaf set; any other value reads the leaf set of segment s of
  // the beam's IMRT sequence. `at(40)` throws when a bank holds fewer than 41 leaves, so a short
  // bank fails the case instead of being read past its end.
  const auto& m = s < 0 ? b.MLeaf_p()->TMLK : b.IMRTSequence_p()->TMLK[size_t(s)];
  return {m.banks[0].at(40), m.banks[1].at(40)};
}

std::vector<float> SegmentMUs(const TBeam& b) {
  const TIMRTSequence* s = b.IMRTSequence_p();
  // Only the first PocetSeg entries of MUs belong to segments. A beam without a sequence gives an
  // empty list, so comparing it with an expected list fails the check without dereferencing null.
  return s ? std::vector<float>(s->MUs.begin(), s->MUs.begin() + s->PocetSeg) : std::vector<float>{};
}

// The reading machine with Norma set to 1. Only the cobalt case reads against it; that case
// expects a beam time of 1.5 minutes to arrive as Top 90.
std::unique_ptr<TXOzarovac> CobaltNorma1() {
  auto m = ReadingMachine();
  m->Norma = 1;
  return m;
}

// The Calvaro machine with every unit on its MLC. The case whose MLC travels along Y reads against
// it.
std::unique_ptr<TXOzarovac> CalvaroOnMlc() {
  auto m = default_linacs::Calvaro();
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  return m;
}

// A true parameter reads the explicit-VR copy of each data set and a false one the implicit-VR
// copy. The name generator labels the two runs accordingly.
class RtPlanCheckOtherSystems : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanCheck, RtPlanCheckOtherSystems, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

// Each case names a pydicom-built set, a factory for the machine to read against, and checks on
// the plan the reader filled.
TEST_P(RtPlanCheckOtherSystems, EachReadsIntoADefinedPlan) {
  struct Case {
    const char* set;
    std::function<std::unique_ptr<TXOzarovac>()> machine;
    std::function<void(const Reading&)> check;
  };
  const auto plain = [] { return ReadingMachine(); };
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
         // Two segments of 50 MU each. The third assertion below shows that the segment of a
         // sparse control point takes its leaves from the one before it.
         EXPECT_EQ(SegmentMUs(b), (std::vector<float>{50, 50}));
         // A control point without positions keeps those of the one before.
         EXPECT_EQ(Pair40(b, 0), (std::pair<double, double>{50, 60}));
         EXPECT_EQ(Pair40(b, 1), (std::pair<double, double>{20, 30}));
         EXPECT_DOUBLE_EQ(b.RozmeryPole_p().Y1, 40);
         EXPECT_DOUBLE_EQ(b.RozmeryPole_p().Y2, 40);
         EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
         EXPECT_DOUBLE_EQ(r.dpf, 2.0);
         // The set's isocentre sits at the DICOM origin. Planning() moves that point into planning
         // coordinates and snaps z to the nearest transverse slice, which is where the reader
         // places the beam's central point.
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
         // The ICRU point is compared with BodCPS, the beam's central point on the surface, and
         // not with BodCP.
         EXPECT_NEAR(icru->P.x, b.BodCPS.x, 1e-9);
         EXPECT_NEAR(icru->P.y, b.BodCPS.y, 1e-9);
         EXPECT_NEAR(icru->P.z, b.BodCPS.z, 1e-9);
       }},
      {"other_two_groups", plain,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
         EXPECT_DOUBLE_EQ(r.dpf, 2.0);
         EXPECT_DOUBLE_EQ(r.sum, 1.5);  // the first group's doses only
         ASSERT_EQ(r.plan->PocetPoli(), 2);
         EXPECT_DOUBLE_EQ(r.Beam(0).MU_Time_p()->MUo, 100);
         EXPECT_DOUBLE_EQ(r.Beam(1).MU_Time_p()->MUo, 250);  // listed in the second group only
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
         // The sliding-window set's first control point carries no meterset, so segment 0 holds 0
         // MU. The ten float MUs summed in double must come to the beam's 100 MU within 1e-3.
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
         // The arc starts at 182° and ends at 180° and runs clockwise, and it is read as 180
         // dynamic segments with 358 MU in all.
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
         // The set turns the table by -10°, and the reader stores this as 2π − 10°, which is 350°
         // in radians.
         EXPECT_NEAR(b.PocStul_p(), 2 * std::numbers::pi - 10 * kDeg, 1e-9);
       }},
      {"other_utf8", plain,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->Vypracoval_p(), QStringLiteral("Dvořák^Jiří"));
         // The plan name is only checked for its prefix. On a failure the whole name is streamed
         // so the mismatch shows.
         EXPECT_TRUE(r.plan->Nazev_p().startsWith(QStringLiteral("Prostata – boost."))) << r.plan->Nazev_p().toStdString();
         EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Předozadní"));
       }},
      {"other_mlcy", CalvaroOnMlc,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(b.OzarKod_p(), QStringLiteral("X07 FFF"));
         ASSERT_NE(b.MLeaf_p(), nullptr);
         // On an MLC that travels along Y, leaf pair 40 at (30, 50) shows up in the Y1 and Y2 jaws
         // as well. The X jaws read 40.
         EXPECT_EQ(Pair40(b), (std::pair<double, double>{30, 50}));
         const TRozmeryPole& J = b.RozmeryPole_p();
         EXPECT_DOUBLE_EQ(J.X1, 40);
         EXPECT_DOUBLE_EQ(J.X2, 40);
         EXPECT_DOUBLE_EQ(J.Y1, 30);
         EXPECT_DOUBLE_EQ(J.Y2, 50);
       }},
  };
  for (const Case& c : cases) {
    // The trace names the data set, so a failed expectation can be told apart from the other cases
    // in the same loop.
    SCOPED_TRACE(c.set);
    // Each case gets a new machine from its factory and a fresh plan on a fresh phantom. Readings
    // therefore do not see each other's beams.
    Reading r(c.machine());
    // A failed read ends the whole parameterised test, and the first line of captured error output
    // explains why.
    ASSERT_TRUE(r.Read(Set(c.set, GetParam()), Syntax(GetParam()))) << r.firstLine;
    // lines counts what the reader wrote to the error output while reading. A defined plan must be
    // read without a single message.
    EXPECT_EQ(r.lines, 0) << r.firstLine;
    c.check(r);
  }
}

}  // namespace
