// The beam's own part of its beam's-eye view: the scale factors into the picture plane, the
// field corners and cross, and the outline of every leaf.

#include "beam/beam.h"
#include "core/error_output.h"
#include "geometry/points.h"
#include "machines/mlc.h"

#include <algorithm>

namespace {

const TOzrJednotka& UnitFor(const TBeam& b) {
  if (!b.OzrJed_p()) throw EVemraError("The beam has no treatment unit");
  return *b.OzrJed_p();
}

// Source-to-plane distance D gives the four factors; the variables change only all together.
void FactorsFromDistance(const TBeam& b, double D, double& F_pole, double& F_bloky, double& F_print,
                         double& F_bolus, double dist) {
  const double OKr = UnitFor(b).SSDr();
  F_pole = D / OKr;
  F_bloky = D / 1000.0;
  F_print = dist / D;
  F_bolus = D / b.OK_p();
}

// The distance from the source to the picture plane through exit point X, measured from the
// isocentre P: the skin distance for SSD, else the unit's reference distance.
double PlaneDistance(const TBeam& b, const T3DPointR& P, const T3DPointR& X) {
  const double r = b.TechnikaOzareni == SSD ? b.OK_p() : double(UnitFor(b).SSDr());
  return r + P.DistanceFrom(X);
}

TPointR TurnAndScale(double alpha, double f, const TPointR& p) {
  const TPointR q = RotatePoint2D(alpha, TPointR{0, 0}, p);
  return {q.X * f, q.Y * f};
}

// The closed rectangle (x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0) scaled and turned.
ArrayOfRPoints LeafRectangle(double x0, double x1, double y0, double y1, double f, double alpha) {
  ArrayOfRPoints r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (TPointR& p : r) p = RotatePoint2D(alpha, TPointR{0, 0}, TPointR{p.X * f, p.Y * f});
  return r;
}

// Leaf pair i, bank 0 or 1, from the tips of leaves, scaled by f and turned by alpha.
ArrayOfRPoints LeafOutline(const TMLeaf& leaf, const PTMLK& tips, int32_t i, int bank, double f, double alpha) {
  const TMLC& mlc = *leaf.MLC;
  if (size_t(i) >= tips.banks[bank].size()) throw EVemraError("The leaf set holds no leaf pair " + std::to_string(i));
  const double b = leaf.VzdalenostListku(i);
  const double w = mlc.GetSirkaListku(i);
  const double lo = b < 0 ? b : b - w;
  const double hi = b < 0 ? b + w : b;
  const TRectR R = leaf.MaxMLCRect();
  const double p = tips.banks[bank][size_t(i)];
  if (mlc.Axis == OsaX) {
    if (bank == 0) return LeafRectangle(-R.Left, -p, -hi, -lo, f, alpha);
    return LeafRectangle(p, R.Right, -hi, -lo, f, alpha);
  }
  if (bank == 0) return LeafRectangle(lo, hi, R.Bottom, p, f, alpha);
  return LeafRectangle(lo, hi, -p, -R.Top, f, alpha);
}

}  // namespace

void TBeam::ZoomFactors(double& F_pole, double& F_bloky, double& F_print, double& F_bolus, double dist,
                        TUhelKyvu UK) const {
  try {
    const T3DPointR X = GetBodVystupuCP(UK == pocatecni ? 1 : 2);
    FactorsFromDistance(*this, PlaneDistance(*this, BodCP, X), F_pole, F_bloky, F_print, F_bolus, dist);
  } catch (const std::exception& e) {
    ReportError("Unit", "TBeam", "method", "ZoomFactors", e.what());
  }
}

void TBeam::ZoomFactorsSegmentu(int32_t Segment, double& F_pole, double& F_bloky, double& F_print,
                                double& F_bolus, double dist) {
  try {
    UnitFor(*this);
    T3DPointR focus, entry, exit;
    NaplneniBoduCPPoleProSegment(BodCPS, Segment, focus, entry, exit);
    FactorsFromDistance(*this, PlaneDistance(*this, BodCPS, exit), F_pole, F_bloky, F_print, F_bolus, dist);
  } catch (const std::exception& e) {
    ReportError("Unit", "TBeam", "method", "ZoomFactorsSegmentu", e.what());
  }
}

void TBeam::BevFieldPoints(int32_t Segment, double F_pole, int32_t Cross, TPeticeBoduReal& RohPole,
                           TCtvericeBoduReal& Kriz) {
  const TKolimace& k = *SelectLeaves(Segment == -1 ? -1 : Segment).kolimace;
  const double X1 = k.Rozmer.X1, X2 = k.Rozmer.X2, Y1 = k.Rozmer.Y1, Y2 = k.Rozmer.Y2;
  const double a = k.Uhel;
  RohPole = {TPointR{-X1, -Y2}, TPointR{X2, -Y2}, TPointR{X2, Y1}, TPointR{-X1, Y1}, TPointR{-X1, -Y2}};
  if (Cross == 0)
    Kriz = {TPointR{0, 6}, TPointR{0, -6}, TPointR{-6, 0}, TPointR{6, 0}};
  else if (Cross == 1)
    Kriz = {TPointR{0, std::max(Y1 + 30, 0.0)}, TPointR{0, std::min(-Y2 - 30, 0.0)},
            TPointR{std::min(-X1 - 30, 0.0), 0}, TPointR{std::max(X2 + 30, 0.0), 0}};
  else
    Kriz = {TPointR{-300, -300}, TPointR{300, 300}, TPointR{-300, 300}, TPointR{300, -300}};
  for (TPointR& p : RohPole) p = TurnAndScale(a, F_pole, p);
  for (TPointR& p : Kriz) p = TurnAndScale(a, F_pole, p);
}

TObrazekMLCX TBeam::SpoctiLamelyMLC(int32_t NoSeq, double F_pole) {
  TObrazekMLCX result;
  if (!MLeaf) return result;
  if (!MLeaf->MLC) throw EVemraError("The leaf set has no collimator");
  if (!IMRTSequence || IMRTSequence->PocetSeg < 1) NoSeq = -1;
  const LeafSelection s = SelectLeaves(NoSeq);
  const int32_t n = MLeaf->MLC->NumberOfLeafs;
  for (int bank = 0; bank < 2; ++bank) {
    result[size_t(bank)].reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i)
      result[size_t(bank)].push_back(LeafOutline(*MLeaf, *s.leaves, i, bank, F_pole, s.kolimace->Uhel));
  }
  return result;
}

ArrayOfRPoints TBeam::SpoctiListek(int32_t SegNo, double F_Pole, const TPoint& lamela) {
  if (!MLeaf) return {};
  if (!MLeaf->MLC) throw EVemraError("The leaf set has no collimator");
  if (!IMRTSequence || IMRTSequence->PocetSeg < 1) SegNo = -1;
  const LeafSelection s = SelectLeaves(SegNo);
  if (lamela.Y < 0 || lamela.Y >= MLeaf->MLC->NumberOfLeafs)
    throw EVemraError("The collimator has no leaf pair " + std::to_string(lamela.Y));
  return LeafOutline(*MLeaf, *s.leaves, lamela.Y, lamela.X == 1 ? 0 : 1, F_Pole, Kolimace.Uhel);
}
