// An RT Plan written from a plan with a calculated dose grid, with the plan's NormH as the dose
// divisor: the beam doses are the dose per fraction shared by the beams' direct doses at the
// ICRU point and add up to it; the other dose point's per-beam coefficients follow the beams'
// doses there; pydicom and dciodvfy accept the file.
// CTest label: rt-plan-writer peer slow
#include "beammodel/photon_model.h"
#include "beammodel/tests/photon_dose_test_model.h"
#include "core/error_output.h"
#include "dicom/rt_writer_frame.h"
#include "dicom/tests/rtplan_checks.h"
#include "dicom/tests/rtplan_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace rtplan_test;

namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr std::string_view kImpl = kImplicitVRLittleEndian;

// The phantom plan of "Talvex" with a photon model on X06 and four 40 x 40 mm fields on the
// centre of the phantom, the ICRU point there and a second dose point off the centre.
struct BoxOnPhantom {
  Environment env;
  PlanOnPhantom p{Machine(), QStringLiteral("X06"), 0};

  static std::unique_ptr<TXOzarovac> Machine() {
    auto m = default_linacs::Talvex();
    photon_dose_test::ModelOptions o;
    o.hsf = photon_dose_test::HeadScatterTable();
    photon_dose_test::InstallModel(*m->Svazek(0), o);
    return m;
  }

  BoxOnPhantom() {
    p.study->VytvorModelTela(nullptr, false);
    auto* model = dynamic_cast<TModelzareniX*>(p.plan->KolOzr->Ozarovac(0)->Svazek(0)->ModelSvazku_p());
    if (model) model->VypocetTabulky_TAR_Href();
    p.plan->DavkoveBody = std::make_unique<TKolekceDavkovychBodu>();
    p.plan->DavkoveBody->AddICRUPoint({0, 0, 0}, QStringLiteral("ICRU"));
    p.plan->DavkoveBody->AddDosePoint({8, 12, 5}, QStringLiteral("Off"));
    p.plan->ReferencUroven = 1;
    const double mu[] = {100, 120, 80, 90};
    for (int n = 1; n <= 4; ++n) {
      TBeam& b = p.AddBeam(n, mu[n - 1], n == 2 ? 0.7 : 1.0);
      b.TechnikaOzareni = SAD;
      b.setKolimace_p(TKolimace{TRozmeryPole{20, 20, 20, 20}, 0});
      const double g = (n - 1) * 90 * kDeg;
      b.SetUhly(g, g, 0, 0);
      if (b.MLeaf_p()) b.MLCPodleClon(-1);
      b.NaplneniBoduCPPoleObecne({0, 0, 0}, 1);
      b.CreateFluenceMap();
    }
  }
};

TEST(RtplanWriterPlanDose, BeamDosesShareTheDosePerFraction) {
  if (!rtplan_checks::Available()) GTEST_SKIP() << "pydicom or dciodvfy not installed";
  BoxOnPhantom box;
  TOzarovaciPlan& plan = *box.p.plan;
  ASSERT_NE(plan.Owner_p()->ModelTela_p(), nullptr);
  ASSERT_TRUE(plan.InicializaceVoxelField(5, true));
  ASSERT_TRUE(plan._3DVypocet(nullptr));
  const double N = plan.NormH_p();
  ASSERT_GT(N, 0);

  // The expected table: each beam's direct dose over NormH times the dose per fraction, in
  // hundredths, the last beam that can take it absorbing the rounding remainder.
  const T3DPointR icru{0, 0, 0}, off{8, 12, 5};
  double share[4], shareOff[4];
  for (int b = 0; b < 4; ++b) {
    share[b] = plan.DavkaBodOdPole(plan.Pole(b), icru) / N;
    shareOff[b] = plan.DavkaBodOdPole(plan.Pole(b), off) / N;
  }
  EXPECT_NEAR(share[0] + share[1] + share[2] + share[3], 1, 1e-12);
  // Hundredths, the last beam above the remainder taking it so the column adds up to its target.
  auto column = [](const double (&shares)[4], double target) {
    std::vector<double> d(4);
    double total = 0;
    for (int b = 0; b < 4; ++b) total += d[size_t(b)] = std::nearbyint(2.0 * shares[b] * 100) / 100;
    for (int b = 3; b >= 0; --b) {
      if (d[size_t(b)] > total - target) {
        d[size_t(b)] -= total - target;
        break;
      }
    }
    return d;
  };
  const std::vector<double> rounded = column(share, 2.0);
  const std::vector<double> roundedOff = column(shareOff, 2.0 * plan.DavkaBod_BezLI(off) / N);

  ByteArray packet{0xAA};
  error_output::Capture lines;
  ASSERT_TRUE(DICOM_RTPlan_Universal(packet, kRTPlanContext, kImpl, &plan, N, QStringLiteral("Jiří"),
                                     QStringLiteral("Dvořák"), QStringLiteral("855115/1234"), QString(), QString(),
                                     QString(), Destination(12).get(), nullptr, -1, false))
      << lines.all();
  EXPECT_EQ(lines.count(), 0) << lines.all();
  const ByteArray ds = DataSetFromPData(packet);
  const auto groups = Items(ReadDCMData(ds, kImpl, DicomTag(0x300A, 0x0070)));
  ASSERT_EQ(groups.size(), 1u);
  const auto refs = Items(ReadDCMData(groups[0], kImpl, DicomTag(0x300C, 0x0004)));
  ASSERT_EQ(refs.size(), 4u);
  double written = 0;
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    const std::string v = Value(refs[size_t(b)], kImpl, DicomTag(0x300A, 0x0084));
    EXPECT_EQ(v, FixedText(rounded[size_t(b)], 5, 3));
    written += std::stod(v);
  }
  EXPECT_NEAR(written, 2.0, 1e-9);

  // The last control point of each beam: the off-centre point's coefficient is its beam dose
  // over the beam's dose at the ICRU point.
  const auto beams = Items(ReadDCMData(ds, kImpl, DicomTag(0x300A, 0x00B0)));
  ASSERT_EQ(beams.size(), 4u);
  const double totalOff = 2.0 * (shareOff[0] + shareOff[1] + shareOff[2] + shareOff[3]);
  EXPECT_NEAR(totalOff, 2.0 * plan.DavkaBod_BezLI(off) / N, 1e-9);
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    const auto cps = Items(ReadDCMData(beams[size_t(b)], kImpl, DicomTag(0x300A, 0x0111)));
    ASSERT_GE(cps.size(), 2u);
    const auto dr = Items(ReadDCMData(cps.back(), kImpl, DicomTag(0x300C, 0x0050)));
    ASSERT_EQ(dr.size(), 2u);
    EXPECT_EQ(Value(dr[0], kImpl, DicomTag(0x300A, 0x010C)), "1.000");
    EXPECT_EQ(Value(dr[1], kImpl, DicomTag(0x300A, 0x010C)), FixedText(roundedOff[size_t(b)] / rounded[size_t(b)], 5, 3));
  }

  rtplan_checks::TempFolder dir("plan-dose-rtplan");
  const rtplan_checks::Result r = rtplan_checks::Run({{rtplan_checks::SaveBare(packet, dir / "box-12.dcm"), 12}});
  EXPECT_TRUE(r.Clean()) << r.Report();
}

}  // namespace
