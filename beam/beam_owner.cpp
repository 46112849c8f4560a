// The routines of the beam that ask its owner: the owner's machine collection resolves the beam's
// machine and unit, and its study and plan type answer the geometry and leaf routines.

#include "beam/beam.h"
#include "core/error_output.h"
#include "ct/study.h"
#include "machines/machine_collection.h"

#include <string>

namespace {

// A null owner and an owner without a machine collection both yield no collection, so every caller
// below treats the two cases alike.
TKolekceOzarovacu* MachinesOf(const TBeamOwner* owner) { return owner ? owner->BeamMachines() : nullptr; }

}  // namespace

// An ownerless beam keeps its default machine name; an owned beam takes the name of the
// collection's first machine, and a missing or empty collection throws.
TBeam::TBeam(TBeamOwner* NOwner) : Owner(NOwner) {
  if (!Owner) return;
  TKolekceOzarovacu* machines = MachinesOf(Owner);
  if (!machines || machines->Count() < 1) throw EVemraError("List index out of bounds (0)");
  Ozar.NazevOzarovace = machines->Ozarovac(0)->Nazev;
}

// An ownerless beam stores the name as given; an owned beam stores the name as the collection
// holds it, or an empty name when the collection has no such machine.
void TBeam::SetOzarJmeno(const QString& N) {
  if (!Owner) {
    Ozar.NazevOzarovace = N;
    return;
  }
  TKolekceOzarovacu* machines = MachinesOf(Owner);
  TXOzarovac* m = machines ? machines->GetOzarovac(N) : nullptr;
  Ozar.NazevOzarovace = m ? m->Nazev : QString();
}

// The unit is looked up under the machine name already stored, so the machine must be set before
// the code.
void TBeam::setOzarKod_p(const QString& code) {
  if (!Owner) {
    Ozar.KodZareni = code;
    return;
  }
  TKolekceOzarovacu* machines = MachinesOf(Owner);
  TOzrJednotka* unit = machines ? machines->GetOzrJed(Ozar.NazevOzarovace, code) : nullptr;
  // An unknown code changes nothing: the previous unit and code stay.
  if (!unit) return;
  OzrJed = unit;
  Ozar.KodZareni = code;
  // The leaf set is repointed to the unit's MLC through a raw pointer that the unit keeps owning.
  if (MLeaf && unit->Ozr()) MLeaf->MLC = unit->Ozr()->MLC.get();
}

// The owner is cleared before the throw, so a refused plan leaves the beam ownerless; the error is
// reported here and not passed on.
void TBeam::setOwner_p(TBeamOwner* plan) {
  try {
    TKolekceOzarovacu* machines = MachinesOf(plan);
    if (!machines || !machines->GetOzarovac(Ozar.NazevOzarovace)) {
      Owner = nullptr;
      throw EVemraError("KolOzar_p.GetOzarovac(Ozar.NazevOzarovace)=nil !");
    }
    Owner = plan;
  } catch (const std::exception& e) {
    ReportError("Class", "TBeam", "method", "SetOwner", e.what());
  }
}

// All checks run before anything is built, so a refused owner gives a null result and no partial
// copy.
std::unique_ptr<TBeam> TBeam::Copy(TBeamOwner* NOwner) {
  TOzrJednotka* unit = nullptr;
  if (NOwner) {
    TKolekceOzarovacu* machines = MachinesOf(NOwner);
    if (!machines || !machines->GetOzarovac(Ozar.NazevOzarovace)) return nullptr;
    // Without the unit the copy's leaf set could not be linked to an MLC: no copy is made.
    unit = machines->GetOzrJed(Ozar.NazevOzarovace, Ozar.KodZareni);
    if (!unit) return nullptr;
  }
  try {
    auto c = std::make_unique<TBeam>(NOwner);
    c->Rez = Rez;
    // Copying Ozar overwrites the machine name that the constructor took from the new owner's
    // first machine.
    c->Ozar = Ozar;
    c->Cislo = Cislo;
    c->Nazev = Nazev;
    c->Tvar = Tvar;
    c->TechnikaOzareni = TechnikaOzareni;
    c->Kolimace = Kolimace;
    c->OK = OK;
    c->OS = OS;
    for (int i = 0; i < 2; ++i) {
      c->BodVstupuCP[i] = BodVstupuCP[i];
      c->BodVystupuCP[i] = BodVystupuCP[i];
      c->BodVstupuCPU[i] = BodVstupuCPU[i];
      c->Focus[i] = Focus[i];
    }
    c->BodCP = BodCP;
    c->BodCPS = BodCPS;
    c->Uhel = Uhel;
    c->VahovyFaktor = VahovyFaktor;
    c->KoefSumPlanu = KoefSumPlanu;
    c->XZaloha = XZaloha;
    c->FKolimZav = FKolimZav;
    c->PocetFrakci = PocetFrakci;
    c->Visible = Visible;
    c->Zamceno = Zamceno;
    // The wedge and applicator are copied, not shared; a failed copy throws into the catch below,
    // which reports it and returns null.
    if (Klin) {
      c->Klin = Klin->Copy();
      if (!c->Klin) throw EVemraError("The beam's wedge could not be copied");
    }
    if (Aplikator) {
      c->Aplikator = Aplikator->Copy();
      if (!c->Aplikator) throw EVemraError("The beam's applicator could not be copied");
    }
    // Only a copy with an owner gets the unit resolved above and the plan parts.
    if (NOwner) {
      c->OzrJed = unit;
      CopyPlanParts(*c);
    }
    return c;
  } catch (const std::exception& e) {
    ReportClassError("TBeam", "Copy", e.what());
    return nullptr;
  }
}

TModelTela* TBeam::StudyBodyModel() const {
  if (!Owner) return nullptr;
  TCTStudy* study = Owner->BeamStudy();
  return study ? study->ModelTela_p() : nullptr;
}

std::optional<TTypPlanu> TBeam::PlanType() const {
  if (!Owner) return std::nullopt;
  return Owner->BeamPlanType();
}

// Answers null when there is no owner, no collection or an empty collection.
TXOzarovac* TBeam::PlanFirstMachine() const {
  TKolekceOzarovacu* machines = MachinesOf(Owner);
  return machines && machines->Count() > 0 ? machines->Ozarovac(0) : nullptr;
}

TCTStudy* TBeam::PlanStudy() const { return Owner ? Owner->BeamStudy() : nullptr; }
