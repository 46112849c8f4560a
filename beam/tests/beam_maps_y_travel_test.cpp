// Fluence maps of a collimator whose leaves travel along Y ("Calvaro"): bank 0 faces the Y1 jaw
// at the top and row 0 lies on the X1 side at the left, as the leaves are opened to the jaws and
// drawn in the beam's-eye view. The maps are checked against the same leaves on the same
// collimator turned to travel along X (whose map, mirrored across the line y = -x, must be the
// same cell for cell), and against the leaf rectangles drawn independently of the map code.
// CTest label: maps
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/modelled_linacs.h"
#include "beam/tests/modelled_units.h"
#include "core/error_output.h"
#include "core/stream.h"
#include "machines/fluence_map.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using modelled_linacs::SummedFluence;

constexpr int kRows = 80;

// Jaws with even sums, so that the mirrored cell centres of the two maps coincide.
const TRozmeryPole kJaws{60, 36, 42, 28};

// The same jaws for the leaves turned to travel along X: the jaws along the leaves (Y1, Y2)
// become X1 and X2, the jaws across them (X1, X2) become Y1 and Y2.
TRozmeryPole Turned(const TRozmeryPole& r) { return {r.Y1, r.Y2, r.X1, r.X2}; }

// Calvaro with its model; `alongX` turns its leaves to travel along X, keeping rows and limits.
std::unique_ptr<TXOzarovac> Machine(bool alongX, bool noJawsAlongLeaves) {
  auto m = modelled_units::Calvaro();
  if (alongX) m->MLC->Axis = OsaX;
  m->MLC->NoXJaw = noJawsAlongLeaves;
  return m;
}

// An irregular opening: rows 26 to 50 open to different extents on both banks, some beyond the
// jaws; rows 35 to 37 closed at the axis (two apertures); row 42 opens off the axis only (its
// bank 1 crosses it). Every other row is closed. Integer positions keep the maps aligned.
PTMLK Irregular() {
  PTMLK m;
  m.banks[0].assign(kRows, 0.0);
  m.banks[1].assign(kRows, 0.0);
  for (int k = 26; k <= 50; ++k) {
    m.banks[0][size_t(k)] = 15 + 9 * ((7 * k) % 4);
    m.banks[1][size_t(k)] = 11 + 6 * ((3 * k) % 4);
  }
  for (int k = 35; k <= 37; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 0;
  m.banks[0][40] = 51;
  m.banks[1][39] = 35;
  m.banks[0][42] = 40;
  m.banks[1][42] = -15;
  return m;
}

std::unique_ptr<TBeam> ShapedBeam(TXOzarovac& machine, const TRozmeryPole& jaws, const PTMLK& leaves) {
  auto b = beam_mlc_test::FreeBeam(machine, 0, jaws);
  b->MLeaf->TMLK = leaves;
  b->OK = machine.Svazek(0)->SAD_p();
  return b;
}

// Every cell of the Y-travel map y against the X-travel map x at the mirrored centre (-y, -x),
// which must be a cell centre there; a mirrored centre beyond x (the extra column or row a map
// may carry past its edge) is skipped. Returns the number of cells compared.
//
// A map's cells start at its lower left corner, so two maps are mirror images cell for cell only
// when their edges lie on the same grid: every jaw and every leaf end that widens a map must sit
// on whole millimetres (for an interval, at every intermediate sample too).
size_t ExpectMirrored(const TFluencniMapa& y, const TFluencniMapa& x) {
  EXPECT_EQ(y.Grid.X, x.Grid.X);
  const double g = x.Grid.X;
  const long rows = long(x.Mapa.size()), cols = x.Mapa.empty() ? 0 : long(x.Mapa[0].size());
  size_t compared = 0;
  int failures = 0;
  for (size_t i = 0; i < y.Mapa.size(); ++i) {
    for (size_t j = 0; j < y.Mapa[i].size(); ++j) {
      const TPointR p = y.GetPoint(int32_t(i), int32_t(j));
      const double cj = (-p.Y - x.MMRect.Left) / g - 0.5, ci = (-p.X - x.MMRect.Bottom) / g - 0.5;
      const long jj = std::lround(cj), ii = std::lround(ci);
      if (std::fabs(cj - double(jj)) > 1e-6 || std::fabs(ci - double(ii)) > 1e-6) {
        ADD_FAILURE() << "the mirrored centre of (" << p.X << ", " << p.Y << ") is no cell centre";
        return compared;
      }
      if (ii < 0 || jj < 0 || ii >= rows || jj >= cols) continue;
      const double a = y.Mapa[i][j], b = x.Mapa[size_t(ii)][size_t(jj)];
      if (std::fabs(a - b) > 1e-12 && ++failures <= 10)
        ADD_FAILURE() << "at (" << p.X << ", " << p.Y << "): " << a << " along Y, " << b << " along X";
      ++compared;
    }
  }
  return compared;
}

size_t Cells(const TFluencniMapa& m) { return m.Mapa.size() * (m.Mapa.empty() ? 0 : m.Mapa[0].size()); }

// The shaped field's map on the Y-travel collimator is the X-travel collimator's map of the same
// leaves, mirrored: with jaws along the leaves, and without them (the leaves then open beyond the
// Y jaws and widen the map along Y).
TEST(BeamMapsYTravel, MapIsTheXTravelMapMirrored) {
  for (const bool noJaws : {false, true}) {
    SCOPED_TRACE(noJaws ? "no jaws along the leaves" : "jaws along the leaves");
    auto alongY = Machine(false, noJaws);
    auto alongX = Machine(true, noJaws);
    auto by = ShapedBeam(*alongY, kJaws, Irregular());
    auto bx = ShapedBeam(*alongX, Turned(kJaws), Irregular());
    error_output::Capture cap;
    by->CreateFluenceMap();
    bx->CreateFluenceMap();
    ASSERT_NE(by->FluencniMapa_p(), nullptr) << cap.all();
    ASSERT_NE(bx->FluencniMapa_p(), nullptr) << cap.all();
    EXPECT_EQ(cap.count(), 0) << cap.all();
    const TFluencniMapa& my = *by->FluencniMapa_p();
    const size_t compared = ExpectMirrored(my, *bx->FluencniMapa_p());
    EXPECT_GE(compared, Cells(my) * 97 / 100);
    // The map spans the jaws across the leaves, and along them the leaf ends beyond the jaws
    // (bank 0 opens to 51 above, bank 1 to 35 below).
    EXPECT_NEAR(my.MMRect.Left, -kJaws.X1 - 40, 1e-9);
    EXPECT_NEAR(my.MMRect.Bottom, -35 - 40, 1e-9);
    EXPECT_GE(my.MMRect.Top, 51 + 40 - 1e-9);
    EXPECT_LT(my.MMRect.Top, 51 + 40 + my.Grid.Y);
  }
}

// The open rectangles of the leaves in the map's frame, row by row, cut by the jaws that act. A
// closed row (its tips meeting) gives the line where its tips meet, of no height.
struct Rect {
  double x0, x1, y0, y1;
};

std::vector<Rect> LeafRectangles(const TMLC& mlc, const PTMLK& m, const TRozmeryPole& jaws, bool noJaws) {
  double stack = 0;
  for (int k = 0; k < mlc.NumberOfLeafs; ++k) stack += mlc.GetSirkaListku(k);
  std::vector<Rect> out;
  double lo = -stack / 2;  // the row's lower edge across the leaves, row 0 first
  for (int k = 0; k < mlc.NumberOfLeafs; ++k) {
    const double hi = lo + mlc.GetSirkaListku(k);
    double t0 = -m.banks[0][size_t(k)], t1 = m.banks[1][size_t(k)];  // the tips along the travel
    if (t1 < t0) t0 = t1 = (t0 + t1) / 2;
    Rect r;
    if (mlc.Axis == OsaY) {
      // Bank 0 at the top: the opening runs from -bank 1 up to bank 0; row 0 at the left.
      r = {lo, hi, -t1, -t0};
      if (!noJaws) r.y0 = std::max(r.y0, -jaws.Y2), r.y1 = std::min(r.y1, jaws.Y1);
      r.x0 = std::max(r.x0, -jaws.X1), r.x1 = std::min(r.x1, jaws.X2);
    } else {
      // Bank 0 at the left; row 0 at the top.
      r = {t0, t1, -hi, -lo};
      if (!noJaws) r.x0 = std::max(r.x0, -jaws.X1), r.x1 = std::min(r.x1, jaws.X2);
      r.y0 = std::max(r.y0, -jaws.Y2), r.y1 = std::min(r.y1, jaws.Y1);
    }
    if (r.x1 >= r.x0 && r.y1 >= r.y0 && (r.x1 > r.x0 || r.y1 > r.y0)) out.push_back(r);
    lo = hi;
  }
  return out;
}

bool Open(const std::vector<Rect>& rects, double x, double y) {
  for (const Rect& r : rects)
    if (r.y1 > r.y0 && r.x1 > r.x0 && r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) return true;
  return false;
}

// The distance from (x, y) to the nearest rectangle or tip line, measured as the half side of
// the smallest square about the point that reaches it.
double Reach(const std::vector<Rect>& rects, double x, double y) {
  double d = 1e9;
  for (const Rect& r : rects) {
    const double dx = std::max({r.x0 - x, 0.0, x - r.x1}), dy = std::max({r.y0 - y, 0.0, y - r.y1});
    d = std::min(d, std::max(dx, dy));
  }
  return d;
}

// Against the leaf rectangles drawn here: a cell whose whole 10 x 10 mm neighbourhood is open is
// open (the leaf-end and jaw penumbras take a few per cent 5 mm in), one whose neighbourhood
// reaches no opening and no line where closed tips meet lets through no more than the
// transmission and the penumbra's tail; on either collimator, with and without jaws along the
// leaves.
TEST(BeamMapsYTravel, OpenAndShutCellsFollowTheLeafRectangles) {
  for (const bool alongX : {false, true}) {
    for (const bool noJaws : {false, true}) {
      SCOPED_TRACE(std::string(alongX ? "along X" : "along Y") + (noJaws ? ", no jaws along the leaves" : ""));
      auto machine = Machine(alongX, noJaws);
      const TRozmeryPole jaws = alongX ? Turned(kJaws) : kJaws;
      const PTMLK leaves = Irregular();
      auto b = ShapedBeam(*machine, jaws, leaves);
      error_output::Capture cap;
      b->CreateFluenceMap();
      ASSERT_NE(b->FluencniMapa_p(), nullptr) << cap.all();
      const TFluencniMapa& map = *b->FluencniMapa_p();
      const std::vector<Rect> rects = LeafRectangles(*machine->MLC, leaves, jaws, noJaws);
      ASSERT_GE(rects.size(), 10u);
      size_t open = 0, shut = 0;
      double lowestOpen = 2, highestShut = -1;
      for (size_t i = 0; i < map.Mapa.size(); ++i) {
        for (size_t j = 0; j < map.Mapa[i].size(); ++j) {
          const TPointR p = map.GetPoint(int32_t(i), int32_t(j));
          const double v = map.Mapa[i][j];
          if (Reach(rects, p.X, p.Y) > 5) {
            ++shut;
            highestShut = std::max(highestShut, v);
            EXPECT_LT(v, 0.06) << "shut at (" << p.X << ", " << p.Y << ")";
            continue;
          }
          bool all = true;
          for (int dx = -5; dx <= 5 && all; ++dx)
            for (int dy = -5; dy <= 5 && all; ++dy) all = Open(rects, p.X + dx, p.Y + dy);
          if (!all) continue;
          ++open;
          lowestOpen = std::min(lowestOpen, v);
          EXPECT_GT(v, 0.8) << "open at (" << p.X << ", " << p.Y << ")";
        }
      }
      EXPECT_GT(open, 300u);
      EXPECT_GT(shut, 3000u);
      std::cout << "[ rasters  ] " << (alongX ? "X" : "Y") << (noJaws ? " without jaws" : "") << ": " << open
                << " open cells down to " << lowestOpen << ", " << shut << " shut cells up to " << highestShut << "\n";
    }
  }
}

// A control point of a window sweeping along the leaves: the bank-1 tip at t, the gap g.
PTMLK Window(double t, double g) {
  PTMLK m;
  m.banks[0].assign(kRows, t + g);
  m.banks[1].assign(kRows, -t);
  return m;
}

// The segment maps of a static sequence and the interval maps of a sliding window go the same
// way: the X-travel maps mirrored. The window swept along the leaves (along Y) at 10 mm per unit
// weight gives the 10 mm gap's fluence of 1, flat along the sweep and across it.
TEST(BeamMapsYTravel, SegmentAndIntervalMapsAreMirroredToo) {
  auto alongY = Machine(false, false);
  auto alongX = Machine(true, false);
  for (const bool sliding : {false, true}) {
    SCOPED_TRACE(sliding ? "sliding window" : "static segments");
    std::unique_ptr<TBeam> beams[2];
    for (int a = 0; a < 2; ++a) {
      TXOzarovac& machine = a == 0 ? *alongY : *alongX;
      const auto jaws = [&](const TRozmeryPole& r) { return a == 0 ? r : Turned(r); };
      // The window stays inside the jaws along the leaves, so that no sample widens its map.
      beams[a] = ShapedBeam(machine, jaws({50, 50, 70, 70}), Window(-25, 50));
      TBeam& b = *beams[a];
      b.IMRTSequence = std::make_unique<TIMRTSequence>(sliding);
      if (sliding) {
        for (double t = -60; t <= 50 + 1e-9; t += 10) b.IMRTSequence->AddSegment(b.Kolimace, Window(t, 10), 0, 1, 0, 0, 0, 0);
      } else {
        b.IMRTSequence->AddSegment({jaws({50, 50, 50, 50}), 0}, Irregular(), 0, 1, 0, 0, 0, 0);
        b.IMRTSequence->AddSegment({jaws({30, 20, 40, 10}), 0}, Window(-10, 35), 0, 1, 0, 0, 0, 0);
        b.IMRTSequence->AddSegment({jaws({20, 40, 16, 30}), 0}, Irregular(), 0, 1, 0, 0, 0, 0);
      }
      b.IMRTSequence->WSegs.assign(size_t(b.IMRTSequence->PocetSeg), 1.0f);
      if (sliding) b.IMRTSequence->WSegs[0] = 0;
      error_output::Capture cap;
      ASSERT_TRUE(b.CreateFluenceMapForIMRT()) << cap.all();
      EXPECT_EQ(cap.count(), 0) << cap.all();
    }
    const TIMRTSequence& y = *beams[0]->IMRTSequence;
    const TIMRTSequence& x = *beams[1]->IMRTSequence;
    ASSERT_EQ(y.FMS.size(), x.FMS.size());
    ASSERT_EQ(y.FMS.size(), sliding ? 11u : 3u);
    for (size_t k = 0; k < y.FMS.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_NE(y.FMS[k], nullptr);
      ASSERT_NE(x.FMS[k], nullptr);
      EXPECT_GE(ExpectMirrored(*y.FMS[k], *x.FMS[k]), Cells(*y.FMS[k]) * 97 / 100);
    }
    if (sliding) {
      const double centre = SummedFluence(y, {0, 0});
      EXPECT_GE(centre, 1.0 - 0.02);
      EXPECT_LE(centre, 1.0 + 10 * 0.01);
      for (double s = -30; s <= 30; s += 1) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(SummedFluence(y, {7, s}) / centre, 1.0, 0.02);   // along the sweep
        EXPECT_NEAR(SummedFluence(y, {s, -12}) / centre, 1.0, 0.02);  // across the rows
      }
    }
  }
}

// The jaws that follow the widest leaves are those along the leaves: Y1 and Y2 on Calvaro, whose
// X jaws stay; without leaves nothing changes.
TEST(BeamMapsYTravel, JawsAlongTheLeavesFollowTheWidestLeaves) {
  auto machine = Machine(false, false);
  auto b = ShapedBeam(*machine, {50, 50, 50, 50}, Window(-10, 25));
  b->MLeaf->TMLK.banks[0][3] = 33;
  b->MLeaf->TMLK.banks[1][70] = 41;
  b->SetXJawsFromLeaves();
  EXPECT_EQ(b->Kolimace.Rozmer.Y1, 33);
  EXPECT_EQ(b->Kolimace.Rozmer.Y2, 41);
  EXPECT_EQ(b->Kolimace.Rozmer.X1, 50);
  EXPECT_EQ(b->Kolimace.Rozmer.X2, 50);
  b->MLeaf.reset();
  b->SetXJawsFromLeaves();
  EXPECT_EQ(b->Kolimace.Rozmer.Y1, 33);
}

// The rows lie where their edges say, also when the collimator's MaxMLCField_Y is not the sum of
// its widths: a configured Calvaro holds 220 there (its largest field along the travel), its 80
// rows span 574 mm. The row found at each row's centre is that row, the rows the jaws take are
// those their bands overlap, and a collimator read back from its record (which derives the sum)
// agrees.
TEST(BeamMapsYTravel, RowsLieWhereTheirEdgesSay) {
  auto configured = Machine(false, false);
  ASSERT_EQ(configured->MLC->MaxMLCField_Y, 220);
  TStreamWriter w;
  configured->MLC->Save(w);
  TStreamReader r(w.bytes());
  std::unique_ptr<TMLC> stored = TMLC::Load(r);
  ASSERT_NE(stored, nullptr);
  EXPECT_NEAR(stored->MaxMLCField_Y, 80 * 7.175, 1e-3);
  for (TMLC* mlc : {configured->MLC.get(), stored.get()}) {
    SCOPED_TRACE(mlc == stored.get() ? "stored" : "configured");
    TMLeaf leaf(*mlc);
    for (int32_t k = 0; k < kRows; ++k) {
      const double lower = -287 + 7.175 * k;
      EXPECT_EQ(leaf.GetIndexLisku(lower + 3.5), k);
      // The jaws from u = -60 to u = 35 overlap rows 31 to 44.
      EXPECT_EQ(leaf.LeafRowPositionToField(k, TRozmeryPole{0, 0, 60, 35}), k < 31 ? 1 : k > 44 ? 2 : 0) << k;
    }
    // Every leaf open 20 mm on both sides between those jaws: one opening of the rows' area.
    leaf.TMLK.banks[0].assign(kRows, 20.0);
    leaf.TMLK.banks[1].assign(kRows, 20.0);
    leaf.NaplnPodleTMLK(TRozmeryPole{50, 50, 60, 35});
    ASSERT_EQ(leaf.Otvory.size(), 1u);
    EXPECT_EQ(leaf.Otvory[0].IndexyL.i, 31);
    EXPECT_EQ(leaf.Otvory[0].IndexyL.j, 44);
    EXPECT_NEAR(leaf.Otvory[0].Plocha, 40 * 95, 1e-3);
  }
}

}  // namespace
