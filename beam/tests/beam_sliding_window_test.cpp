// Sliding-window sequencing: the failures, the trajectories and the fluence the control points
// deliver, the loading of a control point into the beam, arc control points at a fixed step and
// the beam's leaf set rebuilt from its sequence.
// CTest label: sequencers peer
#include "beam/tests/step_shoot_support.h"
#include "core/error_output.h"
#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <sstream>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Linac;
using step_shoot_test::MapOf;
using step_shoot_test::PairY;

bool Contains(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

Linac Dyn(bool noXJaw = false, bool interleaving = true) {
  auto machine = default_linacs::OstrelHD();
  machine->MLC->MaxRychl = 25;
  machine->MLC->NoXJaw = noXJaw;
  machine->MLC->Interleaving = interleaving;
  return step_shoot_test::Make(std::move(machine), {100, 100, 100, 100});
}

// A terraced pyramid: one level more every 10 mm towards the centre, 5 levels at most.
double Terrace(double x, double y, double cx, double cy, double r) {
  const double d = std::max(std::fabs(x - cx), std::fabs(y - cy));
  return d < r ? std::floor((r - d) / 10) + 1 : 0;
}

std::unique_ptr<TFluencniMapa> Map40(const std::function<double(double, double)>& f) {
  return MapOf(-100, -100, 5, 40, 40, f);
}

// Cell value of the map under pair i, column k (5 mm cells aligned with the 5 mm pairs).
double Cell(const TBeam& b, int32_t i, int32_t k) {
  const TFluencniMapa& m = *b.FluencniMapa;
  const double y = PairY(b, i);
  const int32_t r = int32_t(std::floor((y - m.MMRect.Bottom) / 5));
  if (r < 0 || r >= int32_t(m.Mapa.size())) return 0;
  return m.Mapa[size_t(r)][size_t(k)];
}

// The fluence the control points deliver at the centre of column k under pair i: leaves and jaws
// move linearly between control points, each interval's weight spread evenly over it; a pair
// open no wider than the minimum gap delivers nothing.
double Delivered(const TBeam& b, int32_t i, double xc, int samples = 64) {
  const TIMRTSequence& q = *b.IMRTSequence;
  const double m = b.MLeaf->MLC->MinMezera;
  const double yc = -PairY(b, i);  // the pair's centre across the leaves
  double sum = 0;
  for (int32_t a = 1; a < q.PocetSeg; ++a) {
    const PTMLK& P = q.TMLK[size_t(a - 1)];
    const PTMLK& Q = q.TMLK[size_t(a)];
    const TRozmeryPole& J0 = q.Kolimace[size_t(a - 1)].Rozmer;
    const TRozmeryPole& J1 = q.Kolimace[size_t(a)].Rozmer;
    int open = 0;
    for (int s = 0; s < samples; ++s) {
      const double x = (s + 0.5) / samples;
      auto lerp = [x](double u, double v) { return u + x * (v - u); };
      const double b0 = lerp(P.banks[0][size_t(i)], Q.banks[0][size_t(i)]);
      const double b1 = lerp(P.banks[1][size_t(i)], Q.banks[1][size_t(i)]);
      const double X1 = lerp(J0.X1, J1.X1), X2 = lerp(J0.X2, J1.X2), Y1 = lerp(J0.Y1, J1.Y1), Y2 = lerp(J0.Y2, J1.Y2);
      if (b0 + b1 <= m + 1e-6) continue;
      if (xc > -b0 && xc < b1 && xc > -X1 && xc < X2 && yc > -Y1 && yc < Y2) ++open;
    }
    sum += q.WSegs[size_t(a)] * double(open) / samples;
  }
  return sum;
}

// --- Failures ---

TEST(BeamSlidingWindowSequencers, BadInputFailsWithItsLineAndLeavesNoSequence) {
  struct Case {
    const char* name;
    std::function<void(Linac&)> spoil;
    double step;
    const char* message;
  } cases[] = {
      {"static MLC", [](Linac& l) { l.mlc().Dynamicky = false; }, 1, "MLC not capable of dynamic sequencing"},
      {"no map", [](Linac& l) { l.beam->FluencniMapa.reset(); }, 1, "Fluence map"},
      {"zero step", [](Linac&) {}, 0, "Fluence step too low"},
      {"negative step", [](Linac&) {}, -1, "Fluence step too low"},
      {"all-zero map", [](Linac& l) { l.beam->FluencniMapa = Map40([](double, double) { return 0.0; }); }, 1,
       "no fluence above the base"},
  };
  for (const Case& c : cases)
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(testing::Message() << c.name << ", sequencer " << which);
      Linac l = Dyn();
      l.beam->FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
      c.spoil(l);
      l.beam->IMRTSequence = std::make_unique<TIMRTSequence>(false);
      auto dig = l.beam->FluencniMapa ? l.beam->FluencniMapa->Copy() : nullptr;
      error_output::Capture cap;
      const bool ok = which == 0   ? l.beam->IMRTSequencerSlidingWindow(c.step, dig.get())
                      : which == 1 ? l.beam->IMRTSequencerSlidingWindowII(c.step, false)
                                   : l.beam->IMRTSequencerSlidingWindowIIBack(c.step, false);
      EXPECT_FALSE(ok);
      EXPECT_EQ(l.beam->IMRTSequence, nullptr);
      ASSERT_EQ(cap.count(), 1);
      EXPECT_TRUE(Contains(cap.line(0), c.message)) << cap.line(0);
    }
}

TEST(BeamSlidingWindowSequencers, NonPositiveLeafSpeedFailsTheTrajectorySequencer) {
  Linac l = Dyn();
  l.mlc().MaxRychl = 0;
  l.beam->FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
  error_output::Capture cap;
  EXPECT_FALSE(l.beam->IMRTSequencerSlidingWindowII(1, false));
  EXPECT_EQ(l.beam->IMRTSequence, nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TBeam, method: IMRTSequencerSlidingWindowII; Error: vmax can not be 0 or lower");
}

// --- The trajectory sequencer ---

TEST(BeamSlidingWindowTrajectories, DeliveredFluenceMatchesTheQuantisedRows) {
  const std::function<double(double, double)> shapes[] = {
      [](double x, double y) { return Terrace(x, y, 0, 0, 50); },
      [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); },
      [](double x, double y) { return std::fabs(y) < 40 && std::fabs(x) < 60 ? std::floor((x + 60) / 10) + 1 : 0.0; },
      [](double x, double y) { return std::fabs(y) < 40 && std::fabs(x) < 60 ? std::floor((60 - x) / 10) + 1 : 0.0; },
  };
  for (int back = 0; back < 2; ++back)
    for (size_t s = 0; s < std::size(shapes); ++s) {
      SCOPED_TRACE(testing::Message() << "shape " << s << (back ? ", backward" : ", forward"));
      Linac l = Dyn();
      TBeam& b = *l.beam;
      b.FluencniMapa = Map40(shapes[s]);
      error_output::Capture cap;
      ASSERT_TRUE(back ? b.IMRTSequencerSlidingWindowIIBack(1, false) : b.IMRTSequencerSlidingWindowII(1, false))
          << cap.all();
      const TIMRTSequence& q = *b.IMRTSequence;
      EXPECT_TRUE(q.Dynamicky);
      ASSERT_GE(q.PocetSeg, 2);
      EXPECT_EQ(q.WSegs[0], 0.0f);
      double mn = 0, mx = 0;
      b.FluencniMapa->GetMinMaxMapy(mn, mx);
      const double t = 0.005 * mx;
      double worst = 0, total = 0;
      int cells = 0;
      for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i)
        for (int32_t k = 0; k < 40; ++k) {
          const double v = Cell(b, i, k);
          const double want = v > 0 ? v - 0.5 + t : 0.0;
          const double dev = std::fabs(Delivered(b, i, -100 + (k + 0.5) * 5) - want);
          worst = std::max(worst, dev);
          total += dev;
          ++cells;
        }
      EXPECT_LE(worst, 1.0 + 1e-6);
      EXPECT_LE(total / cells, 0.6);
      // Every control point keeps the pairs uncrossed and the leaves within the map's field.
      for (int32_t c = 0; c < q.PocetSeg; ++c)
        for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i) {
          EXPECT_GE(q.TMLK[size_t(c)].banks[0][size_t(i)] + q.TMLK[size_t(c)].banks[1][size_t(i)], 5 - 1e-9);
          EXPECT_LE(std::fabs(q.TMLK[size_t(c)].banks[0][size_t(i)]), 100 + 1e-9);
        }
      std::cout << "[ dynamic  ] shape " << s << (back ? " backward" : " forward") << ": " << q.PocetSeg
                << " control points, largest deviation " << worst << ", mean " << total / cells << "\n";
    }
}

TEST(BeamSlidingWindowTrajectories, HeldOpeningsTimesWeightsAreTheRows) {
  // Each control point holds the leaves as they stand over the fluence interval it closes: a
  // column is open from when the right tip passes it (B) until the left tip does (A), so the
  // openings times the weights give A - B, the quantised row, in every cell.
  const std::function<double(double, double)> shapes[] = {
      [](double x, double y) { return Terrace(x, y, 0, 0, 50); },
      [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); },
      [](double x, double y) { return Terrace(x, y, 0, -45, 30) + Terrace(x, y, 0, 45, 30); },
      [](double x, double y) { return std::fabs(y) < 40 && std::fabs(x) < 60 ? std::floor((x + 60) / 10) + 1 : 0.0; },
  };
  for (int back = 0; back < 2; ++back)
    for (size_t s = 0; s < std::size(shapes); ++s) {
      SCOPED_TRACE(testing::Message() << "shape " << s << (back ? ", backward" : ", forward"));
      Linac l = Dyn();
      TBeam& b = *l.beam;
      b.FluencniMapa = Map40(shapes[s]);
      ASSERT_TRUE(back ? b.IMRTSequencerSlidingWindowIIBack(1, false) : b.IMRTSequencerSlidingWindowII(1, false));
      const TIMRTSequence& q = *b.IMRTSequence;
      const double m = b.MLeaf->MLC->MinMezera;
      double mn = 0, mx = 0;
      b.FluencniMapa->GetMinMaxMapy(mn, mx);
      for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i)
        for (int32_t k = 0; k < 40; ++k) {
          const double x0 = -100 + k * 5, x1 = x0 + 5, yc = -PairY(b, i);
          double sum = 0;
          for (int32_t c = 0; c < q.PocetSeg; ++c) {
            const PTMLK& P = q.TMLK[size_t(c)];
            const TRozmeryPole& J = q.Kolimace[size_t(c)].Rozmer;
            const double b0 = P.banks[0][size_t(i)], b1 = P.banks[1][size_t(i)];
            if (b0 + b1 <= m + 1e-9 || yc < -J.Y1 || yc > J.Y2) continue;
            if (x0 >= std::max(-b0, -J.X1) - 1e-9 && x1 <= std::min(b1, J.X2) + 1e-9) sum += q.WSegs[size_t(c)];
          }
          const double v = Cell(b, i, k);
          ASSERT_NEAR(sum, v > 0 ? v - 0.5 + 0.005 * mx : 0.0, 1e-4) << "pair " << i << " column " << k;
        }
    }
}

TEST(BeamSlidingWindowTrajectories, OneColumnDipIsFilledAndMakesNoExtraEvent) {
  // Rows 1 1 2 [1] 3 3 over columns 20..25, on pairs 100 mm wide in all: the dip at column 23
  // becomes 2, so the run makes the same control points as on the map without the dip.
  auto run = [](bool dip) {
    Linac l = Dyn();
    TBeam& b = *l.beam;
    const double row[] = {1, 1, 2, dip ? 1.0 : 2.0, 3, 3};
    b.FluencniMapa = Map40([&](double x, double y) {
      const int k = int(std::floor((x + 100) / 5)) - 20;
      return std::fabs(y) < 50 && k >= 0 && k < 6 ? row[k] : 0.0;
    });
    EXPECT_TRUE(b.IMRTSequencerSlidingWindowII(1, false));
    return b.IMRTSequence ? b.IMRTSequence->Copy() : nullptr;
  };
  const auto withDip = run(true), without = run(false);
  ASSERT_TRUE(withDip && without);
  EXPECT_GT(without->PocetSeg, 2);
  ASSERT_EQ(withDip->PocetSeg, without->PocetSeg);
  for (int32_t s = 0; s < without->PocetSeg; ++s) {
    EXPECT_EQ(withDip->WSegs[size_t(s)], without->WSegs[size_t(s)]);
    EXPECT_EQ(withDip->TMLK[size_t(s)].banks[1], without->TMLK[size_t(s)].banks[1]);
  }
}

TEST(BeamSlidingWindowTrajectories, BackwardRunMirrorsTheForwardRunOnASymmetricMap) {
  Linac l = Dyn();
  TBeam& b = *l.beam;
  b.FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
  ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(1, false));
  const std::unique_ptr<TIMRTSequence> fwd = b.IMRTSequence->Copy();
  const std::unique_ptr<TFluencniMapa> before = b.FluencniMapa->Copy();
  ASSERT_TRUE(b.IMRTSequencerSlidingWindowIIBack(1, false));
  const TIMRTSequence& bwd = *b.IMRTSequence;
  ASSERT_EQ(bwd.PocetSeg, fwd->PocetSeg);
  for (int32_t s = 0; s < bwd.PocetSeg; ++s) {
    EXPECT_EQ(bwd.WSegs[size_t(s)], fwd->WSegs[size_t(s)]);
    EXPECT_NEAR(bwd.Kolimace[size_t(s)].Rozmer.X1, fwd->Kolimace[size_t(s)].Rozmer.X2, 1e-9);
    EXPECT_NEAR(bwd.Kolimace[size_t(s)].Rozmer.X2, fwd->Kolimace[size_t(s)].Rozmer.X1, 1e-9);
    for (size_t i = 0; i < bwd.TMLK[size_t(s)].banks[0].size(); ++i) {
      EXPECT_NEAR(bwd.TMLK[size_t(s)].banks[0][i], fwd->TMLK[size_t(s)].banks[1][i], 1e-9);
      EXPECT_NEAR(bwd.TMLK[size_t(s)].banks[1][i], fwd->TMLK[size_t(s)].banks[0][i], 1e-9);
    }
  }
  // The beam's own map is back as it was.
  EXPECT_EQ(b.FluencniMapa->Mapa, before->Mapa);
  EXPECT_EQ(b.FluencniMapa->MMRect.Left, before->MMRect.Left);
}

TEST(BeamSlidingWindowTrajectories, JawsFollowTheLeavesOnlyWithoutXJaws) {
  for (bool noX : {false, true}) {
    SCOPED_TRACE(noX);
    Linac l = Dyn(noX);
    TBeam& b = *l.beam;
    b.FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
    ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(1, true));
    const TIMRTSequence& q = *b.IMRTSequence;
    bool moved = false;
    for (int32_t s = 1; s < q.PocetSeg; ++s)
      moved = moved || q.Kolimace[size_t(s)].Rozmer.X1 != q.Kolimace[0].Rozmer.X1;
    EXPECT_EQ(moved, noX);
  }
}

TEST(BeamSlidingWindowTrajectories, YJawsCloseOverFinishedPairsWithinTheirReach) {
  Linac l = Dyn();
  TBeam& b = *l.beam;
  b.FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
  ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(1, false));
  const TIMRTSequence& q = *b.IMRTSequence;
  const double reachY = b.OzrJed->Presah_Ext().Y;
  for (int32_t s = 0; s < q.PocetSeg; ++s) {
    SCOPED_TRACE(s);
    const TRozmeryPole& r = q.Kolimace[size_t(s)].Rozmer;
    EXPECT_GE(r.Y1, -reachY - 1e-9);
    EXPECT_GE(r.Y2, -reachY - 1e-9);
    if (s > 0) {
      EXPECT_LE(r.Y1, q.Kolimace[size_t(s - 1)].Rozmer.Y1);
      EXPECT_LE(r.Y2, q.Kolimace[size_t(s - 1)].Rozmer.Y2);
    }
  }
  // The pyramid's outer rows finish first: the jaws close in over them.
  EXPECT_LT(q.Kolimace.back().Rozmer.Y1, q.Kolimace.front().Rozmer.Y1);
  EXPECT_LT(q.Kolimace.back().Rozmer.Y2, q.Kolimace.front().Rozmer.Y2);
}

TEST(BeamSlidingWindowTrajectories, YJawsStopAtTheirReach) {
  // Level 1 on the pairs from the row-0 side up to 20 mm beyond the axis, level 5 on the next
  // 30 mm: the first rows finish long before the others, and the row-0-side jaw closes in over
  // them until its next step would pass its reach across the axis.
  struct Case {
    double reach, y1;
  } cases[] = {{0, 0}, {10, -10}, {30, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reach);
    Linac l = Dyn();
    TBeam& b = *l.beam;
    b.OzrJed->Presah.Y = c.reach;
    // Map rows run the other way across the leaves: the pairs 20..50 mm beyond the axis lie at
    // y = -50..-20.
    b.FluencniMapa = Map40([](double x, double y) {
      if (std::fabs(x) > 30 || y > 50) return 0.0;
      return y < -50 ? 0.0 : y < -20 ? 5.0 : 1.0;
    });
    ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(1, false));
    const TIMRTSequence& q = *b.IMRTSequence;
    EXPECT_DOUBLE_EQ(q.Kolimace.front().Rozmer.Y1, 50);
    double y1 = 1e9;
    for (const TKolimace& k : q.Kolimace) {
      y1 = std::min(y1, k.Rozmer.Y1);
      EXPECT_DOUBLE_EQ(k.Rozmer.Y2, 50);
    }
    EXPECT_DOUBLE_EQ(y1, c.y1);
  }
}

TEST(BeamSlidingWindowTrajectories, ControlPointsUnderTheWeightOrAreaLimitAreDropped) {
  // Plateaus that each close at one control point. The weight limit is 0.5 % of the largest
  // value; a control point under it is not added and the next one's weight starts from it, so
  // its fluence is not delivered. A control point opening less than 350 mm^2 is deleted.
  auto block = [](double x, double y, double x0, double x1, double y0, double y1) {
    return x > x0 && x < x1 && y > y0 && y < y1;
  };
  struct Case {
    const char* name;
    double step;
    std::function<double(double, double)> map;
    std::vector<double> weights;
    std::vector<double> areas;
  } cases[] = {
      // Levels 4.995, 5.005 and 7.995: 5.005 comes 0.01 after 4.995, under 0.005 x 8.
      {"0.01 apart, under the weight limit", 0.01,
       [&](double x, double y) {
         if (block(x, y, -20, 20, -40, -20)) return 5.0;
         if (block(x, y, -20, 20, -20, 0)) return 5.01;
         return block(x, y, -20, 20, 0, 40) ? 8.0 : 0.0;
       },
       {0, 4.995, 2.99}, {3200, 3200, 1600}},
      // Levels 4.99, 5.09, 7.99: 0.1 apart is above the limit.
      {"0.1 apart, above the weight limit", 0.1,
       [&](double x, double y) {
         if (block(x, y, -20, 20, -40, -20)) return 5.0;
         if (block(x, y, -20, 20, -20, 0)) return 5.1;
         return block(x, y, -20, 20, 0, 40) ? 8.0 : 0.0;
       },
       {0, 4.99, 0.1, 2.9}, {3200, 3200, 2400, 1600}},
      // A 40 x 40 mm plateau of 1 beside a 10 mm wide one of 3, 20 or 35 mm long: once the first
      // closes, the second alone opens 200 or 350 mm^2, and 350 is enough.
      {"200 mm^2 left open", 1, [&](double x, double y) {
         if (block(x, y, -20, 20, -40, 0)) return 1.0;
         return block(x, y, 0, 10, 0, 20) ? 3.0 : 0.0;
       }, {0, 0.515}, {1800, 1800}},
      {"350 mm^2 left open", 1, [&](double x, double y) {
         if (block(x, y, -20, 20, -40, 0)) return 1.0;
         return block(x, y, 0, 10, 0, 35) ? 3.0 : 0.0;
       }, {0, 0.515, 2}, {1950, 1950, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Linac l = Dyn();
    TBeam& b = *l.beam;
    b.FluencniMapa = Map40(c.map);
    error_output::Capture cap;
    ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(c.step, false)) << cap.all();
    const TIMRTSequence& q = *b.IMRTSequence;
    ASSERT_EQ(size_t(q.PocetSeg), c.weights.size());
    for (size_t k = 0; k < c.weights.size(); ++k) {
      EXPECT_NEAR(q.WSegs[k], c.weights[k], 1e-5) << k;
      EXPECT_NEAR(q.SegsArea[k], c.areas[k], 1e-3) << k;
    }
  }
}

// --- The plateau sweep ---

TEST(BeamSlidingWindowSweep, PlateausTimesWeightsSumToTheQuantisedRows) {
  const std::function<double(double, double)> shapes[] = {
      [](double x, double y) { return Terrace(x, y, 0, 0, 50); },
      [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); },
      // Rises to the last column without falling: the pair opens to the right edge of the map.
      [](double x, double y) { return std::fabs(y) < 40 && x > 0 ? std::floor(x / 20) + 1 : 0.0; },
  };
  for (size_t s = 0; s < std::size(shapes); ++s) {
    SCOPED_TRACE(s);
    Linac l = Dyn();
    TBeam& b = *l.beam;
    b.FluencniMapa = Map40(shapes[s]);
    auto dig = b.FluencniMapa->Copy();
    error_output::Capture cap;
    ASSERT_TRUE(b.IMRTSequencerSlidingWindow(1, dig.get())) << cap.all();
    const TIMRTSequence& q = *b.IMRTSequence;
    ASSERT_GE(q.PocetSeg, 1);
    EXPECT_GT(q.WSegs[0], 0.0f);
    const double m = b.MLeaf->MLC->MinMezera;
    double mn = 0, mx = 0;
    b.FluencniMapa->GetMinMaxMapy(mn, mx);
    const double base = mn + 0.1;
    for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i)
      for (int32_t k = 0; k < 40; ++k) {
        const double xc = -100 + (k + 0.5) * 5;
        double sum = 0;
        for (int32_t c = 0; c < q.PocetSeg; ++c) {
          const PTMLK& P = q.TMLK[size_t(c)];
          if (P.banks[0][size_t(i)] + P.banks[1][size_t(i)] <= m + 1e-9) continue;
          if (xc > -P.banks[0][size_t(i)] && xc < P.banks[1][size_t(i)]) sum += q.WSegs[size_t(c)];
        }
        const double v = Cell(b, i, k);
        const double want = v > base ? v - 1 + base + 0.5 : 0.0;
        ASSERT_NEAR(sum, want, 1e-4) << "pair " << i << " column " << k;
      }
  }
}

TEST(BeamSlidingWindowSweep, WithoutInterleavingClosedPairsMoveAndOpenPairsReachTheirNeighbours) {
  // The same plateaus as with interleaving, but every right tip the minimum gap beyond the left
  // tips beside it: a closed pair stays closed (it moves), an open pair keeps its left tip and
  // opens, if at all, exactly to a neighbour's left tip plus the minimum gap.
  const std::function<double(double, double)> shapes[] = {
      [](double x, double y) { return Terrace(x, y, 0, 0, 50); },
      [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); },
      [](double x, double y) { return Terrace(x, y, 0, -45, 30) + Terrace(x, y, 0, 45, 30); },
      [](double x, double y) { return Terrace(x, y, -30, -20, 30) + Terrace(x, y, 30, 20, 30); },
  };
  for (size_t s = 0; s < std::size(shapes); ++s) {
    SCOPED_TRACE(s);
    std::unique_ptr<TIMRTSequence> seq[2];
    for (int inter = 0; inter < 2; ++inter) {
      Linac l = Dyn(false, inter == 1);
      l.beam->FluencniMapa = Map40(shapes[s]);
      auto dig = l.beam->FluencniMapa->Copy();
      ASSERT_TRUE(l.beam->IMRTSequencerSlidingWindow(1, dig.get()));
      seq[inter] = l.beam->IMRTSequence->Copy();
    }
    const TIMRTSequence &q = *seq[0], &free = *seq[1];
    ASSERT_EQ(q.PocetSeg, free.PocetSeg);
    const double m = 5;
    int opened = 0;
    for (int32_t c = 0; c < q.PocetSeg; ++c) {
      EXPECT_EQ(q.WSegs[size_t(c)], free.WSegs[size_t(c)]);
      const PTMLK &P = q.TMLK[size_t(c)], &F = free.TMLK[size_t(c)];
      const int32_t n = int32_t(P.banks[0].size());
      for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "control point " << c << ", pair " << i);
        const double b0 = P.banks[0][size_t(i)], b1 = P.banks[1][size_t(i)];
        if (F.banks[0][size_t(i)] + F.banks[1][size_t(i)] <= m + 1e-9) {
          EXPECT_NEAR(b0 + b1, m, 1e-9);
          continue;
        }
        EXPECT_EQ(b0, F.banks[0][size_t(i)]);
        EXPECT_GE(b1, F.banks[1][size_t(i)]);
        if (b1 == F.banks[1][size_t(i)]) continue;
        ++opened;
        const bool toBelow = i > 0 && std::fabs(b1 - (m - P.banks[0][size_t(i - 1)])) < 1e-9;
        const bool toAbove = i + 1 < n && std::fabs(b1 - (m - P.banks[0][size_t(i + 1)])) < 1e-9;
        EXPECT_TRUE(toBelow || toAbove) << b1;
      }
    }
    std::cout << "[ dynamic  ] sweep without interleaving, shape " << s << ": " << opened
              << " pair openings widened for the neighbours\n";
  }
}

// --- Deliverability, checked by the numpy peer in one run ---

TEST(BeamSlidingWindowDeliverability, ControlPointsAreDeliverableAndDeliverTheRows) {
  if (!step_shoot_test::PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  const std::function<double(double, double)> shapes[] = {
      [](double x, double y) { return Terrace(x, y, 0, 0, 50); },
      [](double x, double y) { return Terrace(x, y, -45, 0, 30) + Terrace(x, y, 45, 0, 30); },
      [](double x, double y) { return Terrace(x, y, 0, -45, 30) + Terrace(x, y, 0, 45, 30); },
      [](double x, double y) { return std::fabs(y) < 40 && std::fabs(x) < 60 ? std::floor((x + 60) / 10) + 1 : 0.0; },
  };
  const char* shapeNames[] = {"pyramid", "peaks apart in x", "peaks apart in y", "ramp"};
  struct Cfg {
    const char* name;
    bool talvex, noX, inter;
  } cfgs[] = {{"Ostrel HD", false, false, true},
              {"Ostrel HD without X jaw, jaws following", false, true, true},
              {"Ostrel HD without interleaving", false, false, false},
              {"Ostrel HD without X jaw or interleaving, jaws following", false, true, false}};
  const char* sequencers[] = {"sweep", "trajectories", "backward trajectories"};
  struct Case {
    std::string name;
    int sequencer;
    // Without interleaving the neighbour rule opens pairs beside a feature's edge further than
    // their rows ask: those deviations are only reported.
    bool bounded;
    // The fault kinds a run may show: without interleaving the trajectories' neighbour rule opens
    // a pair up to its neighbour's left tip plus the minimum gap, which lies beyond the X jaw
    // when that neighbour stands closed at the field's right edge.
    std::set<std::string> allowed;
  };
  std::vector<Case> cases;
  std::string input;
  for (const Cfg& c : cfgs)
    for (size_t s = 0; s < std::size(shapes); ++s)
      for (int seq = 0; seq < 3; ++seq) {
        const std::string name = std::string(c.name) + ", " + shapeNames[s] + ", " + sequencers[seq];
        SCOPED_TRACE(name);
        auto machine = c.talvex ? default_linacs::Talvex() : default_linacs::OstrelHD();
        machine->MLC->MaxRychl = 25;
        machine->MLC->NoXJaw = c.noX;
        machine->MLC->Interleaving = c.inter;
        Linac l = step_shoot_test::Make(std::move(machine), {100, 100, 100, 100});
        TBeam& b = *l.beam;
        b.FluencniMapa = Map40(shapes[s]);
        auto dig = b.FluencniMapa->Copy();
        error_output::Capture cap;
        const bool ok = seq == 0   ? b.IMRTSequencerSlidingWindow(1, dig.get())
                        : seq == 1 ? b.IMRTSequencerSlidingWindowII(1, c.noX)
                                   : b.IMRTSequencerSlidingWindowIIBack(1, c.noX);
        ASSERT_TRUE(ok) << cap.all();
        double mn = 0, mx = 0;
        b.FluencniMapa->GetMinMaxMapy(mn, mx);
        if (seq > 0) {
          // No interval below 0.5 % of the largest value, no opening under 350 mm^2.
          const TIMRTSequence& q = *b.IMRTSequence;
          for (int32_t k = 1; k < q.PocetSeg; ++k) {
            EXPECT_GE(q.WSegs[size_t(k)], 0.005 * mx - 1e-6) << k;
            EXPECT_GE(q.SegsArea[size_t(k)], 350.0) << k;
          }
        }
        // The quantised rows each run delivers: the sweep from a base just above the map's
        // floor, the trajectories from the threshold of 0.5 % of the largest value.
        D2DoubleArr want = b.FluencniMapa->Mapa;
        for (auto& row : want)
          for (double& v : row) {
            if (seq == 0) v = v > mn + 0.1 ? v - 0.5 + mn + 0.1 : 0.0;
            else v = v > 0 ? v - 0.5 + 0.005 * mx : 0.0;
          }
        input += step_shoot_test::DeliverCaseLine(b, seq == 0 ? 1 : 2, 1, want);
        std::set<std::string> allowed;
        if (!c.inter && seq > 0) allowed.insert("open pair outside X jaws");
        if (!c.inter && seq > 0) {
          // A pair beyond an X jaw is the neighbour rule's and reaches past the jaw by at most
          // the minimum gap.
          const TIMRTSequence& q = *b.IMRTSequence;
          const double m = b.MLeaf->MLC->MinMezera;
          for (int32_t k = 0; k < q.PocetSeg; ++k)
            for (int32_t i = 0; i < b.MLeaf->MLC->NumberOfLeafs; ++i) {
              const double b0 = q.TMLK[size_t(k)].banks[0][size_t(i)], b1 = q.TMLK[size_t(k)].banks[1][size_t(i)];
              if (b0 + b1 <= m + 1e-9) continue;
              const TRozmeryPole& r = q.Kolimace[size_t(k)].Rozmer;
              EXPECT_LE(std::max(b0 - r.X1, b1 - r.X2), m + 1e-9) << "control point " << k << ", pair " << i;
            }
        }
        cases.push_back({name, seq, c.inter, allowed});
      }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::istringstream out(step_shoot_test::RunPython(step_shoot_test::kDeliverScript, input, dir.path()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const step_shoot_test::DeliverResult r = step_shoot_test::ParseDeliverLine(line);
    EXPECT_GE(r.segments, 2) << line;
    ASSERT_FALSE(r.kinds.empty()) << line;
    if (r.faults != 0) {
      // Every fault kind found must be one the case allows.
      for (const char* kind : {"travel", "limit", "reach", "crossing or below minimum gap",
                                      "open pair outside Y jaws", "open pair outside X jaws", "overlap"})
        EXPECT_TRUE(!Contains(r.kinds, "'" + std::string(kind) + "'") || c.allowed.count(kind)) << kind << ": " << line;
    }
    if (c.sequencer == 0 && c.bounded) {
      EXPECT_LE(r.any, 1e-4) << line;
    } else if (c.bounded) {
      EXPECT_LE(r.any, 1.0 + 1e-6) << line;
      EXPECT_LE(r.mean, 0.6) << line;
    }
    std::cout << "[ dynamic  ] " << c.name << ": " << r.segments << " control points, largest deviation " << r.any
              << ", mean " << r.mean << "\n";
  }
}

// --- Loading a control point ---

TEST(BeamSlidingWindowLoad, ControlPointPastTheEndLoadsTheFirst) {
  Linac l = Dyn();
  TBeam& b = *l.beam;
  b.FluencniMapa = Map40([](double x, double y) { return Terrace(x, y, 0, 0, 50); });
  ASSERT_TRUE(b.IMRTSequencerSlidingWindowII(1, false));
  const TIMRTSequence& q = *b.IMRTSequence;
  for (int32_t no : {1, q.PocetSeg, q.PocetSeg + 3}) {
    SCOPED_TRACE(no);
    int32_t sq = no;
    b.PosunLamelyNaDalsiSequenci(sq);
    const int32_t want = no >= q.PocetSeg ? 0 : no;
    EXPECT_EQ(sq, want);
    EXPECT_EQ(b.MLeaf->TMLK.banks[0], q.TMLK[size_t(want)].banks[0]);
    EXPECT_EQ(b.MLeaf->TMLK.banks[1], q.TMLK[size_t(want)].banks[1]);
    EXPECT_EQ(b.Kolimace.Rozmer.X1, q.Kolimace[size_t(want)].Rozmer.X1);
    EXPECT_EQ(b.Kolimace.Rozmer.Y2, q.Kolimace[size_t(want)].Rozmer.Y2);
  }
}

// --- Arc control points at a fixed step ---

TEST(BeamSlidingWindowArc, ControlPointsEveryStepEndingAtTheEndAngle) {
  constexpr double d = std::numbers::pi / 180;
  struct Case {
    double from, to;
    int32_t dir, step;
    std::vector<double> want;  // degrees
  } cases[] = {
      {0, 30, 1, 10, {0, 10, 20, 30}},
      {0, 25, 1, 10, {0, 10, 20, 25}},
      {0, 22, 1, 10, {0, 10, 22}},
      {180, 200, 1, 10, {180, 190, 200}},  // starts from -180
      {30, 0, -1, 10, {30, 20, 10, 0}},
      {30, 0, 0, 10, {30, 20, 10, 0}},     // any direction but clockwise runs counter-clockwise
      {30, 0, 1, 10, {}},                  // through 180: a whole step or more beyond the end
      {5, 0, 1, 10, {0}},                  // less than a step beyond: one point at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " dir " << c.dir);
    Linac l = Dyn();
    TBeam& b = *l.beam;
    b.Uhel.PocG = c.from * d;
    b.Uhel.KoncG = c.to * d;
    b.Uhel.SmerKyvu = c.dir;
    b.VytvoreniDynArcSegmentu(c.step);
    ASSERT_NE(b.IMRTSequence, nullptr);
    const TIMRTSequence& q = *b.IMRTSequence;
    EXPECT_TRUE(q.Dynamicky);
    ASSERT_EQ(size_t(q.PocetSeg), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_NEAR(q.Gantry[k] / d, c.want[k], 1e-3);
      EXPECT_EQ(q.TMLK[k].banks[0].size(), b.MLeaf->TMLK.banks[0].size());
      EXPECT_EQ(q.WSegs[k], 0.0f);
    }
  }
}

// --- The beam's leaf set from its sequence ---

TEST(BeamSlidingWindowEnvelope, BanksAreTheWidestOpenSegmentsAndClosedPairsCentre) {
  Linac l = Dyn();
  TBeam& b = *l.beam;
  const int32_t n = b.MLeaf->MLC->NumberOfLeafs;
  b.IMRTSequence = std::make_unique<TIMRTSequence>(true);
  PTMLK a, c;
  a.banks[0].assign(size_t(n), -2.5);
  a.banks[1].assign(size_t(n), 2.5);  // all closed at the minimum gap
  c = a;
  a.banks[0][10] = 30;
  a.banks[1][10] = -10;  // open 20 mm, left of the axis
  c.banks[0][10] = -20;
  c.banks[1][10] = 40;   // open 20 mm, right of the axis
  c.banks[0][11] = 50;
  c.banks[1][11] = 60;
  b.IMRTSequence->AddSegment(b.Kolimace, a, 0, 1, 0, 0, 0, 0);
  b.IMRTSequence->AddSegment(b.Kolimace, c, 0, 1, 0, 0, 0, 0);
  const double y1 = b.Kolimace.Rozmer.Y1, y2 = b.Kolimace.Rozmer.Y2;
  b.MLCzIMRTSekvence();
  const PTMLK& e = b.MLeaf->TMLK;
  EXPECT_EQ(e.banks[0][10], 30);
  EXPECT_EQ(e.banks[1][10], 40);
  EXPECT_EQ(e.banks[0][11], 50);
  EXPECT_EQ(e.banks[1][11], 60);
  EXPECT_EQ(e.banks[0][0], 2.5);
  EXPECT_EQ(e.banks[1][0], 2.5);
  EXPECT_EQ(b.Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(b.Kolimace.Rozmer.X2, 60);
  EXPECT_EQ(b.Kolimace.Rozmer.Y1, y1);
  EXPECT_EQ(b.Kolimace.Rozmer.Y2, y2);
}

TEST(BeamSlidingWindowEnvelope, FailureKeepsTheBeamsLeafSet) {
  Linac l = Dyn();
  TBeam& b = *l.beam;
  b.IMRTSequence = std::make_unique<TIMRTSequence>(true);
  PTMLK shortBanks;
  shortBanks.banks[0].assign(3, 10);
  shortBanks.banks[1].assign(3, 10);
  b.IMRTSequence->AddSegment(b.Kolimace, shortBanks, 0, 1, 0, 0, 0, 0);
  const TMLeaf* before = b.MLeaf.get();
  const QByteArray record = record_test::SaveBytes(*b.MLeaf);
  const PTMLK banks = b.MLeaf->TMLK;
  const TKolimace jaws = b.Kolimace;
  error_output::Capture cap;
  b.MLCzIMRTSekvence();
  EXPECT_EQ(cap.count(), 1);
  EXPECT_TRUE(Contains(cap.line(0), "class: TBeam, method: MLCzIMRTSekvence; error: "));
  EXPECT_EQ(b.MLeaf.get(), before);
  EXPECT_EQ(record_test::SaveBytes(*b.MLeaf), record);
  EXPECT_EQ(b.MLeaf->TMLK.banks[0], banks.banks[0]);
  EXPECT_EQ(b.MLeaf->TMLK.banks[1], banks.banks[1]);
  EXPECT_EQ(b.Kolimace.Rozmer.X1, jaws.Rozmer.X1);
}

}  // namespace
