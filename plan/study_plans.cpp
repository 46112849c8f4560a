// How a study finds, stores and deletes its plans, rebuilds the beam lists of its sum plans and
// adjusts its plans after a change of anatomy.

#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/text_compare.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

void Report(const char* kind, const char* routine, const std::exception& e) {
  ReportError("Class", "TCTStudy", kind, routine, e.what());
}

// A null plan is not a sum plan.
bool IsSumPlan(const TOzarovaciPlan* p) { return p && p->TypPlanu == _sumacni; }

// Member names are compared ignoring case.
bool ListsMember(const TOzarovaciPlan& sum, const QString& name) {
  if (!sum.Souctovy) return false;
  for (const QString& m : sum.Souctovy->SeznamPlanu) {
    if (SameTextIgnoringCase(m, name)) return true;
  }
  return false;
}

}  // namespace

TOzarovaciPlan* TCTStudy::Plan(int32_t i) const { return Plany.ItemAs<TOzarovaciPlan>(i); }

// Returns the first plan whose name matches ignoring ASCII case; failures are logged and give
// null.
TOzarovaciPlan* TCTStudy::GetPlan(const QString& IDPl) const {
  try {
    for (int32_t i = 0; i < Plany.Count(); ++i) {
      TOzarovaciPlan* p = Plan(i);
      if (p && SameTextIgnoringAsciiCase(p->Nazev, IDPl)) return p;
    }
  } catch (const std::exception& e) {
    Report("Function", "GetPlan", e);
  }
  return nullptr;
}

// Only sum plans are matched here, with SameTextIgnoringCase rather than the ASCII comparison of
// GetPlan.
TOzarovaciPlan* TCTStudy::GetSumacniPlan(const QString& IDPln) const {
  try {
    for (int32_t i = 0; i < Plany.Count(); ++i) {
      TOzarovaciPlan* p = Plan(i);
      if (IsSumPlan(p) && SameTextIgnoringCase(p->Nazev, IDPln)) return p;
    }
  } catch (const std::exception& e) {
    Report("Function", "GetSumacniPlan", e);
  }
  return nullptr;
}

// Returns null for unknown names and for sum plans. When several sum plans list the name, the last
// one in the study wins.
TOzarovaciPlan* TCTStudy::PlanJeObsazen_v_SumPlanu(const QString& IDPln) const {
  try {
    const TOzarovaciPlan* p = GetPlan(IDPln);
    if (!p || IsSumPlan(p)) return nullptr;
    TOzarovaciPlan* found = nullptr;
    for (int32_t i = 0; i < Plany.Count(); ++i) {
      TOzarovaciPlan* s = Plan(i);
      if (IsSumPlan(s) && ListsMember(*s, IDPln)) found = s;
    }
    return found;
  } catch (const std::exception& e) {
    Report("Function", "PlanJeObsazen_v_SouctovemPlanu", e);
    return nullptr;
  }
}

// A plan replaces the first stored plan of the same name; a plan with a new name is appended. A
// null plan is logged and nothing is stored.
void TCTStudy::UlozPlan(std::unique_ptr<TOzarovaciPlan> OzrPlan) {
  try {
    if (!OzrPlan) throw EVemraError("No plan to store");
    auto& items = Plany.items();
    // A plan the list already holds (renamed since it was stored, say) is never owned twice.
    const int32_t held = Plany.IndexOf(OzrPlan.get());
    // The list already owns this object, so the pointer gives up ownership; otherwise the plan
    // would be freed on return.
    if (held >= 0) (void)OzrPlan.release();
    TOzarovaciPlan* const plan = held >= 0 ? Plan(held) : OzrPlan.get();
    for (size_t i = 0; i < items.size(); ++i) {
      const auto* p = dynamic_cast<const TOzarovaciPlan*>(items[i].get());
      if (!p || !SameTextIgnoringAsciiCase(p->Nazev, plan->Nazev)) continue;
      if (p == plan) return;  // already stored in its place
      const QString name = plan->Nazev;
      if (held >= 0) {
        // The held entry moves into the old plan's slot, and its now empty original slot is
        // erased.
        items[i] = std::move(items[size_t(held)]);  // frees the old plan; the stored one moves here
        items.erase(items.begin() + held);
      } else {
        items[i] = std::move(OzrPlan);  // frees the old plan
      }
      // Sum plans borrowed the old plan's beams: they take the new plan's instead.
      for (int32_t s = 0; s < Plany.Count(); ++s) {
        // A plan already in the list with no other plan of its name stays where it is, and nothing
        // is appended.
        if (TOzarovaciPlan* sum = Plan(s); IsSumPlan(sum) && ListsMember(*sum, name)) VytvorPropojeniSumacnihoPlanu(sum->Nazev);
      }
      return;
    }
    if (held < 0) Plany.Add(std::move(OzrPlan));
  } catch (const std::exception& e) {
    Report("Procedure", "UlozPlan", e);
  }
}

void TCTStudy::ZrusPlan(const QString& IDPl) {
  try {
    int32_t index = -1;
    // The first plan whose name matches ignoring case is the one deleted.
    for (int32_t i = 0; i < Plany.Count() && index < 0; ++i) {
      if (const TOzarovaciPlan* p = Plan(i); p && SameTextIgnoringCase(p->Nazev, IDPl)) index = i;
    }
    if (index < 0) return;
    const QString name = Plan(index)->Nazev;
    // The sum plan holding the plan goes with it.
    if (TOzarovaciPlan* sum = PlanJeObsazen_v_SumPlanu(name)) Plany.RemoveItem(Plany.IndexOf(sum));
    Plany.RemoveItem(index);
    auto& items = Plany.items();
    // Drops any null slots left in the list.
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    // Another sum plan may still list the deleted plan: it must not keep its freed beams.
    for (int32_t s = 0; s < Plany.Count(); ++s) {
      if (TOzarovaciPlan* sum = Plan(s); IsSumPlan(sum) && ListsMember(*sum, name)) VytvorPropojeniSumacnihoPlanu(sum->Nazev);
    }
  } catch (const std::exception& e) {
    Report("Procedure", "ZrusPlan", e);
  }
}

// The beam list is rebuilt from scratch in member order. Unknown names and sum plans add nothing.
// A sum plan without a member list ends with no beams.
void TCTStudy::VytvorPropojeniSumacnihoPlanu(const QString& IDPln) {
  try {
    TOzarovaciPlan* sum = GetSumacniPlan(IDPln);
    if (!sum) return;
    sum->KolekcePoliSumy.clear();  // borrowed: nothing is freed
    if (!sum->Souctovy) return;
    for (const QString& name : sum->Souctovy->SeznamPlanu) {
      const TOzarovaciPlan* member = GetPlan(name);
      if (!member || IsSumPlan(member)) continue;  // a sum plan's beams are borrowed already
      for (int32_t b = 0; b < member->PocetPoli(); ++b) {
        if (TBeam* beam = member->Pole(b)) sum->AddField(beam);
      }
    }
  } catch (const std::exception& e) {
    Report("Procedure", "VytvorPropojeniSumacnihoPlanu", e);
  }
}

// Every plan goes back to working, which also unlocks its beams, and its dose field is reset.
void TCTStudy::ResetDDplanu() {
  for (int32_t i = 0; i < Plany.Count(); ++i) {
    if (TOzarovaciPlan* p = Plan(i)) {
      p->setStav_p(working);
      p->ResetDoseField();
    }
  }
}

void TCTStudy::PlanyPodleAnatomie(int32_t Typ, const QString& IdStr) {
  // Typ 0 deletes every plan. Typ 1 deletes plans whose beams miss every transverse slice. Typ 2
  // resets dose fields. Typ 3 deletes histograms named IdStr. Any other value does nothing.
  if (Typ < 0 || Typ > 3) return;
  bool changed = false;
  bool deleted = false;
  const auto rebuildSums = [this] {
    for (int32_t s = 0; s < Plany.Count(); ++s) {
      if (TOzarovaciPlan* sum = Plan(s); IsSumPlan(sum)) VytvorPropojeniSumacnihoPlanu(sum->Nazev);
    }
  };
  // The walk runs backwards because deletions shift the entries above the current one.
  for (int32_t i = Plany.Count() - 1; i >= 0; --i) {
    TOzarovaciPlan* p = Plan(i);
    if (!p) continue;
    switch (Typ) {
      case 0:
        Plany.DeleteItem(i);
        changed = deleted = true;
        break;
      case 1: {
        // Plans without beams are kept.
        if (p->PocetPoli() < 1) break;
        // A plan goes only when none of its beams' central points lies on a transverse slice.
        bool onSlice = false;
        const int32_t n = GetNumberTrCT();
        for (int32_t b = 0; b < p->PocetPoli() && !onSlice; ++b) {
          const TBeam* beam = p->Pole(b);
          if (!beam) continue;
          for (int32_t r = 0; r < n && !onSlice; ++r) {
            // A central point within 0.1 of a slice counts: a slice at 12.0 takes a point at z
            // 12.08.
            onSlice = std::fabs(TrRez(r)->Souradnice_p() - beam->BodCPS_p().z) <= 0.1;
          }
        }
        if (!onSlice) {
          Plany.DeleteItem(i);
          changed = deleted = true;
          rebuildSums();  // plans still to be visited must not read freed beams
        }
        break;
      }
      case 2: {
        if (p->TypPlanu == _import && p->Stav != working) {
          const QString text = LanguageText(446) + " " + p->Nazev + " - " + LanguageText(110) + QChar(13) +
                               LanguageText(2289) + "?";
          // A locked or approved imported plan is reset only after a question; an answer of 6
          // leaves it as it is.
          if (VmRMessageBox(text, LanguageText(51), 1, 3, -1, -1) == 6) break;
        }
        const double common = CommonData ? CommonData->VoxelSize_p() : 0.0;
        // Only a voxel field whose size differs from the common one counts as a change. With no
        // common data, the size compared is 0.
        changed = changed || (p->VoxelField && p->VoxelField->VoxelSize != common);
        p->ResetDoseField();
        p->UvolniVoxelField();
        p->setStav_p(working);
        break;
      }
      case 3: {
        TKolekceHistogramu* h = p->KolekceHistogramu_p();
        bool any = false;
        for (int32_t k = h ? h->Count() - 1 : -1; k >= 0; --k) {
          if (const THistogram* hi = h->Histogram(k); hi && hi->NazevStr == IdStr) {
            h->DeleteItem(k);
            any = true;
          }
        }
        if (any) p->setStav_p(working);
        break;
      }
    }
  }
  if (deleted) rebuildSums();  // sum plans left must not keep beams of deleted members
  // The message appears only when something changed; Typ 3 never shows one.
  if (!changed) return;
  if (Typ == 0 || Typ == 1) VmRMessageBox(LanguageText(2283), LanguageText(1228), 0, 2, -1, -1);
  if (Typ == 2) VmRMessageBox(LanguageText(2284), LanguageText(1228), 0, 2, -1, -1);
}
