// A beam drawn into a slice view whose plane its central axis runs parallel to: the axis, the
// field as a trapezoid from the displayed entry level to the central point's level, the wedge on
// the entry edge, blocks as filled bars with their shadows, the leaves' shadows, the beam's label
// and, for arcs, the arrow of the arc's direction.

#include "beam/beam.h"
#include "beam/slice_helpers.h"
#include "core/canvas.h"
#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/clinical_profile.h"
#include "ct/slice.h"
#include "ct/study.h"
#include "geometry/points.h"
#include "geometry/transforms3d.h"
#include "machines/segment_sequence.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

using slice_helpers::kPi;
using slice_helpers::kTwoPi;

constexpr double kWedgeHeight = 8;   // mm above the entry edge
constexpr double kBlockBar = 12;     // mm above the entry edge

// Slot 0 holds the start angle and slot 1 the end angle.
int Index(TUhelKyvu UK) { return UK == koncovy ? 1 : 0; }

void Line(TXCanvas& c, const TPointR& a, const TPointR& b) {
  c.MoveTo(a);
  c.LineTo(b);
}

TPointR Add(const TPointR& a, const TPointR& b) { return {a.X + b.X, a.Y + b.Y}; }

// The pen of the field for the device, in the selected colour when the beam is the selected one
// and its plan's study has a clinical profile.
RPen FieldPen(const TBeam& b, int32_t Zarizeni, const TBeam* SelPole) {
  RPen pen = CommonData->GetPenForCurve(KPole, Zarizeni);
  if (SelPole == &b && b.Owner_p()) {
    const TCTStudy* study = b.PlanStudy();
    if (const TClinicalProfile* profile = study ? study->ClinicalProfile_p() : nullptr)
      pen.Color = profile->AktBarva_p();
  }
  return pen;
}

// Angle test within 0.01 rad.
bool Within(double a, double v) { return std::abs(a - v) <= 0.01; }

void ReportDrawingFailure(const char* routine, const std::exception& e) {
  ReportError("Class", "TBeam", "procedure", routine, e.what());
}

}  // namespace

// Projects BodVstupuCPU for the angle and BodCPS into the slice. It also leaves the canvas pen
// solid in the beam's own slice and clear in any other slice, and that pen stays set for the
// caller.
TDvojiceBoduReal TBeam::CPPoints(TXCanvas& Canvas, const TCTRez& AkCTRez, TUhelKyvu UK) const {
  RPen pen = Canvas.Pen();
  pen.Style = StejnyRez(AkCTRez) ? psSolid : psClear;
  Canvas.SetPen(pen);
  return {Point3DToSlice2D(BodVstupuCPU[Index(UK)], AkCTRez), Point3DToSlice2D(BodCPS, AkCTRez)};
}

// Order matters here. The jaw crossings are found at the entry scale and then at the exit scale,
// and each needs at least two points. Blocks and leaves are then cut along the entry crossing, and
// everything is assembled into the trapezoid, wedge and shadows. Only the start gantry is used in
// the parallel test. CisHrany ends with the exit crossing's edges.
bool TBeam::FieldPoints(const TCTRez& AkCTRez, TUhelKyvu UK, TPointR& BodCisla, TCtvericeBoduReal& Lich,
                        TPeticeBoduReal& Kln, TObrazekBlokuPoleX& ObrBlokuPole, TObrIBX& ObrMLC,
                        TCisloHrany& CisHrany) {
  if (!Rovnobeznost_CP_CTRez(AkCTRez, Uhel.PocG, Uhel.PocStul)) return false;
  // The size check keeps the index of the last segment inside Kolimace.
  const bool lastSegment = UK == koncovy && IMRTSequence && IMRTSequence->PocetSeg > 0 &&
                           size_t(IMRTSequence->PocetSeg) <= IMRTSequence->Kolimace.size();
  const TRozmeryPole J =
      lastSegment ? IMRTSequence->Kolimace[size_t(IMRTSequence->PocetSeg - 1)].Rozmer : Kolimace.Rozmer;
  const double Fin = ZmenseniPoleNaVstupu(AkCTRez, UK);
  int32_t count = 0;
  TDvojiceBoduReal in{}, out{};
  PrusecPoleCTRez(AkCTRez, Fin * J.X1, Fin * J.X2, Fin * J.Y1, Fin * J.Y2, UK, count, in, CisHrany);
  // A single crossing means the line only touches a corner, which leaves no field width to draw.
  if (count <= 1) return false;
  const double Fout = ZvetseniPoleNaVystupu(AkCTRez);
  PrusecPoleCTRez(AkCTRez, Fout * J.X1, Fout * J.X2, Fout * J.Y1, Fout * J.Y2, UK, count, out, CisHrany);
  if (count <= 1) return false;
  D2ArrayOfRPoints blockPts;
  TInsideX blockFlags;
  if (Blocks) PrusecikBlokyCTRez(AkCTRez, in, UK, blockPts, blockFlags);
  ArrayOfRPoints mlcPts;
  TUvnitrX mlcFlags;
  PrusecikMLCCTRez(AkCTRez, in, UK, mlcPts, mlcFlags);
  BuildSliceFieldImage(AkCTRez, UK, in, out, blockPts, blockFlags, mlcPts, mlcFlags, BodCisla, Lich, Kln,
                       ObrBlokuPole, ObrMLC);
  return true;
}

// Builds the field trapezoid in an upright frame. The entry edge lies at the entry point's level
// and the exit edge at the central point's level. The wedge, block and leaf pieces are derived
// from the upright edges. Everything is then turned about P or Q by the entry angle. The label is
// placed beyond the entry edge.
void TBeam::BuildSliceFieldImage(const TCTRez& AkCTRez, TUhelKyvu UK, const TDvojiceBoduReal& PrusIn,
                                 const TDvojiceBoduReal& PrusOut, const D2ArrayOfRPoints& PrusecBloku,
                                 const TInsideX& InsideBloky, const ArrayOfRPoints& PrusecMLC,
                                 const TUvnitrX& InsideMLC, TPointR& BodCisla, TCtvericeBoduReal& Lich,
                                 TPeticeBoduReal& Kln, TObrazekBlokuPoleX& ObrBlokuPole, TObrIBX& ObrMLC) const {
  const TPointR P = Point3DToSlice2D(BodVstupuCPU[Index(UK)], AkCTRez);
  const TPointR Q = Point3DToSlice2D(BodCPS, AkCTRez);
  // The floor keeps the divisions by F below finite.
  const double F = std::max(ZmenseniPoleNaVstupu(AkCTRez, UK), 0.0001);
  const double FU = ZmenseniPoleNaVstupuU(AkCTRez, UK);
  double a1 = PrusIn[0].X, a2 = PrusIn[1].X, b1 = PrusOut[0].X, b2 = PrusOut[1].X;
  // The ends are ordered so that index 0 is always the left one.
  if (a1 - a2 > 1e-14) std::swap(a1, a2);
  if (b1 - b2 > 1e-14) std::swap(b1, b2);

  double k = 1;
  if (Aplikator && Aplikator->TvarApl == 2) {
    double normal = BodCPS.z;
    if (AkCTRez.TypeOfSlice() == sagitalni) normal = BodCPS.x;
    else if (AkCTRez.TypeOfSlice() == frontalni) normal = BodCPS.y;
    const double delta = std::abs(AkCTRez.Souradnice_p() - normal);
    const double w = Aplikator->VelPole.X;
    // At or beyond the round applicator's radius the slice misses the circle: no chord.
    k = delta < w / 2 ? 2 * std::sqrt(w * w / 4 - delta * delta) / w : 0.0;
  }
  // The crossings were found at scale F, so FU / F rescales them to FU. For example, a1 -50 with F
  // 0.9 and FU 0.8 gives -44.4.
  Lich[0] = {P.X + k * a1 * FU / F, P.Y};
  Lich[1] = {P.X + k * a2 * FU / F, P.Y};
  Lich[2] = {Q.X + k * b1, Q.Y};
  Lich[3] = {Q.X + k * b2, Q.Y};

  // Wedge, blocks and leaves are built before the turn, because PieceImage works with x
  // differences along the still-horizontal edges.
  Kln = SliceWedgeOutline(AkCTRez, UK, Lich);
  ObrBlokuPole.clear();
  ObrMLC.clear();
  if (Blocks) ObrBlokuPole = SliceBlockImages(AkCTRez, UK, PrusecBloku, InsideBloky, Lich, P, Q);
  if (MLeaf) ObrMLC = SliceMLCImages(AkCTRez, UK, PrusecMLC, InsideMLC, Lich, P, Q);

  const double theta = kPi / 2 - VstupniUhel(AkCTRez, UK);
  for (int i : {0, 1}) Lich[size_t(i)] = RotatePoint2D(theta, P, Lich[size_t(i)]);
  for (int i : {2, 3}) Lich[size_t(i)] = RotatePoint2D(theta, Q, Lich[size_t(i)]);
  for (TPointR& p : Kln) p = RotatePoint2D(theta, P, p);
  for (TObrIBX& block : ObrBlokuPole)
    for (TLichobeznikBloku& piece : block) {
      for (int i : {0, 1}) piece.LichIB[size_t(i)] = RotatePoint2D(theta, P, piece.LichIB[size_t(i)]);
      for (int i : {2, 3}) piece.LichIB[size_t(i)] = RotatePoint2D(theta, Q, piece.LichIB[size_t(i)]);
      for (TPointR& s : piece.SrafIB) s = RotatePoint2D(theta, P, s);
    }
  for (TLichobeznikBloku& piece : ObrMLC) {
    for (int i : {0, 1}) piece.LichIB[size_t(i)] = RotatePoint2D(theta, P, piece.LichIB[size_t(i)]);
    for (int i : {2, 3}) piece.LichIB[size_t(i)] = RotatePoint2D(theta, Q, piece.LichIB[size_t(i)]);
  }

  const TPointR mIn{(Lich[0].X + Lich[1].X) / 2, (Lich[0].Y + Lich[1].Y) / 2};
  const TPointR mOut{(Lich[2].X + Lich[3].X) / 2, (Lich[2].Y + Lich[3].Y) / 2};
  const TPointR D{mOut.X - mIn.X, mOut.Y - mIn.Y};
  const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  // The label goes 9 mm out when the gantry lies in (pi/6, 3pi/2], and 18 mm out otherwise.
  const double l = g > kPi / 6 && g <= 3 * kPi / 2 ? 9.0 : 18.0;
  const double len = std::hypot(D.X, D.Y);
  // The label steps back from the entry edge's midpoint, away from the exit edge. A zero-length
  // trapezoid leaves it at the midpoint.
  const TPointR label = len == 0 ? mIn : TPointR{mIn.X - D.X * l / len, mIn.Y - D.Y * l / len};
  BodCisla = {double(Round(label.X)), double(Round(label.Y))};
}

namespace {

// A shielded piece carried from the entry edge (at the scale G) to the exit edge in proportion.
TLichobeznikBloku PieceImage(double x0, double x1, double G, const TCtvericeBoduReal& Lich, const TPointR& P,
                             const TPointR& Q) {
  // The exit points keep the piece's place along the edge in proportion. For example, an entry
  // edge from 0 to 100 and an exit edge from -20 to 140 give a ratio of 1.6, so x 25 maps to 20.
  TLichobeznikBloku r;
  r.LichIB[0] = {P.X + x0 * G, P.Y};
  r.LichIB[1] = {P.X + x1 * G, P.Y};
  const double entry = Lich[1].X - Lich[0].X, exit = Lich[3].X - Lich[2].X;
  // An entry edge of no width (the applicator's chord vanished) carries every piece onto the
  // exit edge's start rather than dividing by zero.
  const double ratio = entry != 0 ? exit / entry : 0.0;
  r.LichIB[2] = {(r.LichIB[0].X - Lich[0].X) * ratio + Lich[2].X, Q.Y};
  r.LichIB[3] = {(r.LichIB[1].X - Lich[0].X) * ratio + Lich[2].X, Q.Y};
  r.SrafIB[0] = {r.LichIB[0].X, P.Y + kBlockBar};
  r.SrafIB[1] = {r.LichIB[1].X, P.Y + kBlockBar};
  return r;
}

}  // namespace

// One image list per block. Only pieces flagged as shielding are drawn. G moves crossings found at
// the plain entry factor onto the U factor the trapezoid uses. Short flag arrays are read only
// within their size.
TObrazekBlokuPoleX TBeam::SliceBlockImages(const TCTRez& AkCTRez, TUhelKyvu UK, const D2ArrayOfRPoints& PrusecBloku,
                                           const TInsideX& Inside, const TCtvericeBoduReal& Lich, const TPointR& P,
                                           const TPointR& Q) const {
  TObrazekBlokuPoleX out;
  if (!Blocks || PrusecBloku.empty()) return out;
  const double G = ZmenseniBlockuNaVstupuU(AkCTRez, UK) / ZmenseniBlockuNaVstupu(AkCTRez, UK);
  out.resize(PrusecBloku.size());
  for (size_t i = 0; i < PrusecBloku.size(); ++i) {
    const ArrayOfRPoints& pts = PrusecBloku[i];
    for (size_t j = 0; j + 1 < pts.size(); ++j)
      if (i < Inside.size() && j < Inside[i].size() && Inside[i][j])
        out[i].push_back(PieceImage(pts[j].X, pts[j + 1].X, G, Lich, P, Q));
  }
  return out;
}

// The same as for blocks, with the jaw factors. The flags were inverted when cut, so these are the
// pieces outside the aperture.
TObrIBX TBeam::SliceMLCImages(const TCTRez& AkCTRez, TUhelKyvu UK, const ArrayOfRPoints& PrusecMLC,
                              const TUvnitrX& Inside, const TCtvericeBoduReal& Lich, const TPointR& P,
                              const TPointR& Q) const {
  TObrIBX out;
  if (!MLeaf || PrusecMLC.size() < 2) return out;
  const double G = ZmenseniPoleNaVstupuU(AkCTRez, UK) / ZmenseniPoleNaVstupu(AkCTRez, UK);
  for (size_t j = 0; j + 1 < PrusecMLC.size(); ++j)
    if (j < Inside.size() && Inside[j]) out.push_back(PieceImage(PrusecMLC[j].X, PrusecMLC[j + 1].X, G, Lich, P, Q));
  return out;
}

// Five points of the wedge drawn above the entry edge, for orientation 1 to 4. Orientations 2 and
// 4 add the slope point only when the offset c is at least 1; otherwise that point falls back to a
// corner. Without a wedge all five points are L0.
TPeticeBoduReal TBeam::SliceWedgeOutline(const TCTRez& AkCTRez, TUhelKyvu UK, const TCtvericeBoduReal& Lich) const {
  const TPointR L0 = Lich[0], L1 = Lich[1];
  if (!Klin) return {L0, L0, L0, L0, L0};
  const double h = kWedgeHeight;
  const int32_t o = SliceWedgeOrientation(AkCTRez, UK);
  const double c = SliceWedgeSlopeOffset(AkCTRez, UK, Lich);
  const TPointR up{0, h};
  switch (o) {
    case 2: return {L0, L0, c >= 1 ? Add(L0, {c, h}) : L0, Add(L1, up), L1};
    case 3: return {Add(L0, {0, h / 2}), Add(L0, up), Add(L0, up), Add(L1, up), Add(L1, {0, h / 2})};
    case 4: return {L0, Add(L0, up), c >= 1 ? Add(L0, {c, h}) : L1, L1, L1};
    default: return {L0, Add(L0, up), Add(L0, up), Add(L1, up), L1};
  }
}

int32_t TBeam::SliceWedgeOrientation(const TCTRez& AkCTRez, TUhelKyvu UK) const {
  double Dist = 0, U = 0;
  CP_CTDistAUhelOt(AkCTRez, UK, Dist, U);
  // The start is 1 for WIN or any other position, 2 for WRight, 3 for WOUT and 4 for WLeft. The
  // turn U of the slice then shifts it.
  int32_t o = 1;
  if (Klin) {
    switch (Klin->Pozice) {
      case WOUT: o = 3; break;
      case WLeft: o = 4; break;
      case WRight: o = 2; break;
      default: o = 1; break;
    }
  }
  if (Within(U, kPi / 2)) o += 1;
  else if (Within(U, 3 * kPi / 2)) o -= 1;
  else if (Within(U, kPi)) o += 2;
  else if (o == 1 || o == 3) {
    if (0.01 < U && U < kPi - 0.01) o += 1;
    else if (kPi + 0.01 < U && U < kTwoPi - 0.01) o -= 1;
  } else if (kPi / 2 + 0.01 < U && U < 3 * kPi / 2 - 0.01) {
    o += 2;
  }
  // The result is wrapped into 1..4. For example, WLeft (4) at U = pi/2 gives 5, which wraps to 1.
  if (o > 4) o -= 4;
  if (o < 1) o += 4;
  const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  // In a frontal slice with the gantry at 3pi/2, orientations 1 and 3 change places.
  if (AkCTRez.TypeOfSlice() == frontalni && std::abs(g - 3 * kPi / 2) < 0.01) {
    if (o == 1) o = 3;
    else if (o == 3) o = 1;
  }
  return o;
}

// U must lie more than 0.01 rad inside a quadrant, or the result is 0. The offset is |w * (U -
// r)|, with r taken from the table by wedge position and quadrant. For example, an edge 100 wide
// gives w = -63.66; with WIN at U = pi/4 the result is 50.
int32_t TBeam::SliceWedgeSlopeOffset(const TCTRez& AkCTRez, TUhelKyvu UK, const TCtvericeBoduReal& Lich) const {
  const double w = (Lich[0].X - Lich[1].X) * 2 / kPi;
  double Dist = 0, U = 0;
  CP_CTDistAUhelOt(AkCTRez, UK, Dist, U);
  const double e = 0.01;
  int q = 0;
  if (e < U && U < kPi / 2 - e) q = 1;
  else if (kPi / 2 + e < U && U < kPi - e) q = 2;
  else if (kPi + e < U && U < 3 * kPi / 2 - e) q = 3;
  else if (3 * kPi / 2 + e < U && U < kTwoPi - e) q = 4;
  if (q == 0 || !Klin) return 0;
  static const double r[4][4] = {
      {0, kPi, 3 * kPi / 2, 3 * kPi / 2},       // WIN
      {kPi / 2, kPi / 2, kPi, kTwoPi},          // WOUT
      {0, kPi / 2, 3 * kPi / 2, kTwoPi},        // WLeft
      {kPi / 2, kPi, kPi, 3 * kPi / 2},         // WRight
  };
  int row = 0;
  switch (Klin->Pozice) {
    case WOUT: row = 1; break;
    case WLeft: row = 2; break;
    case WRight: row = 3; break;
    default: row = 0; break;
  }
  const double v = std::abs(w * (U - r[row][q - 1]));
  // A non-finite offset, for example from a vanished edge, is treated as 0.
  return std::isfinite(v) ? Round(v) : 0;
}

// Draws the central axis. It is solid in the beam's own slice and thin dash-dot in other slices. A
// virtual arc segment is dashed whichever slice it is in.
void TBeam::VykresleniCP(const TCTRez& CTR, TDruhVykresleni /*DruhVykresleni: same picture for every kind*/,
                         TXCanvas& Canvas, const TDvojiceBoduReal& BodyCP, int32_t Zarizeni, const TBeam* SelPole,
                         int32_t VirtSegmentKyvu) {
  try {
    if (!Rovnobeznost_CP_CTRez(CTR, Uhel.PocG, Uhel.PocStul)) return;
    RPen pen = FieldPen(*this, Zarizeni, SelPole);
    if (StejnyRez(CTR)) {
      pen.Style = psSolid;
    } else {
      pen.Style = psDashDot;
      pen.Width = 0;
    }
    if (VirtSegmentKyvu >= 0) pen.Style = psDash;
    Canvas.SetPen(pen);
    Line(Canvas, BodyCP[0], BodyCP[1]);
  } catch (const std::exception& e) {
    ReportDrawingFailure("VykresleniCP", e);
  }
}

// Draws the block bars with their dash-dot shadows, the leaf shadows, the field trapezoid and the
// wedge, unless only the axis is asked for. The axis and the label are drawn in both cases, and
// the label is "sgmt. n" with n counted from 1 for a virtual arc segment.
void TBeam::VykresleniPole(const TCTRez& AkCTRez, TDruhVykresleni DruhVykresleni, TXCanvas& Canvas,
                           const TPointR& BodCisla, const TCtvericeBoduReal& Lich, const TPeticeBoduReal& Kln,
                           const TObrazekBlokuPoleX& ObrBlokuPole, const TObrIBX& ObrMLC, int32_t Zarizeni,
                           const TDvojiceBoduReal& BodyCP, bool ZobrazJenCP, const TBeam* SelPole,
                           int32_t VirtSegmentKyvu) {
  try {
    if (!Rovnobeznost_CP_CTRez(AkCTRez, Uhel.PocG, Uhel.PocStul)) return;
    RBrush brush = Canvas.Brush();
    brush.Style = bsClear;
    Canvas.SetBrush(brush);
    RPen pen = FieldPen(*this, Zarizeni, SelPole);
    const TPenStyle s = VirtSegmentKyvu >= 0 ? psDash : psSolid;
    pen.Style = s;
    Canvas.SetPen(pen);
    if (!ZobrazJenCP) {
      brush.Style = bsSolid;
      brush.Color = pen.Color;
      Canvas.SetBrush(brush);
      for (const TObrIBX& block : ObrBlokuPole)
        for (const TLichobeznikBloku& piece : block) {
          // The bar spans the piece's entry edge and the two shading points kBlockBar above it.
          const TPointR bar[4] = {piece.LichIB[0], piece.LichIB[1], piece.SrafIB[1], piece.SrafIB[0]};
          pen.Style = s;
          Canvas.SetPen(pen);
          Canvas.Polygon(bar);
          pen.Style = psDashDot;
          Canvas.SetPen(pen);
          Line(Canvas, piece.LichIB[2], piece.LichIB[0]);
          Line(Canvas, piece.LichIB[1], piece.LichIB[3]);
          pen.Style = s;
          Canvas.SetPen(pen);
          const TPointR outline[4] = {piece.LichIB[0], piece.SrafIB[0], piece.SrafIB[1], piece.LichIB[1]};
          Canvas.Polyline(outline);
        }
      brush.Style = bsClear;
      Canvas.SetBrush(brush);
      if (MLeaf) {
        pen.Style = psDashDot;
        Canvas.SetPen(pen);
        for (const TLichobeznikBloku& piece : ObrMLC) {
          Line(Canvas, piece.LichIB[2], piece.LichIB[0]);
          Line(Canvas, piece.LichIB[1], piece.LichIB[3]);
        }
        pen.Style = s;
        Canvas.SetPen(pen);
      }
      // The trapezoid is drawn as an open polyline, from one exit corner through the entry edge to
      // the other, so the exit edge itself is not drawn.
      const TPointR field[4] = {Lich[2], Lich[0], Lich[1], Lich[3]};
      Canvas.Polyline(field);
      if (Klin) {
        const TPointR wedge[6] = {Lich[0], Kln[0], Kln[1], Kln[2], Kln[3], Kln[4]};
        Canvas.Polyline(wedge);
        const TPointR back[3] = {Kln[0], Kln[4], Lich[1]};
        Canvas.Polyline(back);
      }
    }
    VykresleniCP(AkCTRez, DruhVykresleni, Canvas, BodyCP, Zarizeni, SelPole, VirtSegmentKyvu);
    const QString text = VirtSegmentKyvu == -1 ? QString::number(Cislo)
                                               : QStringLiteral("sgmt. ") + QString::number(VirtSegmentKyvu + 1);
    RFont font = Canvas.Font();  // keeps the canvas's pixels per inch, which the settings do not give
    CommonData->GetFont(IsdPopis, Zarizeni, font);
    // The label takes the colour of the pen VykresleniCP left set, which is the field colour.
    font.Color = Canvas.Pen().Color;
    Canvas.SetFont(font);
    RBrush clear = Canvas.Brush();
    clear.Style = bsClear;
    Canvas.SetBrush(clear);
    Canvas.TextOut(BodCisla, text);
  } catch (const std::exception& e) {
    ReportDrawingFailure("VykresleniPole", e);
  }
}

// Only for arc beams. Frontal slices never show the arrow. Sagittal slices show it only with the
// table at pi/2 or 3pi/2, and transverse slices only with the table at 0 or 2pi. A zero direction
// draws nothing. The arrow runs 30 mm from the entry point along the axis and 30 mm across it to
// the side that SmerKyvu picks. It ends in two 10 mm barbs at 45 degrees.
void TBeam::VykresleniSmeruKyvu(const TCTRez& CTR, TXCanvas& Canvas, const TDvojiceBoduReal& BodyCP,
                                int32_t Zarizeni, const TBeam* SelPole) {
  try {
    if (TechnikaOzareni != KYV) return;
    const double t = Uhel.PocStul;
    auto near = [&](double a) { return std::abs(t - a) < 0.0001; };
    switch (CTR.TypeOfSlice()) {
      case frontalni: return;
      case sagitalni:
        if (!near(kPi / 2) && !near(3 * kPi / 2)) return;
        break;
      case transverzalni:
        if (!near(0) && !near(kTwoPi)) return;
        break;
      default:
        if (!Rovnobeznost_CP_CTRez(CTR, Uhel.PocG, Uhel.PocStul)) return;
        break;
    }
    if (Uhel.SmerKyvu == 0) return;
    const TPointR e = BodyCP[0], c = BodyCP[1];
    const TPointR u = UnitDirection2D(c, e);
    const TPointR v = Uhel.SmerKyvu == -1 ? UnitNormal2D(c, e) : UnitNormal2D(e, c);
    RPen pen = FieldPen(*this, Zarizeni, SelPole);
    pen.Style = StejnyRez(CTR) ? psSolid : psDashDot;
    pen.Width = 3;
    Canvas.SetPen(pen);
    const TPointR A{e.X + 30 * u.X, e.Y + 30 * u.Y};
    const TPointR B{A.X + 30 * v.X, A.Y + 30 * v.Y};
    const TPointR path[3] = {e, A, B};
    Canvas.Polyline(path);
    const TPointR back = UnitDirection2D(B, A);
    const TPointR C{B.X + 10 * back.X, B.Y + 10 * back.Y};
    Line(Canvas, B, RotatePoint2D(-kPi / 4, B, C));
    Line(Canvas, B, RotatePoint2D(kPi / 4, B, C));
  } catch (const std::exception& e) {
    ReportDrawingFailure("VykresleniSmeruKyvu", e);
  }
}

// Draws a cross with 5 mm arms at the entry point stored in BodVstupuCP, turned by the gantry
// angle, on a transparent background.
void TBeam::VykresleniBoduVstupu(TXCanvas& Canvas, const TCTRez& CTR, TUhelKyvu UK) const {
  try {
    Canvas.SetBkMode(BkModeTransparent);
    const TPointR e = Point3DToSlice2D(BodVstupuCP[Index(UK)], CTR);
    const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
    auto at = [&](double dx, double dy) { return RotatePoint2D(g, e, TPointR{e.X + dx, e.Y + dy}); };
    Line(Canvas, at(-5, -5), at(5, 5));
    Line(Canvas, at(-5, 5), at(5, -5));
  } catch (const std::exception& e) {
    ReportDrawingFailure("VykresleniBoduVstupu", e);
  }
}
