#pragma once
// Row and jaw helpers shared by the beam's MLC routines (not part of the beam's interface).
//
// Leaf banks: banks[0] lies on the negative side of the travel axis (tip at minus its value),
// banks[1] on the positive side (tip at plus its value); the gap of a row is their sum. Rows run
// from 0 on the negative side across the leaves.

#include "core/persistent.h"
#include "core/types.h"
#include "machines/leaf_positions.h"

#include <algorithm>
#include <string>

namespace mlc_rows {

// The jaws by role: along the leaf travel on the bank-0 / bank-1 side (they clip the tips) and
// across the leaves on the row-0 / last-row side (they clip the rows).
struct JawRoles {
  double JL1 = 0, JL2 = 0, JA1 = 0, JA2 = 0;
};

inline JawRoles RolesOf(TOsa axis, const TRozmeryPole& r) {
  if (axis == OsaY) return {r.Y1, r.Y2, r.X1, r.X2};
  return {r.X1, r.X2, r.Y1, r.Y2};
}

// The jaws from their roles: the inverse of RolesOf.
inline TRozmeryPole JawsOf(TOsa axis, const JawRoles& j) {
  if (axis == OsaY) return {j.JA1, j.JA2, j.JL1, j.JL2};
  return {j.JL1, j.JL2, j.JA1, j.JA2};
}

// The part of a per-axis figure (a reach, a largest field) that lies along the leaf travel, and
// the part across the leaves.
inline double AlongTravel(TOsa axis, const TPointR& p) { return axis == OsaY ? p.Y : p.X; }
inline double AcrossLeaves(TOsa axis, const TPointR& p) { return axis == OsaY ? p.X : p.Y; }

inline const TMLC& MlcOf(const TMLeaf* leaf) {
  if (!leaf || !leaf->MLC) throw EVemraError("The beam has no MLC");
  return *leaf->MLC;
}

inline int32_t RowCount(const TMLeaf& leaf) { return leaf.MLC ? std::max(leaf.MLC->NumberOfLeafs, 0) : 0; }

// A leaf set must hold a position for every row in both banks.
inline void CheckBanks(const PTMLK& m, int32_t n) {
  if (m.banks[0].size() < size_t(n) || m.banks[1].size() < size_t(n))
    throw EVemraError("The leaf positions hold fewer rows than the MLC (" + std::to_string(n) + ")");
}

inline double Gap(const PTMLK& m, int32_t i) { return m.banks[0][size_t(i)] + m.banks[1][size_t(i)]; }

// Lower and upper edge of row i across the leaves, and the row's own figures.
struct RowBand {
  double v = 0, w = 0, lower = 0, upper = 0;
};

// The boundary below row i (i = n: above the last row). Row edges are sums of single-precision
// widths, so "edge of row i + its width" misses the neighbour's edge by a few hundred-thousandths
// of a millimetre; neighbouring rows share one boundary here, or an outline along rows clipped to
// one jaw would step back and cross itself.
inline double EdgeBelow(const TMLeaf& leaf, int32_t i) {
  const int32_t n = leaf.MLC->NumberOfLeafs;
  const bool odd = n % 2 != 0;
  const int32_t mid = odd ? n / 2 : n / 2 - 1;
  if (i <= mid) return leaf.VzdalenostListku(i);
  if (i == mid + 1) return odd ? -double(leaf.VzdalenostListku(mid)) : 0.0;
  return leaf.VzdalenostListku(i - 1);
}

inline RowBand BandOf(const TMLeaf& leaf, int32_t i) {
  RowBand b;
  b.v = leaf.VzdalenostListku(i);
  b.w = leaf.MLC->GetSirkaListku(i);
  b.lower = EdgeBelow(leaf, i);
  b.upper = EdgeBelow(leaf, i + 1);
  return b;
}

// The outer rows whose gap exceeds g + 0.001, found as the machine finds them: the upward
// search stops at the last row and the downward one at row 0, and a first row of n - 1 becomes
// 0 and a last row of 0 becomes n - 1, so a field whose only open row is an end row spans all
// rows. `any` tells whether some row is open at all.
struct OpenRows {
  int32_t first = 0, last = 0;
  bool any = false;
};

inline OpenRows FindOpenRows(const PTMLK& m, int32_t n, double g) {
  OpenRows r;
  r.first = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    if (Gap(m, i) > g + 0.001) {
      r.first = i;
      r.any = true;
      break;
    }
  }
  r.last = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (Gap(m, i) > g + 0.001) {
      r.last = i;
      break;
    }
  }
  if (r.first == n - 1) r.first = 0;
  if (r.last == 0) r.last = n - 1;
  return r;
}

// The rectangle, by jaw role, that the open rows r of m ask for: along the travel the farthest
// tip of each bank, across the leaves the outer edges of the first and the last open row. With
// clipToJaws an edge whose row the jaw across (of `jaws`, on the same side) cuts is taken in to
// that jaw. Every value is then raised to at least minus the reach P (X along the travel, Y
// across).
inline JawRoles OpenRowsRectangle(const TMLeaf& leaf, const PTMLK& m, const OpenRows& r, const TRozmeryPole& jaws,
                                  bool clipToJaws, const TPointR& P) {
  const TMLC& mlc = *leaf.MLC;
  JawRoles e;
  e.JL1 = e.JL2 = -99999;
  for (int32_t k = r.first; k <= r.last; ++k) {
    e.JL1 = std::max(e.JL1, m.banks[0][size_t(k)]);
    e.JL2 = std::max(e.JL2, m.banks[1][size_t(k)]);
  }
  e.JA1 = -BandOf(leaf, r.first).lower;
  e.JA2 = BandOf(leaf, r.last).upper;
  if (clipToJaws) {
    const JawRoles J = RolesOf(mlc.Axis, jaws);
    const double wF = mlc.GetSirkaListku(r.first), wL = mlc.GetSirkaListku(r.last);
    if (e.JA1 - wF < J.JA1 && J.JA1 < e.JA1) e.JA1 = J.JA1;
    if (e.JA2 - wL < J.JA2 && J.JA2 < e.JA2) e.JA2 = J.JA2;
  }
  e.JL1 = std::max(e.JL1, -P.X);
  e.JL2 = std::max(e.JL2, -P.X);
  e.JA1 = std::max(e.JA1, -P.Y);
  e.JA2 = std::max(e.JA2, -P.Y);
  return e;
}

}  // namespace mlc_rows
