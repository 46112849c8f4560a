// The plan's approval field, its kind and state with the locking of beams and of sum plans,
// the removal of its table top and bolus, and a few small setters and queries.

#include "core/desktop.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "ct/body_model.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// The four parts of the approval field: each runs to the next "$"; missing parts are empty and
// a fifth part is not read.
struct ApprovalParts {
  QString part[4];
};

// Splitting "a$b" gives "a" and "b" with the last two parts empty. A field without "$" lands whole
// in the first part.
ApprovalParts Split(const QString& field) {
  ApprovalParts a;
  const QStringList parts = field.split(QLatin1Char('$'));
  for (int i = 0; i < 4 && i < parts.size(); ++i) a.part[i] = parts[i];
  return a;
}

// Three "$" are always written, so empty parts keep their slots: "a", "", "", "" joins to "a$$$".
QString Join(const QString& p1, const QString& p2, const QString& p3, const QString& p4) {
  return p1 + "$" + p2 + "$" + p3 + "$" + p4;
}

// The index is the TTypPlanu value: KindName indexes by it and TypOrigPlanu_p casts the index
// back. _import has no entry and is written as empty text.
constexpr const char* kKindNames[] = {"_klasik", "_sumacni", "_IMRT", "_verifikacni", "_portal", "_ArcDynamic", "_IMAT"};

QString KindName(TTypPlanu t) { return t == _import ? QString() : QString::fromLatin1(kKindNames[t]); }

// The member plans of a sum plan that the study holds, in the order of its list.
std::vector<TOzarovaciPlan*> Members(const TOzarovaciPlan& sum) {
  std::vector<TOzarovaciPlan*> m;
  if (!sum.Souctovy || !sum.Owner_p()) return m;
  // Names the study does not hold and nested sum plans are left out.
  for (const QString& name : sum.Souctovy->SeznamPlanu) {
    if (TOzarovaciPlan* p = sum.Owner_p()->GetPlan(name); p && p->TypPlanu != _sumacni) m.push_back(p);
  }
  return m;
}

// The sum plan that holds this plan; none for a sum plan or a plan without study.
TOzarovaciPlan* HoldingSumPlan(const TOzarovaciPlan& p) {
  if (p.TypPlanu == _sumacni || !p.Owner_p()) return nullptr;
  // The study gives the last sum plan whose list names this plan.
  return p.Owner_p()->PlanJeObsazen_v_SumPlanu(p.Nazev);
}

}  // namespace

// --- Approval field ---

QString TOzarovaciPlan::Schvalil_p() const { return Split(Schvalil).part[0]; }
QString TOzarovaciPlan::JmenoFantomu_p() const { return Split(Schvalil).part[1]; }
QString TOzarovaciPlan::UIDOrigPlanu_p() const { return Split(Schvalil).part[2]; }

// An empty or unknown fourth part beeps and reads as _klasik; this includes a kind stored as
// _import, since that one is written empty.
TTypPlanu TOzarovaciPlan::TypOrigPlanu_p() const {
  const QString k = Split(Schvalil).part[3];
  for (int t = 0; t < 7; ++t) {
    if (k == QLatin1String(kKindNames[t])) return TTypPlanu(t);
  }
  Desktop().Beep();
  return _klasik;
}

// The approver propagates both ways. A sum plan writes it into the first part of each member it
// holds. A member hands it to the sum plan that holds it.
void TOzarovaciPlan::setSchvalil_p(const QString& v) {
  const ApprovalParts a = Split(Schvalil);
  Schvalil = Join(v, a.part[1], a.part[2], a.part[3]);
  if (TypPlanu == _sumacni) {
    for (TOzarovaciPlan* m : Members(*this)) {
      const ApprovalParts ma = Split(m->Schvalil);
      m->Schvalil = Join(v, ma.part[1], ma.part[2], ma.part[3]);
    }
  } else if (TOzarovaciPlan* sum = HoldingSumPlan(*this)) {
    sum->Schvalil = v;
  }
}

// Only the second part changes; the other three are read back and kept in their slots.
void TOzarovaciPlan::setJmenoFantomu_p(const QString& v) {
  const ApprovalParts a = Split(Schvalil);
  Schvalil = Join(a.part[0], v, a.part[2], a.part[3]);
}

void TOzarovaciPlan::setUIDOrigPlanu_p(const QString& v) {
  const ApprovalParts a = Split(Schvalil);
  Schvalil = Join(a.part[0], a.part[1], v, a.part[3]);
}

void TOzarovaciPlan::setTypOrigPlanu_p(TTypPlanu v) {
  const ApprovalParts a = Split(Schvalil);
  Schvalil = Join(a.part[0], a.part[1], a.part[2], KindName(v));
}

// --- State, date, author ---

void TOzarovaciPlan::setStav_p(TStavObjektu v) {
  // The state is stored first. A plan with a Souctovy record stops there, and its beams are left
  // alone.
  Stav = v;
  if (Souctovy) return;
  for (int32_t i = 0; i < PocetPoli(); ++i) {
    // Every state except working locks the beams.
    if (TBeam* b = Pole(i)) b->setZamceno_p(v != working);
  }
  TOzarovaciPlan* sum = HoldingSumPlan(*this);
  if (!sum || !sum->Souctovy) return;
  // A member the study no longer holds counts as not locked.
  bool allLocked = true;
  for (const QString& name : sum->Souctovy->SeznamPlanu) {
    // Owner is not null here, because HoldingSumPlan returns null for a plan without a study.
    const TOzarovaciPlan* m = Owner->GetPlan(name);
    allLocked = allLocked && m && m->Stav == locked;
  }
  // A single working or missing member puts the whole sum plan back to working.
  sum->Stav = allLocked ? locked : working;
}

// The date propagates like the approver: from a sum plan to its members, or from a member to its
// sum plan.
void TOzarovaciPlan::setDatum_p(double v) {
  Datum = v;
  if (TypPlanu == _sumacni) {
    for (TOzarovaciPlan* m : Members(*this)) m->Datum = v;
  } else if (TOzarovaciPlan* sum = HoldingSumPlan(*this)) {
    sum->Datum = v;
  }
}

void TOzarovaciPlan::setVypracoval_p(const QString& v) {
  Vypracoval = v;
  if (TypPlanu == _sumacni) {
    for (TOzarovaciPlan* m : Members(*this)) m->Vypracoval = v;
  } else if (TOzarovaciPlan* sum = HoldingSumPlan(*this)) {
    sum->Vypracoval = v;
  }
}

// The flag can be set only while a voxel field holds an external dose field; otherwise it is
// stored as false.
void TOzarovaciPlan::setVypExtDD_p(bool v) { VypExtDD = v && VoxelField && !VoxelField->DoseFieldExter.empty(); }

// --- Kind ---

void TOzarovaciPlan::ZmenaTypuPlanu(TTypPlanu TypPl) {
  try {
    // A plan without beams only changes its kind; the same holds for target kinds other than the
    // four tested below.
    if (PocetPoli() > 0) {
      if (TypPl == _klasik || TypPl == _ArcDynamic) {
        for (int32_t i = 0; i < PocetPoli(); ++i) {
          TBeam* b = Pole(i);
          if (!b || !b->IMRTSequence_p()) continue;
          // Leaving IMRT, beams with the KYV technique get a fresh empty sequence and every other
          // beam loses its sequence.
          b->setIMRTSequence_p(b->TechnikaOzareni_p() == KYV ? std::make_unique<TIMRTSequence>(false) : nullptr);
        }
        if (KolekceIMRTObjemu) KolekceIMRTObjemu->ClearKolekceIMRTObjemu();
      } else if (TypPl == _IMRT || TypPl == _IMAT) {
        // One arc step of 30 per beam is set, replacing any earlier list.
        if (KolekceIMRTObjemu) KolekceIMRTObjemu->ArcSteps.assign(size_t(PocetPoli()), 30);
        for (int32_t i = 0; i < PocetPoli(); ++i) {
          if (TBeam* b = Pole(i)) {
            // IMRT beams carry no wedge or blocks, and all get weight 1.
            b->setKlin_p(nullptr);
            b->setBlocks_p(nullptr);
            b->setVahovyFaktor_p(1.0);
          }
        }
      }
    }
  } catch (...) {
    TypPlanu = TypPl;  // the kind changes even when adapting the beams failed
    throw;
  }
  TypPlanu = TypPl;
}

// --- Table top and bolus ---

bool TOzarovaciPlan::KontrolaTableTopBolus() {
  // A plan without a table top passes. One whose table top lies within one voxel height of the
  // study's table y is kept. For example, with a voxel height of 2.5 a difference of 1 keeps it
  // and 3 removes it. Without a model or a table position it is removed too.
  if (!TableTopBolus) return true;
  const TModelTela* model = Owner ? Owner->ModelTela_p() : nullptr;
  if (model && Owner->ZadanaPolohaStolu() &&
      std::fabs(Owner->Stul.y - TableTopBolus->Kvadr.RT.y) <= model->RozVoxelu_p().y) {
    return true;
  }
  VymazStulZOzarPlanu();
  return false;
}

namespace {

// The removal's last step: a verification or portal plan takes its dose per fraction from the
// ICRU point anew; 0 when that gives no dose.
void DosePerFractionAfterRemoval(TOzarovaciPlan& p, const char* routine) {
  // Only verification and portal plans recompute their dose per fraction.
  if (p.TypPlanu != _verifikacni && p.TypPlanu != _portal) return;
  try {
    const TDavkovyBod* icru = p.DavkoveBody_p() ? p.DavkoveBody_p()->ICRUPoint_p() : nullptr;
    if (!icru) throw EVemraError("The plan has no ICRU point");
    const double d = p.DoseInPointFromAllFields(icru->P);
    // The negated comparison also rejects a NaN dose.
    if (!(d > 0)) throw EVemraError("Calculation error: DoseInPointFromAllFields");
    p.DavkaNaFrakci = d;
  } catch (const std::exception& e) {
    // Any failure leaves a dose of 0 and logs the calling routine's name.
    p.DavkaNaFrakci = 0;
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, procedure: ") + routine + "; " + e.what());
  }
}

}  // namespace

void TOzarovaciPlan::VymazStulZOzarPlanu() {
  // Without a table top nothing changes, and the dose per fraction is not recomputed.
  if (!TableTopBolus) return;
  TableTopBolus.reset();
  DosePerFractionAfterRemoval(*this, "VymazStulZOzarPlanu");
}

void TOzarovaciPlan::VymazBolusZOzarPlanu() {
  if (!Bolus) return;
  Bolus.reset();
  DosePerFractionAfterRemoval(*this, "VymazBolusZOzarPlanu");
}

// --- Beams ---

double TOzarovaciPlan::GetRozdilUhluG(int32_t k, int32_t l) const {
  try {
    // Fewer than two beams give -1 without a log entry. Positions out of range are logged and also
    // give -1.
    if (PocetPoli() < 2) return -1.0;
    const TBeam* a = Pole(k);
    const TBeam* b = Pole(l);
    if (!a || !b) throw EVemraError("Beam position out of range");
    constexpr double twoPi = 6.283185307179586;
    // Maps an angle into (-pi, pi]: 7 rad becomes 0.717, and -1 rad goes to 5.283 and then back to
    // -1.
    const auto normal = [&](double g) {
      if (!std::isfinite(g)) throw EVemraError("Gantry angle is not finite");
      if (g >= twoPi) {
        g -= twoPi * std::trunc(g / twoPi);
      } else if (g < 0) {
        g -= twoPi * std::floor(g / twoPi);  // whole turns added: a negative angle comes into 0..2 pi
      }
      if (g > std::numbers::pi) g -= twoPi;
      return g;
    };
    // The result is in whole degrees: 350° and 10° map to -10 and 10, giving 20.
    double d = double(Round(std::fabs(normal(a->PocG_p()) - normal(b->PocG_p())) * 180.0 / std::numbers::pi));
    // Above 180 the shorter way round is taken: 170° and 190° map to 170 and -170, giving 340 and
    // then 20.
    if (d > 180) d = 360 - d;
    return d;
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: GetRozdilUhluG; Error: ") + e.what());
    return -1.0;
  }
}

void TOzarovaciPlan::AlignPortalBeamMU(TBeam* Beam) {
  // This applies only to a portal plan with exactly one beam that has an MU record.
  if (TypPlanu != _portal || PocetPoli() != 1 || !Beam || !Beam->MU_Time_p()) return;
  TMU_Cas& mu = *Beam->MU_Time_p();
  // The MU moves to the column matching the wedge. With a wedge, open MU 40 becomes wedged MU 40
  // and the open MU becomes 0. Values within 1e-6 of zero are left where they are.
  if (Beam->Klin_p()) {
    if (std::fabs(mu.MUo) > 1e-6) {
      mu.MUw = mu.MUo;
      mu.MUo = 0;
    }
  } else if (std::fabs(mu.MUw) > 1e-6) {
    mu.MUo = mu.MUw;
    mu.MUw = 0;
  }
}

void TOzarovaciPlan::SetSumPlanCoefOfBeam(const TBeam* Beam, double Koef) {
  // Every calculation entry of the beam gets the coefficient, not just the first one.
  for (auto& cb : VypSvz) {
    if (cb && CalBeamBeam(*cb) == Beam) CalBeamSetKoefSumPln(*cb, Koef);
  }
}

// --- Histograms ---

void TOzarovaciPlan::PrepocitatHistogramy(bool VzdyPrepocitatHistogramy) {
  if (!KolekceHistogramu) return;
  // The walk runs backwards because DelHistogram removes entries below the ones still to be
  // visited.
  for (int32_t i = KolekceHistogramu->Count() - 1; i >= 0; --i) {
    // An index past the end is skipped in case the count dropped below it.
    if (i >= KolekceHistogramu->Count()) continue;
    const THistogram* h = KolekceHistogramu->Histogram(i);
    if (!h) continue;
    const QString id = h->IDStr();
    // Histograms without voxels are deleted unless a recalculation of all is asked for.
    if (VzdyPrepocitatHistogramy || !h->Voxels.empty()) {
      VypocetStruktura(id, nullptr);
    } else {
      KolekceHistogramu->DelHistogram(id);
    }
  }
}
