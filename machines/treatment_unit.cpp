/*
 * Reads and writes one treatment unit record, copies it with its accessories and beam model, and
 * looks up its wedges and electron applicators. The radiation kind decides which accessory class
 * the list is read and copied as, and Save refuses a list that does not match. The beam model is
 * read through the current electron or photon reader, attached at once and completed only after
 * the rest of the record. Look-ups return copies except GetElAplikator10x10, and Presah_Ext
 * reaches the MLC through Owner.
 */
#include "machines/treatment_unit.h"

#include "core/error_output.h"
#include "core/numeric.h"
#include "core/text_compare.h"
#include "machines/mlc.h"
#include "machines/stored_records.h"
#include "machines/treatment_machine.h"

#include <algorithm>
#include <cmath>

TOzrJednotka::~TOzrJednotka() = default;

std::unique_ptr<TOzrJednotka> TOzrJednotka::Load(TStreamReader& F) {
  auto u = std::make_unique<TOzrJednotka>();
  u->LoadBase(F);
  F.readString(u->KodZareni);
  ReadCheckedEnum(F, u->Zareni, X_FFF, "radiation kind");
  F.read(u->Energie);
  ReadCheckedEnum(F, u->Clona, nodef, "collimator kind");
  F.readBool(u->MultileafCol);
  // The radiation kind, read just before, decides which accessory class the list is read as; Save
  // keeps the same rule.
  if (u->Zareni == elektrony) {
    u->Kliny_Aplikatory.LoadItems(ClassRefOf<TElAplikator>(), F);
  } else {
    u->Kliny_Aplikatory.LoadItems(ClassRefOf<TKlFiltr>(), F);
  }
  F.read(u->OKr);
  F.read(u->OC);
  F.read(u->SAD);
  F.read(u->OBT);
  F.read(u->Href);
  ReadCheckedEnum(F, u->GED, _SADg, "geometry of measured data");
  F.read(u->MaxPole);
  F.read(u->MinPole);
  F.read(u->Presah);
  F.read(u->RepRate);

  // A positive flag means a model follows, read as electron or photon by the radiation; a failed
  // read throws, so no unit is returned without the model its flag announced.
  if (F.get<int32_t>(0) > 0) {
    const BeamModelReaders readers = CurrentBeamModelReaders();
    u->ModelSvazku = u->Zareni == elektrony ? readers.electron(F) : readers.photon(F);
    if (!u->ModelSvazku) throw EVemraError("The beam model of treatment unit " + u->KodZareni.toStdString() + " could not be read");
    u->ModelSvazku->AttachLoaded(*u);
  }

  F.readBool(u->Schvalen);
  F.read(u->Datum);
  F.readString(u->Podpis);
  F.read(u->TrayFactor);
  F.read(u->MaxRepRate);
  F.readString(u->DefaultKod);
  // FFF_koef is read only under a positive tail marker and otherwise stays empty.
  if (F.readMarker() > 0) {
    F.readArray(u->FFF_koef);
    F.readMarker();  // end marker, ignored
  }
  // The model is attached right after its record but completed only here, after the approval, tray
  // factor, default code and FFF coefficients are read.
  if (u->ModelSvazku) u->ModelSvazku->CompleteLoaded();
  return u;
}

void TOzrJednotka::Save(TStreamWriter& F) const {
  // The reader picks the accessory class from the radiation: a list of the other class would
  // be read back as garbage.
  for (const auto& item : Kliny_Aplikatory.items()) {
    // The check runs before anything is written, so a rejected unit leaves the stream untouched.
    const bool ok = Zareni == elektrony ? dynamic_cast<const TElAplikator*>(item.get()) != nullptr
                                        : dynamic_cast<const TKlFiltr*>(item.get()) != nullptr;
    if (!ok) {
      throw EVemraError("Treatment unit " + KodZareni.toStdString() +
                        (Zareni == elektrony ? " (electrons) holds an accessory that is not an applicator"
                                             : " holds an accessory that is not a wedge"));
    }
  }
  TVemraObject::Save(F);
  F.writeString(KodZareni);
  F.writeEnum8(Zareni);
  F.write(Energie);
  F.writeEnum8(Clona);
  F.writeBool(MultileafCol);
  Kliny_Aplikatory.Save(F);
  F.write(OKr);
  F.write(OC);
  F.write(SAD);
  F.write(OBT);
  F.write(Href);
  F.writeEnum8(GED);
  F.write(MaxPole);
  F.write(MinPole);
  F.write(Presah);
  F.write(RepRate);
  F.write<int32_t>(ModelSvazku ? 1 : 0);
  if (ModelSvazku) ModelSvazku->Save(F);
  F.writeBool(Schvalen);
  F.write(Datum);
  F.writeString(Podpis);
  F.write(TrayFactor);
  F.write(MaxRepRate);
  F.writeString(DefaultKod);
  // The FFF section is always written with marker 1, even for empty coefficients, then the end
  // marker 0.
  F.write<int32_t>(1);
  F.writeArray(FFF_koef);
  F.write<int32_t>(0);
}

std::unique_ptr<TVemraList> TOzrJednotka::CopyKliny_Aplikatory() const {
  auto list = std::make_unique<TVemraList>();
  if (Zareni == elektrony) {
    CopyListItems<TElAplikator>(Kliny_Aplikatory, *list, [](const TElAplikator& a) { return a.Copy(); });
  } else {
    CopyListItems<TKlFiltr>(Kliny_Aplikatory, *list, [](const TKlFiltr& k) { return k.Copy(); });
  }
  return list;
}

std::unique_ptr<TOzrJednotka> TOzrJednotka::CopyWith(TXOzarovac* Own, bool withMeasuredData) const {
  // Every step runs inside the try: a throw from an accessory or model copy is reported through
  // ReportClassError and gives null, the partly built unit being freed.
  try {
    auto u = std::make_unique<TOzrJednotka>(Own);
    u->KodZareni = KodZareni;
    u->Zareni = Zareni;
    u->Energie = Energie;
    u->Clona = Clona;
    u->MultileafCol = MultileafCol;
    u->Kliny_Aplikatory = std::move(*CopyKliny_Aplikatory());
    u->OKr = OKr;
    u->OC = OC;
    u->SAD = SAD;
    u->OBT = OBT;
    u->Href = Href;
    u->GED = GED;
    u->MaxPole = MaxPole;
    u->MinPole = MinPole;
    u->Presah = Presah;
    u->RepRate = RepRate;
    u->MaxRepRate = MaxRepRate;
    u->TrayFactor = TrayFactor;
    if (ModelSvazku) {
      // The model copy is made for u before its FFF coefficients, approval, date, signature and
      // default code are set.
      u->ModelSvazku = withMeasuredData ? ModelSvazku->FullCopyForUnit(*u) : ModelSvazku->CopyForUnit(*u);
      // A copy without the model would pass for a complete unit until a dose is calculated.
      if (!u->ModelSvazku) throw EVemraError("The beam model of treatment unit " + KodZareni.toStdString() + " could not be copied");
    }
    u->FFF_koef = FFF_koef;
    u->Schvalen = Schvalen;
    u->Datum = Datum;
    u->Podpis = Podpis;
    u->DefaultKod = DefaultKod;
    return u;
  } catch (const std::exception& e) {
    ReportClassError("TOzrJednotka", "Copy", e.what());
    return nullptr;
  }
}

std::unique_ptr<TOzrJednotka> TOzrJednotka::Copy(TXOzarovac* Own) const { return CopyWith(Own, false); }
std::unique_ptr<TOzrJednotka> TOzrJednotka::FullCopy(TXOzarovac* Own) const { return CopyWith(Own, true); }

template <class T>
T* TOzrJednotka::AccessoryAt(int32_t i) const {
  // A stored item of another class gives null, which callers skip; i must lie below Count.
  return dynamic_cast<T*>(Kliny_Aplikatory.items()[size_t(i)].get());
}

// The first wedge with the given code (when code is set) or else of the given kind, with its
// position counted from 1.
TKlFiltr* TOzrJednotka::FirstWedge(const QString* code, TDruhKlinu kind, int32_t* position) const {
  if (Zareni == elektrony) return nullptr;
  for (int32_t i = 0; i < Kliny_Aplikatory.Count(); ++i) {
    TKlFiltr* k = AccessoryAt<TKlFiltr>(i);
    if (!k) continue;
    // With a code the kind is ignored, so Get_Wedge, GetWA and GetNumOfWedge match a wedge of any
    // kind by code; electron units never yield a wedge.
    if (code ? SameTextIgnoringCase(k->Kod, *code) : k->DruhKlinu == kind) {
      if (position) *position = i + 1;
      return k;
    }
  }
  return nullptr;
}

namespace {
std::unique_ptr<TKlFiltr> UntransmittedCopy(const TKlFiltr* k) {
  if (!k) return nullptr;
  auto c = k->Copy();
  // Only the copy gets TF 1.0; the stored wedge keeps its own.
  c->TF = 1.0;
  return c;
}
}  // namespace

std::unique_ptr<TKlFiltr> TOzrJednotka::Get_Wedge(const QString& ID) const {
  return UntransmittedCopy(FirstWedge(&ID, Externi, nullptr));
}

std::unique_ptr<TKlFiltr> TOzrJednotka::Get_ZyraWedge() const {
  return UntransmittedCopy(FirstWedge(nullptr, Zyrawedge, nullptr));
}

std::unique_ptr<TKlFiltr> TOzrJednotka::Get_InterniWedge() const {
  return UntransmittedCopy(FirstWedge(nullptr, Interni, nullptr));
}

double TOzrJednotka::GetWA(const QString& ID) const {
  const TKlFiltr* k = FirstWedge(&ID, Externi, nullptr);
  return k ? k->wa : -1.0;
}

int32_t TOzrJednotka::GetNumOfWedge(const QString& ID) const {
  int32_t position = 0;
  return FirstWedge(&ID, Externi, &position) ? position : 0;
}

std::unique_ptr<TElAplikator> TOzrJednotka::Get_Aplikator(const QString& ID) const {
  if (Zareni != elektrony) return nullptr;
  for (int32_t i = 0; i < Kliny_Aplikatory.Count(); ++i) {
    const TElAplikator* a = AccessoryAt<TElAplikator>(i);
    if (a && SameTextIgnoringCase(a->NazevApl, ID)) return a->Copy();
  }
  return nullptr;
}

namespace {
bool RoundsTo(double v, int32_t target) {
  // Values that are not finite or exceed 2e9 in size never match, which keeps Round within int32
  // range; for example EPole 99.6 by 100.4 matches EFS 100 by 100.
  if (!std::isfinite(v) || std::fabs(v) > 2e9) return false;
  return Round(v) == target;
}
}  // namespace

std::unique_ptr<TElAplikator> TOzrJednotka::Get_Aplikator(TPoint EFS) const {
  if (Zareni != elektrony) return nullptr;
  for (int32_t i = 0; i < Kliny_Aplikatory.Count(); ++i) {
    const TElAplikator* a = AccessoryAt<TElAplikator>(i);
    if (a && RoundsTo(a->EPole.X, EFS.X) && RoundsTo(a->EPole.Y, EFS.Y)) return a->Copy();
  }
  return nullptr;
}

TElAplikator* TOzrJednotka::GetElAplikator10x10() const {
  if (Zareni != elektrony) return nullptr;
  for (int32_t i = 0; i < Kliny_Aplikatory.Count(); ++i) {
    TElAplikator* a = AccessoryAt<TElAplikator>(i);
    // Exact comparison with no tolerance: a field of 99.99 does not match.
    if (a && a->VelPole.X == 100.0 && a->VelPole.Y == 100.0) return a;
  }
  return nullptr;
}

double TOzrJednotka::GetRFS_Aplikator(double FS) const {
  if (Zareni != elektrony) return -1.0;
  for (int32_t i = 0; i < Kliny_Aplikatory.Count(); ++i) {
    const TElAplikator* a = AccessoryAt<TElAplikator>(i);
    if (!a) continue;
    // q is the equivalent square 2XY/(X+Y) of the nominal field, matched within 0.01: 100 by 150
    // gives 30000/250 = 120. A TvarApl of 2 or more returns the effective X directly; otherwise an
    // effective 100 by 100 gives 0.564 * 100 = 56.4.
    const double q = 2.0 * a->VelPole.X * a->VelPole.Y / (a->VelPole.X + a->VelPole.Y);
    if (FS - 0.01 <= q && FS + 0.01 >= q) {
      if (a->TvarApl >= 2) return a->EPole.X;
      return 0.564 * 2.0 * a->EPole.X * a->EPole.Y / (a->EPole.X + a->EPole.Y);
    }
  }
  return -1.0;
}

TPointR TOzrJednotka::Presah_Ext() const {
  TPointR result = Presah;
  const TMLC* mlc = Owner ? Owner->MLC.get() : nullptr;
  if (!MultileafCol || !mlc) return result;
  // The innermost tip position over all pairs, in single precision; its negation is how far
  // the leaves may travel beyond the axis.
  float m = 4294967296.0f;
  // Only pairs counted by both NumberOfLeafs and PocetL_p are scanned.
  const int32_t n = std::min(mlc->NumberOfLeafs, mlc->PocetL_p());
  for (int32_t i = 0; i < n; ++i) {
    const float y = float(mlc->GetLimityListku(i).Y);
    if (m > y) m = y;
  }
  // With no pairs b stays at -4294967296 and leaves Presah as it is. A limit Y of -20 gives b 20,
  // raising a reach X of 10 to 20 when Axis is OsaX; the reach is only raised, never lowered.
  const float b = -m;
  if (mlc->Axis == OsaX) {
    if (b > result.X) result.X = b;
  } else {
    if (b > result.Y) result.Y = b;
  }
  return result;
}
