#include "geometry/polygon_boolean.h"

#include "core/numeric.h"
#include "geometry/contour_tests.h"
#include "geometry/curves.h"
#include "geometry/envelopes.h"
#include "geometry/points.h"
#include "geometry/polygon_overlay.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr double kCrossingTolerance = 1e-11;

TPointR Midpoint(const TPointR& a, const TPointR& b) { return {(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

const TPointR& At(const ArrayOfRPoints& C, int i) {
  if (i < 0 || i >= int(C.size())) throw std::out_of_range("Vertex index outside the contour");
  return C[size_t(i)];
}

bool Crosses(const TPointR& p) { return p.X != NotFoundValue; }

// How many vertices were inserted into each original segment, with prefix sums, so that the
// current position of an original vertex is known while insertions go on.
class InsertionCounts {
 public:
  explicit InsertionCounts(int segments) : tree_(size_t(std::max(segments, 0)) + 1, 0) {}
  void Add(int segment) {
    for (size_t k = size_t(segment) + 1; k < tree_.size(); k += k & (~k + 1)) ++tree_[k];
  }
  // Insertions into the segments before this one.
  int Before(int segment) const {
    int sum = 0;
    for (size_t k = std::min(size_t(segment), tree_.size() - 1); k > 0; k -= k & (~k + 1)) sum += tree_[k];
    return sum;
  }

 private:
  std::vector<int> tree_;
};

}  // namespace

bool SegmentBoxesApart(const TPointR& a1, const TPointR& a2, const TPointR& b1, const TPointR& b2) {
  constexpr double slack = 1e-9;
  return std::max(a1.X, a2.X) + slack < std::min(b1.X, b2.X) || std::max(b1.X, b2.X) + slack < std::min(a1.X, a2.X) ||
         std::max(a1.Y, a2.Y) + slack < std::min(b1.Y, b2.Y) || std::max(b1.Y, b2.Y) + slack < std::min(a1.Y, a2.Y);
}

SegmentGrid::SegmentGrid(const ArrayOfRPoints& C) {
  const int segments = int(C.size()) - 1;
  const TRectR r = BoundingRectR(C);
  const int side = std::max(1, int(std::sqrt(double(std::max(segments, 1)))));
  x0_ = r.Left;
  y0_ = r.Bottom;
  nx_ = r.Right > r.Left ? side : 1;
  ny_ = r.Top > r.Bottom ? side : 1;
  // Cells per millimetre in x and y.
  fx_ = nx_ > 1 ? nx_ / (r.Right - r.Left) : 1;
  fy_ = ny_ > 1 ? ny_ / (r.Top - r.Bottom) : 1;
  start_.assign(size_t(nx_) * size_t(ny_) + 1, 0);
  const auto each = [&](auto&& visit) {
    for (int k = 0; k < segments; ++k) {
      int cx0, cx1, cy0, cy1;
      Cells(C[size_t(k)], C[size_t(k) + 1], kSlack, cx0, cx1, cy0, cy1);
      for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) visit(cy * nx_ + cx, k);
      }
    }
  };
  each([&](int cell, int) { ++start_[size_t(cell) + 1]; });
  for (size_t v = 1; v < start_.size(); ++v) start_[v] += start_[v - 1];
  items_.resize(size_t(start_.back()));
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  each([&](int cell, int k) { items_[size_t(fill[size_t(cell)]++)] = k; });
  seen_.assign(size_t(std::max(segments, 0)), -1);
}

void SegmentGrid::Query(const TPointR& p, const TPointR& q, std::vector<int>& out) {
  out.clear();
  ++tick_;
  int cx0, cx1, cy0, cy1;
  Cells(p, q, 0, cx0, cx1, cy0, cy1);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const size_t cell = size_t(cy * nx_ + cx);
      for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
        const int segment = items_[size_t(k)];
        if (seen_[size_t(segment)] != tick_) {
          seen_[size_t(segment)] = tick_;
          out.push_back(segment);
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
}

int SegmentGrid::Cell(double v, double origin, double perMillimetre, int n) {
  const double c = (v - origin) * perMillimetre;
  if (!(c >= 0)) return 0;
  if (c >= n) return n - 1;
  return int(c);
}

void SegmentGrid::Cells(const TPointR& p, const TPointR& q, double grow, int& cx0, int& cx1, int& cy0, int& cy1) const {
  cx0 = Cell(std::min(p.X, q.X) - grow, x0_, fx_, nx_);
  cx1 = Cell(std::max(p.X, q.X) + grow, x0_, fx_, nx_);
  cy0 = Cell(std::min(p.Y, q.Y) - grow, y0_, fy_, ny_);
  cy1 = Cell(std::max(p.Y, q.Y) + grow, y0_, fy_, ny_);
}

void ContourCrossings(ArrayOfRPoints& A, ArrayOfRPoints& B, ArrayOfRPoints& Crossings, ArrOfPoint& Indices) {
  ArrayOfRPoints& X = Crossings;
  ArrOfPoint& I = Indices;
  X.clear();
  I.clear();
  try {
    if (A.size() < 4 || B.size() < 4) return;
    ArrayOfRPoints a = SnapContourToGrid(A, 3 * kCrossingTolerance);
    ArrayOfRPoints b = SnapContourToGrid(B, 3 * kCrossingTolerance);
    if (a.size() < 3 || b.size() < 3) return;
    if (!ContourOrientation(a)) std::reverse(a.begin(), a.end());
    if (!ContourOrientation(b)) std::reverse(b.begin(), b.end());
    A = std::move(a);
    B = std::move(b);

    std::vector<char> onVertex;  // the crossing fell on an existing vertex
    X.reserve(50);
    I.reserve(50);
    int k = -1;
    int i = 0;
    // B's segments are searched in their order along B, as a plain scan would meet them; the
    // grid only leaves out those that cannot cross.
    SegmentGrid grid(B);
    InsertionCounts inserted(int(B.size()) - 1);
    std::vector<int> candidates;
    while (i < int(A.size()) - 1) {
      const TPointR a1 = A[size_t(i)], a2 = A[size_t(i) + 1];
      int c = 0;
      grid.Query(a1, a2, candidates);
      for (const int segment : candidates) {
        for (int j = segment + inserted.Before(segment); j < segment + 1 + inserted.Before(segment + 1); ++j) {
          const TPointR b1 = B[size_t(j)], b2 = B[size_t(j) + 1];
          if (SegmentBoxesApart(a1, a2, b1, b2)) continue;
          const TPointR P = PrusecikUsecek(a1, a2, b1, b2);
          if (!Crosses(P) || (k >= 0 && SamePointR(P, X[size_t(k)], kCrossingTolerance))) continue;
          ++c;
          ++k;
          X.push_back(P);
          I.push_back({i, 0});
          onVertex.push_back(0);
          if (SamePointR(P, b1, kCrossingTolerance)) {
            B[size_t(j)] = P;
            I[size_t(k)].Y = j;
            onVertex[size_t(k)] = 1;
          } else if (SamePointR(P, b2, kCrossingTolerance)) {
            B[size_t(j) + 1] = P;
            I[size_t(k)].Y = j + 1;
            onVertex[size_t(k)] = 1;
          } else {
            B.insert(B.begin() + j + 1, P);
            inserted.Add(segment);
            // Crossings further along B move with the insertion; one sitting on B[j] itself lies
            // before the inserted vertex and keeps its place.
            for (int m = 0; m < k; ++m) {
              if (I[size_t(m)].Y > j) ++I[size_t(m)].Y;
            }
            I[size_t(k)].Y = j + 1;
          }
        }
      }
      // The crossings of this segment in order of their distance from its start.
      const int first = k - c + 1;
      for (int p = first + 1; p <= k; ++p) {
        for (int q = p; q > first && DistancePointToPoint(X[size_t(q)], a1) < DistancePointToPoint(X[size_t(q) - 1], a1); --q) {
          std::swap(X[size_t(q)], X[size_t(q) - 1]);
          std::swap(I[size_t(q)], I[size_t(q) - 1]);
          std::swap(onVertex[size_t(q)], onVertex[size_t(q) - 1]);
        }
      }
      bool lastInserted = false;
      for (int q = first; q <= k; ++q) {
        lastInserted = false;
        if (SamePointR(X[size_t(q)], a1, kCrossingTolerance)) {
          A[size_t(i)] = X[size_t(q)];
          onVertex[size_t(q)] = 1;
        } else if (SamePointR(X[size_t(q)], a2, kCrossingTolerance)) {
          A[size_t(i) + 1] = X[size_t(q)];
          I[size_t(q)].X = i + 1;
          onVertex[size_t(q)] = 1;
        } else {
          A.insert(A.begin() + i + 1, X[size_t(q)]);
          for (int m = q; m <= k; ++m) ++I[size_t(m)].X;
          ++i;
          lastInserted = true;
        }
      }
      // After an insertion the rest of the segment, from the inserted crossing on, is searched.
      if (!lastInserted) ++i;
    }

    if (X.size() < 2) {
      X.clear();
      I.clear();
      return;
    }

    // A crossing at A's first vertex is met again on A's last segment. Such repeats are merged
    // before the count is judged, or a place where the contours only touch would keep the
    // count even and survive as a crossing.
    for (int q = int(X.size()) - 2; q >= 0; --q) {
      if (SamePointR(X[size_t(q)], X[size_t(q) + 1], 1e-14)) {
        onVertex[size_t(q) + 1] = char(onVertex[size_t(q) + 1] | onVertex[size_t(q)]);
        X.erase(X.begin() + q);
        I.erase(I.begin() + q);
        onVertex.erase(onVertex.begin() + q);
      }
    }
    if (X.size() >= 2 && SamePointR(X.front(), X.back(), 1e-14)) {
      onVertex.front() = char(onVertex.front() | onVertex.back());
      X.pop_back();
      I.pop_back();
      onVertex.pop_back();
    }

    // Odd counts with crossings on vertices: drop the places where the contours only touch.
    if (X.size() % 2 == 1 && std::any_of(onVertex.begin(), onVertex.end(), [](char f) { return f != 0; })) {
      const auto neighbours = [](const ArrayOfRPoints& L, int idx, TPointR& m1, TPointR& m2) {
        const int len = int(L.size());
        int prev = idx - 1, self = idx, next = idx + 1;
        if (idx == 0 || idx == len - 1) {
          prev = len - 2;
          self = 0;
          next = 1;
        }
        m1 = Midpoint(At(L, prev), At(L, self));
        m2 = Midpoint(At(L, self), At(L, next));
      };
      for (int q = int(X.size()) - 1; q >= 0; --q) {
        if (!onVertex[size_t(q)]) continue;
        TPointR P1, P2, Q1, Q2;
        neighbours(A, I[size_t(q)].X, P1, P2);
        neighbours(B, I[size_t(q)].Y, Q1, Q2);
        if (!Crosses(PrusecikUsecek(P1, P2, Q1, Q2))) {
          X.erase(X.begin() + q);
          I.erase(I.begin() + q);
          onVertex.erase(onVertex.begin() + q);
        }
      }
    }

    for (TPoint& idx : I) {
      if (idx.X > int(A.size()) - 1) idx.X = 0;
      if (idx.Y > int(B.size()) - 1) idx.Y = 0;
    }

    for (int q = int(X.size()) - 2; q >= 0; --q) {
      if (SamePointR(X[size_t(q)], X[size_t(q) + 1], 1e-14)) {
        X.erase(X.begin() + q);
        I.erase(I.begin() + q);
      }
    }
    if (X.size() >= 2 && SamePointR(X.front(), X.back(), 1e-14)) {
      X.pop_back();
      I.pop_back();
    }
  } catch (const std::exception& e) {
    // The outputs stay as they are at this moment; the fault is not passed over in silence.
    ReportGeometryUnitError("ContourCrossings", e.what());
  }
}

namespace {

bool Inside(const ArrayOfRPoints& C, const TPointR& p) { return PointInsideContour(C, int(C.size()) - 1, p); }

// A closed, clockwise copy: contours given without their closing point are closed here.
ArrayOfRPoints ClosedClockwise(const ArrayOfRPoints& C) {
  ArrayOfRPoints W = C;
  if (W.front().X != W.back().X || W.front().Y != W.back().Y) W.push_back(W.front());
  if (polygon_overlay::DoubleSignedArea(W) > 0) std::reverse(W.begin(), W.end());
  return W;
}

bool InUnion(int a, int b) { return a != 0 || b != 0; }
bool InIntersection(int a, int b) { return a != 0 && b != 0; }
bool InDifference(int a, int b) { return a != 0 && b == 0; }

}  // namespace

namespace {

// The boolean itself; faults are thrown. `how` tells how the answer came.
D2ArrayOfRPoints BooleanOf(int code, const ArrayOfRPoints& A, const ArrayOfRPoints& B, BooleanOutcome& how) {
  how = BooleanOutcome::FixedAnswer;
  D2ArrayOfRPoints R;
  if (code < 1 || code > 3) return R;
  if (A.empty() || B.empty()) {
    if (!A.empty()) {
      R.push_back(A);
    } else if (!B.empty() && code == 1) {
      R.push_back(B);
    }
    return R;
  }
  // The overlay takes the contours as they are: its fill rules do not depend on their sense.
  const polygon_overlay::FillRule rule = code == 1 ? InUnion : (code == 2 ? InIntersection : InDifference);
  polygon_overlay::Result overlay = polygon_overlay::Compute({&A, 1}, {&B, 1}, rule);
  if (!overlay.setsMeet) {
    const ArrayOfRPoints a = ClosedClockwise(A), b = ClosedClockwise(B);
    // The boundaries do not meet, so one vertex tells whether one contour lies in the other.
    // A contour strictly inside the first leaves the first whole in the difference: the
    // result holds no holes for its callers.
    if (Inside(a, b[0])) {
      R.push_back(code == 2 ? b : a);
    } else if (Inside(b, a[0])) {
      if (code != 3) R.push_back(code == 1 ? b : a);
    } else if (code == 1) {
      R.push_back(a);
      R.push_back(b);
    } else if (code == 3) {
      R.push_back(a);
    }
    return R;
  }
  // A contour inside the first that touches its boundary at one place only is subtracted like one
  // that touches nothing: the same caller gets the same kind of answer, the first contour whole.
  if (code == 3 && overlay.meetingPlaces == 1 && !overlay.secondOutsideFirst) {
    R.push_back(ClosedClockwise(A));
    return R;
  }
  how = BooleanOutcome::Traced;
  R = std::move(overlay.rings);
  // Outer boundaries clockwise, as the contours handed between routines run.
  for (ArrayOfRPoints& curve : R) std::reverse(curve.begin(), curve.end());
  return R;
}

}  // namespace

D2ArrayOfRPoints PolygonBoolean(int code, const ArrayOfRPoints& A, const ArrayOfRPoints& B, BooleanOutcome* outcome) {
  BooleanOutcome how = BooleanOutcome::FixedAnswer;
  D2ArrayOfRPoints R;
  try {
    R = BooleanOf(code, A, B, how);
  } catch (const std::exception& e) {
    how = BooleanOutcome::Failed;
    R.clear();
    ReportGeometryUnitError("PolygonBoolean", e.what());
  }
  if (outcome) *outcome = how;
  return R;
}

TPointR NearestPointOnContour(const TPointR& P, const ArrayOfRPoints& C) {
  double best = 99999;
  TPointR answer = P;
  const auto offer = [&](const TPointR& q) {
    const double dist = DistancePointToPoint(P, q);
    if (dist < best) {
      best = dist;
      answer = q;
    }
  };
  for (size_t i = 0; i + 1 < C.size(); ++i) {
    const TPointR& c0 = C[i];
    const double dx = C[i + 1].X - c0.X, dy = C[i + 1].Y - c0.Y;
    if (std::fabs(dx) < 0.1 && std::fabs(dy) < 0.1) continue;
    double tau;
    if (std::fabs(dy) < 0.1) {
      tau = (P.X - c0.X) / dx;
    } else if (std::fabs(dx) >= 0.1) {
      tau = ((P.X - c0.X) * dx + (P.Y - c0.Y) * dy) / (dx * dx + dy * dy);
    } else {
      tau = (P.Y - c0.Y) / dy;
    }
    if (tau > 0 && tau < 1) {
      offer({c0.X + tau * dx, c0.Y + tau * dy});
    } else {
      offer(c0);
      offer(C[i + 1]);
    }
  }
  return answer;
}

namespace {

// The curve-set union's covering test: the union's extremes reach those of both curves. The
// crossing search snaps to a 3e-10 mm grid, which can move the extremes inwards by half a step.
bool Covers(const TRectR& ru, const TRectR& ri, const TRectR& rj) {
  constexpr double e = 1e-9;
  return ru.Left <= std::min(ri.Left, rj.Left) + e && ru.Right >= std::max(ri.Right, rj.Right) - e &&
         ru.Bottom <= std::min(ri.Bottom, rj.Bottom) + e && ru.Top >= std::max(ri.Top, rj.Top) - e;
}

bool BoxesApart(const TRectR& a, const TRectR& b) {
  constexpr double e = 1e-9;
  return a.Right < b.Left - e || b.Right < a.Left - e || a.Top < b.Bottom - e || b.Top < a.Bottom - e;
}

// Passes of pairwise unions over the curves `members` of W (in ascending order) until a pass
// merges nothing. A merged curve takes the place of the first of its pair.
void MergePairwise(D2ArrayOfRPoints& W, std::vector<size_t> members) {
  for (;;) {
    bool merged = false;
    for (size_t x = 0; x < members.size(); ++x) {
      const size_t i = members[x];
      for (size_t y = x + 1; y < members.size(); ++y) {
        const size_t j = members[y];
        if (W[i].size() < 4 || W[j].size() < 4) continue;
        const TRectR ri = BoundingRectR(W[i]), rj = BoundingRectR(W[j]);
        if (BoxesApart(ri, rj)) continue;  // such curves never unite into one curve
        BooleanOutcome how;
        D2ArrayOfRPoints U = BooleanOf(1, W[i], W[j], how);
        if (U.size() != 1) continue;
        // Only a union that covers both curves replaces them.
        if (Covers(BoundingRectR(U[0]), ri, rj)) {
          W[j].clear();
          W[i] = std::move(U[0]);
          merged = true;
        }
      }
    }
    std::erase_if(members, [&](size_t k) { return W[k].empty(); });
    if (!merged) break;
  }
}

}  // namespace

D2ArrayOfRPoints UnionOfCurveSet(const D2ArrayOfRPoints& S) {
  D2ArrayOfRPoints W = S;
  if (W.size() < 2) return W;
  std::vector<double> length(W.size());
  for (size_t i = 0; i < W.size(); ++i) length[i] = PolylineLength(W[i]);
  for (size_t i = 0; i < W.size(); ++i) {
    for (size_t j = i + 1; j < W.size(); ++j) {
      if (length[j] > length[i]) {
        std::swap(W[i], W[j]);
        std::swap(length[i], length[j]);
      }
    }
  }
  const D2ArrayOfRPoints sorted = W;
  try {
    // Curves meet only where their boxes do: the groups of curves linked by meeting boxes, found
    // by a sweep over the boxes' left edges, are merged each on its own.
    const size_t n = W.size();
    std::vector<TRectR> box(n);
    std::vector<size_t> order, parent(n);
    for (size_t i = 0; i < n; ++i) {
      parent[i] = i;
      if (W[i].size() < 4) continue;
      box[i] = BoundingRectR(W[i]);
      order.push_back(i);
    }
    const auto root = [&](size_t v) {
      while (parent[v] != v) v = parent[v] = parent[parent[v]];
      return v;
    };
    std::sort(order.begin(), order.end(), [&](size_t p, size_t q) { return box[p].Left < box[q].Left; });
    std::vector<size_t> active;
    for (const size_t i : order) {
      std::erase_if(active, [&](size_t k) { return box[k].Right < box[i].Left - 1e-9; });
      for (const size_t k : active) {
        if (!BoxesApart(box[k], box[i])) parent[root(k)] = root(i);
      }
      active.push_back(i);
    }
    std::vector<std::vector<size_t>> groups(n);
    for (const size_t i : order) groups[root(i)].push_back(i);
    for (std::vector<size_t>& group : groups) {
      if (group.size() < 2) continue;
      std::sort(group.begin(), group.end());
      if (group.size() > 2) {
        // Several curves at once: when their whole union is one curve covering them all, that is
        // what the pairwise merging comes to, found in one overlay.
        D2ArrayOfRPoints curves;
        TRectR all = box[group[0]];
        for (const size_t k : group) {
          curves.push_back(ClosedClockwise(W[k]));
          all = TRectR{std::min(all.Left, box[k].Left), std::max(all.Top, box[k].Top), std::max(all.Right, box[k].Right),
                       std::min(all.Bottom, box[k].Bottom)};
        }
        polygon_overlay::Result u = polygon_overlay::Compute(curves, {}, InUnion);
        if (u.rings.size() == 1 && Covers(BoundingRectR(u.rings[0]), all, all)) {
          std::reverse(u.rings[0].begin(), u.rings[0].end());
          for (const size_t k : group) W[k].clear();
          W[group[0]] = std::move(u.rings[0]);
          continue;
        }
      }
      MergePairwise(W, group);
    }
    W.erase(std::remove_if(W.begin(), W.end(), [](const ArrayOfRPoints& curve) { return curve.empty(); }), W.end());
  } catch (const std::exception& e) {
    ReportGeometryUnitError("UnionOfCurveSet", e.what());
    return sorted;  // nothing is lost: the curves as given, longest first
  }
  return W;
}
