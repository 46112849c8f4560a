/*
 * Persists, copies and edits a plan's named dose points, its separate ICRU point, and the record
 * of a plan that sums others. The add, delete and get methods find dose points by case-insensitive
 * name through FindPoint. The ICRU point is held apart from the list and is written before it.
 * Load reads fields in the order Save writes them.
 */
#include "core/dose_points.h"

#include "core/error_output.h"
#include "core/text_compare.h"

#include <string>

namespace {

constexpr int32_t kMaxSummedPlans = 65535;  // a study's plan list holds no more

}  // namespace

// --- TDavkovyBod ---

std::unique_ptr<TDavkovyBod> TDavkovyBod::Load(TStreamReader& F) {
  auto o = std::make_unique<TDavkovyBod>();
  o->LoadBase(F);
  F.readString(o->Nazev);
  F.read(o->P);
  return o;
}

void TDavkovyBod::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Nazev);
  F.write(P);
}

std::unique_ptr<TDavkovyBod> TDavkovyBod::Copy() const {
  try {
    auto o = std::make_unique<TDavkovyBod>();
    // A copy counts as initialised although it was never loaded; only the name and position are
    // carried over.
    o->inicializovan = true;
    o->Nazev = Nazev;
    o->P = P;
    return o;
  } catch (const std::exception& e) {
    ReportError("Class", "TDavkovyBod", "Function", "Copy", e.what());
    return nullptr;
  }
}

// --- TKolekceDavkovychBodu ---

TKolekceDavkovychBodu::TKolekceDavkovychBodu() {
  ItemIndex = 0;
  inicializovan_ = false;
}

std::unique_ptr<TKolekceDavkovychBodu> TKolekceDavkovychBodu::Load(const VemraClassRef& classRef, TStreamReader& F) {
  auto o = std::make_unique<TKolekceDavkovychBodu>();
  int32_t present = 0;
  F.read(present);
  // The flag read first tells whether an ICRU record follows, since Save writes 1 or 0 for it.
  if (present >= 1) o->ICRU_Bod = TDavkovyBod::Load(F);
  // The list part is read into the new object after the ICRU point, the same order Save uses.
  o->LoadInPlace(classRef, F);
  return o;
}

void TKolekceDavkovychBodu::Save(TStreamWriter& F) const {
  F.write<int32_t>(ICRU_Bod ? 1 : 0);
  if (ICRU_Bod) ICRU_Bod->Save(F);
  TVemraList::Save(F);
}

std::unique_ptr<TKolekceDavkovychBodu> TKolekceDavkovychBodu::Copy() const {
  auto o = std::make_unique<TKolekceDavkovychBodu>();
  if (ICRU_Bod) o->ICRU_Bod = ICRU_Bod->Copy();
  for (int32_t i = 0; i < Count(); ++i) {
    if (const TDavkovyBod* p = ZiskejDavkovyBod(i)) {
      // A failed item copy gives nullptr and is skipped, so the copy can hold fewer points than
      // the source.
      if (auto c = p->Copy()) o->Add(std::move(c));
    }
  }
  return o;
}

void TKolekceDavkovychBodu::AddICRUPoint(const T3DPointR& P, const QString& ID) {
  // With an empty name, nothing is created or changed.
  if (ID.isEmpty()) return;
  if (!ICRU_Bod) ICRU_Bod = std::make_unique<TDavkovyBod>();
  ICRU_Bod->P = P;
  ICRU_Bod->Nazev = ID;
}

void TKolekceDavkovychBodu::ChangeICRUPoint(const T3DPointR& NewP) {
  if (ICRU_Bod) ICRU_Bod->P = NewP;
}

int32_t TKolekceDavkovychBodu::FindPoint(const QString& ID) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TDavkovyBod* p = ZiskejDavkovyBod(i);
    // The first match wins, so a later name that differs only in letter case is never found here.
    if (p && SameTextIgnoringCase(p->Nazev, ID)) return i;
  }
  return -1;
}

void TKolekceDavkovychBodu::AddDosePoint(const T3DPointR& P, const QString& ID) {
  if (ID.isEmpty()) return;
  const int32_t i = FindPoint(ID);
  if (i >= 0) {
    // For example, adding "pt1" when "PT1" exists moves PT1 and keeps its name as "PT1".
    ZiskejDavkovyBod(i)->P = P;
    return;
  }
  auto p = std::make_unique<TDavkovyBod>();
  p->P = P;
  p->Nazev = ID;
  Add(std::move(p));
}

void TKolekceDavkovychBodu::DelDosePoint(const QString& ID) {
  if (ID.isEmpty()) return;
  const int32_t i = FindPoint(ID);
  if (i >= 0) DeleteItem(i);
}

TDavkovyBod* TKolekceDavkovychBodu::GetDosePoint(const QString& ID) const {
  if (ID.isEmpty()) return nullptr;
  // The ICRU point is checked first, so a list item with the same name cannot be reached through
  // this method.
  if (ICRU_Bod && SameTextIgnoringCase(ICRU_Bod->Nazev, ID)) return ICRU_Bod.get();
  const int32_t i = FindPoint(ID);
  return i >= 0 ? ZiskejDavkovyBod(i) : nullptr;
}

QString TKolekceDavkovychBodu::KontrolaNazvuDBodu(const QString& s) const {
  QString candidate = s;
  for (;;) {
    bool taken = false;
    for (int32_t i = 0; i < Count() && !taken; ++i) {
      const TDavkovyBod* p = ZiskejDavkovyBod(i);
      // This is an exact comparison, unlike FindPoint. For example, with "P" and "P_a" stored, "P"
      // becomes "P_a_a", while "p" is accepted unchanged.
      taken = p && p->Nazev == candidate;
    }
    if (!taken) return candidate;
    candidate += QStringLiteral("_a");
  }
}

TDavkovyBod* TKolekceDavkovychBodu::ZiskejDavkovyBod(int32_t i) const {
  if (i < 0 || i >= Count()) return nullptr;
  // The dynamic_cast gives nullptr for an item of another type, which callers skip.
  return dynamic_cast<TDavkovyBod*>(Item(i));
}

// --- TSouctovyPlan ---

TSouctovyPlan::TSouctovyPlan(int32_t PocScitPln) : PSP(PocScitPln) {
  // The count is checked before resizing, so an out-of-range count throws before any names are
  // allocated.
  if (PocScitPln > kMaxSummedPlans) {
    throw EVemraError("Number of summed plans out of range (" + std::to_string(PocScitPln) + ")");
  }
  // A negative count is kept in PSP as given, but no names are created.
  if (PocScitPln > 0) SeznamPlanu.resize(size_t(PocScitPln));
}

std::unique_ptr<TSouctovyPlan> TSouctovyPlan::Load(TStreamReader& F) {
  auto o = std::make_unique<TSouctovyPlan>();
  o->LoadBase(F);
  F.read(o->PSP);
  F.readStringArray(o->SeznamPlanu);
  // Consumes the trailing 0 that Save writes after the names.
  F.readMarker();
  return o;
}

void TSouctovyPlan::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.write(PSP);
  F.writeStringArray(SeznamPlanu);
  F.write<int32_t>(0);
}

std::unique_ptr<TSouctovyPlan> TSouctovyPlan::Copy() const {
  auto o = std::make_unique<TSouctovyPlan>(PSP);
  // For example, with PSP 3 and 5 stored names, the first 3 are copied; with PSP 3 and 1 name, two
  // slots stay empty.
  for (size_t i = 0; i < o->SeznamPlanu.size() && i < SeznamPlanu.size(); ++i) o->SeznamPlanu[i] = SeznamPlanu[i];
  return o;
}
