#include "machines/fluence_map.h"

#include "core/canvas.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr char kClass[] = "TFluencniMapa";

// The most rows or columns a stored map may have; real maps have under 1,000 cells a side.
constexpr int64_t kMaxMapSide = 65536;

// Index positions are pulled in to just beyond the map before they become integers, so that a
// point however far away stays representable and still counts as outside.
double Pulled(double u, int32_t n) { return std::clamp(u, -2.0, double(n) + 1.0); }

// A point on a cell centre, computed with rounding error, belongs to that centre: without this a
// point on the first centre could fall half a cell outside and be capped by the corner rule.
constexpr double kCentreTolerance = 1e-9;

// Where a coordinate falls along one axis for the value-at-a-point rule: whether it is outside,
// the two cells interpolated between and the fraction of a cell from the first one.
struct AxisSample {
  bool outside = false;
  int32_t a = 0, b = 0;
  double t = 0;
};

AxisSample SampleAxis(double x, double origin, double step, int32_t n) {
  AxisSample s;
  const int32_t c = Round(std::floor(Pulled((x - origin) / step - 0.5 + kCentreTolerance, n)));
  s.outside = c < 0 || c > n - 1;
  s.a = std::max(0, std::min(c, n - 2));
  s.b = std::min(s.a + 1, n - 1);
  s.t = (x - (origin + (s.a + 0.5) * step)) / step;
  return s;
}

// The two rows a y coordinate falls between, with its fraction from the lower one.
struct RowPair {
  const double* lo;
  const double* hi;
  double t;
  bool outside;
};

RowPair RowsAround(const D2DoubleArr& M, const AxisSample& sy) {
  return RowPair{M[size_t(sy.a)].data(), M[size_t(sy.b)].data(), sy.t, sy.outside};
}

// The smallest of the four corner cells, which caps a value read outside the map.
double CornerMin(const D2DoubleArr& M) { return std::min({M[0][0], M.back().back(), M.back()[0], M[0].back()}); }

double ValueFromSamples(const RowPair& y, const AxisSample& sx, double cornerMin, double floor) {
  const double l = y.lo[sx.a] + (y.hi[sx.a] - y.lo[sx.a]) * y.t;
  const double r = y.lo[sx.b] + (y.hi[sx.b] - y.lo[sx.b]) * y.t;
  double v = l + (r - l) * sx.t;
  if (!(v > floor)) v = floor;
  if (sx.outside || y.outside) {
    v = std::min(v, cornerMin);
    if (!(v > floor)) v = floor;
  }
  return v;
}

}  // namespace

// --- Construction, persistence, copying ---------------------------------------------------

TFluencniMapa::TFluencniMapa() { inicializovan = false; }

TFluencniMapa::TFluencniMapa(const TRozmeryPole& RP, double NGrid)
    : TFluencniMapa(TRectR{RP.X1, RP.Y1, RP.X2, RP.Y2}, TPointR{NGrid, NGrid}) {}

TFluencniMapa::TFluencniMapa(const TRectR& MMR, const TPointR& NGrid) : TFluencniMapa() {
  if (!(NGrid.X > 0) || !(NGrid.Y > 0)) throw EVemraError("The cells of a fluence map must have a positive size");
  const double cols = std::trunc((MMR.Right - MMR.Left) / NGrid.X) + 1;
  const double rows = std::trunc((MMR.Top - MMR.Bottom) / NGrid.Y) + 1;
  if (!(cols >= 1) || !(rows >= 1)) throw EVemraError("The rectangle of a fluence map has no valid extent");
  if (cols * rows > double(kMaxStoredCount)) throw EVemraError("The fluence map would have too many cells");
  MMRect = MMR;
  Grid = NGrid;
  Allocate(int64_t(rows), int64_t(cols));
}

TFluencniMapa::TFluencniMapa(const TPointR& aOrig, const TPointR& aGrid, const T2Dim& aDim) : TFluencniMapa() {
  if (aDim.X < 1 || aDim.Y < 1) throw EVemraError("A fluence map needs at least one row and one column");
  if (double(aDim.X) * double(aDim.Y) > double(kMaxStoredCount)) {
    throw EVemraError("The fluence map would have too many cells");
  }
  Grid = aGrid;
  MMRect.Left = aOrig.X;
  MMRect.Bottom = aOrig.Y;
  MMRect.Right = aOrig.X + double(aDim.X - 1) * aGrid.X;
  MMRect.Top = aOrig.Y + double(aDim.Y - 1) * aGrid.Y;
  Allocate(aDim.Y, aDim.X);
}

void TFluencniMapa::Allocate(int64_t rows, int64_t cols) {
  PXRect = TRect{0, int32_t(rows - 1), int32_t(cols - 1), 0};
  Mapa.assign(size_t(rows), std::vector<double>(size_t(cols), 0.0));
}

std::unique_ptr<TFluencniMapa> TFluencniMapa::Load(TStreamReader& F) {
  auto m = std::make_unique<TFluencniMapa>();
  m->LoadBase(F);
  F.read(m->MMRect);
  F.read(m->PXRect);
  double grid = 0;
  F.read(grid);
  m->Grid = TPointR{grid, grid};
  const int32_t storedRows = F.get<int32_t>(0);
  if (storedRows < 1) return m;
  // The row count only says that values follow; the index rectangle gives their layout.
  const TRect& px = m->PXRect;
  if (px.Left != 0 || px.Bottom != 0 || px.Top < 0 || px.Right < 0) {
    throw EStreamError("The stored fluence map has an impossible index rectangle");
  }
  const int64_t rows = int64_t(px.Top) + 1, cols = int64_t(px.Right) + 1;
  // Each row is an allocation of its own: a record of millions of one-cell rows would cost many
  // times its size. No beam needs a map this large.
  if (rows > kMaxMapSide || cols > kMaxMapSide) {
    throw EStreamError("The stored fluence map has more than " + std::to_string(kMaxMapSide) + " rows or columns");
  }
  F.checkedCount(rows * cols, sizeof(double));
  m->Mapa.assign(size_t(rows), std::vector<double>(size_t(cols)));
  for (auto& row : m->Mapa) F.readRaw(row.data(), row.size() * sizeof(double));
  return m;
}

void TFluencniMapa::Save(TStreamWriter& F) const {
  // The record has one grid step for both axes: unequal cells are written without values.
  const bool withValues = Grid.X == Grid.Y && !Mapa.empty();
  // The reader lays the values out by the index rectangle alone; checked before anything is
  // written, so that a refused map leaves no half record behind.
  if (withValues && (Rows() != int64_t(PXRect.Top) + 1 ||
                     std::any_of(Mapa.begin(), Mapa.end(), [&](const std::vector<double>& row) {
                       return int64_t(row.size()) != int64_t(PXRect.Right) + 1;
                     }))) {
    throw EVemraError("The values of the fluence map do not fit its index rectangle");
  }
  TVemraObject::Save(F);
  F.write(MMRect);
  F.write(PXRect);
  F.write(std::min(Grid.X, Grid.Y));
  F.write<int32_t>(withValues ? Rows() : 0);
  if (!withValues) return;
  for (const auto& row : Mapa) F.writeRaw(row.data(), row.size() * sizeof(double));
}

std::unique_ptr<TFluencniMapa> TFluencniMapa::Copy() const {
  auto m = std::make_unique<TFluencniMapa>();
  m->MMRect = MMRect;
  m->PXRect = PXRect;
  m->Grid = Grid;
  m->Mapa = Mapa;
  return m;
}

void TFluencniMapa::RequireValues() const {
  if (!HasValues()) throw EVemraError("The fluence map has no values");
}

void TFluencniMapa::ThrowUnequalRows() { throw EVemraError("The rows of the fluence map differ in length"); }

void TFluencniMapa::RequireWholeRows() const {
  RequireValues();
  const size_t cols = Mapa[0].size();
  if (std::any_of(Mapa.begin(), Mapa.end(), [&](const std::vector<double>& row) { return row.size() != cols; })) {
    ThrowUnequalRows();
  }
}

// --- Geometry helpers ---------------------------------------------------------------------

int32_t TFluencniMapa::NearestColumn(double x) const {
  return Round(Pulled((x - MMRect.Left) / Grid.X - 0.5, Cols()));
}

int32_t TFluencniMapa::NearestRow(double y) const {
  return Round(Pulled((y - MMRect.Bottom) / Grid.Y - 0.5, Rows()));
}

namespace {

// First and last of n cells whose centres lie in [lo, hi]; with none at or above lo the first is
// the last cell, with none at or below hi the last is cell 0.
void CentreRange(double lo, double hi, double origin, double step, int32_t n, int32_t& first, int32_t& last) {
  first = n - 1;
  for (int32_t k = 0; k < n; ++k) {
    if (origin + (k + 0.5) * step >= lo) {
      first = k;
      break;
    }
  }
  last = 0;
  for (int32_t k = n - 1; k >= 0; --k) {
    if (origin + (k + 0.5) * step <= hi) {
      last = k;
      break;
    }
  }
}

}  // namespace

void TFluencniMapa::ColumnRange(double lo, double hi, int32_t& first, int32_t& last) const {
  CentreRange(lo, hi, MMRect.Left, Grid.X, Cols(), first, last);
}

void TFluencniMapa::RowRange(double lo, double hi, int32_t& first, int32_t& last) const {
  CentreRange(lo, hi, MMRect.Bottom, Grid.Y, Rows(), first, last);
}

// --- Writing values -----------------------------------------------------------------------

void TFluencniMapa::UlozHodnotu(const TPointR& P, double Hodnota) {
  if (!PointInRectR(MMRect, P) || !HasValues()) return;
  UlozHodnotu(NearestRow(P.Y), NearestColumn(P.X), Hodnota);
}

void TFluencniMapa::UlozHodnotu(int32_t i, int32_t j, double Hodnota) {
  if (!InMap(i, j)) return;
  // InMap measures columns by row 0: a shorter row i has no cell j.
  RequireRowLength(size_t(i));
  Mapa[size_t(i)][size_t(j)] = Hodnota;
}

void TFluencniMapa::UlozHodnotu(const TRectR& RR, double Hodnota) {
  if (!HasValues()) return;
  RequireWholeRows();
  int32_t c0, c1, r0, r1;
  ColumnRange(RR.Left, RR.Right, c0, c1);
  RowRange(RR.Bottom, RR.Top, r0, r1);
  for (int32_t i = r0; i <= r1; ++i) {
    for (int32_t j = c0; j <= c1; ++j) Mapa[size_t(i)][size_t(j)] = Hodnota;
  }
}

void TFluencniMapa::ModifikaceFluencniMapy(const TRectR& RR, double F) {
  if (!(F >= 0) || !HasValues()) return;
  RequireWholeRows();
  int32_t r0 = NearestRow(RR.Bottom), r1 = NearestRow(RR.Top);
  int32_t c0 = NearestColumn(RR.Left), c1 = NearestColumn(RR.Right);
  if (r0 > Rows() - 1 || r1 < 0 || c0 > Cols() - 1 || c1 < 0) return;
  r0 = std::max(r0, 0);
  c0 = std::max(c0, 0);
  r1 = std::min(r1, Rows() - 1);
  c1 = std::min(c1, Cols() - 1);
  for (int32_t i = r0; i <= r1; ++i) {
    for (int32_t j = c0; j <= c1; ++j) Mapa[size_t(i)][size_t(j)] = F;
  }
}

void TFluencniMapa::ModifikaceFluencniMapy(double w) {
  for (auto& row : Mapa) {
    for (double& v : row) v *= w;
  }
}

void TFluencniMapa::Nulovani() {
  for (auto& row : Mapa) std::fill(row.begin(), row.end(), 0.0);
}

void TFluencniMapa::Normalizace(double NormH) {
  if (!(NormH > 0)) return;
  for (auto& row : Mapa) {
    for (double& v : row) v /= NormH;
  }
}

float TFluencniMapa::Renormalizace() {
  float v = float(NactiHodnotu(TPointR{0, 0}, 0));
  if (v == 0) v = 1;
  for (auto& row : Mapa) {
    for (double& c : row) c /= v;
  }
  return v;
}

void TFluencniMapa::Add(const TFluencniMapa* FM, double w) {
  if (!FM) return;
  FM->RequireWholeRows();
  if (HasValues()) RequireWholeRows();
  // The other map's position of every column of this map, computed once.
  std::vector<AxisSample> columns(static_cast<size_t>(Cols()));
  for (int32_t j = 0; j < Cols(); ++j) {
    columns[size_t(j)] = SampleAxis(MMRect.Left + (j + 0.5) * Grid.X, FM->MMRect.Left, FM->Grid.X, FM->Cols());
  }
  const double cornerMin = CornerMin(FM->Mapa);
  for (int32_t i = 0; i < Rows(); ++i) {
    const RowPair y = RowsAround(FM->Mapa, SampleAxis(MMRect.Bottom + (i + 0.5) * Grid.Y, FM->MMRect.Bottom, FM->Grid.Y, FM->Rows()));
    double* row = Mapa[size_t(i)].data();
    for (size_t j = 0; j < columns.size(); ++j) row[j] += w * ValueFromSamples(y, columns[j], cornerMin, 0);
  }
}

void TFluencniMapa::Hlazeni(int32_t Stupen) {
  if (!HasValues()) return;
  RequireWholeRows();
  const int32_t rows = Rows(), cols = Cols();
  D2DoubleArr next = Mapa;
  for (int32_t pass = 0; pass < Stupen; ++pass) {
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t i0 = std::max(i - 1, 0), i1 = std::min(i + 1, rows - 1);
      for (int32_t j = 0; j < cols; ++j) {
        const int32_t j0 = std::max(j - 1, 0), j1 = std::min(j + 1, cols - 1);
        double sum = 0;
        for (int32_t a = i0; a <= i1; ++a) {
          for (int32_t b = j0; b <= j1; ++b) sum += Mapa[size_t(a)][size_t(b)];
        }
        const double mean = sum / double((i1 - i0 + 1) * (j1 - j0 + 1));
        next[size_t(i)][size_t(j)] = mean > 0.005 ? mean : 0.005;
      }
    }
    Mapa.swap(next);
  }
}

void TFluencniMapa::EliminaceExtremnichHodnot(double V) {
  try {
    RequireWholeRows();
    double min = 0, M = 0;
    GetMinMaxMapy(min, M);
    std::vector<double*> noted;
    // The test is meaningless for a maximum not above 0 or a negative percentage; a lowering
    // that does not lower (rounding) ends it as well.
    while (M > 0 && V >= 0) {
      noted.clear();
      double s = Mapa[0][0];
      for (int32_t i = 1; i < Rows(); ++i) {
        for (int32_t j = 1; j < Cols(); ++j) {
          double& cell = Mapa[size_t(i)][size_t(j)];
          if (cell == M) {
            noted.push_back(&cell);
          } else if (cell > s) {
            s = cell;
          }
        }
      }
      if (V >= (1 - s / M) * 100) break;
      const double c = (1 + V / 100) * s;
      if (!(c < M)) break;
      M = c;
      for (double* cell : noted) *cell = c;
    }
  } catch (const std::exception& e) {
    ReportClassError(kClass, "EliminaceExtremnichHodnot", e.what());
  }
}

// --- Reading values -----------------------------------------------------------------------

double TFluencniMapa::NactiHodnotu(const TPointR& P, double transmise) const {
  RequireValues();
  // Only the rows read are checked: this runs for every sample of a dose calculation.
  const AxisSample sy = SampleAxis(P.Y, MMRect.Bottom, Grid.Y, Rows());
  RequireRowLength(size_t(sy.a));
  RequireRowLength(size_t(sy.b));
  RequireRowLength(Mapa.size() - 1);
  return ValueFromSamples(RowsAround(Mapa, sy), SampleAxis(P.X, MMRect.Left, Grid.X, Cols()), CornerMin(Mapa), transmise);
}

double TFluencniMapa::NactiHodnotu(int32_t i, int32_t j) const {
  RequireValues();
  const size_t row = size_t(std::clamp(i, 0, Rows() - 1));
  RequireRowLength(row);
  return Mapa[row][size_t(std::clamp(j, 0, Cols() - 1))];
}

TPointR TFluencniMapa::GetPoint(int32_t i, int32_t j) const {
  return TPointR{MMRect.Left + (j + 0.5) * Grid.X, MMRect.Bottom + (i + 0.5) * Grid.Y};
}

double TFluencniMapa::BeamLetValue(const TPointR& P) const {
  RequireValues();
  return NactiHodnotu(NearestRow(P.Y), NearestColumn(P.X));
}

double TFluencniMapa::BeamLetValue(double Px, double Py) const {
  RequireValues();
  const int32_t i = NearestRow(Py), j = NearestColumn(Px);
  if (!InMap(i, j)) return 0.0;
  RequireRowLength(size_t(i));
  return Mapa[size_t(i)][size_t(j)];
}

double TFluencniMapa::InterpolXInRow(const std::vector<double>& row, double x) const {
  const int32_t n = int32_t(row.size());
  const int32_t c = std::clamp(Trunc(Pulled((x - MMRect.Left) / Grid.X - 0.5, n)), 0, n - 1);
  const int32_t c2 = std::min(c + 1, n - 1);
  const double xc = MMRect.Left + (c + 0.5) * Grid.X;
  const double v = row[size_t(c)] + (row[size_t(c2)] - row[size_t(c)]) * (x - xc) / Grid.X;
  return v > 0 ? v : 0.0;
}

double TFluencniMapa::NactiHodnotuInterpolX(const TPointR& P) const {
  if (!PointInRectR(MMRect, P)) return 0;
  RequireValues();
  return InterpolXInRow(Mapa[size_t(std::clamp(NearestRow(P.Y), 0, Rows() - 1))], P.X);
}

double TFluencniMapa::NactiPrumerHodnot(const TRectR& RR) const {
  if (!HasValues()) return 0;
  RequireWholeRows();
  int32_t c0, c1, r0, r1;
  ColumnRange(RR.Left, RR.Right, c0, c1);
  RowRange(RR.Bottom, RR.Top, r0, r1);
  if (c0 > c1 || r0 > r1) return 0;
  double sum = 0;
  for (int32_t i = r0; i <= r1; ++i) {
    for (int32_t j = c0; j <= c1; ++j) sum += Mapa[size_t(i)][size_t(j)];
  }
  const double mean = sum / (double(r1 - r0 + 1) * double(c1 - c0 + 1));
  return mean < 0 ? 0.0 : mean;
}

double TFluencniMapa::NejblizsiNenulova(const TPointR& P, TSmer Smer) const {
  RequireWholeRows();
  const int32_t r = std::clamp(NearestRow(P.Y), 0, Rows() - 1);
  const int32_t c = std::clamp(NearestColumn(P.X), 0, Cols() - 1);
  auto cell = [&](int32_t i, int32_t j) {
    return Mapa[size_t(std::clamp(i, 0, Rows() - 1))][size_t(std::clamp(j, 0, Cols() - 1))];
  };
  const double centre = cell(r, c);
  if (centre > 0) return centre;
  // The first positive cell of each neighbouring row among the given column offsets; a later
  // row overrides an earlier one.
  auto scanRows = [&](std::initializer_list<int32_t> offsets, double none) {
    double result = none;
    for (int32_t di = -1; di <= 1; ++di) {
      for (int32_t dj : offsets) {
        if (di == 0 && dj == 0) continue;
        const double v = cell(r + di, c + dj);
        if (v > 0) {
          result = v;
          break;
        }
      }
    }
    return result;
  };
  switch (Smer) {
    case SmerX:
      return std::max(cell(r, c - 1), cell(r, c + 1));
    case SmerY: {
      const double v = std::max(cell(r - 1, c), cell(r + 1, c));
      return v == 0 ? scanRows({-1, 1}, 0.0) : v;
    }
    case SmerObc:
      return scanRows({-1, 0, 1}, -1.0);
    default:
      return -1;
  }
}

// --- Statistics ---------------------------------------------------------------------------

void TFluencniMapa::GetMinMaxMapy(double& min, double& max) const {
  RequireValues();
  min = max = Mapa[0][0];
  for (const auto& row : Mapa) {
    for (double v : row) {
      if (v < min) min = v;
      if (v > max) max = v;
    }
  }
}

double TFluencniMapa::GetAbsSumOfValues() const {
  double sum = 0;
  try {
    RequireValues();
    for (const auto& row : Mapa) {
      for (double v : row) sum += std::fabs(v);
    }
  } catch (const std::exception& e) {
    ReportClassError(kClass, "GetAbsSumOfValues", e.what());
  }
  return sum;
}

double TFluencniMapa::GetStatMax() const {
  double result = 0;
  try {
    RequireValues();
    double sum = 0;
    int64_t count = 0;
    for (const auto& row : Mapa) {
      for (double v : row) {
        if (v > 0) {
          sum += v;
          ++count;
        }
      }
    }
    if (count == 0) return 0;  // nothing positive: no mean to speak of
    const double m = sum / double(count);
    double squares = 0;
    int64_t above = 0;
    for (const auto& row : Mapa) {
      for (double v : row) {
        if (v > m) {
          squares += (v - m) * (v - m);
          ++above;
        }
      }
    }
    const double s = above > 0 ? std::sqrt(squares / double(above)) : 0.0;
    result = m + 3 * s;
  } catch (const std::exception& e) {
    ReportClassError(kClass, "GetStatMax", e.what());
  }
  return result;
}

double TFluencniMapa::GetModus(int32_t PocBinu) const {
  try {
    if (PocBinu < 2) throw EVemraError("At least 2 value classes are needed, not " + std::to_string(PocBinu));
    double min = 0, max = 0;
    GetMinMaxMapy(min, max);
    const double w = max / (PocBinu - 1);
    std::vector<int64_t> counts(size_t(PocBinu), 0);
    if (w > 0) {
      for (const auto& row : Mapa) {
        for (double c : row) {
          if (!(c >= 0) || !(c < PocBinu * w)) continue;
          // The class k with k * w <= c < (k + 1) * w, exactly as the products say.
          int64_t k = std::min<int64_t>(int64_t(c / w), PocBinu - 1);
          while (k > 0 && k * w > c) --k;
          while (k < PocBinu - 1 && (k + 1) * w <= c) ++k;
          ++counts[size_t(k)];
        }
      }
    }
    int32_t best = 1;
    for (int32_t k = 2; k < PocBinu; ++k) {
      if (counts[size_t(k)] > counts[size_t(best)]) best = k;
    }
    return best * w + w / 2;
  } catch (const std::exception& e) {
    ReportClassError(kClass, "GetModus", e.what());
    return -1;
  }
}

double TFluencniMapa::FrakceSvazkuMimoTelo() const {
  RequireValues();
  int64_t zeros = 0;
  for (const auto& row : Mapa) zeros += std::count(row.begin(), row.end(), 0.0);
  return double(zeros) / (double(Cols()) * double(Rows()));
}

// --- Profiles -----------------------------------------------------------------------------

TFunkceR TFluencniMapa::Profil(double Y, double Step) const {
  TFunkceR f;
  const int32_t n = Trunc((MMRect.Right - MMRect.Left) / Step);
  if (n >= 0) f.reserve(size_t(n) + 1);
  // Every sample inside the map reads the same row: it is looked up once. A line beyond the map's
  // rows reads nothing.
  const std::vector<double>* row = nullptr;
  const bool crossesMap = MMRect.Bottom <= Y && Y <= MMRect.Top;
  for (int32_t k = 0; k <= n; ++k) {
    if (!crossesMap) {
      f.push_back({MMRect.Left + k * Step, 0.0});
      continue;
    }
    const double x = MMRect.Left + k * Step;
    double v = 0;
    if (PointInRectR(MMRect, TPointR{x, Y})) {
      if (!row) {
        RequireValues();
        row = &Mapa[size_t(std::clamp(NearestRow(Y), 0, Rows() - 1))];
      }
      v = InterpolXInRow(*row, x);
    }
    f.push_back({x, v});
  }
  return f;
}

TFunkceR TFluencniMapa::Profil_LIY(double Y, double Step) const {
  TFunkceR f;
  const int32_t n = Trunc((MMRect.Right - MMRect.Left) / Step);
  for (int32_t k = 0; k <= n; ++k) {
    const double x = MMRect.Left + k * Step;
    f.push_back({x, NactiHodnotu(TPointR{x, Y}, 0)});
  }
  return f;
}

TFunkceR TFluencniMapa::Profil(double uhel, double Y, double Step) const {
  const TPointR origin{0, 0};
  ArrayOfRPoints outline;
  for (const TPointR& corner : {TPointR{MMRect.Left, MMRect.Bottom}, TPointR{MMRect.Right, MMRect.Bottom},
                                TPointR{MMRect.Right, MMRect.Top}, TPointR{MMRect.Left, MMRect.Top}}) {
    outline.push_back(RotatePoint2D(-uhel, origin, corner));
  }
  outline.push_back(outline.front());
  TPointR p1, p2;
  TFunkceR f;
  if (CrossingsWithHorizontal(outline, Y, p1, p2) == 0) return f;
  const int32_t n = Round((p2.X - p1.X) / Step) + 1;
  const double y = Round(Y);
  for (int32_t k = 0; k < n; ++k) {
    const double x = Round(p1.X + k * Step);
    f.push_back({x, NactiHodnotu(RotatePoint2D(uhel, origin, TPointR{x, y}), 0)});
  }
  return f;
}

// --- Drawing ------------------------------------------------------------------------------

QImage TFluencniMapa::VytvoreniObjektuTBitmap() const {
  if (!HasValues()) return QImage();
  RequireWholeRows();
  double min = 0, max = 0;
  GetMinMaxMapy(min, max);
  QImage img(Cols(), Rows(), QImage::Format_Indexed8);
  if (img.isNull()) return img;
  QList<QRgb> greys(256);
  for (int k = 0; k < 256; ++k) greys[k] = qRgb(k, k, k);
  img.setColorTable(greys);
  const double range = max - min;
  for (int32_t k = 0; k < Rows(); ++k) {
    uchar* line = img.scanLine(k);
    const std::vector<double>& row = Mapa[size_t(k)];
    for (int32_t j = 0; j < Cols(); ++j) {
      line[j] = range > 0 ? uchar(Round((row[size_t(j)] - min) * 255 / range)) : 0;
    }
  }
  return img;
}

void TFluencniMapa::Vykresleni(TXCanvas& Canvas, double F_pole) const {
  const QImage bmp = VytvoreniObjektuTBitmap();
  if (bmp.isNull()) return;
  // Top is the map's bottom edge: scan line 0 (row 0) belongs at the smallest y.
  const TRectR r{F_pole * MMRect.Left, F_pole * MMRect.Bottom, F_pole * (MMRect.Left + Cols() * Grid.X),
                 F_pole * (MMRect.Bottom + Rows() * Grid.Y)};
  Canvas.StretchDraw(r, bmp, 255);
}
