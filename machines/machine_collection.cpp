/*
 * Holds the department's treatment machines and provides look-ups by name, serial number or beam
 * code, lists of names and units, adding, removing and copying of machines, and reading and
 * writing the collection as a zlib-compressed stream in the data directory. Load reads the list
 * items and then the identifier, and Save writes them in the same order, so the two must change
 * together. Uloz and NacteniKolekceOzarovacu catch every std::exception, write one error line, and
 * return false or null.
 */
#include "machines/machine_collection.h"

#include "core/common_settings.h"
#include "core/error_output.h"
#include "core/station_info.h"
#include "core/text_compare.h"
#include "machines/stored_records.h"
#include "machines/zlib_data.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace {
// A few times the largest real collection (tens of MB with every beam model and its measured
// data). Inflating stops here, so a small damaged or hostile file cannot take gigabytes.
constexpr size_t kMaxCollectionBytes = size_t(128) * 1024 * 1024;

QString DataDirectory() {
  // Without station information this throws; both callers catch it and report it as a failed save
  // or load.
  if (!VemrAInfo) throw EVemraError("The station information is not set up: no data directory");
  return VemrAInfo->VemraDir_p();
}
}  // namespace

TKolekceOzarovacu::TKolekceOzarovacu(bool ID) {
  if (ID && CommonData) IDKolekce = CommonData->Department();
}

std::unique_ptr<TKolekceOzarovacu> TKolekceOzarovacu::Load(const VemraClassRef& classRef, TStreamReader& F) {
  auto c = std::make_unique<TKolekceOzarovacu>();
  c->LoadItems(classRef, F);
  for (const auto& item : c->items()) {
    // A foreign item fails the whole load, so Ozarovac(i) only ever casts machines.
    if (!dynamic_cast<const TXOzarovac*>(item.get())) throw EVemraError("A machine collection holds only machines");
  }
  // The identifier follows the items, matching the order Save writes them in.
  F.readString(c->IDKolekce);
  return c;
}

void TKolekceOzarovacu::Save(TStreamWriter& F) const {
  TVemraList::Save(F);
  F.writeString(IDKolekce);
}

std::unique_ptr<TKolekceOzarovacu> TKolekceOzarovacu::CopyMachines(bool withMeasuredData) const {
  auto c = std::make_unique<TKolekceOzarovacu>();
  c->IDKolekce = IDKolekce;
  for (int32_t i = 0; i < Count(); ++i) {
    auto m = withMeasuredData ? Ozarovac(i)->CopyAll() : Ozarovac(i)->Copy();
    // One failed machine discards the partly built collection.
    if (!m) return nullptr;  // the machine's copy has written its error line
    c->Add(std::move(m));
  }
  return c;
}

std::unique_ptr<TKolekceOzarovacu> TKolekceOzarovacu::Copy() const { return CopyMachines(true); }
std::unique_ptr<TKolekceOzarovacu> TKolekceOzarovacu::CopyWithoutDozData() const { return CopyMachines(false); }

TXOzarovac* TKolekceOzarovacu::GetOzarovac(const QString& Ozr) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Ozarovac(i)->Nazev == Ozr) return Ozarovac(i);
  }
  return nullptr;
}

TXOzarovac* TKolekceOzarovacu::GetOzarovacExt(const QString& Ozr, const QString& sn) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Ozarovac(i)->Nazev == Ozr && Ozarovac(i)->SerNum == sn) return Ozarovac(i);
  }
  return nullptr;
}

int32_t TKolekceOzarovacu::GetIndexOzr(const QString& Ozr) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (SameTextIgnoringCase(Ozarovac(i)->Nazev, Ozr)) return i;
  }
  return -1;
}

TOzrJednotka* TKolekceOzarovacu::GetOzrJed(const QString& Ozr, const QString& Svz) const {
  TOzrJednotka* result = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    const TXOzarovac* m = Ozarovac(i);
    if (m->Nazev != Ozr) continue;
    // The result is reset for each machine of that name, so the last one decides. With two
    // machines named A, the first holding 6X and the second 10X, a query for 6X gives null.
    result = nullptr;
    for (int32_t j = 0; j < m->PocetSvazku(); ++j) {
      if (m->Svazek(j)->KodZareni == Svz) {
        result = m->Svazek(j);
        break;
      }
    }
  }
  return result;
}

namespace {
bool ContainsIgnoringCase(const QStringList& l, const QString& s) {
  return std::any_of(l.begin(), l.end(), [&](const QString& x) { return SameTextIgnoringCase(x, s); });
}
}  // namespace

std::optional<QStringList> TKolekceOzarovacu::GetSeznamOzarovacu() const {
  // Null is returned for an empty collection, so a returned list always holds at least one name.
  if (Count() == 0) return std::nullopt;
  QStringList names;
  for (int32_t i = 0; i < Count(); ++i) {
    // The first spelling wins: of "Linac" and "LINAC", only "Linac" is kept.
    if (!ContainsIgnoringCase(names, Ozarovac(i)->Nazev)) names.append(Ozarovac(i)->Nazev);
  }
  return names;
}

QStringList TKolekceOzarovacu::GetSeznamSchvalenychOzarovacu() const {
  QStringList names;
  for (int32_t i = 0; i < Count(); ++i) {
    const TXOzarovac* m = Ozarovac(i);
    if (m->JeOzarovacSchvalen() && !ContainsIgnoringCase(names, m->Nazev)) names.append(m->Nazev);
  }
  // Alphabetical without regard to case, in the user's locale.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The sort is stable, so names the collator ranks equal keep collection order.
  std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  return names;
}

std::optional<std::vector<TOzrJednotka*>> TKolekceOzarovacu::GetKolekceOzrJedn() const {
  if (Count() == 0) return std::nullopt;
  std::vector<TOzrJednotka*> units;
  for (int32_t i = 0; i < Count(); ++i) {
    for (int32_t j = 0; j < Ozarovac(i)->PocetSvazku(); ++j) units.push_back(Ozarovac(i)->Svazek(j));
  }
  return units;
}

int32_t TKolekceOzarovacu::PocetSchvalenychSvazku() const {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    for (int32_t j = 0; j < Ozarovac(i)->PocetSvazku(); ++j) n += Ozarovac(i)->Svazek(j)->Schvalen ? 1 : 0;
  }
  return n;
}

bool TKolekceOzarovacu::ExistujeKobaltovyOzarovac() const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TXOzarovac* m = Ozarovac(i);
    if (!m->JeOzarovacSchvalen()) continue;
    for (int32_t j = 0; j < m->PocetSvazku(); ++j) {
      // Only approved machines count, and one cobalt unit among them is enough.
      if (m->Svazek(j)->Zareni == Co60) return true;
    }
  }
  return false;
}

bool TKolekceOzarovacu::AddOzarovac(std::unique_ptr<TXOzarovac>& P) {
  // The name check ignores case, unlike GetOzarovac. On false the caller still owns P; on true P
  // is left empty.
  if (!P || IndexOf(P.get()) >= 0 || GetIndexOzr(P->Nazev) >= 0) return false;
  Add(std::move(P));
  return true;
}

bool TKolekceOzarovacu::AddOzrJed(std::unique_ptr<TOzrJednotka>& P) {
  // Whether the unit is accepted is then up to the owner's AddSvazek.
  if (!P || !P->Owner || IndexOf(P->Owner) < 0) return false;
  return P->Owner->AddSvazek(P);
}

bool TKolekceOzarovacu::OdebratOzarovac(const TXOzarovac* P) {
  if (!P) return false;
  // The name is copied first because P may be the very machine that DeleteItem frees.
  const QString name = P->Nazev;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Ozarovac(i)->Nazev == name) {
      DeleteItem(i);
      return true;
    }
  }
  return false;
}

QString MachineCollectionFileName() { return DataDirectory() + "/Ozar/CollectionTreatmentMachines.vmr"; }

bool TKolekceOzarovacu::Uloz() const {
  try {
    TStreamWriter F;
    Save(F);
    // Serialization finishes in memory before the file is touched, so an exception in Save leaves
    // the old file as it was.
    WriteFileAtomically(MachineCollectionFileName(), ZlibCompressFastest(F.bytes()));
    return true;
  } catch (const std::exception& e) {
    ReportClassError("TKolekceOzarovacu", "Uloz", e.what());
    return false;
  }
}

std::unique_ptr<TKolekceOzarovacu> NacteniKolekceOzarovacu() {
  try {
    const QString fileName = MachineCollectionFileName();
    // A missing file gives an empty collection named after the department.
    if (!QFileInfo::exists(fileName)) return std::make_unique<TKolekceOzarovacu>(true);
    // Inflation is limited to kMaxCollectionBytes.
    const QByteArray bytes = ZlibInflate(ReadWholeFile(fileName), kMaxCollectionBytes);
    TStreamReader F(bytes);
    return TKolekceOzarovacu::Load(ClassRefOf<TXOzarovac>(), F);
  } catch (const std::exception& e) {
    ReportError("Unit", "XKolekceOzarovacu", "function", "NacteniKolekceOzarovacu", e.what());
    // Null, unlike the empty collection for a missing file, tells the caller that the file could
    // not be read.
    return nullptr;
  }
}
