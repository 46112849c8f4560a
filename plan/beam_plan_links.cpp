// What the beam's geometry and leaf routines ask of the plan that owns the beam.

#include "beam/beam.h"
#include "ct/study.h"
#include "machines/machine_collection.h"
#include "plan/plan.h"

TModelTela* TBeam::StudyBodyModel() const {
  if (!Owner) return nullptr;
  TCTStudy* study = Owner->Owner_p();
  return study ? study->ModelTela_p() : nullptr;
}

std::optional<TTypPlanu> TBeam::PlanType() const {
  if (!Owner) return std::nullopt;
  return Owner->TypPlanu_p();
}

TXOzarovac* TBeam::PlanFirstMachine() const {
  TKolekceOzarovacu* machines = Owner ? Owner->KolOzr_p() : nullptr;
  return machines && machines->Count() > 0 ? machines->Ozarovac(0) : nullptr;
}

TCTStudy* TBeam::PlanStudy() const { return Owner ? Owner->Owner_p() : nullptr; }
