// The plan's prescription (fractions, dose per fraction, total dose), its number within the
// study and the clean-up of its IMRT objectives.

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "ct/study.h"
#include "plan/plan.h"

#include <algorithm>
#include <vector>

// For a sum plan the total is each listed member's total dose divided by its ReferencUroven, added
// up. For example, members 60 / 1 and 20 / 0.5 give 100. Names the study does not hold are
// skipped. A sum plan without a member list gives 0, and a missing study is logged before anything
// is added, so it also gives 0.
double TOzarovaciPlan::CelkovaDavka_p() const {
  if (TypPlanu != _sumacni) return CelkovaDavka;
  double sum = 0;
  try {
    if (!Souctovy) return 0;
    if (!Owner) throw EVemraError("The sum plan has no study");
    for (const QString& name : Souctovy->SeznamPlanu) {
      const TOzarovaciPlan* member = Owner->GetPlan(name);
      if (!member) continue;
      sum += member->CelkovaDavka / member->ReferencUroven;
    }
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: GetTotalDose. Error: ") + e.what());
  }
  return sum;
}

// The dose per fraction follows only when there are fractions; for example, 60 over 30 fractions
// gives 2. With zero fractions the old per-fraction value stays as it was.
void TOzarovaciPlan::setCelkovaDavka_p(double x) {
  CelkovaDavka = x;
  if (PocetFrakci > 0) DavkaNaFrakci = x / PocetFrakci;
}

// The mirror of setCelkovaDavka_p: 2 per fraction over 30 fractions sets the total to 60.
void TOzarovaciPlan::setDavkaNaFrakci_p(double x) {
  DavkaNaFrakci = x;
  if (PocetFrakci > 0) CelkovaDavka = PocetFrakci * x;
}

// The total follows only when a positive dose per fraction is known; 25 fractions of 2 give 50.
void TOzarovaciPlan::setPocetFrakci_p(int32_t Value) {
  PocetFrakci = Value;
  if (DavkaNaFrakci > 0) CelkovaDavka = DavkaNaFrakci * Value;
}

void TOzarovaciPlan::AssignPlanNumber() {
  // Every finite number held by a plan in the study is collected, rounded to a whole number.
  std::vector<int64_t> numbers;
  if (Owner) {
    const TVemraList& plans = Owner->Plany_p();
    for (int32_t i = 0; i < plans.Count(); ++i) {
      if (const auto* p = plans.ItemAs<TOzarovaciPlan>(i); p && std::isfinite(p->XXXXX)) {
        numbers.push_back(Round64(p->XXXXX));
      }
    }
  }
  // With no study, or no finite numbers, the plan becomes number 1.
  if (numbers.empty()) {
    XXXXX = 1;
    return;
  }
  std::sort(numbers.begin(), numbers.end());
  // After sorting, the first position i whose number exceeds i + 1 marks a gap. For example,
  // numbers {1, 2, 4} stop at i = 2 and give 3.
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (int64_t(i) + 1 < numbers[i]) {
      XXXXX = double(i + 1);
      return;
    }
  }
  XXXXX = double(numbers.back() + 2);
}

// Removes each IMRT objective whose IDStr matches no structure's Popis, ignoring case. Nothing
// happens without objectives, a study or its structures.
void TOzarovaciPlan::PackIMRTObjectives() {
  if (!KolekceIMRTObjemu || !Owner || !Owner->Struktury_p()) return;
  const TStructury& structures = *Owner->Struktury_p();
  // The walk runs backwards so that deleting an objective does not shift the ones still to be
  // visited.
  for (int32_t i = KolekceIMRTObjemu->Count() - 1; i >= 0; --i) {
    const TIMRTObjem* o = KolekceIMRTObjemu->Objem(i);
    if (!o) continue;
    bool found = false;
    for (int32_t s = 0; s < structures.Count() && !found; ++s) {
      const TStructura* st = structures.Struktura(s);
      found = st && SameTextIgnoringCase(st->Popis, o->IDStr);
    }
    if (!found) KolekceIMRTObjemu->DeletePolozku(QString(o->IDStr));
  }
  KolekceIMRTObjemu->Setrideni();
}
