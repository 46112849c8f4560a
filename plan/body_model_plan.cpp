// The body model's image of a slice with a plan's bolus and table top drawn in.

#include "ct/body_model.h"
#include "plan/plan.h"

std::unique_ptr<TCTMaticeObjekt> TModelTela::CTM(const TCTRez& Rez, const TOzarovaciPlan* OPl) const {
  if (!OPl) return CTM(Rez);
  return CTM(Rez, OPl->Bolus_p(), OPl->TableTopBolus_p());
}
