// The phantom, the plan UID, the generator's frame and its three families.
// CTest label: generator
#include "app/phantom_study.h"
#include "app/tests/generator_test_support.h"
#include "core/clock.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "machines/leaf_positions.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

struct ClockAt {
  explicit ClockAt(QDateTime t) {
    vemra_clock::SetSource([t] { return t; });
  }
  ~ClockAt() { vemra_clock::SetSource({}); }
};

QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)); }

// The opening of pair i in the beam's own leaves.
double Opening(const TBeam& b, int32_t i) { return b.MLeaf_p()->TMLK.banks[0][size_t(i)] + b.MLeaf_p()->TMLK.banks[1][size_t(i)]; }

}  // namespace

// --- Phantom and plan UID ---

TEST(TestPlanGeneratorPhantom, ElevenSlicesOfTheBox) {
  auto study = BuildPhantom(nullptr);
  ASSERT_EQ(study->PocetRezu(), 11);
  for (int32_t s = 0; s < 11; ++s) {
    SCOPED_TRACE(s);
    const TCTRez* rez = study->Rez(s);
    EXPECT_DOUBLE_EQ(rez->Souradnice_p(), -25.0 + 5 * s);
    ASSERT_EQ(rez->PocetObrysu(), 1);
    ASSERT_EQ(rez->Obrys(0).PocetKrivek(), 1);
    EXPECT_EQ(rez->Obrys(0).Krivka(0).BodyKrivky.size(), 5u);
  }
  EXPECT_DOUBLE_EQ(study->Stul_p().y, -80.0);
  EXPECT_EQ(study->PolohaPac_p(), HFS);
  EXPECT_EQ(study->Stav_p(), approved);
  EXPECT_NE(study->ModelTela_p(), nullptr);
  EXPECT_FALSE(study->SOPI_UID_P().isEmpty());
  auto again = BuildPhantom(nullptr);
  EXPECT_NE(again->SOPI_UID_P(), study->SOPI_UID_P()) << "every phantom has fresh UIDs";
}

TEST_F(TestPlanGenerator, GeneratorPlanUIDFromTheClock) {
  auto m = default_linacs::Talvex();
  TOzarovaciPlan p(study_, m.get(), u"p"_qs, QString(), _klasik, nullptr);
  const QString root = QString::fromStdString(UIDRoot());
  {
    ClockAt c(At(2026, 12, 25, 9, 5, 3, 7));
    NewPlanUID(p);
    EXPECT_EQ(p.SOPI_UID_p(), root + u".6.20261225.9537"_qs);
    // A second call in the same millisecond still gives a new UID.
    const QString first = p.SOPI_UID_p();
    NewPlanUID(p);
    EXPECT_NE(p.SOPI_UID_p(), first);
  }
  {
    ClockAt c(At(2027, 1, 2, 0, 0, 0, 0));
    NewPlanUID(p);
    EXPECT_EQ(p.SOPI_UID_p(), root + u".6.202712.0"_qs);
  }
  EXPECT_TRUE(root.startsWith(u"2.999.7305.20261214.10101.2."_qs));
}

// --- Frame ---

TEST(TestPlanGeneratorQuadrant, Boundaries) {
  const struct { double deg; int32_t q; } cases[] = {{0, 0}, {89.9, 0}, {90, 1}, {179.99, 1}, {180, 2},
                                                     {269.9, 2}, {270, 3}, {359, 3}, {-10, 3}, {-0.001, 3}};
  for (const auto& c : cases) EXPECT_EQ(AngleQuadrant(c.deg), c.q) << c.deg;
}

TEST_F(TestPlanGenerator, GeneratorFieldNumbersOfTheFamilies) {
  auto talvex = default_linacs::Talvex();
  auto in = Inputs(*talvex, 1, 0);
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(Beam().Cislo_p(), 21100);
  EXPECT_EQ(out.FieldId, u"21100"_qs);
  EXPECT_EQ(Beam().Nazev_p(), LanguageText(2368) + u",G0,C0"_qs);

  in = Inputs(*talvex, 3, 3, 1);
  in.EnergyIndex = 1;
  in.Edit3 = u"77"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(Beam().Cislo_p(), 44200);
  ASSERT_NE(Beam().Klin_p(), nullptr);
  EXPECT_EQ(Beam().Klin_p()->Pozice, WRight);
  EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUw, 77);
  EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUo, 0);
  EXPECT_DOUBLE_EQ(Beam().RozmeryPole_p().X1, 50);
  EXPECT_EQ(Beam().Nazev_p(), LanguageText(2483) + u", "_qs + LanguageText(133) + u" 100x100,G0,C0"_qs);
}

TEST_F(TestPlanGenerator, GeneratorSixteenBeamsWithAllMainAngles) {
  auto m = default_linacs::Talvex();
  auto in = Inputs(*m, 0, 8);
  in.AllGantryAngles = in.AllCollimatorAngles = true;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  ASSERT_EQ(plan->PocetPoli(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const int32_t g = i / 4, c = i % 4;
    EXPECT_EQ(Beam(i).Cislo_p(), 19100 + 10 * g + c);
    EXPECT_NEAR(Beam(i).PocG_p(), g * kPi / 2, 1e-9);
    EXPECT_NEAR(Beam(i).UhelKol_p(), c * kPi / 2, 1e-9);
    EXPECT_EQ(Beam(i).Nazev_p(), LanguageText(2654) + u",G"_qs + QString::number(90 * g) + u",C"_qs + QString::number(90 * c));
  }
}

TEST_F(TestPlanGenerator, GeneratorAnglesMonitorUnitsAndPrescription) {
  auto m = default_linacs::Talvex();
  const struct { const char* gantry; const char* mu; int32_t number; double expectedMU; const char* suffix; } cases[] = {
      {"359", "", 19130, 100, ",G359,C0"},  {"-10", "0", 19130, 100, ",G350,C0"},
      {"90", "0.0", 19110, 100, ",G90,C0"}, {" 180 ", " 42.5 ", 19120, 42.5, ",G180,C0"},
      {"-3600", "00", 19100, 100, ",G0,C0"}, {"3600", "9999", 19100, 9999, ",G0,C0"},
      {"0", "1", 19100, 1, ",G0,C0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gantry);
    auto in = Inputs(*m, 0, 8);
    in.Edit1 = QString::fromLatin1(c.gantry);
    in.Edit3 = QString::fromLatin1(c.mu);
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    EXPECT_EQ(Beam().Cislo_p(), c.number);
    EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUo, c.expectedMU);
    EXPECT_TRUE(Beam().Nazev_p().endsWith(QString::fromLatin1(c.suffix))) << Beam().Nazev_p().toStdString();
  }
  EXPECT_DOUBLE_EQ(plan->DavkaNaFrakci_p(), 1);
  EXPECT_EQ(plan->PocetFrakci_p(), 5);
  EXPECT_DOUBLE_EQ(plan->CelkovaDavka, 5);
  ASSERT_NE(plan->DavkoveBody_p()->ICRUPoint_p(), nullptr);
  EXPECT_EQ(plan->TypPlanu_p(), _klasik);
}

// A beam's number and name come from the angles as the plan writes them, within one turn: each
// angle typed beyond a turn or below zero, or a little below a quadrant's edge, gives, on every
// family, the numbers and names of the angle it is written as (720 is 0, -100 is 260, 89.96 is
// 90.0), so that the number names the quadrant the linac goes to.
TEST_F(TestPlanGenerator, GeneratorBeamNumbersNameTheAnglesThePlanCarries) {
  struct Angles { const char *gantry, *collimator, *stop; };
  const struct { Angles typed, written; } pairs[] = {
      {{"720", "0", "820"}, {"0", "0", "100"}},     {{"810", "0", "900"}, {"90", "0", "180"}},
      {{"-270", "0", "-170"}, {"90", "0", "190"}},  {{"3600", "0", "3500"}, {"0", "0", "260"}},
      {{"0", "-100", "100"}, {"0", "260", "100"}},  {{"-10", "-3590", "90"}, {"350", "10", "90"}},
      // Within a twentieth of a degree below a quadrant's edge, the plan writes the edge itself.
      {{"359.96", "89.96", "459.96"}, {"0", "90", "100"}}, {{"-0.04", "-90.04", "99.96"}, {"0", "270", "100"}},
  };
  const struct { int32_t tab, pattern; bool arc; } families[] = {
      {0, 8, false}, {1, 0, false}, {1, 3, false}, {2, 0, false}, {2, 0, true}, {3, 3, false}};
  auto m = default_linacs::Talvex();
  // The number and name of every beam the plan holds.
  const auto run = [&](int32_t tab, int32_t pattern, bool arc, const Angles& a) {
    auto in = Inputs(*m, tab, pattern);
    in.Edit1 = QString::fromLatin1(a.gantry);
    in.Edit2 = QString::fromLatin1(a.collimator);
    in.UhCol = in.Edit2.toDouble();
    in.FSgm = 3;
    in.FjeArc = arc;
    in.Edit4 = QString::fromLatin1(arc ? a.stop : a.gantry);
    QStringList beams;
    if (!Run(in)) {
      ADD_FAILURE() << log.join('\n').toStdString();
      return beams;
    }
    for (int32_t i = 0; i < plan->PocetPoli(); ++i) beams << QString::number(Beam(i).Cislo_p()) + u' ' + Beam(i).Nazev_p();
    return beams;
  };
  for (const auto& f : families) {
    for (const auto& p : pairs) {
      SCOPED_TRACE("tab " + std::to_string(f.tab) + " pattern " + std::to_string(f.pattern) + (f.arc ? " arc" : "") +
                   ", gantry " + p.typed.gantry + ", collimator " + p.typed.collimator);
      const QStringList written = run(f.tab, f.pattern, f.arc, p.written);
      ASSERT_FALSE(written.isEmpty());
      EXPECT_EQ(run(f.tab, f.pattern, f.arc, p.typed), written);
    }
  }
  // The oracle itself: 260 degrees lie in the third quadrant (digit 2), 350 in the fourth (3).
  EXPECT_EQ(run(0, 8, false, {"0", "-100", "0"}), QStringList{u"19102 "_qs + LanguageText(2654) + u",G0,C260"_qs});
  EXPECT_EQ(run(0, 8, false, {"-10", "0", "0"}), QStringList{u"19130 "_qs + LanguageText(2654) + u",G350,C0"_qs});
}

TEST_F(TestPlanGenerator, GeneratorSecondRunReplacesTheFirst) {
  auto m = default_linacs::Talvex();
  ASSERT_TRUE(Run(Inputs(*m, 0, 0)));
  const TOzarovaciPlan* first = plan.get();
  const QString uid = plan->SOPI_UID_p();
  ASSERT_TRUE(Run(Inputs(*m, 1, 2)));
  EXPECT_NE(plan->SOPI_UID_p(), uid);
  EXPECT_EQ(plan->PocetPoli(), 1);
  (void)first;
}

TEST_F(TestPlanGenerator, GeneratorBadInput) {
  auto m = default_linacs::Talvex();
  ASSERT_TRUE(Run(Inputs(*m, 0, 0)));
  const TOzarovaciPlan* kept = plan.get();

  // No machine: a beep, nothing else.
  auto in = Inputs(*m, 0, 0);
  in.Ozar = nullptr;
  EXPECT_FALSE(Run(in));
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  EXPECT_EQ(plan.get(), kept);

  // No unit or no study: false, quiet, the previous plan kept.
  for (int variant = 0; variant < 2; ++variant) {
    in = Inputs(*m, 0, 0);
    if (variant == 0) in.OzrJed = nullptr;
    else in.CTStudie = nullptr;
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(plan.get(), kept);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(out.FieldId.isEmpty());
  }
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  EXPECT_TRUE(QuietDesktop().messages().empty());

  // Unreadable numbers, values no linac delivers (an angle beyond ten turns, MU outside 1 to
  // 9999, a dose rate outside 1 to 10000 MU/min, more segments than the pattern builds, a length
  // that is not finite), no pattern, the family not built here: one log line, no plan.
  const struct {
    const char* what;
    void (*set)(TGeneratorInputs&);
  } bad[] = {
      {"gantry abc", [](TGeneratorInputs& i) { i.Edit1 = u"abc"_qs; }},
      {"MU 1O0", [](TGeneratorInputs& i) { i.Edit3 = u"1O0"_qs; }},
      {"gantry 3600.5", [](TGeneratorInputs& i) { i.Edit1 = u"3600.5"_qs; }},
      {"collimator -3601", [](TGeneratorInputs& i) { i.Edit2 = u"-3601"_qs; }},
      {"stop angle 1e308 in an arc", [](TGeneratorInputs& i) { i.Tab = 2; i.FjeArc = true; i.Edit4 = u"1e308"_qs; }},
      {"collimations at 4000", [](TGeneratorInputs& i) { i.UhCol = 4000; }},
      {"MU -100", [](TGeneratorInputs& i) { i.Edit3 = u"-100"_qs; }},
      {"MU 0.5", [](TGeneratorInputs& i) { i.Edit3 = u"0.5"_qs; }},
      {"MU 9999.01", [](TGeneratorInputs& i) { i.Edit3 = u"9999.01"_qs; }},
      {"MU 1e308", [](TGeneratorInputs& i) { i.Edit3 = u"1e308"_qs; }},
      {"MU nan", [](TGeneratorInputs& i) { i.Edit3 = u"nan"_qs; }},
      {"MU inf", [](TGeneratorInputs& i) { i.Edit3 = u"inf"_qs; }},
      {"dose rate 0.5", [](TGeneratorInputs& i) { i.DoseRate = 0.5; }},
      {"dose rate 99999", [](TGeneratorInputs& i) { i.DoseRate = 99999; }},
      {"dose rate -600", [](TGeneratorInputs& i) { i.DoseRate = -600; }},
      {"dose rate NaN", [](TGeneratorInputs& i) { i.DoseRate = std::numeric_limits<double>::quiet_NaN(); }},
      {"one segment too many", [](TGeneratorInputs& i) { i.Tab = 1; i.Pattern = 3; i.FSgm = kMaxSegments + 1; }},
      {"infinite field", [](TGeneratorInputs& i) { i.FSize.X = std::numeric_limits<double>::infinity(); }},
      {"NaN gap", [](TGeneratorInputs& i) { i.GapW = std::numeric_limits<double>::quiet_NaN(); }},
      {"no pattern", [](TGeneratorInputs& i) { i.Pattern = -1; }},
      {"no such family", [](TGeneratorInputs& i) { i.Tab = 4; }},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    ASSERT_TRUE(Run(Inputs(*m, 0, 0)));
    log.clear();
    in = Inputs(*m, 0, 0);
    in.OzrJed->setRepRate_p(600);
    b.set(in);
    EXPECT_FALSE(Run(in));
    // A refused dose rate never reaches the unit.
    EXPECT_EQ(in.OzrJed->RepRate_p(), 600);
    EXPECT_EQ(plan, nullptr);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"Class: TQuolvanForm, method: VytvorExportniPlan; Error:"_qs)) << log[0].toStdString();
  }
  EXPECT_TRUE(QuietDesktop().messages().empty());
}

// --- Non-segmented patterns ---

TEST_F(TestPlanGenerator, GeneratorEllipseTouchingPairs) {
  auto m = default_linacs::Talvex();  // 10 mm pairs with boundaries at multiples of 10
  auto in = Inputs(*m, 0, 0);
  in.FSize = {60, 60};
  ASSERT_TRUE(Run(in));
  const TMLeaf& leaf = *Beam().MLeaf_p();
  const double closed = m->MLC->MinMezera / 2.0;
  const double ellipse = 30 * std::cos(std::asin(25.0 / 30));
  EXPECT_NEAR(ellipse, 16.583, 1e-3);
  bool sawTouching = false, sawOpen = false;
  for (int32_t i = 0; i < m->MLC->NumberOfLeafs; ++i) {
    const double e = leaf.VzdalenostListku(i);
    SCOPED_TRACE(e);
    if (e == 40) {  // the pair from 30 to 40: touching the edge, centre outside the ellipse
      sawTouching = true;
      EXPECT_DOUBLE_EQ(leaf.TMLK.banks[0][size_t(i)], closed);
      EXPECT_DOUBLE_EQ(leaf.TMLK.banks[1][size_t(i)], closed);
    }
    if (std::abs(e) == 30) {  // the pairs from 20 to 30 on either side
      sawOpen = true;
      EXPECT_NEAR(leaf.TMLK.banks[0][size_t(i)], ellipse, 1e-9);
      EXPECT_NEAR(leaf.TMLK.banks[1][size_t(i)], ellipse, 1e-9);
    }
  }
  EXPECT_TRUE(sawTouching);
  EXPECT_TRUE(sawOpen);
}

TEST_F(TestPlanGenerator, GeneratorEllipseOddPairClosedOnTheAxis) {
  auto m = default_linacs::OddLinac();
  auto in = Inputs(*m, 0, 0);
  in.FSize = {60, 60};
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  const int32_t middle = m->MLC->NumberOfLeafs / 2;
  EXPECT_DOUBLE_EQ(Beam().MLeaf_p()->TMLK.banks[0][size_t(middle)], m->MLC->MinMezera / 2.0);
  // Neighbours of the middle pair are open and symmetric about it.
  EXPECT_GT(Opening(Beam(), middle - 1), m->MLC->MinMezera);
  EXPECT_DOUBLE_EQ(Opening(Beam(), middle - 1), Opening(Beam(), middle + 1));
}

TEST_F(TestPlanGenerator, GeneratorZigzagAndNarrowWide) {
  auto m = default_linacs::Talvex();
  ASSERT_TRUE(Run(Inputs(*m, 0, 3)));
  const struct { int32_t pair; double v; } zig[] = {{0, 10}, {12, 130}, {13, 120}, {24, 10}, {25, 20}, {36, 130}, {37, 120}};
  for (const auto& z : zig) EXPECT_DOUBLE_EQ(Beam().MLeaf_p()->TMLK.banks[0][size_t(z.pair)], z.v) << z.pair;

  ASSERT_TRUE(Run(Inputs(*m, 0, 4)));
  const double closed = Beam().MLeaf_p()->MinVzdalenostListku() / 2;
  for (int32_t i = 0; i < 40; ++i) {
    double expected = closed;
    if (i >= 8 && i <= 31) expected = (i - 8) % 3 == 0 ? 10 : 120;
    EXPECT_DOUBLE_EQ(Beam().MLeaf_p()->TMLK.banks[1][size_t(i)], expected) << i;
  }
}

TEST_F(TestPlanGenerator, GeneratorAsymmetricLightFields) {
  for (double reach : {100.0, 0.0}) {
    SCOPED_TRACE(reach);
    auto m = default_linacs::Talvex();
    m->Svazek(0)->Presah = {reach, reach};
    ASSERT_TRUE(Run(Inputs(*m, 0, 7)));
    const int32_t n = reach >= 100 ? 12 : 10;
    ASSERT_EQ(plan->PocetPoli(), n);
    EXPECT_EQ(out.FieldId, u"1"_qs);
    EXPECT_EQ(out.sgmMax, n - 1);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(Beam(i).Cislo_p(), 18100 + i);
      EXPECT_DOUBLE_EQ(Beam(i).MU_Time_p()->MUo, 100);
    }
    EXPECT_DOUBLE_EQ(Beam(0).RozmeryPole_p().X2, 100);
    EXPECT_DOUBLE_EQ(Beam(2).RozmeryPole_p().X2, -100);
    EXPECT_DOUBLE_EQ(Beam(5).RozmeryPole_p().X1, -100);
    EXPECT_DOUBLE_EQ(Beam(6).RozmeryPole_p().Y2, 100);
  }
}

// --- Segmented static patterns ---

TEST_F(TestPlanGenerator, GeneratorStripsRoundToWholeStrips) {
  const struct { double size; int32_t strips; const char* text; } cases[] = {{200, 5, "200"}, {230, 6, "240"}, {210, 5, "200"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto m = default_linacs::OstrelHD();
    auto in = Inputs(*m, 1, 0);
    in.FSize = {c.size, 220};
    in.Edit3 = u"20"_qs;
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    ASSERT_EQ(Seq().PocetSeg, 2 * c.strips);
    EXPECT_EQ(out.SizeEdit, 13);
    EXPECT_EQ(out.SizeEditText, QString::fromLatin1(c.text));
    EXPECT_DOUBLE_EQ(out.FSize.X, 40.0 * c.strips);
    EXPECT_DOUBLE_EQ(Seq().GetTotalMU(), 2 * c.strips * 20);
    EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUo, 2 * c.strips * 20);
    // Each segment opens one 20 mm strip, stepping from the X1 side to the X2 side.
    const int32_t pair = 40;  // a pair in the middle of the field
    for (int32_t s = 0; s < Seq().PocetSeg; ++s) {
      const double a = 20.0 * (c.strips - s);
      EXPECT_DOUBLE_EQ(Seq().TMLK[size_t(s)].banks[0][pair], a) << s;
      EXPECT_DOUBLE_EQ(Seq().TMLK[size_t(s)].banks[1][pair], 20 - a) << s;
    }
  }
  EXPECT_TRUE(QuietDesktop().messages().empty());
}

// The window judges a typed gap or field size by MakesStrips: over gaps and fields on both sides of
// every bound, on the three default linacs (leaves along X reaching 125 mm, along Y reaching
// 109 mm in a 220 mm field), a combination it takes is one the pattern builds, and one it refuses
// is one the pattern refuses, with the reason in the user's words and no field size rewritten (the
// adjoining strips of the static family used to give an empty beam and a field of 0).
TEST_F(TestPlanGenerator, GeneratorBuildsExactlyTheStripsTheWindowTakes) {
  const double gaps[] = {6, 20, 79.9, 80, 80.1, 100, 106, 106.7, 107, 108, 109, 110, 114, 115, 130, 131,
                         150, 159, 160, 199, 199.9, 200, 219, 220, 221, 500};
  const double fields[] = {10, 20, 20.5, 21, 30, 30.9, 31, 40, 100, 160, 200, 220, 400};
  const struct { int32_t tab, pattern; } patterns[] = {{1, 0}, {2, 0}, {2, 2}, {2, 3}, {2, 4}};
  int refused = 0, built = 0;
  for (auto make : {default_linacs::OstrelHD, default_linacs::Talvex, default_linacs::Calvaro}) {
    auto m = make();
    const bool alongX = m->MLC->Axis == OsaX;
    for (const auto& p : patterns) {
      const auto check = [&](double field, double gap) {
        SCOPED_TRACE(m->Nazev.toStdString() + " tab " + std::to_string(p.tab) + " pattern " + std::to_string(p.pattern) +
                     " field " + std::to_string(field) + " gap " + std::to_string(gap));
        auto in = Inputs(*m, p.tab, p.pattern);
        in.FSize = alongX ? TPointR{field, 220} : TPointR{200, field};
        in.GapW = gap;
        const bool takes = MakesStrips(in);
        log.clear();
        QuietDesktop().Reset();
        const bool ran = Run(in);
        // A field beyond the leaf reach is cut with its box first; the count is the cut field's.
        EXPECT_EQ(ran, takes) << log.join(u'\n').toStdString();
        if (ran) {
          ++built;
          EXPECT_GE(Seq().PocetSeg, 2);
          EXPECT_TRUE(out.Failure.isEmpty());
        } else {
          ++refused;
          EXPECT_EQ(plan, nullptr);
          ASSERT_EQ(log.size(), 1);
          EXPECT_TRUE(log[0].contains(u"too small"_qs)) << log[0].toStdString();
          EXPECT_EQ(out.Failure, StripRefusal(alongX ? out.FSize.X : out.FSize.Y, gap));
          EXPECT_NE(out.SizeEditText, u"0"_qs);
          EXPECT_GT(alongX ? out.FSize.X : out.FSize.Y, 0);
        }
      };
      for (const double gap : gaps) check(200, gap);
      for (const double gap : gaps) check(160, gap);
      for (const double field : fields) check(field, 20);
      for (const double field : fields) check(field, 100);
    }
  }
  // Both sides of the bounds were met.
  EXPECT_GT(refused, 100);
  EXPECT_GT(built, 100);
  // The patterns that do not divide the field by the gap take any gap.
  auto m = default_linacs::OstrelHD();
  for (const auto& p : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}, std::pair{0, 0}}) {
    auto in = Inputs(*m, p.first, p.second);
    in.GapW = 500;
    in.FSize = {10, 10};
    EXPECT_FALSE(DividesFieldByGap(p.first, p.second));
    EXPECT_TRUE(MakesStrips(in));
  }
}

// The reason a failed run gives the window: a field and gap that leave the pattern no strip in the
// user's words, in either language; any other failure as the log has it, behind the words that say
// whose it is.
TEST_F(TestPlanGenerator, GeneratorTellsWhyNoPlanWasBuilt) {
  auto m = default_linacs::OstrelHD();
  for (const char* language : {"Eng", "Cz"}) {
    SCOPED_TRACE(language);
    SetLanguage(QString::fromLatin1(language));
    auto in = Inputs(*m, 1, 0);
    in.FSize = {10, 220};
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(out.Failure, LanguageText(3202).arg(u"10"_qs, u"20"_qs));
    EXPECT_TRUE(out.SizeEditText.isEmpty());  // the field edit is not rewritten
    in = Inputs(*m, 0, 0);
    in.Edit1 = u"abc"_qs;
    EXPECT_FALSE(Run(in));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(out.Failure, LanguageText(3203).arg(log[1].section(u"Error:"_qs, 1)));
    in = Inputs(*m, 0, 0);
    EXPECT_TRUE(Run(in));
    EXPECT_TRUE(out.Failure.isEmpty());
    log.clear();
  }
  SetLanguage(u"Eng"_qs);
  EXPECT_EQ(LanguageText(3202).arg(u"10"_qs, u"20"_qs),
            u"The field of 10 mm along the leaves' motion is too small for the gap width of 20 mm: the pattern makes "
            u"no strip of it. Choose a wider field or a narrower gap."_qs);
}

TEST_F(TestPlanGenerator, GeneratorSeparatedGapsAndPyramid) {
  auto m = default_linacs::OstrelHD();
  auto in = Inputs(*m, 1, 1);
  in.GapW = 5;
  in.FSize = {205, 200};
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  ASSERT_EQ(Seq().PocetSeg, 5);
  EXPECT_DOUBLE_EQ(out.FSize.X, 205);
  for (int32_t s = 0; s < 5; ++s) {
    const double b1 = Seq().TMLK[size_t(s)].banks[0][40], b2 = Seq().TMLK[size_t(s)].banks[1][40];
    EXPECT_DOUBLE_EQ(b1 + b2, 5) << s;
    EXPECT_DOUBLE_EQ((b2 - b1) / 2, -100.0 + 50 * s) << s;
  }

  ASSERT_TRUE(Run(Inputs(*m, 1, 2)));
  ASSERT_EQ(Seq().PocetSeg, 7);
  for (int32_t k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(Seq().Kolimace[size_t(k)].Rozmer.Y1, 70.0 - 10 * k) << k;
}

TEST_F(TestPlanGenerator, GeneratorSmallMUSegmentsAlternate) {
  auto m = default_linacs::Talvex();
  for (int32_t count : {1, 4}) {
    auto in = Inputs(*m, 1, 3);
    in.FSgm = count;
    in.Edit3 = u"4"_qs;
    in.FSize = {100, 400};  // pair 0 inside the field: the lock adjustment leaves it open
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    ASSERT_EQ(Seq().PocetSeg, count);
    for (int32_t s = 0; s < count; ++s) {
      const PTMLK& b = Seq().TMLK[size_t(s)];
      EXPECT_DOUBLE_EQ(b.banks[0][0] + b.banks[1][0], s % 2 == 0 ? 11 : 13) << s;
    }
    EXPECT_DOUBLE_EQ(Seq().GetTotalMU(), 4.0 * count);
  }
}

TEST_F(TestPlanGenerator, GeneratorSoftEpidSequence) {
  auto m = default_linacs::Talvex();
  auto in = Inputs(*m, 1, 4);
  in.Edit1 = u"45"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(Beam().Cislo_p(), 25103);
  EXPECT_EQ(Beam().Nazev_p(), u"MLCSoftEpid"_qs);
  EXPECT_EQ(out.Edit2, u"270"_qs);
  EXPECT_FALSE(out.Panel5Enabled);
  EXPECT_DOUBLE_EQ(Beam().PocG_p(), 0);
  ASSERT_EQ(Seq().PocetSeg, 20);
  EXPECT_DOUBLE_EQ(Seq().GetTotalMU(), 100);
  // Segment 0 on 40 pairs, as written out by hand.
  const double seg0[40] = {20, 20, 20, 20, 20, 20, 20, 10, 10, 120, 120, 10, 120, 120, 10, 120, 120, 10, 120, 120,
                           10, 120, 120, 10, 120, 120, 10, 120, 120, 10, 120, 120, 120, 20, 20, 20, 20, 20, 20, 20};
  for (int32_t i = 0; i < 40; ++i) {
    EXPECT_DOUBLE_EQ(Seq().TMLK[0].banks[0][size_t(i)], seg0[i]) << i;
    EXPECT_DOUBLE_EQ(Seq().TMLK[0].banks[1][size_t(i)], seg0[i]) << i;
  }
  const double angles[] = {270, 270, 180, 180, 90, 90, 0, 0, 0};
  for (int32_t s = 0; s < 9; ++s) EXPECT_NEAR(Seq().Kolimace[size_t(s)].Uhel, angles[s] * kPi / 180, 1e-9) << s;
  // Segments 9 to 19: a 20 mm slit stepping by 20 mm.
  for (int32_t k = 0; k <= 10; ++k) {
    const PTMLK& b = Seq().TMLK[size_t(9 + k)];
    EXPECT_DOUBLE_EQ(b.banks[0][20], 110.0 - 20 * k) << k;
    EXPECT_DOUBLE_EQ(b.banks[0][20] + b.banks[1][20], 20) << k;
  }
}

// --- Motorised wedge ---

TEST_F(TestPlanGenerator, GeneratorWedgeMissingShowsTheErrorBox) {
  auto m = default_linacs::OstrelHD();
  EXPECT_FALSE(Run(Inputs(*m, 3, 0)));
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(2484));
  EXPECT_EQ(QuietDesktop().messages()[0].Obr, 4);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_NE(plan, nullptr) << "the plan built so far stays";
}

// The emulated motorised wedge keeps one step per 10 mm strip of its field, or no plan is built.
// The strips a field covers are counted by hand on the 27-strip grid of a linac with backup jaws,
// from -135 mm: 50 mm from strip 12 (-25..-15) to 16, 100 mm from 9 to 19, 200 mm from 4 to 24;
// the right wedge mirrors them. The least whole MU named is the least from which on every whole
// MU up to the most a beam may have keeps every step; the MU below it loses one, and so do MU
// between the whole ones (32.21 on the smallest wedge, whose least is 32) and below it that keep
// them (30 there, where 31 does not).
TEST_F(TestPlanGenerator, GeneratorMotorisedWedgeKeepsEveryStepOrIsRefused) {
  auto m = default_linacs::Talvex();
  struct Row {
    int32_t designed;
    double least;
    std::vector<double> kept, lost;  // MU around the least that keep every step, and that lose one
  } rows[] = {
      {5, 32, {30, 32, 33, 32.22}, {2, 29, 31, 32.21}},
      {5, 32, {30, 32, 33}, {31}},
      {11, 47, {47, 48.4, 100}, {46, 48.32}},
      {11, 47, {47, 100}, {46}},
      {21, 53, {53, 52.65, 200}, {52, 52.64}},
      {21, 53, {53, 200}, {52}},
  };
  // Every energy of the linac shares its MLC: the lowest and the highest stand for them.
  for (const int32_t unit : {0, m->PocetSvazku() - 1}) {
    for (int32_t p = 0; p < 6; ++p) {
      const Row& r = rows[p];
      SCOPED_TRACE(m->Svazek(unit)->KodZareni.toStdString() + " pattern " + std::to_string(p));
      auto in = Inputs(*m, 3, p, unit);
      in.Edit3 = u"200"_qs;
      ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
      TBeam& beam = Beam();
      EXPECT_EQ(WedgeSteps(beam, 200).Designed, r.designed);
      EXPECT_EQ(LeastWholeWedgeMU(beam), r.least);
      for (double mu = r.least; mu <= kMaxMonitorUnits; ++mu) {
        if (!WedgeSteps(beam, mu).Whole()) {
          ADD_FAILURE() << mu << " MU lose a step above the least " << r.least;
          break;
        }
      }
      for (const double mu : r.kept) {
        in.Edit3 = QString::number(mu);
        EXPECT_TRUE(Run(in)) << mu << ": " << out.Failure.toStdString();
        EXPECT_EQ(plan ? WedgeSteps(Beam(), mu).Kept : -1, r.designed) << mu;
      }
      for (const double mu : r.lost) {
        in.Edit3 = QString::number(mu);
        log.clear();
        EXPECT_FALSE(Run(in)) << mu;
        EXPECT_EQ(plan, nullptr);
        EXPECT_EQ(log.size(), 1);
        EXPECT_EQ(out.Failure.section(u';', 1), LanguageText(3208).arg(u"1"_qs, u"2"_qs, u"3"_qs, QString::number(r.least)).section(u';', 1)) << mu;
      }
    }
  }
  // The left wedge of 100 mm with 2 wedged MU keeps its first step alone; with 1 MU it has none.
  auto in = Inputs(*m, 3, 2);
  for (const auto& [mu, kept] : {std::pair{"2", "1"}, std::pair{"1", "0"}}) {
    in.Edit3 = QString::fromLatin1(mu);
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(out.Failure, u"With "_qs + QLatin1String(mu) + u" wedged MU the emulated motorised wedge keeps "_qs +
                               QLatin1String(kept) +
                               u" of its 11 steps; on this pattern and energy every whole number of wedged MU from 47 "
                               u"on keeps them all."_qs);
  }
}

// Every pattern of the three families with the pattern defaults, on each default linac (the
// wedge family on the linac that has the motorised wedge): a plan, no log line, no error line.
TEST_F(TestPlanGenerator, GeneratorEveryPatternOnEveryDefaultLinac) {
  struct Defaults { int32_t tab, pattern; const char* mu; double x, y, gap; int32_t sgm; };
  const Defaults rows[] = {
      {0, 0, "100", 60, 60, 20, 0},   {0, 1, "100", 100, 100, 20, 0}, {0, 2, "100", 100, 100, 20, 0},
      {0, 3, "100", 100, 100, 20, 0}, {0, 4, "100", 100, 100, 20, 0}, {0, 5, "100", 100, 100, 20, 0},
      {0, 6, "100", 100, 100, 20, 0}, {0, 7, "100", 400, 400, 20, 0}, {0, 8, "100", 100, 100, 20, 0},
      {1, 0, "20", 200, 220, 20, 0},  {1, 1, "100", 205, 400, 5, 0},  {1, 2, "20", 100, 100, 20, 0},
      {1, 3, "4", 100, 100, 20, 25},  {1, 4, "100", 400, 400, 20, 0},
      {3, 0, "200", 100, 100, 20, 0}, {3, 3, "200", 100, 100, 20, 0}, {3, 5, "200", 100, 100, 20, 0},
  };
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::OstrelHD(), default_linacs::Talvex(), default_linacs::Calvaro()};
  for (auto& m : linacs) {
    for (const Defaults& r : rows) {
      if (r.tab == 3 && !m->Svazek(0)->Get_ZyraWedge()) continue;
      SCOPED_TRACE(m->Nazev.toStdString() + " tab " + std::to_string(r.tab) + " pattern " + std::to_string(r.pattern));
      auto in = Inputs(*m, r.tab, r.pattern);
      in.Edit3 = QString::fromLatin1(r.mu);
      in.FSize = {r.x, r.y};
      in.GapW = r.gap;
      in.FSgm = r.sgm;
      log.clear();
      error_output::Capture errors;
      ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
      EXPECT_TRUE(log.isEmpty());
      EXPECT_EQ(errors.count(), 0) << errors.all();
      ASSERT_GE(plan->PocetPoli(), 1);
      EXPECT_FALSE(out.FieldId.isEmpty());
    }
  }
}

// Across leaves that travel along Y the adjoining strips cut the X size to the reach (109 mm) and
// the gap on each side. The window builds the next plan from the field so cut: it lies within the
// reach, whatever the gap's last bits, and is neither cut nor told again.
TEST_F(TestPlanGenerator, GeneratorFieldCutToTheLeafReachIsNotCutAgain) {
  auto m = default_linacs::Calvaro();
  for (const double gap : {19.3, 20.3, 20.8, 20.0}) {
    SCOPED_TRACE(gap);
    auto in = Inputs(*m, 1, 0);
    in.FSize = {300, 220};
    in.GapW = gap;
    QuietDesktop().Reset();
    ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
    EXPECT_EQ(QuietDesktop().messages().size(), 1u);
    EXPECT_DOUBLE_EQ(out.FSize.X, (109 + gap) * 2);
    ASSERT_TRUE(out.Edit13.has_value());
    EXPECT_EQ(*out.Edit13, QString::number((109 + gap) * 2, 'f', 1));
    in.FSize = out.FSize;
    QuietDesktop().Reset();
    ASSERT_TRUE(Run(in));
    EXPECT_TRUE(QuietDesktop().messages().empty());
    EXPECT_EQ(QuietDesktop().beeps(), 0);
    EXPECT_FALSE(out.Edit13.has_value());
  }
}

TEST_F(TestPlanGenerator, GeneratorStripsBeyondTheLeafReachAreCut) {
  auto m = default_linacs::Talvex();  // leaves cross the axis by 125 mm
  auto in = Inputs(*m, 1, 0);
  in.FSize = {300, 220};
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(2165) + u". "_qs + LanguageText(1457) + u"!"_qs);
  EXPECT_TRUE(QuietDesktop().messages()[0].Caption.isEmpty());
  // Cut to (125 + 20) x 2 = 290, then rounded to whole strips: 7 strips a side, 280 mm.
  EXPECT_DOUBLE_EQ(out.FSize.X, 280);
  EXPECT_EQ(out.SizeEditText, u"280"_qs);
  EXPECT_EQ(out.FocusEdit, 13);
  EXPECT_EQ(Seq().PocetSeg, 14);
}
