// Where a slice meets a beam whose central axis runs parallel to it: the slice line against the
// jaw rectangle, the pieces of that line under the blocks and under the leaves, and the axis's
// entry into and exit from the body outline drawn in the slice.

#include "beam/beam.h"
#include "core/error_output.h"
#include "ct/slice.h"
#include "ct/structures.h"
#include "geometry/contour_tests.h"
#include "geometry/points.h"
#include "machines/segment_sequence.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Tolerance for coincident coordinates and for the end range of a crossing parameter.
constexpr double kEq = 1e-14;

bool Near(double a, double b) { return std::abs(a - b) <= kEq; }

double Dist2D(const TPointR& a, const TPointR& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// The slice line: the horizontal line at Dist of the turned cross-section frame.
struct SliceLine {
  TPointR A, B;
  // Only A.X, B.X and the slope of AB enter LineSegmentCrossing. The crossing parameter runs along
  // the other segment alone, so the line acts as unbounded in x and the end at 20000 clips
  // nothing.
  explicit SliceLine(double Dist) : A{0, Dist}, B{20000, Dist} {}
};

TPointR TurnAbout0(double a, const TPointR& p) { return RotatePoint2D(a, TPointR{0, 0}, p); }

// Crossings of the slice line with the edges of a polygon, consecutive duplicates skipped.
ArrayOfRPoints LineCrossings(const SliceLine& line, const ArrayOfRPoints& outline) {
  ArrayOfRPoints out;
  for (size_t k = 0; k + 1 < outline.size(); ++k) {
    TPointR P;
    if (!TBeam::LineSegmentCrossing(line.A, line.B, outline[k], outline[k + 1], P)) continue;
    if (!out.empty() && out.back().X == P.X && out.back().Y == P.Y) continue;
    out.push_back(P);
  }
  return out;
}

// L in front and Rt at the end, sorted by x, trimmed to [L, Rt], flagged by the midpoint test
// against the working outline, and equal neighbours merged.
void PiecesWithin(ArrayOfRPoints& pts, const TPointR& L, const TPointR& Rt, const ArrayOfRPoints& outline,
                  TUvnitrX& flags) {
  pts.insert(pts.begin(), L);
  pts.push_back(Rt);
  // Exchange sort that swaps only on a strictly greater x: equal points keep their order.
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    for (size_t j = i + 1; j < pts.size(); ++j)
      if (pts[i].X > pts[j].X) std::swap(pts[i], pts[j]);
  // Drops points left of the field, and also an extra copy at L when two points sit on L.X.
  while (!pts.empty() && (pts.front().X < L.X || (pts.size() > 2 && pts[0].X == L.X && pts[1].X == L.X)))
    pts.erase(pts.begin());
  // The same trimming at the right end: points beyond Rt, and a duplicate at Rt.X.
  while (!pts.empty() && ((pts.size() > 1 && pts[pts.size() - 1].X == Rt.X && pts[pts.size() - 2].X == Rt.X) ||
                          pts.back().X > Rt.X))
    pts.pop_back();
  // An empty outline gives high = -1, so every piece is flagged outside.
  const int high = int(outline.size()) - 1;
  auto compute = [&] {
    flags.assign(pts.size() > 1 ? pts.size() - 1 : 0, false);
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
      const TPointR mid{(pts[k].X + pts[k + 1].X) / 2, (pts[k].Y + pts[k + 1].Y) / 2};
      flags[k] = high >= 0 && PointInsideContour(outline, high, mid);
    }
  };
  compute();
  // From the second-to-last piece down to the second: a piece flagged as its predecessor loses
  // its first point, so the two become one.
  for (int k = int(flags.size()) - 2; k >= 1; --k)
    if (flags[size_t(k)] == flags[size_t(k - 1)]) pts.erase(pts.begin() + k);
  // Erasing points changes the pieces, so the flags are computed again.
  compute();
}

void RequireFinite(double v, const char* what) {
  if (!std::isfinite(v)) throw std::runtime_error(std::string("The ") + what + " is not finite");
}

}  // namespace

// Treats AB as an unbounded line and CD as a segment, and puts in P the crossing at parameter t
// along CD. t must lie within kEq of [0, 1]. A degenerate CD, two vertical lines, two horizontal
// lines or equal slopes give no crossing.
bool TBeam::LineSegmentCrossing(const TPointR& A, const TPointR& B, const TPointR& C, const TPointR& D, TPointR& P) {
  if (Near(C.X, D.X) && Near(C.Y, D.Y)) return false;
  const bool abVertical = Near(A.X, B.X), cdVertical = Near(C.X, D.X);
  if (abVertical && cdVertical) return false;
  if (Near(A.Y, B.Y) && Near(C.Y, D.Y)) return false;
  // The exact != tests keep the slope divisions off zero denominators. Near-vertical pairs that
  // get past them fall to the den check below.
  if (A.X != B.X && C.X != D.X && Near((A.Y - B.Y) / (A.X - B.X), (C.Y - D.Y) / (C.X - D.X))) return false;
  double t = 0;
  if (abVertical) {
    // Example with A.X = 5, C = (0, 0) and D = (10, 4): t = 0.5 and P = (5, 2).
    t = (A.X - C.X) / (D.X - C.X);
    P = {A.X, C.Y + t * (D.Y - C.Y)};
  } else {
    const double m = (B.Y - A.Y) / (B.X - A.X);
    const double den = (D.X - C.X) * m - (D.Y - C.Y);
    // Parallel beyond the slope test's reach: no crossing rather than a point at infinity.
    if (den == 0) return false;
    // Example with A = (0, 2), B = (10, 2), C = (3, 0) and D = (3, 4): m = 0, den = -4, t = -2 /
    // -4 = 0.5, so P = (3, 2).
    t = ((C.Y - A.Y) - (C.X - A.X) * m) / den;
    P = {C.X + t * (D.X - C.X), C.Y + t * (D.Y - C.Y)};
  }
  return std::isfinite(t) && t >= -kEq && t <= 1 + kEq;
}

// Crosses the axis through VstupB and SmerB with one outline edge. The crossing's parameter s
// along the axis decides the role. s of 1 or more, at or beyond SmerB, is an exit. Anything less,
// including points behind VstupB, is an entry. Both flags stay false for a degenerate axis or when
// there is no crossing.
void TBeam::PrusecikCPUsecka(const TPointR& VstupB, const TPointR& SmerB, const TPointR& U1, const TPointR& U2,
                             TPointR& VstPrs, TPointR& VystPrs, bool& VstPrsNalezen, bool& VystPrsNalezen) {
  VstPrsNalezen = false;
  VystPrsNalezen = false;
  const TPointR& A = VstupB;
  const TPointR& B = SmerB;
  if (Near(A.X, B.X) && Near(A.Y, B.Y)) return;
  TPointR P;
  if (!LineSegmentCrossing(A, B, U1, U2, P)) return;
  double s = 0;
  if (Near(A.X, B.X)) {
    // On a vertical axis the x is taken from SmerB, which differs from VstupB.X by at most kEq.
    P.X = SmerB.X;
    s = (P.Y - A.Y) / (B.Y - A.Y);
  } else {
    s = (P.X - A.X) / (B.X - A.X);
  }
  if (s >= 1) {
    VystPrs = P;
    VystPrsNalezen = true;
  } else {
    VstPrs = P;
    VstPrsNalezen = true;
  }
}

// Finds where the central axis enters and leaves the named outline in this slice. The 2D points go
// to VstupPr and VystupPr, and their 3D points go to the slot for the start or end angle, and to
// BodCP under SSD. PocetPrusec counts every entry and exit found, but it is capped at 1 when there
// is no entry.
void TBeam::PrusecikCPCTRez(const QString& telo, const TCTRez& AktCTRez, const TPointR& VstupB, const TPointR& SmerB,
                            TUhelKyvu UK, TPointR& VstupPr, TPointR& VystupPr, int32_t& PocetPrusec) {
  PocetPrusec = 0;
  const TObrysStruktury* outline = AktCTRez.ZiskejObrysStruktury(telo);
  if (!outline) return;
  std::vector<ArrayOfRPoints> curves;
  const bool imageRect = AktCTRez.TypeOfSlice() == sagitalni || AktCTRez.TypeOfSlice() == frontalni;
  const TRectR R = imageRect ? AktCTRez.GetMMRect() : TRectR{};
  for (int32_t i = 0; i < outline->Krivky.Count(); ++i) {
    const TKrivkaObrysu* k = outline->Krivky.ItemAs<TKrivkaObrysu>(i);
    if (!k) continue;
    if (imageRect)
      curves.push_back({{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}, {R.Left, R.Top}});
    else
      curves.push_back(k->BodyKrivky);
  }
  const int slot = UK == koncovy ? 1 : 0;
  double best = 0;
  int32_t entries = 0, exits = 0;
  for (const ArrayOfRPoints& c : curves) {
    for (size_t k = 0; k + 1 < c.size(); ++k) {
      TPointR X, Y;
      bool in = false, out = false;
      PrusecikCPUsecka(VstupB, SmerB, c[k], c[k + 1], X, Y, in, out);
      if (in) {
        ++entries;
        const double d = Dist2D(SmerB, X);
        // best starts at 0 and only grows, so the entry kept is the one farthest from SmerB. Ties
        // go to the later entry.
        if (best - d <= kEq) {
          VstupPr = X;
          best = d;
          const T3DPointR X3 = SlicePointTo3D(X, AktCTRez);
          if (TechnikaOzareni == SSD) BodCP = X3;
          BodVstupuCP[slot] = X3;
        }
      }
      if (out) {
        ++exits;
        // An exit is taken when it lies no nearer SmerB than the entry chosen so far.
        if (best - Dist2D(SmerB, Y) <= kEq) {
          VystupPr = Y;
          BodVystupuCP[slot] = SlicePointTo3D(Y, AktCTRez);
        }
      }
    }
  }
  PocetPrusec = entries + exits;
  // For example, 0 entries and 2 exits give a PocetPrusec of 1.
  if (entries == 0 && PocetPrusec > 1) PocetPrusec = 1;
}

// Crosses the slice line with the jaw rectangle, which runs x from -x1 to x2 and y from -y2 to y1
// and is turned by UhOt. It keeps the two crossings farthest apart, and the edge number of each: 1
// is the y1 edge, 2 the x2 edge, 3 the -y2 edge and 4 the -x1 edge. The outputs are untouched when
// the axis is not parallel to the slice.
void TBeam::PrusecPoleCTRez(const TCTRez& AkCTRez, double x1, double x2, double y1, double y2, TUhelKyvu UK,
                            int32_t& PocetPrusec, TDvojiceBoduReal& Prusecik, TCisloHrany& CisHrany) const {
  PocetPrusec = 0;
  const double g = UK == koncovy ? Uhel.KoncG : Uhel.PocG;
  if (!Rovnobeznost_CP_CTRez(AkCTRez, g, Uhel.PocStul)) return;
  double Dist = 0, UhOt = 0;
  CP_CTDistAUhelOt(AkCTRez, UK, Dist, UhOt);
  TPointR corner[5] = {{-x1, y1}, {x2, y1}, {x2, -y2}, {-x1, -y2}, {-x1, y1}};
  for (TPointR& c : corner) c = TurnAbout0(UhOt, c);
  const SliceLine line(Dist);
  int32_t count = 0;
  for (uint8_t j = 1; j <= 4; ++j) {
    TPointR Q;
    if (!LineSegmentCrossing(line.A, line.B, corner[j - 1], corner[j], Q)) continue;
    // A corner met by two edges gives the same point twice, and the copy is skipped. Only the
    // first stored point is checked.
    if (count > 0 && Q.X == Prusecik[0].X && Q.Y == Prusecik[0].Y) continue;
    if (count == 0) {
      Prusecik[0] = Q;
      CisHrany[0] = j;
    } else if (count == 1) {
      Prusecik[1] = Q;
      CisHrany[1] = j;
    } else {
      const TPointR &P0 = Prusecik[0], &P1 = Prusecik[1];
      // A further crossing counts only if it lies farther from the first point than the second
      // point does. It then replaces whichever stored point is nearer to it.
      if (!(Dist2D(P0, P1) < Dist2D(P0, Q))) continue;
      if (Dist2D(P1, Q) <= Dist2D(P0, Q)) {
        Prusecik[1] = Q;
        CisHrany[1] = j;
      } else {
        Prusecik[0] = Q;
        CisHrany[0] = j;
      }
    }
    ++count;
  }
  PocetPrusec = count;
}

// For each block, finds the pieces of the field's entry crossing that lie under the block outline,
// scaled to the entry. The result has one slot per block. A missing block or an empty outline
// leaves its slot empty. After an error the slots already filled are kept and the failure is
// reported.
void TBeam::PrusecikBlokyCTRez(const TCTRez& AkCTRez, const TDvojiceBoduReal& PrusPole, TUhelKyvu UK,
                               D2ArrayOfRPoints& PrusecBloku, TInsideX& Inside) const {
  PrusecBloku.clear();
  Inside.clear();
  if (!Blocks) return;
  try {
    const int32_t n = Blocks->PocetBloku();
    PrusecBloku.assign(size_t(n), {});
    Inside.assign(size_t(n), {});
    double Dist = 0, UhOt = 0;
    CP_CTDistAUhelOt(AkCTRez, UK, Dist, UhOt);
    const bool swap = PrusPole[0].X - PrusPole[1].X > kEq;
    // The field ends are ordered by x, so the pieces always run from left to right.
    const TPointR L = swap ? PrusPole[1] : PrusPole[0], Rt = swap ? PrusPole[0] : PrusPole[1];
    const double F = ZmenseniBlockuNaVstupu(AkCTRez, UK);
    RequireFinite(F, "block factor at the entry");
    RequireFinite(Dist, "slice distance from the axis");
    const SliceLine line(Dist);
    for (int32_t i = 0; i < n; ++i) {
      const TBlok* blok = Blocks->GetBlok(i);
      if (!blok || blok->Hranice.empty()) continue;
      ArrayOfRPoints work;
      work.reserve(blok->Hranice.size());
      for (const TPointR& v : blok->Hranice) {
        const TPointR t = TurnAbout0(UhOt, v);
        work.push_back({t.X * F, t.Y * F});
      }
      ArrayOfRPoints pts = LineCrossings(line, work);
      // A negative block that the line misses, or only touches, is taken over the whole field. The
      // flip below then marks where it shields.
      if (blok->Negativ && pts.size() < 2) pts = {L, Rt};
      TUvnitrX flags;
      PiecesWithin(pts, L, Rt, work, flags);
      // A negative block shields outside its outline, so the inside flags are inverted.
      if (blok->Negativ) flags.flip();
      PrusecBloku[size_t(i)] = std::move(pts);
      Inside[size_t(i)] = std::move(flags);
    }
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "procedure", "PrusecikBlokyCTRez", e.what());
  }
}

// As for blocks, but for the leaf aperture: the last segment's aperture at the end angle of a
// sequence, and otherwise the aperture for -1. It is scaled by the jaw factor at the entry. Both
// outputs are cleared on error.
void TBeam::PrusecikMLCCTRez(const TCTRez& AkCTRez, const TDvojiceBoduReal& PrusPole, TUhelKyvu UK,
                             ArrayOfRPoints& PrusecMLC, TUvnitrX& Inside) {
  PrusecMLC.clear();
  Inside.clear();
  if (!MLeaf) return;
  try {
    const bool last = UK == koncovy && IMRTSequence && IMRTSequence->PocetSeg > 0;
    double area = 0;
    const ArrayOfRPoints aperture = ObrysMLC_IMRT(false, last ? IMRTSequence->PocetSeg - 1 : -1, area);
    double Dist = 0, UhOt = 0;
    CP_CTDistAUhelOt(AkCTRez, UK, Dist, UhOt);
    const bool swap = PrusPole[0].X - PrusPole[1].X > kEq;
    const TPointR L = swap ? PrusPole[1] : PrusPole[0], Rt = swap ? PrusPole[0] : PrusPole[1];
    const double F = ZmenseniPoleNaVstupu(AkCTRez, UK);
    RequireFinite(F, "jaw factor at the entry");
    RequireFinite(Dist, "slice distance from the axis");
    ArrayOfRPoints work;
    work.reserve(aperture.size());
    for (const TPointR& v : aperture) {
      const TPointR t = TurnAbout0(UhOt, v);
      work.push_back({t.X * F, t.Y * F});
    }
    ArrayOfRPoints pts = LineCrossings(SliceLine(Dist), work);
    // Fewer than two crossings make the whole field one piece.
    if (pts.size() < 2) pts = {L, Rt};
    TUvnitrX flags;
    PiecesWithin(pts, L, Rt, work, flags);
    // Leaves shield outside the aperture, so the flags are inverted and mark the shielded pieces.
    flags.flip();
    PrusecMLC = std::move(pts);
    Inside = std::move(flags);
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "procedure", "PrusecikMLCCTRez", e.what());
    PrusecMLC.clear();
    Inside.clear();
  }
}
