// The plan's beams collection: look-up by number, addition with the sum-plan numbering rule,
// replacement of a beam, the histogram look-up and the addition of a machine.

#include "core/error_output.h"
#include "plan/plan.h"

#include <algorithm>
#include <string>

namespace {

// Writes one line with the class, the function and the exception text. Each catch block below uses
// it, so a failure is logged and the method returns null or false instead of passing the exception
// on.
void Report(const char* function, const std::exception& e) {
  error_output::WriteLine(std::string("Class: TOzarovaciPlan, Function: ") + function + " Error: " + e.what());
}

}  // namespace

// Scans positions 0 to PocetPoli()-1 and returns the first non-null beam whose Cislo_p equals IP.
// On a match it also moves the list's ItemIndex to that position, so a look-up changes the list's
// current item. A miss leaves ItemIndex as it was and returns null.
TBeam* TOzarovaciPlan::GetField(int32_t IP) {
  try {
    for (int32_t i = 0; i < PocetPoli(); ++i) {
      TBeam* b = Pole(i);
      if (!b || b->Cislo_p() != IP) continue;
      if (KolekcePoli) KolekcePoli->ItemIndex = i;
      return b;
    }
  } catch (const std::exception& e) {
    Report("GetField", e);
  }
  return nullptr;
}

// Owning overload. B is emptied only when the beam is really added. On any false result (duplicate
// number, sum plan, no list) B still holds the beam, so the caller still owns it.
bool TOzarovaciPlan::AddField(std::unique_ptr<TBeam>& B) {
  try {
    if (!B) throw EVemraError("No beam to add");
    if (Souctovy || TypPlanu == _sumacni)
      throw EVemraError("A sum plan only refers to the beams of its member plans");
    if (!KolekcePoli) throw EVemraError("The plan has no beams list");
    // A beam number that is already used is refused quietly: nothing is logged and B keeps its
    // beam.
    if (GetField(B->Cislo_p())) return false;
    KolekcePoli->Add(std::move(B));
    return true;
  } catch (const std::exception& e) {
    Report("AddField", e);
    return false;
  }
}

// Sum-plan overload. It stores a pointer without taking ownership, and it never refuses a number
// that is taken: it renumbers the beam to the lowest free number instead.
bool TOzarovaciPlan::AddField(TBeam* B) {
  try {
    if (!B) throw EVemraError("No beam to add");
    if (!Souctovy && TypPlanu != _sumacni) throw EVemraError("An ordinary plan owns its beams: hand the beam over");
    const auto taken = [&](int32_t n) {
      return std::any_of(KolekcePoliSumy.begin(), KolekcePoliSumy.end(),
                         [&](const TBeam* b) { return b && b->Cislo_p() == n; });
    };
    // Example: the sum holds beams 1, 2 and 4 and B arrives as 2. The taken-test is true for 1 and
    // 2, so n stops at 3 and the beam itself is renumbered to 3. The member plan sees the new
    // number too, because the object is shared.
    if (taken(B->Cislo_p())) {
      int32_t n = 1;
      while (taken(n)) ++n;
      B->setCislo_p(n);
      // The member's calculation beams were made under the old number.
      if (TOzarovaciPlan* owner = B->Owner_p(); owner && !owner->VypSvz.empty()) owner->ResetVypSvz();
    }
    KolekcePoliSumy.push_back(B);
    return true;
  } catch (const std::exception& e) {
    Report("AddField", e);
    return false;
  }
}

// Replaces the beam at position Ind, which must lie in 0..Count()-1, and takes ownership from B.
// On failure nothing is replaced and B keeps its beam.
bool TOzarovaciPlan::SetField(int32_t Ind, std::unique_ptr<TBeam>& B) {
  try {
    if (!B) throw EVemraError("No beam to put into the list");
    if (Souctovy || TypPlanu == _sumacni)
      throw EVemraError("A sum plan only refers to the beams of its member plans");
    if (!KolekcePoli || Ind < 0 || Ind >= KolekcePoli->Count())
      throw EVemraError("List index out of bounds (" + std::to_string(Ind) + ")");
    KolekcePoli->items()[size_t(Ind)] = std::move(B);  // the replaced beam is freed
    // The dose field was computed from the old beam, so it is reset after every replacement.
    ResetDoseField();
    return true;
  } catch (const std::exception& e) {
    Report("SetField", e);
    return false;
  }
}

// Returns null when the plan has no histogram collection; otherwise the collection's own look-up
// decides.
THistogram* TOzarovaciPlan::GetHistogram(const QString& IDStr) const {
  return KolekceHistogramu ? KolekceHistogramu->GetHistogram(IDStr) : nullptr;
}

// Adds a copy of the machine, so the caller keeps Ozr. A null Ozr is ignored without a log line; a
// missing collection or a failed copy is logged.
void TOzarovaciPlan::AddOzar(const TXOzarovac* Ozr) {
  if (!Ozr) return;
  try {
    if (!KolOzr) throw EVemraError("The plan has no machine collection");
    std::unique_ptr<TXOzarovac> copy = Ozr->Copy();
    if (!copy) throw EVemraError("The machine " + Ozr->Nazev.toStdString() + " could not be copied");
    KolOzr->AddOzarovac(copy);  // refused for a name that is there already: the copy is freed
  } catch (const std::exception& e) {
    error_output::WriteLine(std::string("Class: TOzarovaciPlan, method: AddOzar; Error: ") + e.what());
  }
}
