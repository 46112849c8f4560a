// The dynamic family of the generator: the arc set-up, the control points of each pattern, their
// gantry angles and monitor units, and the limits below which a pattern is refused.
// CTest label: generator
#include "app/generator_patterns.h"
#include "app/tests/generator_test_support.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "geometry/points.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Gantry of control point s in degrees.
double GantryDeg(const TIMRTSequence& seq, int32_t s) { return double(seq.Gantry.at(size_t(s))) / kDeg; }
double Bank(const TIMRTSequence& seq, int32_t s, int bank, int32_t pair) {
  return seq.TMLK.at(size_t(s)).banks[bank].at(size_t(pair));
}
double SumMUs(const TIMRTSequence& seq) {
  double sum = 0;
  for (int32_t s = 0; s < seq.PocetSeg; ++s) sum += seq.MUs.at(size_t(s));
  return sum;
}

TGeneratorInputs& Arc(TGeneratorInputs& in, const char* start, const char* stop, bool cw = false) {
  in.FjeArc = true;
  in.Edit1 = QString::fromLatin1(start);
  in.Edit4 = QString::fromLatin1(stop);
  in.ArcCW = cw;
  return in;
}

}  // namespace

// --- Arc set-up ---

TEST(GeneratorPatternsDynamicArc, LengthDirectionAndSteps) {
  const struct {
    double start, stop;
    bool arc, cw;
    double length;  // degrees
    int32_t dir, K;
  } rows[] = {
      {181, 179, true, false, 358, +1, 36}, {181, 179, true, true, 358, +1, 36},  // "CW" not consulted
      {10, 350, true, true, 20, -1, 2},     {350, 10, true, false, 20, +1, 2},    // across 0
      {180, 180, true, false, 360, -1, 36}, {180, 180, true, true, 360, +1, 36},
      {180, 270, true, true, 90, +1, 9},    {180, 270, true, false, 270, -1, 27},
      {90, 180, true, true, 90, +1, 9},     {90, 180, true, false, 270, -1, 27},
      {0, 45, true, false, 45, +1, 4},      {0, 135, true, false, 135, +1, 14},  // 4.5 and 13.5: halves to even
      {0, 90, true, false, 90, +1, 9},      {90, 0, true, false, 90, -1, 9},
      {123, 250, false, true, 0, +1, 0},  // no arc: no length
      // Start and stop at one angle: a whole turn in the chosen direction.
      {30, 30, true, false, 360, -1, 36},   {0, 0, true, true, 360, +1, 36},
      {0, 360, true, false, 360, -1, 36},   {0, 360, true, true, 360, +1, 36},
      {90, 450, true, true, 360, +1, 36},   {360, 0, true, false, 360, -1, 36},
      {359.99999, 0, true, false, 0.00001, +1, 0},  // not one angle: the short way round
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.start) + " -> " + std::to_string(r.stop) + (r.cw ? " CW" : ""));
    const TArcValues v = ArcValues(r.start * kDeg, r.stop * kDeg, r.arc, r.cw);
    EXPECT_NEAR(v.length / kDeg, r.length, 1e-9);
    EXPECT_EQ(v.dir, r.dir);
    EXPECT_EQ(v.K, r.K);
  }
}

TEST(GeneratorPatternsDynamicArc, RepetitionCountIsTheSmallestThatCoversTheArc) {
  const struct { int32_t q, K, c; } rows[] = {
      {7, 9, 2}, {7, 7, 1}, {7, 8, 2}, {7, 0, 1}, {3, 36, 12}, {9, 36, 4}, {2, 36, 18}, {1, 1, 1}, {0, 0, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.q) + " " + std::to_string(r.K));
    EXPECT_EQ(RepetitionCount(r.q, r.K), r.c);
  }
  // No count fits: a base count of 0 for a real arc, a negative one at all.
  EXPECT_THROW(RepetitionCount(0, 4), EVemraError);
  EXPECT_THROW(RepetitionCount(-3, 0), EVemraError);
}

// --- Patterns ---

using GeneratorPatternsDynamicPatterns = TestPlanGenerator;

// Pattern 1 with two gaps each side and no arc: one closed start, five dwells and four moves;
// during the dwells at k < 2 pair 0 of bank 2 is one millimetre wider, at k = 2 pair 0 of bank 1.
TEST_F(GeneratorPatternsDynamicPatterns, SeparatedGapsDwellAndMove) {
  auto m = default_linacs::Talvex();  // 40 pairs of 10 mm: a 400 mm cross field holds every pair
  auto in = Inputs(*m, 2, 1);
  in.FSize = {220, 400};
  in.GapW = 20;
  in.Edit3 = u"50"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(out.FSize.X, 220.0);
  const TIMRTSequence& seq = Seq();
  EXPECT_TRUE(seq.Dynamicky);
  ASSERT_EQ(seq.PocetSeg, 10);
  EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUo, 9 * 50.0);
  EXPECT_EQ(seq.MUs[0], 0.0f);
  EXPECT_EQ(seq.WSegs[0], 0.0f);
  // Jaw A (X1) of each point, from the A side: closed start at the edge, then dwell/move.
  const double a[] = {110, 110, 60, 60, 10, 10, -40, -40, -90, -90};
  for (int32_t s = 0; s < 10; ++s) {
    SCOPED_TRACE(s);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 20), a[s]);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 20) + Bank(seq, s, 1, 20), 20.0) << "the gap keeps its width";
    const bool dwell = s % 2 == 1;
    EXPECT_DOUBLE_EQ(Bank(seq, s, 1, 0) - Bank(seq, s, 1, 1), dwell && s < 9 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 0) - Bank(seq, s, 0, 1), s == 9 ? 1.0 : 0.0);
    if (s > 0) {
      EXPECT_EQ(seq.MUs[size_t(s)], 50.0f);
    }
    EXPECT_EQ(seq.Gantry[size_t(s)], 0.0f);
    EXPECT_DOUBLE_EQ(seq.Kolimace[size_t(s)].Rozmer.X1, 110.0) << "every point keeps the full-field jaws";
  }
  EXPECT_EQ(Beam().Nazev_p(), LanguageText(2353) + u",G0,C0"_qs);
  EXPECT_EQ(out.FieldId, u"32100"_qs);
  EXPECT_EQ(plan->TypPlanu_p(), _IMRT);
}

// The pyramid over a quarter arc: K = 9 steps of 10 degrees need two rounds of 7, so 13 control
// points 7.5 degrees apart; the pairs outside each point's Y jaws close at half the minimum gap.
TEST_F(GeneratorPatternsDynamicPatterns, PyramidOverAQuarterArc) {
  auto m = default_linacs::Talvex();
  auto in = Inputs(*m, 2, 5);
  Arc(in, "0", "90");
  in.Edit3 = u"140"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  const TIMRTSequence& seq = Seq();
  ASSERT_EQ(seq.PocetSeg, 13);
  EXPECT_EQ(plan->TypPlanu_p(), _ArcDynamic);
  EXPECT_EQ(Beam().TechnikaOzareni, KYV);
  EXPECT_EQ(Beam().SmerKyvu_p(), 1);
  EXPECT_NEAR(Beam().MU_Time_p()->MUo, 140.0 * 6 / 7, 1e-4);
  const TMLeaf& leaf = *Beam().MLeaf_p();
  for (int32_t s = 0; s < 13; ++s) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(GantryDeg(seq, s), 7.5 * s, 1e-4);
    EXPECT_NEAR(seq.MUs[size_t(s)], s == 0 ? 0.0 : 10.0, 1e-5);
    const double half = 70.0 - 5.0 * s;
    EXPECT_DOUBLE_EQ(seq.Kolimace[size_t(s)].Rozmer.Y1, half);
    for (int32_t i = 0; i < 40; ++i) {
      const double edge = leaf.VzdalenostListku(i);  // outer edge of the pair
      const double inner = edge < 0 ? edge + 10 : edge - 10;
      if (std::abs(inner) >= half) {
        EXPECT_DOUBLE_EQ(Bank(seq, s, 0, i), 2.5) << "pair " << i;
        EXPECT_DOUBLE_EQ(Bank(seq, s, 1, i), 2.5) << "pair " << i;
      } else {
        EXPECT_DOUBLE_EQ(Bank(seq, s, 0, i), half) << "pair " << i;
      }
    }
  }
}

// The breathing window with h = 100 and no arc: 100 -> 10 -> 90 -> 20.
TEST_F(GeneratorPatternsDynamicPatterns, BreathingWindow) {
  auto m = default_linacs::Talvex();
  auto in = Inputs(*m, 2, 6);
  in.FSize = {200, 220};
  in.Edit3 = u"200"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  const TIMRTSequence& seq = Seq();
  ASSERT_EQ(seq.PocetSeg, 4);
  const double half[] = {100, 10, 90, 20};
  const float mu[] = {0, 200, 200, 200};
  for (int32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 20), half[s]);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 1, 20), half[s]);
    EXPECT_EQ(seq.MUs[size_t(s)], mu[s]);
  }
  EXPECT_DOUBLE_EQ(Beam().MU_Time_p()->MUo, 600.0);
}

// The sliding window without an arc: closed at the A edge, a window of the gap width sliding
// across in nine steps, closed at the B edge; the whole beam delivers the MU typed.
TEST_F(GeneratorPatternsDynamicPatterns, SlidingWindow) {
  auto m = default_linacs::Talvex();
  auto in = Inputs(*m, 2, 0);
  in.FSize = {200, 220};
  in.Edit3 = u"120"_qs;
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  const TIMRTSequence& seq = Seq();
  ASSERT_EQ(seq.PocetSeg, 12);
  EXPECT_NEAR(Beam().MU_Time_p()->MUo, 120.0, 1e-4);
  const double f = 0.6 * 120 / 12;
  EXPECT_EQ(seq.MUs[0], 0.0f);
  EXPECT_NEAR(seq.MUs[1], f, 1e-5);
  EXPECT_NEAR(seq.MUs[11], f, 1e-5);
  EXPECT_NEAR(seq.WSegs[11], f / 120, 1e-6);
  EXPECT_DOUBLE_EQ(Bank(seq, 0, 0, 20), 100.0);
  EXPECT_DOUBLE_EQ(Bank(seq, 0, 1, 20), 5.0 - 100);  // closed to the minimum gap at the A edge
  EXPECT_DOUBLE_EQ(Bank(seq, 1, 1, 20), 20.0 - 100);
  for (int32_t s = 2; s <= 10; ++s) {
    SCOPED_TRACE(s);
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 20), 100.0 - 20 * (s - 1));
    EXPECT_DOUBLE_EQ(Bank(seq, s, 0, 20) + Bank(seq, s, 1, 20), 20.0);
    EXPECT_NEAR(seq.MUs[size_t(s)], (120 - 2 * f) / 9, 1e-4);
  }
  EXPECT_DOUBLE_EQ(Bank(seq, 11, 1, 20), 100.0);
  EXPECT_DOUBLE_EQ(Bank(seq, 11, 0, 20), 5.0 - 100);  // closed at the B edge
  // Leading with X2 mirrors the sweep.
  in.LeadingBank = 1;
  ASSERT_TRUE(Run(in));
  EXPECT_DOUBLE_EQ(Bank(Seq(), 0, 1, 20), 100.0);
  EXPECT_DOUBLE_EQ(Bank(Seq(), 11, 0, 20), 100.0);
}

// Every dynamic pattern over an arc: the number of control points, the MU of the whole beam, and
// the gantry angles within [0, 360), the first at the start and the last at the stop.
TEST_F(GeneratorPatternsDynamicPatterns, CountsMUAndGantryOfEveryPattern) {
  std::unique_ptr<TXOzarovac> linacs[] = {default_linacs::Talvex(), default_linacs::Calvaro()};
  const struct { const char* start; const char* stop; bool cw; } arcs[] = {
      {"0", "0", false}, {"350", "80", false}, {"180", "270", false}, {"90", "0", false}, {"181", "179", true},
      {"0", "360", true}, {"90", "450", false}};  // whole turns
  for (auto& m : linacs) {
    for (const auto& arc : arcs) {
      for (const auto& row : pattern_defaults::All(*m)) {
        if (row.tab != 2) continue;
        const std::string name =
            m->Nazev.toStdString() + " pattern " + std::to_string(row.pattern) + " arc " + arc.start + "->" + arc.stop;
        SCOPED_TRACE(name);
        auto in = Inputs(*m, row);
        const bool isArc = std::string(arc.start) != arc.stop;
        if (isArc) Arc(in, arc.start, arc.stop, arc.cw);
        log.clear();
        error_output::Capture errors;
        ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
        EXPECT_EQ(errors.count(), 0) << errors.all();
        const TIMRTSequence& seq = Seq();
        const double mu = QString::fromLatin1(row.mu).toDouble();
        const TArcValues av = ArcValues(in.Edit1.toDouble() * kDeg, in.Edit4.toDouble() * kDeg, in.FjeArc, in.ArcCW);
        const bool x = m->MLC->Axis == OsaX;
        const double S = x ? out.FSize.X : out.FSize.Y, gap = row.gap;
        int32_t count = 0, c = 0;
        double total = 0;
        switch (row.pattern) {
          case 0: {
            const int32_t G = int32_t(std::lround(S / 2 / gap));
            c = RepetitionCount(2 * G, av.K);
            count = 3 + (2 * G - 1) * c;
            total = mu;
            break;
          }
          case 1: {
            const int32_t G = int32_t(std::lround((S - gap) / 100));
            c = RepetitionCount(4 * G + 1, av.K);
            count = 1 + (4 * G + 1) * c;
            total = (4 * G + 1) * mu;
            break;
          }
          case 2: {
            const int32_t G = int32_t(std::lround(S / 2 / gap));
            c = RepetitionCount(4 * G + 1, av.K);
            count = 1 + (4 * G - 1) * c;
            total = (4 * G - 1) * mu;
            break;
          }
          case 3: {
            const int32_t G = int32_t(std::lround(S / gap));
            c = RepetitionCount(4 * (G - 1), av.K);
            count = 1 + 4 * (G - 1) * c;
            total = 4 * (G - 1) * mu;
            break;
          }
          case 4: {
            const int32_t G = int32_t(std::lround(S / gap));
            c = RepetitionCount(4 * G - 7, av.K);
            count = 2 + (4 * G - 8) * c;
            total = (4 * G - 8) * mu;
            break;
          }
          case 5: c = RepetitionCount(7, av.K); count = 1 + 6 * c; total = mu * 6 / 7; break;
          case 6: c = RepetitionCount(3, av.K); count = 1 + 3 * c; total = 3 * mu; break;
        }
        ASSERT_EQ(seq.PocetSeg, count) << "c = " << c;
        EXPECT_NEAR(Beam().MU_Time_p()->MUo, total, 1e-3 * total);
        EXPECT_EQ(SumMUs(seq), Beam().MU_Time_p()->MUo);  // the beam's MU is what its points carry
        EXPECT_EQ(Beam().SmerKyvu_p(), av.dir);
        for (int32_t s = 0; s < seq.PocetSeg; ++s) {
          if (row.pattern == 0 && s > 0 && s < seq.PocetSeg - 1) continue;  // built as start + dir k step
          const double g = GantryDeg(seq, s);
          EXPECT_TRUE(g >= 0 && g < 360) << "point " << s << ": " << g;
        }
        const double start = UpravaUhlu(in.Edit1.toDouble(), false);
        const double stop = isArc ? UpravaUhlu(in.Edit4.toDouble(), false) : start;
        EXPECT_NEAR(std::remainder(GantryDeg(seq, 0) - start, 360.0), 0, 1e-4);
        EXPECT_NEAR(std::remainder(GantryDeg(seq, seq.PocetSeg - 1) - stop, 360.0), 0, 1e-3);
        // The points divide the arc evenly, in its direction.
        if (isArc && seq.PocetSeg > 2) {
          const double step = av.length / kDeg / (seq.PocetSeg - 1);
          const double d = std::remainder(GantryDeg(seq, 2) - GantryDeg(seq, 1), 360.0);
          EXPECT_NEAR(d, av.dir * step, 1e-3);
        }
      }
    }
  }
}

// Below the limits of the repetition count, and with counts that cannot be made, the run fails:
// no plan, one event-log line saying what is too small, no error line elsewhere.
TEST_F(GeneratorPatternsDynamicPatterns, PatternsBelowTheirLimitsAreRefused) {
  auto m = default_linacs::Talvex();
  const struct {
    int32_t pattern;
    double size, gap;
    bool arc;
    const char* why;
  } rows[] = {
      {0, 200, 300, false, "too small"},  // G = 0, with or without an arc
      {0, 200, 300, true, "too small"},
      {3, 20, 30, false, "too small"},    // G = 1: 0/0 without an arc
      {3, 20, 30, true, "too small"},
      {4, 20, 30, false, "too small"},
      {4, 10, 300, true, "too small"},    // G = 0
      {2, 200, 0, false, "cannot be counted"},
      {0, 200, 0, true, "cannot be counted"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("pattern " + std::to_string(r.pattern) + " size " + std::to_string(r.size) + " gap " +
                 std::to_string(r.gap) + (r.arc ? " arc" : ""));
    ASSERT_TRUE(Run(Inputs(*m, 2, 5)));
    log.clear();
    auto in = Inputs(*m, 2, r.pattern);
    in.FSize = {r.size, r.size};
    in.GapW = r.gap;
    if (r.arc) Arc(in, "0", "90");
    error_output::Capture errors;
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(plan, nullptr);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"Class: TQuolvanForm, method: VytvorExportniPlan; Error:"_qs));
    EXPECT_TRUE(log[0].contains(QString::fromLatin1(r.why))) << log[0].toStdString();
    EXPECT_EQ(errors.count(), 0) << errors.all();
  }
}

// A start or stop angle that is no number fails the run with one line and no plan.
TEST_F(GeneratorPatternsDynamicPatterns, UnreadableArcAnglesFailTheRun) {
  auto m = default_linacs::Talvex();
  const struct { const char* start; const char* stop; } rows[] = {{"abc", "90"}, {"0", "9O"}, {"0", ""}, {"nan", "90"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.start) + " / " + r.stop);
    ASSERT_TRUE(Run(Inputs(*m, 2, 6)));
    log.clear();
    auto in = Inputs(*m, 2, 6);
    Arc(in, r.start, r.stop);
    EXPECT_FALSE(Run(in));
    EXPECT_EQ(plan, nullptr);
    EXPECT_EQ(log.size(), 1);
  }
  EXPECT_TRUE(QuietDesktop().messages().empty());
}

// A sliding window beyond the leaf reach of a Y-travel MLC is cut to the reach plus the minimum
// gap, with the message, and rounded to whole gaps; the strips of pattern 2 focus the X box.
TEST_F(GeneratorPatternsDynamicPatterns, FieldsBeyondTheLeafReachAreCut) {
  auto m = default_linacs::Calvaro();  // leaves cross the axis by 109 mm, along Y
  auto in = Inputs(*m, 2, 0);
  in.FSize = {200, 300};
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  ASSERT_EQ(QuietDesktop().messages().size(), 1u);
  EXPECT_EQ(QuietDesktop().messages()[0].Text, LanguageText(2165) + u". "_qs + LanguageText(1457) + u"!"_qs);
  EXPECT_EQ(out.FSize.Y, 200.0);  // (109 + 5) * 2 = 228, then 5 windows of 20 mm each side
  EXPECT_EQ(out.SizeEdit, 14);
  EXPECT_EQ(out.SizeEditText, u"200"_qs);
  EXPECT_EQ(out.FocusEdit, 14);

  QuietDesktop().Reset();
  in = Inputs(*m, 2, 2);
  in.FSize = {200, 300};
  ASSERT_TRUE(Run(in)) << log.join('\n').toStdString();
  EXPECT_EQ(QuietDesktop().beeps(), 1);
  EXPECT_EQ(out.FocusEdit, 13);
  EXPECT_EQ(out.SizeEdit, 14);
}
