// Leaves that travel along Y ("Calvaro": 80 rows of 7.175 mm, row i from -287 + 7.175 i, no
// back-up jaws): row 0 lies on the X1 side. The leaves opened to the jaws, the jaws fitted back
// to those leaves, the outline of the opening and the fluence map must all describe one field,
// also when the X jaws are asymmetric.
// CTest label: mlc
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "beam/tests/modelled_units.h"
#include "core/error_output.h"
#include "geometry/contour_tests.h"
#include "geometry/tests/polygons_support.h"
#include "machines/fluence_map.h"
#include "machines/treatment_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using beam_mlc_test::FreeBeam;

namespace {

constexpr int kRows = 80;

// Lower and upper edge of row i across the leaves (x on this collimator).
double RowLower(int i) { return -287 + 7.175 * i; }
double RowUpper(int i) { return RowLower(i) + 7.175; }

std::string Text(const TRozmeryPole& r) {
  return "X1 " + std::to_string(r.X1) + ", X2 " + std::to_string(r.X2) + ", Y1 " + std::to_string(r.Y1) +
         ", Y2 " + std::to_string(r.Y2);
}

void ExpectJaws(const TRozmeryPole& got, const TRozmeryPole& want, double tol) {
  EXPECT_NEAR(got.X1, want.X1, tol) << Text(got);
  EXPECT_NEAR(got.X2, want.X2, tol) << Text(got);
  EXPECT_NEAR(got.Y1, want.Y1, tol) << Text(got);
  EXPECT_NEAR(got.Y2, want.Y2, tol) << Text(got);
}

bool Inside(const ArrayOfRPoints& outline, double x, double y) {
  return PointInsideContour(outline, int(outline.size()) - 1, TPointR{x, y});
}

// An asymmetric field and the same field turned half round about the axis. X1 30 lies inside
// row 35 (-35.875 .. -28.7), X2 70 inside row 49 (64.575 .. 71.75); X1 70 inside row 30, X2 30
// inside row 44.
const TRozmeryPole kFields[] = {{30, 70, 40, 60}, {70, 30, 60, 40}};

// The rows between jaws at -a1 and a2 across the leaves, and the outer edges of those rows.
struct OpenBand {
  int first, last;
  double lower, upper;
};

OpenBand BandBetween(double a1, double a2) {
  OpenBand b{-1, -1, 0, 0};
  for (int k = 0; k < kRows; ++k) {
    if (RowUpper(k) <= -a1 || RowLower(k) >= a2) continue;
    if (b.first < 0) b.first = k;
    b.last = k;
  }
  b.lower = RowLower(b.first);
  b.upper = RowUpper(b.last);
  return b;
}

// Leaves opened to the jaws, then jaws fitted to the leaves: the jaws come back, the X1 jaw on
// the row-0 side where the leaves were opened. Clipped by the beam's own jaws they come back
// exactly; to the rows' edges (asked for, or with the beam's jaws forgotten) they come back as
// the outer edges of the open rows on the same sides. The rectangle the open rows need agrees.
TEST(BeamMlcYTravelSides, JawsComeBackFromTheLeavesOpenedToThem) {
  for (const TRozmeryPole& jaws : kFields) {
    SCOPED_TRACE(Text(jaws));
    const OpenBand band = BandBetween(jaws.X1, jaws.X2);
    const TRozmeryPole edges{-band.lower, band.upper, jaws.Y1, jaws.Y2};
    struct Case {
      const char* name;
      bool rowEdges, forget;
      TRozmeryPole want;
    } cases[] = {
        {"clipped by the jaws", false, false, jaws},
        {"to the row edges", true, false, edges},
        {"the beam's jaws forgotten", false, true, edges},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto machine = default_linacs::Calvaro();
      ASSERT_EQ(machine->MLC->Axis, OsaY);
      auto b = FreeBeam(*machine, 0, jaws);
      b->Tvar = _asymetricke;
      b->MLCPodleClon(-1);
      const PTMLK& m = b->MLeaf->TMLK;
      // The leaves: open from -Y1 to Y2 on the rows between -X1 and X2, closed beyond.
      for (int k = 0; k < kRows; ++k) {
        const bool open = k >= band.first && k <= band.last;
        EXPECT_EQ(m.banks[0][size_t(k)] + m.banks[1][size_t(k)], open ? jaws.Y1 + jaws.Y2 : 5) << "row " << k;
      }
      error_output::Capture log;
      ExpectJaws(b->RozmeryPolePoldleMLC(m, b->Kolimace), jaws, 0);
      if (c.forget) b->Kolimace.Rozmer = {200, 200, 100, 100};
      b->ClonyZMLC(-1, c.rowEdges, false);
      // Row edges are summed in single precision.
      ExpectJaws(b->Kolimace.Rozmer, c.want, 1e-4);
      EXPECT_EQ(log.count(), 0) << log.all();
    }
  }
}

// The rows open on one side only: the rectangle of the open rows lies on that side, X1 growing
// with rows near row 0 and X2 with rows near the last (the jaws may cross the axis as far as
// the rows lie).
TEST(BeamMlcYTravelSides, RectangleOfOpenRowsLiesOnTheirSide) {
  auto machine = default_linacs::Calvaro();
  machine->Svazek(0)->Presah = {300, 300};
  auto b = FreeBeam(*machine, 0, {300, 300, 50, 50});
  PTMLK m = b->MLeaf->TMLK;
  struct Case {
    int first, last;
  } cases[] = {{10, 20}, {59, 69}, {38, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    for (int k = 0; k < kRows; ++k) m.banks[0][size_t(k)] = m.banks[1][size_t(k)] = 2.5;
    for (int k = c.first; k <= c.last; ++k) m.banks[0][size_t(k)] = 30, m.banks[1][size_t(k)] = 45;
    const TRozmeryPole r = b->RozmeryPolePoldleMLC(m, b->Kolimace);
    EXPECT_NEAR(-r.X1, RowLower(c.first), 1e-4);
    EXPECT_NEAR(r.X2, RowUpper(c.last), 1e-4);
    EXPECT_EQ(r.Y1, 30);
    EXPECT_EQ(r.Y2, 45);
  }
}

// The outline in the beam's-eye view (y mirrored: Y1 at the top) covers the jaw rectangle
// -X1 .. X2 by -Y2 .. Y1: points 5 mm inside each edge and at each corner are inside, points 5 mm
// beyond each edge outside; the single outline and the apertures alike.
TEST(BeamMlcYTravelSides, OutlineCoversTheJawRectangle) {
  for (const TRozmeryPole& jaws : kFields) {
    SCOPED_TRACE(Text(jaws));
    auto machine = default_linacs::Calvaro();
    auto b = FreeBeam(*machine, 0, jaws);
    b->MLCPodleClon(-1);
    error_output::Capture log;
    double area = 0;
    const ArrayOfRPoints single = b->ObrysMLC_IMRT(false, -1, area);
    std::vector<double> areas;
    ArrOfPoint rows;
    const D2ArrayOfRPoints apertures = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, rows);
    ASSERT_EQ(apertures.size(), 1u);
    EXPECT_EQ(log.count(), 0) << log.all();
    const double left = -jaws.X1, right = jaws.X2, bottom = -jaws.Y2, top = jaws.Y1;
    const double cx = (left + right) / 2, cy = (bottom + top) / 2;
    for (const ArrayOfRPoints* outline : {&single, &apertures[0]}) {
      SCOPED_TRACE(outline == &single ? "single outline" : "aperture");
      ASSERT_GE(outline->size(), 5u);
      EXPECT_NEAR(std::fabs(polygons_support::SignedArea(*outline)), (jaws.X1 + jaws.X2) * (jaws.Y1 + jaws.Y2), 1e-2);
      struct Probe {
        double x, y;
        bool inside;
      } probes[] = {
          {left + 5, cy, true},      {left - 5, cy, false},     {right - 5, cy, true},    {right + 5, cy, false},
          {cx, top - 5, true},       {cx, top + 5, false},      {cx, bottom + 5, true},   {cx, bottom - 5, false},
          {left + 5, top - 5, true}, {right - 5, top - 5, true}, {left + 5, bottom + 5, true},
          {right - 5, bottom + 5, true},
      };
      for (const Probe& p : probes)
        EXPECT_EQ(Inside(*outline, p.x, p.y), p.inside) << "at (" << p.x << ", " << p.y << ")";
    }
  }
}

// The fluence map of a beam without a study, on the modelled collimator.
std::unique_ptr<TBeam> MappedBeam(TXOzarovac& machine, const TRozmeryPole& jaws) {
  auto b = FreeBeam(machine, 0, jaws);
  b->OK = machine.Svazek(0)->SAD_p();
  return b;
}

// Every map cell whose centre lies more than 5 mm from each outline's edges (clear of the
// penumbra) is open in the map (above half the open fluence) exactly when it lies inside an
// outline. Returns the open and the shut cells compared.
std::pair<size_t, size_t> ExpectMapFollowsOutlines(const TFluencniMapa& map, const D2ArrayOfRPoints& outlines) {
  size_t open = 0, shut = 0;
  int failures = 0;
  for (size_t i = 0; i < map.Mapa.size(); ++i) {
    for (size_t j = 0; j < map.Mapa[i].size(); ++j) {
      const TPointR p = map.GetPoint(int32_t(i), int32_t(j));
      bool inside = false, near = false;
      for (const ArrayOfRPoints& o : outlines) {
        near = near || DistanceToPolyline(p, o) <= 5;
        inside = inside || Inside(o, p.X, p.Y);
      }
      if (near) continue;
      const double v = map.Mapa[i][j];
      if (inside != (v > 0.5) && ++failures <= 10)
        ADD_FAILURE() << "at (" << p.X << ", " << p.Y << ") the map holds " << v << ", the outline is "
                      << (inside ? "open" : "shut");
      ++(inside ? open : shut);
    }
  }
  return {open, shut};
}

// An irregular opening on the X1 side of the axis: rows 26 (-100.45 ..) to 50 (.. 71.75) open to
// different extents, overlapping each other, cut by X1 80 and X2 40 across the leaves and by
// Y1 42 and Y2 28 along them.
PTMLK IrregularLeaves() {
  PTMLK m;
  m.banks[0].assign(kRows, 2.5);
  m.banks[1].assign(kRows, 2.5);
  for (int k = 26; k <= 50; ++k) {
    m.banks[0][size_t(k)] = 15 + 9 * ((7 * k) % 4);
    m.banks[1][size_t(k)] = 11 + 6 * ((3 * k) % 4);
  }
  return m;
}

// The map puts the field where the outline is: the rectangle opened from asymmetric jaws (both
// orders), and an irregular opening, its single outline and its apertures alike.
TEST(BeamMlcYTravelSides, OutlineHoldsTheCellsTheFluenceMapOpens) {
  struct Case {
    std::string name;
    TRozmeryPole jaws;
    bool irregular;
  };
  std::vector<Case> cases;
  for (const TRozmeryPole& jaws : kFields) cases.push_back({"rectangle " + Text(jaws), jaws, false});
  cases.push_back({"irregular", {80, 40, 42, 28}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = modelled_units::Calvaro();
    ASSERT_EQ(machine->MLC->Axis, OsaY);
    auto b = MappedBeam(*machine, c.jaws);
    if (c.irregular) b->MLeaf->TMLK = IrregularLeaves();
    else b->MLCPodleClon(-1);
    error_output::Capture log;
    b->CreateFluenceMap();
    ASSERT_NE(b->FluencniMapa_p(), nullptr) << log.all();
    double area = 0;
    const ArrayOfRPoints single = b->ObrysMLC_IMRT(false, -1, area);
    std::vector<double> areas;
    ArrOfPoint rows;
    const D2ArrayOfRPoints apertures = b->ObrysMLC_IMRT_Universal(true, false, -1, areas, rows);
    ASSERT_GE(single.size(), 5u);
    ASSERT_FALSE(apertures.empty());
    EXPECT_EQ(log.count(), 0) << log.all();
    for (const D2ArrayOfRPoints& outlines : {D2ArrayOfRPoints{single}, apertures}) {
      SCOPED_TRACE(outlines.size() == 1 && outlines[0] == single ? "single outline" : "apertures");
      const auto [open, shut] = ExpectMapFollowsOutlines(*b->FluencniMapa_p(), outlines);
      EXPECT_GT(open, 300u);
      EXPECT_GT(shut, 300u);
    }
  }
}

}  // namespace
