// The beam's fluence maps: the beam's own map, the segment and interval maps of its sequence,
// the envelope of the segments, the divergence factor, the depth of maximum on the axis, and the
// fluence of one sliding-window interval.
// CTest label: maps peer
#include "beam/tests/modelled_linacs.h"
#include "beam/tests/step_shoot_support.h"
#include "beammodel/electron_model.h"
#include "beammodel/tests/electron_test_model.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/parallel_for.h"
#include "ct/tests/phantom_study.h"
#include "machines/blocks.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using modelled_linacs::OpenBeam;
using modelled_linacs::SummedFluence;

bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

std::unique_ptr<TXOzarovac> Ostrel() { return modelled_linacs::WithModel(default_linacs::OstrelHD()); }

// A control point of a window sweeping along X: the left tip at xl, the gap g, every pair alike.
PTMLK Window(size_t pairs, double xl, double g) {
  PTMLK m;
  m.banks[0].assign(pairs, -xl);
  m.banks[1].assign(pairs, xl + g);
  return m;
}

// A sliding window of the gap g swept in steps of 10 mm over the 100 x 100 mm field, from fully
// left of it to fully right, every interval of weight 1.
void SweepSequence(TBeam& b, double g) {
  const size_t pairs = b.MLeaf->TMLK.banks[0].size();
  b.IMRTSequence = std::make_unique<TIMRTSequence>(true);
  for (double xl = -50 - g; xl <= 50 + 1e-9; xl += 10)
    b.IMRTSequence->AddSegment(b.Kolimace, Window(pairs, xl, g), 0, 1, 0, 0, 0, 0);
  b.IMRTSequence->WSegs.assign(size_t(b.IMRTSequence->PocetSeg), 1.0f);
  b.IMRTSequence->WSegs[0] = 0;
}

// Static segments: square openings growing by 4 mm from 20 mm.
void StaticSequence(TBeam& b, int count) {
  const size_t pairs = b.MLeaf->TMLK.banks[0].size();
  b.IMRTSequence = std::make_unique<TIMRTSequence>(false);
  for (int s = 0; s < count; ++s) {
    const double h = 10 + 2 * s;
    TKolimace k{{h, h, h, h}, 0};
    b.IMRTSequence->AddSegment(k, Window(pairs, -h, 2 * h), 0, 1, 0, 0, 0, 0);
  }
  b.IMRTSequence->WSegs.assign(size_t(count), 1.0f);
}

TEST(BeamMaps, PhotonGridFollowsTheEquivalentSquare) {
  auto m = Ostrel();
  struct Case { TRozmeryPole jaws; double grid; } cases[] = {
      {{50, 50, 50, 50}, 2}, {{20, 20, 20, 20}, 1}, {{25, 25, 25, 25}, 1}, {{50, 50, 15, 10}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jaws.X1 + c.jaws.X2);
    auto b = OpenBeam(*m, c.jaws);
    error_output::Capture cap;
    b->CreateFluenceMap();
    ASSERT_NE(b->FluencniMapa, nullptr) << cap.all();
    EXPECT_EQ(b->FluencniMapa->Grid.X, c.grid);
    EXPECT_NEAR(b->FluencniMapa->NactiHodnotu({0, 0}, 0), 1.0, 0.05);
    EXPECT_EQ(cap.count(), 0);
  }
}

TEST(BeamMaps, ArcWithSequenceEndsWithoutMap) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  b->CreateFluenceMap();
  ASSERT_NE(b->FluencniMapa, nullptr);
  b->TechnikaOzareni = KYV;
  beam_mlc_test::AddSegments(*b, 3, true);
  b->CreateFluenceMap();
  EXPECT_EQ(b->FluencniMapa, nullptr);
}

TEST(BeamMaps, BeamWithoutUnitOrModelHasNoMap) {
  auto m = default_linacs::OstrelHD();  // no model on any unit
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  b->FluencniMapa = std::make_unique<TFluencniMapa>(TRozmeryPole{-10, 10, 10, -10}, 1.0);
  error_output::Capture cap;
  b->CreateFluenceMap();
  EXPECT_EQ(b->FluencniMapa, nullptr);
  b->OzrJed = nullptr;
  b->CreateFluenceMap();
  EXPECT_EQ(b->FluencniMapa, nullptr);
  ASSERT_EQ(cap.count(), 2);
  EXPECT_TRUE(StartsWith(cap.line(0), "class: TBeam, method: CreateFluenceMap; error: ")) << cap.line(0);
}

TEST(BeamMaps, SegmentAndIntervalMapCounts) {
  auto m = Ostrel();
  {
    SCOPED_TRACE("sliding window of 5 control points, interval 2 of weight 0");
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    b->FluencniMapa = std::make_unique<TFluencniMapa>(TRozmeryPole{-10, 10, 10, -10}, 1.0);
    const size_t pairs = b->MLeaf->TMLK.banks[0].size();
    b->IMRTSequence = std::make_unique<TIMRTSequence>(true);
    for (int k = 0; k < 5; ++k) b->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -30 + 10 * k, 20), 0, 1, 0, 0, 0, 0);
    b->IMRTSequence->WSegs = {0, 1, 0, 1, 1};
    error_output::Capture cap;
    ASSERT_TRUE(b->CreateFluenceMapForIMRT()) << cap.all();
    EXPECT_EQ(b->FluencniMapa, nullptr);
    const auto& fms = b->IMRTSequence->FMS;
    ASSERT_EQ(fms.size(), 4u);
    EXPECT_NE(fms[0], nullptr);
    EXPECT_EQ(fms[1], nullptr);
    EXPECT_NE(fms[2], nullptr);
    EXPECT_NE(fms[3], nullptr);
    EXPECT_EQ(cap.count(), 0);
  }
  {
    SCOPED_TRACE("static sequence of 5, two of weight 0");
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    StaticSequence(*b, 5);
    b->IMRTSequence->WSegs = {1, 0, 1, 0, 1};
    ASSERT_TRUE(b->CreateFluenceMapForIMRT());
    ASSERT_EQ(b->IMRTSequence->FMS.size(), 5u);
    for (const auto& f : b->IMRTSequence->FMS) EXPECT_NE(f, nullptr);
  }
  {
    SCOPED_TRACE("no weight array");
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    StaticSequence(*b, 3);
    b->IMRTSequence->WSegs.clear();
    b->FluencniMapa = std::make_unique<TFluencniMapa>(TRozmeryPole{-10, 10, 10, -10}, 1.0);
    EXPECT_TRUE(b->CreateFluenceMapForIMRT());
    EXPECT_TRUE(b->IMRTSequence->FMS.empty());
    EXPECT_EQ(b->FluencniMapa, nullptr);
  }
}

TEST(BeamMaps, FailingSegmentLeavesNoMaps) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  StaticSequence(*b, 6);
  // A segment whose leaf banks do not fit the collimator cannot be mapped.
  b->IMRTSequence->TMLK[3].banks[1].resize(3);
  error_output::Capture cap;
  EXPECT_FALSE(b->CreateFluenceMapForIMRT());
  EXPECT_TRUE(b->IMRTSequence->FMS.empty());
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "Class: TBeam, method: CreateFluenceMapForIMRT; Error: Calculation of \"FMS\" fault !");
}

TEST(BeamMaps, BadSequencesFailWithoutPartialMaps) {
  auto m = Ostrel();
  {
    SCOPED_TRACE("static sequence without leaf set");
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    StaticSequence(*b, 3);
    b->MLeaf.reset();
    error_output::Capture cap;
    EXPECT_FALSE(b->CreateFluenceMapForIMRT());
    EXPECT_TRUE(b->IMRTSequence->FMS.empty());
    EXPECT_EQ(cap.count(), 1);
  }
  {
    SCOPED_TRACE("sliding window whose control points differ in bank length");
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    SweepSequence(*b, 10);
    b->IMRTSequence->TMLK[4].banks[1].resize(20);
    error_output::Capture cap;
    EXPECT_FALSE(b->CreateFluenceMapForIMRT());
    EXPECT_TRUE(b->IMRTSequence->FMS.empty());
    ASSERT_GE(cap.count(), 1);
    EXPECT_TRUE(StartsWith(cap.line(cap.count() - 1), "Class: TBeam, method: CreateFluenceMapForIMRT; Error: "));
  }
  {
    SCOPED_TRACE("unit without model");
    auto bare = default_linacs::OstrelHD();
    auto b = OpenBeam(*bare, {50, 50, 50, 50});
    StaticSequence(*b, 2);
    error_output::Capture cap;
    EXPECT_FALSE(b->CreateFluenceMapForIMRT());
    EXPECT_TRUE(b->IMRTSequence->FMS.empty());
    EXPECT_EQ(cap.count(), 1);
  }
}

TEST(BeamMaps, SameMapsWithOneAndEightWorkers) {
  auto m = Ostrel();
  auto run = [&](int workers, bool sliding) {
    SetWorkerCount(workers);
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    if (sliding) {
      SweepSequence(*b, 10);  // 12 control points
      b->IMRTSequence->AddSegment(b->Kolimace, b->IMRTSequence->TMLK.back(), 0, 1, 0, 0, 0, 0);
      while (b->IMRTSequence->PocetSeg < 30) b->IMRTSequence->CopyAndAddSegment(b->IMRTSequence->PocetSeg - 1);
      b->IMRTSequence->WSegs.assign(30, 1.0f);
    } else {
      StaticSequence(*b, 20);
    }
    EXPECT_TRUE(b->CreateFluenceMapForIMRT());
    SetWorkerCount(0);
    std::vector<D2DoubleArr> maps;
    for (const auto& f : b->IMRTSequence->FMS) maps.push_back(f ? f->Mapa : D2DoubleArr{});
    return maps;
  };
  for (bool sliding : {false, true}) {
    SCOPED_TRACE(sliding ? "sliding window of 30 points" : "20 static segments");
    const auto one = run(1, sliding);
    const auto eight = run(8, sliding);
    EXPECT_EQ(one.size(), sliding ? 29u : 20u);
    EXPECT_EQ(one, eight);
  }
}

TEST(BeamMaps, SlidingWindowDeliversGapOverSpeed) {
  auto m = Ostrel();
  auto b10 = OpenBeam(*m, {50, 50, 50, 50});
  auto b20 = OpenBeam(*m, {50, 50, 50, 50});
  SweepSequence(*b10, 10);
  SweepSequence(*b20, 20);
  ASSERT_TRUE(b10->CreateFluenceMapForIMRT());
  ASSERT_TRUE(b20->CreateFluenceMapForIMRT());
  // Each interval takes one unit of time for 10 mm: the open gap gives gap / (10 mm per unit),
  // and the leaves add their transmission (below 1 %) over the 10 units the point is covered, the
  // same for both gaps. So the 20 mm gap gives the 10 mm gap's fluence plus exactly one unit.
  const double centre10 = SummedFluence(*b10->IMRTSequence, {0, 0});
  const double centre20 = SummedFluence(*b20->IMRTSequence, {0, 0});
  EXPECT_NEAR(centre20 - centre10, 1.0, 0.02);
  EXPECT_GE(centre10, 1.0 - 0.02);
  EXPECT_LE(centre10, 1.0 + 10 * 0.01);
  for (double x = -30; x <= 30; x += 1) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(SummedFluence(*b10->IMRTSequence, {x, 7}) / centre10, 1.0, 0.02);
    EXPECT_NEAR(SummedFluence(*b20->IMRTSequence, {x, -12}) / centre20, 1.0, 0.02);
  }
}

TEST(BeamMaps, EnvelopeOfSegments) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  const size_t pairs = b->MLeaf->TMLK.banks[0].size();
  b->IMRTSequence = std::make_unique<TIMRTSequence>(false);
  PTMLK a = Window(pairs, -30, 70), c = Window(pairs, -50, 70);
  a.banks[0][7] = 12;
  c.banks[1][9] = -3;
  b->IMRTSequence->AddSegment({{30, 40, 10, 25}, 0}, a, 0, 1, 0, 0, 0, 0);
  b->IMRTSequence->AddSegment({{50, 20, 15, 5}, 0}, c, 0, 1, 0, 0, 0, 0);
  b->Kolimace.Uhel = 0.5;
  b->SjednoceniSegmetu();
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(b->Kolimace.Rozmer.X2, 40);
  EXPECT_EQ(b->Kolimace.Rozmer.Y1, 15);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 25);
  EXPECT_EQ(b->Kolimace.Uhel, 0.5);
  EXPECT_EQ(b->MLeaf->TMLK.banks[0][0], 50);
  EXPECT_EQ(b->MLeaf->TMLK.banks[1][0], 40);
  EXPECT_EQ(b->MLeaf->TMLK.banks[1][9], 40);

  // No segments: nothing changes.
  b->IMRTSequence = std::make_unique<TIMRTSequence>(false);
  const PTMLK before = b->MLeaf->TMLK;
  b->SjednoceniSegmetu();
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(b->MLeaf->TMLK.banks[0], before.banks[0]);
}

TEST(BeamMaps, DivergenceFactorFromEntryAndExit) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  b->OK = 950;
  b->BodVstupuCP[0] = {0, 50, 0};
  b->BodVystupuCP[0] = {0, -150, 0};
  EXPECT_DOUBLE_EQ(b->FaktorDiv(), 1.15);
}

// On the shared phantom (a box 50 mm wide and 160 mm high) the isocentric beam through its centre
// enters and leaves at the half path a from it: the source is R - a above the skin and R + a from
// the exit, so the factor is (R + a) / R whatever the gantry angle.
TEST(BeamMaps, DivergenceFactorOnThePhantom) {
  auto study = phantom_study::Build();
  ASSERT_NE(study->ModelTela_p(), nullptr);
  const TModelTela& body = *study->ModelTela_p();
  auto m = Ostrel();
  const double R = m->Svazek(0)->SSDr();
  ASSERT_GT(R, 0);
  struct Case { double gantry, halfPath; } cases[] = {{0, 80}, {90, 25}, {30, 50}, {180, 80}, {270, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gantry);
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    const double g = c.gantry * std::numbers::pi / 180;
    const T3DPointR centre{0, 0, 0}, source{R * std::sin(g), R * std::cos(g), 0};
    b->BodVstupuCP[0] = body.BodVstupu(centre, source, 0);
    b->BodVystupuCP[0] = body.BodVystupu(centre, source);
    // The body model walks its rays in 1 mm steps over 1 mm voxels: an oblique ray finds the box's
    // face up to a step plus a voxel across the face (2 mm along a ray 30 degrees off it) away.
    EXPECT_NEAR(b->BodVstupuCP[0].DistanceFrom(centre), c.halfPath, 3.0);
    EXPECT_NEAR(b->BodVystupuCP[0].DistanceFrom(centre), c.halfPath, 3.0);
    b->OK = R - b->BodVstupuCP[0].DistanceFrom(centre);
    EXPECT_NEAR(b->FaktorDiv(), (R + c.halfPath) / R, 3.0 / R);
  }
}

TEST(BeamMaps, DepthOfMaximumOnPhotonAxis) {
  auto m = Ostrel();
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  // The analytic oracle: (SSD / (SSD + d))^2 TAR(d, r_d), r_d the equivalent radius at depth d.
  int best = 0;
  double bestValue = -1;
  for (int d = 0; d < 300; ++d) {
    const double q = 1000.0 / (1000 + d);
    const double v = q * q * photon_dose_test::AnalyticTAR(d, 0.564 * 100 * (1000 + d) / 1000);
    if (v > bestValue) bestValue = v, best = d;
  }
  double h = -1;
  bool isMax = false;
  error_output::Capture cap;
  const T3DPointR p = b->BodMaximaNaCP(h, isMax);
  EXPECT_EQ(cap.count(), 0) << cap.all();
  EXPECT_TRUE(isMax);
  EXPECT_NEAR(h, best, 1.0);
  EXPECT_DOUBLE_EQ(p.y, -h);
  EXPECT_EQ(desk.messages().size(), 0u);

  const int imax = int(h);
  struct Case { double asked, depth; int boxes; } cases[] = {{350, double(imax), 1}, {50, 50, 0}, {-5, double(imax), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    desk.Reset();
    double d = c.asked;
    const T3DPointR q = b->BodMaximaNaCP(d, isMax);
    EXPECT_EQ(d, c.depth);
    EXPECT_EQ(isMax, c.depth == imax);
    EXPECT_DOUBLE_EQ(q.y, -c.depth);
    ASSERT_EQ(int(desk.messages().size()), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(desk.messages()[0].Text, LanguageText(2491));
      EXPECT_TRUE(desk.messages()[0].Caption.isEmpty());
      EXPECT_EQ(desk.messages()[0].Obr, 1);
    }
  }
}

TEST(BeamMaps, DepthOfMaximumFailsWithoutModel) {
  auto bare = default_linacs::OstrelHD();
  auto b = OpenBeam(*bare, {50, 50, 50, 50});
  double h = -1;
  bool isMax = true;
  error_output::Capture cap;
  const T3DPointR p = b->BodMaximaNaCP(h, isMax);
  EXPECT_EQ(p.x, -4294967295.0);
  EXPECT_FALSE(isMax);
  ASSERT_GE(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(cap.count() - 1), "unit: YBeam, method: BodMaximaNaCP:; Error: "));
}

TEST(BeamMaps, ElectronMapFollowsBlocks) {
  electron_test::Rig rig;
  TBeam b;
  b.Ozar.KodZareni = rig.unit.KodZareni;
  b.OzrJed = &rig.unit;
  b.Kolimace.Rozmer = {50, 50, 50, 50};
  auto square = [](double a) {
    return ArrayOfRPoints{{-a, -a}, {a, -a}, {a, a}, {-a, a}, {-a, -a}};
  };
  for (bool aperture : {false, true}) {
    SCOPED_TRACE(aperture ? "aperture" : "shielding");
    auto blocks = std::make_unique<TBlocks>();
    auto blok = std::make_unique<TBlok>();
    blok->Hranice = square(20);
    blok->Negativ = aperture;
    blocks->KolBloku_p().Add(std::move(blok));
    b.Blocks = std::move(blocks);
    error_output::Capture cap;
    b.CreateFluenceMap();
    ASSERT_NE(b.FluencniMapa, nullptr) << cap.all();
    EXPECT_EQ(b.FluencniMapa->Grid.X, 2);
    EXPECT_EQ(b.FluencniMapa->BeamLetValue(TPointR{0, 0}), aperture ? 1 : 0);
    EXPECT_EQ(b.FluencniMapa->BeamLetValue(TPointR{15, -15}), aperture ? 1 : 0);
    EXPECT_EQ(b.FluencniMapa->BeamLetValue(TPointR{35, 0}), aperture ? 0 : 1);
    EXPECT_EQ(b.FluencniMapa->BeamLetValue(TPointR{-45, 45}), aperture ? 0 : 1);
  }
  // An electron unit without model: no map, one line.
  rig.unit.setModelSvazku_p(nullptr);
  error_output::Capture cap;
  b.CreateFluenceMap();
  EXPECT_EQ(b.FluencniMapa, nullptr);
  EXPECT_EQ(cap.count(), 1);
}

TEST(BeamMaps, ElectronDepthBelowEightyFivePercentFallsBack) {
  electron_test::Rig rig;
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  TBeam b;
  b.OzrJed = &rig.unit;
  b.Kolimace.Rozmer = {50, 50, 50, 50};
  b.OK = 1000;
  double h = -1;
  bool isMax = false;
  b.BodMaximaNaCP(h, isMax);
  const double imax = h;
  ASSERT_TRUE(isMax);
  // Near the practical range the dose is far below 85 % of the maximum.
  h = 45;
  b.BodMaximaNaCP(h, isMax);
  EXPECT_EQ(h, imax);
  ASSERT_EQ(desk.messages().size(), 1u);
  EXPECT_EQ(desk.messages()[0].Text, LanguageText(2490));
}

// The numpy peer of the maps. Per line, either
//   SW gap T n xl_0 .. xl_{n-1} w_1 .. w_{n-1} m x_0 .. x_{m-1} f_0 .. f_{m-1}
// a window of the gap swept through the control points xl (its left tip), each interval of weight
// w_i moving the leaves at constant speed, and our summed fluence f at the points x on one row;
// the peer integrates the time each point is open (the leaves pass T while it is covered) and
// prints "SW worst flatness predicted predicted_open measured" over |x| <= 30; or
//   DMAX ssd side h
// our depth of maximum h on the axis of a square field of side `side` at the given SSD; the peer
// finds the maximum of (ssd / (ssd + d))^2 TAR(d, r_d), r_d = 0.564 side (ssd + d) / ssd, of the
// analytic model on a 0.01 mm grid and prints "DMAX depth".
constexpr const char* kMapsPeerScript = R"PY(
import sys
import numpy as np

def tar(d, r):
    d = np.asarray(d, dtype=float)
    att = np.exp(-0.005 * (d - 15.0))
    tar0 = np.where(d >= 15.0, att, att * (0.3 + 0.7 * d / 15.0))
    sar = 0.6 * d / (d + 50.0) * np.exp(-0.002 * d) * (1.0 - np.exp(-r / 70.0))
    return tar0 + sar

for line in open(sys.argv[1]):
    t = line.split()
    if not t:
        continue
    if t[0] == 'SW':
        gap, T, n = float(t[1]), float(t[2]), int(t[3])
        xl = np.array(t[4:4 + n], dtype=float)
        w = np.array(t[4 + n:4 + 2 * n - 1], dtype=float)
        k = 4 + 2 * n - 1
        m = int(t[k])
        x = np.array(t[k + 1:k + 1 + m], dtype=float)
        f = np.array(t[k + 1 + m:k + 1 + 2 * m], dtype=float)
        # Fraction of each interval during which x lies in the moving window (a, a + gap).
        a0, a1 = xl[:-1, None], xl[1:, None]
        lo, hi = np.minimum(a0, a1), np.maximum(a0, a1)
        overlap = np.clip(np.minimum(hi, x[None, :]) - np.maximum(lo, x[None, :] - gap), 0, None)
        travel = hi - lo
        still = (x[None, :] > lo) & (x[None, :] < lo + gap)
        open_ = np.where(travel > 0, overlap / np.where(travel > 0, travel, 1), still.astype(float))
        pred_open = (w[:, None] * open_).sum(axis=0)
        pred = (w[:, None] * (open_ + T * (1 - open_))).sum(axis=0)
        c = np.abs(x) <= 30 + 1e-9
        worst = np.max(np.abs(f[c] / pred[c] - 1))
        flat = f[c].max() / f[c].min() - 1
        i0 = int(np.argmin(np.abs(x)))
        print('SW %.6f %.6f %.9f %.9f %.9f' % (worst, flat, pred[i0], pred_open[i0], f[i0]))
    elif t[0] == 'DMAX':
        ssd, side = float(t[1]), float(t[2])
        d = np.arange(0, 300, 0.01)
        v = (ssd / (ssd + d)) ** 2 * tar(d, 0.564 * side * (ssd + d) / ssd)
        print('DMAX %.4f' % d[int(np.argmax(v))])
)PY";

TEST(BeamMapsOracle, SlidingWindowAndDepthOfMaximumAgainstNumpy) {
  if (!step_shoot_test::PythonWithNumpy()) GTEST_SKIP() << "python3 with numpy is not available";
  using step_shoot_test::Num;
  auto m = Ostrel();

  // The leaves' transmission, a property of the model: a window standing still far left of the
  // point leaves it under the leaves for the whole interval.
  double T = 0;
  {
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    const size_t pairs = b->MLeaf->TMLK.banks[0].size();
    b->IMRTSequence = std::make_unique<TIMRTSequence>(true);
    for (int i = 0; i < 2; ++i) b->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -45, 10), 0, 1, 0, 0, 0, 0);
    b->IMRTSequence->WSegs = {0.0f, 1.0f};
    ASSERT_TRUE(b->CreateFluenceMapForIMRT());
    T = SummedFluence(*b->IMRTSequence, {10, 0});
    ASSERT_GT(T, 0);
    ASSERT_LT(T, 0.02);
    EXPECT_NEAR(SummedFluence(*b->IMRTSequence, {-15, 0}), T, 1e-5);
  }

  std::ostringstream in;
  std::vector<std::string> what;
  for (const double gap : {10.0, 20.0}) {
    auto b = OpenBeam(*m, {50, 50, 50, 50});
    SweepSequence(*b, gap);
    ASSERT_TRUE(b->CreateFluenceMapForIMRT());
    const TIMRTSequence& seq = *b->IMRTSequence;
    for (const double y : {7.0, -12.0, 1.3}) {
      what.push_back("gap " + Num(gap) + ", row y = " + Num(y));
      in << "SW " << Num(gap) << ' ' << Num(T) << ' ' << seq.PocetSeg;
      for (const PTMLK& cp : seq.TMLK) in << ' ' << Num(-cp.banks[0][0]);
      for (int i = 1; i < seq.PocetSeg; ++i) in << ' ' << Num(seq.WSegs[size_t(i)]);
      std::vector<double> xs;
      for (double x = -40; x <= 40 + 1e-9; x += 1) xs.push_back(x);
      in << ' ' << xs.size();
      for (double x : xs) in << ' ' << Num(x);
      for (double x : xs) in << ' ' << Num(SummedFluence(seq, {x, y}));
      in << '\n';
    }
  }
  TQuietDesktop desk;
  TScopedDesktop scoped(&desk);
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  double h = -1;
  bool isMax = false;
  b->BodMaximaNaCP(h, isMax);
  ASSERT_TRUE(isMax);
  in << "DMAX " << Num(b->OK) << " 100 " << Num(h) << '\n';

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::istringstream out(step_shoot_test::RunPython(kMapsPeerScript, in.str(), dir.path()));
  std::map<double, std::pair<double, double>> central;  // gap -> predicted and our central fluence
  for (const std::string& w : what) {
    SCOPED_TRACE(w);
    std::string tag;
    double worst = 1, flat = 1, predicted = 0, predictedOpen = 0, measured = 0;
    ASSERT_TRUE(out >> tag >> worst >> flat >> predicted >> predictedOpen >> measured);
    ASSERT_EQ(tag, "SW");
    EXPECT_LE(worst, 0.02);
    EXPECT_LE(flat, 0.02);
    // With the leaves fully opaque the fluence is gap / speed: one unit per 10 mm of gap.
    const double gap = w.rfind("gap 20", 0) == 0 ? 20 : 10;
    EXPECT_NEAR(predictedOpen, gap / 10, 1e-9);
    if (w.find("y = 1.3") != std::string::npos) central[gap] = {predicted, measured};
  }
  // Twice the gap, twice the open fluence; the leaves' transmission adds the same amount to both
  // (each point is covered for ten intervals either way), so the difference is one unit.
  ASSERT_EQ(central.size(), 2u);
  EXPECT_NEAR(central[20].first - central[10].first, 1.0, 1e-9);
  EXPECT_NEAR(central[20].second - central[10].second, 1.0, 0.02);
  std::string tag;
  double depth = -1;
  ASSERT_TRUE(out >> tag >> depth);
  EXPECT_EQ(tag, "DMAX");
  EXPECT_NEAR(h, depth, 1.0);
}

// --- One sliding-window interval ---

TEST(BeamMapsInterval, NothingToComputeGivesNilSilently) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  error_output::Capture cap;
  EXPECT_EQ(b->VypocetFM_SlW_seg(1, 1, true), nullptr);  // no sequence
  beam_mlc_test::AddSegments(*b, 1, true);
  EXPECT_EQ(b->VypocetFM_SlW_seg(1, 1, true), nullptr);  // one control point
  SweepSequence(*b, 10);
  EXPECT_EQ(b->VypocetFM_SlW_seg(0, 1, true), nullptr);  // interval 0
  EXPECT_EQ(cap.count(), 0);
}

TEST(BeamMapsInterval, SmallTravelIsOneSample) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  const size_t pairs = b->MLeaf->TMLK.banks[0].size();
  b->IMRTSequence = std::make_unique<TIMRTSequence>(true);
  b->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -30, 20), 0, 1, 0, 0, 0, 0);
  b->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -28.5, 20), 0, 1, 0, 0, 0, 0);
  EXPECT_NEAR(b->MaxDrList(1), 1.5, 1e-12);
  // The end sample alone, and with the start sample the mean of both ends (the same opening,
  // so the same head-scatter weight).
  auto end = b->VypocetFM_SlW_seg(1, 1, false);
  auto both = b->VypocetFM_SlW_seg(1, 1, true);
  ASSERT_NE(end, nullptr);
  ASSERT_NE(both, nullptr);
  auto still = OpenBeam(*m, {50, 50, 50, 50});  // the start window held: its only sample
  still->IMRTSequence = std::make_unique<TIMRTSequence>(true);
  still->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -30, 20), 0, 1, 0, 0, 0, 0);
  still->IMRTSequence->AddSegment(b->Kolimace, Window(pairs, -30, 20), 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(still->MaxDrList(1), 0);
  auto start = still->VypocetFM_SlW_seg(1, 1, false);
  ASSERT_NE(start, nullptr);
  EXPECT_GT(end->NactiHodnotu({-9, 0}, 0), start->NactiHodnotu({-9, 0}, 0) + 0.1);
  for (double x : {-40.0, -30.0, -29.5, -20.0, -9.0, 0.0}) {
    SCOPED_TRACE(x);
    const TPointR P{x, 3};
    EXPECT_NEAR(both->NactiHodnotu(P, 0), 0.5 * (start->NactiHodnotu(P, 0) + end->NactiHodnotu(P, 0)), 1e-9);
  }
}

TEST(BeamMapsInterval, ClosedPairStaysClosed) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  const size_t pairs = b->MLeaf->TMLK.banks[0].size();
  PTMLK p = Window(pairs, -20, 40), q = Window(pairs, 0, 40);
  p.banks[0][40] = 30, p.banks[1][40] = -30;  // closed at x = -30
  q.banks[0][40] = -25, q.banks[1][40] = 25.05;  // closed at x = 25
  b->IMRTSequence = std::make_unique<TIMRTSequence>(true);
  b->IMRTSequence->AddSegment(b->Kolimace, p, 0, 1, 0, 0, 0, 0);
  b->IMRTSequence->AddSegment(b->Kolimace, q, 0, 1, 0, 0, 0, 0);
  TMLeaf leaf(*b->MLeaf->MLC);
  TKolimace k;
  for (double x : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    SCOPED_TRACE(x);
    ASSERT_TRUE(b->GetParcSegment(0, x, leaf, k));
    EXPECT_EQ(leaf.TMLK.banks[0][40] + leaf.TMLK.banks[1][40], 0);
    EXPECT_NEAR(leaf.TMLK.banks[0][40], 30 - 55 * x, 1e-9);
    EXPECT_NEAR(leaf.TMLK.banks[1][10], 20 + 20 * x, 1e-9);
  }
  error_output::Capture cap;
  EXPECT_FALSE(b->GetParcSegment(1, 0.5, leaf, k));
  ASSERT_EQ(cap.count(), 1);
  EXPECT_TRUE(StartsWith(cap.line(0), "Class: TBeam, method: GetParcSegment; Error: "));
}

TEST(BeamMapsInterval, MaxDrListAndItsFailure) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  StaticSequence(*b, 3);
  EXPECT_EQ(b->MaxDrList(1), -1);
  error_output::Capture cap;
  EXPECT_EQ(b->VypocetFM_SlW_seg(1, 1, true), nullptr);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0), "class: TBeam, method: VypocetFM_SlW_seg; error: function: MaxDrList (Sample: 0)");

  SweepSequence(*b, 10);
  EXPECT_EQ(b->MaxDrList(1), 10);
  // A pair at the minimum gap in both control points does not count however far it travels.
  b->IMRTSequence->TMLK[2].banks[0].assign(80, 100);
  b->IMRTSequence->TMLK[2].banks[1].assign(80, -95);
  b->IMRTSequence->TMLK[3].banks[0].assign(80, -100);
  b->IMRTSequence->TMLK[3].banks[1].assign(80, 105);
  EXPECT_EQ(b->MaxDrList(3), 0);
  b->MLeaf.reset();
  EXPECT_EQ(b->MaxDrList(1), -1);
}

TEST(BeamMapsInterval, XJawsFromWidestLeaves) {
  auto m = Ostrel();
  auto b = OpenBeam(*m, {50, 50, 50, 50});
  b->MLeaf->TMLK = Window(80, -10, 25);
  b->MLeaf->TMLK.banks[0][3] = 33;
  b->MLeaf->TMLK.banks[1][70] = 41;
  b->SetXJawsFromLeaves();
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 33);
  EXPECT_EQ(b->Kolimace.Rozmer.X2, 41);
  EXPECT_EQ(b->Kolimace.Rozmer.Y1, 50);
  b->MLeaf.reset();
  b->SetXJawsFromLeaves();
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 33);
}

}  // namespace
