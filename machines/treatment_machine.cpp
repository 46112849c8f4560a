/*
 * Reads and writes a treatment machine record, copies a machine with or without its units, and
 * answers queries over the units in KolekceOzrJed. Load and Save keep one field order, ending in a
 * marker-guarded tail with the IMRT flag, an unused image slot and an optional couch. Copies build
 * the bare machine in CopyOzarovac and then add unit copies owned by the new machine; any failed
 * copy yields no machine. Queries walk the units in stored order, so the order SetrideniSvazku
 * leaves decides which unit is returned first.
 */
#include "machines/treatment_machine.h"

#include "core/clock.h"
#include "core/image_matrix.h"
#include "core/language_text.h"
#include "core/text_compare.h"
#include "core/text_scanner.h"
#include "machines/stored_records.h"

#include <QLocale>

#include <cmath>

namespace {

// The last-change text of a machine whose record holds none: the moment it was read.
QString DefaultLastChange() {
  const QDateTime now = vemra_clock::Now();
  const QLocale locale;
  return " (" + locale.toString(now.date(), QLocale::LongFormat) + locale.toString(now.time(), QLocale::LongFormat) +
         ")";
}

}  // namespace

std::unique_ptr<TXOzarovac> TXOzarovac::Load(TStreamReader& F) {
  auto m = std::make_unique<TXOzarovac>();
  m->LoadBase(F);
  F.readString(m->Nazev);
  F.readString(m->Vyrobce);
  const int32_t aliases = F.get<int32_t>(0);
  for (size_t i = 0, n = F.checkedCount(aliases, 4); i < n; ++i) m->SeznamOzr.append(F.getString());
  F.read(m->Kolimator);
  F.read(m->FAD);
  // A positive flag means an MLC record follows; Save writes 1 or 0 here.
  if (F.get<int32_t>(0) > 0) m->MLC = TMLC::Load(F);
  F.readString(m->VerSyst);
  F.readBool(m->VypocetMU2);
  F.read(m->PresnostMU);
  F.read(m->Norma);
  F.readBool(m->Dynamik);
  ReadCheckedEnum(F, m->JednotkaExpozice, Minit, "unit of exposure");
  F.read(m->Aktivni);
  m->KolekceOzrJed.LoadItems(ClassRefOf<TOzrJednotka>(), F);
  // Units are read without an owner; each gets this machine here, which Presah_Ext needs to reach
  // the MLC.
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) m->Svazek(i)->Owner = m.get();
  // Beam matching does not apply to gamma units: their aliases are dropped.
  for (int32_t i = 0; i < m->PocetSvazku(); ++i) {
    const TZareni z = m->Svazek(i)->Zareni;
    if (z == Cs137 || z == Co60) {
      m->SeznamOzr.clear();
      break;
    }
  }
  F.readString(m->Typ);
  F.readString(m->SerNum);
  F.readBool(m->RelSourStolu);
  m->PosledniZmena = DefaultLastChange();
  QString stored;
  F.readString(stored);
  // Replaced only by non-empty stored text, so an empty stored text reads back as the load time.
  if (!stored.isEmpty()) m->PosledniZmena = stored;

  // Records whose first tail marker is not positive have no IMRT flag and count as supporting
  // IMRT.
  m->PodporaIMRT = true;
  if (F.readMarker() > 0) {
    F.readBool(m->PodporaIMRT);
    if (F.get<int32_t>(0) > 0) TCTMaticeObjekt::Load(F);  // an image of older records, not kept
    // The couch sits in a section nested in the first, so it is read only when both markers are
    // positive.
    if (F.readMarker() > 0) {
      if (F.get<int32_t>(0) > 0) m->OzarStul = TLUOzarStul::Load(F);
      F.readMarker();  // end marker, ignored
    }
  }
  return m;
}

void TXOzarovac::Save(TStreamWriter& F) const {
  TVemraObject::Save(F);
  F.writeString(Nazev);
  F.writeString(Vyrobce);
  F.write<int32_t>(int32_t(SeznamOzr.size()));
  for (const QString& a : SeznamOzr) F.writeString(a);
  F.write(Kolimator);
  F.write(FAD);
  F.write<int32_t>(MLC ? 1 : 0);
  if (MLC) MLC->Save(F);
  F.writeString(VerSyst);
  F.writeBool(VypocetMU2);
  F.write(PresnostMU);
  F.write(Norma);
  F.writeBool(Dynamik);
  F.writeEnum8(JednotkaExpozice);
  F.write(Aktivni);
  KolekceOzrJed.Save(F);
  F.writeString(Typ);
  F.writeString(SerNum);
  F.writeBool(RelSourStolu);
  F.writeString(PosledniZmena);
  // The tail is always written whole: marker 1, the IMRT flag, 0 for no image, marker 1, the couch
  // flag and couch, then the end marker 0, matching what Load reads.
  F.write<int32_t>(1);
  F.writeBool(PodporaIMRT);
  F.write<int32_t>(0);  // no image
  F.write<int32_t>(1);
  F.write<int32_t>(OzarStul ? 1 : 0);
  if (OzarStul) OzarStul->Save(F);
  F.write<int32_t>(0);
}

std::unique_ptr<TXOzarovac> TXOzarovac::CopyOzarovac() const {
  auto m = std::make_unique<TXOzarovac>();
  m->Nazev = Nazev;
  m->SeznamOzr = SeznamOzr;
  m->Kolimator = Kolimator;
  m->FAD = FAD;
  if (MLC) m->MLC = MLC->Copy();
  m->VerSyst = VerSyst;
  m->VypocetMU2 = VypocetMU2;
  m->PresnostMU = PresnostMU;
  m->Norma = Norma;
  m->Dynamik = Dynamik;
  m->PodporaIMRT = PodporaIMRT;
  m->JednotkaExpozice = JednotkaExpozice;
  m->Vyrobce = Vyrobce;
  m->Typ = Typ;
  m->SerNum = SerNum;
  m->RelSourStolu = RelSourStolu;
  m->Aktivni = Aktivni;
  m->PosledniZmena = PosledniZmena;
  if (OzarStul) {
    m->OzarStul = OzarStul->Copy();
    if (!m->OzarStul) return nullptr;  // the couch copy has written its error line
  }
  return m;
}

std::unique_ptr<TXOzarovac> TXOzarovac::CopyWithUnits(bool withMeasuredData) const {
  auto m = CopyOzarovac();
  if (!m) return nullptr;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    // Unit copies get the new machine as owner and keep their order; on a failure the partly
    // filled copy is freed with m.
    auto u = withMeasuredData ? Svazek(i)->FullCopy(m.get()) : Svazek(i)->Copy(m.get());
    if (!u) return nullptr;  // the unit copy has written its error line
    m->KolekceOzrJed.Add(std::move(u));
  }
  return m;
}

std::unique_ptr<TXOzarovac> TXOzarovac::Copy() const { return CopyWithUnits(false); }
std::unique_ptr<TXOzarovac> TXOzarovac::CopyAll() const { return CopyWithUnits(true); }

QStringList TXOzarovac::SeznamSvazku() const {
  QStringList l;
  for (int32_t i = 0; i < PocetSvazku(); ++i) l.append(Svazek(i)->KodZareni);
  return l;
}

QStringList TXOzarovac::SeznamSchvalenychSvazku() const {
  QStringList l;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    if (Svazek(i)->Schvalen) l.append(Svazek(i)->KodZareni);
  }
  return l;
}

bool TXOzarovac::DuplicitaID_Svazku(const QString& ID) const { return GetSvazek(ID) != nullptr; }

TOzrJednotka* TXOzarovac::GetSvazek(const QString& ID) const {
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    if (SameTextIgnoringCase(Svazek(i)->KodZareni, ID)) return Svazek(i);
  }
  return nullptr;
}

TOzrJednotka* TXOzarovac::GetSvazek_1() const {
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    const TOzrJednotka* u = Svazek(i);
    // Two passes, so an approved gamma or X unit anywhere beats an earlier approved electron unit:
    // for an electron unit followed by an X unit it returns the X unit.
    if (u->Schvalen && (u->Zareni == Cs137 || u->Zareni == Co60 || u->Zareni == X)) return Svazek(i);
  }
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    if (Svazek(i)->Schvalen && Svazek(i)->Zareni == elektrony) return Svazek(i);
  }
  return nullptr;
}

TOzrJednotka* TXOzarovac::GetSvazek(TZareni Zar, double E) const {
  const bool electrons = Zar == elektrony;
  double best = 100.0;
  TOzrJednotka* found = nullptr;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    TOzrJednotka* u = Svazek(i);
    // Units of the other family are skipped: for Zar X and E 10 with approved X at 6 and Co60 at
    // 1.25, the distances are 4 and 8.75 and the X unit is chosen; an electron unit at 10 is not
    // considered.
    if (!u->Schvalen || (u->Zareni == elektrony) != electrons) continue;
    const double d = std::fabs(u->Energie - E);
    if (best > d) {
      best = d;
      found = u;
    }
  }
  return found;
}

TOzrJednotka* TXOzarovac::GetLowestXSvazek() const {
  TOzrJednotka* lowest = nullptr;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    TOzrJednotka* u = Svazek(i);
    // Qualifying units are approved, neither electrons nor X_FFF, with energy below 1000; a NaN
    // energy fails that test. When none qualifies the first unit is returned whatever its kind or
    // approval, so the result is null only for a machine without units.
    if (!u->Schvalen || u->Zareni == elektrony || u->Zareni == X_FFF || !(u->Energie < 1000)) continue;
    if (!lowest || u->Energie < lowest->Energie) lowest = u;
  }
  if (!lowest && PocetSvazku() > 0) lowest = Svazek(0);
  return lowest;
}

bool TXOzarovac::MaOzarovacSchvalenySvazek() const {
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    if (Svazek(i)->Schvalen) return true;
  }
  return false;
}

bool TXOzarovac::JeOzarovacSchvalen() const { return Aktivni != 0 && MaOzarovacSchvalenySvazek(); }

bool TXOzarovac::UmoznujeIMRT() const {
  if (!MLC || !PodporaIMRT) return false;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    const TOzrJednotka* u = Svazek(i);
    if (u->Schvalen && u->Zareni != elektrony && u->MultileafCol) return true;
  }
  return false;
}

bool TXOzarovac::KolimatorVMezich(double uhel) const {
  // Both 0 to 360 and equal bounds allow any angle. Otherwise, with X 45 and Y 315, 30 and 320 are
  // allowed, 180 is not, and negative angles or angles over 360 never are.
  if (Kolimator.X == 0 && Kolimator.Y == 360) return true;
  if (Kolimator.X == Kolimator.Y) return true;
  return (0 <= uhel && uhel <= Kolimator.X) || (Kolimator.Y <= uhel && uhel <= 360);
}

std::optional<QStringList> TXOzarovac::GetListOfRadiations() const {
  if (PocetSvazku() == 0) return std::nullopt;
  const QStringList names = SplitText(LanguageText(1180), ',');  // one name per radiation ordinal
  QStringList result;
  for (int32_t i = 0; i < PocetSvazku(); ++i) {
    // The radiation ordinal indexes the name list; units whose ordinal has no name are skipped, so
    // a machine with units can still return an empty list.
    const qsizetype z = Svazek(i)->Zareni;
    if (z < names.size() && !result.contains(names[z])) result.append(names[z]);
  }
  return result;
}

bool TXOzarovac::AddSvazek(std::unique_ptr<TOzrJednotka>& P) {
  if (!P || KolekceOzrJed.IndexOf(P.get()) >= 0 || DuplicitaID_Svazku(P->KodZareni)) return false;
  KolekceOzrJed.Add(std::move(P));
  return true;
}

bool TXOzarovac::OdebratSvazek(const TOzrJednotka* P) {
  const int32_t i = KolekceOzrJed.IndexOf(P);
  if (i < 0) return false;
  KolekceOzrJed.DeleteItem(i);
  return true;
}

void TXOzarovac::SetrideniSvazku() {
  const int32_t count = PocetSvazku();
  if (count < 2) return;
  auto isElectron = [this](int32_t i) { return Svazek(i)->Zareni == elektrony; };
  auto energy = [this](int32_t i) { return Svazek(i)->Energie; };
  int32_t p = 0;
  for (int32_t i = 0; i < count; ++i) p += isElectron(i) ? 0 : 1;
  if (p > 0) {
    // Bring the gamma and X units to the front, then order them by energy.
    for (int32_t i = 0; i <= count - 2; ++i) {
      if (!isElectron(i)) continue;
      for (int32_t j = i + 1; j <= count - 1; ++j) {
        // Once index i holds a non-electron, later swaps only trade non-electrons between i and j,
        // so the group ends up together but reshuffled; the sort below restores energy order,
        // though equal energies need not keep their stored order.
        if (!isElectron(j)) KolekceOzrJed.Exchange(i, j);
      }
    }
    for (int32_t pass = 0; pass < p - 1; ++pass) {
      for (int32_t k = 0; k <= p - 2; ++k) {
        if (energy(k) > energy(k + 1)) KolekceOzrJed.Exchange(k, k + 1);
      }
    }
  }
  // The electron group, from index p on, is bubble sorted in count-1-p passes; with p 0 the whole
  // list is sorted here, and with no electron units no pass runs.
  for (int32_t pass = 0; pass < count - 1 - p; ++pass) {
    for (int32_t k = p; k <= count - 2; ++k) {
      if (energy(k) > energy(k + 1)) KolekceOzrJed.Exchange(k, k + 1);
    }
  }
}
