// Loading a whole study: the plans inside its record, and the repairs that loading performs on
// them (owners, old boluses, sum plans, plans whose machine changed in the department).

#include "ct/study.h"
#include "machines/machine_collection.h"
#include "plan/plan.h"

#include <memory>

namespace {

// A plan reports its own failure and gives what it read; inside a study such a plan fails the
// study's plan list, since the bytes after it cannot be trusted.
std::unique_ptr<TVemraObject> LoadStudyPlan(TStreamReader& F) {
  auto plan = TOzarovaciPlan::Load(F);
  if (!plan || !plan->inicializovan) throw EStreamError("A plan of the study could not be read");
  return plan;
}

// The text between the first "(" and the next ")"; empty without "(".
QString ParenthesisedStamp(const QString& text) {
  const qsizetype open = text.indexOf(u'(');
  if (open < 0) return {};
  const qsizetype close = text.indexOf(u')', open + 1);
  return close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
}

// A plan whose machine was changed in the department since the plan was made keeps its own copy
// of the machine, renamed so that it is never taken for the department's current one.
void MarkChangedMachine(TOzarovaciPlan& plan, const TKolekceOzarovacu& department) {
  if (!plan.KolOzr || plan.KolOzr->Count() < 1) return;
  TXOzarovac* own = plan.KolOzr->Ozarovac(0);
  if (!own) return;
  const TXOzarovac* current = department.GetOzarovacExt(own->Nazev, own->SerNum);
  if (!current || current->Aktivni == 0) return;
  if (current->SerNum.compare(own->SerNum, Qt::CaseInsensitive) != 0) return;
  if (ParenthesisedStamp(current->PosledniZmena).compare(ParenthesisedStamp(own->PosledniZmena), Qt::CaseInsensitive) == 0)
    return;
  own->Nazev = "_" + own->Nazev;
  for (int32_t i = 0; i < plan.PocetPoli(); ++i)
    if (TBeam* b = plan.Pole(i)) b->SetOzarJmeno(own->Nazev);
}

}  // namespace

std::unique_ptr<TCTStudy> TCTStudy::Load(TStreamReader& F) {
  auto s = LoadRecord(F, LoadStudyPlan);
  std::unique_ptr<TKolekceOzarovacu> department;
  if (s->PocetPlanu() > 0) department = NacteniKolekceOzarovacu();
  for (int32_t i = 0; i < s->PocetPlanu(); ++i) {
    TOzarovaciPlan* plan = s->Plan(i);
    if (!plan) throw EStreamError("The plan list of the study holds something else than a plan");
    plan->setOwner_p(s.get());
    plan->KontrolaTableTopBolus();
    if (plan->Bolus && plan->Bolus->Verze < 2) {
      plan->Bolus->Verze = 2;
      s->Vytvor3DBodyDoBolusu(plan->Bolus.get());
    }
    if (plan->TypPlanu == _sumacni)
      s->VytvorPropojeniSumacnihoPlanu(plan->Nazev);
    else if (department)
      MarkChangedMachine(*plan, *department);
  }
  return s;
}
