#pragma once
// Tabulated functions: short tables of (x, f) pairs in ascending x, read by linear interpolation
// between the bracketing entries and linear extrapolation from the end pairs. Stateless and
// reentrant; called from worker threads. Routines that take a high index read entries 0..high
// only (callers pass the table length - 1).

#include "core/types.h"

#include <vector>

// f at x. high must be >= 0; a table with high = 0 is a constant. No checks, no allocation:
// this sits in the inner loops of the dose calculation.
double InterpolateFunkceR(const TFunkceR& T, int high, double x);

// The same on an integer-argument table; x is widened to double.
double InterpolateVFunkce(const VFunkce& T, int high, float x);

// Value of V at a fractional index t; an index outside 0..size-1 extrapolates the end pair.
// V must hold at least one value.
double InterpolateArrayAtIndex(const std::vector<double>& V, double t);

// x at which the table reaches y (first crossing in the table's direction), extrapolating the
// first distinct pair below and the last pair above. A table without a change of value before its
// last pair writes one error line and gives NotFoundValue.
double INVRFLINP(const TFunkceR& T, int high, double y);

// A table read at many points: InterpolateFunkceR and INVRFLINP, bit for bit, with the interval
// found by bisection where the order of the table allows it. The linear searches stop at the
// first entry that is not below the point (x for a read, the value for an inverse read); on a
// table whose x ascend (equal neighbours allowed, no NaN) among the entries the search compares,
// 1..high-1, that entry is also the one bisection finds, and likewise for the values from the
// inverse read's first change on. The order is checked once, here; a table out of order is
// searched linearly, so every table reads exactly as with the two routines. Holds a reference:
// T must outlive the curve and stay unchanged. Reads are const and may run on several threads.
class TPreparedCurve {
 public:
  // high < T.size() and >= 0 for a table that is read; an empty table (high -1) may be held,
  // never read.
  TPreparedCurve(const TFunkceR& T, int high);

  double At(double x) const;        // InterpolateFunkceR(T, high, x)
  double Inverse(double y) const;   // INVRFLINP(T, high, y), its error line included
  const TFunkceR& table() const { return *T_; }

 private:
  const TFunkceR* T_;
  int high_;
  bool xAscending_;
  int firstChange_;       // where INVRFLINP's skip of equal leading values stops
  bool valuesMonotone_;   // the values from firstChange_ - 1 on run in its direction
};

// Slope over a window of width w centred on x, the window clipped to the table's x range.
double CurveSlopeAt(const TFunkceR& T, double w, double x);

// The entry with the largest f (the first one on ties); (0, -1000000) for an empty table.
THFunkceR MaximumOfCurve(const TFunkceR& T);

// The table mirrored about x = 0, still ascending in x.
TFunkceR MirrorCurveX(const TFunkceR& T);

// The x values where the piecewise-linear curve crosses level L; a vertex on the level counts
// once and two crossings that coincide in single precision cancel.
std::vector<float> CurveLevelCrossings(const TFunkceR& T, double L);

// Least-squares line f = a + b*x through T[0..high] with Pearson's r. False (outputs untouched)
// for fewer than three points or when all x are equal.
bool RGLWEP(const TFunkceR& P, int high, double& a, double& b, double& r);

// Least-squares line f = b*x through the origin, with the quality q = 1 - s/(sqrt(Sxx)*b).
// False (outputs untouched) for fewer than three points or when every x is zero.
bool RegressionThroughOrigin(const TFunkceR& P, int high, double& b, double& q);
