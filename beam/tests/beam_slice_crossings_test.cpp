// The slice line of a beam whose axis runs parallel to a slice: crossings with a segment, the jaw
// rectangle, blocks and the leaves' opening, and the axis's entry into the body; the field and
// block crossings are checked against GEOS over random cases.
// CTest label: slice-views
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/error_output.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "ct/study.h"
#include "ct/tests/phantom_study.h"
#include "geometry/points.h"
#include "machines/blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#ifdef VEMRA_HAVE_GEOS
#include <geos_c.h>
#endif

namespace {

constexpr double kPi = std::numbers::pi;

std::unique_ptr<TCTRez> Slice(TypRoviny plane, double coordinate) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(plane);
  r->setSouradnice_p(coordinate);
  return r;
}

// A beam without unit (every divergence factor 1) at gantry 0 and couch 0 whose body entry lies
// at z = 0: in the transverse slice at z = Dist the slice line is y = Dist.
std::unique_ptr<TBeam> PlainBeam() {
  auto b = std::make_unique<TBeam>();
  b->BodVstupuCP[0] = {0, 100, 0};
  b->BodVstupuCP[1] = {0, 100, 0};
  return b;
}

std::unique_ptr<TBlok> Block(const ArrayOfRPoints& outline, bool negative) {
  auto k = std::make_unique<TBlok>();
  k->Hranice = outline;
  k->Negativ = negative;
  return k;
}

ArrayOfRPoints Rect(double l, double b, double r, double t) { return {{l, b}, {l, t}, {r, t}, {r, b}, {l, b}}; }

TEST(BeamSliceCrossings, LineAgainstSegment) {
  struct Case {
    const char* what;
    TPointR A, B, C, D;
    bool found;
    TPointR P;
  } cases[] = {
      {"point segment", {0, 0}, {1, 1}, {2, 2}, {2, 2}, false, {}},
      {"both vertical", {0, 0}, {0, 1}, {1, 0}, {1, 5}, false, {}},
      {"both horizontal", {0, 0}, {1, 0}, {0, 1}, {5, 1}, false, {}},
      {"equal slopes", {0, 0}, {1, 2}, {0, 1}, {2, 5}, false, {}},
      {"plain crossing", {0, 5}, {20000, 5}, {2, 0}, {2, 10}, true, {2, 5}},
      {"vertical line", {3, 0}, {3, 1}, {0, 0}, {6, 6}, true, {3, 3}},
      {"at the segment's start", {0, 0}, {1, 0}, {4, 0}, {4, 7}, true, {4, 0}},
      {"at the segment's end", {0, 7}, {1, 7}, {4, 0}, {4, 7}, true, {4, 7}},
      {"just past the end", {0, 7.000001}, {1, 7.000001}, {4, 0}, {4, 7}, false, {}},
      {"beyond the segment", {0, 8}, {1, 8}, {4, 0}, {4, 7}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPointR P{-1, -1};
    EXPECT_EQ(TBeam::LineSegmentCrossing(c.A, c.B, c.C, c.D, P), c.found);
    if (c.found) {
      EXPECT_NEAR(P.X, c.P.X, 1e-12);
      EXPECT_NEAR(P.Y, c.P.Y, 1e-12);
    }
  }
  // The tolerance admits a parameter just beyond 1 by less than 1e-14.
  TPointR P;
  EXPECT_TRUE(TBeam::LineSegmentCrossing({0, 1 + 4e-15}, {1, 1 + 4e-15}, {0, 0}, {0, 1}, P));
}

TEST(BeamSliceCrossings, AxisEntryOrExit) {
  struct Case {
    const char* what;
    TPointR A, B, U1, U2;
    bool entry, exit;
    TPointR P;
  } cases[] = {
      {"before SmerB: entry", {0, 100}, {0, 0}, {-10, 50}, {10, 50}, true, false, {0, 50}},
      {"beyond SmerB: exit", {0, 100}, {0, 0}, {-10, -50}, {10, -50}, false, true, {0, -50}},
      {"at SmerB: exit", {0, 100}, {0, 0}, {-10, 0}, {10, 0}, false, true, {0, 0}},
      {"behind the source side: entry", {0, 100}, {0, 0}, {-10, 150}, {10, 150}, true, false, {0, 150}},
      {"oblique axis", {-100, 0}, {0, 0}, {50, -10}, {50, 10}, false, true, {50, 0}},
      {"VstupB equals SmerB", {5, 5}, {5, 5}, {-10, 5}, {10, 5}, false, false, {}},
      {"segment missed", {0, 100}, {0, 0}, {10, 50}, {20, 50}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPointR in{-7, -7}, out{-7, -7};
    bool fin = true, fout = true;
    TBeam::PrusecikCPUsecka(c.A, c.B, c.U1, c.U2, in, out, fin, fout);
    EXPECT_EQ(fin, c.entry);
    EXPECT_EQ(fout, c.exit);
    const TPointR& got = c.entry ? in : out;
    if (c.entry || c.exit) {
      EXPECT_NEAR(got.X, c.P.X, 1e-12);
      EXPECT_NEAR(got.Y, c.P.Y, 1e-12);
    }
  }
}

TEST(BeamSliceCrossings, SliceLineAgainstTheJawRectangle) {
  auto b = PlainBeam();
  struct Case {
    double dist;
    int count;
    TPointR p0, p1;
    uint8_t e0, e1;
  } cases[] = {
      {10, 2, {50, 10}, {-50, 10}, 2, 4},
      {50, 2, {50, 50}, {-50, 50}, 2, 4},  // along edge 1: the corners
      {-50, 2, {50, -50}, {-50, -50}, 2, 4},
      {60, 0, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dist);
    int32_t n = -1;
    TDvojiceBoduReal P{};
    TCisloHrany e{0, 0};
    b->PrusecPoleCTRez(*Slice(transverzalni, c.dist), 50, 50, 50, 50, pocatecni, n, P, e);
    EXPECT_EQ(n, c.count);
    if (c.count == 2) {
      EXPECT_NEAR(P[0].X, c.p0.X, 1e-12);
      EXPECT_NEAR(P[0].Y, c.p0.Y, 1e-12);
      EXPECT_NEAR(P[1].X, c.p1.X, 1e-12);
      EXPECT_NEAR(P[1].Y, c.p1.Y, 1e-12);
      EXPECT_EQ(e[0], c.e0);
      EXPECT_EQ(e[1], c.e1);
    }
  }
  // Not parallel to the slice: nothing is looked for.
  b->Uhel.PocG = 1.0;
  b->Uhel.PocStul = 0.5;
  int32_t n = -1;
  TDvojiceBoduReal P{};
  TCisloHrany e{9, 9};
  b->PrusecPoleCTRez(*Slice(transverzalni, 0), 50, 50, 50, 50, pocatecni, n, P, e);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(e[0], 9);
}

TEST(BeamSliceCrossings, LineThroughACornerCountsEveryPlacedCrossing) {
  // A slice line through a corner of the turned rectangle meets two edges there. The corner
  // computed from the edge before it and from the edge after it can differ in the last bits; the
  // replacement rule then places a third crossing, and every placed crossing counts. Whatever
  // the count, the slots end on two distinct points of the line.
  auto b = PlainBeam();
  int above2 = 0;
  for (int step = 1; step < 180; ++step) {
    SCOPED_TRACE(step);
    b->Kolimace.Uhel = step * kPi / 360;
    // The corner between edges 1 and 2, turned below the top: the line through it is a chord.
    const TPointR corner = RotatePoint2D(b->Kolimace.Uhel, {0, 0}, TPointR{70, 50});
    int32_t n = 0;
    TDvojiceBoduReal P{};
    TCisloHrany e{};
    b->PrusecPoleCTRez(*Slice(transverzalni, corner.Y), 30, 70, 50, 40, pocatecni, n, P, e);
    if (n < 2) continue;
    above2 += n > 2;
    EXPECT_NEAR(P[0].Y, corner.Y, 1e-9);
    EXPECT_NEAR(P[1].Y, corner.Y, 1e-9);
    EXPECT_GT(std::abs(P[0].X - P[1].X), 1e-6);
    EXPECT_TRUE(std::abs(P[0].X - corner.X) < 1e-9 || std::abs(P[1].X - corner.X) < 1e-9);
    EXPECT_GE(e[0], 1);
    EXPECT_LE(e[1], 4);
  }
  EXPECT_GT(above2, 0);
}

TEST(BeamSliceCrossings, BlockPieces) {
  auto b = PlainBeam();
  const TDvojiceBoduReal field{TPointR{-50, 0}, TPointR{50, 0}};
  const auto slice = Slice(transverzalni, 0);
  D2ArrayOfRPoints pts;
  TInsideX flags;
  b->PrusecikBlokyCTRez(*slice, field, pocatecni, pts, flags);
  EXPECT_TRUE(pts.empty());  // no blocks
  b->Blocks = std::make_unique<TBlocks>();
  b->Blocks->AddBlok(Block(Rect(0, -80, 80, 80), false));     // right half
  b->Blocks->AddBlok(Block(Rect(100, 100, 120, 120), true));  // aperture the line misses
  b->Blocks->AddBlok(Block({}, false));                       // no outline
  b->Blocks->AddBlok(Block(Rect(-20, -10, 20, 10), true));    // aperture in the middle
  b->Blocks->AddBlok(Block(Rect(-30, -10, -10, 10), false));  // inner piece
  // Given in the other order the crossings are still taken from the smaller x.
  const TDvojiceBoduReal swapped{field[1], field[0]};
  b->PrusecikBlokyCTRez(*slice, swapped, pocatecni, pts, flags);
  ASSERT_EQ(pts.size(), 5u);
  ASSERT_EQ(flags.size(), 5u);
  auto xs = [](const ArrayOfRPoints& a) {
    std::vector<double> v;
    for (const TPointR& p : a) v.push_back(p.X);
    return v;
  };
  EXPECT_EQ(xs(pts[0]), (std::vector<double>{-50, 0, 50}));
  EXPECT_EQ(flags[0], (TUvnitrX{false, true}));
  EXPECT_EQ(xs(pts[1]), (std::vector<double>{-50, 50}));
  EXPECT_EQ(flags[1], (TUvnitrX{true}));
  EXPECT_TRUE(pts[2].empty());
  EXPECT_TRUE(flags[2].empty());
  EXPECT_EQ(xs(pts[3]), (std::vector<double>{-50, -20, 20, 50}));
  EXPECT_EQ(flags[3], (TUvnitrX{true, false, true}));
  EXPECT_EQ(xs(pts[4]), (std::vector<double>{-50, -30, -10, 50}));
  EXPECT_EQ(flags[4], (TUvnitrX{false, true, false}));
}

TEST(BeamSliceCrossings, PieceBuildersReportAForcedFailure) {
  auto b = PlainBeam();
  b->Blocks = std::make_unique<TBlocks>();
  b->Blocks->AddBlok(Block(Rect(0, -80, 80, 80), false));
  b->Blocks->AddBlok(Block(Rect(-80, -80, 0, 80), false));
  const TDvojiceBoduReal field{TPointR{-50, 0}, TPointR{50, 0}};
  // A body entry that is not a number gives a slice distance that is not one either.
  b->BodVstupuCP[0] = {0, 0, std::numeric_limits<double>::quiet_NaN()};
  D2ArrayOfRPoints pts{{TPointR{1, 1}}};
  TInsideX flags{{true}};
  error_output::Capture cap;
  b->PrusecikBlokyCTRez(*Slice(transverzalni, 0), field, pocatecni, pts, flags);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0).rfind("Class: TBeam, procedure: PrusecikBlokyCTRez; Error: ", 0), 0u) << cap.line(0);
  // What was built so far stays: one empty entry per block.
  EXPECT_EQ(pts.size(), 2u);
  EXPECT_EQ(flags.size(), 2u);

  auto machine = default_linacs::Talvex();
  auto m = beam_mlc_test::FreeBeam(*machine);
  m->BodVstupuCP[0] = {0, 0, std::numeric_limits<double>::quiet_NaN()};
  ArrayOfRPoints mpts{{TPointR{1, 1}}};
  TUvnitrX mflags{true};
  m->PrusecikMLCCTRez(*Slice(transverzalni, 0), field, pocatecni, mpts, mflags);
  ASSERT_EQ(cap.count(), 2);
  EXPECT_EQ(cap.line(1).rfind("Class: TBeam, procedure: PrusecikMLCCTRez; Error: ", 0), 0u) << cap.line(1);
  EXPECT_TRUE(mpts.empty());
  EXPECT_TRUE(mflags.empty());
}

// A leaf beam on Talvex whose in-slice entry coincides with the central point (factor 1).
std::unique_ptr<TBeam> LeafBeam(TXOzarovac& machine, double open) {
  auto b = beam_mlc_test::FreeBeam(machine, 0, {100, 100, 100, 100});
  for (auto& bank : b->MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), open);
  b->BodCP = {0, 0, 0};
  b->BodVstupuCP[0] = {0, 0, 0};
  b->BodVstupuCP[1] = {0, 0, 0};
  return b;
}

TEST(BeamSliceCrossings, LeafPieces) {
  auto machine = default_linacs::Talvex();
  const auto slice = Slice(transverzalni, 0);
  const TDvojiceBoduReal field{TPointR{-50, 0}, TPointR{50, 0}};
  ArrayOfRPoints pts;
  TUvnitrX flags;
  // Without a leaf set: nothing.
  PlainBeam()->PrusecikMLCCTRez(*slice, field, pocatecni, pts, flags);
  EXPECT_TRUE(pts.empty());
  // An opening wider than the field shields nothing.
  auto wide = LeafBeam(*machine, 80);
  wide->PrusecikMLCCTRez(*slice, field, pocatecni, pts, flags);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].X, -50);
  EXPECT_EQ(pts[1].X, 50);
  EXPECT_EQ(flags, (TUvnitrX{false}));
  // An opening of +-20: the outer pieces are shielded.
  auto narrow = LeafBeam(*machine, 20);
  narrow->PrusecikMLCCTRez(*slice, field, pocatecni, pts, flags);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[1].X, -20, 1e-9);
  EXPECT_NEAR(pts[2].X, 20, 1e-9);
  EXPECT_EQ(flags, (TUvnitrX{true, false, true}));
  // The end angle of an arc takes the last segment's leaves; the start the beam's own.
  beam_mlc_test::AddSegments(*narrow, 2);
  for (auto& bank : narrow->IMRTSequence->TMLK[1].banks) std::fill(bank.begin(), bank.end(), 35.0);
  narrow->PrusecikMLCCTRez(*slice, field, koncovy, pts, flags);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[1].X, -35, 1e-9);
  narrow->PrusecikMLCCTRez(*slice, field, pocatecni, pts, flags);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[1].X, -20, 1e-9);
}

TEST(BeamSliceCrossings, AxisThroughTheBodyOutline) {
  auto study = phantom_study::BuildWithoutModel();
  const QString body = study->Struktury_p()->ZiskejStrukturuTelo()->Popis_p();
  TCTRez* rez = study->Rez(5);  // z = 0
  // A second, smaller curve further from the central point, above the first.
  rez->ZiskejObrysStruktury(body)->PridaniKrivky(Rect(-10, 90, 10, 120), 0);
  auto b = PlainBeam();
  b->TechnikaOzareni = SSD;
  const TPointR smer{0, 0}, vstup{0, 300};
  TPointR in{-1, -1}, out{-1, -1};
  int32_t n = -1;
  b->PrusecikCPCTRez(body, *rez, vstup, smer, pocatecni, in, out, n);
  // Entries at y = 80, 120 and 90, the exit at -80: the entry farthest from SmerB wins.
  EXPECT_EQ(n, 4);
  EXPECT_DOUBLE_EQ(in.X, 0);
  EXPECT_DOUBLE_EQ(in.Y, 120);
  EXPECT_DOUBLE_EQ(b->BodVstupuCP[0].y, 120);
  EXPECT_DOUBLE_EQ(b->BodVstupuCP[0].z, 0);
  EXPECT_DOUBLE_EQ(b->BodCP.y, 120);  // SSD: the central point follows the entry
  EXPECT_DOUBLE_EQ(out.Y, -80);
  EXPECT_DOUBLE_EQ(b->BodVystupuCP[0].y, -80);

  // A slice without that structure leaves everything as it was.
  const T3DPointR before = b->BodVstupuCP[0];
  TPointR in2{-1, -1};
  b->PrusecikCPCTRez(QStringLiteral("no such structure"), *rez, vstup, smer, pocatecni, in2, out, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(in2.X, -1);
  EXPECT_EQ(b->BodVstupuCP[0].y, before.y);

  // In a sagittal slice the image rectangle stands in for every curve: a phantom slice with its
  // body curve and matrix, taken as sagittal.
  TCTRez* sag = study->Rez(3);
  sag->setTypeOfSlice(sagitalni);
  const TRectR R = sag->GetMMRect();
  ASSERT_GT(std::abs(R.Top - R.Bottom), 0);
  const TPointR mid{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
  const TPointR far{mid.X, std::max(R.Top, R.Bottom) + 500};
  b->PrusecikCPCTRez(body, *sag, far, mid, pocatecni, in, out, n);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(in.Y, std::max(R.Top, R.Bottom));
  EXPECT_DOUBLE_EQ(out.Y, std::min(R.Top, R.Bottom));
}

#ifdef VEMRA_HAVE_GEOS

// The x ranges where the line y = dist meets the polygon, by GEOS.
std::vector<std::pair<double, double>> GeosRanges(GEOSContextHandle_t h, const ArrayOfRPoints& poly, double dist) {
  GEOSCoordSequence* cs = GEOSCoordSeq_create_r(h, unsigned(poly.size()), 2);
  for (size_t i = 0; i < poly.size(); ++i) GEOSCoordSeq_setXY_r(h, cs, unsigned(i), poly[i].X, poly[i].Y);
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, cs);
  GEOSGeometry* pg = GEOSGeom_createPolygon_r(h, ring, nullptr, 0);
  GEOSCoordSequence* ls = GEOSCoordSeq_create_r(h, 2, 2);
  GEOSCoordSeq_setXY_r(h, ls, 0, -20000, dist);
  GEOSCoordSeq_setXY_r(h, ls, 1, 20000, dist);
  GEOSGeometry* line = GEOSGeom_createLineString_r(h, ls);
  std::vector<std::pair<double, double>> out;
  // A self-crossing random outline is no polygon for GEOS: no oracle for it.
  GEOSGeometry* x = GEOSisValid_r(h, pg) == 1 ? GEOSIntersection_r(h, line, pg) : nullptr;
  if (!x) {
    GEOSGeom_destroy_r(h, line);
    GEOSGeom_destroy_r(h, pg);
    throw std::runtime_error("no valid polygon");
  }
  const int n = GEOSGetNumGeometries_r(h, x);
  for (int i = 0; i < n; ++i) {
    const GEOSGeometry* g = GEOSGetGeometryN_r(h, x, i);
    if (GEOSGeomTypeId_r(h, g) != GEOS_LINESTRING) continue;
    const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(h, g);
    unsigned m = 0;
    GEOSCoordSeq_getSize_r(h, s, &m);
    if (m == 0) continue;
    double a = 0, b = 0, y = 0;
    GEOSCoordSeq_getXY_r(h, s, 0, &a, &y);
    GEOSCoordSeq_getXY_r(h, s, m - 1, &b, &y);
    out.push_back({std::min(a, b), std::max(a, b)});
  }
  std::sort(out.begin(), out.end());
  GEOSGeom_destroy_r(h, x);
  GEOSGeom_destroy_r(h, line);
  GEOSGeom_destroy_r(h, pg);
  return out;
}

// The shielded ranges of a piece list, neighbours joined. A piece of no length shields nothing:
// one appears where an aperture edge clipped to a jaw meets the line a rounding away from the
// field's own crossing.
std::vector<std::pair<double, double>> Shielded(const ArrayOfRPoints& pts, const TUvnitrX& flags) {
  std::vector<std::pair<double, double>> out;
  for (size_t k = 0; k < flags.size(); ++k) {
    if (!flags[k] || pts[k + 1].X - pts[k].X < 1e-9) continue;
    if (!out.empty() && out.back().second == pts[k].X) out.back().second = pts[k + 1].X;
    else out.push_back({pts[k].X, pts[k + 1].X});
  }
  return out;
}

TEST(BeamSliceCrossings, FieldAndBlockCrossingsAgreeWithGeos) {
  GEOSContextHandle_t h = GEOS_init_r();
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> jaw(5, 150), angle(0, 2 * kPi), unit(0, 1);
  int checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    auto b = PlainBeam();
    b->Kolimace.Uhel = angle(rng);
    const double x1 = jaw(rng), x2 = jaw(rng), y1 = jaw(rng), y2 = jaw(rng);
    const double dist = (unit(rng) * 2 - 1) * 160;
    // Couch turns reach the slice line's frame through UhOt alone (gantry 0: UhOt = c + t).
    b->Uhel.PocStul = unit(rng) < 0.5 ? 0.0 : angle(rng);
    const auto slice = Slice(transverzalni, dist);
    double d = 0, uhOt = 0;
    b->CP_CTDistAUhelOt(*slice, pocatecni, d, uhOt);
    ArrayOfRPoints rect = {{-x1, y1}, {x2, y1}, {x2, -y2}, {-x1, -y2}, {-x1, y1}};
    for (TPointR& p : rect) p = RotatePoint2D(uhOt, {0, 0}, p);
    int32_t n = 0;
    TDvojiceBoduReal P{};
    TCisloHrany e{};
    b->PrusecPoleCTRez(*slice, x1, x2, y1, y2, pocatecni, n, P, e);
    const auto ranges = GeosRanges(h, rect, d);
    if (ranges.empty()) {
      EXPECT_LE(n, 1);
      continue;
    }
    ASSERT_EQ(ranges.size(), 1u);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(std::min(P[0].X, P[1].X), ranges[0].first, 1e-9);
    EXPECT_NEAR(std::max(P[0].X, P[1].X), ranges[0].second, 1e-9);
    // A random quadrilateral block, positive or an aperture, turned by UhOt (factor 1).
    ArrayOfRPoints outline;
    for (int i = 0; i < 4; ++i) {
      const double a = i * kPi / 2 + (unit(rng) - 0.5) * 1.2, r = 20 + unit(rng) * 120;
      outline.push_back({r * std::cos(a), d + r * std::sin(a) * 0.7 + (unit(rng) - 0.5) * 60});
    }
    outline.push_back(outline.front());
    const bool negative = unit(rng) < 0.4;
    b->Blocks = std::make_unique<TBlocks>();
    b->Blocks->AddBlok(Block(outline, negative));
    ArrayOfRPoints turned;
    for (const TPointR& v : outline) turned.push_back(RotatePoint2D(uhOt, {0, 0}, v));
    D2ArrayOfRPoints pts;
    TInsideX flags;
    b->PrusecikBlokyCTRez(*slice, P, pocatecni, pts, flags);
    ASSERT_EQ(pts.size(), 1u);
    const double L = ranges[0].first, R = ranges[0].second;
    std::vector<std::pair<double, double>> inside;
    std::vector<std::pair<double, double>> geosBlock;
    try {
      geosBlock = GeosRanges(h, turned, d);
    } catch (const std::runtime_error&) {
      continue;
    }
    for (auto [a, c] : geosBlock) {
      a = std::max(a, L);
      c = std::min(c, R);
      if (c > a) inside.push_back({a, c});
    }
    std::vector<std::pair<double, double>> expected = inside;
    if (negative) {
      expected.clear();
      double from = L;
      for (auto [a, c] : inside) {
        if (a > from) expected.push_back({from, a});
        from = c;
      }
      if (R > from) expected.push_back({from, R});
      // An aperture the line misses shields all of [L, Rt].
      if (inside.empty()) expected = {{L, R}};
    }
    const auto got = Shielded(pts[0], flags[0]);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, expected[i].first, 1e-9);
      EXPECT_NEAR(got[i].second, expected[i].second, 1e-9);
    }
    ++checked;
  }
  GEOS_finish_r(h);
  EXPECT_GT(checked, 100);
}

TEST(BeamSliceCrossings, LeafPiecesAgreeWithGeos) {
  GEOSContextHandle_t h = GEOS_init_r();
  auto machine = default_linacs::Talvex();
  std::mt19937 rng(1412);
  std::uniform_real_distribution<double> unit(0, 1);
  int checked = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    auto b = LeafBeam(*machine, 0);
    b->Kolimace.Rozmer = {30 + 70 * unit(rng), 30 + 70 * unit(rng), 30 + 70 * unit(rng), 30 + 70 * unit(rng)};
    b->Kolimace.Uhel = 2 * kPi * unit(rng);
    for (size_t k = 0; k < b->MLeaf->TMLK.banks[0].size(); ++k) {
      const double centre = (unit(rng) - 0.5) * 40, half = 5 + 40 * unit(rng);
      b->MLeaf->TMLK.banks[0][k] = half - centre;  // bank 1 tip at centre - half
      b->MLeaf->TMLK.banks[1][k] = half + centre;  // bank 2 tip at centre + half
    }
    const TRozmeryPole& J = b->Kolimace.Rozmer;
    const auto slice = Slice(transverzalni, (unit(rng) * 2 - 1) * 60);
    int32_t n = 0;
    TDvojiceBoduReal P{};
    TCisloHrany e{};
    b->PrusecPoleCTRez(*slice, J.X1, J.X2, J.Y1, J.Y2, pocatecni, n, P, e);
    if (n < 2) continue;
    double area = 0, d = 0, uhOt = 0;
    b->CP_CTDistAUhelOt(*slice, pocatecni, d, uhOt);
    ArrayOfRPoints aperture = b->ObrysMLC_IMRT(false, -1, area);
    if (aperture.size() < 4) continue;
    if (aperture.front().X != aperture.back().X || aperture.front().Y != aperture.back().Y)
      aperture.push_back(aperture.front());
    for (TPointR& v : aperture) v = RotatePoint2D(uhOt, {0, 0}, v);
    std::vector<std::pair<double, double>> open;
    try {
      open = GeosRanges(h, aperture, d);
    } catch (const std::runtime_error&) {
      continue;
    }
    const double L = std::min(P[0].X, P[1].X), R = std::max(P[0].X, P[1].X);
    std::vector<std::pair<double, double>> expected;
    double from = L;
    for (auto [a, c] : open) {
      a = std::max(a, L);
      c = std::min(c, R);
      if (c <= a) continue;
      if (a - from > 1e-9) expected.push_back({from, a});
      from = c;
    }
    if (R - from > 1e-9) expected.push_back({from, R});
    ArrayOfRPoints pts;
    TUvnitrX flags;
    b->PrusecikMLCCTRez(*slice, P, pocatecni, pts, flags);
    const auto got = Shielded(pts, flags);
    std::string dump;
    for (size_t k = 0; k < pts.size(); ++k) dump += std::to_string(pts[k].X) + (k < flags.size() ? (flags[k] ? " T " : " F ") : "");
    dump += " | expected";
    for (auto [a, c] : expected) dump += " [" + std::to_string(a) + "," + std::to_string(c) + "]";
    ASSERT_EQ(got.size(), expected.size()) << dump;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, expected[i].first, 1e-9);
      EXPECT_NEAR(got[i].second, expected[i].second, 1e-9);
    }
    ++checked;
  }
  GEOS_finish_r(h);
  EXPECT_GT(checked, 50);
}

#endif

}  // namespace
