#pragma once
// The parameters each of the 27 test patterns starts from (the pattern defaults of the window),
// for a given machine: monitor units, field size, gap width and segment count. Shared by the
// generator tests and the generator benchmark; free of the test framework.

#include "machines/mlc.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pattern_defaults {

struct Row {
  int32_t tab, pattern;
  const char* mu;
  double x, y, gap;
  int32_t sgm;
  const char* gantry = "0";
  const char* collimator = "0";
};

// The number of patterns in each family.
inline constexpr int32_t kPatterns[4] = {9, 5, 7, 6};

// The defaults of every pattern of the four families on machine m; fields the defaults leave as
// they were start at 100 x 100 with a 20 mm gap.
inline std::vector<Row> All(const TXOzarovac& m) {
  const TMLC& mlc = *m.MLC;
  const bool alongX = mlc.Axis == OsaX;
  const double maxY = std::nearbyint(mlc.MaxMLCField_Y);
  const double narrow = std::nearbyint(std::max(1.0, mlc.MinMezera + 0.2));
  std::vector<Row> rows = {
      {0, 0, "100", 60, 60, 20, 0},  {0, 1, "100", 100, 100, 20, 0}, {0, 2, "100", 100, 100, 20, 0},
      {0, 3, "100", 100, 100, 20, 0}, {0, 4, "100", 100, 100, 20, 0}, {0, 5, "100", 100, 100, 20, 0},
      {0, 6, "100", 100, 100, 20, 0},
      {0, 7, "100", alongX ? 400.0 : 574.0, alongX ? 400.0 : 220.0, 20, 0},
      {0, 8, "100", 100, 100, 20, 0},
      {1, 0, "20", 200, 220, 20, 0},  {1, 1, "100", 205, maxY, narrow, 0}, {1, 2, "20", 100, 100, 20, 0},
      {1, 3, "4", 100, 100, 20, 25},  {1, 4, "100", 400, 400, 20, 0, "0", "270"},
      {2, 0, "200", 200, 220, 20, 0}, {2, 1, "600", 205, maxY, narrow, 0}, {2, 2, "200", 160, 160, 10, 0},
      {2, 3, "200", 160, 160, 20, 0}, {2, 4, "200", 160, 160, 20, 0}, {2, 5, "140", 100, 100, 20, 0},
      {2, 6, "200", alongX ? 200.0 : 574.0, alongX ? 220.0 : 200.0, 20, 0},
  };
  for (int32_t p = 0; p < kPatterns[3]; ++p) rows.push_back({3, p, "200", 100, 100, 20, 0});
  return rows;
}

}  // namespace pattern_defaults
