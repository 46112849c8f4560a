// The shortcuts of the step-and-shoot sweep over the levels, each held to the plain routine it
// stands for: the pinned row edges to the summed ones, the profiles kept to their changes (and
// their run-by-run crossing search) to the whole 1 mm profiles, the grid index to the scan from
// the left edge, the in-place dropping of narrow pairs to marking before removing. The sequences
// are the same only if these are equal bit for bit, so the comparisons are exact.
// CTest label: sequencers
#include "beam/tests/step_shoot_support.h"
#include "geometry/tabulated_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using step_shoot_test::Make;
using step_shoot_test::MapOf;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// --- Pinned row edges ---

// A collimator of `widths` (mm) and a leaf set on it.
std::unique_ptr<TMLC> Mlc(const std::vector<float>& widths) {
  auto m = std::make_unique<TMLC>();
  m->setPocetL_p(int32_t(widths.size()));
  for (size_t i = 0; i < widths.size(); ++i) m->SetSirkaListku(int32_t(i), widths[i]);
  return m;
}

std::vector<float> Edges(const TMLeaf& l) {
  std::vector<float> e;
  for (int32_t i = 0; i < l.MLC->NumberOfLeafs; ++i) e.push_back(l.VzdalenostListku(i));
  return e;
}

void ExpectSameEdges(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameBits(a[i], b[i])) << "row " << i << ": " << a[i] << " " << b[i];
}

TEST(StepShootLevels, PinnedEdgesAreTheSummedEdges) {
  // Widths whose single-precision sums round differently with the order of summing: an even and
  // an odd count, equal and mixed widths.
  std::vector<float> mixed;
  for (int i = 0; i < 61; ++i) mixed.push_back(i % 3 == 0 ? 7.175f : i % 3 == 1 ? 2.5f : 10.001f);
  const std::vector<std::vector<float>> tables = {std::vector<float>(80, 5.0f), std::vector<float>(80, 7.175f), mixed,
                                                  {3.3f}, {1.1f, 2.2f}};
  for (const auto& widths : tables) {
    auto mlc = Mlc(widths);
    TMLeaf leaf(*mlc);
    const std::vector<float> summed = Edges(leaf);
    {
      const TMLeaf::EdgeTablePin pin(leaf);
      ExpectSameEdges(Edges(leaf), summed);
      {
        const TMLeaf::EdgeTablePin inner(leaf);  // pins nest
        ExpectSameEdges(Edges(leaf), summed);
      }
      ExpectSameEdges(Edges(leaf), summed);
    }
    // Released: a width changed afterwards is seen.
    mlc->SetSirkaListku(0, widths[0] + 1);
    EXPECT_FALSE(SameBits(leaf.VzdalenostListku(0), summed[0]));
  }
}

TEST(StepShootLevels, PinnedEdgesNoticeAnotherCollimatorOrRowCount) {
  auto a = Mlc(std::vector<float>(40, 10.0f));
  auto b = Mlc(std::vector<float>(40, 7.175f));
  TMLeaf leaf(*a);
  const TMLeaf::EdgeTablePin pin(leaf);
  leaf.MLC = b.get();
  TMLeaf plainB(*b);
  ExpectSameEdges(Edges(leaf), Edges(plainB));
  // Fewer rows on the pinned collimator: the edges of the smaller count.
  leaf.MLC = a.get();
  a->NumberOfLeafs = 20;
  for (int32_t i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(leaf.VzdalenostListku(i), -100.0f + 10.0f * (i < 10 ? i : i + 1));
  // A copied set starts unpinned and sums for itself.
  a->NumberOfLeafs = 40;
  auto copy = leaf.Kopie();
  a->SetSirkaListku(39, 20.0f);
  EXPECT_FLOAT_EQ(copy->VzdalenostListku(39), 210.0f);
}

// --- Profiles kept to their changes ---

struct MapCase {
  const char* name;
  double left, bottom, grid;
  uint32_t cols, rows;
  int kind;  // 0 integer hill, 1 random fractions, 2 random whole levels, 3 negative and flat, 4 steps
};

const MapCase kMaps[] = {
    {"hill on 5 mm cells", -200, -200, 5, 80, 80, 0},
    {"random fractions, odd offset", -93.3, -81.7, 5, 37, 33, 1},
    {"random whole levels on 2.5 mm cells", -50, -60, 2.5, 40, 48, 2},
    {"negative values and flat rows on 7 mm cells", -101, -99, 7, 29, 29, 3},
    {"cells narrower than the 1 mm step", -20.05, -40, 0.7, 57, 114, 2},
    {"steps on 3.3 mm cells beside the axis", 12.4, -30, 3.3, 20, 18, 4},
};

std::unique_ptr<TFluencniMapa> MapFor(const MapCase& c, std::mt19937& rng) {
  std::uniform_real_distribution<double> U(0, 1);
  return MapOf(c.left, c.bottom, c.grid, c.cols, c.rows, [&](double x, double y) {
    const double r = std::hypot(x / 150, y / 120);
    switch (c.kind) {
      case 0: return r < 1 ? std::round(20 * (1 - r)) : 0.0;
      case 1: return U(rng) < 0.3 ? 0.0 : U(rng) * 10;
      case 2: return std::floor(U(rng) * 6);
      case 3: return y > 0 ? 3.0 : std::round(U(rng) * 8) - 3;
      default: return std::floor((x - c.left) / 10) * 1.5;
    }
  });
}

TEST(StepShootLevels, ProfilesKeptToTheirChangesCrossEveryLevelAsTheWholeProfiles) {
  std::mt19937 rng(4242);
  for (auto machine : {default_linacs::OstrelHD, default_linacs::Calvaro}) {
    auto l = Make(machine());
    TBeam& b = *l.beam;
    for (const MapCase& c : kMaps) {
      SCOPED_TRACE(c.name);
      b.FluencniMapa = MapFor(c, rng);
      const auto whole = step_shoot::PairProfiles(b, *b.FluencniMapa);
      const auto kept = step_shoot::LevelProfiles(b, *b.FluencniMapa);
      ASSERT_EQ(whole.size(), kept.size());
      // Every level a map value or a step between them can meet, and the levels the sweep uses.
      std::vector<double> levels = {0, 1e-9, 0.1, 0.5, 0.95, 1, 1.1, 1.5, 2.1, 3, 4.5, 5.05, 9.9, 19.1, -1};
      for (const auto& row : b.FluencniMapa->Mapa)
        for (size_t j = 0; j < row.size(); j += 3) levels.push_back(row[j]);
      size_t crossings = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        const step_shoot::PairProfile& w = whole[i];
        const step_shoot::PairProfile& k = kept[i];
        ASSERT_TRUE(SameBits(w.max, k.max)) << "pair " << i;
        // The kept samples are samples of the whole profile, in order.
        size_t at = 0;
        for (const auto& q : k.f) {
          while (at < w.f.size() && !(SameBits(w.f[at].x, q.x) && SameBits(w.f[at].f, q.f))) ++at;
          ASSERT_LT(at, w.f.size()) << "pair " << i << ": a kept sample the profile does not hold";
        }
        std::vector<float> found;
        for (double L : levels) {
          const std::vector<float> expected = CurveLevelCrossings(w.f, L);
          step_shoot::LevelCrossings(k, L, found);
          ASSERT_EQ(found.size(), expected.size()) << "pair " << i << ", level " << L;
          for (size_t j = 0; j < found.size(); ++j) EXPECT_TRUE(SameBits(found[j], expected[j]));
          crossings += found.size();
        }
      }
      EXPECT_GT(crossings, 0u);
      // The lists the sequencer reads, level by level, into storage kept between the levels.
      D2IntegerArray lists;
      for (double level = 0.1; level < 12; level += 0.7) {
        for (double step : {5.0, 2.5}) {
          D2IntegerArray expected;
          bool threw = false;
          try {
            expected = step_shoot::CrossingsOf(whole, *b.FluencniMapa, level, 5, step, false);
          } catch (const EVemraError&) {
            threw = true;
          }
          if (threw) {
            EXPECT_THROW(step_shoot::CrossingsInto(lists, kept, *b.FluencniMapa, level, 5, step, false), EVemraError);
            continue;
          }
          step_shoot::CrossingsInto(lists, kept, *b.FluencniMapa, level, 5, step, false);
          EXPECT_EQ(lists, expected) << "level " << level << ", step " << step;
        }
      }
    }
  }
}

TEST(StepShootLevels, KeptProfilesAreRefusedForTheArcSearch) {
  auto l = Make(default_linacs::OstrelHD());
  TBeam& b = *l.beam;
  b.FluencniMapa = MapOf(-100, -100, 5, 40, 40, [](double x, double) { return std::fabs(x) < 50 ? 4.0 : 0.0; });
  const auto kept = step_shoot::LevelProfiles(b, *b.FluencniMapa);
  EXPECT_THROW(step_shoot::CrossingsOf(kept, *b.FluencniMapa, 1, 5, 5, true), EVemraError);
  EXPECT_NO_THROW(step_shoot::CrossingsOf(kept, *b.FluencniMapa, 1, 5, 5, false));
}

// --- Grid index and narrow pairs ---

// The scan from the left edge the grid index stands for.
int32_t ScannedGridIndex(double x, double left, double right, double step) {
  for (int32_t k = 0;; ++k) {
    const double g = left + k * step;
    if (g > x) return (x - (g - step)) > (g - x) ? k : k - 1;
    if (!(g < right - 1e-14)) return k;
  }
}

TEST(StepShootLevels, GridIndexIsTheScanFromTheLeftEdge) {
  struct Grid {
    double left, right, step;
  };
  const Grid grids[] = {{-200, 200, 5}, {-93.3, 91.7, 2.5}, {0.1, 0.1, 1}, {-20.05, 19.85, 0.7}, {12.4, 78.4, 3.3}};
  std::mt19937 rng(17);
  for (const Grid& g : grids) {
    std::vector<double> xs = {g.left, g.right, g.left - 1e-12, g.right + 1e-12, -1e9, 1e9,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // Grid lines, half-way points and their neighbours, and random points on and beyond the map.
    for (int32_t k = -2; g.left + k * g.step < g.right + 3 * g.step; ++k) {
      const double line = g.left + k * g.step, half = line + g.step / 2;
      for (double x : {line, half}) xs.insert(xs.end(), {x, std::nextafter(x, -1e300), std::nextafter(x, 1e300)});
    }
    std::uniform_real_distribution<double> U(g.left - 20, g.right + 20);
    for (int i = 0; i < 2000; ++i) xs.push_back(float(U(rng)));  // crossings are floats
    for (double x : xs) EXPECT_EQ(step_shoot::GridIndex(x, g.left, g.right, g.step), ScannedGridIndex(x, g.left, g.right, g.step)) << x;
  }
}

// Marks every narrow pair first, then removes the marked entries.
std::vector<float> MarkedThenRemoved(const std::vector<float>& c, double threshold, bool peak) {
  std::vector<bool> drop(c.size(), false);
  for (size_t j = peak ? 0 : 1; j + 1 < c.size(); j += 2)
    if (std::fabs(double(c[j]) - double(c[j + 1])) <= threshold + 1e-14) drop[j] = drop[j + 1] = true;
  std::vector<float> kept;
  for (size_t j = 0; j < c.size(); ++j)
    if (!drop[j]) kept.push_back(c[j]);
  return kept;
}

TEST(StepShootLevels, NarrowPairsDroppedInPlaceAsMarkedThenRemoved) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> gap(0, 8);
  for (int t = 0; t < 500; ++t) {
    std::vector<float> c;
    float x = -100;
    for (size_t n = size_t(t % 9); n > 0; --n) c.push_back(x += std::round(gap(rng)));  // equal neighbours too
    for (bool peak : {false, true}) {
      std::vector<float> inPlace = c;
      DropNarrowCrossingPairsInPlace(inPlace, 3, peak ? "Peak" : "Valey");
      EXPECT_EQ(inPlace, MarkedThenRemoved(c, 3, peak));
    }
  }
}

}  // namespace
