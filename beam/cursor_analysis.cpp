// What part of a beam lies under the mouse, and which cursor the view shows: in a slice view the
// displayed entry point, the central point or a side edge of the field; in the beam's-eye view the
// field centre, a jaw edge or a leaf. These routines only report; moving what was grabbed is the
// editing routines' and the view's work.

#include "beam/beam.h"
#include "beam/slice_helpers.h"
#include "ct/slice.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"
#include "machines/mlc.h"
#include "machines/segment_sequence.h"

#include <cmath>
#include <numbers>

namespace {

using slice_helpers::kPi;
using slice_helpers::kTwoPi;

// Plain Euclidean distance in the slice plane, compared against the grab tolerance.
double Distance(const TPointR& a, const TPointR& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// Such beams have a field set by the applicator, so their edges are never offered for grabbing.
bool ElectronsWithApplicator(const TBeam& b) {
  return b.OzrJed_p() && b.OzrJed_p()->Zareni == elektrony && b.Aplikator_p();
}

}  // namespace

TCursor TBeam::AnalyzaPolohyKursoru(const TCTRez& CTR, const TCtvericeBoduReal& ZB, const TPointR& MousePoint,
                                    bool& KursorNaVstupu, TUhelKyvu& UhK, bool& KursorVIsocentru,
                                    bool& KursorNaHranePole, uint8_t& hrana) const {
  // All hit flags are cleared first, so a caller can trust them even on the early crDefault
  // return.
  KursorNaVstupu = false;
  KursorVIsocentru = false;
  KursorNaHranePole = false;
  // Nothing can be grabbed unless the slice is parallel to the central axis at the start gantry
  // angle or, for KYV, at the end angle.
  const bool parallel = Rovnobeznost_CP_CTRez(CTR, Uhel.PocG, Uhel.PocStul) ||
                        (TechnikaOzareni == KYV && Rovnobeznost_CP_CTRez(CTR, Uhel.KoncG, Uhel.PocStul));
  if (!parallel) return crDefault;
  // Tests run in a fixed order, entry point, then isocentre, then field edge, and the first hit
  // wins; the tolerance is 10 in the slice's coordinates.
  TCursor c = CursorAtEntryPoint(CTR, 10, MousePoint, KursorNaVstupu, UhK);
  if (KursorNaVstupu) return c;
  c = CursorAtIsocentre(CTR, 10, MousePoint, KursorVIsocentru);
  if (KursorVIsocentru) return c;
  double Dist = 0, UhOt = 0;
  CP_CTDistAUhelOt(CTR, pocatecni, Dist, UhOt);
  const std::optional<TTypPlanu> type = PlanType();
  // Within 0.1 rad of any 45-degree diagonal an edge cannot be assigned to one side, so edges are
  // then not grabbed.
  const bool nearDiagonal = std::abs(UhOt - kPi / 4) <= 0.1 || std::abs(UhOt - 3 * kPi / 4) <= 0.1 ||
                            std::abs(UhOt - 5 * kPi / 4) <= 0.1 || std::abs(UhOt - 7 * kPi / 4) <= 0.1;
  // Field edges of leaf-shaped beams and of dynamic arcs are never grabbed in a slice.
  if (!MLeaf && !(type && *type == _ArcDynamic) && !nearDiagonal)
    return CursorAtFieldEdge(10, UhOt, ZB, MousePoint, KursorNaHranePole, hrana);
  return crDefault;
}

TCursor TBeam::CursorAtEntryPoint(const TCTRez& CTR, int32_t d, const TPointR& MousePoint, bool& hit,
                                  TUhelKyvu& UhK) const {
  hit = false;
  // KYV beams never offer their entry point.
  if (TechnikaOzareni == KYV) return crDefault;
  const double t = Uhel.PocStul;
  auto near = [&](double a) { return std::abs(t - a) < 0.1; };
  // A transverse slice accepts the entry point only with the couch within 0.1 rad of 0 or 2π, a
  // sagittal one only near π/2 or 3π/2; other slice types are not filtered.
  if (CTR.TypeOfSlice() == transverzalni && !near(0) && !near(kTwoPi)) return crDefault;
  if (CTR.TypeOfSlice() == sagitalni && !near(kPi / 2) && !near(3 * kPi / 2)) return crDefault;
  if (Distance(MousePoint, Point3DToSlice2D(BodVstupuCPU[0], CTR)) < d) {
    hit = true;
    // UhK is written only on a hit; otherwise the caller's value is kept.
    UhK = pocatecni;
    return crSizeAll;
  }
  return crDefault;
}

TCursor TBeam::CursorAtIsocentre(const TCTRez& CTR, int32_t d, const TPointR& MousePoint, bool& hit) const {
  hit = Distance(MousePoint, Point3DToSlice2D(BodCPS, CTR)) < d;
  return hit ? crSizeAll : crDefault;
}

TCursor TBeam::CursorAtFieldEdge(int32_t d, double UhOt, const TCtvericeBoduReal& ZB, const TPointR& MousePoint,
                                 bool& KursorNaHranePole, uint8_t& hrana) const {
  KursorNaHranePole = false;
  if (ElectronsWithApplicator(*this)) return crDefault;
  // For UhOt in (π/4, 5π/4] the slice shows the field turned, so the two edge numbers swap below.
  const bool turned = kPi / 4 < UhOt && UhOt <= 5 * kPi / 4;
  bool hit = false;
  TCursor c = CursorAtEdgeBand(ZB[0], ZB[2], MousePoint, d, hit);
  if (hit) {
    KursorNaHranePole = true;
    hrana = turned ? 2 : 1;
    return c;
  }
  // When this second band also misses, its crDefault is returned.
  c = CursorAtEdgeBand(ZB[1], ZB[3], MousePoint, d, hit);
  if (hit) {
    KursorNaHranePole = true;
    hrana = turned ? 1 : 2;
  }
  return c;
}

TCursor TBeam::CursorAtEdgeBand(const TPointR& P0, const TPointR& P1, const TPointR& MousePoint, double d,
                                bool& hit) {
  double phi = 0;
  if (P0.X == P1.X) {
    // atan cannot give a vertical direction, so it is chosen from which way P1 lies.
    phi = P1.Y <= P0.Y ? 3 * kPi / 2 : kPi / 2;
  } else {
    phi = std::atan((P1.Y - P0.Y) / (P1.X - P0.X));
    // atan gives a value in (-π/2, π/2); lifting the negative part keeps phi in [0, 2π), which is
    // the range the cursor tests below use.
    if (phi < 0) phi += kTwoPi;
  }
  // P1 and the mouse are turned about P0 by phi, and the band is built as ±d in y around P0 and
  // the turned P1.
  const TPointR P1r = RotatePoint2D(phi, P0, P1), M = RotatePoint2D(phi, P0, MousePoint);
  const ArrayOfRPoints band = {
      {P0.X, P0.Y + d}, {P1r.X, P1r.Y + d}, {P1r.X, P1r.Y - d}, {P0.X, P1r.Y - d}, {P0.X, P0.Y + d}};
  hit = PointInsideContour(band, int(band.size()) - 1, M);
  if (!hit) return crDefault;
  // phi within π/8 of π/4 gives the NW-SE arrows, near 7π/4 the NE-SW ones, near vertical the W-E
  // ones, and otherwise N-S; a horizontal edge (phi 0) gives crSizeNS.
  if (std::abs(phi - kPi / 4) <= kPi / 8) return crSizeNWSE;
  if (std::abs(phi - 7 * kPi / 4) < kPi / 8) return crSizeNESW;
  if (std::abs(phi - kPi / 2) <= kPi / 8 || std::abs(phi - 3 * kPi / 2) <= kPi / 8) return crSizeWE;
  return crSizeNS;
}

TCursor TBeam::CursorAtBevCentre(double d, const TPointR& MousePoint, bool& hit) {
  // The BEV origin is the field centre, so the hit test is a circle of radius d around it.
  hit = std::hypot(MousePoint.X, MousePoint.Y) < d;
  return hit ? crSizeAll : crDefault;
}

TCursor TBeam::CursorAtBevFieldEdge(bool MLCMod, double d, double /*F_pole: the corners come scaled*/,
                                    const TPeticeBoduReal& RohPole, const TPointR& MousePoint,
                                    bool& KursorNaHranePole, TPointR& hrana) const {
  KursorNaHranePole = false;
  hrana = {0, 0};
  const std::optional<TTypPlanu> type = PlanType();
  // Segment-based plans and electron applicators give no edge; the cursor is still taken from
  // BevEdgeCursor with the edge left at (0, 0).
  if ((type && (*type == _IMRT || *type == _IMAT)) || ElectronsWithApplicator(*this)) return BevEdgeCursor(hrana);
  // Turning back by the collimator angle makes the field rectangle axis-aligned, so the bands
  // become simple rectangles.
  const double a = -Kolimace.Uhel;
  TPointR c[4];
  for (int i = 0; i < 4; ++i) c[i] = RotatePoint2D(a, TPointR{0, 0}, RohPole[size_t(i)]);
  const TPointR M = RotatePoint2D(a, TPointR{0, 0}, MousePoint);
  auto rect = [&](double s) {
    // s = +1: the inner rectangle, -1: the outer one.
    const double e = s * d;
    // The ±e offsets assume corner 0 at low x and low y, corner 1 at high x and low y, corner 2 at
    // high x and high y, and corner 3 at low x and high y.
    ArrayOfRPoints r = {{c[0].X + e, c[0].Y + e}, {c[1].X - e, c[1].Y + e}, {c[2].X - e, c[2].Y - e},
                        {c[3].X + e, c[3].Y - e}};
    r.push_back(r[0]);
    return r;
  };
  const ArrayOfRPoints inner = rect(1), outer = rect(-1);
  if (PointInsideContour(outer, 4, M) && !PointInsideContour(inner, 4, M)) {
    KursorNaHranePole = true;
    // In the band, X becomes 1 on the low-x side and 2 on the high-x side, and Y becomes 2 on the
    // low-y side and 1 on the high-y side; near a corner both are set.
    if (outer[0].X <= M.X && M.X <= inner[0].X) hrana.X = 1;
    else if (inner[1].X <= M.X && M.X <= outer[1].X) hrana.X = 2;
    if (outer[1].Y <= M.Y && M.Y <= inner[1].Y) hrana.Y = 2;
    else if (inner[3].Y <= M.Y && M.Y <= outer[3].Y) hrana.Y = 1;
  } else if (MLCMod && MLeaf) {
    // In MLC mode any point within d of a side line counts, even outside the rectangle's band, and
    // the first side in this table order wins.
    const TPointR lines[4][2] = {{c[0], c[1]}, {c[2], c[3]}, {c[3], c[0]}, {c[1], c[2]}};
    const TPointR codes[4] = {{1, 0}, {2, 0}, {0, 1}, {0, 2}};
    for (int i = 0; i < 4; ++i)
      if (DistancePointToLine(M, lines[i][0], lines[i][1]) < d) {
        KursorNaHranePole = true;
        hrana = codes[i];
        break;
      }
  }
  return BevEdgeCursor(hrana);
}

TCursor TBeam::BevEdgeCursor(const TPointR& hrana) const {
  int base = 0;
  const int x = int(hrana.X), y = int(hrana.Y);
  // Before turning, an X-only edge has angle 0, a Y-only edge 90 and a corner 45 or 135 degrees,
  // depending on which two sides meet.
  if (x == 0 && y > 0) base = 90;
  else if ((x == 1 && y == 2) || (x == 2 && y == 1)) base = 45;
  else if ((x == 1 && y == 1) || (x == 2 && y == 2)) base = 135;
  double k = -Kolimace.Uhel;
  if (k < 0) k += kTwoPi;
  else if (k > kTwoPi) k -= kTwoPi;
  k = k * 180 / kPi;
  // Each sector also matches the angle 180 degrees on, because a two-headed cursor reads the same
  // both ways.
  auto in = [&](double lo, double hi) { return (lo <= k && k < hi) || (lo + 180 <= k && k < hi + 180); };
  if (in(23, 68)) base += 45;
  else if (in(68, 113)) base += 90;
  else if (in(113, 158)) base += 135;
  // Angles wrap modulo 180: for a Y edge at a collimator angle of -90 degrees, k is 90, base
  // becomes 180, wraps to 0, and the cursor is W-E.
  if (base > 135) base -= 180;
  switch (base) {
    case 45: return crSizeNWSE;
    case 90: return crSizeNS;
    case 135: return crSizeNESW;
    default: return crSizeWE;
  }
}

TCursor TBeam::CursorAtMLCBev(int32_t SegNo, double F_pole, double /*d: not used*/, const TPointR& MousePoint,
                              bool& CAMLC, TPoint& lamela) const {
  if (!MLeaf || !MLeaf->MLC) return crDefault;
  const TMLC& mlc = *MLeaf->MLC;
  if (!IMRTSequence || IMRTSequence->PocetSeg <= 0) SegNo = -1;
  // A segment the sequence does not hold has no leaves to grab.
  if (SegNo >= 0 && (SegNo >= IMRTSequence->PocetSeg || size_t(SegNo) >= IMRTSequence->TMLK.size() ||
                     size_t(SegNo) >= IMRTSequence->Kolimace.size()))
    return crDefault;
  const PTMLK& leaves = SegNo >= 0 ? IMRTSequence->TMLK[size_t(SegNo)] : MLeaf->TMLK;
  const TKolimace& kol = SegNo >= 0 ? IMRTSequence->Kolimace[size_t(SegNo)] : Kolimace;
  CAMLC = false;
  // The carriage's reach widens each leaf's travel band on both ends.
  const double r = mlc.VozikMLC ? mlc.VozikMLC->MaxPos : 0.0;
  if (F_pole == 0 || !std::isfinite(F_pole)) return crDefault;
  TPointR M = RotatePoint2D(-kol.Uhel, TPointR{0, 0}, MousePoint);
  // Undoes the picture's collimator turn and scale and flips y, so M is in the leaves' own
  // millimetre frame.
  M = {M.X / F_pole, -M.Y / F_pole};
  const bool osaX = mlc.Axis == OsaX;
  const double j1 = osaX ? kol.Rozmer.Y1 : kol.Rozmer.X1, j2 = osaX ? kol.Rozmer.Y2 : kol.Rozmer.X2;
  const int32_t n = std::min<int32_t>(mlc.NumberOfLeafs, mlc.PocetL_p());
  for (int32_t i = 0; i < n && !CAMLC; ++i) {
    if (size_t(i) >= leaves.banks[0].size() || size_t(i) >= leaves.banks[1].size()) break;
    const double e = MLeaf->VzdalenostListku(i), w = mlc.GetSirkaListku(i), lim = mlc.GetLimityListku(i).X;
    const double A = leaves.banks[0][size_t(i)], B = leaves.banks[1][size_t(i)];
    if (osaX) {
      // A row spans (e, e + w) when e is negative and (e - w, e) when positive, and counts only
      // where it reaches inside the jaws across the leaves.
      const bool band = (e < 0 && e < M.Y && M.Y < e + w && -j1 < e + w) || (e > 0 && e - w < M.Y && M.Y < e && e - w < j2);
      if (band && -lim - r <= M.X && M.X <= lim + r) {
        CAMLC = true;
        lamela.Y = i;
        // With closed leaves (-A within 0.01 of B) the side of the meeting point picks the bank;
        // otherwise the nearer leaf tip does, B for bank 2 and -A for bank 1.
        if (std::abs(-A - B) <= 0.01) lamela.X = M.X >= -A ? 2 : 1;
        else lamela.X = std::abs(M.X - B) <= std::abs(M.X + A) ? 2 : 1;
      }
    } else {
      const bool band = (e < 0 && e < M.X && M.X < e + w && e < -j1) || (e > 0 && e - w < M.X && M.X < e && j2 < e);
      if (!band) continue;
      // Along y, bank 2 is grabbed between the travel end and -A on the negative side, and bank 1
      // between B and the travel end on the positive side.
      if (-lim - r <= M.Y && M.Y <= -A) {
        lamela = {2, i};
        CAMLC = true;
      } else if (B <= M.Y && M.Y <= lim + r) {
        lamela = {1, i};
        CAMLC = true;
      }
    }
  }
  return CAMLC ? crLeaf : crDefault;
}
