// Equal margins on every side through an exact Euclidean distance transform between cell
// centres: the cells it changes are those the sphere search of the margin workers changes, at a
// cost that follows the number of cells whatever the margin.

#include "structures/margin_engine.h"

#include "core/numeric.h"
#include "ct/slice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace margin_engine {

namespace {

constexpr double kFar = std::numeric_limits<double>::infinity();

}  // namespace

double UniformMarginSize(int32_t Typ, const TDvojiceBodu3DR& m) {
  const bool grow = Typ == 1 || Typ == 3;
  const double size = std::fabs(m[0].x);
  for (const T3DPointR& p : m) {
    for (double c : {p.x, p.y, p.z}) {
      // Growing reads its slice window from the signed z margins: only positive ones reach.
      if (grow ? c != size : std::fabs(c) != size) return -1;
    }
  }
  return std::isfinite(size) ? size : -1;
}

void LowerEnvelope(const double* f, const double* pos, int32_t n, double* out, TEnvelopeScratch& scratch) {
  scratch.owner.resize(size_t(n));
  scratch.from.resize(size_t(n));
  int32_t* owner = scratch.owner.data();
  double* from = scratch.from.data();
  int32_t k = 0;
  for (int32_t q = 0; q < n; ++q) {
    if (!(f[q] < kFar)) continue;
    double s = -kFar;
    bool dominated = false;
    while (k > 0) {
      const int32_t v = owner[k - 1];
      const double dp = pos[q] - pos[v];
      if (dp == 0) {
        // One position, two values: the smaller one is the lower everywhere.
        if (f[q] < f[v]) {
          --k;
          continue;
        }
        dominated = true;
        break;
      }
      // Where the parabola of q comes below that of v.
      s = ((f[q] - f[v]) + dp * (pos[q] + pos[v])) / (2 * dp);
      if (s <= from[k - 1]) {
        --k;
        s = -kFar;
        continue;
      }
      break;
    }
    if (dominated) continue;
    owner[k] = q;
    from[k] = k == 0 ? -kFar : s;
    ++k;
  }
  if (k == 0) {
    std::fill(out, out + n, kFar);
    return;
  }
  int32_t j = 0;
  for (int32_t q = 0; q < n; ++q) {
    while (j + 1 < k && from[j + 1] < pos[q]) ++j;
    const double d = pos[q] - pos[owner[j]];
    out[q] = f[owner[j]] + d * d;
  }
}

TDistanceMargin::TDistanceMargin(int32_t Typ, const TCTStudy::TMarginSlices& list, double margin, const T3DRect& Zar,
                                 TArr_2D_DoseField& M1_3D)
    : grow_(Typ == 1 || Typ == 3), list_(list), M_(M1_3D) {
  const double A = (Typ == 1 || Typ == 2) ? 1.0 : 0.8;
  const double B = (Typ == 1 || Typ == 2) ? 0.8 : 1.0;
  source_ = grow_ ? A : B;
  target_ = grow_ ? B : A;
  changed_ = grow_ ? -A : -B;
  const T2D_DoseField& first = *M_.front();
  columns_ = int32_t(first.Dim.X);
  rows_ = int32_t(first.Dim.Y);
  grid_ = first.Grid;
  cells_ = size_t(columns_) * size_t(rows_);
  z_.reserve(list.size());
  for (const TCTRez* rez : list) z_.push_back(rez->Souradnice_p() - list.front()->Souradnice_p());
  // A cell at the margin within 1e-9 mm is inside.
  const double reach = margin + 1e-9;
  reach2_ = reach * reach;
  // Shrinking takes whole slices within the margin of the structure's lowest and highest points.
  wholeSlice_.assign(list.size(), false);
  if (!grow_) {
    for (size_t s = 0; s < list.size(); ++s) {
      const double zs = list[s]->Souradnice_p();
      wholeSlice_[s] = zs < Zar.LB.z + margin - 0.1 || zs > Zar.RT.z - margin + 0.1;
    }
  }
  // In-plane distances beyond the reach can change nothing: they are kept as none.
  const double cellsReach = std::ceil(reach / grid_);
  limit_ = uint32_t(cellsReach * cellsReach) + 1;
  // InPlane writes every value before AcrossSlices reads it: no filling here.
  squared_.reset(new uint32_t[cells_ * list.size()]);
}

bool TDistanceMargin::Applicable(const TCTStudy::TMarginSlices& list, const TArr_2D_DoseField& M1_3D, double margin) {
  if (list.empty() || M1_3D.size() != list.size() || !M1_3D.front()) return false;
  for (size_t s = 1; s < list.size(); ++s) {
    if (!(list[s]->Souradnice_p() >= list[s - 1]->Souradnice_p())) return false;
  }
  const T2D_DoseField& m = *M1_3D.front();
  // Squared in-plane distances within the margin, counted in cells, must fit 32 bits.
  const double cellsReach = std::ceil((margin + 1e-9) / m.Grid) + 1;
  return m.Dim.X > 0 && m.Dim.Y > 0 && m.Grid > 0 && std::isfinite(m.Grid) && cellsReach * cellsReach < 4e9;
}

void TDistanceMargin::InPlane(int32_t k, int32_t n, const std::function<void(int32_t)>& progress) {
  const int32_t W = columns_, H = rows_;
  std::vector<double> f(static_cast<size_t>(H)), pos(static_cast<size_t>(H)), d(static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r) pos[size_t(r)] = r;
  TEnvelopeScratch scratch;
  const uint32_t limit = limit_;
  for (int32_t s = k; s < int32_t(list_.size()); s += n) {
    if (progress) progress(s);
    const double* cell = M_[size_t(s)]->DoseField.data();
    uint32_t* sq = squared_.get() + size_t(s) * cells_;
    // Along each row: the squared distance in cells to the nearest source, from both sides.
    bool any = false;
    for (int32_t r = 0; r < H; ++r) {
      const double* row = cell + size_t(r) * W;
      uint32_t* out = sq + size_t(r) * W;
      int64_t last = -int64_t(W) - limit;
      for (int32_t c = 0; c < W; ++c) {
        if (row[c] == source_) last = c;
        const uint64_t dc = uint64_t(c - last);
        out[c] = dc * dc <= limit ? uint32_t(dc * dc) : kNone;
      }
      last = 2 * int64_t(W) + limit;
      for (int32_t c = W - 1; c >= 0; --c) {
        if (row[c] == source_) last = c;
        const uint64_t dc = uint64_t(last - c);
        if (dc * dc < out[c]) out[c] = uint32_t(dc * dc);
        any = any || out[c] != kNone;
      }
    }
    if (!any) continue;
    // Down each column: the lower envelope of the rows' parabolas.
    for (int32_t c = 0; c < W; ++c) {
      bool column = false;
      for (int32_t r = 0; r < H; ++r) {
        const uint32_t v = sq[size_t(r) * W + c];
        f[size_t(r)] = v == kNone ? kFar : double(v);
        column = column || v != kNone;
      }
      if (!column) continue;
      LowerEnvelope(f.data(), pos.data(), H, d.data(), scratch);
      for (int32_t r = 0; r < H; ++r) sq[size_t(r) * W + c] = d[size_t(r)] <= limit ? uint32_t(d[size_t(r)]) : kNone;
    }
  }
}

void TDistanceMargin::AcrossSlices(int32_t k, int32_t n) {
  const int32_t S = int32_t(list_.size());
  std::vector<double*> cells(static_cast<size_t>(S));
  for (int32_t s = 0; s < S; ++s) cells[size_t(s)] = M_[size_t(s)]->DoseField.data();
  std::vector<double> f(static_cast<size_t>(S)), d(static_cast<size_t>(S));
  TEnvelopeScratch scratch;
  const double g2 = grid_ * grid_;
  const size_t chunks = (cells_ + kChunk - 1) / kChunk;
  for (size_t b = size_t(k); b < chunks; b += size_t(n)) {
    const size_t end = std::min(cells_, (b + 1) * kChunk);
    for (size_t c = b * kChunk; c < end; ++c) {
      bool target = false, source = false;
      for (int32_t s = 0; s < S; ++s) {
        const uint32_t v = squared_[size_t(s) * cells_ + c];
        f[size_t(s)] = v == kNone ? kFar : g2 * double(v);
        source = source || v != kNone;
        target = target || cells[size_t(s)][c] == target_;
      }
      if (!target) continue;
      if (source) LowerEnvelope(f.data(), z_.data(), S, d.data(), scratch);
      for (int32_t s = 0; s < S; ++s) {
        double& cell = cells[size_t(s)][c];
        if (cell == target_ && (wholeSlice_[size_t(s)] || (source && d[size_t(s)] <= reach2_))) cell = changed_;
      }
    }
  }
}

}  // namespace margin_engine
