// The adjustment before locking and after unlocking: leaf pairs under the jaws closed next to the
// opening (fixed gap, the minimum gap, or a sliding window's own gaps), the travel limit with and
// without a carriage, and the jaws along the leaves with and without a back-up jaw, on MLCs whose
// leaves travel along X and along Y.
// CTest label: services
#include "core/error_output.h"
#include "plan/tests/plan_mlc_beams_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using beams_lock_test::Approved;

class PlanServicesLock : public beams_lock_test::PlanFixture {
 protected:
  // The first and last pair whose band crosses the open interval (-a, a) across the leaves, for
  // n pairs of width w centred on the axis.
  static std::pair<int32_t, int32_t> OpenPairs(int32_t n, double w, double a) {
    int32_t first = -1, last = -1;
    for (int32_t k = 0; k < n; ++k) {
      const double lower = (k - n / 2) * w, upper = lower + w;
      if (upper > -a && lower < a) {
        if (first < 0) first = k;
        last = k;
      }
    }
    return {first, last};
  }
  static double Centre(const PTMLK& m, int32_t k) { return (m.banks[1][size_t(k)] - m.banks[0][size_t(k)]) / 2; }
  static double GapOf(const PTMLK& m, int32_t k) { return m.banks[0][size_t(k)] + m.banks[1][size_t(k)]; }

  // Pairs under the jaws must have the gap and lie centred on their side's reference pair; the
  // others must be as they were.
  static void ExpectClosed(const PTMLK& m, const PTMLK& before, int32_t first, int32_t last, double gap1, double gap2) {
    const int32_t n = int32_t(m.banks[0].size());
    for (int32_t k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      if (k >= first && k <= last) {
        EXPECT_EQ(m.banks[0][size_t(k)], before.banks[0][size_t(k)]);
        EXPECT_EQ(m.banks[1][size_t(k)], before.banks[1][size_t(k)]);
      } else {
        const int32_t ref = k < first ? first : last;
        EXPECT_NEAR(GapOf(m, k), k < first ? gap1 : gap2, 1e-12);
        EXPECT_NEAR(Centre(m, k), Centre(before, ref), 1e-12);
      }
    }
  }

  // Irregular open pairs, and pairs under the jaws left anywhere.
  static void Scatter(PTMLK& m, double shift = 0) {
    for (size_t k = 0; k < m.banks[0].size(); ++k) {
      m.banks[0][k] = 10 + 0.5 * double(k) + shift;
      m.banks[1][k] = 40 - 0.25 * double(k) - shift;
    }
  }
};

struct AxisCase {
  const char* name;
  std::unique_ptr<TXOzarovac> (*machine)();
  const char* unit;
  double width;
  bool alongX;
  double halfMaxPole;  // half the unit's largest field along the leaves
};

const AxisCase kAxes[] = {
    {"Ostrel HD, leaves along X", &default_linacs::OstrelHD, "X06", 5.0, true, 200},
    {"Calvaro, leaves along Y", &default_linacs::Calvaro, "X07 FFF", 7.175, false, 110},
};

// 80 pairs, pairs under the jaws closed to 5 mm when locking and to the 1 mm minimum gap when
// unlocking; the jaws along the leaves go to half the largest field, or back to the opening.
TEST_F(PlanServicesLock, StaticBeamOnEightyPairsOfBothTravelAxes) {
  for (const AxisCase& a : kAxes) {
    for (bool lock : {true, false}) {
      SCOPED_TRACE(std::string(a.name) + (lock ? ", locked" : ", unlocked"));
      auto machine = Approved(a.machine());
      machine->MLC->MinMezera = 1;
      machine->MLC->VzdPodClonou = 5;
      TOzarovaciPlan& p = NewPlan(*machine);
      TBeam& b = AddBeam(p, 1, a.unit);
      // Across the leaves +-50 mm; along them 60 and 70 mm.
      b.Kolimace.Rozmer = a.alongX ? TRozmeryPole{60, 70, 50, 50} : TRozmeryPole{50, 50, 60, 70};
      Scatter(b.MLeaf->TMLK);
      const PTMLK before = b.MLeaf->TMLK;
      const auto [first, last] = OpenPairs(80, a.width, 50);
      if (a.alongX) {
        ASSERT_EQ(first, 30);
        ASSERT_EQ(last, 49);
      }

      error_output::Capture lines;
      p.UpravaPlanuPredZamcenim_Odemcenim(lock);
      EXPECT_EQ(lines.count(), 0) << lines.all();
      const double gap = lock ? 5 : 1;
      ExpectClosed(b.MLeaf->TMLK, before, first, last, gap, gap);

      const TRozmeryPole& r = b.RozmeryPole_p();
      const double across1 = a.alongX ? r.Y1 : r.X1, across2 = a.alongX ? r.Y2 : r.X2;
      const double along1 = a.alongX ? r.X1 : r.Y1, along2 = a.alongX ? r.X2 : r.Y2;
      EXPECT_EQ(across1, 50);
      EXPECT_EQ(across2, 50);
      if (lock) {
        EXPECT_EQ(along1, a.halfMaxPole);
        EXPECT_EQ(along2, a.halfMaxPole);
      } else {
        // Back to the widest open pair on each side.
        double b0 = -1e9, b1 = -1e9;
        for (int32_t k = first; k <= last; ++k) {
          b0 = std::max(b0, before.banks[0][size_t(k)]);
          b1 = std::max(b1, before.banks[1][size_t(k)]);
        }
        EXPECT_EQ(along1, b0);
        EXPECT_EQ(along2, b1);
      }
    }
  }
}

// Segments: a sliding window closes each segment's pairs under the jaws to the gap of that
// segment's nearest open pair; a static sequence uses the fixed gap. Every segment's jaws along
// the leaves go to half the largest field.
TEST_F(PlanServicesLock, SegmentsOfASlidingWindowKeepTheGapsOfTheirOpenEdgePairs) {
  for (bool dynamic : {true, false}) {
    SCOPED_TRACE(dynamic ? "sliding window" : "static segments");
    auto machine = Approved(default_linacs::OstrelHD());  // pairs under the jaws: 20 mm
    TOzarovaciPlan& p = NewPlan(*machine, _IMRT);
    TBeam& b = AddBeam(p, 1);
    b.Kolimace.Rozmer = TRozmeryPole{60, 70, 50, 50};
    Scatter(b.MLeaf->TMLK);
    b.IMRTSequence = std::make_unique<TIMRTSequence>(dynamic);
    const TRozmeryPole segJaws[] = {{40, 30, 20, 30}, {55, 45, 60, 10}};
    for (int s = 0; s < 2; ++s) {
      PTMLK m = b.MLeaf->TMLK;
      Scatter(m, 3.0 * (s + 1));
      b.IMRTSequence->AddSegment(TKolimace{segJaws[s], 0}, m, 0, 1, 0, 0, 0, 0);
    }
    const PTMLK beamBefore = b.MLeaf->TMLK;
    const std::vector<PTMLK> segBefore = b.IMRTSequence->TMLK;

    p.UpravaPlanuPredZamcenim_Odemcenim(true);

    {
      SCOPED_TRACE("beam");
      const auto [first, last] = OpenPairs(80, 5, 50);
      const double g1 = dynamic ? GapOf(beamBefore, first) : 20, g2 = dynamic ? GapOf(beamBefore, last) : 20;
      ExpectClosed(b.MLeaf->TMLK, beamBefore, first, last, g1, g2);
    }
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      // Jaws Y1 and Y2 of the segment: rows from -Y1 to Y2 are open.
      int32_t first = -1, last = -1;
      for (int32_t k = 0; k < 80; ++k) {
        const double lower = (k - 40) * 5.0, upper = lower + 5;
        if (upper > -segJaws[s].Y1 && lower < segJaws[s].Y2) {
          if (first < 0) first = k;
          last = k;
        }
      }
      const PTMLK& was = segBefore[size_t(s)];
      const double g1 = dynamic ? GapOf(was, first) : 20, g2 = dynamic ? GapOf(was, last) : 20;
      if (dynamic) {
        EXPECT_NE(g1, g2) << "the two sides really differ";
      }
      ExpectClosed(b.IMRTSequence->TMLK[size_t(s)], was, first, last, g1, g2);
      EXPECT_EQ(b.IMRTSequence->Kolimace[size_t(s)].Rozmer.X1, 200);
      EXPECT_EQ(b.IMRTSequence->Kolimace[size_t(s)].Rozmer.X2, 200);
      EXPECT_EQ(b.IMRTSequence->Kolimace[size_t(s)].Rozmer.Y1, segJaws[s].Y1);
    }
  }
}

// Locking twice gives what locking once gave.
TEST_F(PlanServicesLock, LockingTwiceChangesNothingMore) {
  for (const AxisCase& a : kAxes) {
    SCOPED_TRACE(a.name);
    auto machine = Approved(a.machine());
    TOzarovaciPlan& p = NewPlan(*machine);
    TBeam& b = AddBeam(p, 1, a.unit);
    b.Kolimace.Rozmer = TRozmeryPole{40, 40, 40, 40};
    Scatter(b.MLeaf->TMLK);
    b.IMRTSequence = std::make_unique<TIMRTSequence>(true);
    for (int s = 0; s < 3; ++s) {
      PTMLK m = b.MLeaf->TMLK;
      Scatter(m, s);
      b.IMRTSequence->AddSegment(TKolimace{{30, 30, 20.0 + 5 * s, 25}, 0}, m, 0, 1, 0, 0, 0, 0);
    }
    p.UpravaPlanuPredZamcenim_Odemcenim(true);
    const PTMLK once = b.MLeaf->TMLK;
    const std::vector<PTMLK> segOnce = b.IMRTSequence->TMLK;
    const TRozmeryPole jawsOnce = b.RozmeryPole_p();
    p.UpravaPlanuPredZamcenim_Odemcenim(true);
    EXPECT_EQ(b.MLeaf->TMLK.banks[0], once.banks[0]);
    EXPECT_EQ(b.MLeaf->TMLK.banks[1], once.banks[1]);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(b.IMRTSequence->TMLK[size_t(s)].banks[0], segOnce[size_t(s)].banks[0]);
      EXPECT_EQ(b.IMRTSequence->TMLK[size_t(s)].banks[1], segOnce[size_t(s)].banks[1]);
    }
    EXPECT_EQ(b.RozmeryPole_p().X1, jawsOnce.X1);
    EXPECT_EQ(b.RozmeryPole_p().Y2, jawsOnce.Y2);
  }
}

// A pair whose closed position would leave bank 2 below its travel limit (plus the carriage) is
// moved to the limit, keeping its gap.
TEST_F(PlanServicesLock, ClosedPairsStopAtTheTravelLimitShiftedByTheCarriage) {
  struct Case {
    const char* name;
    bool carriage;
    double refBank1, refBank2;  // the open reference pair
    double bank1, bank2;        // a pair under the jaws afterwards
  };
  const Case cases[] = {
      // Carriage linac: limit -50 + carriage 10, gap 8.
      {"carriage, beyond the limit", true, 100, -60, 48, -40},
      {"carriage, within the limit", true, 10, 30, -6, 14},
      // Ostrel HD: limit -125, no carriage, gap 20.
      {"no carriage, beyond the limit", false, 200, -150, 145, -125},
      {"no carriage, within the limit", false, 20, 30, 5, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = Approved(c.carriage ? default_linacs::CarriageLinac() : default_linacs::OstrelHD());
    if (c.carriage) machine->MLC->VzdPodClonou = 8;
    TOzarovaciPlan& p = NewPlan(*machine);
    TBeam& b = AddBeam(p, 1);
    const int32_t n = machine->MLC->NumberOfLeafs;
    b.Kolimace.Rozmer = TRozmeryPole{50, 50, 10, 10};  // the two pairs either side of the axis open
    auto& m = b.MLeaf->TMLK;
    for (int32_t k = 0; k < n; ++k) {
      m.banks[0][size_t(k)] = c.refBank1;
      m.banks[1][size_t(k)] = c.refBank2;
    }
    b.MLeaf->PozVoz = TPoziceVoziku{0, 10};

    p.UpravaPlanuPredZamcenim_Odemcenim(true);
    for (int32_t k : {0, n / 2 - 3, n / 2 + 2, n - 1}) {
      SCOPED_TRACE(k);
      EXPECT_DOUBLE_EQ(m.banks[0][size_t(k)], c.bank1);
      EXPECT_DOUBLE_EQ(m.banks[1][size_t(k)], c.bank2);
    }
    EXPECT_EQ(m.banks[0][size_t(n / 2)], c.refBank1) << "open pairs stay";
  }
}

// Leaves are closed only when the gap under the jaws exceeds the minimum gap rounded to whole
// millimetres (halves to even), or the beam has segments.
TEST_F(PlanServicesLock, TheRoundedMinimumGapDecidesWhetherLeavesAreClosed) {
  struct Case {
    double carriageX1;  // makes the minimum gap carriageX1 + 10 - 100 on the carriage linac
    bool closes;
  };
  const Case cases[] = {{95.4, true}, {95.5, false}, {95.6, false}, {94.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carriageX1);
    auto machine = Approved(default_linacs::CarriageLinac());
    machine->MLC->VzdPodClonou = 6;
    machine->MLC->MinMezera = 1;
    TOzarovaciPlan& p = NewPlan(*machine);
    TBeam& b = AddBeam(p, 1);
    b.Kolimace.Rozmer = TRozmeryPole{50, 50, 50, 50};
    b.MLeaf->PozVoz = TPoziceVoziku{c.carriageX1, 10};
    Scatter(b.MLeaf->TMLK);
    const PTMLK before = b.MLeaf->TMLK;
    p.UpravaPlanuPredZamcenim_Odemcenim(true);
    EXPECT_EQ(std::fabs(GapOf(b.MLeaf->TMLK, 0) - 6) < 1e-12, c.closes);
    EXPECT_EQ(b.MLeaf->TMLK.banks[0][0] == before.banks[0][0], !c.closes);
  }
}

// Back-up jaw under the leaves: on locking the jaws along the leaves are kept within the unit's
// reach across the axis, on unlocking they follow the leaves; both only when the MLC reaches
// further than the jaws by at least 0.01 mm.
TEST_F(PlanServicesLock, BackUpJawFollowsTheReachOnlyWhenTheMlcExtendsIt) {
  struct Case {
    const char* name;
    double presah;  // the unit's reach across the axis along X; the MLC reaches 125
    bool lock;
    double x1, x2;  // afterwards, from X1 = -130 and X2 = 40
  };
  const Case cases[] = {
      {"reach 20", 20, true, -20, 40},
      {"reach 124.98: 0.02 mm less than the MLC", 124.98, true, -124.98, 40},
      {"reach 124.995: within 0.01 mm", 124.995, true, -130, 40},
      {"reach 125: the same", 125, true, -130, 40},
      {"unlocked, reach 125", 125, false, -130, 40},
      {"unlocked, reach 20: jaws from the leaves", 20, false, 33, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = Approved(default_linacs::Talvex());  // 40 pairs of 10 mm, back-up jaw
    machine->Svazek(0)->Presah = TPointR{c.presah, 0};
    TOzarovaciPlan& p = NewPlan(*machine);
    TBeam& b = AddBeam(p, 1);
    b.Kolimace.Rozmer = TRozmeryPole{-130, 40, 50, 50};
    auto& m = b.MLeaf->TMLK;
    for (size_t k = 0; k < 40; ++k) {
      m.banks[0][k] = 15 + (k == 17 ? 18 : 0);  // the widest open pair on bank 1: 33
      m.banks[1][k] = 20 + (k == 22 ? 17 : 0);  // on bank 2: 37
    }
    b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
    b.IMRTSequence->AddSegment(b.Kolimace, m, 0, 1, 0, 0, 0, 0);

    p.UpravaPlanuPredZamcenim_Odemcenim(c.lock);
    for (const TRozmeryPole* r : {&b.Kolimace.Rozmer, &b.IMRTSequence->Kolimace[0].Rozmer}) {
      EXPECT_DOUBLE_EQ(r->X1, c.x1);
      EXPECT_DOUBLE_EQ(r->X2, c.x2);
      EXPECT_EQ(r->Y1, 50) << "the jaws across the leaves stay";
      EXPECT_EQ(r->Y2, 50);
    }
  }
}

TEST_F(PlanServicesLock, NoPairInsideTheJawsLeavesTheLeaves) {
  auto machine = Approved(default_linacs::OstrelHD());
  TOzarovaciPlan& p = NewPlan(*machine);
  TBeam& b = AddBeam(p, 1);
  b.Kolimace.Rozmer = TRozmeryPole{50, 50, -10, 10};  // closed across the leaves
  Scatter(b.MLeaf->TMLK);
  const PTMLK before = b.MLeaf->TMLK;
  error_output::Capture lines;
  p.UpravaPlanuPredZamcenim_Odemcenim(true);
  EXPECT_EQ(lines.count(), 0);
  EXPECT_EQ(b.MLeaf->TMLK.banks[0], before.banks[0]);
  EXPECT_EQ(b.MLeaf->TMLK.banks[1], before.banks[1]);
  EXPECT_EQ(b.RozmeryPole_p().X1, 200) << "the jaws are still adjusted";
}

TEST_F(PlanServicesLock, AFailureStopsTheAdjustmentAndLeavesTheRemainingBeams) {
  auto machine = Approved(default_linacs::OstrelHD());
  TOzarovaciPlan& p = NewPlan(*machine);
  TBeam& done = AddBeam(p, 1);
  TBeam& noUnit = AddBeam(p, 2);
  TBeam& left = AddBeam(p, 3);
  noUnit.OzrJed = nullptr;
  for (TBeam* b : {&done, &noUnit, &left}) {
    b->Kolimace.Rozmer = TRozmeryPole{50, 50, 50, 50};
    Scatter(b->MLeaf->TMLK);
  }
  const PTMLK before = left.MLeaf->TMLK;
  error_output::Capture lines;
  p.UpravaPlanuPredZamcenim_Odemcenim(true);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).rfind("Unit: XOzarPlan, procedure TOzarovaciPlan.UpravaPlanuPredZamcenim_Odemcenim; error: ", 0),
            0u)
      << lines.line(0);
  EXPECT_NEAR(GapOf(done.MLeaf->TMLK, 0), 20, 1e-12);
  EXPECT_EQ(done.RozmeryPole_p().X1, 200);
  EXPECT_EQ(left.MLeaf->TMLK.banks[0], before.banks[0]);
  EXPECT_EQ(left.RozmeryPole_p().X1, 50);
}

}  // namespace
