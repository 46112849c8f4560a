// The reader's passes over the finished beams (motorised wedges, segment clean-up, arcs,
// electron applicators, symmetric jaws) and the check of a sent RT Plan with its codes.
// CTest label: rt-plan-reader peer
#include "dicom/sent_plan_check.h"
#include "dicom/tests/rt_plan_reader_support.h"
#include "geometry/points.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

using namespace rt_plan_reader_test;

// The reading machine with a motorised wedge on X06, electron applicators (or none) on E09 and
// the collimator kind of X06 as given.
std::unique_ptr<TXOzarovac> PassMachine(TClona x06 = asymetricka, bool applicators = true) {
  auto m = ReadingMachine();
  TOzrJednotka* u = m->GetSvazek(QStringLiteral("X06"));
  u->Kliny_Aplikatory.Add(Wedge(QStringLiteral("MW"), Zyrawedge, 60));
  u->Clona = x06;
  TOzrJednotka* e = m->GetSvazek(QStringLiteral("E09"));
  e->Clona = tubusy;
  if (applicators) {
    for (auto [name, size, effective] : {std::tuple{"A10", 100.0, TPointR{96, 98}}, std::tuple{"A15", 150.0, TPointR{146, 148}}}) {
      auto a = std::make_unique<TElAplikator>();
      a->NazevApl = QString::fromLatin1(name);
      a->VelPole = {size, size};
      a->EPole = effective;
      e->Kliny_Aplikatory.Add(std::move(a));
    }
  }
  return m;
}

std::vector<float> SegmentMUs(const TBeam& b) {
  const TIMRTSequence* s = b.IMRTSequence_p();
  return s ? std::vector<float>(s->MUs.begin(), s->MUs.begin() + s->PocetSeg) : std::vector<float>{};
}

class RtplanReaderChecksPasses : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanCheck, RtplanReaderChecksPasses, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderChecksPasses, SequencesWedgesAndCollimators) {
  struct Case {
    const char* set;
    TClona x06;
    std::function<void(const Reading&)> check;
  };
  const auto wedge = [](TPoziceKlinu where) {
    return [where](const Reading& r) {
      const TBeam& b = r.Beam();
      EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
      EXPECT_EQ(b.IMRTSequence_p(), nullptr);
      ASSERT_NE(b.Klin_p(), nullptr);
      EXPECT_EQ(b.Klin_p()->Kod, QStringLiteral("MW"));
      EXPECT_EQ(b.Klin_p()->Pozice, where);
      // Segment 1 carries 50 MU, the rest 25 together.
      EXPECT_NEAR(b.Klin_p()->TF, 0.5, 1e-6);
      EXPECT_NEAR(b.Klin_p()->wa, std::atan(0.5 * std::tan(60 * std::numbers::pi / 180)) * 180 / std::numbers::pi, 1e-4);
      // The meterset was shared out before the wedge was found: it stays open.
      EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUo, 100);
      EXPECT_DOUBLE_EQ(b.MU_Time_p()->MUw, 0);
    };
  };
  const auto keepsSequence = [](const Reading& r) {
    EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
    EXPECT_EQ(r.Beam().Klin_p(), nullptr);
    ASSERT_NE(r.Beam().IMRTSequence_p(), nullptr);
  };
  const Case cases[] = {
      {"pass_step_shoot", asymetricka,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         const TIMRTSequence* s = r.Beam().IMRTSequence_p();
         ASSERT_NE(s, nullptr);
         EXPECT_FALSE(s->Dynamicky);
         EXPECT_EQ(SegmentMUs(r.Beam()), (std::vector<float>{30, 40, 30}));
         for (int32_t i = 0; i < s->PocetSeg; ++i) EXPECT_EQ(s->WSegs[size_t(i)], 1.0f);
         EXPECT_EQ(r.Beam().TechnikaOzareni, SAD);
       }},
      {"pass_sliding_window", asymetricka,
       [](const Reading& r) {
         const TIMRTSequence* s = r.Beam().IMRTSequence_p();
         ASSERT_NE(s, nullptr);
         EXPECT_TRUE(s->Dynamicky);
         EXPECT_EQ(SegmentMUs(r.Beam()), (std::vector<float>{0, 25, 25, 25, 25}));
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         EXPECT_EQ(r.Beam().TechnikaOzareni, SAD);  // Beam Type DYNAMIC, yet at one angle
       }},
      {"pass_one_angle_dynamic", asymetricka,
       [](const Reading& r) {
         EXPECT_EQ(r.Beam().TechnikaOzareni, SAD);
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
       }},
      {"pass_arc", asymetricka,
       [](const Reading& r) {
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMAT);
         EXPECT_EQ(r.Beam().TechnikaOzareni, KYV);
         ASSERT_NE(r.Beam().IMRTSequence_p(), nullptr);
         EXPECT_TRUE(r.Beam().IMRTSequence_p()->Dynamicky);
         EXPECT_EQ(r.Beam().IMRTSequence_p()->PocetSeg, 3);
         EXPECT_NEAR(r.Beam().KoncG_p(), 0.2, 1e-6);
       }},
      {"pass_wedge_x1", asymetricka, wedge(WLeft)},
      // The unit's MLC has no back-up jaws: the unlock adjustment takes every segment's X jaws
      // from the leaves, yet the field is told from its jaws as written.
      {"pass_wedge_x1_leaves", asymetricka,
       [wedge](const Reading& r) {
         wedge(WLeft)(r);
         ASSERT_NE(r.Beam().MLeaf_p(), nullptr);
         EXPECT_EQ(r.Beam().MLeaf_p()->TMLK.banks[0][40], 70);
         EXPECT_EQ(r.Beam().MLeaf_p()->TMLK.banks[1][40], 80);
       }},
      {"pass_wedge_x2", asymetricka, wedge(WRight)},
      {"pass_wedge_both_same", asymetricka, wedge(WLeft)},
      {"pass_wedge_x1_then_x2", asymetricka, keepsSequence},
      // A jaw moving only in the last two pairs is not a wedge; two empty segments of six make
      // the sequence dynamic, and it keeps them all.
      {"pass_wedge_last_pairs", asymetricka,
       [](const Reading& r) {
         ASSERT_NE(r.Beam().IMRTSequence_p(), nullptr);
         EXPECT_TRUE(r.Beam().IMRTSequence_p()->Dynamicky);
         EXPECT_EQ(SegmentMUs(r.Beam()), (std::vector<float>{0, 50, 10, 10, 5, 0}));
       }},
      {"pass_electron", asymetricka,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         ASSERT_NE(b.Aplikator_p(), nullptr);
         EXPECT_EQ(b.Aplikator_p()->NazevApl, QStringLiteral("A10"));
         EXPECT_EQ(b.Tvar, _symetricke);
         // The applicator's effective field at the beam's own SSD, half on each side.
         EXPECT_NEAR(b.OK, 1000, 0.5);
         const double k = b.OK / 1000;
         const TRozmeryPole& J = b.RozmeryPole_p();
         EXPECT_DOUBLE_EQ(J.X1, k * 48);
         EXPECT_DOUBLE_EQ(J.X2, k * 48);
         EXPECT_DOUBLE_EQ(J.Y1, k * 49);
         EXPECT_DOUBLE_EQ(J.Y2, k * 49);
       }},
      {"pass_symmetric", symetricka,
       [](const Reading& r) {
         const TRozmeryPole& J = r.Beam().RozmeryPole_p();
         EXPECT_EQ(r.Beam().Tvar, _symetricke);
         EXPECT_DOUBLE_EQ(J.X1, 50);
         EXPECT_DOUBLE_EQ(J.X2, 50);
         EXPECT_DOUBLE_EQ(J.Y1, 40);
         EXPECT_DOUBLE_EQ(J.Y2, 40);
       }},
      // Every beam gets its central-axis points: the focus lies one SAD from the isocentre.
      {"base", asymetricka,
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         const T3DPointR f = b.GetFocus(1);
         EXPECT_NEAR(std::hypot(f.x - b.BodCPS.x, f.y - b.BodCPS.y, f.z - b.BodCPS.z), 1000, 1e-6);
         EXPECT_GT(b.OK, 0);
         EXPECT_GT(b.OS, b.OK);
         EXPECT_EQ(r.Beam().Tvar, _asymetricke);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Reading r(PassMachine(c.x06));
    ASSERT_TRUE(r.Read(Set(c.set, GetParam()), Syntax(GetParam()))) << r.firstLine;
    EXPECT_EQ(r.lines, 0) << r.firstLine;
    c.check(r);
  }
}

// Readings that fail in a pass, each with the reader's own line last: an electron unit without
// applicators; a beam without control points, which matched no unit (the central-point pass
// writes its own line for it first and the reading goes on to fail at the collimator kind).
struct FailingPass {
  const char* set;
  int lines;
  const char* error;
};
constexpr FailingPass kFailingPasses[] = {
    {"pass_electron", 1, "beam 1: the unit E09 has no electron applicator"},
    {"pass_no_control_points", 2, "beam 1: the beam has no treatment unit"},
};

TEST_P(RtplanReaderChecksPasses, ReadingsThatFailInAPass) {
  for (const FailingPass& c : kFailingPasses) {
    SCOPED_TRACE(c.set);
    Reading r(PassMachine(asymetricka, false));
    error_output::Capture cap;
    EXPECT_FALSE(OzarPlan_Z_DCMRTPlanu(Set(c.set, GetParam()), Syntax(GetParam()), r.plan.get(), r.study.get(), r.iso,
                                       r.sum, r.dpf));
    ASSERT_EQ(cap.count(), c.lines);
    EXPECT_EQ(cap.line(c.lines - 1),
              std::string("Unit: YDICOMProcedures, procedure: OzarPlan_Z_DCMRTPlanu; Error: ") + c.error);
  }
}

TEST(RtplanReaderChecksPasses, MotorisedWedgeWithoutSuchWedgeOnTheUnitLeavesTheBeamUnwedged) {
  Reading r;  // X06 of the plain reading machine has no motorised wedge
  ASSERT_TRUE(r.Read(Set("pass_wedge_x1")));
  EXPECT_EQ(r.Beam().Klin_p(), nullptr);
  EXPECT_EQ(r.Beam().IMRTSequence_p(), nullptr);
  EXPECT_EQ(r.plan->TypPlanu_p(), _klasik);
}

}  // namespace

namespace {

using namespace rt_plan_reader_test;

// The writer's plan on the "Talvex" linac with its units on the MLC (the machine the check reads
// into is a copy of the plan's own), every beam's central-axis geometry made as planning makes it.
struct SentPlan {
  rtplan_test::Environment env;
  rtplan_test::PlanOnPhantom source;
  std::unique_ptr<TDICOMKomunikace> destination = rtplan_test::Destination(0, false);

  explicit SentPlan(TClona x06 = asymetricka) : source(Machine(x06), QStringLiteral("X06")) {
    source.study->ZrusModeltela();
    source.study->VytvorModelTela(nullptr, false);
    for (int32_t i = 0; i < source.plan->PocetPoli(); ++i) {
      TBeam& b = *source.plan->Pole(i);
      b.NaplneniBoduCPPoleObecne(b.BodCPS, 1);
    }
  }

  static std::unique_ptr<TXOzarovac> Machine(TClona x06) {
    auto m = default_linacs::Talvex();
    for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->MultileafCol = true;
    m->GetSvazek(QStringLiteral("X06"))->Clona = x06;
    return m;
  }

  TOzarovaciPlan& plan() { return *source.plan; }
  TBeam& beam(int32_t i = 0) { return *source.plan->Pole(i); }
  ByteArray Write(bool explicitVR = false) { return Written(source.plan.get(), destination.get(), Syntax(explicitVR)); }

  struct Result {
    bool ok;
    QString err;
    int lines;
    std::string firstLine;
  };
  Result Check(ByteView ds, bool explicitVR = false) {
    error_output::Capture cap;
    Result r{};
    r.err = QStringLiteral("left over/");
    r.ok = KontrolaOdeslanehoRTP(*source.plan, ds, Syntax(explicitVR), r.err);
    r.lines = cap.count();
    r.firstLine = r.lines > 0 ? cap.line(0) : std::string();
    return r;
  }
};

class RtplanReaderChecksSent : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanCheck, RtplanReaderChecksSent, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderChecksSent, AWrittenPlanCheckedAtOncePasses) {
  SentPlan s;
  const ByteArray ds = s.Write(GetParam());
  ASSERT_FALSE(ds.empty());
  const auto r = s.Check(ds, GetParam());
  EXPECT_EQ(r.err.toStdString(), "");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lines, 0) << r.firstLine;
}

TEST(RtplanReaderChecksSent, ChangesAfterWritingGiveTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(SentPlan&)> change;
    const char* err;
  };
  const Case cases[] = {
      {"name after the first dot", [](SentPlan& s) { s.plan().setNazev_p(s.plan().Nazev_p() + QStringLiteral(".v2")); }, ""},
      {"name before the first dot", [](SentPlan& s) { s.plan().setNazev_p(QStringLiteral("Plán 2")); }, "OzarPlan.Nazev/"},
      {"name in capitals", [](SentPlan& s) { s.plan().setNazev_p(s.plan().Nazev_p().toUpper()); }, "OzarPlan.Nazev/"},
      // The reader trims blanks and control characters, the writer white space: names compare by
      // what both leave.
      {"names ending in blanks and control characters",
       [](SentPlan& s) {
         s.plan().setNazev_p(s.plan().Nazev_p() + QStringLiteral("\x1F.v2"));
         s.plan().setVypracoval_p(QStringLiteral("\x01 ") + s.plan().Vypracoval_p() + QChar(0x00A0) + QStringLiteral("\t"));
         s.beam().Nazev += QStringLiteral("\x1F");
       },
       ""},
      {"author", [](SentPlan& s) { s.plan().setVypracoval_p(QStringLiteral("Nový")); }, "OzarPlan.Vypracoval/"},
      {"fractions", [](SentPlan& s) { s.plan().PocetFrakci = 24; }, "OzarPlan.PocetFrakci/"},
      {"X1 by 1.0 mm", [](SentPlan& s) { s.beam().Kolimace.Rozmer.X1 += 1.0; }, ""},
      {"X1 by 1.2 mm", [](SentPlan& s) { s.beam(1).Kolimace.Rozmer.X1 += 1.2; }, "B.N.2.Beam.Kolimace_p.Rozmer/"},
      {"Y2 by -1.2 mm", [](SentPlan& s) { s.beam().Kolimace.Rozmer.Y2 -= 1.2; }, "B.N.1.Beam.Kolimace_p.Rozmer/"},
      {"SSD by 2 mm", [](SentPlan& s) { s.beam().OK += 2; }, "B.N.1.Beam.OK_p: diff 2.0/"},
      // Five significant digits at most, then the exponent form.
      {"SSD by 12345.67 mm", [](SentPlan& s) { s.beam().OK += 12345.67; }, "B.N.1.Beam.OK_p: diff 12346.0/"},
      {"SSD by 123456.7 mm", [](SentPlan& s) { s.beam().OK += 123456.7; }, "B.N.1.Beam.OK_p: diff 1.2346E+05/"},
      {"SSD infinite",
       [](SentPlan& s) { s.beam().OK = std::numeric_limits<double>::infinity(); }, "B.N.1.Beam.OK_p: diff INF/"},
      {"isocentre by 3, 4 mm",
       [](SentPlan& s) { s.beam(2).BodCPS.x += 3, s.beam(2).BodCPS.y += 4; }, "B.N.3.Beam.BodCPS_p/: diff 5.0/"},
      {"gantry by 1.5 rad", [](SentPlan& s) { s.beam().Uhel.PocG += 1.5; }, "B.N.1.Beam.Uhel_p.PocG/: diff 1.5/"},
      {"monitor units by 1.5", [](SentPlan& s) { s.beam().MU_Time->MUo += 1.5; }, "B.N.1.Beam.MU_Time_p/"},
      {"beam name", [](SentPlan& s) { s.beam().Nazev = QStringLiteral("Jiné"); }, "B.N.1.Beam.Nazev_p/"},
      // The second entry, exit and focus points belong to arcs only.
      {"SAD beam's second points",
       [](SentPlan& s) {
         s.beam().BodVstupuCP[1].x += 50, s.beam().BodVystupuCP[1].x += 50, s.beam().Focus[1].x += 50;
       },
       ""},
      // A static SSD beam is compared on neither distances nor central-axis points.
      {"SSD beam",
       [](SentPlan& s) {
         TBeam& b = s.beam();
         b.TechnikaOzareni = SSD;
         b.OK += 20, b.OS += 20, b.BodVstupuCP[0].x += 20, b.BodVystupuCP[0].x += 20, b.BodCP.x += 20, b.BodCPS.x += 20;
       },
       "B.N.1.Beam.TechnikaOzareni_p/"},
      {"asymmetric checked, symmetric read", [](SentPlan& s) { s.beam().Tvar = _asymetricke; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SentPlan s;
    const ByteArray ds = s.Write();
    c.change(s);
    const auto r = s.Check(ds);
    EXPECT_EQ(r.err.toStdString(), c.err);
    EXPECT_EQ(r.ok, std::string(c.err).empty());
    EXPECT_EQ(r.lines, 0) << r.firstLine;
  }
}

TEST(RtplanReaderChecksSent, SymmetryReadBackOnlyOneWay) {
  // A unit with symmetric jaws reads back symmetric: an asymmetric checked beam fails.
  SentPlan s(symetricka);
  for (int32_t i = 0; i < s.plan().PocetPoli(); ++i) s.beam(i).Tvar = _asymetricke;
  const ByteArray ds = s.Write();
  const auto r = s.Check(ds);
  EXPECT_EQ(r.err.toStdString(), "B.N.1.Beam.Tvar_p/B.N.2.Beam.Tvar_p/B.N.3.Beam.Tvar_p/");
  // The reverse (symmetric checked, asymmetric read) passes: see the table above.
}

TEST(RtplanReaderChecksSent, AZeroWeightBeamIsNotSentAndNoBeamIsCompared) {
  SentPlan s;
  s.source.AddBeam(4, 50, 0.0).Nazev = QStringLiteral("vynechané");
  s.beam().Kolimace.Rozmer.X1 += 5;  // would give a beam code if beams were compared
  const auto r = s.Check(s.Write());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err.toStdString(), "OzarPlan.KolekcePoli.Count/");
}

TEST(RtplanReaderChecksSent, BytesTheReaderCannotReadGiveOneCode) {
  SentPlan s;
  const ByteArray written = s.Write();
  const ByteArray cut(written.begin(), written.begin() + written.size() / 2);
  for (const ByteArray& bad : {cut, ByteArray{}, ByteArray{0x0A, 0x30, 0xB0, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}}) {
    const auto r = s.Check(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err.toStdString(), "Cannot load exported RTP back to Vemra/");
  }
}

TEST(RtplanReaderChecksSent, AFailureInsideTheComparisonKeepsTheCodesBeforeIt) {
  SentPlan s;
  const ByteArray ds = s.Write();
  s.plan().setNazev_p(QStringLiteral("Jiný"));
  s.beam(1).setMU_Time_p(nullptr);
  const auto r = s.Check(ds);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.lines, 1);
  EXPECT_EQ(r.firstLine, "Unit: XOzarPlan, procedure TOzarovaciPlan.KontrolaOdeslanehoRTP; error: beam 2 has no "
                         "monitor units or times");
  // The first beam was compared in full before the second failed.
  EXPECT_EQ(r.err.toStdString(), "OzarPlan.Nazev/");
}

TEST(RtplanReaderChecksSent, AReadingThatFailsInAPassCannotBeLoaded) {
  for (const FailingPass& c : kFailingPasses) {
    SCOPED_TRACE(c.set);
    auto machine = PassMachine(asymetricka, false);
    auto study = phantom_study::Build();
    rtplan_test::Environment env;
    TOzarovaciPlan plan(study.get(), machine.get(), QStringLiteral("Test"), QString(), _klasik, nullptr);
    error_output::Capture cap;
    QString err;
    EXPECT_FALSE(KontrolaOdeslanehoRTP(plan, Set(c.set), kImplicitVRLittleEndian, err));
    EXPECT_EQ(err.toStdString(), "Cannot load exported RTP back to Vemra/");
    EXPECT_EQ(cap.count(), c.lines);  // the reader's own lines
  }
}

}  // namespace
