#pragma once
// The upward-ray parity test behind PointInsideContour, shared with its prepared form. Internal
// to geometry/.

#include "core/types.h"

#include <algorithm>

namespace ray_parity {

inline bool StrictlyBetween(double a, double b, double c) { return (a < c && c < b) || (b < c && c < a); }

// The nearest vertex before (step -1) or after (step +1) W(i) that differs from it, going round
// the closing point W(len-1) = W(0). Used only where a neighbour lies on the ray line, which is
// where a repeated point would otherwise be taken for the neighbour.
template <typename Vertex>
int DistinctNeighbour(const Vertex& W, int len, int i, int step) {
  const TPointR here = W(i);
  int j = i;
  for (int k = 1; k < len; ++k) {
    j += step;
    if (j < 0) j += len - 1;
    if (j >= len) j -= len - 1;
    const TPointR& v = W(j);
    if (v.X != here.X || v.Y != here.Y) break;
  }
  return j;
}

// The segments 1..len-1 (segment i ends at W(i)), in order.
struct AllSegments {
  int len;
  struct Iterator {
    int i;
    int operator*() const { return i; }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i != o.i; }
  };
  Iterator begin() const { return {1}; }
  Iterator end() const { return {std::max(len, 1)}; }
};

// Parity of the crossings of the upward vertical ray from Q with the closed polygon W(0..len-1),
// W(len-1) closing on W(0). A run of vertical segments on the ray line counts once when the
// contour passes from one side of the line to the other; a vertex on the line counts at the
// segment that ends there. W(0) must not lie inside such a run. A point repeated in a row adds
// no segment: its zero-length segment changes nothing, and the side tests look past its copies.
// Segments lists the segments to read in ascending order; it may leave out any segment whose x
// range misses Q.X, since such a segment changes nothing that is read later: the start of a
// vertical run matters only for a run on the ray line, and the segment leading into such a run
// ends on that line.
template <typename Vertex, typename Segments>
bool Count(const Vertex& W, int len, const TPointR& Q, const Segments& segments) {
  const double qx = Q.X, qy = Q.Y;
  int count = 0;
  int run = -1;  // start of the current run of vertical segments
  for (const int i : segments) {
    const TPointR prev = W(i - 1);
    const TPointR cur = W(i);
    const double px = prev.X, py = prev.Y, cx = cur.X, cy = cur.Y;
    if (qx < std::min(px, cx) || qx > std::max(px, cx)) continue;
    if (qy > py && qy > cy) {
      run = -1;
    } else if (px == cx) {
      if (py != cy) {
        if (run == -1) run = i - 1;
        if (qx == cx) {
          if ((py <= qy && qy <= cy) || (cy <= qy && qy <= py)) return true;
          if (qy < py) {
            int pv = run == 0 ? len - 2 : run - 1;
            int nx = i == len - 1 ? 1 : i + 1;
            if (W(pv).X == cx) pv = DistinctNeighbour(W, len, run, -1);
            if (W(nx).X == cx) nx = DistinctNeighbour(W, len, i, 1);
            if (StrictlyBetween(W(pv).X, W(nx).X, cx)) ++count;
          }
        }
      }
    } else if (qx == cx) {
      run = -1;
      int nx = i == len - 1 ? 1 : i + 1;
      if (W(nx).X == cx) nx = DistinctNeighbour(W, len, i, 1);
      if (StrictlyBetween(px, W(nx).X, cx) && qy <= cy) ++count;
    } else if (StrictlyBetween(px, cx, qx)) {
      run = -1;
      if (qy <= py + (qx - px) * (cy - py) / (cx - px)) ++count;
    }
  }
  return count % 2 == 1;
}

}  // namespace ray_parity
