// CTest label: sequences

#include "core/desktop.h"
#include "core/error_output.h"
#include "machines/segment_sequence.h"
#include "machines/tests/machines_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// This is radians per degree: gantry angles are stored in radians, while the tests state them in
// degrees.
constexpr double kDeg = std::numbers::pi / 180;

// This gives the raw bytes of a single-precision value in host byte order, for the Single fields
// of hand-written records.
QByteArray F32(float v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof v); }

// It builds the leaf positions of one segment, bank 0 and bank 1.
PTMLK Banks(std::vector<double> b1, std::vector<double> b2) {
  PTMLK p;
  p.banks[0] = std::move(b1);
  p.banks[1] = std::move(b2);
  return p;
}

// Jaws whose X1 names the segment, so that tests can follow segments as they move.
TKolimace Named(int id) { return TKolimace{TRozmeryPole{double(id), 0, 0, 0}, 0}; }

// It reads back each segment's X1, the id that Named gave it, in the current order.
std::vector<int> Ids(const TIMRTSequence& q) {
  std::vector<int> ids;
  for (const TKolimace& k : q.Kolimace) ids.push_back(int(k.Rozmer.X1));
  return ids;
}

// One segment per MU, with the given weights and areas (1 and 0 when not given).
TIMRTSequence Sequence(bool dynamic, const std::vector<float>& mus, const std::vector<float>& weights = {},
                       const std::vector<double>& areas = {}) {
  // Segment k gets leaf position k in both banks, gantry 0 and unset carriage positions, so tests
  // can also follow segments by their leaves.
  TIMRTSequence q(dynamic);
  for (size_t k = 0; k < mus.size(); ++k) {
    q.AddSegment(Named(int(k)), Banks({double(k)}, {double(k)}), 0, k < weights.size() ? weights[k] : 1,
                 k < areas.size() ? areas[k] : 0, mus[k], kCarriageUnset, kCarriageUnset);
  }
  return q;
}

TEST(SegmentSequence, AddingSegmentsKeepsEveryArrayInStep) {
  TIMRTSequence q(true);
  EXPECT_EQ(q.ObjType, 0);
  EXPECT_FALSE(q.inicializovan);
  EXPECT_TRUE(q.Dynamicky);
  const TKolimace jaws{TRozmeryPole{50, 40, 30, 20}, 0.25};
  // AddSegment takes the jaws, banks, gantry, weight, area, MU and the two carriage positions, and
  // returns the new segment count.
  EXPECT_EQ(q.AddSegment(jaws, Banks({1, 2}, {3, 4}), 0.1f, 0.3, 1234.5, 12.3, -7, 8), 1);
  EXPECT_EQ(q.PocetSeg, 1);
  EXPECT_EQ(q.TMLK[0].banks[1], (std::vector<double>{3, 4}));
  EXPECT_EQ(q.Kolimace[0].Rozmer.Y1, 30);
  EXPECT_EQ(q.Kolimace[0].Uhel, 0.25);
  EXPECT_EQ(q.MUs[0], 12.3f);  // Single precision
  EXPECT_EQ(q.WSegs[0], 0.3f);
  EXPECT_EQ(q.SegsArea[0], 1234.5);
  EXPECT_EQ(q.Gantry[0], 0.1f);
  EXPECT_EQ(q.PozVoz[0].X1, -7);
  EXPECT_EQ(q.PozVoz[0].X2, 8);
  // AddSegment does not grow FMS.
  EXPECT_TRUE(q.FMS.empty());

  // Arrays that were left empty get zeros for the earlier segments.
  TIMRTSequence loaded(false);
  // A loaded sequence can have Gantry, SegsArea, TMLK and PozVoz shorter than PocetSeg. AddSegment
  // pads them for the earlier segments before appending the new one.
  loaded.PocetSeg = 2;
  loaded.Kolimace.resize(2);
  loaded.MUs = {5, 6};
  loaded.WSegs = {0.5f, 0.5f};
  EXPECT_EQ(loaded.AddSegment(jaws, Banks({1}, {1}), 0.5f, 1, 10, 7, 1, 2), 3);
  EXPECT_EQ(loaded.Gantry, (std::vector<float>{0, 0, 0.5f}));
  EXPECT_EQ(loaded.SegsArea, (std::vector<double>{0, 0, 10}));
  EXPECT_EQ(loaded.TMLK.size(), 3u);
  // Padded segments get empty banks rather than leaf positions.
  EXPECT_TRUE(loaded.TMLK[0].banks[0].empty());
  EXPECT_EQ(loaded.PozVoz[1].X1, 0);
  EXPECT_EQ(loaded.MUs, (std::vector<float>{5, 6, 7}));
}

TEST(SegmentSequence, SegmentsOwnTheirLeafBanks) {
  TIMRTSequence q(false);
  PTMLK caller = Banks({10, 20}, {30, 40});
  // The banks are copied, so later changes to the caller's object do not reach the segment.
  q.AddSegment(Named(0), caller, 0, 0, 0, 0, kCarriageUnset, kCarriageUnset);
  caller.banks[0][0] = -1;
  caller.banks[1].push_back(99);
  EXPECT_EQ(q.TMLK[0].banks[0], (std::vector<double>{10, 20}));
  EXPECT_EQ(q.TMLK[0].banks[1], (std::vector<double>{30, 40}));

  // A segment's own banks handed back to AddSegment are copied before the arrays grow.
  q.AddSegment(Named(1), q.TMLK[0], 0, 0, 0, 0, kCarriageUnset, kCarriageUnset);
  EXPECT_EQ(q.TMLK[1].banks[0], (std::vector<double>{10, 20}));

  // The copied segment gets its own banks, so the writes to segments 0 and 2 below leave the other
  // one and segment 1 unchanged.
  ASSERT_TRUE(q.CopyAndAddSegment(0));
  q.TMLK[0].banks[0][1] = 21;
  q.TMLK[2].banks[1][0] = 31;
  EXPECT_EQ(q.TMLK[2].banks[0], (std::vector<double>{10, 20}));
  EXPECT_EQ(q.TMLK[0].banks[1], (std::vector<double>{30, 40}));
  EXPECT_EQ(q.TMLK[1].banks[0], (std::vector<double>{10, 20}));
}

TEST(SegmentSequence, CopyingASegment) {
  TIMRTSequence q(false);
  q.AddSegment(TKolimace{TRozmeryPole{1, 2, 3, 4}, 0.5}, Banks({1}, {2}), 0.7f, 0.4, 250, 33, 5, 6);
  q.AddSegment(Named(9), Banks({3}, {4}), 0.9f, 0.6, 100, 44, 7, 8);
  // Indices outside 0..PocetSeg-1 are refused with false and leave every array at its length.
  for (int bad : {-1, 2}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(q.CopyAndAddSegment(bad));
    EXPECT_EQ(q.PocetSeg, 2);
    EXPECT_EQ(q.MUs.size(), 2u);
    EXPECT_EQ(q.TMLK.size(), 2u);
  }
  // The copy is appended at the end with every field of segment 0.
  ASSERT_TRUE(q.CopyAndAddSegment(0));
  EXPECT_EQ(q.PocetSeg, 3);
  EXPECT_EQ(q.Kolimace[2].Rozmer.X2, 2);
  EXPECT_EQ(q.Kolimace[2].Uhel, 0.5);
  EXPECT_EQ(q.MUs[2], 33);
  EXPECT_EQ(q.WSegs[2], 0.4f);
  EXPECT_EQ(q.SegsArea[2], 250);
  EXPECT_EQ(q.Gantry[2], 0.7f);
  EXPECT_EQ(q.PozVoz[2].X2, 6);
  EXPECT_EQ(q.TMLK[2].banks[1], std::vector<double>{2});
}

TEST(SegmentSequence, DeletingSegments) {
  TIMRTSequence q = Sequence(false, {10, 20, 30}, {0.1f, 0.2f, 0.3f}, {100, 200, 300});
  q.WSegsPredchozi = {1, 2, 3};
  q.Gantry = {0.1f, 0.2f, 0.3f};
  // Out-of-range indices leave the sequence alone and return the unchanged count 3.
  for (int bad : {-1, 3}) EXPECT_EQ(q.DelSegment(bad), 3);
  EXPECT_EQ(Ids(q), (std::vector<int>{0, 1, 2}));
  // Removing segment 1 drops its entry from every array, including WSegsPredchozi and Gantry.
  EXPECT_EQ(q.DelSegment(1), 2);
  EXPECT_EQ(Ids(q), (std::vector<int>{0, 2}));
  EXPECT_EQ(q.MUs, (std::vector<float>{10, 30}));
  EXPECT_EQ(q.WSegs, (std::vector<float>{0.1f, 0.3f}));
  EXPECT_EQ(q.SegsArea, (std::vector<double>{100, 300}));
  EXPECT_EQ(q.WSegsPredchozi, (std::vector<float>{1, 3}));
  EXPECT_EQ(q.Gantry, (std::vector<float>{0.1f, 0.3f}));
  EXPECT_EQ(q.TMLK[1].banks[0], std::vector<double>{2});
  EXPECT_EQ(q.PozVoz.size(), 2u);

  TIMRTSequence noAreas = Sequence(false, {1, 2, 3});
  // The cleared SegsArea is padded to the segment count before the removal, which leaves two
  // zeros. Empty Gantry and PozVoz stay empty.
  noAreas.SegsArea.clear();
  noAreas.Gantry.clear();
  noAreas.PozVoz.clear();
  noAreas.DelSegment(0);
  EXPECT_EQ(noAreas.SegsArea, (std::vector<double>{0, 0}));
  EXPECT_TRUE(noAreas.Gantry.empty());
  EXPECT_TRUE(noAreas.PozVoz.empty());
  EXPECT_TRUE(noAreas.WSegsPredchozi.empty());

  TIMRTSequence one = Sequence(true, {5});
  // Deleting the only segment returns 0 and leaves every array empty.
  EXPECT_EQ(one.DelSegment(0), 0);
  EXPECT_TRUE(one.TMLK.empty() && one.Kolimace.empty() && one.MUs.empty() && one.WSegs.empty());
  EXPECT_TRUE(one.SegsArea.empty() && one.Gantry.empty() && one.PozVoz.empty());
}

TEST(SegmentSequence, SwappingAndReversingSegments) {
  TIMRTSequence q = Sequence(false, {10, 20, 30}, {0.1f, 0.2f, 0.3f}, {100, 200, 300});
  q.Gantry = {1, 2, 3};
  // Any index outside 0..2 makes ChangeSegments return false without moving anything.
  for (auto [i, j] : {std::pair{0, 3}, std::pair{-1, 1}, std::pair{1, 3}}) {
    EXPECT_FALSE(q.ChangeSegments(i, j));
  }
  EXPECT_EQ(Ids(q), (std::vector<int>{0, 1, 2}));
  // A swap exchanges the entries of every array, and an empty WSegsPredchozi stays empty.
  ASSERT_TRUE(q.ChangeSegments(0, 1));
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(q.MUs, (std::vector<float>{20, 10, 30}));
  EXPECT_EQ(q.WSegs, (std::vector<float>{0.2f, 0.1f, 0.3f}));
  EXPECT_EQ(q.SegsArea, (std::vector<double>{200, 100, 300}));
  EXPECT_EQ(q.Gantry, (std::vector<float>{2, 1, 3}));
  EXPECT_EQ(q.TMLK[0].banks[1], std::vector<double>{1});
  EXPECT_TRUE(q.WSegsPredchozi.empty());

  struct Case { int count; std::vector<int> reversed; } cases[] = {
      {0, {}}, {1, {0}}, {3, {2, 1, 0}}, {4, {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The counts 0, 1, 3 and 4 cover the empty, single, odd and even cases of the reversal.
    TIMRTSequence r = Sequence(true, std::vector<float>(size_t(c.count), 1.0f));
    r.ObratitPoradiSegmentu();
    EXPECT_EQ(Ids(r), c.reversed);
  }
}

TEST(SegmentSequence, LeafRoundingAndJawsFromLeaves) {
  TIMRTSequence q(false);
  q.AddSegment(TKolimace{TRozmeryPole{0, 0, 7, 8}, 0.3}, Banks({2.5, 3.5, -2.5, 0.49}, {-7.5, 1.6, 0, 0}), 0, 0, 0, 0,
               kCarriageUnset, kCarriageUnset);
  // X1 becomes the largest bank 0 position (3.5) and X2 the largest bank 1 position (1.6). Y and
  // the angle are kept.
  q.RozPoli_Z_Listku();
  EXPECT_EQ(q.Kolimace[0].Rozmer.X1, 3.5);
  EXPECT_EQ(q.Kolimace[0].Rozmer.X2, 1.6);
  EXPECT_EQ(q.Kolimace[0].Rozmer.Y1, 7);
  EXPECT_EQ(q.Kolimace[0].Uhel, 0.3);
  // Halves go to the even neighbour: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2, -7.5 -> -8. Other values go
  // to the nearest integer: 0.49 -> 0, 1.6 -> 2.
  q.RoundTMLK();
  EXPECT_EQ(q.TMLK[0].banks[0], (std::vector<double>{2, 4, -2, 0}));
  EXPECT_EQ(q.TMLK[0].banks[1], (std::vector<double>{-8, 2, 0, 0}));
}

TEST(SegmentSequence, MonitorUnitsFromWeights) {
  TIMRTSequence dyn = Sequence(true, {9, 9, 9}, {0.3f, 0.5f, 0.2f});
  // SetMU gives each dynamic segment weight x 100, except that the starting segment gets 0: 0.5 ->
  // 50 and 0.2 -> 20. DoseMU stays 0.
  dyn.SetMU(100);
  EXPECT_EQ(dyn.MUs, (std::vector<float>{0, 50, 20}));
  EXPECT_EQ(dyn.DoseMU, 0);
  // SetVMU gives the same MUs and also stores 100 as DoseMU.
  dyn.SetVMU(100);
  EXPECT_EQ(dyn.MUs, (std::vector<float>{0, 50, 20}));
  EXPECT_EQ(dyn.DoseMU_p(), 100);
  // The total is 0 + 50 + 20 = 70, while the weights still add up to 1.
  EXPECT_DOUBLE_EQ(dyn.GetTotalMU(), 70);
  EXPECT_NEAR(dyn.GetTotalWSegs(), 1.0, 1e-7);

  TIMRTSequence stat = Sequence(false, {9, 9}, {0.25f, 0.75f});
  // In a static sequence every segment takes weight x dose: 0.25 x 80 = 20 and 0.75 x 80 = 60.
  stat.SetVMU(80);
  EXPECT_EQ(stat.MUs, (std::vector<float>{20, 60}));
  // setDoseMU_p changes DoseMU only and does not rescale the MUs.
  stat.setDoseMU_p(55);
  EXPECT_EQ(stat.DoseMU, 55);
  EXPECT_EQ(stat.MUs, (std::vector<float>{20, 60}));
  stat.ZeroMUs();
  EXPECT_EQ(stat.MUs, (std::vector<float>{0, 0}));
  EXPECT_EQ(stat.DoseMU, 0);

  // ZeroMUs(0.4) also resets the weights, with the dynamic starting segment at 0.
  dyn.ZeroMUs(0.4);
  EXPECT_EQ(dyn.MUs, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(dyn.WSegs, (std::vector<float>{0, 0.4f, 0.4f}));
  stat.ResetWSegs(0.5f);
  EXPECT_EQ(stat.WSegs, (std::vector<float>{0.5f, 0.5f}));

  TIMRTSequence none(false);
  none.MUs = {1, 2};
  none.DoseMU = 5;
  // With no weights, SetVMU empties MUs and still stores the dose.
  none.SetVMU(100);
  EXPECT_TRUE(none.MUs.empty());
  EXPECT_EQ(none.DoseMU, 100);
  none.ResetWSegs(1);
  EXPECT_TRUE(none.WSegs.empty());
  EXPECT_EQ(none.GetTotalMU(), 0);
}

TEST(SegmentSequence, CheckingMonitorUnitsAndWeights) {
  struct Case { bool dynamic; std::vector<float> weights, mus; bool ok; const char* what; } cases[] = {
      {false, {1, 0.5f}, {10, 0}, false, "weighted segment without MU"},
      {false, {1, 0}, {10, 0}, true, "unweighted segment without MU"},
      {true, {0.5f, 1}, {0, 10}, true, "the starting segment needs no MU"},
      {false, {0.5f, 1}, {0, 10}, false, "a static first segment does"},
      {false, {1}, {}, false, "no MUs"},
      {false, {1, 1}, {-1, 1}, false, "negative MU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIMRTSequence q(c.dynamic);
    q.WSegs = c.weights;
    q.MUs = c.mus;
    // A dynamic starting segment needs no MU. Otherwise a weighted segment needs an MU above zero,
    // an unweighted one may have 0, and an empty or negative MU fails.
    EXPECT_EQ(q.MUsOK(), c.ok);
  }
  struct Weights { std::vector<float> w; bool notZero; } weights[] = {
      {{}, false}, {{0, 0}, false}, {{0, 1e-6f}, false}, {{-1, 0}, false}, {{0, 2e-5f}, true}};
  for (const auto& c : weights) {
    TIMRTSequence q(false);
    q.WSegs = c.w;
    // The cases put the cut between 1e-6 and 2e-5: {0, 1e-6} counts as zero and {0, 2e-5} does
    // not. {-1, 0} is reported as zero as well.
    EXPECT_EQ(q.WSegNotZero(), c.notZero) << c.w.size();
  }
}

TEST(SegmentSequence, FindingSegmentsByMonitorUnits) {
  struct Case { std::vector<float> mus; double minMU; int above; } cases[] = {
      {{5, 5, 3}, 5, 0},   // none above 5 and the first is not below it
      {{2, 3}, 5, -1},     // none above 5 and the first is below it
      {{7, 6, 9, 6}, 5, 1},  // the first of equal smallest
      {{}, 5, -1},
  };
  for (const auto& c : cases) {
    TIMRTSequence q(false);
    q.MUs = c.mus;
    // This returns the smallest MU strictly above minMU. With none, it gives 0 when MUs[0] is not
    // below minMU and -1 otherwise. {7, 6, 9, 6} gives 1, the first of the equal 6s.
    EXPECT_EQ(q.GetMinMUindAboveMinMU(c.minMU), c.above) << c.mus.size();
  }
  struct MinCase { std::vector<float> mus; bool mimoSeg0; int index; } minCases[] = {
      {{4, 2, 2}, false, 1},
      {{0, 5, 3, 3}, false, 0},
      {{0, 5, 3, 3}, true, 2},   // the smallest above segment 0's MU
      {{2, 2, 2}, true, -1},     // nothing above it: none
      {{1, 0}, true, 1},
      {{}, false, -1},
  };
  for (const auto& c : minCases) {
    TIMRTSequence q(true);
    q.MUs = c.mus;
    // Without mimoSeg0 it returns the index of the smallest MU, the first of ties. With it,
    // segment 0 is never returned: {0, 5, 3, 3} gives 2, {2, 2, 2} none and {1, 0} gives 1.
    EXPECT_EQ(q.GetMinMUind(c.mimoSeg0), c.index) << c.mus.size() << c.mimoSeg0;
  }
}

TEST(SegmentSequence, SweptFieldAndLeafShapeOfAnInterval) {
  TIMRTSequence q(true);
  q.AddSegment(TKolimace{TRozmeryPole{10, 5, 8, 20}, 0}, Banks({10, -5, 0.2}, {-8, 6, 0.3}), 0, 0, 0, 0, 0, 0);
  q.AddSegment(TKolimace{TRozmeryPole{7, 9, 8, 3}, 0}, Banks({12, -7, 0.4}, {-11, 8, 0.1}), 0, 0, 0, 0, 0, 0);
  // The swept field of interval 1 takes the larger of each jaw over segments 0 and 1: X1 = max(10,
  // 7), X2 = max(5, 9), Y1 = 8, Y2 = max(20, 3).
  const TRozmeryPole f = q.VelPoleSW_seg(1);
  EXPECT_EQ(f.X1, 10);
  EXPECT_EQ(f.X2, 9);
  EXPECT_EQ(f.Y1, 8);
  EXPECT_EQ(f.Y2, 20);
  // Interval 0 has no earlier segment and comes back all zero.
  const TRozmeryPole none = q.VelPoleSW_seg(0);
  EXPECT_EQ(none.X1 + none.X2 + none.Y1 + none.Y2, 0);

  // Pair 0 opens wider than 1 mm before: the larger of each; pair 1 (gaps exactly 1) and pair 2
  // (nearly closed) keep the positions of segment 1.
  const PTMLK shape = q.TvarMLC_SWSg(1, 1.0);
  EXPECT_EQ(shape.banks[0], (std::vector<double>{12, -7, 0.4}));
  EXPECT_EQ(shape.banks[1], (std::vector<double>{-8, 8, 0.1}));
  // Interval 0 gives empty banks.
  const PTMLK empty = q.TvarMLC_SWSg(0, 1.0);
  EXPECT_TRUE(empty.banks[0].empty() && empty.banks[1].empty());
}

TEST(SegmentSequence, GantryRotationOfAnInterval) {
  struct Case { double from, to, expected; } cases[] = {
      {350, 10, 20}, {10, 350, -20}, {30, 50, 20}, {100, 80, -20}, {270, 0, 90}, {90, 180, 90},
      // The bounds 90 and 360 degrees belong to the quarters next to 0, also once stored in
      // single precision (which rounds both up).
      {360, 10, 10}, {10, 360, -10}, {350, 90, 100}, {90, 350, -100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    TIMRTSequence q(true);
    q.Gantry = {float(c.from * kDeg), float(c.to * kDeg)};
    // The result is the signed turn from Gantry[0] to Gantry[1], taken the short way: 350 to 10 is
    // +20 rather than -340, and 350 to 90 is +100.
    EXPECT_NEAR(q.UhlovySegment(1) / kDeg, c.expected, 1e-4);
  }
}

TEST(SegmentSequence, LargestSegmentArea) {
  struct Case { bool dynamic; std::vector<double> areas; double expected; } cases[] = {
      {false, {5, 9, 3}, 9}, {true, {50, 9, 3}, 9}, {false, {50}, 50}, {true, {50}, -1}, {false, {}, -1}};
  for (const auto& c : cases) {
    TIMRTSequence q(c.dynamic);
    q.SegsArea = c.areas;
    // The dynamic starting segment is left out: {50, 9, 3} gives 9, and a lone dynamic segment
    // gives -1, as does an empty list.
    EXPECT_EQ(q.MaxPlochaSeg(), c.expected) << c.areas.size();
  }
}

TEST(SegmentSequence, FirstArcStep) {
  struct Case { bool limited; std::vector<double> degrees; double expected; int beeps; } cases[] = {
      {true, {0, 0.5}, 30, 1},         {true, {0, 358}, 2, 0},          {true, {0, 61}, 30, 1},
      {true, {0, 60.0005}, 60.0005, 0}, {true, {10}, -1, 0},            {false, {0, 0.5}, 0.5, 0},
      {false, {730, -20}, 30, 0},      {false, {350, 10, 40}, 20, 0},   {false, {-370, 0}, 10, 0},
      {false, {0, 180}, 180, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees[0]);
    SCOPED_TRACE(c.degrees.back());
    TIMRTSequence q(true);
    for (double d : c.degrees) q.Gantry.push_back(float(d * kDeg));
    // Beeps are counted from before the call, so only those of this case are compared.
    const int before = QuietDesktop().beeps();
    // When limited, 0.5 and 61 are replaced by 30 with one beep, while 60.0005 is kept without
    // one. Angles wrap at 360 degrees: 0 to 358 is a step of 2, 730 to -20 one of 30 and -370 to 0
    // one of 10. A single angle gives -1.
    EXPECT_NEAR(q.Get1stArcStepSize(c.limited), c.expected, 1e-4);
    EXPECT_EQ(QuietDesktop().beeps() - before, c.beeps);
  }
  error_output::Capture errors;
  TIMRTSequence q(true);
  // Non-finite angles give -1 whether the step is limited or not, and each call writes one error
  // line.
  q.Gantry = {0, INFINITY};
  EXPECT_EQ(q.Get1stArcStepSize(true), -1);
  q.Gantry = {NAN, 0};
  EXPECT_EQ(q.Get1stArcStepSize(false), -1);
  ASSERT_EQ(errors.count(), 2);
  EXPECT_EQ(errors.line(1), "Form: TIMRTSequence, method: Get1stArcStepSize; Error: Gantry angle is not a finite number");
}

TEST(SegmentSequence, ClearingSegmentsByMonitorUnits) {
  struct Case { bool dynamic; std::vector<float> mus; float dmin; int minCount; std::vector<int> kept; } cases[] = {
      {false, {5, 1, 2, 8, 0.5f}, 3, 0, {0, 3}},
      {false, {5, 1, 2, 8, 0.5f}, 3, 3, {0, 3, 4}},   // stops at the minimum count
      {false, {5, 1, 2, 8, 0.5f}, 3, 5, {0, 1, 2, 3, 4}},
      {true, {0, 5, 6}, 1, 0, {1, 2}},                // the starting segment is not exempt
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minCount);
    TIMRTSequence q = Sequence(c.dynamic, c.mus);
    // Segments with MU below dmin are removed in index order until minCount remain. With minCount
    // 3, segments 1 and 2 go and segment 4 stays, though its 0.5 MU is smaller.
    EXPECT_EQ(q.DoseClearSegments(c.dmin, c.minCount), int(c.kept.size()));
    EXPECT_EQ(Ids(q), c.kept);
  }

  TIMRTSequence q = Sequence(false, {5, 1, 2, 1});
  // The smallest MUs go first, here both segments with MU 1, leaving segments 0 and 2.
  EXPECT_EQ(q.ClearMinMUSegment(2), 2);
  EXPECT_EQ(Ids(q), (std::vector<int>{0, 2}));
  EXPECT_EQ(q.ClearMinMUSegment(10), 0);  // no cap: the sequence empties
  TIMRTSequence none(false);
  // With PocetSeg 1 and no MUs, nothing is removed and the count comes back.
  none.PocetSeg = 1;
  EXPECT_EQ(none.ClearMinMUSegment(1), 1);
}

TEST(SegmentSequence, ClearingSegmentsByWeight) {
  TIMRTSequence q = Sequence(false, {1, 1, 1}, {0.5f, 0.2f, 0.9f});
  // The smallest weights go first, 0.2 then 0.5, and the last segment is kept.
  EXPECT_EQ(q.ClearMinWSegSegment(5), 1);  // at most all but one
  EXPECT_EQ(Ids(q), std::vector<int>{2});
  TIMRTSequence ties = Sequence(false, {1, 1, 1}, {0.3f, 0.1f, 0.1f});
  // Of equal weights, the first one goes.
  EXPECT_EQ(ties.ClearMinWSegSegment(1), 2);
  EXPECT_EQ(Ids(ties), (std::vector<int>{0, 2}));

  TIMRTSequence area = Sequence(false, {1, 1, 1}, {0.5f, 1, 1}, {100, 60, 200});
  EXPECT_EQ(area.ClearMinWASegment(1), 2);  // products 50, 60, 200
  EXPECT_EQ(Ids(area), (std::vector<int>{1, 2}));
  // A negative count removes nothing.
  EXPECT_EQ(area.ClearMinWASegment(-1), 2);

  TIMRTSequence low = Sequence(false, {1, 1, 1}, {1.0f, 0.15f, 0.3f});
  // Weights below 0.2 x the largest weight are removed: 0.15 < 0.2 x 1.0.
  EXPECT_EQ(low.ClearLowWSegSegments(), 2);
  EXPECT_EQ(Ids(low), (std::vector<int>{0, 2}));
  TIMRTSequence edge = Sequence(false, {1, 1, 1, 1}, {0.1f, 1.0f, 0.19f, 0.2f});
  EXPECT_EQ(edge.ClearLowWSegSegments(), 2);  // 0.2 itself is not below 0.2 x 1.0 in Single
  EXPECT_EQ(Ids(edge), (std::vector<int>{1, 3}));
  TIMRTSequence empty(false);
  // An empty sequence returns 0 from both.
  EXPECT_EQ(empty.ClearLowWSegSegments(), 0);
  EXPECT_EQ(empty.ClearMinWSegSegment(3), 0);
}

TEST(SegmentSequence, ClearingWeakSegmentsBelowAMinimumMU) {
  struct Case {
    bool dynamic;
    std::vector<float> mus;
    std::vector<double> areas;
    int count;
    bool mimoSeg0;
    std::vector<int> kept;
    const char* what;
  } cases[] = {
      {false, {10, 2, 3, 1}, {100, 100, 10, 100}, 1, false, {0, 1, 3}, "smallest MU x area below 5 MU"},
      {false, {10, 2, 3, 1}, {100, 100, 10, 100}, 5, false, {0}, "at most all but one"},
      {false, {10, 2, 20}, {10, 10, 10}, 2, false, {0, 2}, "nothing left below 5 MU: stops"},
      {true, {0, 3, 8, 2}, {100, 100, 100, 10}, 1, true, {1, 2, 3}, "the scan reaches segment 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIMRTSequence q = Sequence(c.dynamic, c.mus, {}, c.areas);
    // Each step removes the segment with the smallest MU x area among those below 5 MU, up to
    // count. In the first case segments 1 to 3 give 200, 30 and 100, so segment 2 goes. In the
    // last case segment 0's product of 0 goes first even with mimoSeg0.
    EXPECT_EQ(q.ClearLowWASegBelowMinMU(c.count, 5, c.mimoSeg0), int(c.kept.size()));
    EXPECT_EQ(Ids(q), c.kept);
  }
  TIMRTSequence none(false);
  EXPECT_EQ(none.ClearLowWASegBelowMinMU(3, 5, false), 0);
}

TEST(SegmentSequence, ClearingSegmentsWeakerThanTheWeakestAboveAMinimumMU) {
  struct Case {
    bool dynamic;
    std::vector<float> mus;
    std::vector<double> areas;
    int minCount;
    bool mimoSeg0;
    int result;
    std::vector<int> kept;
    const char* what;
  } cases[] = {
      {false, {10, 2, 3, 20}, {10, 100, 10, 10}, 1, false, 3, {0, 1, 3}, "only below the reference 100"},
      {false, {10, 1, 1, 1}, {10, 10, 10, 10}, 2, false, 2, {0, 3}, "stops at the minimum count"},
      {true, {0, 8, 1}, {10, 10, 10}, 1, true, 2, {0, 1}, "segment 0 kept"},
      {true, {0, 8, 1}, {10, 10, 10}, 1, false, 1, {1}, "segment 0 not kept"},
      {false, {1, 2}, {10, 10}, 0, false, -1, {0, 1}, "nothing above 5 MU"},
      {false, {6, 2}, {10, 10}, 0, true, -1, {0, 1}, "only segment 0 above 5 MU"},
      {false, {6, 2}, {10, 10}, 2, true, 2, {0, 1}, "minimum count reached already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIMRTSequence q = Sequence(c.dynamic, c.mus, {}, c.areas);
    // The reference is MU x area of the segment with the smallest MU above 5, here 10 x 10 = 100.
    // Segments with a smaller product are removed down to minCount, and the new count is returned.
    // With no reference the result is -1, and with mimoSeg0 segment 0 cannot be the reference.
    EXPECT_EQ(q.ClearLowWASegUsingMinMU(5, c.minCount, c.mimoSeg0), c.result);
    EXPECT_EQ(Ids(q), c.kept);
  }
  TIMRTSequence noMU = Sequence(false, {1, 2});
  noMU.MUs.clear();
  // Without MUs there is no reference either.
  EXPECT_EQ(noMU.ClearLowWASegUsingMinMU(5, 0, false), -1);
}

// Hand-written record of a map of 2 x 1 cells (0.5 and 1) and of a map without values.
QByteArray SmallMapRecord() {
  // Both map records are embedded as raw bytes in the sequence records below, so they must match
  // what saving a map writes.
  return Bytes().u16(0).f64(0).f64(0).f64(1).f64(0).i32(0).i32(0).i32(1).i32(0).f64(1).i32(1).f64(0.5).f64(1);
}
QByteArray EmptyMapRecord() {
  return Bytes().u16(0).f64(0).f64(0).f64(0).f64(0).i32(0).i32(0).i32(0).i32(0).f64(0).i32(0);
}

TEST(SegmentSequence, RecordWrittenByHandSavesAndLoads) {
  TIMRTSequence q(false);
  q.AddSegment(TKolimace{TRozmeryPole{10, 11, 12, 13}, 0.5}, Banks({1, 2}, {3, 4}), 0.5f, 0.25, 400, 50, 1, 2);
  q.AddSegment(TKolimace{TRozmeryPole{20, 21, 22, 23}, 0}, Banks({5, 6}, {7, 8}), 1.5f, 0.75, 100, 30, 3, 4);
  q.DoseMU = 80;
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TPointR{0, 0}, TPointR{1, 1}, T2Dim{2, 1}));
  q.FMS[0]->Mapa = {{0.5, 1}};
  q.FMS.push_back(nullptr);
  q.WSegsPredchozi = {1, 2};
  // The optimised map is set but is absent from the expected bytes, so it is not written.
  q.DigOptFlMapa = std::make_unique<TFluencniMapa>(TRozmeryPole{-1, 1, 1, -1}, 1.0);

  Bytes rec;
  // The record starts with ObjType, dynamic byte 0, segment count 2 and leaves per bank 2. All
  // leaf positions follow, segment by segment, with bank 0 before bank 1.
  rec.u16(0).u8(0).i32(2).i32(2);
  for (double v : {1, 2, 3, 4, 5, 6, 7, 8}) rec.f64(v);
  // These are the jaws of each segment: X1, X2, Y1, Y2 and the angle.
  for (double v : {10.0, 11.0, 12.0, 13.0, 0.5, 20.0, 21.0, 22.0, 23.0, 0.0}) rec.f64(v);
  // The MUs follow as Single, then an i32 0, DoseMU 80 and the weights, all Single.
  rec.raw(F32(50)).raw(F32(30)).i32(0).raw(F32(80)).raw(F32(0.25f)).raw(F32(0.75f));
  // Next come the gantry count and its angles in Single.
  rec.i32(2).raw(F32(0.5f)).raw(F32(1.5f));
  // Marker 1 is followed by the area count and the areas as doubles.
  rec.i32(1).i32(2).f64(400).f64(100);
  // There are two maps; the null entry is written as a map without values and loads back as null.
  rec.i32(2).raw(SmallMapRecord()).raw(EmptyMapRecord());
  rec.i32(0);
  ASSERT_EQ(SaveBytes(q), rec.bytes());

  const QByteArray bytes = rec.bytes();
  TStreamReader r(bytes);
  auto l = TIMRTSequence::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(l->inicializovan);
  EXPECT_FALSE(l->Dynamicky);
  EXPECT_EQ(l->PocetSeg, 2);
  EXPECT_EQ(l->TMLK[1].banks[0], (std::vector<double>{5, 6}));
  EXPECT_EQ(l->TMLK[1].banks[1], (std::vector<double>{7, 8}));
  EXPECT_EQ(l->Kolimace[0].Rozmer.Y2, 13);
  EXPECT_EQ(l->Kolimace[0].Uhel, 0.5);
  EXPECT_EQ(l->MUs, q.MUs);
  EXPECT_EQ(l->WSegs, q.WSegs);
  EXPECT_EQ(l->DoseMU, 80);
  EXPECT_EQ(l->Gantry, q.Gantry);
  EXPECT_EQ(l->SegsArea, q.SegsArea);
  ASSERT_EQ(l->FMS.size(), 2u);
  ASSERT_NE(l->FMS[0], nullptr);
  EXPECT_EQ(l->FMS[0]->Mapa, q.FMS[0]->Mapa);
  EXPECT_EQ(l->FMS[1], nullptr);
  // Not stored: carriage positions come back unset, no previous weights, no optimised map.
  ASSERT_EQ(l->PozVoz.size(), 2u);
  EXPECT_EQ(l->PozVoz[1].X1, kCarriageUnset);
  EXPECT_EQ(l->PozVoz[1].X2, kCarriageUnset);
  EXPECT_TRUE(l->WSegsPredchozi.empty());
  EXPECT_EQ(l->DigOptFlMapa, nullptr);
}

TEST(SegmentSequence, ShortRecords) {
  TIMRTSequence empty(true);
  // An empty dynamic sequence is just the header: ObjType, dynamic byte 1 and count 0.
  EXPECT_EQ(SaveBytes(empty), Bytes().u16(0).u8(1).i32(0).bytes());

  // A negative count loads as an empty static sequence, even when stored as dynamic.
  const QByteArray negative = Bytes().u16(0).u8(1).i32(-3);
  TStreamReader r(negative);
  auto l = TIMRTSequence::Load(r);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(l->Dynamicky);
  EXPECT_EQ(l->PocetSeg, 0);
  EXPECT_TRUE(l->MUs.empty() && l->PozVoz.empty());

  // Without leaves, gantry angles, areas or maps (marker 0).
  Bytes bare;
  // This is one segment with leaf count 0, jaws 1 2 3 4 with angle 0, MU 7, the i32 0, DoseMU 7,
  // weight 0, gantry count 0 and marker 0 with nothing after it.
  bare.u16(0).u8(1).i32(1).i32(0).f64(1).f64(2).f64(3).f64(4).f64(0).raw(F32(7)).i32(0).raw(F32(7));
  bare.raw(F32(0)).i32(0).i32(0);
  const QByteArray bareBytes = bare.bytes();
  TStreamReader br(bareBytes);
  auto b = TIMRTSequence::Load(br);
  EXPECT_TRUE(br.atEnd());
  EXPECT_TRUE(b->Dynamicky);
  EXPECT_TRUE(b->TMLK.empty());
  EXPECT_TRUE(b->Gantry.empty());
  EXPECT_TRUE(b->SegsArea.empty());
  EXPECT_EQ(b->Kolimace[0].Rozmer.Y2, 4);
  // PozVoz still gets one unset entry per segment.
  EXPECT_EQ(b->PozVoz.size(), 1u);
}

TEST(SegmentSequence, MapsWithUnequalCellsComeBackAbsent) {
  TIMRTSequence q = Sequence(false, {10});
  // Cells of 1 x 2 are not square, and such a map loads back as null.
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TRectR{0, 4, 2, 0}, TPointR{1, 2}));
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TRectR{0, 2, 2, 0}, TPointR{1, 1}));
  const QByteArray bytes = SaveBytes(q);
  EXPECT_TRUE(q.FMS[0]->HasValues());  // saving changes nothing in memory
  TStreamReader r(bytes);
  auto l = TIMRTSequence::Load(r);
  ASSERT_EQ(l->FMS.size(), 2u);
  EXPECT_EQ(l->FMS[0], nullptr);
  ASSERT_NE(l->FMS[1], nullptr);
  // The map with 1 x 1 cells over 2 x 2 comes back with 3 entries in Mapa.
  EXPECT_EQ(l->FMS[1]->Mapa.size(), 3u);
}

TEST(SegmentSequence, AbsurdStoredCountsFailBeforeAllocating) {
  // This is the header with segment and leaf counts and nothing behind it.
  auto head = [](int32_t segments, int32_t leaves) { return Bytes().u16(0).u8(0).i32(segments).i32(leaves); };
  // Room for the jaws, MU and weight of one segment, so that only the count under test fails.
  auto withRoom = [](Bytes b) { return b.f64(0).f64(0).f64(0).f64(0).f64(0).f64(0).bytes(); };
  // One segment without leaves up to the gantry count, then the given tail.
  auto oneSegment = [&](const QByteArray& tail) {
    Bytes b = head(1, 0);
    for (int k = 0; k < 5; ++k) b.f64(0);
    // The header is followed by five jaw values, MU, the i32 0, DoseMU and weight, and the tail
    // starts at the gantry count.
    return b.raw(F32(1)).i32(0).raw(F32(1)).raw(F32(1)).raw(tail).bytes();
  };
  struct Case { QByteArray bytes; const char* what; } cases[] = {
      {head(1000000000, 0).bytes(), "segments"},
      {withRoom(head(1, -1)), "negative leaf count"},
      {withRoom(head(1, 100000000)), "leaves"},
      {oneSegment(Bytes().i32(1000000)), "gantry angles"},
      {oneSegment(Bytes().i32(0).i32(1).i32(50000000)), "areas"},
      {oneSegment(Bytes().i32(0).i32(1).i32(0).i32(3).raw(EmptyMapRecord())), "maps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStreamReader r(c.bytes);
    // Each count is negative or larger than the remaining bytes can hold, and has to raise
    // EStreamError.
    EXPECT_THROW(TIMRTSequence::Load(r), EStreamError);
  }
}

TEST(SegmentSequence, SequencesThatCannotBeReadBackAreNotWritten) {
  TIMRTSequence shortBank = Sequence(false, {1, 2});
  shortBank.TMLK[0].banks[0].push_back(5);
  shortBank.TMLK[0].banks[1].push_back(5);  // segment 0 has 2 leaves, segment 1 only 1
  TIMRTSequence fewJaws = Sequence(false, {1, 2});
  fewJaws.Kolimace.pop_back();
  for (TIMRTSequence* q : {&shortBank, &fewJaws}) {
    TStreamWriter w;
    // Save checks the banks against segment 0's leaf count and the jaws against the segment count
    // before writing, so a failed Save leaves the writer empty.
    EXPECT_THROW(q->Save(w), EVemraError);
    EXPECT_EQ(w.size(), 0u);
  }
  // Longer banks than segment 0's are written with segment 0's count.
  TIMRTSequence longBank = Sequence(false, {1, 2});
  longBank.TMLK[1].banks[1].push_back(5);
  const QByteArray bytes = SaveBytes(longBank);
  TStreamReader r(bytes);
  // Segment 1's bank {1, 5} is cut to segment 0's single leaf.
  EXPECT_EQ(TIMRTSequence::Load(r)->TMLK[1].banks[1], std::vector<double>{1});
}

TEST(SegmentSequence, CopyIsDeepAndIndependent) {
  TIMRTSequence q = Sequence(true, {0, 10, 20}, {0, 0.4f, 0.6f}, {1, 2, 3});
  q.DoseMU = 30;
  q.WSegsPredchozi = {0, 0.5f, 0.5f};
  q.FMS.push_back(std::make_unique<TFluencniMapa>(TRozmeryPole{-2, 2, 2, -2}, 1.0));
  q.FMS.push_back(nullptr);
  q.DigOptFlMapa = std::make_unique<TFluencniMapa>(TRozmeryPole{-2, 2, 2, -2}, 2.0);
  // The copy takes its own banks, maps and optimised map, so the writes of 99 below must not reach
  // it.
  auto c = q.Copy();
  q.TMLK[1].banks[0][0] = 99;
  q.FMS[0]->Mapa[0][0] = 99;
  q.DigOptFlMapa->Mapa[0][0] = 99;
  EXPECT_TRUE(c->Dynamicky);
  EXPECT_EQ(c->PocetSeg, 3);
  EXPECT_EQ(c->TMLK[1].banks[0], std::vector<double>{1});
  EXPECT_EQ(c->FMS[0]->Mapa[0][0], 0);
  // Null map entries stay null.
  EXPECT_EQ(c->FMS[1], nullptr);
  EXPECT_EQ(c->DigOptFlMapa->Mapa[0][0], 0);
  EXPECT_EQ(c->DoseMU, 30);
  EXPECT_EQ(c->MUs, q.MUs);
  EXPECT_EQ(c->WSegs, q.WSegs);
  EXPECT_EQ(c->SegsArea, q.SegsArea);
  EXPECT_EQ(c->WSegsPredchozi, q.WSegsPredchozi);
  EXPECT_EQ(c->Gantry, q.Gantry);
  EXPECT_EQ(c->PozVoz.size(), 3u);
  EXPECT_EQ(Ids(*c), (std::vector<int>{0, 1, 2}));

  TIMRTSequence empty(false);
  empty.DoseMU = 40;
  empty.MUs = {1};
  // A copy of a sequence without segments gets DoseMU 0 and no MUs, whatever the source held.
  auto e = empty.Copy();
  EXPECT_EQ(e->DoseMU, 0);
  EXPECT_TRUE(e->MUs.empty());

  // UvolniFMS empties the map list.
  q.UvolniFMS();
  EXPECT_TRUE(q.FMS.empty());
}

}  // namespace
