// From margin matrices back to outlines: torn isoline pieces joined, closed, smoothed and added
// to the new structure's outline on the slice.

#include "ct/study.h"
#include "structures/margin_engine.h"

#include "ct/slice.h"
#include "ct/structures.h"
#include "geometry/curves.h"
#include "plan/isolines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Distance in the plane only: z plays no part in joining or closing curves.
double Distance(const TPointR& a, const TPointR& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }
double Gap(const ArrayOfRPoints& c) { return Distance(c.front(), c.back()); }

}  // namespace

void margin_engine::CloseOutlineCurves(D2ArrayOfRPoints& curves) {
  for (ArrayOfRPoints& c : curves) {
    if (c.size() <= 2) {
      c.clear();
      continue;
    }
    // Worked case: a 3-point curve whose ends lie 2 apart gains a copy of its last point and then
    // ends on its first (4 points, kept); with ends 0.5 apart its last point is overwritten
    // instead, it stays at 3 points and the erase below drops it.
    if (Gap(c) > 1.0) c.push_back(c.back());
    c.back() = c.front();
  }
  std::erase_if(curves, [](const ArrayOfRPoints& c) { return c.size() < 4; });
}

void TCTStudy::PospojovaniRoztrhanychObrysu(double grid, D2ArrayOfRPoints& K) {
  // With one curve or none there is nothing to join.
  if (K.size() <= 1) return;
  // Counted with repeats: a former base later joined into another stands in the list twice.
  std::vector<size_t> used;
  auto isUsed = [&](size_t i) { return std::find(used.begin(), used.end(), i) != used.end(); };
  // Each pass takes the longest curve not yet used as the base and grows it, then looks for the
  // next base; it ends when no unused curve has a length above 0, so empty curves never become a
  // base.
  for (;;) {
    size_t base = K.size();
    double longest = 0;
    for (size_t i = 0; i < K.size(); ++i) {
      if (isUsed(i)) continue;
      const double length = PolylineLength(K[i]);
      if (length > longest) {
        longest = length;
        base = i;
      }
    }
    if (base == K.size()) return;
    used.push_back(base);
    // Once the used list (repeats included) is as long as K, the base is taken without joining and
    // the search for the next base goes on.
    if (used.size() >= K.size()) continue;

    for (;;) {
      ArrayOfRPoints& B = K[base];
      const double f = Gap(B);
      // Seeded with the base's own end gap: a candidate end counts only when it lies closer to a
      // base end than the base's ends lie to each other.
      double best[4] = {f, f, f, f};
      size_t with[4] = {K.size(), K.size(), K.size(), K.size()};
      for (size_t c = 0; c < K.size(); ++c) {
        // Only pieces whose own ends are at least one grid apart are candidates; the negated test
        // also skips a NaN gap.
        if (c == base || K[c].empty() || !(Gap(K[c]) >= grid)) continue;
        const double d[4] = {Distance(K[c].front(), B.front()), Distance(K[c].back(), B.front()),
                             Distance(B.back(), K[c].front()), Distance(B.back(), K[c].back())};
        for (int kind = 0; kind < 4; ++kind) {
          if (d[kind] < best[kind]) {
            best[kind] = d[kind];
            with[kind] = c;
          }
        }
      }
      int kind = -1;
      // The smallest of the four joins wins; on a tie the lower kind is kept.
      for (int k = 0; k < 4; ++k) {
        if (best[k] < f && (kind < 0 || best[k] < best[kind])) kind = k;
      }
      if (kind < 0) break;
      ArrayOfRPoints& C = K[with[kind]];
      ArrayOfRPoints joined;
      joined.reserve(B.size() + C.size());
      switch (kind) {
        case 0:  // first of candidate to first of base: the candidate reversed, then the base
          joined.assign(C.rbegin(), C.rend());
          joined.insert(joined.end(), B.begin(), B.end());
          break;
        case 1:  // last of candidate to first of base
          joined = C;
          joined.insert(joined.end(), B.begin(), B.end());
          break;
        case 2:  // last of base to first of candidate
          joined = B;
          joined.insert(joined.end(), C.begin(), C.end());
          break;
        default:  // last of base to last of candidate
          joined = B;
          joined.insert(joined.end(), C.rbegin(), C.rend());
          break;
      }
      B = std::move(joined);
      // The absorbed piece is emptied, so it is skipped as a candidate, and marked used, so it
      // never becomes a base.
      C.clear();
      used.push_back(with[kind]);
    }
  }
}

D2ArrayOfRPoints TCTStudy::OutlineFromMarginMatrix(const QString& ID, TCTRez& Rez, const T2D_DoseField& M, double grid,
                                                   int32_t window, bool removeCollinear) {
  // Pieces traced at level 90 of M are joined, then closed, before smoothing.
  D2ArrayOfRPoints curves = VypocetIsodosy(90, M);
  PospojovaniRoztrhanychObrysu(grid, curves);
  margin_engine::CloseOutlineCurves(curves);

  D2ArrayOfRPoints added;
  for (const ArrayOfRPoints& c : curves) {
    ArrayOfRPoints smooth = SmoothCurve(c, 2, window, true);
    if (removeCollinear) smooth = RemoveAxisCollinearPoints(smooth);
    // Curves of 3 points or fewer, or no longer than 4 after smoothing, are dropped.
    if (!(smooth.size() > 3 && PolylineLength(smooth) > 4.0)) continue;
    // The outline is looked up only for a kept curve, so a slice with no kept curve gets no
    // outline created.
    TObrysStruktury* outline = Rez.ZiskejObrysStruktury(ID);
    if (!outline) {
      auto created = std::make_unique<TObrysStruktury>(ID, true, false);
      outline = created.get();
      Rez.PridejObrysStruktury(created);
    }
    outline->PridaniKrivky(smooth, 0);
    added.push_back(std::move(smooth));
  }
  return added;
}
