// The non-segmented test fields: one beam (the asymmetric light fields: several) without a
// segment sequence; each pattern sets the jaws, the beam's own leaves and the monitor units.

#include "app/generator_patterns.h"

#include "beam/beam.h"
#include "core/accessories.h"
#include "core/stream.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>

namespace {

// Groups a beam's leaves with their MLC and the number of leaf pairs. Patterns use it to ask for
// each pair's signed edge and width and to write one opening to a pair.
struct TLeafBands {
  TMLeaf& leaf;
  TMLC& mlc;
  int32_t n;

  double Edge(int32_t i) const { return leaf.VzdalenostListku(i); }
  double Width(int32_t i) const { return mlc.GetSirkaListku(i); }
  // The pair reaches into |y| < h.
  bool InBand(int32_t i, double h) const {
    const double e = Edge(i), w = Width(i);
    // A pair on the positive side counts when its other edge, e - w, lies below h. On the negative
    // side it counts when e + w lies above -h. With h 50 and w 10, a pair at e 60 is out and a
    // pair at e 55 is in.
    return (e >= 0 && e - w < h) || (e < 0 && e + w > -h);
  }
  void Set(int32_t i, double v) {
    // The same value goes into both banks, so both leaves of the pair take the same position.
    leaf.TMLK.banks[0][size_t(i)] = v;
    leaf.TMLK.banks[1][size_t(i)] = v;
  }
};

TLeafBands Bands(TGeneratorRun& run) {
  TMLeaf* leaf = run.beam->MLeaf_p();
  if (!leaf) throw EVemraError("the beam has no leaves");
  TMLC& mlc = run.Mlc();
  // Sets each bank to the MLC's number of leaves, keeping the existing values and filling new
  // places with 0, so that Set can index every pair.
  for (auto& bank : leaf->TMLK.banks) bank.resize(size_t(mlc.NumberOfLeafs), 0.0);
  return {*leaf, mlc, mlc.NumberOfLeafs};
}

void Jaws(TGeneratorRun& run, double x1, double x2, double y1, double y2) {
  // Each pattern calls this before Bands, so the jaws are written to the beam before the leaves
  // are set.
  run.kol.Rozmer = {x1, x2, y1, y2};
  run.WriteCollimation();
}

// Elliptic field inscribed in the jaws.
void Ellipse(TGeneratorRun& run) {
  const TPointR f = run.out->FSize;
  Jaws(run, f.X / 2, f.X / 2, f.Y / 2, f.Y / 2);
  TLeafBands b = Bands(run);
  const double h = f.Y / 2;
  // A closed pair still keeps half the MLC's least gap on each side.
  const double closed = b.mlc.MinMezera / 2.0;
  for (int32_t i = 0; i < b.n; ++i) {
    const double e = b.Edge(i), w = b.Width(i);
    // A pair whose inner edge lies exactly on the field edge counts as inside.
    const bool inside = (e >= 0 && e - w <= h) || (e < 0 && e + w > -h);
    if (!inside) {
      // A pair outside the field is set to half of VzdPodClonou, whatever the field size.
      b.Set(i, b.mlc.VzdPodClonou / 2.0);
      continue;
    }
    // d is the distance of the pair's middle from the axis. The opening is X/2 times the square
    // root of 1 - (d/h)². With a 200 by 100 mm field, h is 50, so a pair at e 30 with w 10 has d
    // 25 and r 0.5, and opens 100 times cos 30°, about 86.6 mm.
    const double d = std::abs(e) - w / 2;
    const double r = std::abs(d / h);
    double v = closed;
    if (r <= 1) {
      const double a = std::asin(r);
      if (a > 0) v = f.X / 2 * std::cos(a);
    }
    b.Set(i, std::max(v, closed));
  }
}

void TwoWidths(TGeneratorRun& run) {
  if (run.MotionX()) Jaws(run, 50, 50, 50, 30); else Jaws(run, 50, 30, 50, 50);
  TLeafBands b = Bands(run);
  for (int32_t i = 0; i < b.n; ++i) {
    const double e = b.Edge(i), w = b.Width(i);
    // Pairs reaching into the negative 50 mm band open 50 mm. Pairs in the positive 30 mm band
    // open 25 mm, which gives two widths on the two halves.
    if (e < 0 && e + w > -50) b.Set(i, 50);
    else if (e >= 0 && e - w < 30) b.Set(i, 25);
    else b.Set(i, b.mlc.VzdPodClonou / 2.0);
  }
}

void Widening(TGeneratorRun& run) {
  if (run.MotionX()) Jaws(run, 50, 50, 50, 100); else Jaws(run, 50, 100, 50, 50);
  TLeafBands b = Bands(run);
  for (int32_t i = 0; i < b.n; ++i) {
    const double e = b.Edge(i), w = b.Width(i);
    // On the negative side the opening grows the farther the pair lies from the axis: e -10 gives
    // 30 and e -40 gives 45.
    if (e >= 0 && e - w < 100) b.Set(i, 25);
    else if (e < 0 && e + w > -50) b.Set(i, (1 - e / 50) * 25);
    else b.Set(i, b.mlc.VzdPodClonou / 2.0);
  }
}

void Zigzag(TGeneratorRun& run) {
  double peak = 130;
  if (run.MotionX()) {
    Jaws(run, 140, 140, 200, 200);
  } else {
    Jaws(run, 285, 285, 110, 110);
    peak = 110;
  }
  TLeafBands b = Bands(run);
  int32_t s = -1, k = 0;
  for (int32_t i = 0; i < b.n; ++i) {
    // Ascending runs give 10k + 10 and descending runs give peak - 10k. With a peak of 130, k
    // climbs while 130/11 (about 11.8) exceeds it. So pairs 0 to 12 open 10 to 130, pairs 13 to 24
    // open 120 back down to 10, and the next rise starts at 20, because k then restarts at 1.
    double v = s < 0 ? 10.0 * k + 10 : peak - 10.0 * k;
    if (v <= 0) v = 10;
    b.Set(i, v);
    if (peak / 11 > k) {
      ++k;
    } else {
      k = 1;
      s = -s;
    }
  }
}

void NarrowAndWide(TGeneratorRun& run) {
  if (run.MotionX()) Jaws(run, 130, 130, 130, 130); else Jaws(run, 130, 130, 110, 110);
  TLeafBands b = Bands(run);
  int32_t lo = 24, hi = 55, narrow = 2, wide = 3;
  double wideValue = 100;
  if (b.mlc.Axis == OsaX) {
    wideValue = 120;
    if (b.n == 80) {
      lo = 16, hi = 63, narrow = 2, wide = 4;
    } else {
      lo = 8, hi = 31, narrow = 1, wide = 2;
    }
  }
  // Pairs outside lo..hi close to half the least leaf distance. Inside, each group has narrow
  // pairs at 10 followed by wide pairs at wideValue. With lo 24, pairs 24 and 25 open 10, pairs 26
  // to 28 open 100, and the group repeats from 29.
  const double closed = b.leaf.MinVzdalenostListku() / 2;
  for (int32_t i = 0; i < b.n; ++i) {
    if (i < lo || i > hi) {
      b.Set(i, closed);
    } else {
      b.Set(i, (i - lo) % (narrow + wide) < narrow ? 10.0 : wideValue);
    }
  }
}

// Patterns 5 and 6: 130 mm bands, the central 50 mm band opened `centre`, the rest `sides`.
void CentreAndSides(TGeneratorRun& run, double centre, double sides) {
  if (run.MotionX()) Jaws(run, 130, 130, 130, 130); else Jaws(run, 130, 130, 110, 110);
  TLeafBands b = Bands(run);
  for (int32_t i = 0; i < b.n; ++i) {
    // A pair must lie in the 130 mm band before the 50 mm test can give it the centre opening.
    if (!b.InBand(i, 130)) b.Set(i, b.mlc.VzdPodClonou / 2.0);
    else b.Set(i, b.InBand(i, 50) ? centre : sides);
  }
}

// One beam per jaw position: X2, X1, Y2, Y1 each at 100, 0 and -100 mm.
void AsymmetricLightFields(TGeneratorRun& run) {
  TBeam& base = *run.beam;
  Jaws(run, 200, 200, 200, 200);
  run.FitBeamLeaves();
  // The MU are set on the base beam before any copy is made, so every copy carries 100 open MU.
  // For that reason the dispatcher returns before it writes run.mu.
  base.MU_Time_p()->MUo = 100;
  base.MU_Time_p()->MUw = 0;
  const double reachY = base.OzrJed_p()->Presah.Y;
  TOzarovaciPlan& plan = *run.plan;
  const TKolimace baseKol = base.Kolimace_p();
  for (int32_t jaw = 0; jaw < 4; ++jaw) {  // X2, X1, Y2, Y1
    for (int32_t k = 1; k <= 3; ++k) {
      const double v = 200.0 - 100.0 * k;
      // For each jaw k gives 100, 0 and -100 mm. A Y jaw skips any value beyond its reach, so the
      // plan gets 10 to 12 beams.
      if (jaw >= 2 && v < -reachY) continue;
      TKolimace kol = baseKol;
      // The order matches the loop's jaw index: X2, X1, Y2, Y1.
      double* target[] = {&kol.Rozmer.X2, &kol.Rozmer.X1, &kol.Rozmer.Y2, &kol.Rozmer.Y1};
      *target[jaw] = v;
      auto copy = base.Copy(&plan);
      if (!copy) throw EVemraError("a beam could not be copied");
      copy->setKolimace_p(kol);
      copy->MLCPodleClon(-1);
      copy->setTvar_p(_asymetricke);
      plan.KolekcePoli_p()->Add(std::move(copy));
    }
  }
  // Removes the plan's first beam and points run.beam at whatever is first after that.
  plan.KolekcePoli_p()->DeleteItem(0);
  run.beam = plan.Pole(0);
}

void OpenField(TGeneratorRun& run) {
  const TPointR f = run.out->FSize;
  Jaws(run, f.X / 2, f.X / 2, f.Y / 2, f.Y / 2);
  run.FitBeamLeaves();
}

}  // namespace

void RunNonSegmentedPattern(TGeneratorRun& run) {
  // Patterns 0 to 6 and 8 then take run.mu as open MU with no wedged MU. Pattern 7 keeps the MU of
  // its copies, and an unknown pattern throws.
  switch (run.in->Pattern) {
    case 0: Ellipse(run); break;
    case 1: TwoWidths(run); break;
    case 2: Widening(run); break;
    case 3: Zigzag(run); break;
    case 4: NarrowAndWide(run); break;
    case 5: CentreAndSides(run, 15, 65); break;
    case 6: CentreAndSides(run, 65, 15); break;
    case 7: AsymmetricLightFields(run); return;
    case 8: OpenField(run); break;
    default: throw EVemraError("pattern " + std::to_string(run.in->Pattern) + " does not exist in family 0");
  }
  run.beam->MU_Time_p()->MUo = run.mu;
  run.beam->MU_Time_p()->MUw = 0;
}
