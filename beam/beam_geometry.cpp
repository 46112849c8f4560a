// The beam's geometry from its angles and central point: the direction towards the source, the
// focus points, the isocentre, the entry and exit points of the central axis through the body
// model, the checks that bring angles and wedge into what the machine allows, and the split of
// arcs into partial beams.

#include "beam/beam.h"
#include "beammodel/photon_model.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "ct/body_model.h"
#include "geometry/points.h"
#include "machines/treatment_machine.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Works out where the beam's central axis lies from the gantry and table angles and the central
// point BodCPS. The body model gives the entry and exit points, and these yield the isocentre
// BodCP, the distances OK and OS, and the focus points. NaplneniBoduCPPoleObecne must run before
// VypocetOhniska and VypocetIsocentraZBoduCPS, because both read BodCP, BodVstupuCP[0] and OK. The
// helpers throw EVemraError when the unit, machine, plan or body model is missing; some methods
// catch and report it, others let it propagate to the caller.
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 2 * std::numbers::pi;

// The direction from SmerKeZdroji has length 1, so d is a distance along the axis.
T3DPointR Along(const T3DPointR& P, double d, const T3DPointR& dir) {
  return {P.x + d * dir.x, P.y + d * dir.y, P.z + d * dir.z};
}

TOzrJednotka& UnitOf(const TBeam& b) {
  if (!b.OzrJed) throw EVemraError("The beam has no treatment unit");
  return *b.OzrJed;
}

TXOzarovac& MachineOf(const TBeam& b) {
  TOzrJednotka& u = UnitOf(b);
  if (!u.Ozr()) throw EVemraError("The treatment unit has no machine");
  return *u.Ozr();
}

TModelTela& BodyModelOf(const TBeam& b) {
  if (!b.Owner) throw EVemraError("The beam has no plan");
  TModelTela* m = b.StudyBodyModel();
  if (!m) throw EVemraError("The plan's study has no body model");
  return *m;
}

bool IsocentricTechnique(TTechnikaOzareni t) { return t == SAD || t == KYV; }

}  // namespace

// cos(2π−S) equals cos S and sin(2π−S) equals −sin S, so the vector has unit length; for example
// G=0 gives (0,1,0) and G=π/2, S=0 gives (1,0,0).
T3DPointR TBeam::SmerKeZdroji(double G, double S) {
  const double t = kTwoPi - S;
  return {std::sin(G) * std::cos(t), std::cos(G), std::sin(G) * std::sin(t)};
}

// Any index above 2 is stored in the second slot.
void TBeam::SetVstupuCPU(int32_t i, const T3DPointR& P) { BodVstupuCPU[i > 2 ? 1 : Slot(i)] = P; }

void TBeam::SetTypPole(TTvar TvarPole, TTechnikaOzareni Technika) {
  Tvar = TvarPole;
  TechnikaOzareni = Technika;
}

// Gives infinity when there is no machine; under Norma 1 a table angle of 30° reads 330°, and 0°
// becomes 360° and then wraps back to 0°.
double TBeam::GetStulDegNorm() const {
  if (!OzrJed || !OzrJed->Ozr()) return std::numeric_limits<double>::infinity();
  double x = Uhel.PocStul * kRadToDeg;
  if (OzrJed->Ozr()->Norma == 1) x = 360 - x;
  if (x >= 360) x -= 360;
  return x;
}

void TBeam::KontrolaUhluKolimatoru() {
  const TXOzarovac& m = MachineOf(*this);
  double d = Kolimace.Uhel * kRadToDeg;
  // Whole degrees come back from radians a few 1e-14 off; without snapping, an angle standing
  // exactly on a limit (96 degrees, 249 degrees) would fall outside and beep on every check.
  if (std::fabs(d - std::nearbyint(d)) < 1e-9) d = std::nearbyint(d);
  if (m.KolimatorVMezich(d)) return;
  Desktop().Beep();
  // Sets the angle to whichever limit lies nearer: with limits 96 and 249, an angle of 100 is 4
  // from 96 and 149 from 249, so it becomes 96.
  const double limit = std::fabs(m.Kolimator.Y - d) > std::fabs(m.Kolimator.X - d) ? m.Kolimator.X : m.Kolimator.Y;
  setUhelKol_p(limit * kDegToRad);
}

void TBeam::KontrolaKlinu() {
  if (!Klin) return;
  // Without a photon model there is nothing to check the wedge against: it stays.
  const auto* model = dynamic_cast<const TModelzareniX*>(UnitOf(*this).ModelSvazku_p());
  // A wedge code the photon model does not list removes the wedge altogether.
  if (model && !model->KlKonf(Klin->Kod)) {
    Klin.reset();
    return;
  }
  // Brings the position into line with the wedge's number of positions: a single-position wedge
  // takes its orientation, a two-position wedge maps IN/OUT onto Left/Right (or back) to match its
  // orientation axis, and four positions need no change.
  switch (Klin->PocetPozic) {
    case Jedna:
      Klin->Pozice = Klin->OrientaceZ;
      break;
    case Dve:
      if (Klin->OrientaceZ == WLeft || Klin->OrientaceZ == WRight) {
        if (Klin->Pozice == WIN) Klin->Pozice = WLeft;
        else if (Klin->Pozice == WOUT) Klin->Pozice = WRight;
      } else {
        if (Klin->Pozice == WLeft) Klin->Pozice = WIN;
        else if (Klin->Pozice == WRight) Klin->Pozice = WOUT;
      }
      break;
    case Ctyri:
      break;
  }
}

void TBeam::ZarovnaniUhluGantryAStolu() {
  // Rounds to whole degrees; only the gantry angles are wrapped, by one turn, so −1° becomes 359°
  // while table angles keep their sign.
  auto whole = [](double a) { return Round(a * kRadToDeg) * kDegToRad; };
  auto wrap = [](double a) {
    if (a < 0) return a + kTwoPi;
    if (a > kTwoPi) return a - kTwoPi;
    return a;
  };
  Uhel.PocG = wrap(whole(Uhel.PocG));
  Uhel.KoncG = wrap(whole(Uhel.KoncG));
  Uhel.PocStul = whole(Uhel.PocStul);
  Uhel.KoncStul = whole(Uhel.KoncStul);
}

T3DPointR TBeam::AxisPointFromCPS(double G, double S, double d) const { return Along(BodCPS, d, SmerKeZdroji(G, S)); }

T3DPointR TBeam::VypocetOhniska(double UhelG, double UhelS) const {
  const T3DPointR dir = SmerKeZdroji(UhelG, UhelS);
  // Isocentric techniques put the focus at SAD from the isocentre; otherwise it sits at OK from
  // the entry point.
  if (IsocentricTechnique(TechnikaOzareni)) return Along(BodCP, UnitOf(*this).SAD_p(), dir);
  return Along(BodVstupuCP[0], OK, dir);
}

T3DPointR TBeam::BodIsocentraProSimulator() const {
  return IsocentricTechnique(TechnikaOzareni) ? BodCP : BodVstupuCP[0];
}

T3DPointR TBeam::VypocetIsocentraZBoduCPS(double UhelG, double UhelS) const {
  if (IsocentricTechnique(TechnikaOzareni)) return BodCP;
  // An SSD beam at the machine's nominal SSD has its isocentre at BodCP; otherwise the point lies
  // OK−FAD from the entry point towards the source.
  if (TechnikaOzareni == SSD && OK == double(UnitOf(*this).SSDr())) return BodCP;
  return Along(BodVstupuCP[0], OK - MachineOf(*this).FAD, SmerKeZdroji(UhelG, UhelS));
}

void TBeam::NaplneniBoduCPPoleObecne(const T3DPointR& CPoint, int32_t Varianta) {
  try {
    const TModelTela& model = BodyModelOf(*this);
    const double R = UnitOf(*this).SSDr();
    BodCPS = CPoint;
    // P lies SSDr from the central point towards the source, and the body model searches the
    // segment between them for the skin.
    const T3DPointR P = AxisPointFromCPS(Uhel.PocG, Uhel.PocStul, R);
    BodVstupuCP[0] = model.BodVstupu(BodCPS, P, 0);
    BodVystupuCP[0] = model.BodVystupu(BodCPS, P);
    // The end of an arc uses the end gantry angle but the start table angle.
    if (TechnikaOzareni == KYV) {
      const T3DPointR P2 = AxisPointFromCPS(Uhel.KoncG, Uhel.PocStul, R);
      BodVstupuCP[1] = model.BodVstupu(BodCPS, P2, 0);
      BodVystupuCP[1] = model.BodVystupu(BodCPS, P2);
    }
    // Both slots are copied, including the second one when the technique is not KYV.
    if (Varianta == 1) {
      BodVstupuCPU[0] = BodVstupuCP[0];
      BodVstupuCPU[1] = BodVstupuCP[1];
    }
    if (IsocentricTechnique(TechnikaOzareni)) {
      BodCP = BodCPS;
      // For example, R=1000 and an isocentre depth of 80 give OK=920; a non-positive OK throws,
      // which is reported here and leaves the fields assigned so far in place.
      OK = R - BodVstupuCP[0].DistanceFrom(BodCP);
      if (!(OK > 0)) throw EVemraError("Calculation OK<0 !");
      OS = OK + BodVstupuCP[0].DistanceFrom(BodVystupuCP[0]);
    } else if (TechnikaOzareni == SSD) {
      BodCP = BodVstupuCP[0];
      OS = OK + BodVstupuCP[0].DistanceFrom(BodVystupuCP[0]);
    }
    // A central point on the skin would put the isocentre on the surface: it goes to the middle.
    if (BodCPS.DistanceFrom(BodVstupuCP[0]) < 1.0) {
      BodCPS = {(BodVstupuCP[0].x + BodVystupuCP[0].x) / 2, (BodVstupuCP[0].y + BodVystupuCP[0].y) / 2,
                (BodVstupuCP[0].z + BodVystupuCP[0].z) / 2};
    }
    // Both focus points use the start table angle.
    Focus[0] = VypocetOhniska(Uhel.PocG, Uhel.PocStul);
    Focus[1] = VypocetOhniska(Uhel.KoncG, Uhel.PocStul);
    // The slice coordinate comes from CPoint, not from a BodCPS that was moved to the midpoint.
    Rez.Rovina = transverzalni;
    Rez.Souradnice = CPoint.z;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "procedure", "NaplneniBoduCPPoleObecne", e.what());
  }
}

// Repeats the entry and exit search without the catch, so errors reach the caller, and it always
// copies both entry slots.
void TBeam::NastavBodVstupu_Vystupu() {
  const TModelTela& model = BodyModelOf(*this);
  const double R = UnitOf(*this).SSDr();
  const T3DPointR P = AxisPointFromCPS(Uhel.PocG, Uhel.PocStul, R);
  BodVstupuCP[0] = model.BodVstupu(BodCPS, P, 0);
  BodVystupuCP[0] = model.BodVystupu(BodCPS, P);
  if (TechnikaOzareni == KYV) {
    const T3DPointR P2 = AxisPointFromCPS(Uhel.KoncG, Uhel.PocStul, R);
    BodVstupuCP[1] = model.BodVstupu(BodCPS, P2, 0);
    BodVystupuCP[1] = model.BodVystupu(BodCPS, P2);
  }
  BodVstupuCPU[0] = BodVstupuCP[0];
  BodVstupuCPU[1] = BodVstupuCP[1];
}

void TBeam::NaplneniBoduCPPoleProSegment(const T3DPointR& CPoint, int32_t Segment, T3DPointR& FocusOut,
                                         T3DPointR& BodVstupu, T3DPointR& BodVystupu) {
  try {
    const TModelTela& model = BodyModelOf(*this);
    const double R = UnitOf(*this).SSDr();
    double g = Uhel.PocG;
    // A negative segment from SelectLeaves keeps the start gantry angle.
    if (IMRTSequence && IMRTSequence->PocetSeg > 0) {
      const LeafSelection sel = SelectLeaves(Segment);
      if (sel.segment >= 0) {
        if (size_t(sel.segment) >= IMRTSequence->Gantry.size())
          throw EVemraError("The sequence holds no gantry angle of segment " + std::to_string(sel.segment));
        g = IMRTSequence->Gantry[size_t(sel.segment)];
      }
    }
    BodCPS = CPoint;
    const T3DPointR P = AxisPointFromCPS(g, Uhel.PocStul, R);
    BodVstupu = model.BodVstupu(BodCPS, P, 0);
    BodVystupu = model.BodVystupu(BodCPS, P);
    FocusOut = VypocetOhniska(g, Uhel.PocStul);
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "procedure", "NaplneniBoduCPPoleProSegment", e.what());
  }
}

T3DPointR TBeam::BodVstupuZLibBoduVTele(const T3DPointR& Q) const {
  const TModelTela& model = BodyModelOf(*this);
  // A point of zero density lies outside the body and gets NoPoint3DR.
  if (model.RelElHust_1000(Q) == 0) return NoPoint3DR;
  return model.BodVstupu(Q, AxisPointFromCPS(Uhel.PocG, Uhel.PocStul, UnitOf(*this).SSDr()), 0);
}

bool TBeam::PoleJeSymetricke() const {
  const TRozmeryPole& r = Kolimace.Rozmer;
  // Halves are compared to 0.1 mm, so 5.04 and 5.0 both round to 50; any leaf set makes the field
  // asymmetric.
  return Round(10 * r.X1) == Round(10 * r.X2) && Round(10 * r.Y1) == Round(10 * r.Y2) && !MLeaf;
}

double TBeam::EkvCtverec() const {
  const double a = Kolimace.Rozmer.X1 + Kolimace.Rozmer.X2;
  const double b = Kolimace.Rozmer.Y1 + Kolimace.Rozmer.Y2;
  // A closed field has no equivalent square: 0 instead of a division by zero.
  if (a + b == 0) return 0;
  // For example, a=10 and b=20 give 400/30 ≈ 13.33.
  return 2 * a * b / (a + b);
}

double TBeam::UhlovySegment() const {
  const TZareni z = UnitOf(*this).Zareni_p();
  // Electron and FFF beams use a fixed step of 2° in radians; others split the arc into 72 steps,
  // so a 360° arc gives 5°.
  if (z == elektrony || z == X_FFF) return 0.03490658503988659;
  const int32_t s = ArcSpanDegrees(float(Uhel.PocG), float(Uhel.KoncG));
  return double(s) / 72.0 * kDegToRad;
}

double TBeam::UhlovySegment(int32_t i) const {
  // Only positive indices with a sequence have a value; all others give −1.
  if (IMRTSequence && i > 0) return IMRTSequence->UhlovySegment(i);
  return -1;
}

int32_t TBeam::PocetParSvaz() const {
  try {
    const int32_t n = IMRTSequence ? IMRTSequence->PocetSeg : 0;
    switch (TechnikaOzareni) {
      case SSD:
      case SAD:
        // A dynamic sequence gives one partial beam per pair of consecutive segments, hence n−1.
        if (!IMRTSequence || n < 2 || FluencniMapa) return 1;
        return IMRTSequence->Dynamicky ? n - 1 : n;
      case KYV: {
        if (IMRTSequence && n >= 2) return n - 1;
        const int32_t s = ArcSpanDegrees(float(Uhel.PocG), float(Uhel.KoncG));
        const double step = UhlovySegment() * kRadToDeg;
        // An arc always gives at least one partial beam: a zero arc (0 / 0 on most units) or
        // one shorter than half a step would otherwise give none.
        if (s <= 0 || !(step > 0)) return 1;
        // With a step of arc/72 the quotient is 72 for photon arcs; an electron arc of 180° at 2°
        // gives 90.
        const double q = double(s) / step;
        if (!std::isfinite(q)) throw EVemraError("The arc's angular step is not finite");
        return std::max(1, Round(q));
      }
      case Tubus:
        return 1;
    }
    return 1;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "function", "PocetParSvaz", e.what());
    // −1 marks a failed count to the caller.
    return -1;
  }
}
