// Curve numbers made consistent across slices, so that a number names the same part of a
// structure on every slice.

#include "ct/study.h"
#include "geometry/curves.h"
#include "geometry/points.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A centre that always exists: the interior centroid, or the vertex mean for a curve too small
// to hold a point of the centroid's grid.
TPointR InteriorCentre(const ArrayOfRPoints& C) {
  const TPointR c = ContourInteriorCentroid(C);
  if (std::isfinite(c.X) && std::isfinite(c.Y)) return c;
  return ContourVertexMean(C);
}

// Orders the outline's curves by falling box size, each pair of consecutive sizes left to right,
// and numbers them 1, 2, ... in that order. Gives the centres in the new order.
std::vector<TPointR> OrderSlice(TObrysStruktury& o, bool interior) {
  const int32_t n = o.PocetKrivek();
  std::vector<double> size(static_cast<size_t>(n));
  std::vector<TPointR> centre(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const ArrayOfRPoints& C = o.Krivka(i).BodyKrivky;
    size[size_t(i)] = C.empty() ? 0.0 : RectRArea(BoundingRectR(C));
    centre[size_t(i)] = interior ? InteriorCentre(C) : ContourVertexMean(C);
  }
  auto swap = [&](int32_t i, int32_t j) {
    o.Krivky_p().Exchange(i, j);
    std::swap(size[size_t(i)], size[size_t(j)]);
    std::swap(centre[size_t(i)], centre[size_t(j)]);
  };
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (size[size_t(j)] > size[size_t(i)]) swap(i, j);
    }
  }
  for (int32_t p = 0; p + 1 < n; p += 2) {
    if (centre[size_t(p)].X > centre[size_t(p + 1)].X) swap(p, p + 1);
  }
  for (int32_t i = 0; i < n; ++i) o.Krivka(i).ID = i + 1;
  return centre;
}

}  // namespace

void TCTStudy::PrehazeniCiselKrivekObrysu(const QString& ID) {
  const int32_t n = GetNumberTrCT();
  int32_t reference = -1, R = 0;
  for (int32_t r = 0; r < n; ++r) {
    const TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    if (o && (reference < 0 || o->PocetKrivek() > R)) {
      reference = r;
      R = o->PocetKrivek();
    }
  }
  if (reference < 0) return;
  std::vector<TPointR> table = OrderSlice(*Rez(reference)->ZiskejObrysStruktury(ID), true);

  auto match = [&](int32_t r) {
    TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    if (!o) return;
    const int32_t k = o->PocetKrivek();
    const int32_t last = std::min(std::max(k - 1, std::min(R - 1, 1)), int32_t(table.size()) - 1);
    std::vector<bool> taken(table.size(), false);
    for (int32_t c = 0; c < k; ++c) {
      TKrivkaObrysu& K = o->Krivka(c);
      const TPointR centre = InteriorCentre(K.BodyKrivky);
      double best = 4294967295.0;
      int32_t chosen = -1;
      for (int32_t b = 0; b <= last; ++b) {
        if (taken[size_t(b)]) continue;
        const double d = DistancePointToPoint(centre, table[size_t(b)]);
        if (d < best) {
          best = d;
          chosen = b;
        }
      }
      if (chosen < 0) continue;  // more curves than positions: this one keeps its number
      taken[size_t(chosen)] = true;
      K.ID = chosen + 1;
      table[size_t(chosen)] = centre;
    }
    o->UsporadejKrivkyPodleID();
  };
  for (int32_t r = reference - 1; r >= 0; --r) match(r);
  for (int32_t r = reference + 1; r < n; ++r) match(r);
}

void TCTStudy::PrehazeniCiselKrivekObrysu_Old(const QString& ID) {
  const int32_t n = GetNumberTrCT();
  bool several = false;
  for (int32_t r = 0; r < n && !several; ++r) {
    const TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID);
    several = o && o->PocetKrivek() > 1;
  }
  if (!several) return;
  for (int32_t r = 0; r < n; ++r) {
    if (TObrysStruktury* o = Rez(r)->ZiskejObrysStruktury(ID)) OrderSlice(*o, false);
  }
}
