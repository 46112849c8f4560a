/*
 * Finds isolines in two passes. First, RKM collects the level crossings of every row and then
 * every column into one store. Then VypocetIsodosy chains those crossings into polylines.
 * CrossingBuckets indexes the store by coarse squares, so each chaining step tests only nearby
 * crossings with IBVRSX. A consumed crossing is marked by setting its x to kUsedCrossing. Each
 * function catches its own errors, reports them once and returns an empty or failed result.
 */
#include "plan/isolines.h"

#include "core/error_output.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::string_view kUnit = "XProceduryProIsodosy";

// Crossings sorted into squares of two grid steps, so that the neighbours of a point are looked
// for among a few squares instead of the whole store. Within a square the indices keep store
// order, so the first acceptable one of a square is its earliest.
class CrossingBuckets {
 public:
  // A counting sort. Square sizes go into start_ at b + 1, the prefix sum turns start_ into each
  // square's first slot, and fill hands out slots in rising store index. With 5 columns there are
  // 5 / 2 + 1 = 3 squares across.
  CrossingBuckets(const ArrayOfRPoints& store, const TPointR& origin, double grid, int64_t columns, int64_t rows)
      : origin_(origin), width_(2 * grid), grid_(grid), columns_(columns / 2 + 1), rows_(rows / 2 + 1) {
    start_.assign(size_t(columns_ * rows_ + 1), 0);
    std::vector<int32_t> bucket(store.size());
    for (size_t i = 0; i < store.size(); ++i) {
      bucket[i] = int32_t(Bucket(store[i]));
      ++start_[size_t(bucket[i]) + 1];
    }
    for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
    items_.resize(store.size());
    std::vector<int32_t> fill(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < store.size(); ++i) items_[size_t(fill[size_t(bucket[i])]++)] = int32_t(i);
  }

  // The first crossing after s, in store order, that IBVRSX accepts as a neighbour of A; -1 when
  // none does. A neighbour lies within one step of A, so in A's square or the next one.
  int32_t FirstNeighbour(const ArrayOfRPoints& store, const TPointR& A, int32_t s) const {
    const int64_t cx = Column(A.X), cy = Row(A.Y);
    int32_t best = -1;
    // Squares are two steps wide, so the 3 × 3 block around A's square covers every crossing
    // within one step of A.
    for (int64_t y = std::max<int64_t>(0, cy - 1); y <= std::min(rows_ - 1, cy + 1); ++y) {
      for (int64_t x = std::max<int64_t>(0, cx - 1); x <= std::min(columns_ - 1, cx + 1); ++x) {
        const int64_t b = y * columns_ + x;
        for (int32_t k = start_[size_t(b)]; k < start_[size_t(b + 1)]; ++k) {
          const int32_t c = items_[size_t(k)];
          // The seed s and every crossing before it are skipped, as are used crossings.
          if (c <= s || store[size_t(c)].X >= kUsedCrossing) continue;
          // Items rise in store order within a square. Once c passes the best match from an
          // earlier square, nothing later in this square can be earlier.
          if (best >= 0 && c >= best) break;
          if (IBVRSX(A, store[size_t(c)], grid_, origin_)) {
            best = c;
            break;
          }
        }
      }
    }
    return best;
  }

 private:
  int64_t Column(double x) const { return Clamp((x - origin_.X) / width_, columns_); }
  int64_t Row(double y) const { return Clamp((y - origin_.Y) / width_, rows_); }
  static int64_t Clamp(double v, int64_t n) {
    // Points before the origin go to the first square and points beyond the grid go to the last.
    if (!(v > 0)) return 0;  // NaN as well
    if (v >= double(n - 1)) return n - 1;
    return int64_t(std::floor(v));
  }
  int64_t Bucket(const TPointR& p) const { return Row(p.Y) * columns_ + Column(p.X); }

  TPointR origin_;
  double width_, grid_;
  int64_t columns_, rows_;
  std::vector<int32_t> start_;
  std::vector<int32_t> items_;
};

}  // namespace

void RKM(const TFunkceR& profile, double lineCoordinate, bool swap, double level, double grid,
         ArrayOfRPoints& store, int32_t& count) {
  try {
    const size_t n = profile.size();
    if (n < 2) return;
    for (size_t k = 1; k < n; ++k) {
      const double f0 = profile[k - 1].f, f1 = profile[k].f;
      // A segment with either end at 0.001 or below gives no crossing.
      if (!(f0 > 0.001 && f1 > 0.001)) continue;
      const double d = f1 - f0;
      if (!(std::fabs(d) >= std::fabs(level - f0) && std::fabs(d) > std::fabs(level - f1))) continue;
      // count must stay an int32 index.
      if (int64_t(count) + 1 >= int64_t(INT32_MAX)) throw std::length_error("Too many crossings");
      // Doubling, with at least 16 slots, keeps appends cheap. Slots are filled from count, not
      // from the vector's size.
      if (size_t(count) + 1 >= store.size()) store.resize(std::max<size_t>(16, 2 * store.size()));
      ++count;
      // Linear interpolation. For example, f0 = 0.2, f1 = 0.6, level 0.5 and grid 2 give at = x0 +
      // 2 × 0.3 / 0.4 = x0 + 1.5.
      const double at = profile[k - 1].x + grid * (level - f0) / d;
      store[size_t(count)] = swap ? TPointR{lineCoordinate, at} : TPointR{at, lineCoordinate};
    }
  } catch (const std::exception& e) {
    ReportError("Unit", kUnit, "procedure", "RKM", e.what());
    store.clear();
    count = -1;
  }
}

bool IBVRSX(const TPointR& A, const TPointR& B, double grid, const TPointR& origin) {
  try {
    if (B.X >= kUsedCrossing) return false;
    constexpr double kTolerance = 1e-10;
    if (std::fabs(B.X - A.X) - grid > kTolerance || std::fabs(B.Y - A.Y) - grid > kTolerance) return false;
    const double lineX = origin.X + Round(((A.X + B.X) / 2 - origin.X) / grid) * grid;
    if ((lineX > A.X && lineX < B.X) || (lineX > B.X && lineX < A.X)) return false;
    const double lineY = origin.Y + Round(((A.Y + B.Y) / 2 - origin.Y) / grid) * grid;
    if ((lineY > A.Y && lineY < B.Y) || (lineY > B.Y && lineY < A.Y)) return false;
    return true;
  } catch (const std::exception& e) {
    ReportError("Unit", kUnit, "function", "IBVRSX", e.what());
    return false;
  }
}

D2ArrayOfRPoints VypocetIsodosy(double percent, const T2D_DoseField& grid) {
  try {
    const int64_t columns = grid.Dim.X, rows = grid.Dim.Y;
    if (int64_t(grid.DoseField.size()) != columns * rows) {
      throw std::invalid_argument("Grid values do not match the grid's dimensions");
    }
    double Max = 0;
    for (double v : grid.DoseField) Max = std::max(Max, v);  // NaN never wins
    if (!(Max > 0)) return {};
    if (!(grid.Grid > 0) || !std::isfinite(grid.Grid)) throw std::invalid_argument("Grid step must be positive");
    const double level = percent * 0.01;
    // The level is compared with raw values, so percent 50 means 0.5. A level at or above the
    // maximum cannot be crossed.
    if (!(level > 0) || level >= Max) return {};

    // Room for every crossing of the grid; it grows when a grid holds more than a contour's worth.
    const int64_t capacity = (columns - 1) * rows + columns * (rows - 1);
    if (capacity < 2) return {};
    if (capacity > int64_t(INT32_MAX)) throw std::length_error("Grid too large for isolines");
    // The starting size is limited by a contour-sized guess. A 10 × 10 grid has capacity 180 and
    // starts at min(180, 144) = 144.
    ArrayOfRPoints store(static_cast<size_t>(std::min<int64_t>(capacity, 4 * (columns + rows) + 64)));
    int32_t count = -1;

    TFunkceR rowProfile(static_cast<size_t>(columns)), columnProfile(static_cast<size_t>(rows));
    for (int64_t j = 0; j < columns; ++j) rowProfile[size_t(j)].x = grid.Orig.X + double(j) * grid.Grid;
    for (int64_t i = 0; i < rows; ++i) columnProfile[size_t(i)].x = grid.Orig.Y + double(i) * grid.Grid;
    const double* v = grid.DoseField.data();
    for (int64_t i = 0; i < rows; ++i) {
      for (int64_t j = 0; j < columns; ++j) rowProfile[size_t(j)].f = v[j + i * columns];
      RKM(rowProfile, grid.Orig.Y + double(i) * grid.Grid, false, level, grid.Grid, store, count);
      // RKM empties the store on failure, which ends the whole computation.
      if (store.empty()) return {};
    }
    for (int64_t j = 0; j < columns; ++j) {
      for (int64_t i = 0; i < rows; ++i) columnProfile[size_t(i)].f = v[j + i * columns];
      RKM(columnProfile, grid.Orig.X + double(j) * grid.Grid, true, level, grid.Grid, store, count);
      if (store.empty()) return {};
    }
    if (count < 1) return {};
    // Trims the store to the count + 1 real crossings, so the buckets index nothing else.
    store.resize(size_t(count) + 1);

    const CrossingBuckets buckets(store, grid.Orig, grid.Grid, std::max<int64_t>(columns, 1),
                                  std::max<int64_t>(rows, 1));
    D2ArrayOfRPoints result;
    ArrayOfRPoints curve;
    int32_t s = 0;
    const int32_t n = count + 1;
    auto grow = [&] {
      for (;;) {
        // Greedy: the earliest unused neighbour of the curve's last point is appended and marked
        // used, until none is left.
        const int32_t next = buckets.FirstNeighbour(store, curve.back(), s);
        if (next < 0) return;
        curve.push_back(store[size_t(next)]);
        store[size_t(next)].X = kUsedCrossing;
      }
    };
    for (;;) {
      while (s < n && store[size_t(s)].X >= kUsedCrossing) ++s;
      if (s >= n) break;
      curve.assign(1, store[size_t(s)]);
      grow();
      // The seed is still unmarked, so IBVRSX can accept it. A curve of at least four points that
      // returns next to the seed is closed; otherwise the curve is reversed and grown again from
      // the seed's other side.
      if (curve.size() >= 4 && IBVRSX(curve.back(), store[size_t(s)], grid.Grid, grid.Orig)) {
        curve.push_back(curve.front());
      } else {
        std::reverse(curve.begin(), curve.end());
        grow();
      }
      // The seed is marked only here, after the closing test has had the chance to use it.
      store[size_t(s)].X = kUsedCrossing;
      // Curves of fewer than four points are dropped.
      if (curve.size() >= 4) result.push_back(curve);
    }
    return result;
  } catch (const std::exception& e) {
    ReportError("Unit", kUnit, "function", "VypocetIsodosy", e.what());
    return {};
  }
}
