// What part of a beam lies under the mouse: the entry point, the central point and the side
// edges in a slice view; the jaw edges, the centre and the leaves in the beam's-eye view.
// CTest label: slice-views
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "ct/slice.h"
#include "geometry/points.h"
#include "machines/mlc.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

std::unique_ptr<TCTRez> Transverse(double z) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(transverzalni);
  r->setSouradnice_p(z);
  return r;
}

// A static beam without unit at gantry 0, couch 0: displayed entry 100 mm above the central point.
std::unique_ptr<TBeam> SliceBeam() {
  auto b = std::make_unique<TBeam>();
  b->BodCPS = {0, 0, 0};
  b->BodVstupuCP[0] = {0, 100, 0};
  b->BodVstupuCPU[0] = {0, 100, 0};
  return b;
}

// The field trapezoid: entry edge at y = 100, exit edge at y = 0.
const TCtvericeBoduReal kZB{TPointR{-50, 100}, TPointR{50, 100}, TPointR{-60, 0}, TPointR{60, 0}};

struct Analysis {
  TCursor cursor;
  bool entry, centre, edge;
  uint8_t hrana;
};

Analysis Analyse(const TBeam& b, const TCTRez& slice, const TPointR& mouse) {
  bool entry = true, centre = true, edge = true;
  TUhelKyvu uk = koncovy;
  uint8_t hrana = 0;
  const TCursor c = b.AnalyzaPolohyKursoru(slice, kZB, mouse, entry, uk, centre, edge, hrana);
  if (entry) {
    EXPECT_EQ(uk, pocatecni);
  }
  return {c, entry, centre, edge, hrana};
}

TEST(BeamCursor, EntryPointAndCentralPoint) {
  const auto slice = Transverse(0);
  const TPointR entry = Point3DToSlice2D(T3DPointR{0, 100, 0}, *slice);
  const TPointR centre = Point3DToSlice2D(T3DPointR{0, 0, 0}, *slice);
  auto b = SliceBeam();
  Analysis a = Analyse(*b, *slice, {entry.X + 9.9, entry.Y});
  EXPECT_TRUE(a.entry);
  EXPECT_EQ(a.cursor, crSizeAll);
  a = Analyse(*b, *slice, {entry.X + 10, entry.Y});
  EXPECT_FALSE(a.entry);
  a = Analyse(*b, *slice, {centre.X, centre.Y + 9.9});
  EXPECT_TRUE(a.centre);
  EXPECT_EQ(a.cursor, crSizeAll);
  // An arc is never grabbed at its entry point, still at its central point.
  b->TechnikaOzareni = KYV;
  a = Analyse(*b, *slice, entry);
  EXPECT_FALSE(a.entry);
  a = Analyse(*b, *slice, centre);
  EXPECT_TRUE(a.centre);
  // A turned couch in a transverse slice: no entry hit at any distance.
  auto c = SliceBeam();
  c->Uhel.PocStul = 0.2;
  bool hit = true;
  TUhelKyvu uk = pocatecni;
  EXPECT_EQ(c->CursorAtEntryPoint(*slice, 10, entry, hit, uk), crDefault);
  EXPECT_FALSE(hit);
  // Not parallel to the slice: nothing at all.
  c->Uhel.PocG = 1.0;
  a = Analyse(*c, *slice, centre);
  EXPECT_EQ(a.cursor, crDefault);
  EXPECT_FALSE(a.centre);
}

TEST(BeamCursor, SideEdgesInASlice) {
  const auto slice = Transverse(0);
  auto b = SliceBeam();
  // Left edge from (-50, 100) to (-60, 0): its middle (-55, 50); right edge's middle (55, 50).
  Analysis a = Analyse(*b, *slice, {-55, 50});
  EXPECT_TRUE(a.edge);
  EXPECT_EQ(a.hrana, 1);
  EXPECT_EQ(a.cursor, crSizeWE);
  a = Analyse(*b, *slice, {55, 50});
  EXPECT_EQ(a.hrana, 2);
  a = Analyse(*b, *slice, {0, 50});
  EXPECT_FALSE(a.edge);
  EXPECT_EQ(a.cursor, crDefault);
  // Collimator turns UhOt: near a diagonal no edge is tested; at pi/2 the edge numbers swap.
  b->Kolimace.Uhel = kPi / 4 + 0.05;
  EXPECT_FALSE(Analyse(*b, *slice, {-55, 50}).edge);
  b->Kolimace.Uhel = kPi / 4 + 0.11;
  EXPECT_TRUE(Analyse(*b, *slice, {-55, 50}).edge);
  b->Kolimace.Uhel = kPi / 2;
  EXPECT_EQ(Analyse(*b, *slice, {-55, 50}).hrana, 2);
  EXPECT_EQ(Analyse(*b, *slice, {55, 50}).hrana, 1);
  // A beam with a leaf set is never grabbed at a field edge.
  auto machine = default_linacs::Talvex();
  auto m = beam_mlc_test::FreeBeam(*machine);
  m->BodCPS = b->BodCPS;
  m->BodVstupuCPU[0] = b->BodVstupuCPU[0];
  m->BodVstupuCP[0] = b->BodVstupuCP[0];
  EXPECT_FALSE(Analyse(*m, *slice, {-55, 50}).edge);
  // An electron unit with an applicator: the edges are not grabbed.
  auto em = default_linacs::Talvex();
  auto el = beam_mlc_test::FreeBeam(*em);
  el->MLeaf.reset();
  em->Svazek(0)->Zareni = elektrony;
  el->Aplikator = std::make_unique<TElAplikator>();
  bool onEdge = true;
  uint8_t hr = 0;
  EXPECT_EQ(el->CursorAtFieldEdge(10, 0, kZB, {-55, 50}, onEdge, hr), crDefault);
  EXPECT_FALSE(onEdge);
  el->Aplikator.reset();
  EXPECT_EQ(el->CursorAtFieldEdge(10, 0, kZB, {-55, 50}, onEdge, hr), crSizeWE);
  EXPECT_TRUE(onEdge);
}

TEST(BeamCursor, EdgeBand) {
  struct Case {
    const char* what;
    TPointR P0, P1, M;
    bool hit;
    TCursor cursor;
  } cases[] = {
      {"vertical, up", {0, 0}, {0, 100}, {9.9, 50}, true, crSizeWE},
      {"vertical, beside", {0, 0}, {0, 100}, {10.1, 50}, false, crDefault},
      {"vertical, down (270)", {0, 100}, {0, 0}, {-9.9, 50}, true, crSizeWE},
      {"vertical, past its end", {0, 0}, {0, 100}, {0, 101}, false, crDefault},
      {"horizontal", {0, 0}, {100, 0}, {50, -9.9}, true, crSizeNS},
      {"rising at 45", {0, 0}, {100, 100}, {50, 55}, true, crSizeNWSE},
      {"falling at 45 (315)", {0, 100}, {100, 0}, {50, 55}, true, crSizeNESW},
      {"rising at 45, 10 mm off", {0, 0}, {100, 100}, {50 - 7.1, 50 + 7.1}, false, crDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool hit = !c.hit;
    EXPECT_EQ(TBeam::CursorAtEdgeBand(c.P0, c.P1, c.M, 10, hit), c.cursor);
    EXPECT_EQ(hit, c.hit);
  }
}

TEST(BeamCursor, BevEdgeCursorTurnsWithTheCollimator) {
  auto b = std::make_unique<TBeam>();
  // Rows: edge codes; columns: kappa 0, 45, 90, 135 degrees (collimator angle -kappa).
  struct Row {
    TPointR hrana;
    TCursor c[4];
  } rows[] = {
      {{1, 0}, {crSizeWE, crSizeNWSE, crSizeNS, crSizeNESW}},
      {{2, 0}, {crSizeWE, crSizeNWSE, crSizeNS, crSizeNESW}},
      {{0, 1}, {crSizeNS, crSizeNESW, crSizeWE, crSizeNWSE}},
      {{0, 2}, {crSizeNS, crSizeNESW, crSizeWE, crSizeNWSE}},
      {{1, 2}, {crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE}},
      {{2, 1}, {crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE}},
      {{1, 1}, {crSizeNESW, crSizeWE, crSizeNWSE, crSizeNS}},
      {{2, 2}, {crSizeNESW, crSizeWE, crSizeNWSE, crSizeNS}},
      {{0, 0}, {crSizeWE, crSizeNWSE, crSizeNS, crSizeNESW}},
  };
  const double kappa[4] = {0, 45, 90, 135};
  for (const Row& r : rows)
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << r.hrana.X << "," << r.hrana.Y << " kappa " << kappa[k]);
      b->Kolimace.Uhel = kappa[k] == 0 ? 0 : 2 * kPi - kappa[k] * kPi / 180;
      EXPECT_EQ(b->BevEdgeCursor(r.hrana), r.c[k]);
    }
}

TEST(BeamCursor, BevJawEdgesAndCentre) {
  auto machine = default_linacs::Talvex();
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {40, 60, 50, 30});
  b->MLeaf.reset();
  TPeticeBoduReal roh;
  TCtvericeBoduReal kriz;
  struct Case {
    const char* what;
    double coll;
    TPointR mouse;  // unturned
    bool edge;
    TPointR hrana;
    TCursor cursor;
  } cases[] = {
      {"left edge", 0, {-40, 0}, true, {1, 0}, crSizeWE},
      {"right edge", 0, {61, 5}, true, {2, 0}, crSizeWE},
      {"Y1 edge", 0, {0, 50}, true, {0, 1}, crSizeNS},
      {"lower-left corner", 0, {-40, -30}, true, {1, 2}, crSizeNWSE},
      {"inside", 0, {0, 0}, false, {0, 0}, crSizeWE},
      {"outside", 0, {-50, 0}, false, {0, 0}, crSizeWE},
      {"left edge, collimator 270", 3 * kPi / 2, {-40, 0}, true, {1, 0}, crSizeNS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b->Kolimace.Uhel = c.coll;
    b->BevFieldPoints(-1, 1, 1, roh, kriz);
    const TPointR mouse = RotatePoint2D(c.coll, {0, 0}, c.mouse);
    bool edge = !c.edge;
    TPointR hrana{9, 9};
    EXPECT_EQ(b->CursorAtBevFieldEdge(false, 3, 1, roh, mouse, edge, hrana), c.cursor);
    EXPECT_EQ(edge, c.edge);
    EXPECT_EQ(hrana.X, c.hrana.X);
    EXPECT_EQ(hrana.Y, c.hrana.Y);
  }
  bool hit = false;
  EXPECT_EQ(TBeam::CursorAtBevCentre(7, {4, 5}, hit), crSizeAll);
  EXPECT_TRUE(hit);
  EXPECT_EQ(TBeam::CursorAtBevCentre(7, {5, 5}, hit), crDefault);
  EXPECT_FALSE(hit);
}

// Middle of the band of pair i in beam's-eye-view y (the leaf axis u reversed).
double PairY(const TMLeaf& leaf, int i) {
  const double e = leaf.VzdalenostListku(i), w = leaf.MLC->GetSirkaListku(i);
  return -(e < 0 ? e + w / 2 : e - w / 2);
}

TEST(BeamCursor, LeafUnderTheMouse) {
  auto machine = default_linacs::Talvex();  // 40 pairs along X
  auto b = beam_mlc_test::FreeBeam(*machine, 0, {60, 60, 60, 60});
  const int i = 22;
  b->MLeaf->TMLK.banks[0][i] = 30;  // bank 1 tip at x = -30
  b->MLeaf->TMLK.banks[1][i] = 40;  // bank 2 tip at x = 40
  b->MLeaf->TMLK.banks[0][i + 1] = -10;  // closed pair at x = 10
  b->MLeaf->TMLK.banks[1][i + 1] = 10;
  struct Case {
    const char* what;
    TPointR mouse;
    bool hit;
    TPoint leaf;
  } cases[] = {
      {"tip of bank 2", {40, PairY(*b->MLeaf, i)}, true, {2, i}},
      {"tip of bank 1", {-30, PairY(*b->MLeaf, i)}, true, {1, i}},
      {"nearer bank 2", {6, PairY(*b->MLeaf, i)}, true, {2, i}},
      {"closed pair, right", {10, PairY(*b->MLeaf, i + 1)}, true, {2, i + 1}},
      {"closed pair, left", {9.5, PairY(*b->MLeaf, i + 1)}, true, {1, i + 1}},
      {"pair beyond the Y jaw", {40, PairY(*b->MLeaf, 0)}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool on = !c.hit;
    TPoint leaf{-1, -1};
    EXPECT_EQ(b->CursorAtMLCBev(-1, 1, 0, c.mouse, on, leaf), c.hit ? crLeaf : crDefault);
    EXPECT_EQ(on, c.hit);
    if (c.hit) {
      EXPECT_EQ(leaf, c.leaf);
    }
  }
  // The view's scale and collimator turn are undone first.
  b->Kolimace.Uhel = kPi / 2;
  bool on = false;
  TPoint leaf;
  const TPointR m = RotatePoint2D(kPi / 2, {0, 0}, {80, 2 * PairY(*b->MLeaf, i)});
  EXPECT_EQ(b->CursorAtMLCBev(-1, 2, 0, m, on, leaf), crLeaf);
  EXPECT_EQ(leaf, (TPoint{2, i}));
  // Without a leaf set: nothing, nothing set.
  b->MLeaf.reset();
  on = true;
  EXPECT_EQ(b->CursorAtMLCBev(-1, 1, 0, {40, 0}, on, leaf), crDefault);
  EXPECT_TRUE(on);
}

TEST(BeamCursor, LeafOfAYTravelMLCAndTheCarriageReach) {
  auto calvaro = default_linacs::Calvaro();  // 80 pairs along Y, leaves reach 110
  auto y = beam_mlc_test::FreeBeam(*calvaro, 0, {50, 50, 50, 50});
  // Pair 0 lies beyond the X1 jaw: bank 2 towards -y, bank 1 towards +y (leaves at 0).
  const double e = y->MLeaf->VzdalenostListku(0), w = y->MLeaf->MLC->GetSirkaListku(0);
  const double x = e + w / 2;
  bool on = false;
  TPoint leaf;
  EXPECT_EQ(y->CursorAtMLCBev(-1, 1, 0, {x, 50}, on, leaf), crLeaf);
  EXPECT_EQ(leaf, (TPoint{2, 0}));
  EXPECT_EQ(y->CursorAtMLCBev(-1, 1, 0, {x, -50}, on, leaf), crLeaf);
  EXPECT_EQ(leaf, (TPoint{1, 0}));
  EXPECT_EQ(y->CursorAtMLCBev(-1, 1, 0, {x, 111}, on, leaf), crDefault);

  // The carriage's reach widens each leaf's band along its travel.
  auto carriage = default_linacs::CarriageLinac();
  auto c = beam_mlc_test::FreeBeam(*carriage, 0, {60, 60, 60, 60});
  auto plain = default_linacs::Talvex();
  auto t = beam_mlc_test::FreeBeam(*plain, 0, {60, 60, 60, 60});
  const int i = 20;
  const double limC = carriage->MLC->GetLimityListku(i).X, limT = plain->MLC->GetLimityListku(i).X;
  const double reach = carriage->MLC->VozikMLC->MaxPos;
  EXPECT_EQ(c->CursorAtMLCBev(-1, 1, 0, {limC + reach - 1, PairY(*c->MLeaf, i)}, on, leaf), crLeaf);
  EXPECT_EQ(c->CursorAtMLCBev(-1, 1, 0, {limC + reach + 1, PairY(*c->MLeaf, i)}, on, leaf), crDefault);
  EXPECT_EQ(t->CursorAtMLCBev(-1, 1, 0, {limT + 1, PairY(*t->MLeaf, i)}, on, leaf), crDefault);
  EXPECT_EQ(t->CursorAtMLCBev(-1, 1, 0, {limT - 1, PairY(*t->MLeaf, i)}, on, leaf), crLeaf);
}

}  // namespace
