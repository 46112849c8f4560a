// The change of a plan's treatment machine: every beam is carried over to the new machine with
// its unit, source distance, leaves (also between MLCs of twice or half the leaf count), wedge,
// applicator and blocks; a beam the new machine cannot deliver is deleted.

#include "core/error_output.h"
#include "plan/plan.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Leaf band edges farther apart than this are taken as closed at the old minimum gap; positions
// computed by the system carry rounding far below it.
constexpr double kClosedGapTolerance = 1e-6;

float Width(const TMLC& mlc, int32_t i) {
  if (i < 0 || i >= mlc.PocetL_p()) throw EVemraError("The MLC's leaf table has no leaf " + std::to_string(i));
  return mlc.GetSirkaListku(i);
}

// Both machines without MLC, or both with MLCs of the same axis, count and leaf widths.
bool SameMlc(const TMLC* a, const TMLC* b) {
  if (!a || !b) return !a && !b;
  if (a->Axis != b->Axis || a->NumberOfLeafs != b->NumberOfLeafs) return false;
  for (int32_t i = 0; i < a->NumberOfLeafs; ++i) {
    if (Width(*a, i) != Width(*b, i)) return false;
  }
  return true;
}

// Both MLCs travel along the same axis, one has exactly twice the leaves of the other, and each
// leaf of the coarse one covers exactly the band of the two fine leaves it is converted to and
// from.
bool HalfOrDoubleMlc(const TMLC* a, const TMLC* b) {
  if (!a || !b || a->Axis != b->Axis) return false;
  const TMLC* coarse = a->NumberOfLeafs < b->NumberOfLeafs ? a : b;
  const TMLC* fine = coarse == a ? b : a;
  if (coarse->NumberOfLeafs <= 0 || fine->NumberOfLeafs != 2 * coarse->NumberOfLeafs) return false;
  for (int32_t i = 0; i < coarse->NumberOfLeafs; ++i) {
    if (Width(*coarse, i) != Width(*fine, 2 * i) + Width(*fine, 2 * i + 1)) return false;
  }
  return true;
}

// One bank of `from` leaves converted to `to` leaves (twice or half as many).
std::vector<double> ConvertBank(const std::vector<double>& old, int32_t from, int32_t to) {
  if (old.size() < size_t(from))
    throw EVemraError("The leaf positions hold fewer rows than the MLC (" + std::to_string(from) + ")");
  std::vector<double> out(static_cast<size_t>(to));
  if (to == 2 * from) {
    for (int32_t i = 0; i < from; ++i) {
      const double next = i + 1 < from ? old[size_t(i + 1)] : old[size_t(i)];
      out[size_t(2 * i)] = old[size_t(i)];
      out[size_t(2 * i + 1)] = (old[size_t(i)] + next) / 2;
    }
  } else {
    for (int32_t i = 0; i < to; ++i) out[size_t(i)] = (old[size_t(2 * i)] + old[size_t(2 * i + 1)]) / 2;
  }
  return out;
}

// The leaves of one beam or segment on the new MLC; a pair closed at the old minimum gap is
// closed at the new one.
void ConvertLeaves(PTMLK& m, const TMLC& oldMlc, const TMLC& newMlc) {
  const int32_t from = oldMlc.NumberOfLeafs, to = newMlc.NumberOfLeafs;
  for (auto& bank : m.banks) bank = ConvertBank(bank, from, to);
  for (int32_t i = 0; i < to; ++i) {
    double& b1 = m.banks[0][size_t(i)];
    double& b2 = m.banks[1][size_t(i)];
    if (std::fabs(b1 + b2 - oldMlc.MinMezera) <= kClosedGapTolerance) b2 = newMlc.MinMezera - b1;
  }
}

}  // namespace

void TOzarovaciPlan::ZmenOzarovac(const TXOzarovac* Ozr) {
  if (!KolOzr || KolOzr->Count() != 1) return;
  // Held until every beam refers to the new machine; put back into the collection on failure.
  std::unique_ptr<TXOzarovac> old;
  try {
    if (!Ozr) throw EVemraError("No treatment machine to change to");
    ResetDoseField();
    old.reset(static_cast<TXOzarovac*>(KolOzr->Extract(0).release()));
    std::unique_ptr<TXOzarovac> copy = Ozr->Copy();
    if (!copy) throw EVemraError("The machine " + Ozr->Nazev.toStdString() + " could not be copied");
    TXOzarovac* machine = copy.get();
    KolOzr->Add(std::move(copy));
    Stav = working;

    const TMLC* oldMlc = old->MLC.get();
    const TMLC* newMlc = machine->MLC.get();
    const bool same = SameMlc(oldMlc, newMlc);
    const bool halfOrDouble = !same && HalfOrDoubleMlc(oldMlc, newMlc);
    bool reset = !same && !halfOrDouble;

    for (int32_t i = PocetPoli() - 1; i >= 0; --i) {
      TBeam* B = KolekcePoli ? KolekcePoli->ItemAs<TBeam>(i) : nullptr;
      if (!B) throw EVemraError("Item " + std::to_string(i) + " of the beams list is not a beam");
      const TOzrJednotka* oldUnit = B->OzrJed_p() ? B->OzrJed_p() : old->GetSvazek(B->OzarKod_p());
      if (!oldUnit) throw EVemraError("Beam " + std::to_string(B->Cislo_p()) + " has no treatment unit");

      // 1. The unit of the same family and nearest energy, or the beam goes.
      TOzrJednotka* unit = machine->GetSvazek(oldUnit->Zareni_p(), oldUnit->Energie_p());
      if (!unit) {
        KolekcePoli->DeleteItem(i);
        continue;
      }

      // 2. Source distance.
      if (unit->SSDr() != oldUnit->SSDr() || unit->SAD_p() != oldUnit->SAD_p()) {
        switch (B->TechnikaOzareni_p()) {
          case SAD:
          case KYV:
            B->setOK_p(unit->SAD_p() - B->BodCP_p().DistanceFrom(B->GetBodVstupuCP(1)));
            break;
          case SSD:
          case Tubus:
            B->setOK_p(unit->SSDr());
            break;
        }
      }

      // 3. Bound to the new machine and unit (which also links the leaves to its MLC).
      B->SetOzarJmeno(machine->Nazev);
      B->setOzarKod_p(unit->KodZareni);
      if (B->OzrJed_p() != unit)
        throw EVemraError("Beam " + std::to_string(B->Cislo_p()) + " could not be bound to unit " +
                          unit->KodZareni.toStdString());

      // 4. and 5. Leaves and jaws.
      if (same || halfOrDouble) {
        if (TMLeaf* leaf = B->MLeaf_p()) {
          leaf->MLC = machine->MLC.get();
          if (halfOrDouble) {
            ConvertLeaves(leaf->TMLK, *oldMlc, *newMlc);
            if (TIMRTSequence* s = B->IMRTSequence_p()) {
              for (PTMLK& m : s->TMLK) ConvertLeaves(m, *oldMlc, *newMlc);
            }
          }
          B->UpravPoziciListkuProExport(-1);
          const int32_t segments = B->IMRTSequence_p() ? B->IMRTSequence_p()->PocetSeg : 0;
          for (int32_t k = 0; k < segments; ++k) B->UpravPoziciListkuProExport(k);
        }
      } else {
        TKolimace k = B->Kolimace_p();
        k.Rozmer = TRozmeryPole{50, 50, 50, 50};
        if (!machine->KolimatorVMezich(k.Uhel * 180.0 / std::numbers::pi)) k.Uhel = 0;
        B->setKolimace_p(k);
        B->setMLeaf_p(nullptr);
        if (unit->MultileafCol_p() && machine->MLC) {
          B->setMLeaf_p(std::make_unique<TMLeaf>(*machine->MLC));
          B->MLCPodleClon(-1);
          B->MLCHraniceZMLCObrysu(unit->SSDr(), -1, nullptr);
          B->setTvar_p(_asymetricke);
        }
        if (B->Tvar_p() == _asymetricke && unit->Clona_p() == symetricka) B->setTvar_p(_symetricke);
      }

      // 6. Wedge.
      if (TKlFiltr* wedge = B->Klin_p()) {
        // A motorised or internal wedge is the unit's own whatever its code; others go by code.
        const bool byKind = wedge->DruhKlinu == Zyrawedge || wedge->DruhKlinu == Interni;
        std::unique_ptr<TKlFiltr> found;
        if (wedge->DruhKlinu == Zyrawedge) {
          found = unit->Get_ZyraWedge();
        } else if (wedge->DruhKlinu == Interni) {
          found = unit->Get_InterniWedge();
        } else {
          found = unit->Get_Wedge(wedge->Kod);
        }
        if (!found) {
          B->setKlin_p(nullptr);
          reset = true;
        } else if (byKind && found->Kod != wedge->Kod) {
          wedge->Kod = found->Kod;
        }
      }

      // 7. Applicator.
      if (B->Aplikator_p() && unit->Kliny_Aplikatory_p().Count() == 0) {
        B->setAplikator_p(nullptr);
        reset = true;
      }

      // 8. Blocks.
      if (B->Blocks_p() && B->Blocks_p()->SBD != unit->SBD()) {
        B->setBlocks_p(nullptr);
        reset = true;
      }

      // 9. What no longer fits the beam (the flag stays set for the beams that follow).
      if (reset) {
        B->UvolniFlMapu();
        B->setIMRTSequence_p(nullptr);
        B->UvolniMU();
        B->setBevRez_p(nullptr);
      }
    }

    if (PocetPoli() == 0) TypPlanu = _klasik;
    InicializaceBEVs();
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, method: ZmenOzarovac; Error: ") + e.what());
    // The beams not yet carried over still refer to the old machine's units and MLC.
    if (old) KolOzr->Add(std::move(old));
  }
}
