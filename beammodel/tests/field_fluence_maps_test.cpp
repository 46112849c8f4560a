// CTest label: fluence

#include "beammodel/field_fluence_maps.h"

#include "beammodel/tests/fluence_test_model.h"
#include "core/error_output.h"
#include "machines/blocks.h"
#include "machines/fluence_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace fluence_test;

namespace {

// Column (or row) of the cell whose centre lies at c on a map starting at `from`.
int32_t Cell(double c, double from, double grid) { return int32_t(std::lround((c - from) / grid - 0.5)); }

double At(const TFluencniMapa& m, double x, double y) {
  const int32_t i = Cell(y, m.MMRect.Bottom, m.Grid.Y), j = Cell(x, m.MMRect.Left, m.Grid.X);
  const TPointR c = m.GetPoint(i, j);
  EXPECT_DOUBLE_EQ(c.X, x);
  EXPECT_DOUBLE_EQ(c.Y, y);
  return m.Mapa.at(size_t(i)).at(size_t(j));
}

size_t Rows(const TFluencniMapa& m) { return m.Mapa.size(); }
size_t Cols(const TFluencniMapa& m) { return m.Mapa.empty() ? 0 : m.Mapa[0].size(); }

TEST(FieldFluenceMaps, EmptyMapCoversTheFieldWidenedByFortyMillimetres) {
  Rig r;
  auto m = VFM(*r.model, Field(-50, 50, 50, -50), 2);
  EXPECT_EQ(m->MMRect.Left, -90);
  EXPECT_EQ(m->MMRect.Right, 90);
  EXPECT_EQ(m->MMRect.Top, 90);
  EXPECT_EQ(m->MMRect.Bottom, -90);
  EXPECT_EQ(Rows(*m), 91u);
  EXPECT_EQ(Cols(*m), 91u);
  EXPECT_EQ(m->GetPoint(0, 0).X, -89);
  EXPECT_EQ(m->GetPoint(0, 0).Y, -89);
  EXPECT_EQ(m->Mapa[45][45], 0);
  // 181 mm widened at 2 mm: the count is cut, the last column reaches beyond the edge.
  EXPECT_EQ(Cols(*VFM(*r.model, Field(-50, 51, 50, -50), 2)), 91u);
  EXPECT_THROW(VFM(*r.model, Field(-50, 50, 50, -50), 0), EVemraError);
}

TEST(FieldFluenceMaps, OpenFieldValuesInsideAndFarOutside) {
  Rig r;
  auto m = VytvorFluencniMapu(*r.model, Field(-100, 100, 100, -100), nullptr, nullptr, nullptr, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(Rows(*m), 141u);
  // 40 mm or more inside every jaw: the open-field factor alone (1.41 mm from the axis).
  EXPECT_EQ(At(*m, 1, 1), OpenField(1));
  EXPECT_EQ(At(*m, 59, -59), OpenField(83));
  // The corner of the map, 55 mm beyond the corner of the field: the collimator transmission.
  EXPECT_DOUBLE_EQ(At(*m, -139, -139), OpenField(197) * kCollimatorTransmission);
  // Across the X jaw, level with the axis: the jaw's profile, 1 mm outside 0.575.
  EXPECT_DOUBLE_EQ(At(*m, 101, 1), OpenField(101) * XEdge(-1));
}

TEST(FieldFluenceMaps, SymmetricFieldGivesSymmetricMap) {
  Rig r;
  struct Case {
    const char* name;
    bool leaves;
  };
  for (const Case c : {Case{"jaws", false}, Case{"leaves", true}}) {
    SCOPED_TRACE(c.name);
    auto L = r.Leaves(50, 50);
    auto m = VytvorFluencniMapu(*r.model, Field(-50, 50, 50, -50), nullptr, c.leaves ? L.get() : nullptr, nullptr, 2);
    ASSERT_TRUE(m);
    // Centres run from -89 to 91: cell k mirrors cell 89 - k.
    ASSERT_EQ(Cols(*m), 91u);
    int differences = 0;
    for (size_t i = 0; i <= 89; ++i) {
      for (size_t j = 0; j <= 89; ++j) {
        const double v = m->Mapa[i][j];
        if (std::fabs(v - m->Mapa[i][89 - j]) > 1e-12) ++differences;
        // Across the leaves the rows' band edges fall on cell centres; only the jaws are
        // mirrored there.
        if (!c.leaves && std::fabs(v - m->Mapa[89 - i][j]) > 1e-12) ++differences;
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(At(*m, 1, 1), 0.99);
    EXPECT_LT(At(*m, 59, 1), 0.5);
  }
}

TEST(FieldFluenceMaps, LeavesShapeTheMapAndLoseTheirOpeningsAfterwards) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  auto L = r.Leaves(100, 50);  // bank 2 at x = 50
  auto m = VytvorFluencniMapu(*r.model, F, nullptr, L.get(), nullptr, 2);
  ASSERT_TRUE(m);
  EXPECT_TRUE(L->Otvory.empty());
  // Far from leaves and jaws the MLC factor is the edge factor; 10 mm before the leaf end and
  // far under the leaf the leaf-end profile counts.
  EXPECT_DOUBLE_EQ(At(*m, -39, 1), OpenField(39));
  EXPECT_NEAR(At(*m, 41, 1), OpenField(41) * LeafEnd(-9), 1e-12);
  EXPECT_NEAR(At(*m, 95, 1), OpenField(95) * kLeafTransmission, 1e-12);

  // Leaves open beyond the jaws widen the map to them.
  auto W = r.Leaves(70, 70);
  auto wide = VytvorFluencniMapu(*r.model, Field(-50, 50, 50, -50), nullptr, W.get(), nullptr, 2);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->MMRect.Left, -110);
  EXPECT_EQ(wide->MMRect.Right, 110);
  EXPECT_EQ(wide->MMRect.Top, 90);
  EXPECT_TRUE(W->Otvory.empty());
}

TEST(FieldFluenceMaps, ClosedLeafPairAgainstAnOpenOne) {
  Rig r(true, false, 2);
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  auto open = r.Leaves(50, 50);
  auto closed = r.Leaves(50, 50);
  closed->TMLK.banks[0][20] = 0;  // row 20 (y from -5 to 0) shut at the axis
  closed->TMLK.banks[1][20] = 0;
  auto a = VytvorFluencniMapu(*r.model, F, nullptr, open.get(), nullptr, 1);
  auto b = VytvorFluencniMapu(*r.model, F, nullptr, closed.get(), nullptr, 1);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  for (double x : {-30.5, -0.5, 20.5}) {
    SCOPED_TRACE(x);
    // In the middle of the shut row only the leaf sides of the openings above and below reach.
    EXPECT_GT(At(*a, x, -2.5), 0.99);
    EXPECT_LT(At(*b, x, -2.5), 0.5 * At(*a, x, -2.5));
    EXPECT_GT(At(*b, x, -2.5), 0.4);
    // Beside the shut row the opening's own leaf side.
    EXPECT_GT(At(*b, x, 2.5), At(*b, x, -2.5));
  }
}

TEST(FieldFluenceMaps, BlockAndItsWeight) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  auto open = VytvorFluencniMapu(*r.model, F, nullptr, nullptr, nullptr, 2);
  ASSERT_TRUE(open);
  auto blockOf = [](double weight) {
    auto set = std::make_unique<TBlocks>();
    auto B = std::make_unique<TBlok>();
    B->Hranice = {{20, -200}, {200, -200}, {200, 200}, {20, 200}, {20, -200}};  // x > 20
    B->VahovyFaktor = weight;
    set->AddBlok(std::move(B));
    return set;
  };
  auto blocked = VytvorFluencniMapu(*r.model, F, nullptr, nullptr, blockOf(0.8).get(), 2);
  ASSERT_TRUE(blocked);
  // 41 mm under the block: its transmission 0.05 weighted 0.8; 79 mm beside it: nothing.
  EXPECT_NEAR(At(*blocked, 61, 1), OpenField(61) * (0.8 * 0.05 + 0.2), 1e-12);
  EXPECT_EQ(At(*blocked, -59, 1), At(*open, -59, 1));
  EXPECT_NEAR(At(*blocked, 11, 1), At(*open, 11, 1) * (0.8 * BlockEdge(-9) + 0.2), 1e-12);

  auto weightless = VytvorFluencniMapu(*r.model, F, nullptr, nullptr, blockOf(0).get(), 2);
  ASSERT_TRUE(weightless);
  EXPECT_EQ(weightless->Mapa, open->Mapa);
}

TEST(FieldFluenceMaps, WedgedField) {
  Rig r;
  const TRozmeryPole F = Field(-100, 100, 100, -100);
  const TKlFiltr D = Wedge(Dynamicky, "EXT", WIN);
  auto m = VytvorFluencniMapu(*r.model, F, &D, nullptr, nullptr, 2);
  ASSERT_TRUE(m);
  EXPECT_NEAR(At(*m, 1, 31), OpenField(31) * AlongWedge(31), 1e-12);
  const TKlFiltr S = Wedge(Externi, "EXT", WIN);
  auto s = VytvorFluencniMapu(*r.model, F, &S, nullptr, nullptr, 2);
  ASSERT_TRUE(s);
  // Turned in, the wedge takes the jaw's edge profile near the lower jaw and its own near the
  // upper one (the oblique rays this close to x = 0 add no noticeable path).
  EXPECT_NEAR(At(*s, 1, -91), OpenField(91) * AlongWedge(-91) * YEdge(9), 1e-6);
  EXPECT_NEAR(At(*s, 1, 91), OpenField(91) * AlongWedge(91) * WedgeEdge(9), 1e-6);
}

TEST(FieldFluenceMaps, FailuresGiveNoMapAndReleaseTheOpenings) {
  const TRozmeryPole F = Field(-50, 50, 50, -50);
  error_output::Capture lines;
  {
    SCOPED_TRACE("unknown wedge");
    Rig r;
    const TKlFiltr W = Wedge(Externi, "NONE", WIN);
    auto L = r.Leaves(50, 50);
    L->NaplnPodleTMLK({50, 50, 50, 50});  // openings left from before
    ASSERT_FALSE(L->Otvory.empty());
    EXPECT_FALSE(VytvorFluencniMapu(*r.model, F, &W, L.get(), nullptr, 2));
    EXPECT_TRUE(L->Otvory.empty());
  }
  {
    SCOPED_TRACE("blocks without a block-edge profile, whatever the blocks");
    Rig r;
    r.model->MFBloku.reset();
    TBlocks none;
    EXPECT_FALSE(VytvorFluencniMapu(*r.model, F, nullptr, nullptr, &none, 2));
  }
  {
    SCOPED_TRACE("no open-field factors");
    Rig r;
    r.model->OpModF.clear();
    auto L = r.Leaves(50, 50);
    L->NaplnPodleTMLK({50, 50, 50, 50});  // openings left from before
    ASSERT_FALSE(L->Otvory.empty());
    EXPECT_FALSE(VytvorFluencniMapu(*r.model, F, nullptr, L.get(), nullptr, 2));
    EXPECT_TRUE(L->Otvory.empty());
    EXPECT_FALSE(VytvorFluencniMapuSlW(*r.model, F, *L, 2));
  }
  {
    SCOPED_TRACE("leaves without an opening");
    Rig r;
    auto L = r.Leaves(0, 0);
    EXPECT_FALSE(VytvorFluencniMapu(*r.model, F, nullptr, L.get(), nullptr, 2));
    EXPECT_FALSE(VytvorFluencniMapuSlW(*r.model, F, *L, 2));
  }
  {
    SCOPED_TRACE("openings without leaf-end profiles");
    Rig r;
    r.model->KolekceFlPrfMLC->KolekceFlPrfMLC.ClearItems();
    auto L = r.Leaves(50, 50);
    EXPECT_FALSE(VytvorFluencniMapu(*r.model, F, nullptr, L.get(), nullptr, 2));
    EXPECT_TRUE(L->Otvory.empty());
  }
  EXPECT_EQ(lines.count(), 0);
}

TEST(FieldFluenceMaps, SlidingWindowMapHasMillimetreCells) {
  Rig r;
  auto L = r.Leaves(50, 50);
  auto m = VytvorFluencniMapuSlW(*r.model, Field(-50, 50, 50, -50), *L, 2);
  ASSERT_TRUE(m);
  EXPECT_TRUE(L->Otvory.empty());
  EXPECT_EQ(m->Grid.X, 1);
  EXPECT_EQ(m->Grid.Y, 1);
  EXPECT_EQ(Rows(*m), 181u);
  EXPECT_EQ(Cols(*m), 181u);
  EXPECT_EQ(At(*m, 0.5, 0.5), OpenField(1));
  EXPECT_NEAR(At(*m, 40.5, 0.5), OpenField(41) * LeafEnd(-9.5), 1e-12);
}

TEST(FieldFluenceMaps, EightThreadsOnOneModelGiveTheSerialMaps) {
  Rig r(true, true, 1.5);
  const TRozmeryPole F = Field(-60, 60, 60, -60);
  const TKlFiltr W = Wedge(Externi, "EXT", WLeft);
  // Eight different leaf shapes, one leaf set per call.
  auto leaves = [&](int k) {
    auto L = r.Leaves(30 + 4 * k, 55 - 3 * k);
    L->TMLK.banks[0][size_t(15 + k)] = -10;  // one row shut at x = 10
    L->TMLK.banks[1][size_t(15 + k)] = 10;
    return L;
  };
  auto build = [&](int k) {
    auto L = leaves(k);
    return VytvorFluencniMapu(*r.model, F, k % 2 ? &W : nullptr, L.get(), nullptr, 2);
  };
  std::vector<std::unique_ptr<TFluencniMapa>> serial(8), parallel(8);
  for (int k = 0; k < 8; ++k) serial[size_t(k)] = build(k);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) threads.emplace_back([&, k] { parallel[size_t(k)] = build(k); });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(serial[size_t(k)]);
    ASSERT_TRUE(parallel[size_t(k)]);
    EXPECT_EQ(parallel[size_t(k)]->MMRect.Left, serial[size_t(k)]->MMRect.Left);
    EXPECT_EQ(parallel[size_t(k)]->Mapa, serial[size_t(k)]->Mapa);
  }
  EXPECT_NE(serial[0]->Mapa, serial[1]->Mapa);
}

}  // namespace
