// Clipping one curve by a structure of several curves: every curve of the structure counts, in
// each kind of combination.
// CTest label: slices
#include "ct/slice.h"
#include "ct/structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Corners run counter-clockwise from (x0, y0) and the first point is repeated, so the curve closes
// itself; Box(0, 0, 40, 10) encloses 400.
ArrayOfRPoints Box(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Uses the shoelace sum over each curve's consecutive point pairs, taken as an absolute value so
// the direction of travel does not matter. Only closed curves, whose last point equals the first,
// give their true area; the areas of all pieces are added.
double Area(const D2ArrayOfRPoints& K) {
  double total = 0;
  for (const ArrayOfRPoints& k : K) {
    double a = 0;
    for (size_t i = 0; i + 1 < k.size(); ++i) a += k[i].X * k[i + 1].Y - k[i + 1].X * k[i].Y;
    total += std::fabs(a) / 2;
  }
  return total;
}

// In the first case the curve 0..40 by 0..10 keeps 0..10 from one box and 30..40 from the other,
// 100 each. In the union cases each 10 x 20 box adds its 200 minus the 50 it shares with the
// curve, hence 150.
TEST(SliceClipping, EveryCurveOfTheStructureCounts) {
  const ArrayOfRPoints nk = Box(0, 0, 40, 10);
  struct Case {
    const char* what;
    uint8_t typ;
    std::vector<ArrayOfRPoints> ot;
    bool innerMark;  // the second curve marked as an inner curve
    size_t count;
    double area;
  } cases[] = {
      {"intersection: a piece per curve", 2, {Box(-5, -5, 10, 15), Box(30, -5, 45, 15)}, false, 2, 200},
      {"intersection: overlapping pieces merge", 2, {Box(-5, -5, 20, 15), Box(15, -5, 25, 15)}, false, 1, 250},
      {"difference: each curve taken from what is left", 3, {Box(-5, -5, 10, 15), Box(30, -5, 45, 15)}, false, 1, 200},
      {"difference: a curve splits, the next cuts a piece", 3, {Box(15, -5, 20, 15), Box(35, -5, 45, 15)}, false, 2, 300},
      {"difference: NK inside one curve of several", 3, {Box(100, 0, 110, 10), Box(-5, -5, 45, 15)}, false, 0, 0},
      {"union: both overlapping curves join", 1, {Box(-5, -5, 5, 15), Box(35, -5, 45, 15)}, false, 1, 400 + 2 * 150},
      {"union: a curve apart is not added", 1, {Box(-5, -5, 5, 15), Box(100, 0, 110, 10)}, false, 1, 400 + 150},
      {"an inner curve counts as a region", 2, {Box(-5, -5, 10, 15), Box(30, -5, 45, 15)}, true, 2, 200},
  };
  TCTRez r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TObrysStruktury ot(QStringLiteral("OT"), false, c.innerMark);
    for (const ArrayOfRPoints& k : c.ot) ot.PridaniKrivky(k, 0);
    if (c.innerMark) ot.Krivka(1).setVnitrniKr_p(true);
    const D2ArrayOfRPoints res = r.OriznutiKrivkyStrukturou(c.typ, &ot, nk);
    EXPECT_EQ(res.size(), c.count);
    EXPECT_NEAR(Area(res), c.area, 1e-6);
  }
  TObrysStruktury ot(QStringLiteral("OT"), false, false);
  ot.PridaniKrivky(Box(0, 0, 5, 5), 0);
  // Type codes 0 and 4 yield nothing, even though the box overlaps the curve.
  for (const uint8_t typ : {uint8_t(0), uint8_t(4)}) EXPECT_TRUE(r.OriznutiKrivkyStrukturou(typ, &ot, nk).empty());
}

}  // namespace
