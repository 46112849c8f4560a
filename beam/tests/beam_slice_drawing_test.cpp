// A beam drawn into a transverse slice: the field trapezoid, its label, wedge, blocks, leaf
// shadows, the axis, the arc arrow and the entry cross; geometry checked by value, the drawing
// by pixel probes on an offscreen GDI canvas of one pixel per millimetre.
// CTest label: slice-views
#include "beam/beam.h"
#include "beam/tests/beam_mlc_support.h"
#include "beam/tests/default_linacs.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/tests/paint_surface.h"
#include "ct/slice.h"
#include "machines/blocks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

std::unique_ptr<TCTRez> Slice(TypRoviny plane, double coordinate) {
  auto r = std::make_unique<TCTRez>();
  r->setTypeOfSlice(plane);
  r->setSouradnice_p(coordinate);
  return r;
}

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

using Surface = paint_surface::PlaneSurface;

class BeamSliceDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(CommonData);
    CommonData = std::make_unique<TCommonData>();
    paint_surface::UseTestFont(*CommonData);
    machine_ = default_linacs::Talvex();  // reference distance 1000 mm
  }
  void TearDown() override { CommonData = std::move(saved_); }

  // A 100 x 100 mm SAD field at gantry g, couch 0, central point at the origin, body entry and
  // displayed entry 100 mm towards the source: the entry factor is 0.9.
  std::unique_ptr<TBeam> Beam(double g = 0) {
    auto b = beam_mlc_test::FreeBeam(*machine_);
    b->MLeaf.reset();
    b->Uhel.PocG = g;
    b->Uhel.KoncG = g;
    const T3DPointR e{100 * std::sin(g), 100 * std::cos(g), 0};
    b->BodCP = b->BodCPS = {0, 0, 0};
    b->BodVstupuCP[0] = b->BodVstupuCPU[0] = e;
    b->BodVstupuCP[1] = b->BodVstupuCPU[1] = e;
    return b;
  }

  struct Image {
    bool ok = false;
    TPointR label;
    TCtvericeBoduReal lich{};
    TPeticeBoduReal kln{};
    TObrazekBlokuPoleX blocks;
    TObrIBX mlc;
    TCisloHrany edges{};
  };
  static Image Points(TBeam& b, const TCTRez& slice, TUhelKyvu uk = pocatecni) {
    Image i;
    i.ok = b.FieldPoints(slice, uk, i.label, i.lich, i.kln, i.blocks, i.mlc, i.edges);
    return i;
  }
  // The plan drawing's sequence for one beam at its start angle.
  static void Draw(TBeam& b, const TCTRez& slice, Surface& s, bool onlyAxis = false, int32_t virt = -1) {
    const TDvojiceBoduReal axis = b.CPPoints(s.x(), slice, pocatecni);
    Image i = Points(b, slice);
    if (i.ok)
      b.VykresleniPole(slice, Statik, s.x(), i.label, i.lich, i.kln, i.blocks, i.mlc, 1, axis, onlyAxis, nullptr,
                       virt);
    else if (b.StejnyRez(slice))
      b.VykresleniCP(slice, Statik, s.x(), axis, 1, nullptr, virt);
  }

  std::unique_ptr<TXOzarovac> machine_;

 private:
  std::unique_ptr<TCommonData> saved_;
};

void ExpectPoint(const TPointR& p, double x, double y, double e = 1e-9) {
  EXPECT_NEAR(p.X, x, e);
  EXPECT_NEAR(p.Y, y, e);
}

TEST_F(BeamSliceDrawing, FieldTrapezoidAndLabel) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam();
  const TPointR P = Point3DToSlice2D(b->BodVstupuCPU[0], *slice), Q = Point3DToSlice2D(b->BodCPS, *slice);
  Image i = Points(*b, *slice);
  ASSERT_TRUE(i.ok);
  // Entry at 0.9 of the jaws, exit at the central point's level; the edges of the rectangle.
  ExpectPoint(i.lich[0], P.X - 45, P.Y);
  ExpectPoint(i.lich[1], P.X + 45, P.Y);
  ExpectPoint(i.lich[2], Q.X - 50, Q.Y);
  ExpectPoint(i.lich[3], Q.X + 50, Q.Y);
  // The label 18 mm before the middle of the entry edge, away from the exit.
  const double dy = P.Y > Q.Y ? 18 : -18;
  ExpectPoint(i.label, std::round(P.X), std::round(P.Y + dy));
  // Gantry 90: the same field turned, the label 9 mm before the entry edge.
  auto c = Beam(kPi / 2);
  Image j = Points(*c, *slice);
  ASSERT_TRUE(j.ok);
  const TPointR P2 = Point3DToSlice2D(c->BodVstupuCPU[0], *slice);
  const TPointR mid{(j.lich[0].X + j.lich[1].X) / 2, (j.lich[0].Y + j.lich[1].Y) / 2};
  ExpectPoint(mid, P2.X, P2.Y, 1e-9);
  EXPECT_NEAR(std::hypot(j.label.X - mid.X, j.label.Y - mid.Y), 9, 1e-9);
  EXPECT_NEAR(std::hypot(j.lich[0].X - j.lich[1].X, j.lich[0].Y - j.lich[1].Y), 90, 1e-9);
}

TEST_F(BeamSliceDrawing, ObliqueBeamIsNotDrawn) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam(kPi / 4);
  b->Uhel.PocStul = kPi / 6;
  EXPECT_FALSE(Points(*b, *slice).ok);
  Surface s;
  const TDvojiceBoduReal axis{TPointR{0, 100}, TPointR{0, 0}};
  const TCtvericeBoduReal lich{TPointR{-45, 100}, TPointR{45, 100}, TPointR{-50, 0}, TPointR{50, 0}};
  b->VykresleniPole(*slice, Statik, s.x(), {0, 118}, lich, TPeticeBoduReal{}, {}, {}, 1, axis, false, nullptr, -1);
  b->VykresleniCP(*slice, Statik, s.x(), axis, 1, nullptr, -1);
  EXPECT_EQ(s.Inked(), 0);
  b->Uhel.PocStul = 0;
  Surface t;
  Draw(*b, *slice, t);
  EXPECT_GT(t.Inked(), 100);
}

TEST_F(BeamSliceDrawing, PixelsOfTheField) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam();
  Surface s;
  Draw(*b, *slice, s);
  const TPointR P = Point3DToSlice2D(b->BodVstupuCPU[0], *slice), Q = Point3DToSlice2D(b->BodCPS, *slice);
  const QRgb pen = Rgb(CommonData->GetPenForCurve(KPole, 1).Color);
  // Side edges on their lines, the entry edge drawn, the exit edge not.
  EXPECT_TRUE(s.Inked({(P.X - 45 + Q.X - 50) / 2, (P.Y + Q.Y) / 2}));
  EXPECT_TRUE(s.Inked({(P.X + 45 + Q.X + 50) / 2, (P.Y + Q.Y) / 2}));
  EXPECT_FALSE(s.Inked({(P.X - 45 + Q.X - 50) / 2 + 4, (P.Y + Q.Y) / 2}));
  EXPECT_EQ(s.Along({P.X - 40, P.Y}, {P.X - 5, P.Y}).first, 36);
  EXPECT_FALSE(s.Inked({Q.X + 25, Q.Y}));
  // The axis lies in the slice: solid from entry to central point.
  const auto axis = s.Along({P.X, P.Y - 3}, {Q.X, Q.Y + 3});
  EXPECT_EQ(axis.first, axis.second);
  EXPECT_EQ(s.At({P.X, (P.Y + Q.Y) / 2}), pen);
  // The label's pixels start near its point (on the source side, beyond the entry edge).
  const double side = P.Y > Q.Y ? 1 : -1;
  int near = 0;
  for (double dx = 0; dx < 8; ++dx)
    for (double dy = 0; dy < 12; ++dy) near += s.Inked({P.X + dx, P.Y + side * 18 - dy});
  EXPECT_GT(near, 0);
}

// Every beam's label in the size the settings give, the second as the first: drawing one label
// leaves the canvas's pixels per inch as they were.
TEST_F(BeamSliceDrawing, EveryLabelInTheSizeOfTheSettings) {
  RFont f;
  CommonData->GetFont(IsdPopis, 1, f);
  f.Size = 10;
  CommonData->SetFont(IsdPopis, 1, f);
  const auto slice = Slice(transverzalni, 0);
  Surface s;
  for (double g : {0.0, kPi / 2, kPi}) {
    SCOPED_TRACE(g);
    auto b = Beam(g);
    Draw(*b, *slice, s);
    EXPECT_EQ(s.canvas().Font.Height, -13);  // 10 points at 96 pixels per inch
    EXPECT_EQ(s.canvas().Font.PixelsPerInch, 96);
    EXPECT_EQ(s.canvas().Font.Name, paint_surface::TestFontFamily());
  }
}

TEST_F(BeamSliceDrawing, AxisOutOfTheSliceAndDashedSegments) {
  auto b = Beam();
  // A slice 5 mm off the central point: the field still crosses it, the axis is dash-dot.
  const auto off = Slice(transverzalni, 5);
  Surface s;
  Draw(*b, *off, s);
  const TPointR P = Point3DToSlice2D(b->BodVstupuCPU[0], *off), Q = Point3DToSlice2D(b->BodCPS, *off);
  const auto axis = s.Along({P.X, P.Y - 3}, {Q.X, Q.Y + 3});
  EXPECT_GT(axis.first, 0);
  EXPECT_LT(axis.first, axis.second);
  // A virtual arc segment: the field dashed (gaps on the entry edge), the solid one has none.
  const auto slice = Slice(transverzalni, 0);
  Surface solid, dashed;
  Draw(*b, *slice, solid);
  Draw(*b, *slice, dashed, false, 2);
  const auto a = solid.Along({P.X - 40, P.Y}, {P.X + 40, P.Y});
  const auto d = dashed.Along({P.X - 40, P.Y}, {P.X + 40, P.Y});
  EXPECT_EQ(a.first, a.second);
  EXPECT_LT(d.first, d.second);
  EXPECT_GT(d.first, 0);
  // Only the axis: nothing on the entry edge away from the axis.
  Surface only;
  Draw(*b, *slice, only, true);
  EXPECT_FALSE(only.Inked({P.X - 30, P.Y}));
  EXPECT_TRUE(only.Inked({P.X, (P.Y + Q.Y) / 2}));
}

TEST_F(BeamSliceDrawing, BlockBarAndShadow) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam();
  b->Blocks = std::make_unique<TBlocks>();
  auto k = std::make_unique<TBlok>();
  k->Hranice = {{20, -80}, {20, 80}, {80, 80}, {80, -80}, {20, -80}};  // x from 20, at 1000 mm
  b->Blocks->AddBlok(std::move(k));
  Image i = Points(*b, *slice);
  ASSERT_TRUE(i.ok);
  ASSERT_EQ(i.blocks.size(), 1u);
  ASSERT_EQ(i.blocks[0].size(), 1u);
  const TPointR P = Point3DToSlice2D(b->BodVstupuCPU[0], *slice), Q = Point3DToSlice2D(b->BodCPS, *slice);
  const TLichobeznikBloku& piece = i.blocks[0][0];
  ExpectPoint(piece.LichIB[0], P.X + 18, P.Y);  // at the entry factor 0.9
  ExpectPoint(piece.LichIB[1], P.X + 45, P.Y);
  ExpectPoint(piece.LichIB[2], Q.X + 20, Q.Y);  // carried in proportion to the exit edge
  ExpectPoint(piece.LichIB[3], Q.X + 50, Q.Y);
  ExpectPoint(piece.SrafIB[0], P.X + 18, P.Y + 12);
  Surface s;
  Draw(*b, *slice, s);
  const QRgb pen = Rgb(CommonData->GetPenForCurve(KPole, 1).Color);
  EXPECT_EQ(s.At({P.X + 35, P.Y + 6}), pen);   // the bar's interior
  EXPECT_FALSE(s.Inked({P.X - 20, P.Y + 6}));  // nothing over the open part
  const auto shadow = s.Along({P.X + 18, P.Y - 3}, {Q.X + 20, Q.Y + 3});
  EXPECT_GT(shadow.first, 0);  // dash-dot shadow to the exit edge
  EXPECT_LT(shadow.first, shadow.second);
}

TEST_F(BeamSliceDrawing, LeafShadows) {
  const auto slice = Slice(transverzalni, 0);
  auto b = beam_mlc_test::FreeBeam(*machine_, 0, {50, 50, 50, 50});
  for (auto& bank : b->MLeaf->TMLK.banks) std::fill(bank.begin(), bank.end(), 20.0);
  b->BodCP = b->BodCPS = {0, 0, 0};
  b->BodVstupuCP[0] = b->BodVstupuCPU[0] = {0, 100, 0};
  Image i = Points(*b, *slice);
  ASSERT_TRUE(i.ok);
  ASSERT_EQ(i.mlc.size(), 2u);  // the two outer pieces
  const TPointR P = Point3DToSlice2D(b->BodVstupuCPU[0], *slice);
  EXPECT_NEAR(i.mlc[0].LichIB[1].X, P.X - 18, 1e-9);  // +-20 at the entry factor 0.9
  EXPECT_NEAR(i.mlc[1].LichIB[0].X, P.X + 18, 1e-9);
  Surface s;
  Draw(*b, *slice, s);
  const auto shadow = s.Along(i.mlc[1].LichIB[0], i.mlc[1].LichIB[2]);
  EXPECT_GT(shadow.first, 0);
  EXPECT_LT(shadow.first, shadow.second);  // dash-dot
}

TEST_F(BeamSliceDrawing, WedgeOutlineOrientationAndSlope) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam();
  b->Klin = std::make_unique<TKlFiltr>();
  b->Klin->Pozice = WIN;
  Image i = Points(*b, *slice);
  ASSERT_TRUE(i.ok);
  // A full 8 mm bar over the entry edge.
  ExpectPoint(i.kln[1], i.lich[0].X, i.lich[0].Y + 8);
  ExpectPoint(i.kln[3], i.lich[1].X, i.lich[1].Y + 8);
  Surface s;
  Draw(*b, *slice, s);
  EXPECT_TRUE(s.Inked({i.lich[0].X + 20, i.lich[0].Y + 8}));
  EXPECT_FALSE(s.Inked({i.lich[0].X + 20, i.lich[0].Y + 4}));
  // Orientation by position and UhOt (the collimator angle here).
  struct O {
    TPoziceKlinu pos;
    double uhOt;
    int o;
  } orient[] = {{WIN, 0, 1},        {WIN, kPi / 2, 2},    {WOUT, 0, 3},     {WLeft, 0, 4},
                {WRight, 0, 2},     {WLeft, kPi, 2},      {WIN, 3 * kPi / 2, 4}, {WOUT, kPi / 4, 4},
                {WIN, 5 * kPi / 4, 4}, {WRight, kPi, 4}};
  for (const O& c : orient) {
    SCOPED_TRACE(testing::Message() << int(c.pos) << " " << c.uhOt);
    b->Klin->Pozice = c.pos;
    b->Kolimace.Uhel = c.uhOt;
    EXPECT_EQ(b->SliceWedgeOrientation(*slice, pocatecni), c.o);
  }
  // Slope offsets: an entry edge 90 mm wide makes the offset the angle UhOt - r in degrees.
  const TCtvericeBoduReal lich{TPointR{-45, 100}, TPointR{45, 100}, TPointR{-50, 0}, TPointR{50, 0}};
  const double deg = kPi / 180;
  const double angles[4] = {30 * deg, 120 * deg, 210 * deg, 300 * deg};
  struct S {
    TPoziceKlinu pos;
    int c[4];
  } slopes[] = {{WIN, {30, 60, 60, 30}}, {WOUT, {60, 30, 30, 60}}, {WLeft, {30, 30, 60, 60}}, {WRight, {60, 60, 30, 30}}};
  for (const S& r : slopes)
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(testing::Message() << int(r.pos) << " quadrant " << q + 1);
      b->Klin->Pozice = r.pos;
      b->Kolimace.Uhel = angles[q];
      EXPECT_EQ(b->SliceWedgeSlopeOffset(*slice, pocatecni, lich), r.c[q]);
    }
  b->Kolimace.Uhel = kPi / 2;  // on a quadrant's border
  EXPECT_EQ(b->SliceWedgeSlopeOffset(*slice, pocatecni, lich), 0);
  // In a frontal slice at gantry 270, 1 and 3 are exchanged.
  b->Kolimace.Uhel = kPi / 2;  // UhOt = 2 pi, taken as 0: WIN stays 1 and becomes 3
  b->Uhel.PocG = 3 * kPi / 2;
  b->Klin->Pozice = WIN;
  EXPECT_EQ(b->SliceWedgeOrientation(*Slice(frontalni, 0), pocatecni), 3);
  b->Uhel.PocG = kPi / 2;  // UhOt = pi: 1 + 2, no exchange
  EXPECT_EQ(b->SliceWedgeOrientation(*Slice(frontalni, 0), pocatecni), 3);
  b->Kolimace.Uhel = 3 * kPi / 2;  // UhOt = 2 pi: 1, no exchange at gantry 90
  EXPECT_EQ(b->SliceWedgeOrientation(*Slice(frontalni, 0), pocatecni), 1);
}

TEST_F(BeamSliceDrawing, RoundApplicatorChord) {
  auto b = std::make_unique<TBeam>();  // no unit: every factor 1
  b->BodCP = b->BodCPS = {0, 0, 0};
  b->BodVstupuCP[0] = b->BodVstupuCPU[0] = {0, 100, 0};
  b->Aplikator = std::make_unique<TElAplikator>();
  b->Aplikator->TvarApl = 2;
  b->Aplikator->VelPole = {100, 100};
  // 30 mm off the centre of a circle of 100 mm: the chord is 80 mm, 0.8 of the width.
  Image i = Points(*b, *Slice(transverzalni, 30));
  ASSERT_TRUE(i.ok);
  EXPECT_NEAR(i.lich[3].X - i.lich[2].X, 80, 1e-9);
  EXPECT_NEAR(i.lich[1].X - i.lich[0].X, 80, 1e-9);
  // At the radius and beyond: no chord, and every point finite.
  for (double z : {50.0}) {
    Image j = Points(*b, *Slice(transverzalni, z));
    ASSERT_TRUE(j.ok);
    for (const TPointR& p : j.lich) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    EXPECT_EQ(j.lich[3].X - j.lich[2].X, 0);
  }
}

TEST_F(BeamSliceDrawing, ArcArrowAndEntryCross) {
  const auto slice = Slice(transverzalni, 0);
  auto b = Beam();
  b->TechnikaOzareni = KYV;
  const TDvojiceBoduReal axis{TPointR{0, 100}, TPointR{0, 0}};
  struct Case {
    TypRoviny plane;
    double couch;
    int32_t dir;
    int side;  // +1 right, -1 left, 0 none
  } cases[] = {{transverzalni, 0, 1, 1},        {transverzalni, 0, -1, -1}, {transverzalni, 0, 0, 0},
               {sagitalni, 0, 1, 0},            {sagitalni, kPi / 2, 1, 1}, {frontalni, 0, 1, 0},
               {transverzalni, 0.3, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.plane) << " couch " << c.couch << " dir " << c.dir);
    b->Uhel.PocStul = c.couch;
    b->Uhel.SmerKyvu = c.dir;
    Surface s;
    b->VykresleniSmeruKyvu(*Slice(c.plane, 0), s.x(), axis, 1, nullptr);
    EXPECT_EQ(s.Inked({0, 115}), c.side != 0);
    EXPECT_EQ(s.Inked({15, 130}), c.side == 1);
    EXPECT_EQ(s.Inked({-15, 130}), c.side == -1);
  }
  // The entry cross: diagonals at gantry 0, turned with the gantry.
  auto e = Beam();
  const TPointR E = Point3DToSlice2D(e->BodVstupuCP[0], *slice);
  Surface s;
  e->VykresleniBoduVstupu(s.x(), *slice, pocatecni);
  EXPECT_TRUE(s.Inked({E.X + 4, E.Y + 4}));
  EXPECT_TRUE(s.Inked({E.X - 4, E.Y + 4}));
  EXPECT_FALSE(s.Inked({E.X + 5, E.Y}));
  auto f = Beam(kPi / 4);
  const TPointR F = Point3DToSlice2D(f->BodVstupuCP[0], *slice);
  Surface t;
  f->VykresleniBoduVstupu(t.x(), *slice, pocatecni);
  EXPECT_TRUE(t.Inked({F.X + 6, F.Y}));
  EXPECT_FALSE(t.Inked({F.X + 4, F.Y + 4}));
}

TEST_F(BeamSliceDrawing, CentralAxisPenStyle) {
  auto b = Beam();
  Surface s;
  b->CPPoints(s.x(), *Slice(transverzalni, 0), pocatecni);
  EXPECT_EQ(s.x().Pen().Style, psSolid);
  b->CPPoints(s.x(), *Slice(transverzalni, 3), pocatecni);
  EXPECT_EQ(s.x().Pen().Style, psClear);
}

}  // namespace
