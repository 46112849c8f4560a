// The IMRT sequencers on every default linac (leaves along X with and without back-up jaws, leaves
// along Y), with and without interdigitation, on flat, ramp, Gaussian, concave and holed maps:
// every segment and control point is judged by a model of the machine written here, in the
// leaves' own frame (the map's columns run along the travel, its rows across the leaves).
// CTest label: sequencers
#include "beam/tests/step_shoot_support.h"
#include "core/error_output.h"
#include "core/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Linac;

constexpr double kGrid = 5, kLeft = -100;
constexpr int kCells = 40;

struct Machine {
  const char* name;
  std::function<std::unique_ptr<TXOzarovac>()> make;
};

const Machine kMachines[] = {
    {"Ostrel HD", default_linacs::OstrelHD},
    {"Talvex", default_linacs::Talvex},
    {"Calvaro", default_linacs::Calvaro},
};

// Map shapes in levels of 1 over (x along the travel, u across the leaves), 10 levels at most.
struct Shape {
  const char* name;
  std::function<double(double, double)> f;
};

const Shape kShapes[] = {
    {"flat", [](double x, double u) { return std::fabs(x) < 40 && std::fabs(u) < 40 ? 5.0 : 0.0; }},
    {"ramp", [](double x, double u) { return std::fabs(x) < 60 && std::fabs(u) < 40 ? std::floor((x + 60) / 12) + 1 : 0.0; }},
    {"Gaussian",
     [](double x, double u) {
       const double v = 10 * std::exp(-(x * x + u * u) / (2 * 30.0 * 30.0));
       return std::fabs(x) < 75 && std::fabs(u) < 75 ? std::round(v) : 0.0;
     }},
    // A target wrapped round an organ that must be spared: the organ's notch cuts into the
    // target from one side, so rows cross the target twice.
    {"concave",
     [](double x, double u) {
       if ((x / 60) * (x / 60) + (u / 50) * (u / 50) >= 1) return 0.0;
       if (x * x + (u - 40) * (u - 40) < 30 * 30) return 2.0;
       return 8.0 + std::floor((u + 50) / 25);
     }},
    // Ten levels drawn anew in every 10 mm square (a fixed integer hash, so every platform
    // draws the same map).
    {"random",
     [](double x, double u) {
       if (std::fabs(x) >= 50 || std::fabs(u) >= 50) return 0.0;
       const uint32_t i = uint32_t(std::floor((x + 50) / 10)), j = uint32_t(std::floor((u + 50) / 10));
       uint32_t h = i * 73856093u ^ j * 19349663u;
       h ^= h >> 13;
       h *= 0x5bd1e995u;
       h ^= h >> 15;
       return double(h % 10 + 1);
     }},
    {"holed",
     [](double x, double u) {
       if (std::fabs(x) >= 50 || std::fabs(u) >= 50) return 0.0;
       return std::fabs(x) < 20 && std::fabs(u) < 15 ? 0.0 : 6.0;
     }},
};

// The pair whose band holds u across the leaves, or -1.
int32_t PairAt(const TMLeaf& leaf, double u) {
  double lower = 0;
  for (int32_t i = 0; i < leaf.MLC->NumberOfLeafs; ++i) lower -= leaf.MLC->GetSirkaListku(i) / 2;
  for (int32_t i = 0; i < leaf.MLC->NumberOfLeafs; ++i) {
    const double w = leaf.MLC->GetSirkaListku(i);
    if (u >= lower && u < lower + w) return i;
    lower += w;
  }
  return -1;
}

double PairCentreU(const TMLeaf& leaf, int32_t i) {
  double lower = 0;
  for (int32_t k = 0; k < leaf.MLC->NumberOfLeafs; ++k) lower -= leaf.MLC->GetSirkaListku(k) / 2;
  for (int32_t k = 0; k < i; ++k) lower += leaf.MLC->GetSirkaListku(k);
  return lower + leaf.MLC->GetSirkaListku(i) / 2;
}

// The map on the 5 mm grid, each cell the shape at its column's centre and at the centre line of
// the pair under its centre: the leaves see one value per pair and column.
std::unique_ptr<TFluencniMapa> MapFor(const TMLeaf& leaf, const Shape& s) {
  return step_shoot_test::MapOf(kLeft, kLeft, kGrid, kCells, kCells, [&](double x, double y) {
    const int32_t p = PairAt(leaf, -y);
    return p < 0 ? 0.0 : s.f(x, PairCentreU(leaf, p));
  });
}

// Jaws in the leaves' frame.
struct Roles {
  double L1, L2, A1, A2;
};

Roles RolesOf(const TMLC& mlc, const TRozmeryPole& r) {
  return mlc.Axis == OsaY ? Roles{r.Y1, r.Y2, r.X1, r.X2} : Roles{r.X1, r.X2, r.Y1, r.Y2};
}

// The band of pair i across the leaves.
void Band(const TMLeaf& leaf, int32_t i, double& lo, double& hi) {
  lo = PairCentreU(leaf, i) - leaf.MLC->GetSirkaListku(i) / 2;
  hi = lo + leaf.MLC->GetSirkaListku(i);
}

// The machine's rules for one leaf set under its jaws; each fault found is counted under its kind.
void CheckRules(const TBeam& b, const PTMLK& P, const TRozmeryPole& jaws, std::map<std::string, int>& faults) {
  const TMLC& mlc = *b.MLeaf->MLC;
  const int32_t n = mlc.NumberOfLeafs;
  const double m = mlc.MinMezera;
  const TPointR reach = b.OzrJed->Presah_Ext();
  const double reachAlong = mlc.Axis == OsaY ? reach.Y : reach.X;
  const double halfField = (mlc.Axis == OsaY ? b.OzrJed->MaxPole.Y : b.OzrJed->MaxPole.X) / 2;
  // Each jaw against the reach of its own axis.
  if (jaws.X1 < -reach.X - 1e-9 || jaws.X2 < -reach.X - 1e-9 || jaws.Y1 < -reach.Y - 1e-9 ||
      jaws.Y2 < -reach.Y - 1e-9)
    ++faults["jaw reach"];
  const Roles J = RolesOf(mlc, jaws);
  auto between = [&](int32_t i) {
    double lo = 0, hi = 0;
    Band(*b.MLeaf, i, lo, hi);
    return hi > -J.A1 + 1e-6 && lo < J.A2 - 1e-6;
  };
  for (int32_t i = 0; i < n; ++i) {
    const double b0 = P.banks[0][size_t(i)], b1 = P.banks[1][size_t(i)];
    const TPoint lim = mlc.GetLimityListku(i);
    for (double v : {b0, b1}) {
      if (v > lim.X + 1e-9 || v < lim.Y - 1e-9 || v > halfField + 1e-9) ++faults["travel"];
      if (v < -reachAlong - 1e-9) ++faults["leaf reach"];
    }
    if (b0 + b1 < m - 1e-9) ++faults["minimum gap"];
    if (!mlc.Interleaving && i + 1 < n && (between(i) || between(i + 1))) {
      const double c0 = P.banks[0][size_t(i + 1)], c1 = P.banks[1][size_t(i + 1)];
      if (b1 + c0 < m - 1e-9 || b0 + c1 < m - 1e-9) ++faults["interdigitation"];
    }
  }
}

std::string Kinds(const std::map<std::string, int>& faults) {
  std::string s;
  for (const auto& [k, v] : faults) s += k + " x" + std::to_string(v) + "; ";
  return s;
}

// The step-and-shoot delivery of cell (row r, column k): the weights of the segments whose
// opening holds the whole cell, a pair open no wider than the minimum gap counting as closed.
double StaticDose(const TBeam& b, int r, int k) {
  const TIMRTSequence& q = *b.IMRTSequence;
  const TMLC& mlc = *b.MLeaf->MLC;
  const double x0 = kLeft + k * kGrid, x1 = x0 + kGrid, u = -(kLeft + (r + 0.5) * kGrid);
  const int32_t p = PairAt(*b.MLeaf, u);
  if (p < 0) return 0;
  double sum = 0;
  for (int32_t s = 0; s < q.PocetSeg; ++s) {
    const PTMLK& P = q.TMLK[size_t(s)];
    const Roles J = RolesOf(mlc, q.Kolimace[size_t(s)].Rozmer);
    const double b0 = P.banks[0][size_t(p)], b1 = P.banks[1][size_t(p)];
    if (b0 + b1 <= mlc.MinMezera + 1e-9 || u <= -J.A1 || u >= J.A2) continue;
    if (x0 >= std::max(-b0, -J.L1) - 1e-9 && x1 <= std::min(b1, J.L2) + 1e-9) sum += q.WSegs[size_t(s)];
  }
  return sum;
}

// Whether control point c opens the centre of cell (r, k): its pair open wider than the minimum
// gap, the centre between the tips and within the jaws.
bool OpensCentre(const TBeam& b, int32_t c, int r, int k) {
  const TIMRTSequence& q = *b.IMRTSequence;
  const TMLC& mlc = *b.MLeaf->MLC;
  const double xc = kLeft + (k + 0.5) * kGrid, u = -(kLeft + (r + 0.5) * kGrid);
  const int32_t p = PairAt(*b.MLeaf, u);
  if (p < 0) return false;
  const PTMLK& P = q.TMLK[size_t(c)];
  const Roles J = RolesOf(mlc, q.Kolimace[size_t(c)].Rozmer);
  const double b0 = P.banks[0][size_t(p)], b1 = P.banks[1][size_t(p)];
  return b0 + b1 > mlc.MinMezera + 1e-6 && xc > -b0 && xc < b1 && xc > -J.L1 && xc < J.L2 && u > -J.A1 && u < J.A2;
}

// Whether the opening of the centre of cell (r, k) may change inside the interval from control
// point c - 1 to c: it differs at the two ends, or a tip or a jaw edge passes the centre.
bool ChangesWithin(const TBeam& b, int32_t c, int r, int k) {
  if (OpensCentre(b, c - 1, r, k) != OpensCentre(b, c, r, k)) return true;
  const TIMRTSequence& q = *b.IMRTSequence;
  const TMLC& mlc = *b.MLeaf->MLC;
  const double xc = kLeft + (k + 0.5) * kGrid, u = -(kLeft + (r + 0.5) * kGrid);
  const int32_t p = PairAt(*b.MLeaf, u);
  if (p < 0) return false;
  auto passes = [](double e0, double e1, double at) { return (e0 - at) * (e1 - at) <= 0 && e0 != e1; };
  const PTMLK &P = q.TMLK[size_t(c - 1)], &Q = q.TMLK[size_t(c)];
  const Roles J0 = RolesOf(mlc, q.Kolimace[size_t(c - 1)].Rozmer), J1 = RolesOf(mlc, q.Kolimace[size_t(c)].Rozmer);
  return passes(-P.banks[0][size_t(p)], -Q.banks[0][size_t(p)], xc) || passes(P.banks[1][size_t(p)], Q.banks[1][size_t(p)], xc) ||
         passes(-J0.L1, -J1.L1, xc) || passes(J0.L2, J1.L2, xc) || passes(-J0.A1, -J1.A1, u) || passes(J0.A2, J1.A2, u);
}

// The sliding-window delivery at the centre of cell (r, k): leaves and jaws move linearly between
// consecutive control points, each interval's weight spread evenly over it.
double DynamicDose(const TBeam& b, int r, int k, int samples = 64) {
  const TIMRTSequence& q = *b.IMRTSequence;
  const TMLC& mlc = *b.MLeaf->MLC;
  const double xc = kLeft + (k + 0.5) * kGrid, u = -(kLeft + (r + 0.5) * kGrid);
  const int32_t p = PairAt(*b.MLeaf, u);
  if (p < 0) return 0;
  double sum = 0;
  for (int32_t a = 1; a < q.PocetSeg; ++a) {
    const PTMLK &P = q.TMLK[size_t(a - 1)], &Q = q.TMLK[size_t(a)];
    const Roles J0 = RolesOf(mlc, q.Kolimace[size_t(a - 1)].Rozmer), J1 = RolesOf(mlc, q.Kolimace[size_t(a)].Rozmer);
    int open = 0;
    for (int s = 0; s < samples; ++s) {
      const double f = (s + 0.5) / samples;
      auto lerp = [f](double v0, double v1) { return v0 + f * (v1 - v0); };
      const double b0 = lerp(P.banks[0][size_t(p)], Q.banks[0][size_t(p)]);
      const double b1 = lerp(P.banks[1][size_t(p)], Q.banks[1][size_t(p)]);
      if (b0 + b1 <= mlc.MinMezera + 1e-6) continue;
      if (xc > -b0 && xc < b1 && xc > -lerp(J0.L1, J1.L1) && xc < lerp(J0.L2, J1.L2) && u > -lerp(J0.A1, J1.A1) &&
          u < lerp(J0.A2, J1.A2))
        ++open;
    }
    sum += q.WSegs[size_t(a)] * double(open) / samples;
  }
  return sum;
}

Linac On(int machine, bool interleaving) {
  auto m = kMachines[machine].make();
  m->MLC->MaxRychl = 25;
  m->MLC->Interleaving = interleaving;
  return step_shoot_test::Make(std::move(m), {100, 100, 100, 100});
}

// Runs sliding-window sequencer seq (0 the sweep, 1 the trajectories, 2 the backward
// trajectories) on the beam's map and expects every control point within the MLC's rules.
void SlidingWindowKeepsTheRules(TBeam& b, int seq) {
  auto dig = b.FluencniMapa->Copy();
  error_output::Capture cap;
  const bool ok = seq == 0   ? b.IMRTSequencerSlidingWindow(1, dig.get())
                  : seq == 1 ? b.IMRTSequencerSlidingWindowII(1, false)
                             : b.IMRTSequencerSlidingWindowIIBack(1, false);
  ASSERT_TRUE(ok) << cap.all();
  const TIMRTSequence& q = *b.IMRTSequence;
  std::map<std::string, int> faults;
  for (int32_t k = 0; k < q.PocetSeg; ++k) CheckRules(b, q.TMLK[size_t(k)], q.Kolimace[size_t(k)].Rozmer, faults);
  EXPECT_TRUE(faults.empty()) << Kinds(faults);
}

// --- Step and shoot ---

// The largest cell difference, in levels, between the weighted apertures and the quantised map,
// per shape (in the order of kShapes), machine (in the order of kMachines) and with or without
// interdigitation; on the smooth maps with interdigitation after the first pass, on the others
// after the refinement:
// - 0.6 (flat, ramp, holed, Gaussian without interdigitation): the first level's apertures reach
//   one cell beyond the map's edge, since the crossing of level 0.1, a tenth of the way up from a
//   cell of 0, lies nearer the grid line beyond the edge;
// - 1.6 (concave, random): one level more in the first pass, and the first level's weight added
//   there by the refinement; on the concave map these are the spared notch's cells along the
//   target's edge;
// - 10.6 (concave, leaves along Y): a 7.175 mm row crosses each of the target's horns in one
//   cell; an interval no wider than the minimum gap grows by one cell, so the spared cell beside
//   each horn takes every level above its own;
// - 7.4 (random without interdigitation, 10 mm and 7.175 mm rows): a run cut down to one pair
//   ends its level, and the refinement's own pass cuts the same runs again.
constexpr double kStaticLargest[6][3][2] = {
    {{0.6, 0.6}, {0.6, 0.6}, {0.6, 0.6}},    {{0.6, 0.6}, {0.6, 0.6}, {0.6, 0.6}},
    {{0, 0.6}, {0, 0.6}, {0, 0.6}},          {{1.6, 1.6}, {1.6, 1.6}, {10.6, 10.6}},
    {{1.6, 1.6}, {1.6, 7.4}, {1.6, 7.4}},    {{0.6, 0.6}, {0.6, 0.6}, {0.6, 0.6}},
};

// Step 1: a cell of value v gets level + 0.5 of the highest level (0.1, 1.1, ...) below it.
double QuantisedStatic(double v) { return v > 0.1 ? std::ceil(v - 0.1 - 1e-9) - 1 + 0.6 : 0.0; }

TEST(BeamSequencersEveryMlcStepShoot, SegmentsKeepEveryRuleAndSumToTheMap) {
  vemra_random::Seed(7);
  std::vector<std::string> report;
  for (int machine = 0; machine < 3; ++machine)
    for (bool interleaving : {true, false})
      for (size_t s = 0; s < std::size(kShapes); ++s) {
        const std::string name = std::string(kMachines[machine].name) + (interleaving ? "" : " without interdigitation") +
                                 ", " + kShapes[s].name;
        SCOPED_TRACE(name);
        Linac l = On(machine, interleaving);
        TBeam& b = *l.beam;
        b.FluencniMapa = MapFor(*b.MLeaf, kShapes[s]);
        error_output::Capture cap;
        ASSERT_TRUE(b.IMRTSequencerIIIR(0, kGrid, 1, false)) << cap.all();
        auto largestDifference = [&]() {
          double largest = 0;
          for (int r = 0; r < kCells; ++r)
            for (int k = 0; k < kCells; ++k)
              largest = std::max(largest, std::fabs(StaticDose(b, r, k) -
                                                    QuantisedStatic(b.FluencniMapa->Mapa[size_t(r)][size_t(k)])));
          return largest;
        };
        const double firstPass = largestDifference();
        // Beyond the smooth maps with interdigitation the refinement adds what the first pass
        // left out (a run cut down to one pair ends its level).
        int32_t added = 0;
        if (!(interleaving && s < 3)) {
          b.IMRTSequence->DigOptFlMapa = b.FluencniMapa->Copy();
          added = b.DoplnSegmenty(0);
          ASSERT_GE(added, 0) << cap.all();
        }
        const TIMRTSequence& q = *b.IMRTSequence;
        ASSERT_GT(q.PocetSeg, 0);
        std::map<std::string, int> faults;
        for (int32_t k = 0; k < q.PocetSeg; ++k) {
          EXPECT_GT(q.WSegs[size_t(k)], 0.0f) << "segment " << k;
          CheckRules(b, q.TMLK[size_t(k)], q.Kolimace[size_t(k)].Rozmer, faults);
        }
        EXPECT_TRUE(faults.empty()) << Kinds(faults);
        const double largest = largestDifference();
        EXPECT_LE(largest, kStaticLargest[s][machine][interleaving ? 0 : 1] + 1e-6);
        if (interleaving && s < 3) {
          EXPECT_LE(largest, 1 + 1e-6);
        }
        report.push_back(name + ": " + std::to_string(q.PocetSeg) + " segments (" + std::to_string(added) +
                         " added by the refinement), largest cell difference " + std::to_string(largest) +
                         " (first pass " + std::to_string(firstPass) + ")");
      }
  for (const std::string& line : report) std::cout << "[ every mlc ] " << line << "\n";
}

// --- Sliding window ---

TEST(BeamSequencersEveryMlcSlidingWindow, ControlPointsKeepEveryRuleAndReachEveryCell) {
  const char* sequencers[] = {"sweep", "trajectories", "backward trajectories"};
  std::vector<std::string> report;
  for (int machine = 0; machine < 3; ++machine)
    for (bool interleaving : {true, false})
      for (size_t s = 0; s < std::size(kShapes); ++s)
        for (int seq = 0; seq < 3; ++seq) {
          const std::string name = std::string(kMachines[machine].name) +
                                   (interleaving ? "" : " without interdigitation") + ", " + kShapes[s].name + ", " +
                                   sequencers[seq];
          SCOPED_TRACE(name);
          Linac l = On(machine, interleaving);
          TBeam& b = *l.beam;
          b.FluencniMapa = MapFor(*b.MLeaf, kShapes[s]);
          ASSERT_NO_FATAL_FAILURE(SlidingWindowKeepsTheRules(b, seq));
          const TIMRTSequence& q = *b.IMRTSequence;
          if (seq > 0) {
            // Between two control points that both hold a pair open inside the jaws its trailing
            // tip never moves against the sweep, and its leading tip only where the neighbour
            // rule without interdigitation lets it drop back; the method's row finishing closes
            // a pair behind its tips, which these control points do not hold open.
            const TMLC& mlc = *b.MLeaf->MLC;
            int back = 0;
            for (int32_t a = 1; a < q.PocetSeg; ++a)
              for (int32_t i = 0; i < mlc.NumberOfLeafs; ++i) {
                const PTMLK &P = q.TMLK[size_t(a - 1)], &Q = q.TMLK[size_t(a)];
                double lo = 0, hi = 0;
                Band(*b.MLeaf, i, lo, hi);
                bool inside = true;
                for (int32_t c : {a - 1, a}) {
                  const Roles J = RolesOf(mlc, q.Kolimace[size_t(c)].Rozmer);
                  const PTMLK& M = q.TMLK[size_t(c)];
                  inside = inside && hi > -J.A1 && lo < J.A2 && M.banks[0][size_t(i)] + M.banks[1][size_t(i)] > mlc.MinMezera + 1e-6;
                }
                if (!inside) continue;
                const double trail = seq == 1 ? Q.banks[0][size_t(i)] - P.banks[0][size_t(i)] : Q.banks[1][size_t(i)] - P.banks[1][size_t(i)];
                const double lead = seq == 1 ? P.banks[1][size_t(i)] - Q.banks[1][size_t(i)] : P.banks[0][size_t(i)] - Q.banks[0][size_t(i)];
                if (trail > 1e-9 || (interleaving && lead > 1e-9)) ++back;
              }
            EXPECT_EQ(back, 0);
          }
          double mn = 0, mx = 0;
          b.FluencniMapa->GetMinMaxMapy(mn, mx);
          int dark = 0;
          double largest = 0, sq = 0, heldLargest = 0, boundLargest = 0;
          for (int r = 0; r < kCells; ++r)
            for (int k = 0; k < kCells; ++k) {
              const double v = b.FluencniMapa->Mapa[size_t(r)][size_t(k)];
              const double d = seq == 0 ? StaticDose(b, r, k) : DynamicDose(b, r, k);
              if (v > 0.005 * mx && !(d > 0)) ++dark;
              if (seq > 0) {
                // Each control point holds the leaves of the fluence interval it closes, and the
                // method folds the moves between two such holdings into the intervals (it makes
                // no control point of weight 0): a cell whose opening may change inside an
                // interval takes anything from none to all of its weight, the others take it as
                // held.
                double held = 0, bound = 0, wmax = 0;
                for (int32_t c = 1; c < q.PocetSeg; ++c) {
                  if (OpensCentre(b, c, r, k)) held += q.WSegs[size_t(c)];
                  if (ChangesWithin(b, c, r, k)) bound += q.WSegs[size_t(c)];
                  wmax = std::max(wmax, double(q.WSegs[size_t(c)]));
                }
                EXPECT_LE(std::fabs(d - held), bound + 2 * wmax / 64 + 1e-6) << "cell " << r << ", " << k;
                heldLargest = std::max(heldLargest, std::fabs(held - (v > 0.005 * mx ? v - 0.5 + 0.005 * mx : 0.0)));
                boundLargest = std::max(boundLargest, bound);
              }
              const double want = seq == 0 ? QuantisedStatic(v) : v > 0.005 * mx ? v - 0.5 + 0.005 * mx : 0.0;
              largest = std::max(largest, std::fabs(d - want));
              sq += (d - want) * (d - want);
            }
          // A control point that opens less than 350 mm^2 goes with its interval's weight: on
          // the random map the backward run without interdigitation ends with two cells of one
          // pair opening alone.
          const bool lastAlone = machine == 0 && !interleaving && s == 4 && seq == 2;
          EXPECT_EQ(dark, lastAlone ? 2 : 0);
          // The held openings give the quantised rows, except on the concave map, where a horn
          // one cell wide opens less than those 350 mm^2 and its control points go, and without
          // interdigitation on the random map, where the neighbour rule opens a pair's leading
          // leaf to its neighbour's trailing tip plus the minimum gap.
          if (seq > 0 && s != 3 && !(s == 4 && !interleaving)) {
            EXPECT_LE(heldLargest, 1e-4);
          }
          report.push_back(name + ": " + std::to_string(q.PocetSeg) + " control points, largest " +
                           std::to_string(largest / mx) + " of the maximum, RMS " +
                           std::to_string(std::sqrt(sq / (kCells * kCells)) / mx) + "; held " +
                           std::to_string(heldLargest / mx) + ", folded moves at most " + std::to_string(boundLargest / mx));
        }
  for (const std::string& line : report) std::cout << "[ every mlc ] " << line << "\n";
}

// A field wholly to one side of the axis across the leaves. Where the jaws across may not follow
// it past the axis (reach 0, as these units come), the rows they then uncover between the axis and
// the field must stay closed, or they would deliver the copied opening of the field's outer pair;
// where they may (reach 100 mm), they stop at the field's outer edge, not inside its outer pair.
TEST(BeamSequencersEveryMlcSlidingWindow, FieldToOneSideAcrossTheLeavesKeepsTheJawsWithinReach) {
  const Shape sides[] = {
      {"above the axis", [](double x, double u) { return std::fabs(x) < 40 && u > 20 && u < 70 ? 5.0 : 0.0; }},
      {"below the axis", [](double x, double u) { return std::fabs(x) < 40 && u < -20 && u > -70 ? 5.0 : 0.0; }},
  };
  const char* sequencers[] = {"sweep", "trajectories", "backward trajectories"};
  for (int machine = 0; machine < 3; ++machine)
    for (bool interleaving : {true, false})
      for (const Shape& side : sides)
        for (int seq = 0; seq < 3; ++seq)
          for (double reach : {0.0, 100.0}) {
            SCOPED_TRACE(std::string(kMachines[machine].name) + (interleaving ? "" : " without interdigitation") + ", " +
                         side.name + ", " + sequencers[seq] + ", jaws reaching " + std::to_string(reach));
            Linac l = On(machine, interleaving);
            TBeam& b = *l.beam;
            b.OzrJed->setPresah_p({reach, reach});
            b.FluencniMapa = MapFor(*b.MLeaf, side);
            ASSERT_NO_FATAL_FAILURE(SlidingWindowKeepsTheRules(b, seq));
            int dark = 0, stray = 0;
            for (int r = 0; r < kCells; ++r)
              for (int k = 0; k < kCells; ++k) {
                const double v = b.FluencniMapa->Mapa[size_t(r)][size_t(k)];
                const double d = seq == 0 ? StaticDose(b, r, k) : DynamicDose(b, r, k);
                if (v > 0 && !(d > 0)) ++dark;
                if (v == 0 && d > 1e-9) ++stray;
              }
            EXPECT_EQ(dark, 0);
            EXPECT_EQ(stray, 0);
          }
}

}  // namespace
