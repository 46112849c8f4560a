// The beam's own part of its beam's-eye view drawn on a millimetre canvas scaled to the picture
// plane: leaves, MLC openings, jaws, blocks, grid and cross.

#include "beam/beam.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/clinical_profile.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "geometry/text_routines.h"
#include "machines/blocks.h"
#include "machines/mlc.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor kJawColourGdi = 6589695;  // red 255, green 140, blue 100
// Colours keep red in the low byte, so 255 is pure red; it marks jaws, a single leaf and the
// emulated-wedge leaves.
constexpr TColor kRed = 255;
constexpr TColor kGridBlue = 16711680;
// Used to treat a collimator angle within 0.01 of a full turn the same as an angle of zero.
constexpr double kTwoPi = 2 * 3.14159265358979323846;

// Rotates about the origin, the beam axis in the picture plane.
TPointR Turn(double a, const TPointR& p) { return RotatePoint2D(a, TPointR{0, 0}, p); }
TPointR Scale(const TPointR& p, double f) { return {p.X * f, p.Y * f}; }

void Line(TXCanvas& c, const TPointR& a, const TPointR& b) {
  c.MoveTo(a);
  c.LineTo(b);
}

// A colour half as bright again, each component capped at 255.
TColor Brightened(TColor c) {
  // Works from the brightest component. For (100, 60, 20), m is 100 and k is 150, giving (150, 90,
  // 30). For (200, 100, 0), red would reach 300 and is capped at 255. Black stays black because
  // every component is 0, and the floor of 1 on m keeps the division defined.
  int32_t r = 0, g = 0, b = 0;
  SplitColorRGB(c, r, g, b);
  const int32_t m = std::max({r, g, b, 1});
  const int32_t k = Round(1.5 * m);
  auto up = [&](int32_t v) { return std::min<int32_t>(255, Round(double(v) * k / m)); };
  return ComposeColorRGB(up(r), up(g), up(b));
}

// The colour of the selected beam: the current colour of the clinical profile of its study.
bool SelectedColour(const TBeam& b, const TBeam* SelPole, TColor& c) {
  // Only the beam passed as the selected one, and only when it has an owner, takes the profile
  // colour. Any missing link returns false and leaves the pen unchanged.
  if (SelPole != &b || !b.Owner_p()) return false;
  const TCTStudy* study = b.PlanStudy();
  const TClinicalProfile* profile = study ? study->ClinicalProfile_p() : nullptr;
  if (!profile) return false;
  c = profile->AktBarva_p();
  return true;
}

// The field-curve pen of device Zarizeni, recoloured when this beam is the selected one.
RPen FieldPen(const TBeam& b, int32_t Zarizeni, const TBeam* SelPole) {
  RPen pen = CommonData->GetPenForCurve(KPole, Zarizeni);
  TColor sel = 0;
  if (SelectedColour(b, SelPole, sel)) pen.Color = sel;
  return pen;
}

// The jaws over the leaves: dashed, in the field colour brightened and twice as wide on the
// smoothing canvas, in a fixed salmon one pixel wide on the plain one.
RPen JawPen(const RPen& field, const TXCanvas& Canvas) {
  RPen jaw = field;
  jaw.Style = psDash;
  // The choice depends on whether the canvas draws through Direct2D.
  if (Canvas.D2DCanvas_p()) {
    jaw.Color = Brightened(field.Color);
    jaw.Width = 2;
  } else {
    jaw.Color = kJawColourGdi;
    jaw.Width = 1;
  }
  return jaw;
}

// False only when the machine's MLC has no back-up jaw; a beam without unit, or a machine
// without MLC, counts as having one.
bool HasBackUpJaw(const TBeam& b) {
  const TOzrJednotka* unit = b.OzrJed_p();
  const TXOzarovac* machine = unit ? unit->Ozr() : nullptr;
  return !machine || !machine->MLC || machine->MLC->BackUpClona;
}

// True only for a wedge of kind Zyrawedge on a machine whose MLC lacks a back-up jaw.
bool EmulatedWedgeWithoutBackUp(const TBeam& b) {
  return b.Klin_p() && b.Klin_p()->DruhKlinu == Zyrawedge && !HasBackUpJaw(b);
}

// Throws when there is no unit. Example: a 400 by 400 mm maximal field gives a reach of 220 mm on
// each axis.
TPointR HalfMaxField(const TBeam& b) {
  if (!b.OzrJed_p()) throw EVemraError("The beam has no treatment unit");
  const TPointR m = b.OzrJed_p()->MaxPole_p();
  return {m.X / 2 + 20, m.Y / 2 + 20};
}

// Jaw line clona (0 X1, 1 X2, 2 Y1, 3 Y2) reaching 20 mm beyond half the maximal field.
std::array<TPointR, 2> JawLine(const TRozmeryPole& J, const TPointR& reach, int32_t clona) {
  // X1 and Y2 are stored as distances and drawn on the negative side. For example, X1 = 50 gives a
  // vertical line at x = -50 from +reach.Y to -reach.Y. Any index other than 0, 1 or 2 takes the
  // Y2 line.
  switch (clona) {
    case 0: return {TPointR{-J.X1, reach.Y}, TPointR{-J.X1, -reach.Y}};
    case 1: return {TPointR{J.X2, reach.Y}, TPointR{J.X2, -reach.Y}};
    case 2: return {TPointR{reach.X, J.Y1}, TPointR{-reach.X, J.Y1}};
    default: return {TPointR{reach.X, -J.Y2}, TPointR{-reach.X, -J.Y2}};
  }
}

// Draws the points as given: the five-point corner arrays built for the field repeat the first
// corner at the end, so the outline closes on itself.
void DrawClosed(TXCanvas& c, std::span<const TPointR> pts) { c.Polyline(pts); }

// The field's own outline in a solid pen: the circle of a round applicator, the closed corner
// polygon otherwise.
void DrawFieldOutline(TXCanvas& c, RPen pen, const TElAplikator* applicator, std::span<const TPointR> corners) {
  pen.Style = psSolid;
  c.SetPen(pen);
  // The ellipse is bounded by corners 0 and 2, which are opposite corners. The brush is cleared so
  // that the inside stays unfilled, then restored.
  if (applicator && applicator->TvarApl == 2) {
    const RBrush old = c.Brush();
    RBrush hollow = old;
    hollow.Style = bsClear;
    c.SetBrush(hollow);
    c.Ellipse(corners[0].X, corners[0].Y, corners[2].X, corners[2].Y);
    c.SetBrush(old);
  } else {
    DrawClosed(c, corners);
  }
}

}  // namespace

void TBeam::VykresleniMLC(TDruhVykresleni DruhVykresleni, TXCanvas& Canvas, const D2ArrayOfRPoints& ObrMLC,
                          double F_pole, int32_t Zarizeni, const TBeam* SelPole) {
  RPen pen = FieldPen(*this, Zarizeni, SelPole);
  // Only a non-black colour is brightened. Burning-in (Vypaleni) overrides the colour with white.
  if (pen.Color > 0) pen.Color = Brightened(pen.Color);
  pen.Style = psSolid;
  pen.Width = 3;
  if (DruhVykresleni == Vypaleni) pen.Color = 0xFFFFFF;
  Canvas.SetPen(pen);
  const double a = Kolimace.Uhel;
  // Each opening outline is turned by the collimator angle first and then scaled by F_pole into
  // the picture.
  for (const ArrayOfRPoints& outline : ObrMLC) {
    ArrayOfRPoints pts;
    pts.reserve(outline.size());
    for (const TPointR& p : outline) pts.push_back(Scale(Turn(a, p), F_pole));
    Canvas.Polyline(pts);
  }
}

void TBeam::VykresleniLamelMLC(TDruhVykresleni DruhVykresleni, TXCanvas& Canvas, const TObrazekMLCX& ObrazekMLC,
                               int32_t Zarizeni, const TBeam* SelPole) {
  RPen pen = CommonData->GetPenForCurve(KPole, Zarizeni);
  TColor sel = 0;
  if (SelectedColour(*this, SelPole, sel)) pen.Color = sel;
  if (DruhVykresleni == Vypaleni) pen.Color = 0;
  pen.Style = psSolid;
  Canvas.SetPen(pen);
  RBrush brush = Canvas.Brush();
  brush.Style = bsClear;
  Canvas.SetBrush(brush);
  // With no leaf set or no collimator, n is 0 and no leaves are drawn.
  const int32_t n = MLeaf && MLeaf->MLC ? MLeaf->MLC->NumberOfLeafs : 0;
  for (int32_t i = 0; i < n; ++i)
    for (const D2ArrayOfRPoints& bank : ObrazekMLC)
      if (size_t(i) < bank.size()) Canvas.Polygon(bank[size_t(i)]);
  // The rest outlines the two leaves of an emulated wedge in red. This happens only when there is
  // no back-up jaw and ZyraWedgeEnabled returns false.
  if (!Klin || Klin->DruhKlinu != Zyrawedge || HasBackUpJaw(*this)) return;
  int32_t middle = 0, ch1 = 0, ch2 = 0, tooAsym = 0;
  if (ZyraWedgeEnabled(middle, ch1, ch2, tooAsym)) return;
  if (ch1 >= 2147483647 || ch2 >= 2147483647) return;
  pen.Color = kRed;
  Canvas.SetPen(pen);
  // Bank 0 is used when the wedge is at WRight, bank 1 otherwise. Leaf indices outside the bank
  // are skipped.
  const D2ArrayOfRPoints& bank = ObrazekMLC[Klin->Pozice == WRight ? 0 : 1];
  for (int32_t leaf : {ch1, ch2})
    if (leaf >= 0 && size_t(leaf) < bank.size()) Canvas.Polygon(bank[size_t(leaf)]);
}

void TBeam::VykresleniMrizky(bool CelaMrizka, TXCanvas& Canvas, double F_pole, bool ZobrazeniIMRT) {
  RPen pen = Canvas.Pen();
  pen.Width = 1;
  Canvas.SetPen(pen);
  // The IMRT view draws its grid unturned. Otherwise the grid follows the collimator angle.
  const double phi = ZobrazeniIMRT ? 0 : Kolimace.Uhel;
  auto line = [&](const TPointR& a, const TPointR& b) { Line(Canvas, Turn(phi, a), Turn(phi, b)); };
  for (int b = 10; b <= 200; b += 10) {
    const double c = CelaMrizka ? 200 : (b % 50 == 0 ? 10 * F_pole : 5 * F_pole);
    const double s = b * F_pole;
    // The first tick on the positive x side becomes an arrowhead: (5F, 5F) to (10F, 0) to (5F,
    // -5F), where F is F_pole.
    if (b == 10 && !CelaMrizka) {
      const TPointR head[] = {Turn(phi, {5 * F_pole, c}), Turn(phi, {10 * F_pole, 0}), Turn(phi, {5 * F_pole, -c})};
      Canvas.Polyline(head);
    } else {
      line({s, c}, {s, -c});
    }
    line({-s, c}, {-s, -c});
    line({c, s}, {-c, s});
    line({c, -s}, {-c, -s});
  }
  // Both axes are drawn through the origin, 200·F_pole to each side.
  line({200 * F_pole, 0}, {-200 * F_pole, 0});
  line({0, 200 * F_pole}, {0, -200 * F_pole});
}

void TBeam::VykresleniListku(TXCanvas& Canvas, int32_t SegNo, double F_p, const TPoint& lamela) {
  const ArrayOfRPoints leaf = SpoctiListek(SegNo, F_p, lamela);
  RPen pen = Canvas.Pen();
  pen.Style = psSolid;
  pen.Width = 2;
  pen.Color = kRed;
  Canvas.SetPen(pen);
  Canvas.Polygon(leaf);
}

void TBeam::VykesleniClony(TXCanvas& Canvas, double F_p, int32_t clona) {
  // Only indices 0 to 3 name a jaw. The line uses the beam's own collimation, not a segment's.
  if (clona < 0 || clona > 3) throw EVemraError("There is no jaw " + std::to_string(clona));
  const auto ends = JawLine(Kolimace.Rozmer, HalfMaxField(*this), clona);
  RPen pen = Canvas.Pen();
  pen.Width = 2;
  pen.Style = psDash;
  pen.Color = kRed;
  Canvas.SetPen(pen);
  Line(Canvas, Turn(Kolimace.Uhel, Scale(ends[0], F_p)), Turn(Kolimace.Uhel, Scale(ends[1], F_p)));
}

void TBeam::VykresleniPoleBEV(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                              const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                              const D2ArrayOfRPoints& ObrMLC, double F_pole, double F_bloky, bool VykreslujLamely,
                              int32_t NoSeq, const TObrazekMLCX& ObrazekMLC, int32_t Zarizeni, const TBeam* SelPole) {
  try {
    RPen pen = FieldPen(*this, Zarizeni, SelPole);
    pen.Width = 1;
    Canvas.SetPen(pen);
    // With a leaf set, the jaws and angle of segment NoSeq are used. Without one, segment -1 is
    // used.
    const TKolimace& J = *SelectLeaves(MLeaf ? NoSeq : -1).kolimace;
    const double aJ = J.Uhel;
    if (MLeaf) {
      // The order is leaves, then opening outlines, then jaws, so the jaw dashes are drawn on top.
      if (VykreslujLamely) VykresleniLamelMLC(DruhVykresleni, Canvas, ObrazekMLC, Zarizeni, SelPole);
      VykresleniMLC(DruhVykresleni, Canvas, ObrMLC, F_pole, Zarizeni, SelPole);
      const RPen jaw = JawPen(pen, Canvas);
      Canvas.SetPen(jaw);
      if (VykreslujLamely) {
        int32_t tooAsym = 0;
        if (EmulatedWedgeWithoutBackUp(*this)) {
          int32_t middle = 0, ch1 = 0, ch2 = 0;
          // tooAsym stays 0 unless the beam is an emulated wedge without back-up jaw. A value of 1
          // reddens the Y1 line and 2 reddens the Y2 line.
          ZyraWedgeEnabled(middle, ch1, ch2, tooAsym);
        }
        const TPointR reach = HalfMaxField(*this);
        for (int32_t clona = 0; clona < 4; ++clona) {
          const bool red = (clona == 2 && tooAsym == 1) || (clona == 3 && tooAsym == 2);
          if (red) {
            RPen r = jaw;
            r.Color = kRed;
            Canvas.SetPen(r);
          }
          const auto ends = JawLine(J.Rozmer, reach, clona);
          Line(Canvas, Turn(aJ, Scale(ends[0], F_pole)), Turn(aJ, Scale(ends[1], F_pole)));
          // After each Y jaw the plain jaw pen is set back, so a red pen never carries over to the
          // next line.
          if (clona >= 2) Canvas.SetPen(jaw);
        }
      } else {
        // When leaves are not drawn, the field rectangle stands in for the jaws, in the dashed jaw
        // pen.
        DrawClosed(Canvas, RohPole);
      }
    } else {
      DrawFieldOutline(Canvas, pen, Aplikator.get(), RohPole);
    }
    if (Blocks) Blocks->ZobrazeniBEV(Canvas, true, aJ, Uhel.PocG, F_bloky, F_pole, RohPole, -1, Zarizeni);
    RPen grid = CommonData->GetPenForCurve(KSourSys, Zarizeni);
    const TColor gridColour = grid.Color;
    // With the grid, the ticks are dotted blue and the cross is drawn solid in the
    // coordinate-system colour. Without it, only the short ticks are drawn and the cross is left
    // out.
    if (Mrizka) {
      grid.Style = psDot;
      grid.Color = kGridBlue;
      Canvas.SetPen(grid);
      VykresleniMrizky(true, Canvas, F_pole, false);
      grid.Style = psSolid;
      grid.Width = 1;
      grid.Color = gridColour;
      Canvas.SetPen(grid);
      Line(Canvas, Kriz[0], Kriz[1]);
      Line(Canvas, Kriz[2], Kriz[3]);
    } else {
      grid.Style = psSolid;
      grid.Width = 1;
      Canvas.SetPen(grid);
      VykresleniMrizky(false, Canvas, F_pole, false);
    }
    RPen last = Canvas.Pen();
    last.Style = psSolid;
    Canvas.SetPen(last);
  } catch (const std::exception& e) {
    // Errors from any step are reported here and end the drawing, so anything not yet drawn is
    // lost.
    ReportError("Class", "TBeam", "method", "VykresleniPoleBEV", e.what());
  }
}

void TBeam::VykresleniPoleBEV_Rot_0(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                                    const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                                    const D2ArrayOfRPoints& ObrMLC, double F_pole, double F_bloky,
                                    bool VykreslujLamely, int32_t NoSeq, const TObrazekMLCX& ObrazekMLC,
                                    int32_t Zarizeni) {
  try {
    RPen pen = FieldPen(*this, Zarizeni, nullptr);
    pen.Width = 1;
    Canvas.SetPen(pen);
    const TKolimace& J = *SelectLeaves(MLeaf ? NoSeq : -1).kolimace;
    const double aJ = J.Uhel;
    TPeticeBoduReal roh = RohPole;
    TCtvericeBoduReal kriz = Kriz;
    D2ArrayOfRPoints obr = ObrMLC;
    TObrazekMLCX obrazek = ObrazekMLC;
    // Example: an angle of 6.28 lies within 0.01 of 2π, so nothing is turned. Otherwise the copies
    // are turned back by the beam's collimator angle, and the caller's arrays stay untouched.
    if (std::abs(aJ) > 0.01 && std::abs(aJ - kTwoPi) > 0.01) {
      const double back = -Kolimace.Uhel;
      for (TPointR& p : roh) p = Turn(back, p);
      for (TPointR& p : kriz) p = Turn(back, p);
      for (ArrayOfRPoints& c : obr)
        for (TPointR& p : c) p = Turn(back, p);
      for (D2ArrayOfRPoints& bank : obrazek)
        for (ArrayOfRPoints& c : bank)
          for (TPointR& p : c) p = Turn(back, p);
    }
    if (MLeaf) {
      if (VykreslujLamely) VykresleniLamelMLC(DruhVykresleni, Canvas, obrazek, Zarizeni, nullptr);
      VykresleniMLC(DruhVykresleni, Canvas, obr, F_pole, Zarizeni, nullptr);
      const RPen jaw = JawPen(pen, Canvas);
      Canvas.SetPen(jaw);
      if (VykreslujLamely) {
        const TPointR reach = HalfMaxField(*this);
        for (int32_t clona = 0; clona < 4; ++clona) {
          const auto ends = JawLine(J.Rozmer, reach, clona);
          // Here the jaw lines are drawn unturned, in the zero-angle frame.
          Line(Canvas, Scale(ends[0], F_pole), Scale(ends[1], F_pole));
        }
      } else {
        DrawClosed(Canvas, roh);
      }
    } else {
      DrawFieldOutline(Canvas, pen, Aplikator.get(), roh);
    }
    if (Blocks) Blocks->ZobrazeniBEV(Canvas, true, aJ, Uhel.PocG, F_bloky, F_pole, roh, -1, Zarizeni);
    RPen grid = CommonData->GetPenForCurve(KSourSys, Zarizeni);
    grid.Width = 1;
    // The cross is dotted only when Cross is positive and no grid is drawn.
    grid.Style = (Cross > 0 && !Mrizka) ? psDot : psSolid;
    Canvas.SetPen(grid);
    Line(Canvas, kriz[0], kriz[1]);
    Line(Canvas, kriz[2], kriz[3]);
    grid.Style = psSolid;
    Canvas.SetPen(grid);
    // Here the grid is drawn only on request, and always with short ticks.
    if (Mrizka) VykresleniMrizky(false, Canvas, F_pole, false);
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "VykresleniPoleBEV_Rot_0", e.what());
  }
}

void TBeam::VykresleniPoleIMRT(TDruhVykresleni DruhVykresleni, int32_t Cross, TXCanvas& Canvas,
                               const TPeticeBoduReal& RohPole, const TCtvericeBoduReal& Kriz, bool Mrizka,
                               const D2ArrayOfRPoints& ObrMLC, double F_pole, int32_t Zarizeni, bool IMRTSeq) {
  RPen pen = CommonData->GetPenForCurve(KPole, Zarizeni);
  pen.Width = 1;
  pen.Style = psSolid;
  Canvas.SetPen(pen);
  const double a = Kolimace.Uhel;
  if (MLeaf) {
    // The jaws are dashed unless the device is not 1 and the beam has a DRR.
    pen.Style = (Zarizeni != 1 && DRR) ? psSolid : psDash;
    Canvas.SetPen(pen);
    const TPointR reach = HalfMaxField(*this);
    const TRozmeryPole& J = Kolimace.Rozmer;
    const std::array<std::array<TPointR, 2>, 4> lines{{{TPointR{J.X1, reach.Y}, TPointR{J.X1, -reach.Y}},
                                                        {TPointR{J.X2, reach.Y}, TPointR{J.X2, -reach.Y}},
                                                        {TPointR{reach.X, J.Y1}, TPointR{-reach.X, J.Y1}},
                                                        {TPointR{reach.X, J.Y2}, TPointR{-reach.X, J.Y2}}}};
    // The lines are placed at X1, X2, Y1 and Y2 as stored, turned by minus the collimator angle
    // and not scaled.
    for (const auto& l : lines) Line(Canvas, Turn(-a, l[0]), Turn(-a, l[1]));
    // The outlines are turned by minus the angle and then turned back by plus the angle inside
    // VykresleniMLC. The net effect is unturned outlines, scaled by F_pole.
    D2ArrayOfRPoints back = ObrMLC;
    for (ArrayOfRPoints& c : back)
      for (TPointR& p : c) p = Turn(-a, p);
    VykresleniMLC(DruhVykresleni, Canvas, back, F_pole, Zarizeni, nullptr);
  } else {
    DrawClosed(Canvas, RohPole);
  }
  RPen cross = pen;
  cross.Style = (Cross > 0 && !Mrizka) ? psDot : psSolid;
  Canvas.SetPen(cross);
  Line(Canvas, Kriz[0], Kriz[1]);
  Line(Canvas, Kriz[2], Kriz[3]);
  cross.Style = psSolid;
  Canvas.SetPen(cross);
  // The grid here is drawn with short ticks and without turning.
  if (Mrizka) VykresleniMrizky(false, Canvas, F_pole, true);
}
