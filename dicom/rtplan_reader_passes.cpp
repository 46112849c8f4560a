// The RT Plan reader's passes over the finished beams: they turn the raw control points into the
// plan's own representation. A motorised-wedge field that arrived as a segment sequence becomes a
// wedged beam again, segment sequences are cleaned and told static, dynamic or arc, every beam
// gets its central-axis points and MLC outline, and the collimator kind of the unit finishes the
// jaws (electron applicators, symmetric jaws).

#include "core/accessories.h"
#include "dicom/rtplan_reader_run.h"
#include "geometry/points.h"
#include "machines/leaf_positions.h"
#include "machines/segment_sequence.h"
#include "machines/treatment_unit.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace rtplan_reader {

namespace {

// A leaf or jaw counts as moved between two segments when it moved by more than this, mm.
constexpr double kMoved = 0.9;
// A segment with fewer MU is empty.
constexpr double kEmptyMU = 0.1;
// Consecutive segments further apart than this in gantry angle make an arc, rad.
constexpr double kArcStep = 0.001;
// A beam whose segments reach further than this from its start gantry angle is an arc beam, rad.
constexpr double kArcReach = 0.01;

bool Moved(double a, double b) { return std::fabs(a - b) > kMoved; }

bool LeavesStill(const TIMRTSequence& s) {
  for (int32_t l = 0; l + 1 < s.PocetSeg; ++l) {
    for (int bank = 0; bank < 2; ++bank) {
      const std::vector<double>& a = s.TMLK[size_t(l)].banks[bank];
      const std::vector<double>& b = s.TMLK[size_t(l) + 1].banks[bank];
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (Moved(a[i], b[i])) return false;
      }
    }
  }
  return true;
}

// A field whose leaves stand still while exactly one jaw travels is a motorised wedge delivered
// as segments. Returns 1 when X1 travels, 2 when X2 does, 0 for any other field.
int WedgeJaw(const TBeam& b) {
  const TIMRTSequence* s = b.IMRTSequence_p();
  if (!s || s->TMLK.size() < size_t(s->PocetSeg) || s->Kolimace.size() < size_t(s->PocetSeg)) return 0;
  if (!LeavesStill(*s)) return 0;
  bool x1 = false, x2 = false;
  // The last two pairs are not looked at: the jaw settles there.
  for (int32_t l = 0; l + 3 < s->PocetSeg; ++l) {
    const TRozmeryPole& a = s->Kolimace[size_t(l)].Rozmer;
    const TRozmeryPole& c = s->Kolimace[size_t(l) + 1].Rozmer;
    if (Moved(a.X1, c.X1)) x1 = true;
    else if (Moved(a.X2, c.X2)) x2 = true;
  }
  return x1 == x2 ? 0 : x1 ? 1 : 2;
}

// The beam gets the unit's motorised wedge, its thickness factor from the segment MUs, and loses
// its sequence.
void MakeMotorisedWedge(TOzarovaciPlan& plan, TBeam& b, bool x1) {
  const TIMRTSequence& s = *b.IMRTSequence_p();
  std::unique_ptr<TKlFiltr> wedge = b.OzrJed_p() ? b.OzrJed_p()->Get_ZyraWedge() : nullptr;
  if (wedge) {
    wedge->Pozice = x1 ? WLeft : WRight;
    const double m1 = s.MUs.size() > 1 ? s.MUs[1] : 0.0;
    double rest = 0;
    for (int32_t i = 2; i < s.PocetSeg && size_t(i) < s.MUs.size(); ++i) rest += s.MUs[size_t(i)];
    wedge->TF = m1 == 0 ? 1.0 : rest / m1;
    wedge->wa = ArcTanOfScaledTangentDeg(wedge->TF, wedge->wa);
  }
  b.setKlin_p(std::move(wedge));
  b.setIMRTSequence_p(nullptr);
  plan.setTypPlanu_p(_klasik);
}

void CleanSequence(TOzarovaciPlan& plan, TBeam& b) {
  TIMRTSequence& s = *b.IMRTSequence_p();
  if (s.PocetSeg > 1) {
    int32_t empty = 0;
    for (int32_t i = 0; i < s.PocetSeg; ++i) empty += s.MUs[size_t(i)] < kEmptyMU ? 1 : 0;
    if (s.PocetSeg / 2.0 > empty) {
      s.Dynamicky = true;
    } else {
      s.Dynamicky = false;
      for (int32_t i = s.PocetSeg - 1; i >= 0; --i) {
        if (s.MUs[size_t(i)] < kEmptyMU) s.DelSegment(i);
      }
    }
    for (int32_t i = 0; i + 1 < s.PocetSeg && size_t(i) + 1 < s.Gantry.size(); ++i) {
      if (std::fabs(double(s.Gantry[size_t(i) + 1]) - double(s.Gantry[size_t(i)])) > kArcStep) {
        plan.setTypPlanu_p(_IMAT);
        s.Dynamicky = true;
        break;
      }
    }
    std::fill(s.WSegs.begin(), s.WSegs.end(), 1.0f);
  }
  double reach = 0;
  for (int32_t i = 0; i < s.PocetSeg && size_t(i) < s.Gantry.size(); ++i) {
    reach = std::max(reach, std::fabs(double(s.Gantry[size_t(i)]) - b.PocG_p()));
  }
  // The angle setter would turn every segment to the new start angle: set the field itself.
  b.TechnikaOzareni = reach > kArcReach ? KYV : SAD;
}

void FitApplicator(TBeam& b, const TOzrJednotka& unit) {
  const TVemraList& list = unit.Kliny_Aplikatory_p();
  const TRozmeryPole& J = b.RozmeryPole_p();
  double nearest = 2147483647.0;
  const TElAplikator* best = nullptr;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto* a = list.ItemAs<TElAplikator>(i);
    if (!a) continue;
    const double d = std::fabs(a->VelPole.X - (J.X1 + J.X2)) + std::fabs(a->VelPole.Y - (J.Y1 + J.Y2));
    if (d < nearest) nearest = d, best = a;
  }
  std::unique_ptr<TElAplikator> applicator = best ? unit.Get_Aplikator(best->NazevApl) : nullptr;
  if (!applicator) {
    throw std::runtime_error("beam " + std::to_string(b.Cislo) + ": the unit " + unit.ID().toStdString() +
                             " has no electron applicator");
  }
  if (!(unit.SSDr() > 0)) {
    throw std::runtime_error("beam " + std::to_string(b.Cislo) + ": the unit " + unit.ID().toStdString() +
                             " has no reference SSD to scale its applicator");
  }
  const double scale = b.OK / unit.SSDr();
  const double x = scale * applicator->EPole.X / 2, y = scale * applicator->EPole.Y / 2;
  b.setAplikator_p(std::move(applicator));
  b.Tvar = _symetricke;
  b.setRozmeryPole_p({x, x, y, y});
}

}  // namespace

void FindMotorisedWedges(TReading& r) {
  r.wedgeFields.clear();
  const TOzarovaciPlan& plan = *r.plan;
  if (plan.TypPlanu_p() != _IMRT) return;
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    const TBeam* b = plan.Pole(i);
    const int jaw = b ? WedgeJaw(*b) : 0;
    if (jaw != 0) r.wedgeFields.push_back({i, jaw == 1});
  }
}

void FinishBeams(TReading& r) {
  TOzarovaciPlan& plan = *r.plan;
  if (plan.TypPlanu_p() == _IMRT) {
    for (const TReading::TWedgeField& w : r.wedgeFields) {
      TBeam* b = plan.Pole(w.beam);
      if (b && b->IMRTSequence_p()) MakeMotorisedWedge(plan, *b, w.x1);
    }
    for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
      TBeam* b = plan.Pole(i);
      if (b && b->Klin_p() && (b->Klin_p()->DruhKlinu == Externi || b->Klin_p()->DruhKlinu == Interni)) {
        plan.setTypPlanu_p(_klasik);
        b->setIMRTSequence_p(nullptr);
      }
    }
  }
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    TBeam* b = plan.Pole(i);
    if (!b) continue;
    b->NaplneniBoduCPPoleObecne(b->BodCPS_p(), 1);
    if (b->MLeaf_p() && b->OzrJed_p()) b->MLCHraniceZMLCObrysu(b->OzrJed_p()->SSDr(), -1, nullptr);
    if (b->IMRTSequence_p()) CleanSequence(plan, *b);
  }
}

void FinishCollimators(TReading& r) {
  TOzarovaciPlan& plan = *r.plan;
  for (int32_t i = 0; i < plan.PocetPoli(); ++i) {
    TBeam* b = plan.Pole(i);
    if (!b) continue;
    // A beam read without control points matched no unit: a plan cannot hold it.
    const TOzrJednotka* unit = b->OzrJed_p();
    if (!unit) throw std::runtime_error("beam " + std::to_string(b->Cislo) + ": the beam has no treatment unit");
    if (unit->Clona_p() == tubusy) {
      FitApplicator(*b, *unit);
    } else if (unit->Clona_p() == symetricka) {
      const TRozmeryPole& J = b->RozmeryPole_p();
      const double x = (J.X1 + J.X2) / 2, y = (J.Y1 + J.Y2) / 2;
      b->Tvar = _symetricke;
      b->setRozmeryPole_p({x, x, y, y});
    }
  }
}

}  // namespace rtplan_reader
