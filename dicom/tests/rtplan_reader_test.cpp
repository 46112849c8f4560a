// The RT Plan reader on data sets built by pydicom: the plan level, the beams and their control
// points, items read within their own bounds, and both transfer syntaxes alike.
// CTest label: rt-plan-reader peer
#include "dicom/tests/rt_plan_reader_support.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace rt_plan_reader_test;

constexpr double kPi = std::numbers::pi;
// The icru_outside case requires the beam's BodCPS.x to differ from this value, so the ICRU point
// placed there is a real coordinate and not this marker.
constexpr double kUnset = 4294967295.0;

// Each axis is checked on its own, so a failure names the one coordinate that is off; the default
// tolerance of 1e-9 suits values that should come back exactly.
void ExpectPoint(const T3DPointR& a, const T3DPointR& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The parameter picks explicit (true) or implicit VR for both the data set and the syntax it is
// read with, so each TEST_P runs once per transfer syntax, named "explicit" or "implicit".
class RtplanReaderFrame : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanReader, RtplanReaderFrame, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

TEST_P(RtplanReaderFrame, PlanLevelOfTheBaseSet) {
  Reading r;
  // The clock is fixed so the name suffix can be checked: 2025-03-07 09:05:12.040 gives
  // "Test.2025.3.7.9.5.12.40", with each part of the time unpadded after the plan name and a dot.
  vemra_clock::SetSource([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 12, 40)); });
  ASSERT_TRUE(r.Read(Set("base", GetParam()), Syntax(GetParam())));
  EXPECT_EQ(r.lines, 0);
  EXPECT_EQ(r.plan->Vypracoval_p(), QStringLiteral("Novak^Jan"));
  EXPECT_EQ(r.plan->Nazev_p(), QStringLiteral("Test.2025.3.7.9.5.12.40"));
  EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
  EXPECT_DOUBLE_EQ(r.plan->DavkaNaFrakci_p(), 2.0);
  // 30 fractions of 2.0 Gy each make the 60 Gy total.
  EXPECT_DOUBLE_EQ(r.plan->CelkovaDavka_p(), 60.0);
  EXPECT_DOUBLE_EQ(r.dpf, 2.0);
  EXPECT_DOUBLE_EQ(r.sum, 1.0);
  // The ICRU point is taken as the data set point (10, -20, -5) in planning coordinates; it must
  // fall inside the body before it is compared with the plan's ICRU point.
  const T3DPointR icru = r.Planning({10, -20, -5}, false);
  ASSERT_TRUE(r.study->BodUvnitrStruktury(icru, r.study->Struktury_p()->GetNazevStrukturyTelo()));
  ASSERT_NE(r.plan->DavkoveBody_p()->ICRUPoint_p(), nullptr);
  ExpectPoint(r.plan->DavkoveBody_p()->ICRUPoint_p()->P, icru);
  // The ICRU point is kept apart from the other dose points, of which the base set makes none.
  EXPECT_EQ(r.plan->DavkoveBody_p()->Count(), 0);
  // The isocentre is the data set's origin, converted with the flag set the other way from the
  // ICRU point.
  ExpectPoint(r.iso, r.Planning({0, 0, 0}, true));
  ASSERT_EQ(r.plan->PocetPoli(), 1);
  EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 100);
}

// Each named set is read alone and must give no reported line; its lambda then checks the one
// thing the set varies.
TEST_P(RtplanReaderFrame, PlanLevelCases) {
  struct Case {
    const char* set;
    std::function<void(const Reading&)> check;
  };
  const Case cases[] = {
      {"tie", [](const Reading& r) { EXPECT_TRUE(r.plan->Nazev_p().startsWith(QStringLiteral("AB."))); }},
      {"meterset_zero", [](const Reading& r) { EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 1.0); }},
      {"meterset_missing", [](const Reading& r) { EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 1.0); }},
      // A second group that repeats the first is the same plan.
      {"two_equal_groups",
       [](const Reading& r) {
         // Reading the repeated group must not double anything: still 30 fractions, one beam and
         // 100 MU.
         EXPECT_EQ(r.plan->PocetFrakci_p(), 30);
         EXPECT_DOUBLE_EQ(r.dpf, 2.0);
         EXPECT_DOUBLE_EQ(r.sum, 1.0);
         ASSERT_EQ(r.plan->PocetPoli(), 1);
         EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 100);
       }},
      {"target_without_point",
       [](const Reading& r) { ExpectPoint(r.plan->DavkoveBody_p()->ICRUPoint_p()->P, r.Beam().BodCPS); }},
      {"icru_outside",
       [](const Reading& r) {
         // Without a usable ICRU point the reader places it on the beam's BodCPS, and that point
         // must itself be set.
         ExpectPoint(r.plan->DavkoveBody_p()->ICRUPoint_p()->P, r.Beam().BodCPS);
         EXPECT_NE(r.Beam().BodCPS.x, kUnset);
       }},
      {"organ_at_risk",
       [](const Reading& r) {
         // The organ at risk becomes the one ordinary dose point, named Rectum, at data set point
         // (0, 10, 0).
         ASSERT_EQ(r.plan->DavkoveBody_p()->Count(), 1);
         EXPECT_EQ(r.plan->DavkoveBody_p()->ZiskejDavkovyBod(0)->Nazev, QStringLiteral("Rectum"));
         ExpectPoint(r.plan->DavkoveBody_p()->ZiskejDavkovyBod(0)->P, r.Planning({0, 10, 0}, false));
       }},
      {"charset_utf8", [](const Reading& r) { EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Žluť")); }},
      {"charset_utf8_lower", [](const Reading& r) { EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Žluť")); }},
      {"charset_latin1", [](const Reading& r) { EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Müller")); }},
      {"charset_no_charset", [](const Reading& r) { EXPECT_EQ(r.Beam().Nazev, QStringLiteral("Müller")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // A fresh Reading per set keeps one set's plan or reported lines from reaching the next.
    Reading r;
    // On failure the reader's first reported line is printed with the assertion.
    ASSERT_TRUE(r.Read(Set(c.set, GetParam()), Syntax(GetParam()))) << r.firstLine;
    EXPECT_EQ(r.lines, 0);
    c.check(r);
  }
}

// A transfer syntax other than the two little-endian ones is refused with one reported line and
// leaves the plan without beams.
TEST(RtplanReaderFrame, OtherTransferSyntaxIsRefused) {
  Reading r;
  EXPECT_FALSE(r.Read(Set("base"), kJpegLosslessFirstOrder));
  EXPECT_EQ(r.lines, 1);
  EXPECT_EQ(r.plan->PocetPoli(), 0);
}

TEST(RtplanReaderFrame, CharacterSetFlag) {
  // The flag follows the Specific Character Set of the raw data set: the UTF-8 value in either
  // letter case gives true, Latin-1 or no value at all gives false.
  EXPECT_TRUE(JeUTF8CharacterSet(Set("charset_utf8"), kImplicitVRLittleEndian));
  EXPECT_TRUE(JeUTF8CharacterSet(Set("charset_utf8_lower", true), kExplicitVRLittleEndian));
  EXPECT_FALSE(JeUTF8CharacterSet(Set("charset_latin1"), kImplicitVRLittleEndian));
  EXPECT_FALSE(JeUTF8CharacterSet(Set("charset_no_charset"), kImplicitVRLittleEndian));
}

// Every data set, good or bad, reads the same in both syntaxes.
TEST(RtplanReaderFrame, ExplicitReadsAsImplicit) {
  // Sets() lists every data set file; only those ending ".i" are taken, and dropping those two
  // characters gives the name that Set loads in either syntax.
  for (const auto& [file, bytes] : Sets()) {
    if (!file.ends_with(".i")) continue;
    const std::string name = file.substr(0, file.size() - 2);
    SCOPED_TRACE(name);
    Reading a, b;
    // Read's results are ignored on purpose here, so sets that fail are compared too, by their
    // summaries and first reported lines.
    a.Read(Set(name, false), kImplicitVRLittleEndian);
    b.Read(Set(name, true), kExplicitVRLittleEndian);
    EXPECT_EQ(Summary(a), Summary(b));
    EXPECT_EQ(a.firstLine, b.firstLine);
  }
}

// --- Beams and control points ---

class RtplanReaderBeams : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RtPlanReader, RtplanReaderBeams, testing::Bool(),
                         [](const auto& info) { return info.param ? "explicit" : "implicit"; });

struct BeamCase {
  const char* set;
  std::function<void(TXOzarovac&)> machine;  // changes to the reading machine
  std::function<void(const Reading&)> check;
  // The plan type the Reading is built with; most cases read a classic plan.
  TTypPlanu kind = _klasik;
};

// Each case gets a fresh reading machine; the optional tweak is applied before the Reading takes
// ownership of it, because afterwards only the Reading holds it.
void RunCase(const BeamCase& c, bool explicitVR) {
  SCOPED_TRACE(c.set);
  auto machine = ReadingMachine();
  if (c.machine) c.machine(*machine);
  Reading r(std::move(machine), c.kind);
  ASSERT_TRUE(r.Read(Set(c.set, explicitVR), Syntax(explicitVR))) << r.firstLine;
  EXPECT_EQ(r.lines, 0);
  c.check(r);
}

const QString& UnitOf(const Reading& r, int i = 0) { return r.Beam(i).OzarKod_p(); }

TEST_P(RtplanReaderBeams, Table) {
  // Captured by the table-angle lambdas, which expect 2π minus this value, that is 350°.
  const double rad10 = 10 * kPi / 180;
  const BeamCase cases[] = {
      {"base", {},
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         EXPECT_EQ(b.TechnikaOzareni, SAD);
         EXPECT_EQ(b.Cislo, 1);
         EXPECT_EQ(b.Nazev, QStringLiteral("B1"));
         EXPECT_EQ(b.RozmeryPole_p().X1, 50);
         EXPECT_EQ(b.RozmeryPole_p().X2, 60);
         EXPECT_EQ(b.RozmeryPole_p().Y1, 40);
         EXPECT_EQ(b.RozmeryPole_p().Y2, 40);
         EXPECT_EQ(b.Tvar, _asymetricke);
         ASSERT_NE(b.MLeaf, nullptr);
         // The 80 leaf pairs are all read; pair 40 carries the field's X1 and X2 widths, 50 and 60
         // mm.
         EXPECT_EQ(b.MLeaf->TMLK.banks[0].size(), 80u);
         EXPECT_EQ(b.MLeaf->TMLK.banks[0][40], 50);
         EXPECT_EQ(b.MLeaf->TMLK.banks[1][40], 60);
         EXPECT_EQ(b.IMRTSequence, nullptr);
         // The central-axis pass derives the SSD from the body: the phantom's top lies 80 mm
         // above the isocentre, whatever the data set said.
         EXPECT_NEAR(b.OK, 920, 1e-9);
         ExpectPoint(b.BodCP, r.Planning({0, 0, 0}, true));
         ExpectPoint(b.BodCPS, b.BodCP);
         // The beam's slice position is the isocentre's z.
         EXPECT_EQ(b.Rez.Souradnice, b.BodCP.z);
         EXPECT_EQ(b.Uhel.SmerKyvu, -1);  // "NONE"
       }},
      {"dynamic_two", {},
       [](const Reading& r) {
         // Two control points at 10° and 30° make an arc, stored in radians.
         EXPECT_EQ(r.Beam().TechnikaOzareni, KYV);
         EXPECT_NEAR(r.Beam().Uhel.PocG, 10 * kPi / 180, 1e-12);
         EXPECT_NEAR(r.Beam().Uhel.KoncG, 30 * kPi / 180, 1e-12);
       }},
      {"unit_fff6", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X06 FFF")); }},
      {"unit_standard6", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X06")); }},
      {"unit_e64", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X06")); }},
      {"unit_e65", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X06")); }},
      {"unit_e75", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X08")); }},
      {"unit_electron9", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("E09")); }},
      {"unit_e20", {}, [](const Reading& r) { EXPECT_EQ(UnitOf(r), QStringLiteral("X06")); }, _portal},
      {"leaf_rounding", {},
       [](const Reading& r) {
         const PTMLK& m = r.Beam().MLeaf->TMLK;
         // Kept to a tenth of a millimetre, halves to even.
         EXPECT_DOUBLE_EQ(m.banks[0][40], 10.5);   // -10.46 in bank A
         EXPECT_DOUBLE_EQ(m.banks[1][40], 11.5);   // 11.54 in bank B
         EXPECT_DOUBLE_EQ(m.banks[0][41], -10.2);  // 10.25 in bank A
         EXPECT_DOUBLE_EQ(m.banks[1][41], -11.8);  // -11.75 in bank B
       }},
      {"block_square4", {},
       [](const Reading& r) {
         const TBlok& k = *r.Beam().Blocks->GetBlok(0);
         // The contour is closed by repeating its first point, giving five points for four
         // corners.
         const ArrayOfRPoints want{{-20, 10}, {20, 10}, {20, -30}, {-20, -30}, {-20, 10}};
         EXPECT_EQ(k.Hranice, want);
         EXPECT_FALSE(k.Negativ);
         EXPECT_EQ(k.VahovyFaktor, 1.0);
       }},
      {"block_square5", {},
       [](const Reading& r) {
         // The five-point set must give the same closed contour as the four-point one, with no
         // point doubled.
         const ArrayOfRPoints want{{-20, 10}, {20, 10}, {20, -30}, {-20, -30}, {-20, 10}};
         EXPECT_EQ(r.Beam().Blocks->GetBlok(0)->Hranice, want);
       }},
      {"block_sad800", {},
       [](const Reading& r) {
         EXPECT_EQ(UnitOf(r), QStringLiteral("X04"));
         // The square4 contour scaled by 1.25: -20 becomes -25, 10 becomes 12.5 and -30 becomes
         // -37.5.
         const ArrayOfRPoints want{{-25, 12.5}, {25, 12.5}, {25, -37.5}, {-25, -37.5}, {-25, 12.5}};
         EXPECT_EQ(r.Beam().Blocks->GetBlok(0)->Hranice, want);
       }},
      {"block_two_apertures", {},
       [](const Reading& r) {
         // Two apertures become two blocks: the first negative, the second not.
         ASSERT_EQ(r.Beam().Blocks->PocetBloku(), 2);
         EXPECT_TRUE(r.Beam().Blocks->GetBlok(0)->Negativ);
         EXPECT_FALSE(r.Beam().Blocks->GetBlok(1)->Negativ);
       }},
      {"wedges", [](TXOzarovac& m) { m.Vyrobce = QStringLiteral("siemens"); },
       [](const Reading& r) {
         // Seven beams: beam 0 has wedge code VW, beam 1 has "45", and beams 2 to 6 have W30 at
         // the five positions listed in order.
         ASSERT_EQ(r.plan->PocetPoli(), 7);
         EXPECT_EQ(r.Beam(0).Klin->Kod, QStringLiteral("VW"));
         EXPECT_EQ(r.Beam(1).Klin->Kod, QStringLiteral("45"));
         const TPoziceKlinu want[] = {WRight, WOUT, WLeft, WIN, WLeft};
         for (int i = 0; i < 5; ++i) {
           EXPECT_EQ(r.Beam(2 + i).Klin->Kod, QStringLiteral("W30"));
           EXPECT_EQ(r.Beam(2 + i).Klin->Pozice, want[i]) << "beam " << 2 + i;
         }
         // An external wedge: all of the meterset is wedged.
         EXPECT_DOUBLE_EQ(r.Beam(2).MU_Time->MUw, 100);
         EXPECT_DOUBLE_EQ(r.Beam(2).MU_Time->MUo, 0);
       }},
      {"internal_wedge", {},
       [](const Reading& r) {
         const TBeam& b = r.Beam();
         ASSERT_NE(b.Klin, nullptr);
         EXPECT_EQ(b.IMRTSequence, nullptr);  // a wedged beam gets no segments
         // The 100 MU split into 40 wedged and 60 open; the wedge keeps angle 60 and a
         // transmission factor of 1.
         EXPECT_NEAR(b.MU_Time->MUw, 40, 1e-9);
         EXPECT_NEAR(b.MU_Time->MUo, 60, 1e-9);
         EXPECT_DOUBLE_EQ(b.Klin->wa, 60);
         EXPECT_NEAR(b.Klin->TF, 1.0, 1e-12);
       }},
      {"four_points", {},
       [](const Reading& r) {
         const TIMRTSequence* q = r.Beam().IMRTSequence.get();
         ASSERT_NE(q, nullptr);
         // Segments make the plan IMRT; the two non-empty segments keep 50 MU each, the beam's 100
         // in all.
         EXPECT_EQ(r.plan->TypPlanu_p(), _IMRT);
         // Two of four segments are empty: the sequence is static and loses them.
         EXPECT_FALSE(q->Dynamicky);
         ASSERT_EQ(q->PocetSeg, 2);
         for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(q->MUs[size_t(i)], 50);
       }},
      {"cobalt", {},
       [](const Reading& r) {
         EXPECT_EQ(UnitOf(r), QStringLiteral("CO"));
         // A cobalt beam is timed: 120 goes to Top and no MU is set.
         EXPECT_DOUBLE_EQ(r.Beam().MU_Time->Top, 120);
         EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 0);
       }},
      {"table_p10", [](TXOzarovac& m) { m.Norma = 1; },
       [rad10](const Reading& r) { EXPECT_NEAR(r.Beam().Uhel.PocStul, 2 * kPi - rad10, 1e-12); }},
      {"table_m10", {}, [rad10](const Reading& r) { EXPECT_NEAR(r.Beam().Uhel.PocStul, 2 * kPi - rad10, 1e-12); }},
      {"table_zero", [](TXOzarovac& m) { m.Norma = 1; }, [](const Reading& r) { EXPECT_EQ(r.Beam().Uhel.PocStul, 0); }},
      {"ssd900", {}, [](const Reading& r) { EXPECT_EQ(r.Beam().TechnikaOzareni, SAD); }},
      {"ssd1000", {},
       [](const Reading& r) {
         EXPECT_EQ(r.Beam().TechnikaOzareni, SSD);
         EXPECT_DOUBLE_EQ(r.Beam().OK, 1000);
       }},
      {"four_points", {},
       [](const Reading& r) {
         // Read into a _portal plan, the same four-point set keeps only its first control point:
         // no segments and the whole 100 MU open.
         EXPECT_EQ(r.Beam().IMRTSequence, nullptr);  // only the first control point
         EXPECT_EQ(r.plan->TypPlanu_p(), _portal);
         EXPECT_DOUBLE_EQ(r.Beam().MU_Time->MUo, 100);
       },
       _portal},
  };
  // Cases run one after another with the suite's syntax.
  for (const BeamCase& c : cases) RunCase(c, GetParam());
}

// --- Items within their own bounds, and the open points decided ---

TEST_P(RtplanReaderBeams, ItemsKeepTheirOwnValues) {
  const BeamCase cases[] = {
      {"gap_control_point", {},
       [](const Reading& r) {
         const TIMRTSequence& q = *r.Beam().IMRTSequence;
         // Three segments remain; the second inherits the first's 10° gantry, 50/60 jaws and
         // 80-pair banks, while the third keeps its own 20° and 10/15.
         ASSERT_EQ(q.PocetSeg, 3);
         // The second control point gives neither gantry nor positions: it keeps the first's.
         EXPECT_NEAR(q.Gantry[1], 10 * kPi / 180, 1e-6);
         EXPECT_EQ(q.Kolimace[1].Rozmer.X1, 50);
         EXPECT_EQ(q.Kolimace[1].Rozmer.X2, 60);
         EXPECT_EQ(q.TMLK[1].banks[0].size(), 80u);
         EXPECT_NEAR(q.Gantry[2], 20 * kPi / 180, 1e-6);
         EXPECT_EQ(q.Kolimace[2].Rozmer.X1, 10);
         EXPECT_EQ(q.Kolimace[2].Rozmer.X2, 15);
       }},
      {"gap_meterset", {},
       [](const Reading& r) {
         EXPECT_DOUBLE_EQ(r.Beam(0).MU_Time->MUo, 100);
         // The middle beam without a meterset falls back to 1.0 MU, and its neighbours keep their
         // own 100 and 300 rather than shifting.
         EXPECT_DOUBLE_EQ(r.Beam(1).MU_Time->MUo, 1.0);
         EXPECT_DOUBLE_EQ(r.Beam(2).MU_Time->MUo, 300);
       }},
      {"arc_cw", {},
       [](const Reading& r) {
         // The clockwise arc gives direction 1 and ends at 70°, the gantry of control point 7.
         EXPECT_EQ(r.Beam().Uhel.SmerKyvu, 1);
         EXPECT_EQ(r.Beam().TechnikaOzareni, KYV);
         EXPECT_NEAR(r.Beam().Uhel.KoncG, 70 * kPi / 180, 1e-12);
         EXPECT_NEAR(r.Beam().IMRTSequence->Gantry[7], 70 * kPi / 180, 1e-6);
       }},
      {"arc_switch5", {}, [](const Reading& r) { EXPECT_EQ(r.Beam().Uhel.SmerKyvu, -1); }},
      {"empty_beam_number", {},
       [](const Reading& r) {
         ASSERT_EQ(r.plan->PocetPoli(), 1);
         // The single beam keeps number 2.
         EXPECT_EQ(r.Beam().Cislo, 2);
       }},
      {"isocentre_from_previous", {},
       [](const Reading& r) {
         // The SSD beam's central axis (gantry 0) runs through the isocentre of the beam before.
         ExpectPoint(r.Beam(0).BodCP, r.Planning({5, 10, 0}, true));
         // Only x and z are compared, so the SSD beam's point may lie elsewhere along y.
         EXPECT_NEAR(r.Beam(1).BodCPS.x, r.Beam(0).BodCP.x, 1e-9);
         EXPECT_NEAR(r.Beam(1).BodCPS.z, r.Beam(0).BodCP.z, 1e-9);
         EXPECT_EQ(r.Beam(1).TechnikaOzareni, SSD);
       }},
      {"no_x_jaws", {},
       [](const Reading& r) {
         // The X jaws come from the leaves, opened to 20 mm on both sides.
         EXPECT_EQ(r.Beam().RozmeryPole_p().X1, 20);
         EXPECT_EQ(r.Beam().RozmeryPole_p().X2, 20);
         // Y1 stays at the data set's 40 mm while X comes from the leaves.
         EXPECT_EQ(r.Beam().RozmeryPole_p().Y1, 40);
       }},
      {"no_x_jaws_no_leaves", {},
       [](const Reading& r) {
         // With neither X jaws nor leaves, both X sides open to 200 mm.
         EXPECT_EQ(r.Beam().RozmeryPole_p().X1, 200);
         EXPECT_EQ(r.Beam().RozmeryPole_p().X2, 200);
       }},
  };
  // As in the table, cases run in order with the suite's syntax.
  for (const BeamCase& c : cases) RunCase(c, GetParam());
}

}  // namespace
