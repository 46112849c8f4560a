// The 3D margin builder's cells beside those of the cell-by-cell sphere search, on small stacks
// whose slices lie unevenly in z: equal margins take the distance transform, other margins the
// search, and both must change exactly the same cells, at exactly the margin included.
// CTest label: margin-engine
#include "core/parallel_for.h"
#include "structures/margin_engine.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using margin_test::Matrices;

// Uneven gaps, a repeated 2 mm gap (exact sums with the in-plane cells) and one of 0.6 mm.
const std::vector<double> kZ = {-4, -2, 0, 1, 3, 3.6, 6, 9, 10.5, 12.5};

struct Shape {
  const char* name;
  double grid;
  int nx, ny;
  // The value of cell (row, column) of list slice s, given A (structure) and B (background).
  std::function<double(int s, int r, int c, double A, double B)> cell;
};

double Ball(int s, int r, int c, double A, double B, double grid, double radius) {
  const double x = (c - 7) * grid, y = (r - 6) * grid, z = kZ[size_t(s)] - 3;
  return x * x + y * y + z * z <= radius * radius ? A : B;
}

// A fixed scatter: isolated cells, pairs, gaps of every size, and a few cells that are neither
// structure nor background (the marks of an earlier pass), which must stay as they are.
double Scatter(int s, int r, int c, double A, double B) {
  const uint32_t h = uint32_t(s * 73856093u) ^ uint32_t(r * 19349663u) ^ uint32_t(c * 83492791u);
  const uint32_t v = (h ^ (h >> 13)) * 0x5bd1e995u;
  if ((v >> 7) % 23 == 0) return -A;
  return (v >> 3) % 7 < 2 ? A : B;
}

const std::vector<Shape> kShapes = {
    {"ball of radius 4 on 1 mm cells", 1.0, 15, 13, [](int s, int r, int c, double A, double B) { return Ball(s, r, c, A, B, 1.0, 4); }},
    {"one cell", 1.0, 11, 11, [](int s, int r, int c, double A, double B) { return s == 4 && r == 5 && c == 5 ? A : B; }},
    {"block touching the grid's edge and the stack's ends", 1.0, 12, 9,
     [](int, int r, int c, double A, double B) { return c < 6 && r > 2 ? A : B; }},
    {"two slabs one cell apart on 0.1 mm cells", 0.1, 14, 10,
     [](int s, int, int c, double A, double B) { return (c == 5 || c == 7) && s > 1 && s < 8 ? A : B; }},
    {"scatter on 0.6 mm cells (inexact products)", 0.6, 13, 12, Scatter},
    {"nothing of the structure", 1.0, 8, 8, [](int, int, int, double, double B) { return B; }},
    {"all structure", 1.0, 8, 8, [](int, int, int, double A, double) { return A; }},
};

TDvojiceBodu3DR Uniform(double m) { return {T3DPointR{m, m, m}, T3DPointR{m, m, m}}; }

struct Result {
  TArr_2D_DoseField cells;
  std::vector<double> Values() const { return margin_test::Values(cells); }
};

TArr_2D_DoseField Fill(const Shape& shape, int typ) {
  const double A = (typ == 1 || typ == 2) ? 1.0 : 0.8, B = (typ == 1 || typ == 2) ? 0.8 : 1.0;
  auto M = Matrices(int(kZ.size()), {-3.1, 7.3}, shape.nx, shape.ny, shape.grid, B);
  for (int s = 0; s < int(kZ.size()); ++s)
    for (int r = 0; r < shape.ny; ++r)
      for (int c = 0; c < shape.nx; ++c) M[size_t(s)]->SetDose(r, c, shape.cell(s, r, c, A, B));
  return M;
}

// The box of the structure's cells in z (for the shrinking types' whole-slice erosion).
T3DRect Box(const TArr_2D_DoseField& M, double A) {
  T3DRect box{{0, 0, 1e9}, {0, 0, -1e9}};
  for (size_t s = 0; s < M.size(); ++s)
    for (double v : M[s]->DoseField)
      if (v == A) {
        box.LB.z = std::min(box.LB.z, kZ[s]);
        box.RT.z = std::max(box.RT.z, kZ[s]);
      }
  return box;
}

}  // namespace

TEST(MarginEngineSpeedGuard, BuilderCellsEqualTheSphereSearch) {
  struct Margin {
    const char* name;
    TDvojiceBodu3DR lem;  // grow; the shrinking types take the negated margins
  };
  const std::vector<Margin> margins = {
      {"equal 0", Uniform(0)},
      {"equal 0.3 (three 0.1 mm cells: 3 x 0.1 > 0.3 in doubles)", Uniform(0.3)},
      {"equal 1 (the next cell, not the diagonal)", Uniform(1)},
      {"equal 1.8 (three 0.6 mm cells exactly at the margin)", Uniform(1.8)},
      {"equal 2 (cells and slices exactly at the margin)", Uniform(2)},
      {"equal 3 (exact 3D diagonals: 1, 2, 2)", Uniform(3)},
      {"equal 5 (exact 3-4-5 triangles; beyond the 0.1 mm grid)", Uniform(5)},
      {"unequal: 2 in plane, 3 in z", {T3DPointR{2, 2, 3}, T3DPointR{2, 2, 3}}},
      {"unequal: every side its own", {T3DPointR{1, 2.5, 0.5}, T3DPointR{3, 1.2, 2}}},
  };
  const std::vector<std::pair<const char*, double>> boxes = {{"the structure's own box", 0}, {"a box 1 mm lower", -1}};
  margin_test::Study study(kZ);
  const auto list = study.List(0, int(kZ.size()) - 1);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const Margin& margin : margins) {
      SCOPED_TRACE(margin.name);
      for (int typ : {1, 2, 3, 4}) {
        SCOPED_TRACE("type " + std::to_string(typ));
        const bool shrink = typ == 2 || typ == 4;
        const double A = (typ == 1 || typ == 2) ? 1.0 : 0.8;
        TDvojiceBodu3DR lem = margin.lem;
        if (shrink)
          for (T3DPointR& p : lem) p = {-p.x, -p.y, -p.z};
        const auto w = margin_engine::CellWindows(typ, lem, shape.grid);
        for (const auto& [boxName, shift] : boxes) {
          if (!shrink && shift != 0) continue;  // only shrinking reads the box
          SCOPED_TRACE(boxName);
          // The search of one worker over the whole stack.
          auto search = Fill(shape, typ);
          T3DRect box = Box(search, A);
          box.LB.z += shift;
          box.RT.z += shift;
          margin_engine::TMarginProgress shown;
          TArr_2D_DoseField none;
          TThread_Vypocet_Lemu worker(typ, study.study.get(), &list, lem, "S", box, w.lxi, w.hxi, w.lyi, w.hyi, &none,
                                      &search, 1, 0, nullptr, nullptr, &shown);
          ASSERT_EQ(worker.Execute(), 0);
          const std::vector<double> expected = margin_test::Values(search);
          // The builder, on one worker and on three.
          for (int workers : {1, 3}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            SetWorkerCount(workers);
            auto built = Fill(shape, typ);
            auto result = Matrices(int(kZ.size()), {-3.1, 7.3}, shape.nx, shape.ny, shape.grid, 0.8);
            EXPECT_TRUE(study->PrepareMaticiProLem(typ, list, lem, "S", box, w.lxi, w.hxi, w.lyi, w.hyi, result, built,
                                                   nullptr, nullptr));
            SetWorkerCount(0);
            const std::vector<double> got = margin_test::Values(built);
            ASSERT_EQ(got.size(), expected.size());
            int differ = 0;
            for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
            EXPECT_EQ(differ, 0);
          }
        }
      }
    }
  }
}

TEST(MarginEngineSpeedGuard, CellsExactlyAtTheMarginAreInside) {
  // One source cell; the cells at distances 2 (in plane), 2 (the next slice but one), 3 (1, 2, 2
  // across slices) and sqrt(8) < 3 < sqrt(10) must split exactly at the margin of 2 and of 3.
  margin_test::Study study(std::vector<double>{0, 2, 4});
  const auto list = study.List(0, 2);
  struct Case {
    double margin;
    int slice, row, column;
    bool grown;
  };
  const std::vector<Case> cases = {
      {2, 1, 5, 7, true},  {2, 1, 5, 8, false}, {2, 0, 5, 5, true},  {2, 0, 5, 6, false},
      {3, 0, 6, 7, true},  {3, 0, 7, 7, false}, {3, 2, 4, 3, true},  {3, 1, 8, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.margin) + " at " + std::to_string(c.slice) + "," + std::to_string(c.row) + "," +
                 std::to_string(c.column));
    auto M = Matrices(3, {0, 0}, 11, 11, 1.0, 0.8);
    auto result = Matrices(3, {0, 0}, 11, 11, 1.0, 0.8);
    M[1]->SetDose(5, 5, 1.0);
    const auto w = margin_engine::CellWindows(1, Uniform(c.margin), 1.0);
    ASSERT_TRUE(study->PrepareMaticiProLem(1, list, Uniform(c.margin), "S", {}, w.lxi, w.hxi, w.lyi, w.hyi, result, M,
                                           nullptr, nullptr));
    EXPECT_EQ(M[size_t(c.slice)]->GetDose(c.row, c.column), c.grown ? -1.0 : 0.8);
  }
}

TEST(MarginEngineSpeedGuard, LowerEnvelopeIsTheMinimumOverEverySource) {
  // Positions with repeats and uneven gaps, values with ties, sources absent (infinite) in runs,
  // none at all, one alone: each output is min over p of f[p] + (pos[q] - pos[p])^2.
  const double far = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> pos, f;
  };
  const std::vector<Case> cases = {
      {"no source", {0, 1, 2, 3}, {far, far, far, far}},
      {"one source at the end", {0, 1, 2, 3}, {far, far, far, 0}},
      {"repeated positions, the later one smaller", {0, 2, 2, 2, 5}, {far, 4, 1, 3, far}},
      {"repeated positions, the earlier one smaller", {0, 2, 2, 5, 5}, {9, 0, 0.5, 7, 6}},
      {"ties between neighbours", {0, 1, 2, 3, 4, 5}, {1, 0, 1, 0, 1, 0}},
      {"uneven gaps", {-4, -2, 0, 1, 3, 3.6, 6, 9, 10.5, 12.5}, {far, 2.25, far, far, 0, far, 1, far, far, 0.5}},
  };
  margin_engine::TEnvelopeScratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = int32_t(c.pos.size());
    std::vector<double> out(size_t(n), -1);
    margin_engine::LowerEnvelope(c.f.data(), c.pos.data(), n, out.data(), scratch);
    for (int32_t q = 0; q < n; ++q) {
      double best = far;
      for (int32_t p = 0; p < n; ++p) {
        const double d = c.pos[size_t(q)] - c.pos[size_t(p)];
        best = std::min(best, c.f[size_t(p)] + d * d);
      }
      if (std::isinf(best)) {
        EXPECT_TRUE(std::isinf(out[size_t(q)])) << q;
      } else {
        EXPECT_NEAR(out[size_t(q)], best, 1e-12 * (1 + best)) << q;
      }
    }
  }
}
