// The RT Plan reader on the writer's own data sets: every family of acceptance-test beams reads
// back with its numbers, monitor units, angles and jaws; patient coordinates read back exactly.
// CTest label: rt-plan-reader peer
#include "dicom/tests/rt_dose_structures_support.h"
#include "dicom/tests/rt_plan_reader_support.h"
#include "dicom/tests/rtplan_beams_plans.h"

#include <random>

namespace {

using namespace rt_plan_reader_test;

// The linac with its units on the MLC, as a reading machine must be, and the internal wedge the
// wedge family gives its beam.
std::unique_ptr<TXOzarovac> OnMlc(std::unique_ptr<TXOzarovac> m) {
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
  m->GetSvazek(QStringLiteral("X06"))->Kliny_Aplikatory.Add(Wedge(QStringLiteral("W60"), Interni, 60));
  return m;
}

// The difference of two angles, brought into (-pi, pi].
double AngleDifference(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

class RtplanReaderRoundTripWriter : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanReader, RtplanReaderRoundTripWriter, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderRoundTripWriter, EveryFamilyReadsBack) {
  const bool ex = GetParam();
  for (const rtplan_beams::Kind& kind : rtplan_beams::Kinds()) {
    SCOPED_TRACE(kind.name);
    Reading r(OnMlc(kind.machine()));
    rtplan_test::PlanOnPhantom source(OnMlc(kind.machine()), kind.unit, 0);
    kind.build(source);
    const ByteArray ds = Written(source.plan.get(), rtplan_test::Destination(0, false).get(), Syntax(ex));
    ASSERT_FALSE(ds.empty());
    ASSERT_TRUE(r.Read(ds, Syntax(ex))) << r.firstLine;
    EXPECT_EQ(r.lines, 0);
    EXPECT_EQ(r.plan->Vypracoval_p(), QStringLiteral("Novák"));
    EXPECT_TRUE(r.plan->Nazev_p().startsWith(source.plan->Nazev_p() + QStringLiteral(".")));
    EXPECT_EQ(r.plan->PocetFrakci_p(), source.plan->PocetFrakci_p());
    ASSERT_EQ(r.plan->PocetPoli(), source.plan->PocetPoli());
    for (int32_t i = 0; i < r.plan->PocetPoli(); ++i) {
      SCOPED_TRACE(i);
      TBeam& a = *source.plan->Pole(i);
      const TBeam& b = r.Beam(i);
      EXPECT_EQ(b.Cislo, a.Cislo);
      EXPECT_EQ(b.OzarKod_p(), a.OzarKod_p());
      ASSERT_NE(b.MU_Time, nullptr);
      const double written = BeamMeterset(a).Total();
      EXPECT_NEAR(b.MU_Time->MUo + b.MU_Time->MUw, written, 1e-6);
      EXPECT_NEAR(AngleDifference(b.Uhel.PocG, a.Uhel.PocG), 0, 0.05 * std::numbers::pi / 180);
      EXPECT_NEAR(AngleDifference(b.UhelKol_p(), a.UhelKol_p()), 0, 0.05 * std::numbers::pi / 180);
      if (a.TechnikaOzareni == KYV) {
        EXPECT_EQ(b.TechnikaOzareni, KYV);
        EXPECT_EQ(b.Uhel.SmerKyvu, a.Uhel.SmerKyvu);
        const double end = a.IMRTSequence ? a.IMRTSequence->Gantry.back() : a.Uhel.KoncG;
        EXPECT_NEAR(AngleDifference(b.Uhel.KoncG, end), 0, 0.05 * std::numbers::pi / 180);
      }
      if (!a.IMRTSequence) {
        EXPECT_NEAR(b.RozmeryPole_p().X1, a.RozmeryPole_p().X1, 0.05);
        EXPECT_NEAR(b.RozmeryPole_p().X2, a.RozmeryPole_p().X2, 0.05);
        EXPECT_NEAR(b.RozmeryPole_p().Y1, a.RozmeryPole_p().Y1, 0.05);
        EXPECT_NEAR(b.RozmeryPole_p().Y2, a.RozmeryPole_p().Y2, 0.05);
      }
      if (a.Klin && a.Klin->DruhKlinu == Zyrawedge) {
        // The motorised wedge arrives as its segments and is told from them again where the unit
        // has one, also when the leaves extend the reach and the unlock adjustment rewrites the
        // segments' jaws from the leaves; a unit without one gives no wedge.
        if (!b.OzrJed_p()->Get_ZyraWedge()) {
          EXPECT_EQ(b.Klin, nullptr);
        } else {
          ASSERT_NE(b.Klin, nullptr);
          EXPECT_EQ(b.Klin->Kod, a.Klin->Kod);
          EXPECT_EQ(b.Klin->Pozice, a.Klin->Pozice);
          EXPECT_EQ(b.IMRTSequence, nullptr);
          EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
        }
      } else if (a.Klin) {
        ASSERT_NE(b.Klin, nullptr);
        EXPECT_EQ(b.Klin->Kod, a.Klin->Kod);
        EXPECT_EQ(b.IMRTSequence, nullptr);
      }
      // A static segment is written as two control points; the empty one goes again on reading.
      if (a.IMRTSequence && !a.Klin && a.TechnikaOzareni != KYV) {
        ASSERT_NE(b.IMRTSequence, nullptr);
        EXPECT_EQ(b.IMRTSequence->PocetSeg, a.IMRTSequence->PocetSeg);
        EXPECT_EQ(b.IMRTSequence->Dynamicky, a.IMRTSequence->Dynamicky);
        double mu = 0;
        for (int32_t k = 0; k < b.IMRTSequence->PocetSeg; ++k) mu += b.IMRTSequence->MUs[size_t(k)];
        EXPECT_NEAR(mu, written, 1e-3);
      }
      // The isocentre comes back where the writer found it.
      if (a.Uhel.PocStul == 0) {
        const T3DPointR iso = a.VypocetIsocentraZBoduCPS(a.PocG_p(), a.PocStul_p());
        EXPECT_NEAR(b.BodCP.x, iso.x, 0.006);
        EXPECT_NEAR(b.BodCP.y, iso.y, 0.006);
      }
    }
  }
}

// The A-12 form on an MLC without back-up jaws leaves the X jaws out: they come from the leaves.
TEST_P(RtplanReaderRoundTripWriter, XJawsFromTheLeavesWhenLeftOut) {
  const bool ex = GetParam();
  Reading r(OnMlc(default_linacs::OstrelHD()));
  rtplan_test::PlanOnPhantom source(OnMlc(default_linacs::OstrelHD()), QStringLiteral("X06"), 1);
  TBeam& beam = *source.plan->Pole(0);
  beam.setRozmeryPole_p({30, 40, 50, 50});
  beam.MLCPodleClon(-1);
  const ByteArray ds = Written(source.plan.get(), rtplan_test::Destination(12).get(), Syntax(ex));
  ASSERT_TRUE(r.Read(ds, Syntax(ex))) << r.firstLine;
  ASSERT_NE(r.Beam().MLeaf, nullptr);
  EXPECT_EQ(r.Beam().RozmeryPole_p().X1, 30);
  EXPECT_EQ(r.Beam().RozmeryPole_p().X2, 40);
  EXPECT_EQ(r.Beam().RozmeryPole_p().Y1, 50);
}

// A plan for another collimator is refused: its beams would get no leaves, or another MLC's banks.
TEST_P(RtplanReaderRoundTripWriter, OtherLeafCountIsRefused) {
  const bool ex = GetParam();
  Reading r(OnMlc(default_linacs::OstrelHD()));
  rtplan_test::PlanOnPhantom source(OnMlc(default_linacs::Talvex()), QStringLiteral("X06"), 1);
  const ByteArray ds = Written(source.plan.get(), rtplan_test::Destination(0).get(), Syntax(ex));
  EXPECT_FALSE(r.Read(ds, Syntax(ex)));
  EXPECT_EQ(r.lines, 1);
  EXPECT_NE(r.firstLine.find("beam 1: the plan's MLC has 40 leaf pairs (300A,00BC), the machine's has 80"), std::string::npos)
      << r.firstLine;
  EXPECT_EQ(r.plan->PocetPoli(), 0);
}

// Points through the slice's conversion to DICOM and back, for every position and pair of
// direction flags.
TEST(RtplanReaderRoundTripCoordinates, RoundTripForEveryPosition) {
  auto study = phantom_study::BuildWithoutModel();
  TCTRez& slice = *study->Rez(0);
  slice.setPuvodniLevyHorni({-123.25, 77.5});
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-300, 300);
  for (TPolohaPacienta p : {HFS, HFP, FFS, FFP, HFDR, HFDL, FFDR, FFDL, unsupported, unknown}) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool rf = flags & 1, cf = flags & 2;
      SCOPED_TRACE(testing::Message() << "position " << int(p) << " flags " << rf << cf);
      study->setPolohaPac_p(p);
      const bool decubitus = p == HFDR || p == HFDL || p == FFDR || p == FFDL;
      slice.SVRadek = decubitus ? T3DPointR{0, rf ? 1.0 : -1.0, 0} : T3DPointR{rf ? 1.0 : -1.0, 0, 0};
      slice.SVSloupec = decubitus ? T3DPointR{cf ? 1.0 : -1.0, 0, 0} : T3DPointR{0, cf ? 1.0 : -1.0, 0};
      slice.Dcm_ImgO = rt_dose_structures::OrientationText(slice.SVRadek, slice.SVSloupec);
      for (int k = 0; k < 20; ++k) {
        const T3DPointR a{coordinate(random), coordinate(random), coordinate(random)};
        const T3DPointR back = slice.ShiftBodu_DicomToVmr(slice.ShiftBodu_VmrToDicom(a));
        EXPECT_NEAR(back.x, a.x, 1e-9);
        EXPECT_NEAR(back.y, a.y, 1e-9);
        EXPECT_NEAR(back.z, a.z, 1e-9);
      }
    }
  }
}

}  // namespace
